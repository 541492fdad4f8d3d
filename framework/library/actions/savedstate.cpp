// The saved screen, sprite-set and sprite-state actions.
#include "framework/library/actions/savedstate.h"

#include <string>
#include <vector>

#include "framework/actions/actionhelpers.h"
#include "framework/actions/actions/spritesets.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/library/actions/screenswitch.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/sections.h"
#include "framework/state/spritesections.h"

namespace orvel::actions {

namespace {

ProfileSelector Slot(XmlNode* element) { return ProfileSelector::Parse(Attr(element, "slot"), true); }

// The section of the type in the profile the selector names, or null.
template <typename T>
T* SectionOf(const ProfileSelector& slot) {
    Profile* profile = GetProfileBySlot(slot.GetIndex());
    return profile ? static_cast<T*>(profile->GetSection(T::typeId)) : nullptr;
}

}  // namespace

SaveScreen::SaveScreen(XmlNode* element) : slot_(Slot(element)) {}

int SaveScreen::Execute(const Context*, void**) {
    if (auto* section = SectionOf<profileSections::CurrentScreen>(slot_)) section->SetScreen(GetLayerNameAt(0));
    return kActionDone;
}

int RestoreScreen::Execute(const Context*, void**) {
    const profileSections::CurrentScreen* section = GetCurrentScreenSection();
    const std::string name = section ? section->GetScreen() : std::string();
    if (!IsAcceptableSavedScreenName(name)) return kActionDone;
    EventSetScreen::Post(EventSetScreenArgListType(CV50::TString(name.c_str())));
    return kActionDone;
}

SetCurrentScreen::SetCurrentScreen(XmlNode* element)
    : string_(RequiredAttribute(element, "string"), sprites::String::TypeId()),
      slot_(Slot(element)),
      defaultKey_(Attr(element, "default_key")),
      append_(element && element->GetBool("append", false)) {}

int SetCurrentScreen::Execute(const Context* context, void**) {
    Sprite* sprite = string_.ResolveTyped(Of(context));
    if (!sprite || sprite->GetTypeId() != sprites::String::TypeId()) return kActionDone;
    auto* string = static_cast<sprites::String*>(sprite);
    string->SetText(std::u16string());  // also clears the suffix key
    const auto* section = SectionOf<profileSections::CurrentScreen>(slot_);
    if (!section) {
        string->SetShowKeyText(true);
        return kActionDone;
    }
    const CV50::TString name = section->GetScreen().empty() ? defaultKey_ : CV50::TString(section->GetScreen().c_str());
    string->SetTrailingKey(name);
    string->SetShowKeyText(append_ || name.IsEmpty());
    return kActionDone;
}

SaveSpriteSet::SaveSpriteSet(XmlNode* element, bool save)
    : slot_(Slot(element)), set_(Attr(element, "sprite_set")), save_(save) {}

int SaveSpriteSet::Execute(const Context* context, void**) {
    auto* section = SectionOf<profileSections::SpriteSet>(slot_);
    Layer* layer = nullptr;
    SpriteSet* set = section ? set_.Resolve(Of(context), &layer) : nullptr;
    if (!set || !layer) return kActionDone;
    std::vector<Sprite*> members;
    if (save_) {
        members.reserve(set->Count());
        for (uint32_t i = 0; i < set->Count(); ++i) {
            if (Sprite* sprite = set->EntrySprite(i)) members.push_back(sprite);
        }
        section->Save(layer->GetName(), set->GetName(), members);
        return kActionDone;
    }
    if (!section->Restore(layer->GetName(), set->GetName(), members)) return kActionDone;
    set->Clear();
    for (Sprite* sprite : members) set->Add(sprite->GetLayer(), sprite);
    return kActionDone;
}

SaveState::SaveState(XmlNode* element, bool save)
    : slot_(Slot(element)), sprite_(Attr(element, "sprite")), set_(Attr(element, "sprite_set")), save_(save) {}

int SaveState::Execute(const Context* context, void**) {
    if (!SectionOf<profileSections::SpriteState>(slot_)) return kActionDone;
    ForEachSpriteTarget(sprite_, set_, Of(context), [this](Layer* layer, Sprite* sprite) {
        // Looked up for each sprite: a restored sprite's lists may have changed the profiles.
        auto* section = SectionOf<profileSections::SpriteState>(slot_);
        if (!section || !layer) return;
        if (save_) {
            section->Save(*layer, *sprite);
        } else {
            section->Restore(*layer, *sprite);
        }
    });
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("save_screen", &CreateActionOf<SaveScreen>);
    RegisterAction("restore_screen", &CreateActionOf<RestoreScreen>);
    RegisterAction("set_current_screen", &CreateActionOf<SetCurrentScreen>);
    RegisterAction("save_sprite_set", &CreatePairedAction<SaveSpriteSet, true>);
    RegisterAction("restore_sprite_set", &CreatePairedAction<SaveSpriteSet, false>);
    RegisterAction("save_state", &CreatePairedAction<SaveState, true>);
    RegisterAction("restore_state", &CreatePairedAction<SaveState, false>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
