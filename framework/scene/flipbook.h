#pragma once
// Flipbooks: frames of images played as an animation. FlipbookData is one
// flipbook file ("%s/%s.ofp") with its frames, shared through the flipbook
// cache by every sprite that shows it; sprites::Flipbook (element "flipbook",
// type 303) shows the current page of its page player.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/filerequest.h"
#include "framework/core/sharedptr.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/sprite.h"

namespace orvel {

struct FlipbookFrame {
    IntRect source;
    SharedPtr<CachedImage> image;
    FloatPoint anchor;
    std::vector<FloatPoint> attachPoints;
    std::string name;
};

class FlipbookData {
public:
    // Requests the flipbook file; data whose file cannot be requested has no frames.
    FlipbookData(std::string path, std::string object);
    ~FlipbookData();
    FlipbookData(const FlipbookData&) = delete;
    FlipbookData& operator=(const FlipbookData&) = delete;

    // True while the file or a frame's image still loads.
    bool Load();
    uint32_t GetFrameCount() const { return static_cast<uint32_t>(frames_.size()); }
    uint32_t GetAttachPointCount() const { return static_cast<uint32_t>(attachPointNames_.size()); }
    uint32_t GetFrameRate() const { return frameRate_; }
    int32_t GetRenderMode() const { return renderMode_; }
    const std::string& GetPath() const { return path_; }
    const std::string& GetObject() const { return object_; }
    bool IsRequested() const { return request_ != 0; }
    const FlipbookFrame& GetFrame(uint32_t frame) const { return frames_[frame]; }
    // The frame must be below the frame count.
    const SharedPtr<CachedImage>& GetFrameQuad(uint32_t frame, IntRect& outRect, FloatPoint& outAnchor) const;
    // False when the frame lists fewer points than the index asks for.
    bool GetAttachPoint(uint32_t frame, uint32_t index, FloatPoint& outPoint, FloatPoint& outAnchor) const;
    // -3 when no name matches.
    int32_t FindAttachPoint(std::string_view name) const;
    void CollectPageNames(FlipbookPlayer& player) const;

private:
    void Parse(XmlNode* root);

    std::vector<FlipbookFrame> frames_;
    std::vector<std::string> attachPointNames_;
    std::string path_;
    std::string object_;
    FileRequestId request_ = 0;
    uint32_t frameRate_ = 60;
    int32_t renderMode_ = 0;
};

// The cache's key of a flipbook: "%s/%s" (path, object).
std::string FlipbookKey(std::string_view path, std::string_view object);
// The cached data of that key, or new data (which requests its file); with
// onlyIfCached an absent key gives an empty link and requests nothing.
SharedPtr<FlipbookData> GetFlipbook(const std::string& path, const std::string& object, bool onlyIfCached);
// Keeps the data alive until the next layer transition, or with lock until a purge of all.
void PinFlipbook(const std::string& path, const std::string& object, bool lock);
// Drops the pinned data; all also drops the locked.
void PurgeFlipbookCache(bool all);
// Keys in the cache (data alive).
size_t FlipbookCacheCount();

namespace sprites {

class Flipbook : public Sprite {
public:
    // From a layer-file element: the base attributes, position, data from
    // `path` and `object`, `mode` (default loop), `easing`.
    Flipbook(Layer* layer, XmlNode* element, Clock* clock);
    // A flipbook another sprite carries: no element, click mode none.
    explicit Flipbook(Clock* clock);
    ~Flipbook() override;

    // The kind's registered type id (303).
    static int32_t TypeId();
    int32_t GetTypeId() const override { return TypeId(); }
    const SharedPtr<FlipbookData>& GetData() const { return data_; }

    // Installs data; data still loading waits as pending data while the old plays on.
    void SetFlipbook(const SharedPtr<FlipbookData>& data, int32_t clickMode, int32_t filter);
    void SetMode(int32_t mode, EasingFunction easing, bool everyPage);
    void SetPage(uint32_t page) { player_.SetPage(page); }
    void PlayToPage(uint32_t page, EasingFunction easing, bool everyPage, int32_t direction) {
        player_.PlayToPage(page, easing, everyPage, direction);
    }
    void SetRate(const ValueModifier<float>& modifier) { player_.SetRateModifier(modifier); }
    float GetRate() const { return player_.GetRate(); }
    void SetRateValue(float rate) { player_.SetRate(rate); }
    uint32_t RateTarget(const ValueModifier<float>& modifier, float& outRate) const {
        return player_.ComputeFrameTime(modifier, outRate);
    }
    uint32_t GetPage() const { return player_.GetPage(); }
    uint32_t GetPageCount() const { return player_.GetPageCount(); }
    uint32_t GetPageIndex(std::string_view name) const { return player_.FindPage(name); }
    int32_t GetMode() const { return player_.GetMode(); }
    // Whether a SetMode waits for the data still loading (GetMode shows the old mode meanwhile).
    bool HasPendingMode() const { return pendingMode_ != 0; }
    FlipbookPlayer& GetPlayer() { return player_; }

    // Index -1 is (0, 0); false without data, for an unknown index, a page past
    // the frames or a frame with fewer points.
    bool GetAttachPoint(int32_t index, FloatPoint& outPoint) const;
    int32_t FindAttachPoint(std::string_view name) const;
    void UpdateMaskIndex();

    bool LoadStep() override;
    // Advances the player unless the clock is paused.
    void OnUpdate() override;
    // The current page's frame: its image and source rectangle, its anchor as the offset.
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) override;
    Sprite* Clone(Clock* clock) const override;
    // "page_path", "page_obj" and the player's keys, then the base's.
    void SaveState(SavedSpriteState& record) const override;
    bool RestoreState(const SavedSpriteState& record) override;

private:
    Flipbook(const Flipbook& other, Clock* clock);
    void BuildMasks();

    SharedPtr<FlipbookData> data_;
    FlipbookPlayer player_;
    SharedPtr<FlipbookData> pendingData_;
    int32_t pendingClickMode_ = 0;
    int32_t pendingFilter_ = 0;
    int32_t pendingMode_ = 0;
    EasingFunction pendingEasing_ = &EaseLinear;
    bool pendingEveryPage_ = false;
};

}  // namespace sprites

// The flipbook of a sprite that shows progress (progress bars, attribute bars, solve displays); null for other kinds.
sprites::Flipbook* AsProgressFlipbook(Sprite* sprite);
// The page of a progress display of `pages` pages.
int32_t ProgressPage(int32_t pages, int32_t total, int32_t found, int32_t start);
// Plays a solve display toward found of total counted from start (-1: never
// evaluated, page 0); a flipbook with fewer than 2 pages is left alone.
void UpdateProgressFlipbook(Sprite* sprite, int32_t total, int32_t found, int32_t start);
// The page of an attribute bar for a value in [minimum, maximum]: page 0 below,
// the last page at or above; 0 for a flipbook without pages.
uint32_t AttributeBarPage(uint32_t pageCount, float value, float minimum, float maximum);
// Jumps the bar to its page; a flipbook without pages is left alone.
void UpdateAttributeBar(sprites::Flipbook& bar, float value, float minimum, float maximum);
// Sends a progress bar straight toward the page of a fraction (1 is the last page, 0 the first).
void SendProgressBar(sprites::Flipbook& bar, float fraction);
// A count bar's fraction: 1 - remaining / count, or 1 when remaining is 0, -1 or -2 (met or unlimited).
float CountBarFraction(int32_t count, int32_t remaining);

}  // namespace orvel
