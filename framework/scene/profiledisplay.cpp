/*
 * Fills bound sprites with values of one profile slot and then runs the action list that fits the
 * slot's state. A table maps value names to their functions; a display keeps only the name with
 * each sprite and looks it up again on every refresh. Refreshes come from the profile update
 * event. A display deletes itself when its layer is destroyed, so it must be created with new.
 */
#include "framework/scene/profiledisplay.h"

#include <map>

#include "framework/actions/context.h"
#include "framework/core/events.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"

namespace orvel {

namespace {

using ValueTable = std::map<std::string, ProfileValue, std::less<>>;

// Created on first use, after the sprite kinds have their ids: "name" shows in string sprites.
ValueTable& Values() {
    static ValueTable table = [] {
        ValueTable t;
        t["name"] = ProfileValue{sprites::String::TypeId(), &ShowProfileName, {}, {}};
        return t;
    }();
    return table;
}

}  // namespace

// A name registered again replaces its value, and existing bindings use the new one from their
// next refresh, because they hold the name.
void RegisterProfileValue(const std::string& name, ProfileValue value) { Values()[name] = std::move(value); }

const ProfileValue* FindProfileValue(std::string_view name) {
    auto it = Values().find(name);
    return it != Values().end() ? &it->second : nullptr;
}

int32_t SelectedProfileIndex() { return GetSelectedProfileIndex(); }

void ShowProfileName(Profile* profile, Sprite* sprite, void*) {
    // The type id is tested first because the static_cast below checks nothing itself.
    if (!sprite || sprite->GetTypeId() != sprites::String::TypeId()) return;
    auto* string = static_cast<sprites::String*>(sprite);
    if (profile) {
        string->SetText(profile->GetName());
        string->SetShowKeyText(false);
    } else {
        string->SetText(std::u16string());
        string->SetShowKeyText(true);
    }
}

namespace screenItems {

ProfileDisplay::ProfileDisplay(Layer* layer, ProfileSelector slot)
    : layer_(layer),
      slot_(slot),
      profilesConnection_(this, &ProfileDisplay::OnUpdateProfiles),
      layerConnection_(this, &ProfileDisplay::OnDestroyingLayer) {}

ProfileDisplay::~ProfileDisplay() {
    for (Binding& binding : bindings_) {
        // A value's release also gets null data, when the binding had no element or the value no
        // create function.
        const ProfileValue* value = FindProfileValue(binding.valueName);
        if (value && value->release) value->release(binding.data);
    }
    layerConnection_.Disconnect();
    profilesConnection_.Disconnect();
}

bool ProfileDisplay::AddBinding(const std::string& valueName, Sprite* sprite, XmlNode* element) {
    const ProfileValue* value = FindProfileValue(valueName);
    // The type id must match exactly, since apply may cast the sprite to that kind.
    if (!value || !sprite || sprite->GetTypeId() != value->spriteType) return false;
    void* data = value->create && element ? value->create(element) : nullptr;
    bindings_.push_back(Binding{valueName, sprite, data});
    return true;
}

void ProfileDisplay::Refresh() {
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
    // Selected goes before active, and active before valid. A slot that is both selected and
    // active runs only the selected list; without a selected list it runs the active one.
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
    // The copy holds its own reference, so the list outlives a display that is deleted while it
    // runs.
    ActionList::Run(SharedPtr<ActionList>(list), Context(layer_, nullptr));
}

void ProfileDisplay::OnUpdateProfiles(const EventUpdateProfilesArgListType&) { Refresh(); }

void ProfileDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == layer_) delete this;
}

}  // namespace screenItems

}  // namespace orvel
