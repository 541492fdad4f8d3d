// The saved sprite-set and sprite-state actions.
#include "framework/library/actions/savedstate.h"

#include <string>
#include <vector>

#include "framework/actions/actionhelpers.h"
#include "framework/library/actions/spritesets.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/spriteset.h"
#include "framework/state/sections.h"
#include "framework/state/spritesections.h"

namespace orvel::actions {

namespace {

// Keeps sprite set membership and sprite states in a profile's sections and brings them back. Each
// class serves a save and a restore element, with the direction fixed by the bool given at
// registration. Slot parses the shared attribute at construction, but the section is looked up
// when the action runs, so it belongs to whichever profile the selector means then.
ProfileSelector Slot(XmlNode* element) { return ProfileSelector::Parse(Attr(element, "slot"), true); }

}  // namespace

SaveSpriteSet::SaveSpriteSet(XmlNode* element, bool save)
    : slot_(Slot(element)), set_(Attr(element, "sprite_set")), save_(save) {}

int SaveSpriteSet::Execute(const Context* context, void**) {
    auto* section = GetSectionBySlot<profilesections::SpriteSet>(slot_);
    Layer* layer = nullptr;
    // The layer is fetched along with the set because the section files a saved set under both
    // names.
    SpriteSet* set = section ? set_.Resolve(Of(context), &layer) : nullptr;
    if (!set || !layer) return kActionDone;
    std::vector<Sprite*> members;
    if (save_) {
        members.reserve(set->Count());
        for (uint32_t i = 0; i < set->Count(); ++i) {
            // Null entries are left out, so a set of five entries with one null saves four
            // members.
            if (Sprite* sprite = set->EntrySprite(i)) members.push_back(sprite);
        }
        section->Save(layer->GetName(), set->GetName(), members);
        return kActionDone;
    }
    // The restored members are collected before the set is touched. If Restore fails, the set
    // keeps its present members.
    if (!section->Restore(layer->GetName(), set->GetName(), members)) return kActionDone;
    set->Clear();
    // Each sprite is added with its own layer, which need not be the layer that owns the set.
    for (Sprite* sprite : members) set->Add(sprite->GetLayer(), sprite);
    return kActionDone;
}

SaveState::SaveState(XmlNode* element, bool save)
    : slot_(Slot(element)), sprite_(Attr(element, "sprite")), set_(Attr(element, "sprite_set")), save_(save) {}

int SaveState::Execute(const Context* context, void**) {
    // Ends early so that no targets are walked without a section. The pointer is not kept, since
    // the walk must look it up again for each sprite.
    if (!GetSectionBySlot<profilesections::SpriteState>(slot_)) return kActionDone;
    ForEachSpriteTarget(sprite_, set_, Of(context), [this](Layer* layer, Sprite* sprite) {
        // Looked up for each sprite: a restored sprite's lists may have changed the profiles.
        auto* section = GetSectionBySlot<profilesections::SpriteState>(slot_);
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
    // The bool becomes the constructor's save argument: true saves, false restores.
    RegisterAction("save_sprite_set", &CreatePairedAction<SaveSpriteSet, true>);
    RegisterAction("restore_sprite_set", &CreatePairedAction<SaveSpriteSet, false>);
    RegisterAction("save_state", &CreatePairedAction<SaveState, true>);
    RegisterAction("restore_state", &CreatePairedAction<SaveState, false>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
