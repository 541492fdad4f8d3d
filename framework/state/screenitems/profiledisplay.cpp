/*
 * Binds sprites to named profile values and redraws them for one profile slot. A table maps each
 * name to the sprite type it needs, a function that writes the value and optional functions that
 * make and free data for a binding. CreateProfileDisplay turns child elements into bindings, sets
 * the action lists and calls Refresh, which runs again on each profiles event. Refresh writes the
 * sprites first and then runs at most one list, chosen by the state of the slot.
 */
#include "framework/state/screenitems/profiledisplay.h"

#include <map>

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/elementsource.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spritekinds.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/levels.h"
#include "framework/state/tokensections.h"

namespace orvel {

namespace {

// Like the wrappers after it, skips a sprite that AsString turns down, so the formatter gets a
// string sprite. data is null here, because the table entry has no create function.
void ShowTokens(Profile* profile, Sprite* sprite, void* data) {
    if (sprites::String* string = AsString(sprite)) FormatTokensValue(profile, string, data);
}

void ShowLifetimeTokens(Profile* profile, Sprite* sprite, void* data) {
    if (sprites::String* string = AsString(sprite)) FormatLifetimeTokensValue(profile, string, data);
}

void ShowCurrentLevel(Profile* profile, Sprite* sprite, void* data) {
    if (sprites::String* string = AsString(sprite)) FormatCurrentLevelValue(profile, string, data);
}

void ShowLevelsPassed(Profile* profile, Sprite* sprite, void* data) {
    if (sprites::String* string = AsString(sprite)) FormatLevelsPassedValue(profile, string, data);
}

// Adapts the table's pointer argument to a parser that takes a reference.
void* ParseLifetimeTokens(XmlNode* element) { return element ? ParseLifetimeTokensArgs(*element) : nullptr; }

// Built on first use; String's id is there whenever that is (the kinds register
// on the first request for an id).
ProfileValueTable& Values() {
    static ProfileValueTable table = [] {
        const int32_t string = sprites::String::TypeId();
        ProfileValueTable t;
        t["name"] = ProfileValue{string, &ShowProfileName, {}, {}};
        t["tokens"] = ProfileValue{string, &ShowTokens, {}, {}};
        t["current_level"] = ProfileValue{string, &ShowCurrentLevel, {}, {}};
        t["levels_passed"] = ProfileValue{string, &ShowLevelsPassed, {}, {}};
        // The create and release functions belong together: the display frees with the second what
        // the first returned for a binding.
        t["lifetime_tokens"] =
            ProfileValue{string, &ShowLifetimeTokens, &ParseLifetimeTokens, &ReleaseLifetimeTokensArgs};
        return t;
    }();
    return table;
}

}  // namespace

int32_t RegisterProfileValue(std::string_view name, ProfileValue value, const char* file) {
    // Overwrites an entry of the same name. The result is the size of the table, not a position:
    // with just the five built-in entries a new name gives 6, while replacing "name" gives 5.
    Values()[std::string(name)] = std::move(value);
    NoteElementSource(&Values(), name, file);
    return static_cast<int32_t>(Values().size());
}

const ProfileValueTable& GetProfileValueTable() { return Values(); }

// Null for an unknown name. Bindings keep the name and come back here on each use, so a replaced
// entry takes effect at the next Refresh.
const ProfileValue* FindProfileValue(std::string_view name) {
    auto it = Values().find(name);
    return it != Values().end() ? &it->second : nullptr;
}

int32_t SelectedProfileIndex() { return GetSelectedProfileIndex(); }

void ShowProfileName(Profile* profile, Sprite* sprite, void*) {
    if (!sprite || sprite->GetTypeId() != sprites::String::TypeId()) return;
    auto* string = static_cast<sprites::String*>(sprite);
    // The profile's name and the key text exclude each other: without a profile the name is
    // emptied and the sprite's own key text stands in.
    if (profile) {
        // As typed: the text graphic shows markup characters as themselves.
        string->SetText(profile->GetName());
        string->SetShowKeyText(false);
    } else {
        string->SetText(std::u16string());
        string->SetShowKeyText(true);
    }
}

namespace screenitems {

ProfileDisplay::ProfileDisplay(Layer* layer, ProfileSelector slot)
    : layer_(layer),
      slot_(slot),
      profilesConnection_(this, &ProfileDisplay::OnUpdateProfiles),
      layerConnection_(this, &ProfileDisplay::OnDestroyingLayer) {}

ProfileDisplay::~ProfileDisplay() {
    for (Binding& binding : bindings_) {
        const ProfileValue* value = FindProfileValue(binding.valueName);
        // Called even when the binding's data is null, as when no element was given, so a
        // registered release function has to accept null.
        if (value && value->release) value->release(binding.data);
    }
    layerConnection_.Disconnect();
    profilesConnection_.Disconnect();
}

bool ProfileDisplay::AddBinding(const std::string& valueName, Sprite* sprite, XmlNode* element) {
    const ProfileValue* value = FindProfileValue(valueName);
    // Refused before create runs, so a failed call leaves no data to free.
    if (!value || !sprite || sprite->GetTypeId() != value->spriteType) return false;
    void* data = value->create && element ? value->create(element) : nullptr;
    // From here on the binding owns data, until the destructor releases it.
    bindings_.push_back(Binding{valueName, sprite, data});
    return true;
}

void ProfileDisplay::Refresh() {
    // Null when the slot has no profile; the apply functions are still called then, so that they
    // can reset their sprites.
    Profile* profile = GetProfileBySlot(slot_.GetIndex());
    for (Binding& binding : bindings_) {
        // A sprite destroyed before its layer is passed over.
        Sprite* sprite = binding.sprite.Get();
        const ProfileValue* value = FindProfileValue(binding.valueName);
        if (sprite && value && value->apply) value->apply(profile, sprite, binding.data);
    }
    if (!profile) {
        if (invalid_) RunList(invalid_);
        return;
    }
    // The order sets the priority: a profile that is both selected and active runs selected_, and
    // one whose matching list is not set falls through to the next test. Each list runs as the
    // last step, with no member read after it.
    if (profile->GetSlot() == SelectedProfileIndex() && selected_) {
        RunList(selected_);
        return;
    }
    if (profile->GetSlot() == GetActiveProfileIndex() && active_) {
        RunList(active_);
        return;
    }
    if (valid_) RunList(valid_);
}

void ProfileDisplay::RunList(const SharedPtr<ActionList>& list) {
    // The copy holds its own reference, so the list outlasts the display's members if the run
    // deletes the display.
    ActionList::Run(SharedPtr<ActionList>(list), Context(layer_, nullptr));
}

void ProfileDisplay::OnUpdateProfiles(const EventUpdateProfilesArgListType&) { Refresh(); }

void ProfileDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // The destructor frees the bindings' data and disconnects both events; nothing may use the
    // object afterwards.
    if (args.layer == layer_) delete this;
}

namespace {

SharedPtr<ActionList> ResolveList(XmlNode* element, const char* attribute, const Context& context) {
    return ActionListRef(element->GetAttributeOr(attribute, ""), false).Resolve(context);
}

}  // namespace

bool CreateProfileDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    if (*slot) return false;
    auto* display = new ProfileDisplay(screen, ProfileSelector::Parse(element->GetAttributeOr("slot", ""), true));
    *slot = display;
    const Context context(screen, nullptr);
    // A child naming no value, or whose sprite is missing or of another kind, is left out.
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        const ProfileValue* value = FindProfileValue(child->GetName());
        if (!value) continue;
        Sprite* sprite = ObjectRef(child->GetAttributeOr("sprite", ""), value->spriteType).ResolveTyped(context);
        // The child is passed along because create reads the binding's arguments from it.
        if (sprite) display->AddBinding(child->GetName(), sprite, child);
    }
    display->SetValidActions(ResolveList(element, "valid_actions", context));
    display->SetInvalidActions(ResolveList(element, "invalid_actions", context));
    display->SetActiveActions(ResolveList(element, "active_actions", context));
    display->SetSelectedActions(ResolveList(element, "selected_actions", context));
    // Has to follow the bindings and the lists: it draws at once and may already run one of those
    // lists, without waiting for a profiles event.
    display->Refresh();
    return false;
}

}  // namespace screenitems

}  // namespace orvel
