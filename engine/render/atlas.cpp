#include "engine/render/atlas.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <tuple>

#include <boost/make_shared.hpp>

#include "engine/foundation/format.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/render/surfacetexture.h"

namespace CV50 {

namespace {

TAtlasAnimationHooks& Hooks() {
    static TAtlasAnimationHooks hooks;
    return hooks;
}

bool IsAnimation(TTexture* texture) {
    const TAtlasAnimationHooks& h = Hooks();
    return texture != nullptr && h.isAnimation && h.isAnimation(texture);
}

void LogPlain(const char* text) { DebugLog(FormatPlain(TString(text))); }

TMutex* RendererMutex() {
    TLoaderRendererLink* link = TLoader::GetRendererLink();
    return link != nullptr ? link->GetRendererMutex() : nullptr;
}

constexpr unsigned kMaxPage = 2048;

// ---- packing tree ---------------------------------------------------------------

struct TPackNode {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    TPackNode* first = nullptr;
    TPackNode* second = nullptr;
    TPackNode* parent = nullptr;
    TImageInfo* image = nullptr;
    // Holds an image, or both children are full: nothing more fits below.
    bool full = false;
};

// Nodes live as long as one packing pass; a deque keeps their addresses.
class TPackTree {
public:
    TPackNode* Make(uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        nodes_.emplace_back();
        TPackNode* n = &nodes_.back();
        n->left = l;
        n->top = t;
        n->right = r;
        n->bottom = b;
        return n;
    }

private:
    std::deque<TPackNode> nodes_;
};

void Place(TPackNode* node, TImageInfo* image, bool turned) {
    node->image = image;
    node->full = true;
    for (TPackNode* p = node->parent; p != nullptr && p->first->full && p->second->full; p = p->parent) p->full = true;
    image->left = static_cast<int32_t>(node->left);
    image->top = static_cast<int32_t>(node->top);
    image->right = static_cast<int32_t>(node->right);
    image->bottom = static_cast<int32_t>(node->bottom);
    if (turned) image->rotated = 1;
}

bool SplitVertically(TPackTree& tree, TPackNode* n, uint32_t x) {
    if (x > n->right - n->left) return false;
    n->first = tree.Make(n->left, n->top, n->left + x, n->bottom);
    n->second = tree.Make(n->left + x + 1, n->top, n->right, n->bottom);
    n->first->parent = n->second->parent = n;
    return true;
}

bool SplitHorizontally(TPackTree& tree, TPackNode* n, uint32_t x) {
    if (x > n->bottom - n->top) return false;
    n->first = tree.Make(n->left, n->top, n->right, n->top + x);
    n->second = tree.Make(n->left, n->top + x + 1, n->right, n->bottom);
    n->first->parent = n->second->parent = n;
    return true;
}

// Descends from node along first children, splitting as it goes. Returns the
// node that took the image, null when this path fails; second children met on
// the way are pushed for trying later, so the search order is depth first,
// first child before second.
TPackNode* InsertPath(TPackTree& tree, TPackNode* node, TImageInfo* image, std::vector<TPackNode*>& pending) {
    const uint32_t iw = static_cast<uint32_t>(image->right - image->left);
    const uint32_t ih = static_cast<uint32_t>(image->bottom - image->top);
    const bool mayTurn = image->noRotate == 0;
    const uint32_t L = std::max(iw, ih);
    const uint32_t S = std::min(iw, ih);
    while (node != nullptr) {
        if (node->full) return nullptr;
        const uint32_t nw = node->right - node->left;
        const uint32_t nh = node->bottom - node->top;
        if (mayTurn ? (L > nw && L > nh) : (iw > nw || ih > nh)) return nullptr;
        if (node->first != nullptr) {
            pending.push_back(node->second);
            node = node->first;
            continue;
        }
        if (node->image != nullptr) return nullptr;
        if (iw == nw && ih == nh) {
            Place(node, image, false);
            return node;
        }
        bool split = false;
        if (!mayTurn) {
            split = (nw - iw > nh - ih) ? SplitVertically(tree, node, iw) : SplitHorizontally(tree, node, ih);
        } else if (iw == nh && ih == nw) {
            Place(node, image, true);
            return node;
        } else if (nw == L) {
            split = SplitHorizontally(tree, node, S);
        } else if (nh == L) {
            split = SplitVertically(tree, node, S);
        } else if (nw > L && nw * 6 / 10 < L) {
            split = SplitVertically(tree, node, L);
        } else if (nh > L && nh * 6 / 10 < L) {
            split = SplitHorizontally(tree, node, L);
        } else {
            split = nw >= nh ? SplitVertically(tree, node, L) : SplitHorizontally(tree, node, L);
        }
        if (!split) return nullptr;
        node = node->first;
    }
    return nullptr;
}

TPackNode* PackInsert(TPackTree& tree, TPackNode* root, TImageInfo* image) {
    std::vector<TPackNode*> pending{root};
    while (!pending.empty()) {
        TPackNode* start = pending.back();
        pending.pop_back();
        if (TPackNode* placed = InsertPath(tree, start, image, pending)) return placed;
    }
    return nullptr;
}

// Whether the image fits at all: on an empty page of the largest size.
bool FitsLargestPage(const TImageInfo& image) {
    if (image.right - image.left <= static_cast<int32_t>(kMaxPage) &&
        image.bottom - image.top <= static_cast<int32_t>(kMaxPage)) {
        return true;
    }
    TImageInfo probe = image;
    TPackTree tree;
    return PackInsert(tree, tree.Make(0, 0, kMaxPage, kMaxPage), &probe) != nullptr;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void SetAtlasAnimationHooks(const TAtlasAnimationHooks& hooks) { Hooks() = hooks; }
const TAtlasAnimationHooks& GetAtlasAnimationHooks() { return Hooks(); }

bool IsAtlasBuildAborted() {
    TLoader* loader = TLoader::Instance();
    return loader == nullptr || loader->IsStopRequested();
}

// ---- records ------------------------------------------------------------------------

void TTextureImageInfo::Validate() {
    if (!sourceTexture) return;
    const int32_t w = static_cast<int32_t>(sourceTexture->GetWidth());
    const int32_t h = static_cast<int32_t>(sourceTexture->GetHeight());
    if (sourceLeft >= 0 && sourceTop >= 0 && sourceRight <= w && sourceBottom <= h) return;
    DebugLog(FormatArgs(TString("Bad TTextureInfo [%s] sourceRect[%d,%d][%d,%d] sourceTexture %d,%d"), name,
                        sourceLeft, sourceTop, sourceRight, sourceBottom, w, h));
    sourceLeft = std::max(sourceLeft, 0);
    sourceTop = std::max(sourceTop, 0);
    sourceRight = std::min(sourceRight, w);
    sourceBottom = std::min(sourceBottom, h);
}

bool CompareImageSizes(const TImageInfo* a, const TImageInfo* b) {
    auto key = [](const TImageInfo* r) {
        const int32_t iw = r->right - r->left;
        const int32_t ih = r->bottom - r->top;
        if (r->noRotate) return std::make_pair(ih, iw);
        return std::make_pair(std::max(iw, ih), std::min(iw, ih));
    };
    return key(a) < key(b);
}

int PackPage(const TRect& page, std::vector<TTextureImageInfo*>& records) {
    TPackTree tree;
    TPackNode* root = tree.Make(static_cast<uint32_t>(page.left), static_cast<uint32_t>(page.top),
                                static_cast<uint32_t>(page.right), static_cast<uint32_t>(page.bottom));
    std::vector<TTextureImageInfo*> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), CompareImageSizes);
    std::vector<TTextureImageInfo*> leftOvers;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (PackInsert(tree, root, *it) == nullptr) leftOvers.push_back(*it);
    }
    // Tree order: a node's image, then its first subtree, then its second.
    records.clear();
    std::vector<TPackNode*> stack{root};
    while (!stack.empty()) {
        TPackNode* n = stack.back();
        stack.pop_back();
        if (n->image != nullptr) records.push_back(static_cast<TTextureImageInfo*>(n->image));
        if (n->second != nullptr) stack.push_back(n->second);
        if (n->first != nullptr) stack.push_back(n->first);
    }
    const int placed = static_cast<int>(records.size());
    records.insert(records.end(), leftOvers.begin(), leftOvers.end());
    return placed;
}

// ---- atlas data -----------------------------------------------------------------------

TTextureAtlasData::~TTextureAtlasData() {
    TMutexLock lock(mutex);
    for (TTextureImageInfo* r : images) delete r;
    images.clear();
    for (auto& d : duplicates) delete d.first;
    duplicates.clear();
    keptPages.clear();
}

void TTextureAtlasData::Advance(int32_t n, int32_t margin) {
    const int32_t done = doneSteps.load(std::memory_order_relaxed);
    if (done < totalSteps.load(std::memory_order_relaxed) - margin) {
        doneSteps.store(done + n, std::memory_order_relaxed);
    }
}

bool TTextureAtlasData::BuildTextures() {
    const TAtlasAnimationHooks& hooks = Hooks();
    while (!queuedTextures.empty()) {
        TTexturePtr texture = queuedTextures.front();
        queuedTextures.pop_front();
        if (texture) {
            if (texture->GetState() != kAssetLoaded && texture->Load()) texture->SetState(kAssetLoaded);
            auto* r = new TTextureImageInfo();
            r->right = static_cast<int32_t>(texture->GetWidth());
            r->bottom = static_cast<int32_t>(texture->GetHeight());
            r->sourceTexture = texture;
            r->name = texture->GetName();
            r->noRotate = texture->IsNoRotate() ? 1 : 0;
            images.push_back(r);
        }
        if (IsAtlasBuildAborted()) {
            LogPlain("TTextureAtlasData::BuildTextures: Aborting the build!");
            return false;
        }
    }
    for (const TTexturePtr& anim : queuedAnimations) {
        if (anim && anim->GetState() != kAssetLoaded && anim->Load()) anim->SetState(kAssetLoaded);
        if (anim && anim->GetState() == kAssetLoaded && hooks.getFrameCount && hooks.setFrame && hooks.getFrameRect &&
            hooks.getSheet) {
            const int frames = hooks.getFrameCount(anim.get());
            AddTotal(frames - 1);
            const TTexturePtr sheet = hooks.getSheet(anim.get());
            const bool noRotate = hooks.isNoRotate && hooks.isNoRotate(anim.get());
            std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, TTextureImageInfo*> bySource;
            for (int e = 0; e < frames; ++e) {
                hooks.setFrame(anim.get(), e);
                const TRect fr = hooks.getFrameRect(anim.get(), e);
                auto* r = new TTextureImageInfo();
                r->right = static_cast<int32_t>(anim->GetWidth());
                r->bottom = static_cast<int32_t>(anim->GetHeight());
                r->sourceLeft = fr.left;
                r->sourceTop = fr.top;
                r->sourceRight = fr.right;
                r->sourceBottom = fr.bottom;
                r->sourceTexture = sheet;
                r->noRotate = noRotate ? 1 : 0;
                r->name = anim->GetName() + FormatArgs(TString("[%d]"), e);
                r->Validate();
                auto key = std::make_tuple(r->sourceLeft, r->sourceTop, r->sourceRight, r->sourceBottom);
                auto found = bySource.find(key);
                if (found == bySource.end()) {
                    images.push_back(r);
                    bySource.emplace(key, r);
                } else {
                    // Shares the placement of the frame with the same source.
                    duplicates.emplace_back(r, found->second);
                }
            }
            if (!(hooks.keepSurface && hooks.keepSurface(anim.get()))) {
                if (TAssetManager* manager = GetAssetManager(); manager != nullptr && sheet) {
                    manager->DeferRelease(sheet);
                }
                if (hooks.dropSheet) hooks.dropSheet(anim.get());
            }
            Advance(1, 2);
        }
        if (IsAtlasBuildAborted()) {
            LogPlain("TTextureAtlasData::BuildTextures: Aborting the build (second loop)!");
            return false;
        }
    }
    while (!queuedEntries.empty()) {
        TEntry& entry = queuedEntries.front();
        auto* r = new TTextureImageInfo();
        r->right = entry.rect.right - entry.rect.left;
        r->bottom = entry.rect.bottom - entry.rect.top;
        r->sourceTexture = entry.texture;
        r->sourceLeft = entry.rect.left;
        r->sourceTop = entry.rect.top;
        r->sourceRight = entry.rect.right;
        r->sourceBottom = entry.rect.bottom;
        r->name = entry.name;
        r->Validate();
        images.push_back(r);
        queuedEntries.pop_front();
        Advance(1, 2);
        if (IsAtlasBuildAborted()) {
            LogPlain("TTextureAtlasData::BuildTextures: Aborting the build! (Third loop)");
            return false;
        }
    }
    return true;
}

bool TTextureAtlasData::BuildPage() {
    // A record longer than the largest page on a side would leave every page
    // empty and the build making pages for ever.
    for (size_t i = 0; i < images.size();) {
        TTextureImageInfo* r = images[i];
        if (FitsLargestPage(*r)) {
            ++i;
            continue;
        }
        DebugLog(FormatArgs(TString("TTextureAtlasData::BuildPage: [%s] %dx%d does not fit on the largest page; dropped"),
                            r->name, r->right - r->left, r->bottom - r->top));
        for (auto it = duplicates.begin(); it != duplicates.end();) {
            if (it->second == r) {
                delete it->first;
                it = duplicates.erase(it);
            } else {
                ++it;
            }
        }
        delete r;
        images.erase(images.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (images.empty()) return true;

    uint64_t area = 0;
    uint32_t longest = 0;
    for (const TTextureImageInfo* r : images) {
        const uint32_t iw = static_cast<uint32_t>(r->right - r->left);
        const uint32_t ih = static_cast<uint32_t>(r->bottom - r->top);
        area += static_cast<uint64_t>(iw) * ih;
        longest = std::max({longest, iw, ih});
    }
    uint64_t W = static_cast<uint64_t>(std::sqrt(static_cast<double>(area)) + 0.5);
    W = std::max<uint64_t>(W, longest);
    // Only empty records: no width to divide by.
    if (W == 0) W = 1;
    uint64_t H = area / W;
    if ((W & (W - 1)) != 0) {
        uint64_t p = 2;
        while (p < W) p *= 2;
        W = p;
        H = area / W;
    }
    if (W > GetMaxTextureSize()) W = H = GetMaxTextureSize();
    W = std::max<uint64_t>(W, 32);
    H = std::max<uint64_t>(H, 32);
    const uint64_t maxSide = GetMaxTextureSize();

    int placed = 0;
    for (;;) {
        if (IsAtlasBuildAborted()) return false;
        placed = PackPage(TRect(0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)), images);
        if (placed < static_cast<int>(images.size()) && H < maxSide) {
            uint64_t& side = W <= H ? W : H;
            side = std::min<uint64_t>(static_cast<uint64_t>(static_cast<double>(side) * 1.0594630943592953 + 0.5),
                                      maxSide);
            for (TTextureImageInfo* r : images) {
                if (!r->rotated) continue;
                std::swap(r->left, r->top);
                std::swap(r->right, r->bottom);
                r->rotated = 0;
            }
            continue;
        }
        break;
    }
    Advance(1, 2);

    TTexturePtr page;
    for (;;) {
        page = CreateSurfaceTexture(static_cast<unsigned>(W), static_cast<unsigned>(H), true, kTexturePlain, true,
                                    true);
        if (page) break;
        SleepMs(1);
        if (IsAtlasBuildAborted()) return false;
    }
    pages.push_back(page);
    page->Clear();

    auto dropPlaced = [this](int count) {
        images.erase(images.begin(), images.begin() + count);
    };
    for (int i = 0; i < placed; ++i) {
        TTextureImageInfo* r = images[static_cast<size_t>(i)];
        r->Validate();
        const int32_t pw = r->right - r->left;
        const int32_t ph = r->bottom - r->top;
        if (r->sourceTexture) {
            if (!r->rotated) {
                TRect source(r->sourceLeft, r->sourceTop, r->sourceRight, r->sourceBottom);
                if (r->sourceRight == 0) source = TRect(0, 0, pw, ph);
                r->sourceTexture->CopyTo(r->left, r->top, &source, page);
            } else {
                TMutex* mutex = RendererMutex();
                if (mutex != nullptr && !mutex->Lock()) {
                    for (int k = 0; k < i; ++k) images[static_cast<size_t>(k)] = nullptr;
                    dropPlaced(i);
                    return false;
                }
                TRect source(r->sourceLeft, r->sourceTop, r->sourceRight, r->sourceBottom);
                if (r->sourceRight == 0) source = TRect(0, 0, ph, pw);
                CopyPixelsRotated(r->left, r->top, page, source, r->sourceTexture);
                if (mutex != nullptr) mutex->Unlock();
            }
        }
        const TRect placement(r->left, r->top, r->right, r->bottom);
        const TString options("slow,proxyload");
        if (TProxyTexturePtr proxy =
                CreateProxyTexture(RemoveAssetOptions(r->name, options), placement, r->rotated != 0, page)) {
            proxies.push_back(proxy);
        }
        for (auto it = duplicates.begin(); it != duplicates.end();) {
            if (it->second != r) {
                ++it;
                continue;
            }
            if (TProxyTexturePtr proxy = CreateProxyTexture(RemoveAssetOptions(it->first->name, options), placement,
                                                            r->rotated != 0, page)) {
                proxies.push_back(proxy);
            }
            delete it->first;
            it = duplicates.erase(it);
        }
        delete r;
        images[static_cast<size_t>(i)] = nullptr;
        Advance(1, 1);
        if (IsAtlasBuildAborted()) {
            dropPlaced(i + 1);
            return false;
        }
    }

    // A copy of the pixels to restore the page after a device loss.
    std::vector<uint32_t> kept(static_cast<size_t>(W * H), 0u);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    if (page->Lock(&pixels, &pitch, kLockReadOnly)) {
        const unsigned pw = page->GetWidth();
        for (unsigned y = 0; y < page->GetHeight() && y < H; ++y) {
            std::memcpy(&kept[static_cast<size_t>(y) * W], pixels + static_cast<size_t>(y) * pitch,
                        static_cast<size_t>(std::min<uint64_t>(pw, W)) * 4);
        }
        page->Unlock();
    }
    keptPages.push_back(std::move(kept));
    dropPlaced(placed);
    return true;
}

void TTextureAtlasData::CopyPixelsRotated(int x, int y, const TTexturePtr& page, const TRect& r,
                                          const TTexturePtr& source) {
    if (!page || !source) return;
    uint32_t* src = nullptr;
    int srcPitch = 0;
    if (!source->Lock(&src, &srcPitch, kLockReadOnly)) return;
    int c = r.right - r.left;
    int e = r.bottom - r.top;
    const int sw = static_cast<int>(source->GetWidth());
    const int sh = static_cast<int>(source->GetHeight());
    const TString srcName = source->GetName();
    if (sw < r.right) {
        DebugLog(FormatArgs(TString("TTextureAtlasData::CopyPixelsRotated given bad source rect. [%s]"), srcName));
        c = sw - r.left;
    }
    if (sh < r.bottom) {
        DebugLog(FormatArgs(TString("TTextureAtlasData::CopyPixelsRotated given bad source rect. [%s]"), srcName));
        e = sh - r.top;
    }
    const int pw = static_cast<int>(page->GetWidth());
    const int ph = static_cast<int>(page->GetHeight());
    if (ph < y + c) {
        DebugLog(FormatArgs(TString("TTextureAtlasData::CopyPixelsRotated given bad dest rect. [%s]"), srcName));
        c = ph - y;
    }
    if (pw < x + e) {
        DebugLog(FormatArgs(TString("TTextureAtlasData::CopyPixelsRotated given bad dest rect. [%s]"), srcName));
        e = pw - x;
    }
    uint32_t* dst = nullptr;
    int dstPitch = 0;
    if (r.left >= 0 && r.top >= 0 && x >= 0 && y >= 0 && page->Lock(&dst, &dstPitch, kLockReadWrite)) {
        // Page rows are written whole (the page is the large one); the source
        // column is read down its rows.
        for (int k = 0; k < c; ++k) {
            uint32_t* to = dst + static_cast<ptrdiff_t>(y + c - 1 - k) * dstPitch + x;
            const uint32_t* from = src + static_cast<ptrdiff_t>(r.top) * srcPitch + r.left + k;
            for (int i = 0; i < e; ++i) to[i] = from[static_cast<ptrdiff_t>(i) * srcPitch];
        }
        page->Unlock();
    }
    source->Unlock();
}

// ---- atlas ---------------------------------------------------------------------------------

TTextureAtlas::TTextureAtlas() : data_(std::make_unique<TTextureAtlasData>()) {}

TTextureAtlas::~TTextureAtlas() {
    if (TAssetManager* manager = GetAssetManager()) manager->UnregisterAsset(MakeAtlasName(this));
    data_.reset();
}

void TTextureAtlas::Release() {
    for (const TTexturePtr& page : data_->pages) page->Release();
}

void TTextureAtlas::Restore() {
    TTextureAtlasData& d = *data_;
    for (size_t i = 0; i < d.pages.size(); ++i) {
        const TTexturePtr& page = d.pages[i];
        page->Restore();
        if (i >= d.keptPages.size()) continue;
        const std::vector<uint32_t>& kept = d.keptPages[i];
        uint32_t* pixels = nullptr;
        int pitch = 0;
        if (!page->Lock(&pixels, &pitch, kLockDiscard)) continue;
        const size_t w = page->GetWidth();
        const size_t h = page->GetHeight();
        if (w * h <= kept.size()) {
            for (size_t y = 0; y < h; ++y) std::memcpy(pixels + y * pitch, &kept[y * w], w * 4);
        }
        page->Unlock();
    }
}

float TTextureAtlas::GetProgress() {
    const int32_t total = data_->totalSteps.load(std::memory_order_relaxed);
    if (!data_->started.load(std::memory_order_acquire) || total == 0) return 0.0f;
    return static_cast<float>(data_->doneSteps.load(std::memory_order_relaxed)) / static_cast<float>(total);
}

void TTextureAtlas::AddImage(const TString& name) {
    const TAtlasAnimationHooks& hooks = Hooks();
    if (hooks.getAnimation) {
        if (TTexturePtr anim = hooks.getAnimation(AddAssetOptions(name, TString("slow,alpha,proxyload,keepsurface")))) {
            data_->queuedAnimations.push_back(anim);
            data_->AddTotal(anim->GetState() == kAssetNotLoaded ? 2 : 1);
            return;
        }
    }
    if (TTexturePtr texture = GetTexture(AddAssetOptions(name, TString("slow,proxyload")))) {
        data_->AddTotal(texture->GetState() != kAssetLoaded ? 2 : 1);
        data_->queuedTextures.push_back(texture);
    }
}

void TTextureAtlas::AddTexture(const TTexturePtr& texture) {
    if (!texture) return;
    if (IsAnimation(texture.get())) {
        data_->queuedAnimations.push_back(texture);
    } else {
        data_->queuedTextures.push_back(texture);
    }
    data_->AddTotal(texture->GetState() != kAssetLoaded ? 2 : 1);
}

void TTextureAtlas::AddEntry(const TTexturePtr& texture, const TRect& rect, const TString& name) {
    data_->queuedEntries.push_back({texture, rect, name});
    data_->AddTotal(1);
}

void TTextureAtlas::StartBuild(bool wait) {
    if (data_->started.exchange(1) != 0) return;
    if (wait) {
        const TAtlasAnimationHooks& hooks = Hooks();
        for (const TTexturePtr& t : data_->queuedTextures) {
            if (t->GetState() != kAssetLoaded) t->LoadNow();
        }
        for (const TTexturePtr& a : data_->queuedAnimations) {
            if (hooks.ensureLoaded) {
                hooks.ensureLoaded(a.get());
            } else {
                a->EnsureLoaded();
            }
        }
        for (const TTextureAtlasData::TEntry& e : data_->queuedEntries) {
            if (e.texture && e.texture->GetState() != kAssetLoaded) e.texture->LoadNow();
        }
    }
    QueueLoad(wait);
}

bool TTextureAtlas::Process() {
    TTextureAtlasData& d = *data_;
    TMutexLock lock(d.mutex);
    const TAtlasAnimationHooks& hooks = Hooks();
    bool ok = d.BuildTextures();
    while (ok) {
        if (d.images.empty()) {
            for (const TTexturePtr& anim : d.queuedAnimations) {
                if (hooks.buildFrameTextures) hooks.buildFrameTextures(anim.get());
                // An animation that made this atlas for itself holds it: keeping
                // the animation here as well would keep both alive for ever.
                if (hooks.ownsAtlas && hooks.ownsAtlas(anim.get(), this)) {
                    if (TAssetManager* manager = GetAssetManager()) manager->DeferRelease(anim);
                } else {
                    d.finishedAnimations.push_back(anim);
                }
                if (IsAtlasBuildAborted()) {
                    d.queuedAnimations.clear();
                    return false;
                }
            }
            d.queuedAnimations.clear();
            d.doneSteps.store(d.totalSteps.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return true;
        }
        ok = d.BuildPage();
        if (ok) d.Advance(2, 3);
    }
    LogPlain("TTextureAtlasData::Process: Error! Aborting the build!");
    return false;
}

TString MakeAtlasName(const TTextureAtlas* atlas) {
    char text[40];
    std::snprintf(text, sizeof text, "atlas:%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(atlas)));
    return TString(text);
}

TTextureAtlasPtr CreateAtlas(const TString& name) {
    TTextureAtlasPtr atlas = boost::make_shared<TTextureAtlas>();
    if (TAssetManager* manager = GetAssetManager()) {
        manager->RegisterAsset(name.IsEmpty() ? MakeAtlasName(atlas.get()) : name, atlas, false);
    }
    return atlas;
}

}  // namespace CV50
