#pragma once
// The profile_display element and its display: a screen item that shows one
// player profile in the screen's sprites, one binding per named value, and
// runs one of four lists by whether its slot holds a profile and whether that
// is the selected or the active one. It refreshes on every EventUpdateProfiles
// and deletes itself when its layer is destroyed. The table of named values is
// global and built on first use with "name" and the token values.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/state/profile.h"

namespace orvel {

class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventUpdateProfilesArgListType;

struct ProfileValue {
    int32_t spriteType = 0;
    // Shows the profile's value in the sprite; a null profile when the slot is empty.
    std::function<void(Profile* profile, Sprite* sprite, void* data)> apply;
    std::function<void*(XmlNode* element)> create;
    std::function<void(void* data)> release;
};

using ProfileValueTable = std::map<std::string, ProfileValue, std::less<>>;

// Stores the value under its name, replacing one of the same name; answers the table's size.
int32_t RegisterProfileValue(std::string_view name, ProfileValue value, const char* file = __builtin_FILE());
const ProfileValueTable& GetProfileValueTable();
// Null for a name no value was registered under.
const ProfileValue* FindProfileValue(std::string_view name);

// The selected profile's slot number (-1: the guest).
int32_t SelectedProfileIndex();
// The value "name": the profile's name, or with no profile the string's key text.
void ShowProfileName(Profile* profile, Sprite* sprite, void* data);

namespace screenitems {

class ProfileDisplay {
public:
    ProfileDisplay(Layer* layer, ProfileSelector slot);
    // Releases each binding's data, ends both connections.
    ~ProfileDisplay();
    ProfileDisplay(const ProfileDisplay&) = delete;
    ProfileDisplay& operator=(const ProfileDisplay&) = delete;

    // A binding of a registered value to a sprite of the value's type; false
    // (nothing bound) otherwise. The element, when given, makes the binding's data.
    bool AddBinding(const std::string& valueName, Sprite* sprite, XmlNode* element);
    size_t GetBindingCount() const { return bindings_.size(); }
    void SetValidActions(SharedPtr<ActionList> list) { valid_ = std::move(list); }
    void SetInvalidActions(SharedPtr<ActionList> list) { invalid_ = std::move(list); }
    void SetActiveActions(SharedPtr<ActionList> list) { active_ = std::move(list); }
    void SetSelectedActions(SharedPtr<ActionList> list) { selected_ = std::move(list); }

    // Shows the slot's profile in every binding still alive, then runs at most one list.
    void Refresh();
    void OnUpdateProfiles(const EventUpdateProfilesArgListType& args);
    // Deletes the display when the layer is its own.
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

private:
    struct Binding {
        std::string valueName;
        WeakHandle<Sprite> sprite;
        void* data = nullptr;
    };
    void RunList(const SharedPtr<ActionList>& list);

    Layer* layer_;
    ProfileSelector slot_;
    std::vector<Binding> bindings_;
    SharedPtr<ActionList> valid_;
    SharedPtr<ActionList> invalid_;
    SharedPtr<ActionList> active_;
    SharedPtr<ActionList> selected_;
    EventConnection profilesConnection_;
    EventConnection layerConnection_;
};

// The profile_display element: a display made from the element's slot, its
// value children and its four lists.
bool CreateProfileDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems

}  // namespace orvel
