#pragma once
// The arithmetic of the display mode: letterboxing, the multisample ladder,
// cursor centring and the window-fit test. Pure functions, no platform state.

#include <cstdint>
#include <functional>

namespace CV50 {

// Offsets beyond which a full-screen letterboxed display takes the desktop's
// aspect instead of the game's.
constexpr float kLetterboxAspectTolerance = 0.05f;

struct TDisplaySize {
    int32_t width = 0;
    int32_t height = 0;
};

// The back-buffer size for a game size: the game size itself, except full
// screen with letterbox, where the display widens (or heightens) to the
// desktop's aspect when the two aspects differ by more than the tolerance.
// A desktop or game side of 0 leaves the game size.
TDisplaySize LetterboxDisplaySize(int32_t gameWidth, int32_t gameHeight, int32_t desktopWidth, int32_t desktopHeight,
                                  bool fullscreen, bool letterbox);

// Half the difference between display and game size, each 0 when negative.
TDisplaySize LetterboxOffset(int32_t gameWidth, int32_t gameHeight, int32_t displayWidth, int32_t displayHeight);

// Where the game's picture lies in a back buffer of the display size: scaled
// by the largest factor at which both sides fit, centred, with bars over the
// rest. A display of the game size (or a letterboxed one widened to the
// desktop's aspect) keeps scale 1; a desktop-sized full screen scales up, a
// display smaller than the game scales down rather than cut the picture off.
// Scale 1 at the origin when a side is 0.
struct TPicturePlacement {
    int32_t x = 0, y = 0;  // the picture's top left corner in the back buffer
    int32_t width = 0, height = 0;
    float scale = 1.0f;
};
TPicturePlacement PlacePicture(int32_t gameWidth, int32_t gameHeight, int32_t displayWidth, int32_t displayHeight);

// 2, 4 and 6 samples are supported; every other count means none.
int32_t MultisampleType(int32_t count);

// One attempt at creating the device with the given multisample count; true
// with the count the device actually runs with.
using TDeviceAttempt = std::function<bool(int32_t samples, int32_t* actualSamples)>;

// Tries the asked count, then two fewer on each failure (or when the device
// runs with another count than asked), down to 0. Returns the count the device
// was created with, or -1 when even the attempt without multisampling failed.
int32_t CreateWithMultisampleLadder(int32_t asked, const TDeviceAttempt& attempt);

// The centre point of relative mouse mode for a root window of this size:
// each half side scaled to window pixels, truncated, scaled back and
// truncated. A scale <= 0 (a bad viewportscale value) counts as 1.
TDisplaySize CursorCentre(int32_t rootWidth, int32_t rootHeight, float viewportScale);

// A game point in window pixels: truncated point × scale (scale <= 0 counts as 1).
TDisplaySize GameToWindowPoint(int32_t x, int32_t y, float viewportScale);

// True when a window with this client size fits the work area with its frame.
struct TWindowMetrics {
    int32_t workWidth = 0;
    int32_t workHeight = 0;
    int32_t edgeWidth = 0;
    int32_t edgeHeight = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t captionHeight = 0;
};

}  // namespace CV50
