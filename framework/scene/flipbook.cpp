// Flipbook data, the flipbook cache and the flipbook sprite.
#include "framework/scene/flipbook.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/core/clock.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/savedspritestate.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

// The cache map holds observer links: it never keeps data alive.
std::map<std::string, SharedPtr<FlipbookData>, std::less<>>& CacheMap() {
    static std::map<std::string, SharedPtr<FlipbookData>, std::less<>> cache;
    return cache;
}
// The sets are made after the map, so that they are destroyed before it: their data erase their map entries.
std::vector<SharedPtr<FlipbookData>>& PurgeableSet() {
    CacheMap();
    static std::vector<SharedPtr<FlipbookData>> set;
    return set;
}
std::vector<SharedPtr<FlipbookData>>& LockedSet() {
    CacheMap();
    static std::vector<SharedPtr<FlipbookData>> set;
    return set;
}
bool Holds(const std::vector<SharedPtr<FlipbookData>>& set, const FlipbookData* data) {
    for (const SharedPtr<FlipbookData>& link : set)
        if (link.Get() == data) return true;
    return false;
}
// Removing the first match is enough, because PinFlipbook checks Holds before it adds to the
// purgeable set.
void Drop(std::vector<SharedPtr<FlipbookData>>& set, const FlipbookData* data) {
    for (auto it = set.begin(); it != set.end(); ++it) {
        if (it->Get() == data) {
            set.erase(it);
            return;
        }
    }
}

// A transition gives up the purgeable set only, shutdown both sets. Data that a sprite still owns
// lives on and keeps its map entry.
void PurgeOnTransition(const EventLayerTransitionArgListType&) { PurgeFlipbookCache(false); }
void PurgeOnShutdown(const EventShutdownArgListType&) { PurgeFlipbookCache(true); }
EventConnection gTransitionPurge(&PurgeOnTransition);
EventConnection gShutdownPurge(&PurgeOnShutdown);

// What an attribute bar's update callback needs besides the flipbook. It travels in the link
// record's extra pointer and is deleted by the detach callback.
struct AttributeBarRecord {
    std::string attribute;
    float minimum = 0.0f;
    float maximum = 0.0f;
};

}  // namespace

// The key is the file's path without its extension. The destructor rebuilds it from path_ and
// object_, so both must stay as they were when the map entry was made.
std::string FlipbookKey(std::string_view path, std::string_view object) {
    std::string key(path);
    key += '/';
    key += object;
    return key;
}

// The file is requested on construction, and Load collects the result later. Members are used in
// the request, so they must be initialised before the body runs.
FlipbookData::FlipbookData(std::string path, std::string object) : path_(std::move(path)), object_(std::move(object)) {
    request_ = RequestFile(FormatArgs("%s/%s.ofp", path_.c_str(), object_.c_str()), &AllocateFileBuffer, 100, 4);
}

FlipbookData::~FlipbookData() {
    auto it = CacheMap().find(FlipbookKey(path_, object_));
    // Erases the entry only if it points here or at nothing, so data created later under the same
    // key keeps its own link.
    if (it != CacheMap().end() && (it->second.Get() == this || it->second.Get() == nullptr)) CacheMap().erase(it);
    if (request_) CancelFileRequest(request_);
}

// Returns true while work remains. The call that parses the file still returns true, so the images
// are first polled on the next call. False means finished, which includes a failed file with no
// frames.
bool FlipbookData::Load() {
    if (request_) {
        void* raw = nullptr;
        char* data = nullptr;
        uint32_t size = 0;
        const FileRequestId request = request_;
        // Cleared before the poll, so the request is taken once and the destructor does not cancel
        // it afterwards.
        request_ = 0;
        const TString name = FormatArgs("%s/%s.ofp", path_.c_str(), object_.c_str());
        // A request that fails or a file that does not parse leaves no frames.
        if (PollFileRequest(request, &raw, &data, &size) != kFileDelivered) return false;
        XmlDocumentId document = 0;
        XmlNode* root = ParseXmlFile(name.CStr(), raw, data, size, &document);
        if (!root) return false;
        Parse(root);
        ReleaseXmlDocument(document);
        return true;
    }
    bool loading = false;
    // Runs through all the frames without stopping at the first unfinished image, so every image
    // gets its poll on each call.
    for (FlipbookFrame& frame : frames_)
        if (frame.image && frame.image->Poll()) loading = true;
    return loading;
}

// The rate comes from the first attribute present, in the order frame_rate, frame_time, speed.
// With speed, the rate already held is divided as an integer, so 60 with speed 2 gives 30. A zero
// time or speed gives rate 0 and avoids the division.
void FlipbookData::Parse(XmlNode* root) {
    if (root->HasAttribute("frame_rate")) {
        root->ReadUInt("frame_rate", frameRate_, 60);
    } else if (root->HasAttribute("frame_time")) {
        int32_t ms = 0;
        root->ReadMilliseconds("frame_time", ms, 0);
        // 0.001 at single precision: 50 ms gives 19 frames a second.
        frameRate_ = ms <= 0 ? 0 : static_cast<uint32_t>(1.0 / (ms * static_cast<double>(0.001f)));
    } else if (root->HasAttribute("speed")) {
        uint32_t speed = 0;
        root->ReadUInt("speed", speed, 0);
        frameRate_ = speed == 0 ? 0 : frameRate_ / speed;
    }
    renderMode_ = ParseRenderMode(root->GetAttributeOr("render_mode", ""), kRenderNormal);
    XmlNode* child = root->FirstChild();
    // Attach point names must come before the frames. The first element with another name ends
    // this loop, and each element from there on is read as a frame whatever it is called.
    for (; child && std::string_view(child->GetName()) == "attach_point"; child = child->NextSibling())
        attachPointNames_.emplace_back(child->GetAttributeOr("name", ""));
    for (; child; child = child->NextSibling()) {
        FlipbookFrame frame;
        frame.image = ImageCache::Get(FormatArgs("%s/%s", path_.c_str(), child->GetAttributeOr("image", "")));
        uint32_t edge = 0;
        child->ReadUInt("left", edge, 0);
        frame.source.left = static_cast<int32_t>(edge);
        child->ReadUInt("right", edge, 0);
        frame.source.right = static_cast<int32_t>(edge);
        child->ReadUInt("top", edge, 0);
        frame.source.top = static_cast<int32_t>(edge);
        child->ReadUInt("bottom", edge, 0);
        frame.source.bottom = static_cast<int32_t>(edge);
        child->ReadFloat("anchorX", frame.anchor.x, 0.0f);
        child->ReadFloat("anchorY", frame.anchor.y, 0.0f);
        frame.name = child->GetAttributeOr("name", "");
        // A frame's points have no names of their own: the first child belongs to the first attach
        // point name, the second to the second, and so on. A frame may list fewer points than
        // there are names.
        for (XmlNode* point = child->FirstChild(); point; point = point->NextSibling()) {
            FloatPoint p;
            point->ReadFloat("x", p.x, 0.0f);
            point->ReadFloat("y", p.y, 0.0f);
            frame.attachPoints.push_back(p);
        }
        frames_.push_back(std::move(frame));
    }
}

// The frame index is not checked, so callers compare it with GetFrameCount first, as PrepareDraw
// does. The returned reference points into frames_ and lasts no longer than this data.
const SharedPtr<CachedImage>& FlipbookData::GetFrameQuad(uint32_t frame, IntRect& outRect,
                                                         FloatPoint& outAnchor) const {
    const FlipbookFrame& f = frames_[frame];
    outRect = f.source;
    outAnchor = f.anchor;
    return f.image;
}

// The frame must be in range, but the point index is checked because a frame can have fewer points
// than names. The anchor is written even when the result is false.
bool FlipbookData::GetAttachPoint(uint32_t frame, uint32_t index, FloatPoint& outPoint, FloatPoint& outAnchor) const {
    const FlipbookFrame& f = frames_[frame];
    outAnchor = f.anchor;
    if (index >= f.attachPoints.size()) return false;
    outPoint = f.attachPoints[index];
    return true;
}

// With duplicate names the first one wins. The -3 for an unknown name must differ from -1, which
// Flipbook::GetAttachPoint takes as the origin. As a negative index it is refused there.
int32_t FlipbookData::FindAttachPoint(std::string_view name) const {
    for (size_t i = 0; i < attachPointNames_.size(); ++i)
        if (attachPointNames_[i] == name) return static_cast<int32_t>(i);
    return -3;
}

void FlipbookData::CollectPageNames(FlipbookPlayer& player) const {
    for (size_t i = 0; i < frames_.size(); ++i)
        if (!frames_[i].name.empty()) player.AddPageName(static_cast<uint32_t>(i), frames_[i].name);
}

// A live entry yields a new owning pointer, and an entry whose data has died counts as a miss. New
// data is owned only by the returned pointer, since the map keeps an observing link, so the caller
// has to hold it or the load is cancelled.
SharedPtr<FlipbookData> GetFlipbook(const std::string& path, const std::string& object, bool onlyIfCached) {
    const std::string key = FlipbookKey(path, object);
    auto it = CacheMap().find(key);
    if (it != CacheMap().end() && it->second) return SharedPtr<FlipbookData>(it->second, true);
    if (onlyIfCached) return SharedPtr<FlipbookData>();
    SharedPtr<FlipbookData> data(new FlipbookData(path, object));
    CacheMap().insert_or_assign(key, SharedPtr<FlipbookData>(data, false));
    return data;
}

void PinFlipbook(const std::string& path, const std::string& object, bool lock) {
    SharedPtr<FlipbookData> data = GetFlipbook(path, object, false);
    // Locked data stays locked, even when asked for again as purgeable. Locking moves data out of
    // the purgeable set, so it is never held in both.
    if (Holds(LockedSet(), data.Get())) return;
    if (lock) {
        LockedSet().push_back(data);
        Drop(PurgeableSet(), data.Get());
    } else if (!Holds(PurgeableSet(), data.Get())) {
        PurgeableSet().push_back(data);
    }
}

void PurgeFlipbookCache(bool all) {
    // Moved out first: a destructor erases its cache entry while the sets are being emptied.
    std::vector<SharedPtr<FlipbookData>> doomed;
    // Without the all flag, these data lose this owner when doomed goes out of scope at the end of
    // the function.
    doomed.swap(PurgeableSet());
    if (all) {
        std::vector<SharedPtr<FlipbookData>> locked;
        locked.swap(LockedSet());
        doomed.clear();
        locked.clear();
    }
}

size_t FlipbookCacheCount() { return CacheMap().size(); }

namespace sprites {

Flipbook::Flipbook(Layer* layer, XmlNode* element, Clock* clock) : Sprite(layer, element, clock), player_(clock) {
    SetMaskGeometry(IntRect{}, IntRect{}, 0);
    FloatPoint position;
    element->ReadFloat("x", position.x, 0.0f);
    element->ReadFloat("y", position.y, 0.0f);
    SetPosition(position);
    if (element->HasAttribute("path")) {
        // Without an object there is no file to name.
        if (element->HasAttribute("object")) {
            // The data are usually still loading here, so they wait as pending. The SetMode call
            // at the end of the constructor then stores its mode beside them, and LoadStep applies
            // both later.
            SetFlipbook(GetFlipbook(element->GetAttribute("path"), element->GetAttribute("object"), false), 0, 0);
        } else {
            DebugLog(FormatArgs("Warning: flipbook %s has a path and no object", element->GetAttributeOr("name", "")));
        }
    }
    EasingFunction easing = &EaseLinear;
    element->ReadEasing("easing", easing, &EaseLinear);
    SetMode(ParseFlipbookMode(element->GetAttributeOr("mode", ""), kPageLoop, false, false, false), easing, false);
}

Flipbook::Flipbook(Clock* clock) : Sprite(nullptr, nullptr, clock), player_(clock) {
    SetClickMode(kClickNone);
    SetMaskGeometry(IntRect{}, IntRect{}, 0);
}

// Frames are shared with the source, while the player is copied onto the given clock. The pending
// members are copied too, so a clone taken in the middle of a load finishes it on its own.
Flipbook::Flipbook(const Flipbook& other, Clock* clock)
    : Sprite(other, clock),
      data_(other.data_, true),
      player_(other.player_, clock),
      pendingData_(other.pendingData_, true),
      pendingClickMode_(other.pendingClickMode_),
      pendingFilter_(other.pendingFilter_),
      pendingMode_(other.pendingMode_),
      pendingEasing_(other.pendingEasing_),
      pendingEveryPage_(other.pendingEveryPage_) {}

Flipbook::~Flipbook() {
    pendingData_.Reset();
    data_.Reset();
}

Sprite* Flipbook::Clone(Clock* clock) const { return new Flipbook(*this, clock); }

// Data that are still loading are parked with their settings, and the current flipbook stays in
// place until LoadStep calls again. Null data clear the flipbook. A click mode or filter of 0
// keeps the sprite's present one.
void Flipbook::SetFlipbook(const SharedPtr<FlipbookData>& data, int32_t clickMode, int32_t filter) {
    if (data && data->Load()) {
        pendingData_ = SharedPtr<FlipbookData>(data, true);
        pendingClickMode_ = clickMode;
        pendingFilter_ = filter;
        return;
    }
    data_ = SharedPtr<FlipbookData>(data, true);
    player_.ClearPageNames();
    pendingData_.Reset();
    if (!data_) return;
    data_->CollectPageNames(player_);
    // The click mode has to be set before BuildMasks, which reads it to decide the number and area
    // of the masks. The masks also need the frame images, which is why this part runs only once
    // Load reports nothing left to do.
    if (clickMode != 0) SetClickMode(clickMode);
    if (filter != 0) SetClickMaskFilter(filter);
    SetRenderMode(data_->GetRenderMode());
    player_.SetPageCount(data_->GetFrameCount());
    player_.SetBaseRate(static_cast<float>(data_->GetFrameRate()));
    player_.SetRateModifier(ValueModifier<float>());
    BuildMasks();
}

// Computes two rectangles, the union of all frames and the area the masks cover, then renders the
// masks the click mode needs. Twelve frames give 12 masks for kClickPixel, 2 for kClickFirstLast,
// 1 for kClickOnion and none for kClickBounds. Requires data_ to be set.
void Flipbook::BuildMasks() {
    const FlipbookData& data = *data_;
    const uint32_t n = data.GetFrameCount();
    auto quad = [&](uint32_t frame) {
        const FlipbookFrame& f = data.GetFrame(frame);
        return SpriteImage{f.image, f.anchor, f.source};
    };
    IntRect bounds;
    bounds.MakeEmpty();
    for (uint32_t i = 0; i < n; ++i) bounds.AddQuad(quad(i));
    const int32_t mode = GetClickMode();
    IntRect maskRect;
    maskRect.MakeEmpty();
    int32_t count = 0;
    // Without frames there is nothing to take a mask of.
    if (n != 0) {
        switch (mode) {
            case kClickBounds:
            case kClickOnion: maskRect = bounds, count = mode == kClickOnion ? 1 : 0; break;
            case kClickPixel: maskRect = bounds, count = static_cast<int32_t>(n); break;
            case kClickFirst: maskRect.AddQuad(quad(0)), count = 1; break;
            case kClickLast: maskRect.AddQuad(quad(n - 1)), count = 1; break;
            case kClickFirstLast:
                maskRect.AddQuad(quad(0));
                maskRect.AddQuad(quad(n - 1));
                count = 2;
                break;
            default: break;
        }
    }
    // MakeEmpty leaves left greater than right, and that still holds if no quad was added. Such a
    // rectangle is replaced by a zero-sized one at the sprite's position. The initialiser order is
    // left, right, top, bottom.
    if (count == 0 && maskRect.left > maskRect.right) {
        const FloatPoint p = GetPosition();
        maskRect = IntRect{int32_t(p.x), int32_t(p.x), int32_t(p.y), int32_t(p.y)};
    }
    SetMaskGeometry(bounds, maskRect, count);
    if (count == 0) return;
    switch (mode) {
        case kClickOnion:
            // All frames are rendered into mask 0, so a single mask covers every spot that any
            // frame covers.
            for (uint32_t i = 0; i < n; ++i) RenderImageMask(quad(i), 0);
            break;
        case kClickPixel:
            for (uint32_t i = 0; i < n; ++i) RenderImageMask(quad(i), i);
            break;
        case kClickFirst: RenderImageMask(quad(0), 0); break;
        case kClickLast: RenderImageMask(quad(n - 1), 0); break;
        case kClickFirstLast:
            RenderImageMask(quad(0), 0);
            RenderImageMask(quad(n - 1), 1);
            break;
        default: break;
    }
    // Onion tests every mask, but a hit needs a current one.
    if (mode == kClickOnion) SetCurrentMask(0);
    UpdateMaskIndex();
}

// The load step comes first because it may finish a pending flipbook and apply an older waiting
// mode, and the mode given here must then win. If loading goes on, the request replaces the
// waiting one. A pendingMode_ of 0 means that none is waiting.
void Flipbook::SetMode(int32_t mode, EasingFunction easing, bool everyPage) {
    if (LoadStep()) {
        pendingMode_ = mode;
        pendingEasing_ = easing;
        pendingEveryPage_ = everyPage;
        return;
    }
    player_.SetMode(mode, easing, everyPage);
    UpdateMaskIndex();
    pendingMode_ = 0;
}

// Index -1 stands for the origin and succeeds whenever there are data. Other negative values,
// including the -3 of a failed name search, are refused before the cast to unsigned.
bool Flipbook::GetAttachPoint(int32_t index, FloatPoint& outPoint) const {
    if (!data_) return false;
    if (index == -1) {
        outPoint = FloatPoint(0.0f, 0.0f);
        return true;
    }
    if (index < 0 || static_cast<uint32_t>(index) >= data_->GetAttachPointCount()) return false;
    // Like drawing: a page at or past the frames reads nothing.
    if (player_.GetPage() >= data_->GetFrameCount()) return false;
    FloatPoint anchor;
    return data_->GetAttachPoint(player_.GetPage(), static_cast<uint32_t>(index), outPoint, anchor);
}

int32_t Flipbook::FindAttachPoint(std::string_view name) const { return data_ ? data_->FindAttachPoint(name) : -3; }

// Makes the current mask follow the page, with -1 where the page has none. For kClickFirstLast
// with five pages, page 0 selects mask 0, page 4 selects mask 1 and the pages between select -1.
// With a single page the first test wins and gives mask 0.
void Flipbook::UpdateMaskIndex() {
    const uint32_t p = player_.GetPage();
    const uint32_t n = player_.GetPageCount();
    switch (GetClickMode()) {
        case kClickFirst: SetCurrentMask(p == 0 ? 0 : -1); break;
        case kClickFirstLast: SetCurrentMask(p == 0 ? 0 : (p + 1 == n ? 1 : -1)); break;
        case kClickLast: SetCurrentMask(p + 1 == n ? 0 : -1); break;
        case kClickPixel: SetCurrentMask(static_cast<int32_t>(p)); break;
        default: break;
    }
}

bool Flipbook::LoadStep() {
    if (pendingData_) {
        if (pendingData_->Load()) return true;
        // A separate owner is passed because SetFlipbook takes a reference and resets pendingData_
        // while it runs. The waiting mode is applied after it, once the page count and rate are
        // known.
        SharedPtr<FlipbookData> pending(pendingData_, true);
        SetFlipbook(pending, pendingClickMode_, pendingFilter_);
        if (pendingMode_ != 0) SetMode(pendingMode_, pendingEasing_, pendingEveryPage_);
        return false;
    }
    return data_ ? data_->Load() : false;
}

void Flipbook::OnUpdate() {
    // A paused clock freezes the page, and the mask index with it. Otherwise the index is
    // refreshed after the advance, so hits are tested against the page now shown.
    if (!data_ || GetClock()->IsPaused()) return;
    player_.Advance();
    UpdateMaskIndex();
}

int32_t Flipbook::PrepareDraw(SpriteDrawData& d, FloatPoint& offset) {
    // The page can lie outside the frames, for example when a file gave none. Returning 0 here
    // leaves the draw data untouched and protects the unchecked frame lookup below.
    if (!data_ || player_.GetPage() >= data_->GetFrameCount()) return 0;
    d.texture = data_->GetFrameQuad(player_.GetPage(), d.source, offset);
    return 2;
}

void Flipbook::SaveState(SavedSpriteState& record) const {
    if (data_) {
        // The names are saved rather than the frames, and RestoreState fetches the data again
        // through the cache. The player's state is written only along with them.
        record.SetString("page_path", data_->GetPath());
        record.SetString("page_obj", data_->GetObject());
        player_.SaveState(record);
    }
    Sprite::SaveState(record);
}

bool Flipbook::RestoreState(const SavedSpriteState& record) {
    static const std::string kEmpty;
    const std::string& object = record.GetString("page_obj", kEmpty);
    // A record without an object name was saved without data, so the current flipbook and player
    // are left alone and only the base sprite is restored.
    if (!object.empty()) {
        SetFlipbook(GetFlipbook(record.GetString("page_path", kEmpty), object, false), 0, 0);
        player_.RestoreState(record);
    }
    return Sprite::RestoreState(record);
}

}  // namespace sprites

sprites::Flipbook* AsProgressFlipbook(Sprite* sprite) {
    // Compares the exact type id, so a type derived from Flipbook would be refused as well. The
    // check is what makes the static cast valid.
    if (!sprite || sprite->GetTypeId() != sprites::Flipbook::TypeId()) return nullptr;
    return static_cast<sprites::Flipbook*>(sprite);
}

// Measures progress from start rather than from zero: 10 pages, total 15, found 10 and start 5
// give 10 * (5 / 10), page 5. A start of -1 or no gain since start gives page 0. Reaching the
// total gives the last page, and so does a start at or past it once found is larger.
int32_t ProgressPage(int32_t pages, int32_t total, int32_t found, int32_t start) {
    if (start == -1 || found <= start) return 0;
    if (start < total && found < total) {
        return static_cast<int32_t>(double(pages) * (double(found - start) / double(total - start)));
    }
    return pages - 1;
}

void UpdateProgressFlipbook(Sprite* sprite, int32_t total, int32_t found, int32_t start) {
    sprites::Flipbook* flipbook = AsProgressFlipbook(sprite);
    if (!flipbook) return;
    const uint32_t pages = flipbook->GetPageCount();
    if (pages < 2) return;
    // The same test as in ProgressPage, repeated because a reset jumps straight to page 0 while
    // progress plays towards its page.
    if (start == -1 || found <= start) {
        flipbook->SetPage(0);
        return;
    }
    const uint32_t page = uint32_t(ProgressPage(int32_t(pages), total, found, start));
    flipbook->PlayToPage(page, &EaseInOut, false, kPagePingpong);
}

// Scales the value to just under pageCount, so the maximum lands on the last page. With 10 pages
// over 0 to 100, a value of 50 gives 4.9995 and page 4, and 100 gives 9.999 and page 9. A reversed
// range works too, since both differences change sign.
uint32_t AttributeBarPage(uint32_t pageCount, float value, float minimum, float maximum) {
    if (pageCount == 0) return 0;
    const uint32_t last = pageCount - 1;
    // An empty range has no inside: below it page 0, at or above it the last page.
    if (minimum == maximum) return value < minimum ? 0 : last;
    const double page = (double(pageCount) - 0.001) * (double(value) - minimum) / (double(maximum) - minimum);
    // Written as a negation so that a NaN, which fails every comparison, also ends at page 0. The
    // upper bound is compared as a double before the cast, because converting a value too large
    // for uint32_t is undefined.
    if (!(page > 0.0)) return 0;
    return page >= double(pageCount) ? last : std::min(uint32_t(page), last);
}

void UpdateAttributeBar(sprites::Flipbook& bar, float value, float minimum, float maximum) {
    if (bar.GetPageCount() == 0) return;
    bar.SetPage(AttributeBarPage(bar.GetPageCount(), value, minimum, maximum));
}

void SendProgressBar(sprites::Flipbook& bar, float fraction) {
    // The small reduction keeps a full bar on its last page: 10 pages at fraction 1 give 9.9999,
    // so page 9. With no pages, or a negative fraction, the test below chooses page 0.
    const double page = (double(bar.GetPageCount()) - 0.0001) * fraction;
    bar.PlayToPage(page > 0.0 ? uint32_t(page) : 0, &EaseLinear, false, kPagePingpong);
}

// The share already used up: 3 remaining of 12 gives 0.75. The special remaining values 0, -1 and
// -2 count as full, as does a count of 0, which also avoids dividing by zero.
float CountBarFraction(int32_t count, int32_t remaining) {
    if (remaining == 0 || remaining == -1 || remaining == -2 || count == 0) return 1.0f;
    return 1.0f - float(remaining) / float(count);
}

// The bar is a flipbook the host sprite owns, so its attachment is made here.
AttachedObject* Sprite::AttachAttributeBar(sprites::Flipbook* flipbook, const std::string& attribute, float minimum,
                                           float maximum, const std::string& name) {
    if (!flipbook) {
        DebugLog(FormatArgs("Warning: attribute bar %s has no flipbook", name.c_str()));
        return nullptr;
    }
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->sprite = flipbook;
    // Freed only by the detach callback, through a cast to this exact type, as extra does not know
    // what it points to.
    link->extra = new AttributeBarRecord{attribute, minimum, maximum};
    // Shares the attached sprite's type: lookups by sprite find the bar's flipbook.
    AttachedObject* object = AttachedObject::Create(AttachedSpriteType(), name, link);
    // The callbacks capture nothing and find their state through the link record. The page and
    // position are set before the bar's own update, so it runs with the host's current values. The
    // flipbook is looked up each time because it may have gone.
    object->SetUpdateCallback([](Sprite* host, const AttachedObject* o) {
        auto* bar = static_cast<sprites::Flipbook*>(SpriteLinkOf(o)->sprite.Get());
        if (!bar) return;
        const auto* record = static_cast<const AttributeBarRecord*>(SpriteLinkOf(o)->extra);
        UpdateAttributeBar(*bar, host->GetAttribute(record->attribute), record->minimum, record->maximum);
        bar->SetPosition(host->GetPosition());
        bar->Update();
    });
    object->SetPostDrawCallback([](Sprite*, const AttachedObject* o) {
        if (Sprite* bar = SpriteLinkOf(o)->sprite.Get()) bar->Draw();
    });
    // Detaching ends everything made here: the record, the flipbook, the link and finally the
    // attached object itself. The link goes back only after its last use. The pointer returned to
    // the caller is therefore valid only until the detach, and the caller must not delete the
    // flipbook as well.
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        SpriteLinkRecord* l = SpriteLinkOf(o);
        delete static_cast<AttributeBarRecord*>(l->extra);
        delete l->sprite.Get();
        GiveSpriteLinkRecord(l);
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    Attach(object);
    return object;
}

}  // namespace orvel
