#include "framework/state/standin_profiles.h"

#include "engine/app/application.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "framework/core/sysconfig.h"

namespace orvel {

bool InitProfiles() {
    CV50::TApplication* app = CV50::GetApplication();
    if (app == nullptr) {
        CV50::DebugLog(CV50::FormatArgs("ERROR: no application to open the display for"));
        return false;
    }
    int width = 0, height = 0;
    GetWindowSize(&width, &height);
    const bool fullscreen = GetFullScreenWish() || CV50::GetConfigFlag("fullscreen");
    app->SetDisplayMode(width, height, fullscreen, false, 0);
    return true;
}

void ShutdownProfiles() {}

void StoreFullscreenPreference(bool /*fullscreen*/) {}

}  // namespace orvel
