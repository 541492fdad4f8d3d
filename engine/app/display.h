#pragma once
// The platform's display-mode, cursor, dialog and URL services over the frame
// loop's framework (the main window and its device). The platform owns one and
// forwards its display operations to it.

#include "engine/app/displaymath.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TPlatform;

class TDisplayServices {
public:
    explicit TDisplayServices(TPlatform* platform) : platform_(platform) {}

    // Windowed when asked and the window fits (else full screen); game size
    // and letterbox stored; the display size derived (letterbox) and then
    // taken from the back buffer; the main window made on first use (failure:
    // quit message with -1); the 250 ms timer; the cursor centred. Before the
    // framework exists (tools, tests) only the mode is kept.
    void SetDisplayMode(int width, int height, bool fullscreen, bool letterbox, int multisample);
    // Going windowed when the game does not fit: false, nothing changes.
    bool SetFullscreen(bool on);
    bool SetLetterbox(bool on);
    // No image: the built-in cursor with hotspot (1, 1). Kept for device resets.
    void SetCursor(const TAssetPtr& image, int hotX, int hotY);
    // Loader flushed, renderer told, sound focus regained, reset tasks run,
    // the kept cursor applied again. Always 0 (success).
    int OnDeviceReset();
    void SetDialogBoxMode(bool on);
    void OpenUrlInHost(const TString& url);

private:
    TPlatform* platform_;
};

// The title of a new main window when the game names none.
inline constexpr char kDefaultWindowTitle[] = "Corvane Application";

}  // namespace CV50
