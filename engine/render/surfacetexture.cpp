/*
 * Finds, creates, loads and draws textures that live in a device surface. The creation functions
 * look for an existing asset, then register a new TSurfaceTexture under its name; a file texture
 * stores its name with options, and Load hands that to LoadFromFile. There the options are parsed
 * and the image is decoded either straight into the device texture or into a buffer that is
 * masked, size checked and uploaded. Most drawing and query methods load the texture on first use.
 * Lock takes the renderer mutex and keeps it until Unlock, so the two must be paired.
 */
#include "engine/render/surfacetexture.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/imagefile.h"
#include "engine/render/drawcache.h"
#include "engine/render/effect.h"
#include "engine/render/renderer.h"

namespace CV50 {

namespace {

// Matches anywhere in the text, not just at its end, so the order in which extensions and options
// are tested matters.
bool Contains(const TString& text, std::string_view sought) {
    return text.View().find(sought) != std::string_view::npos;
}

// The name before the first "?" and the option text from it (empty without one).
void SplitOptions(const TString& name, TString* base, TString* options) {
    // "wall.png?slow" splits into "wall.png" and "?slow"; the question mark stays with the options
    // so that the two parts join back into the name.
    std::string_view text = name.View();
    size_t question = text.find('?');
    if (question == std::string_view::npos) {
        *base = name;
        *options = TString();
        return;
    }
    *base = TString::FromBytes(text.substr(0, question));
    *options = TString::FromBytes(text.substr(question));
}

std::mutex gNullMutex;
// Held through a plain pointer so that the texture goes away in ReleaseNullTexture and not during
// static destruction. gNullMutex guards it.
TTexturePtr* gNullTexture = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Names and files
// ---------------------------------------------------------------------------

TString FindTextureFile(const TString& name) {
    // Earlier extensions win: with both wall.jpg and wall.png present, "wall" resolves to
    // wall.jpg.
    static constexpr const char* kExtensions[] = {".pvr", ".jpg", ".png", ".jp2"};
    TString base, options;
    SplitOptions(name, &base, &options);
    // A name that exists as given is returned with its options, provided it contains a known
    // extension. Otherwise the result is empty and no extension is appended.
    if (FileExists(base)) {
        for (const char* extension : kExtensions) {
            if (Contains(base, extension)) return name;
        }
        return TString();
    }
    for (const char* extension : kExtensions) {
        TString candidate = base + TString(extension);
        // The options are put back on, so callers can parse the result like the original name.
        if (FileExists(candidate)) return candidate + options;
    }
    return TString();
}

// The address keeps the name distinct while the texture lives, and lets the destructor work out
// the same key again.
TString MakeBlankTextureName(const TTexture* texture) {
    return FormatArgs(TString("%x:tex:r"), static_cast<const void*>(texture));
}

// Gives the part of the device texture the image covers: 100x60 in 128x64 yields 0.78125 and
// 0.9375. It must run after the device size is known, so Load and CreateSurfaceTexture call it
// once the texture has been made.
void UpdateUvScale(TTextureData* data) {
    data->padded = data->width != data->deviceWidth || data->height != data->deviceHeight;
    if (data->padded && data->deviceWidth > 0 && data->deviceHeight > 0) {
        data->uvRect[2] = static_cast<float>(data->width) / static_cast<float>(data->deviceWidth);
        data->uvRect[3] = static_cast<float>(data->height) / static_cast<float>(data->deviceHeight);
    } else {
        // Also taken when a device side is 0, which avoids dividing by it.
        data->uvRect[2] = data->uvRect[3] = 1.0f;
    }
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

TTexturePtr CreateTextureFromFile(const TString& name, bool wait) {
    // Checked before the lookup, so a name whose file is gone gives null even if a texture is
    // registered under it.
    if (FindTextureFile(name).IsEmpty()) return TTexturePtr();
    if (TTexturePtr found = FindTexture(name)) return found;
    TString base, options;
    SplitOptions(name, &base, &options);
    const bool noqueue = Contains(options, "noqueue");

    auto texture = boost::make_shared<TSurfaceTexture>();
    // Registered before loading starts, so a second request for the same name can find this
    // texture while it is still loading.
    if (TAssetManager* manager = GetAssetManager()) manager->RegisterAsset(name, texture, false);
    TTextureData* data = texture->GetTextureData();
    // Keeps the full name with options, because LoadFromFile parses them again on each load.
    data->name = name;
    // Lets the decoded image decide about alpha, unless an option such as noalpha or mask= turns
    // this off.
    data->alphaFromFile = true;
    if (!noqueue) texture->QueueLoad(wait);
    // Only a waiting caller learns of a failure here; others get the texture and must look at its
    // state.
    if (wait && texture->GetState() == kAssetFailed) return TTexturePtr();
    return texture;
}

TTexturePtr CreateMaskedTexture(const TString& name, const TString& maskName, bool wait) {
    if (FindTextureFile(name).IsEmpty() || FindTextureFile(maskName).IsEmpty()) return TTexturePtr();
    // The mask is part of the key, so the same image with another mask is a separate asset. The
    // data below keeps the two names apart.
    TString key = name + TString("?mask=") + maskName;
    if (TTexturePtr found = FindTexture(key)) return found;
    auto texture = boost::make_shared<TSurfaceTexture>();
    if (TAssetManager* manager = GetAssetManager()) manager->RegisterAsset(key, texture, false);
    TTextureData* data = texture->GetTextureData();
    data->alpha = true;
    data->name = name;
    data->maskName = maskName;
    if (wait) {
        // Loads on the calling thread. Without wait, nothing is queued here and the texture stays
        // unloaded until something asks for it.
        if (texture->GetState() == kAssetNotLoaded) texture->LoadNow();
        if (texture->GetState() == kAssetFailed) return TTexturePtr();
    }
    return texture;
}

TTexturePtr CreateSurfaceTexture(unsigned width, unsigned height, bool alpha, int kind, bool unregistered, bool clear) {
    // Zero sides and sides past what the device can hold are refused before
    // anything is registered; the area is computed in 64 bits by the data.
    const unsigned deviceMax = DeviceMaxTextureSize();
    // A device limit of 0 turns off the upper check; zero sides are refused regardless.
    if (width == 0 || height == 0 || (deviceMax > 0 && (width > deviceMax || height > deviceMax))) {
        DebugLog(FormatArgs(TString("refused %dx%d texture"), static_cast<int>(width), static_cast<int>(height)));
        return TTexturePtr();
    }
    auto texture = boost::make_shared<TSurfaceTexture>();
    // No name is set on the data here: an empty name is how Restore and the destructor recognise a
    // texture that has no file behind it.
    TTextureData* data = texture->GetTextureData();
    data->alpha = alpha;
    switch (kind) {
        case kTextureRenderTarget: data->renderTarget = true; break;
        case kTextureDynamic: data->dynamic = true; break;
        case kTextureSlow: data->slow = true; break;
        case kTextureKeepPixels: data->keepPixels = true; break;
        case kTextureKeepPixelsDynamic: data->keepPixels = data->dynamic = true; break;
        default: break;
    }
    if (!data->Create(width, height, clear)) return TTexturePtr();
    // Registered only once it exists: a refused texture leaves no name behind.
    if (!unregistered) {
        if (TAssetManager* manager = GetAssetManager()) {
            manager->RegisterAsset(MakeBlankTextureName(texture.get()), texture, false);
        }
    }
    UpdateUvScale(data);
    texture->OnLoaded();
    // The state is set by hand, as there is no file load to do it.
    texture->SetState(kAssetLoaded);
    return texture;
}

// Created on first use. The caller gets its own shared pointer, so the texture outlives
// ReleaseNullTexture for as long as someone holds it.
TTexturePtr GetNullTexture() {
    std::lock_guard<std::mutex> lock(gNullMutex);
    if (gNullTexture == nullptr) gNullTexture = new TTexturePtr(boost::make_shared<TNullTexture>());
    return *gNullTexture;
}

void ReleaseNullTexture() {
    std::lock_guard<std::mutex> lock(gNullMutex);
    delete gNullTexture;
    // Reset so that a later GetNullTexture makes a new one instead of using a deleted pointer.
    gNullTexture = nullptr;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

namespace {

// The size limit of file textures: past it, slow with autoslow, else refused
// (logged).
bool SizeAllowed(TTextureData* data, const TString& file, int width, int height) {
    // One side over the limit is enough: with a limit of 2048, 4096x512 is too large. Data already
    // marked slow passes at any size, and autoslow marks it here, so a call can change the data.
    const unsigned maxSize = GetMaxTextureSize();
    if ((static_cast<unsigned>(width) > maxSize || static_cast<unsigned>(height) > maxSize) && !data->slow) {
        if (GetConfigFlag(TString("autoslow"))) {
            data->slow = true;
        } else {
            DebugLog(FormatArgs(TString("%s is larger than the largest texture (%s)"), file,
                                FormatArgs(TString("%u"), maxSize)));
            return false;
        }
    }
    return true;
}

// A PNG or JPEG without mask decoded straight into the device texture: once
// the decoder knows the size, the texture is made as after a buffered decode
// (alpha from the file, size limit, names) and offers its locked level for the
// rows. A decode that fails afterwards puts the texture data back as it was.
class TDirectTextureTarget final : public TImageRowTarget {
public:
    TDirectTextureTarget(TTextureData* data, const TString& name, const TString& file, bool png)
        : data_(data), name_(name), file_(file), png_(png) {}

    bool Begin(int width, int height, int hasAlpha, unsigned char** rows, size_t* rowBytes) override {
        // Only PNG reports alpha here. It is set before the size check, which is why a refused
        // file keeps the new value.
        if (png_ && data_->alphaFromFile) data_->alpha = hasAlpha != 0;
        // Read before SizeAllowed, which may switch slow on; Abandon needs the earlier value.
        const bool savedSlow = data_->slow;
        if (!SizeAllowed(data_, file_, width, height)) return false;
        // Set only once the size is accepted, so Abandon leaves the data alone after a refusal.
        began_ = true;
        savedSlow_ = savedSlow;
        savedName_ = data_->name;
        savedMaskName_ = data_->maskName;
        data_->name = name_;
        data_->maskName = TString();
        // Begin succeeds whatever the outcome; LoadFromFile reads Result after decoding to see
        // where the pixels ended up.
        result_ = data_->BeginDirectLoad(static_cast<unsigned>(width), static_cast<unsigned>(height), rows, rowBytes);
        return true;
    }
    void RowDone(int row) override {
        // Rows are reported only while the decoder writes into the texture itself; with other
        // results they are not in its locked level.
        if (result_ == TTextureData::kDirectRows) data_->DirectRowDone(static_cast<unsigned>(row));
    }

    // After a failed decode: what Begin changed goes back, except the alpha
    // of a file refused for its size (as a buffered load leaves it).
    void Abandon(bool savedAlpha) {
        if (!began_) return;
        // kDirectNone means no direct load was started, so there is none to end.
        if (result_ != TTextureData::kDirectNone) data_->EndDirectLoad(false);
        data_->alpha = savedAlpha;
        data_->slow = savedSlow_;
        data_->name = savedName_;
        data_->maskName = savedMaskName_;
    }

    TTextureData::TDirectLoad Result() const { return result_; }

private:
    TTextureData* data_;
    TString name_, file_;
    bool png_;
    bool began_ = false;
    bool savedSlow_ = false;
    TString savedName_, savedMaskName_;
    TTextureData::TDirectLoad result_ = TTextureData::kDirectNone;
};

}  // namespace

// Runs in stages: options, file lookup, decoding, mask merge, size check, creation and upload.
// Each early return after decoding must release the pixels held so far. A false result means the
// files were missing, undecodable or too large; a device texture that could not be created still
// counts as loaded.
bool LoadFromFile(TTextureData* data, const TString& name, const TString& maskNameIn) {
    TString maskName = maskNameIn;
    bool maskGiven = maskName.NotEmpty();
    bool noalphaSeen = false;

    TString base, options;
    SplitOptions(name, &base, &options);
    if (options.NotEmpty()) {
        if (Contains(options, "slow")) data->slow = true;
        if (Contains(options, "simple")) data->slow = true;
        if (Contains(options, "norotate")) data->noRotate = true;
        // Tested before "alpha", which is a substring of it. Either option overrules the alpha
        // found in the file.
        if (Contains(options, "noalpha")) {
            noalphaSeen = true;
            data->alpha = false;
            data->alphaFromFile = false;
        } else if (Contains(options, "alpha")) {
            data->alpha = true;
            data->alphaFromFile = false;
        }
        if (Contains(options, "mipmap")) data->mipmap = true;
        std::string_view text = options.View();
        // The mask name runs to the next comma or question mark: "?mask=m.png,slow" gives "m.png".
        // It replaces a mask passed as an argument.
        size_t at = text.find("mask=");
        if (at != std::string_view::npos) {
            std::string_view rest = text.substr(at + 5);
            rest = rest.substr(0, rest.find_first_of(",?"));
            maskName = TString::FromBytes(rest);
            maskGiven = true;
            data->alpha = true;
            data->alphaFromFile = false;
        }
    }

    TString file = FindTextureFile(base);
    if (file.IsEmpty()) return false;
    TString maskFile;
    if (maskGiven) {
        maskFile = FindTextureFile(maskName);
        // A mask that was asked for but cannot be found fails the whole load, rather than giving
        // an unmasked image.
        if (maskFile.IsEmpty()) return false;
    }

    unsigned char* pixels = nullptr;
    int width = 0, height = 0, hasAlpha = 0;
    // The tests exclude one another, with .pvr first, so a name holding several extensions takes
    // one path.
    const bool isPng = !Contains(file, ".pvr") && Contains(file, ".png");
    const bool isJpeg = !Contains(file, ".pvr") && !isPng && Contains(file, ".jpg");
    if (isJpeg && !maskGiven) {
        std::string_view text = file.View();
        // face.jpg picks up face.mask.png without being asked. The search for ".jpg" cannot fail,
        // as isJpeg has already found it.
        TString companion = TString::FromBytes(text.substr(0, text.rfind(".jpg"))) + TString(".mask.png");
        if (FileExists(companion)) {
            maskFile = companion;
            maskGiven = true;
            // The companion mask brings alpha unless noalpha was given; the mask is still merged
            // into the pixels in that case.
            data->alpha = !noalphaSeen;
        }
    }
    // Without a mask to merge or pixels to keep, the image is decoded straight
    // into the device texture; otherwise into a buffer that is then uploaded.
    if ((isPng || isJpeg) && !maskGiven && !data->keepPixels) {
        // Taken after the options are applied, so a failed decode goes back to what they asked
        // for.
        const bool savedAlpha = data->alpha;
        TDirectTextureTarget target(data, name, file, isPng);
        const bool ok = isPng ? LoadPngInto(file, &target, &pixels, &width, &height, &hasAlpha)
                              : LoadJpegInto(file, &target, &pixels, &width, &height);
        if (!ok) {
            target.Abandon(savedAlpha);
            ReleaseImagePixels(file, pixels);
            return false;
        }
        switch (target.Result()) {
            // The rows are already in the texture, so there is nothing to upload.
            case TTextureData::kDirectRows: data->EndDirectLoad(true); return true;
            // The texture exists but the decoder filled a buffer, which is uploaded once the
            // direct load has ended.
            case TTextureData::kDirectCreated:
                data->EndDirectLoad(true);
                data->Upload(data->width, data->height, reinterpret_cast<const uint32_t*>(pixels));
                ReleaseImagePixels(file, pixels);
                return true;
            // No device texture could be made: the decoded buffer is dropped and the load still
            // succeeds.
            case TTextureData::kDirectNoTexture:
                data->EndDirectLoad(true);
                ReleaseImagePixels(file, pixels);
                return true;
            // The decoded pixels and their size carry over to the common creation and upload
            // below.
            case TTextureData::kDirectNone: break;  // a buffered load from here on
        }
    } else if (Contains(file, ".pvr")) {
        data->name = name;
        data->maskName = maskName;
        return data->LoadPvr(file, maskName);
    } else if (isPng) {
        if (!LoadPng(file, &pixels, &width, &height, &hasAlpha)) return false;
        if (data->alphaFromFile) data->alpha = hasAlpha != 0;
    } else if (isJpeg) {
        if (!LoadJpeg(file, &pixels, &width, &height)) return false;
    } else if (Contains(file, ".jp2")) {
        // The codec decodes every plane at once: the size is checked from the
        // header first, as PNG and JPEG are before their rows.
        if (!ReadJp2Size(file, &width, &height) || !SizeAllowed(data, file, width, height)) return false;
        if (!LoadJp2(file, &pixels, &width, &height, &hasAlpha)) return false;
        if (data->alphaFromFile) data->alpha = hasAlpha != 0;
        // Kept so that a device reset can upload them again; Restore queues no reload for data
        // that keeps its pixels.
        data->keepPixels = true;
    } else {
        return false;
    }

    unsigned char* maskPixels = nullptr;
    if (maskGiven) {
        int maskWidth = 0, maskHeight = 0, maskAlpha = 0;
        bool ok = true;
        if (Contains(maskFile, ".png")) {
            ok = LoadPng(maskFile, &maskPixels, &maskWidth, &maskHeight, &maskAlpha);
        } else if (Contains(maskFile, ".jpg")) {
            ok = LoadJpeg(maskFile, &maskPixels, &maskWidth, &maskHeight);
        }
        if (!ok) {
            ReleaseImagePixels(file, pixels);
            return false;
        }
        // A mismatch is only logged. The merge covers the overlap: a 32x64 mask on a 64x64 image
        // changes the left 32 columns, and the rest keep their fourth byte.
        if (maskWidth != width || maskHeight != height) {
            DebugLog(FormatArgs(
                TString("ERROR: Attempting to merge two textures that don't have identical dimensions! [%s][%s]"), name,
                maskNameIn));
        }
        const int rows = std::min(height, maskHeight);
        const int columns = std::min(width, maskWidth);
        for (int y = 0; y < rows; ++y) {
            // Image and mask each use their own width as row length, at four bytes a pixel, since
            // the two may differ.
            unsigned char* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            const unsigned char* maskRow = maskPixels + static_cast<size_t>(y) * static_cast<size_t>(maskWidth) * 4;
            // The mask's third byte becomes the image's fourth; the colour bytes are untouched.
            for (int x = 0; x < columns; ++x) row[x * 4 + 3] = maskRow[x * 4 + 2];
        }
    }

    // Repeats the check for images that had it before decoding. These pass again, because an
    // oversized one has been marked slow by then.
    if (!SizeAllowed(data, file, width, height)) {
        ReleaseImagePixels(file, pixels);
        ReleaseImagePixels(maskFile, maskPixels);
        return false;
    }

    data->name = name;
    // Stores the file that was found, including a companion mask, so a reload starts with the mask
    // already given.
    data->maskName = maskFile;
    const bool created = data->Create(static_cast<unsigned>(width), static_cast<unsigned>(height), false);
    // Set whether or not creation worked, so the data describes the image even without a device
    // texture.
    data->width = static_cast<unsigned>(width);
    data->height = static_cast<unsigned>(height);
    if (created) {
        data->Upload(data->width, data->height, reinterpret_cast<const uint32_t*>(pixels));
    }
    // Kept pixels survive a failed creation too: the next device reset creates
    // the texture and uploads them (a reloaded file would not be asked for).
    if (data->keepPixels) {
        // The comparison stops the buffer about to be kept from being freed. Older pixels are
        // released with the file they came from, which is why that name is stored beside them.
        if (data->keptPixels != pixels) ReleaseImagePixels(data->keptPixelsFile, data->keptPixels);
        data->keptPixels = pixels;
        data->keptPixelsFile = file;
    } else {
        ReleaseImagePixels(file, pixels);
    }
    ReleaseImagePixels(maskFile, maskPixels);
    return true;
}

// ---------------------------------------------------------------------------
// TSurfaceTexture
// ---------------------------------------------------------------------------

TSurfaceTexture::TSurfaceTexture() : data_(CreateDeviceTextureData()) {}

// Kept pixels belong to this texture and are released with their file name. A lock still held is
// given up too, or the renderer mutex would stay taken.
TSurfaceTexture::~TSurfaceTexture() {
    if (data_->keptPixels != nullptr) {
        ReleaseImagePixels(data_->keptPixelsFile, data_->keptPixels);
        data_->keptPixels = nullptr;
    }
    if (IsLocked()) Unlock();
    // Only textures without a file name were registered under an address, so named ones skip this.
    if (data_->name.IsEmpty()) {
        if (TAssetManager* manager = GetAssetManager()) {
            // Only our own entry: a new texture may already reuse the address.
            TString key = MakeBlankTextureName(this);
            // This texture is already being destroyed, so an asset still found under the key is
            // another one and its entry stays.
            TAssetPtr registered = manager->FindAsset(key);
            if (!registered) manager->UnregisterAsset(key);
        }
    }
}

void TSurfaceTexture::Release() { data_->Release(); }

// After a device reset, file textures without kept pixels are queued for loading again, without
// waiting. Textures with an empty name have no file to read.
void TSurfaceTexture::Restore() {
    data_->Restore();
    if (!data_->keepPixels && data_->name.NotEmpty()) QueueLoad(false);
}

bool TSurfaceTexture::Load() {
    if (!LoadFromFile(data_.get(), data_->name, data_->maskName)) return false;
    // Only after a successful load, when image and device sizes are both settled.
    UpdateUvScale(data_.get());
    OnLoaded();
    return true;
}

void TSurfaceTexture::Draw(const TDrawSpec& spec) {
    EnsureLoaded();
    TRenderer* renderer = FindRenderer();
    // Slow textures are not drawn by this path, nor is anything outside the renderer's 2D mode.
    if (data_->slow || renderer == nullptr || !renderer->In2d()) return;
    // A texture without pixels (a failed load) draws nothing.
    if (data_->width == 0 || data_->height == 0) return;
    TVec2 corners[4];
    TVec2 uv[2];
    BuildQuad(spec, corners, uv);
    TSpriteVertex vertices[4];
    BuildSpriteQuad(vertices, corners, uv, spec.alpha, spec.tint);

    if (renderer->GetDrawState()->softwareCulling) {
        TRect clip = renderer->GetClipRect();
        // A clip rectangle without width switches the culling off instead of hiding everything.
        if (clip.left < clip.right) {
            const TRect viewport = renderer->GetViewport();
            // Moves the clip rectangle into viewport coordinates, where the corners are compared:
            // clip left 110 with viewport left 100 becomes 10.
            clip = TRect(clip.left - viewport.left, clip.top - viewport.top, clip.right - viewport.left,
                         clip.bottom - viewport.top);
            // Bounds are taken over all four corners, because a rotated quad has no fixed leftmost
            // or topmost one.
            float left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
            for (const TVec2& c : corners) {
                left = std::min(left, c.x);
                right = std::max(right, c.x);
                top = std::min(top, c.y);
                bottom = std::max(bottom, c.y);
            }
            // Strict comparisons, so a quad that just touches the clip edge is still drawn.
            if (right < static_cast<float>(clip.left) || left > static_cast<float>(clip.right) ||
                bottom < static_cast<float>(clip.top) || top > static_cast<float>(clip.bottom)) {
                return;
            }
        }
    }

    TEffectPtr effect = renderer->GetEffect();
    // The cast needs this kind check; another effect is used as it is, without being given this
    // texture.
    if (effect && effect->IsKindOf(TBasicEffect::ClassId())) {
        static_cast<TBasicEffect*>(effect.get())->SetTexture(boost::static_pointer_cast<TTexture>(SharedSelf()));
    }
    int32_t savedBlend = -1;
    // A blend mode of -1 means the effect's own. Otherwise the old mode is restored after drawing,
    // since the effect is also used by others.
    const bool setBlend = spec.blendMode != -1 && effect;
    if (setBlend) {
        savedBlend = effect->GetBlendMode();
        effect->SetBlendMode(spec.blendMode);
    }
    renderer->DrawVertices(kPrimTriangleFan, TVertexSet::FromSpriteVertices(vertices, 4));
    if (setBlend) effect->SetBlendMode(savedBlend);
}

// Clips the source rectangle to this image, then the position and size to the destination, before
// handing the copy to the device data. The renderer mutex is held from the clipping through the
// copy.
void TSurfaceTexture::CopyTo(int x, int y, const TRect* source, const TTexturePtr& dest) {
    EnsureLoaded();
    if (!dest || !dest->IsKindOf(TSurfaceTexture::ClassId())) return;
    TMutexLock lock(TLoader::GetRendererMutex());
    if (IsMainThread()) {
        TRenderer* renderer = FindRenderer();
        // On the main thread the copy is dropped without notice while the renderer is drawing.
        if (renderer != nullptr && renderer->IsDrawing()) return;
    }
    const int width = static_cast<int>(data_->width);
    const int height = static_cast<int>(data_->height);
    TRect r(0, 0, width, height);
    if (source != nullptr) {
        r = TRect(std::max(source->left, 0), std::max(source->top, 0), std::min(source->right, width),
                  std::min(source->bottom, height));
    }
    if (x < 0) {
        // A negative position cuts the source instead: x = -10 turns columns 0..64 into 10..64,
        // placed at 0.
        r.left -= x;
        x = 0;
    }
    if (y < 0) {
        r.top -= y;
        y = 0;
    }
    const int destWidth = static_cast<int>(dest->GetWidth());
    const int destHeight = static_cast<int>(dest->GetHeight());
    // At x = 100 in a destination 128 wide, a source of 0..64 is cut to 0..28.
    if (x + (r.right - r.left) > destWidth) r.right = destWidth - x + r.left;
    if (y + (r.bottom - r.top) > destHeight) r.bottom = destHeight - y + r.top;
    // Clipping may invert the rectangle (a source wholly outside the image or a
    // position past the destination): nothing to copy then.
    if (r.right <= r.left || r.bottom <= r.top) return;
    data_->CopyTo(x, y, &r, dest);
}

// On success the renderer mutex stays held until Unlock; on failure it is released here. Locks do
// not nest: a second call returns false.
bool TSurfaceTexture::Lock(uint32_t** pixels, int* pitch, int mode) {
    if (data_->locked) return false;
    // Only the main thread loads on demand here; other threads lock whatever is there.
    if (IsMainThread()) EnsureLoaded();
    // Render targets can be read back but not written through a lock.
    if (data_->renderTarget && mode != kLockReadOnly) return false;
    TMutex* mutex = TLoader::GetRendererMutex();
    if (mutex != nullptr) mutex->Lock();
    data_->locked = data_->Lock(pixels, pitch, mode);
    if (!data_->locked && mutex != nullptr) mutex->Unlock();
    return data_->locked;
}

void TSurfaceTexture::Unlock() {
    // Without this test, an unmatched call would release a mutex that Lock never took.
    if (!data_->locked) return;
    data_->locked = false;
    data_->Unlock();
    // Released last, so that other threads wait until the device data is unlocked.
    if (TMutex* mutex = TLoader::GetRendererMutex()) mutex->Unlock();
}

bool TSurfaceTexture::IsLocked() { return data_->locked; }

unsigned TSurfaceTexture::GetWidth() {
    // Loads only if the size is unknown and no load was tried; after a failed load the width is
    // simply returned, with no retry.
    if (data_->width == 0 && GetState() == kAssetNotLoaded) LoadNow();
    return data_->width;
}

unsigned TSurfaceTexture::GetHeight() {
    if (data_->height == 0 && GetState() == kAssetNotLoaded) LoadNow();
    return data_->height;
}

TString TSurfaceTexture::GetName() { return data_->name; }

bool TSurfaceTexture::IsSlow() {
    // Loading comes first because options and the size limit can both mark the texture slow.
    EnsureLoaded();
    return data_->slow;
}

bool TSurfaceTexture::IsRenderTarget() { return data_->renderTarget; }

bool TSurfaceTexture::HasAlpha() {
    // For file textures the answer may come from the decoded image, so it has to be loaded first.
    EnsureLoaded();
    return data_->alpha;
}

void TSurfaceTexture::Clear() {
    EnsureLoaded();
    // A render target cannot be locked for writing, so the renderer fills it with transparent
    // black over the full device size, padding included. Without a renderer it is left as it was.
    if (data_->renderTarget) {
        if (TRenderer* renderer = FindRenderer()) {
            renderer->FillRect(
                TRect(0, 0, static_cast<int32_t>(data_->deviceWidth), static_cast<int32_t>(data_->deviceHeight)),
                TColor(0, 0, 0, 0), boost::static_pointer_cast<TTexture>(SharedSelf()));
        }
    } else {
        data_->Clear();
    }
}

bool TSurfaceTexture::Save(const TString& fileName, float quality) {
    // Lock takes this same mutex again below, so it has to allow nested locking by one thread.
    TMutexLock lock(TLoader::GetRendererMutex());
    EnsureLoaded();
    const bool jpeg = Contains(fileName, ".jpg");
    if (!jpeg && !Contains(fileName, ".png")) {
        DebugLog(FormatArgs(TString("texture save only supports .jpg and .png files")));
        return false;
    }
    uint32_t* pixels = nullptr;
    int pitch = 0;
    // Also fails if the texture is already locked by someone else.
    if (!Lock(&pixels, &pitch, kLockReadOnly)) return false;
    const int width = static_cast<int>(data_->width);
    const int height = static_cast<int>(data_->height);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pixels);
    // Pitch counts 32-bit pixels, while the encoders are given bytes per row, hence the factor of
    // 4.
    const bool ok = jpeg ? SaveJpeg(fileName, quality, width, height, pitch * 4, bytes)
                         : SavePng(fileName, quality, width, height, pitch * 4, bytes);
    Unlock();
    return ok;
}

bool TSurfaceTexture::IsNoRotate() { return data_->noRotate; }

bool TSurfaceTexture::GetUvRect(float* u, float* v, float* width, float* height, bool* rotated) {
    // When the image fills the device texture, the outputs are not written, so callers must check
    // the result before using them.
    if (!data_->padded) return false;
    // Worked out with the padded flag by UpdateUvScale.
    *u = data_->uvRect[0];
    *v = data_->uvRect[1];
    *width = data_->uvRect[2];
    *height = data_->uvRect[3];
    *rotated = false;
    return true;
}

// Reports the device size, which exceeds the image for padded textures: 128x64 for an image of
// 100x60.
void TSurfaceTexture::GetTextureSize(unsigned* width, unsigned* height) {
    EnsureLoaded();
    *width = data_->deviceWidth;
    *height = data_->deviceHeight;
}

}  // namespace CV50
