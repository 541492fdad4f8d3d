#pragma once
// Animated textures: a sprite sheet described by an animation file (".xml", or
// the old binary ".anm" when the configuration flag animreadoldscript is set).
// Each frame is a rectangle of the sheet with a registration point, an alpha,
// an optional 2D transform and named anchors; the frames are packed into an
// atlas, each becoming a proxy texture registered as "<name>[<index>]", and the
// texture draws its current frame. Named timelines are kept for their users.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/mathtypes.h"
#include "engine/render/animation.h"
#include "engine/render/texture.h"

class TiXmlDocument;
class TiXmlElement;

namespace CV50 {

class TAnimatedTexture;
using TAnimatedTexturePtr = boost::shared_ptr<TAnimatedTexture>;
class TTextureAtlas;
using TTextureAtlasPtr = boost::shared_ptr<TTextureAtlas>;

// "No transform" marker in a frame's first transform value.
constexpr float kNoFrameTransform = -10000000.0f;

struct TAnimationAnchor {
    TString name;
    int32_t x = 0;
    int32_t y = 0;
};

struct TAnimationFrame {
    TString name;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t regX = 0, regY = 0;
    int32_t anchorCount = 0;
    std::vector<TAnimationAnchor> anchors;
    // a, b, c, d, e, f: rows (a, b, 0), (c, d, 0), (e, f, 1).
    float transform[6] = {kNoFrameTransform, 0, 0, 0, 0, 0};
    float alpha = 1.0f;

    bool HasTransform() const { return transform[0] != kNoFrameTransform; }
};

struct TAnimationData {
    TString name;
    TString source;
    TString assetName;
    TString imageName;
    TString maskName;
    TString folder;
    TString script;
    int32_t maxWidth = 0, maxHeight = 0;
    int32_t frameCount = 0;
    int32_t currentFrame = 0;
    int32_t regX = 0, regY = 0, width = 0, height = 0;
    std::vector<TAnimationFrame> frames;
    std::vector<TTexturePtr> frameTextures;
    bool hasAlpha = false;
    bool noRotate = false;
    bool keepSurface = false;
    TTextureAtlasPtr atlas;
    TTexturePtr sheet;
    std::map<TString, TKeyFramedAnimationPtr> timelines;
};

class TAnimatedTexture : public TTexture {
    HV_DECLARE_ASSET_CLASS(TAnimatedTexture, TTexture)

public:
    explicit TAnimatedTexture(const TString& assetName);
    ~TAnimatedTexture() override;

    // Reads the animation file and loads the sheet.
    bool Load() override;

    void Draw(const TDrawSpec& spec) override;
    void CopyTo(int x, int y, const TRect* source, const TTexturePtr& dest) override;
    bool Lock(uint32_t** pixels, int* pitch, int mode) override;
    void Unlock() override;
    unsigned GetWidth() override;
    unsigned GetHeight() override;
    TString GetName() override;
    bool IsSlow() override;
    bool IsRenderTarget() override;
    bool HasAlpha() override;
    void Clear() override;
    bool Save(const TString& fileName, float quality) override;
    bool IsRotated() override;
    bool IsNoRotate() override;
    bool GetUvRect(float*, float*, float*, float*, bool*) override { return false; }

    // Loads first when needed.
    int32_t GetFrameCount();
    // -1 (draw nothing) to frameCount - 1; other values are ignored.
    void SetFrame(int32_t index);
    int32_t GetFrame();
    // (x, y, x + width, y + height) of a frame of the sheet; all 0 outside.
    TRect GetFrameRect(int32_t index);
    // The proxy of the current frame, none before the atlas placed it.
    TTexturePtr GetCurrentFrameTexture();
    // Loads this texture now when not loaded, then its atlas.
    void EnsureLoaded();
    // Collects the proxies "<name>[i]" the atlas registered for the frames.
    void BuildFrameTextures();
    // The name frame i is registered under: the name without its load options,
    // then "[i]". Options left in would make the frame's name differ from the
    // one looked up and give the frame the animation's own short names.
    TString GetFrameName(int32_t index);

    // For the atlas builder: the sheet (until let go), the atlas the texture
    // made for itself, and the load options that concern packing.
    TTexturePtr GetSheet();
    // Gives up the sheet; returns what was held.
    TTexturePtr TakeSheet();
    TTextureAtlasPtr GetAtlas();
    // Gives up the reference to the own atlas; returns what was held.
    TTextureAtlasPtr TakeAtlas();
    bool GetKeepSurface() const { return data_.keepSurface; }

    // A timeline by name; none when absent.
    TKeyFramedAnimationPtr GetTimeline(const TString& name);

    // Read access to the record (tests, tools). Not for use while loading.
    const TAnimationData& GetData() const { return data_; }

    // The readers behind Load, usable on their own: they fill the record and
    // the timelines, logging at most one line on failure.
    bool ReadXmlDocument(TiXmlDocument& doc);
    bool ReadAnmBytes(const uint8_t* bytes, size_t size);
    bool ReadXmlFile(const TString& file);
    bool ReadAnmFile(const TString& file);

    // Made by CreateAnimatedTexture.
    void SetOptions(bool keepSurface, bool noRotate, const TString& imageName);
    void SetAtlas(const TTextureAtlasPtr& atlas);

private:
    void ResetRecord();
    void AddTimeline(const TKeyFramedAnimationPtr& timeline);
    void MakeDefaultTimeline();
    TKeyFramedAnimationPtr ReadTimeline(const TiXmlElement* element);
    bool LoadSheet();
    TTexturePtr CurrentFrameTextureLocked() const;

    TAnimationData data_;
    // Guards currentFrame, frameTextures, sheet and atlas: the atlas builder
    // fills them on the loader thread while the main thread draws.
    mutable std::mutex mutex_;
};

// The asset manager's builder for "xml" and "anm": needs the ".xml" file.
TAnimatedTexturePtr GetAnimatedTexture(const TString& name, bool loadNow);
// Makes and registers a new animated texture (options: keepsurface, norotate,
// image=NAME, proxyload).
TAnimatedTexturePtr CreateAnimatedTexture(const TString& name);

// Registers the "xml" and "anm" builders with an asset manager.
void RegisterAnimationAssetBuilders(TAssetManager& manager);

}  // namespace CV50
