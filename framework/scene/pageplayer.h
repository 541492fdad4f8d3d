#pragma once
// FlipbookPlayer: turns the time of a clock into a page index for the sprites
// that play pages (flipbooks, backgrounds). It knows nothing of images; it
// steps a page count by a play mode, a rate and an easing curve, and hands out
// pages below its page count.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "framework/core/clock.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"

namespace orvel {

struct SavedSpriteState;

// Play modes: single bits, stored in saved states and tested by conditions.
enum : int32_t {
    kPageFirst = 1,
    kPageLast = 2,
    kPagePlay = 4,
    kPageReverse = 8,
    kPageLoop = 16,
    kPageLoopReverse = 32,
    kPageLoopPingpong = 64,
    kPagePingpong = 128,
    kPageIndex = 256,
    kPagePlayToPage = 512,
};

// The mode of a keyword; an empty or unknown text gives the default.
int32_t ParseFlipbookMode(std::string_view text, int32_t fallback, bool allowPage, bool allowPlayToPage,
                          bool loopsOnly);
// The OR of the "|"-separated keywords.
int32_t ParseFlipbookModes(std::string_view text, bool withPageModes);
// The still mode showing the page a mode starts on: first or last.
int32_t FlipbookStartMode(int32_t mode);

class FlipbookPlayer {
public:
    explicit FlipbookPlayer(Clock* clock);
    // Takes the other's counts, rates and easing; a playing original starts
    // the copy playing on its own clock, a stopped one hands over its page.
    FlipbookPlayer(const FlipbookPlayer& other, Clock* clock);
    FlipbookPlayer& operator=(const FlipbookPlayer&) = delete;

    uint32_t GetPage() const { return page_; }
    uint32_t GetPageCount() const { return pageCount_; }
    int32_t GetMode() const { return mode_; }
    uint32_t GetTarget() const { return target_; }
    float GetRate() const { return rate_; }
    float GetBaseRate() const { return baseRate_; }
    uint32_t GetFrameTime() const { return frameTime_; }
    bool IsPlaying() const { return forward_ || backward_; }
    bool IsForward() const { return forward_; }

    // A name added twice keeps its first index.
    void AddPageName(uint32_t index, const std::string& name);
    void ClearPageNames() { pageNames_.clear(); }
    // 0 for an empty or unknown name.
    uint32_t FindPage(std::string_view name) const;
    static const char* GetModeName(int32_t mode);

    void SetMode(int32_t mode, EasingFunction easing, bool everyPage);
    // Unchecked against the page count: the owner keeps it below.
    void SetPage(uint32_t page);
    // direction: 16 forward wrapping, 32 backward wrapping, 64 the shorter way, 128 straight.
    void PlayToPage(uint32_t page, EasingFunction easing, bool everyPage, int32_t direction);
    void PlayToNamedPage(std::string_view name, EasingFunction easing, bool everyPage, int32_t direction);
    // Starts the current mode again from its first page (not while stopped or in play-to-page).
    void Restart();
    // The per-tick step.
    void Advance();
    void SetPageCount(uint32_t count);

    void SetBaseRate(float rate);
    void SetRateModifier(const ValueModifier<float>& modifier);
    // The frame time of the modifier applied to the base rate; 0 at or below 0.01 pages a second.
    uint32_t ComputeFrameTime(const ValueModifier<float>& modifier, float& outRate) const;
    void UpdateFrameTime();
    // Sets the effective rate directly (rate fades).
    void SetRate(float rate);
    // Keeps the fraction of the current run already played.
    void SetFrameTime(uint32_t ms);

    void SaveState(SavedSpriteState& record) const;
    void RestoreState(const SavedSpriteState& record);

private:
    void Step(uint32_t now);
    void Stop() { forward_ = backward_ = false; }

    Clock* clock_;
    uint32_t pageCount_ = 0;
    std::map<std::string, uint32_t, std::less<>> pageNames_;
    uint32_t page_ = 0;
    uint32_t target_ = 0;
    int32_t mode_ = 0;
    bool everyPage_ = false;
    bool forward_ = false;
    bool backward_ = false;
    ValueModifier<float> rateModifier_;
    float rate_ = 0.0f;
    float baseRate_ = 0.0f;
    uint32_t frameTime_ = 0;
    EasingFunction easing_ = &EaseLinear;
    uint32_t runLength_ = 0;
    uint32_t runSteps_ = 0;
    uint32_t runStart_ = 0;
    uint32_t lastUpdate_ = 0;
};

}  // namespace orvel
