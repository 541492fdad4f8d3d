#include "framework/state/standin_profiles.h"

#include "engine/app/application.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "framework/core/sysconfig.h"

#include <set>
#include <string>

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

namespace {

struct FlagState {
    std::set<std::string> global;
    std::set<std::string> profile;
    bool loaded = false;
};

FlagState& Flagged() {
    static FlagState state;
    return state;
}

void Mark(std::set<std::string>& names, const CV50::TString& name, bool set) {
    if (set) {
        names.emplace(name.View());
    } else {
        names.erase(std::string(name.View()));
    }
}

}  // namespace

bool HasGlobalFlag(const CV50::TString& name) { return Flagged().global.count(std::string(name.View())) != 0; }
void SetGlobalFlag(const CV50::TString& name, bool set) { Mark(Flagged().global, name, set); }
bool AreProfilesLoaded() { return Flagged().loaded; }
void SetProfilesLoaded(bool loaded) { Flagged().loaded = loaded; }

bool Flags::Has(const CV50::TString& name) {
    if (name.View().empty()) return false;
    return Flagged().profile.count(std::string(name.View())) != 0 || HasGlobalFlag(name);
}
void Flags::Set(const CV50::TString& name, bool set) { Mark(Flagged().profile, name, set); }

}  // namespace orvel
