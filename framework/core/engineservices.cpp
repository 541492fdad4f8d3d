/*
 * Forwards URL opening, loader servicing and file checks to the engine, and keeps two scale
 * settings as plain globals. The application and the asset manager are fetched anew on each call,
 * so a call made while either is absent logs an error and returns false.
 */
#include "framework/core/engineservices.h"

#include "engine/app/application.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"

namespace orvel {

namespace {

uint32_t gTextureScale = 0;
uint32_t gMaskScale = 0;

}  // namespace

uint32_t GetTextureScale() { return gTextureScale; }
void SetTextureScale(uint32_t scale) { gTextureScale = scale; }
uint32_t GetMaskScale() { return gMaskScale; }
void SetMaskScale(uint32_t scale) { gMaskScale = scale; }

bool OpenUrlText(const CV50::TString& url) {
    CV50::TApplication* app = CV50::GetApplication();
    if (!app) {
        CV50::DebugLog(CV50::FormatArgs("ERROR: no application to open the URL %s", url));
        return false;
    }
    // True means only that the request was handed on; no outcome is checked.
    app->OpenUrl(url);
    return true;
}

bool ServiceAssetLoader() {
    CV50::TAssetManager* manager = CV50::GetAssetManager();
    if (!manager) {
        CV50::DebugLog(CV50::FormatArgs("ERROR: no asset manager to service"));
        return false;
    }
    manager->ServiceLoader();
    return true;
}

bool FrameworkFileExists(const CV50::TString& name) { return CV50::FileExists(name); }

}  // namespace orvel
