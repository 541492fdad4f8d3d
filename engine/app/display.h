#pragma once
// Display mode, cursor and desktop services of the platform: the arithmetic
// of letterboxing, the multisample ladder and cursor centring, the window-fit
// test, and opening web pages. The platform's mode changes build on these.

#include <cstdint>
#include <functional>

#include "engine/app/platformdata.h"
#include "engine/foundation/tstring.h"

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
bool WindowFitsMetrics(int32_t width, int32_t height, const TWindowMetrics& metrics);

// Only web pages are opened: "http://" or "https://" (any letter case) and no
// control characters or spaces.
bool IsOpenableUrl(const TString& url);

// The program that opens URLs when embedded: the "-host=" text up to the first
// white space, at most 259 bytes; empty when the switch is absent.
TString HostProgramFromCommandLine(const TString& commandLine);

// Starts program with url as its one argument, never through a shell, and
// does not wait for it (the child is reaped in the background). A program
// name without "/" is looked up in PATH. False when the program cannot start.
bool SpawnUrlOpener(const TString& program, const TString& url);

// Opens a web page: not embedded, with "xdg-open"; embedded, with the "-host="
// program of the command line, or "xdg-open" without one. Anything other than
// an http or https URL is refused with a log line.
bool OpenUrlInHost(const TString& url, bool embedded, const TString& commandLine);

// The program that opens URLs on the desktop.
inline constexpr char kDesktopUrlOpener[] = "xdg-open";

// Replaces SpawnUrlOpener for tests; null restores it.
using TUrlSpawner = bool (*)(const TString& program, const TString& url);
TUrlSpawner SetUrlSpawner(TUrlSpawner spawner);

class TFramework;

// The platform's display-mode, cursor, dialog and URL services over the
// framework's device. EngineMain installs one with TPlatform::SetDisplayServices.
class TDisplayServices : public TPlatformDisplay {
public:
    TDisplayServices(TPlatform* platform, TFramework* framework) : platform_(platform), framework_(framework) {}

    // Windowed when asked and the window fits (else full screen); game size
    // and letterbox stored; the display size derived (letterbox) and then
    // taken from the back buffer; the main window made on first use (failure:
    // quit message with -1); the 250 ms timer; the cursor centred.
    void SetDisplayMode(int width, int height, bool fullscreen, bool letterbox, int multisample) override;
    bool SetFullscreen(bool on) override;
    bool SetLetterbox(bool on) override;
    // No image: the built-in cursor with hotspot (1, 1). Kept for device resets.
    void SetCursor(const TAssetPtr& image, int hotX, int hotY) override;
    // Loader flushed, renderer told, sound focus regained, reset tasks run,
    // the kept cursor applied again. Always 0 (success).
    int OnDeviceReset() override;
    void SetDialogBoxMode(bool on) override;
    void OpenUrlInHost(const TString& url) override;

private:
    TPlatform* platform_;
    TFramework* framework_;
};

// The title of a new main window when the game names none.
inline constexpr char kDefaultWindowTitle[] = "Corvane Application";

}  // namespace CV50
