#include "framework/state/standin_profiles.h"

#include "engine/app/application.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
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

void profileSections::ItemList::SetAllFoundActions(SharedPtr<ActionList> list) { allFound_ = std::move(list); }

profileSections::Flags* GetFlagsSection() {
    static profileSections::Flags flags;
    return &flags;
}

profileSections::ItemList* GetItemListSection() {
    static profileSections::ItemList list;
    return &list;
}

std::vector<std::string>& SolveBlockNotifications() {
    static std::vector<std::string> notes;
    return notes;
}

void NotifySolveBlockDeclared(const std::string& name, XmlNode* /*element*/, LayerLoaderBase* /*loader*/) {
    SolveBlockNotifications().push_back("declared " + name);
}
void NotifySolveBlockStarting(const std::string& name) { SolveBlockNotifications().push_back("starting " + name); }
void NotifySolveBlockStarted(const std::string& name) { SolveBlockNotifications().push_back("started " + name); }
void NotifySolveBlockRead(const std::string& name) { SolveBlockNotifications().push_back("read " + name); }

}  // namespace orvel
