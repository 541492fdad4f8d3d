#pragma once
// Stand-in for the profile store until the game state lands. InitProfiles
// opens the display (1024 x 768) in the mode the system configuration wished
// for (or the player's "fullscreen" configuration flag); shutting the profiles
// down and storing the full-screen preference do nothing yet. The active
// profile's flags are one set of names; the solve-block notifications are
// recorded in order as "declared|starting|started|read <block>"; the item
// list keeps the all-found list it is handed.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/sharedptr.h"

namespace orvel {

class ActionList;
class LayerLoaderBase;
class XmlNode;

// False (logged) without an application.
bool InitProfiles();
void ShutdownProfiles();
void StoreFullscreenPreference(bool fullscreen);

namespace profileSections {

class Flags {
public:
    // False for an empty name.
    bool Has(std::string_view name) const { return !name.empty() && names_.count(std::string(name)) != 0; }
    void Set(const std::string& name) { names_.insert(name); }
    void Clear() { names_.clear(); }

private:
    std::set<std::string> names_;
};

class ItemList {
public:
    void SetAllFoundActions(SharedPtr<ActionList> list);
    const SharedPtr<ActionList>& GetAllFoundActions() const { return allFound_; }

private:
    SharedPtr<ActionList> allFound_;
};

}  // namespace profileSections

profileSections::Flags* GetFlagsSection();
profileSections::ItemList* GetItemListSection();

void NotifySolveBlockDeclared(const std::string& name, XmlNode* element, LayerLoaderBase* loader);
void NotifySolveBlockStarting(const std::string& name);
void NotifySolveBlockStarted(const std::string& name);
void NotifySolveBlockRead(const std::string& name);
// The notifications so far, oldest first.
std::vector<std::string>& SolveBlockNotifications();

}  // namespace orvel
