// Sprite-set removal and binding actions.
#include "framework/library/actions/setbindings.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel::actions {

// Takes sprites out of sprite sets and renames attached objects, each action finishing within a
// single Execute call. The constructors only parse the element's attributes into references and
// strings; Execute resolves these against the context it is given, so the same action can meet
// different objects on each run. A reference that does not resolve ends the action without a
// change. The element names are tied to the classes by registration at the end.
RemoveFromSpriteSet::RemoveFromSpriteSet(XmlNode* element)
    : sprite_(Attr(element, "sprite")), set_(Attr(element, "sprite_set")), removeFrom_(Attr(element, "remove_from")) {}

int RemoveFromSpriteSet::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    SpriteSet* from = removeFrom_.Resolve(c);
    if (!from) return kActionDone;
    // The set's own lock drops changes asked for while it is walked.
    if (set_.IsEmpty()) {
        // `sprite` counts only when `sprite_set` is empty; with both given, the set decides.
        if (Sprite* sprite = sprite_.Resolve(c)) from->Remove(sprite);
    } else if (SpriteSet* members = set_.Resolve(c)) {
        from->RemoveAllOf(members);
    }
    return kActionDone;
}

RenameBinding::RenameBinding(XmlNode* element) : sprite_(Attr(element, "sprite")) {
    oldName_.Parse(Attr(element, "old_name"));
    newName_.Parse(Attr(element, "new_name"));
}

int RenameBinding::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // Both names are evaluated against the running context, and only once the sprite is found.
    if (Sprite* sprite = sprite_.Resolve(c)) sprite->RenameAttachedObject(oldName_.Evaluate(c), newName_.Evaluate(c));
    return kActionDone;
}

SetControlGroup::SetControlGroup(XmlNode* element) : set_(Attr(element, "sprite_set")) {}

int SetControlGroup::Execute(const Context* context, void**) {
    if (!set_.IsEmpty()) set_.Resolve(Of(context));
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("remove_from_sprite_set", &CreateActionOf<RemoveFromSpriteSet>);
    RegisterAction("rename_binding", &CreateActionOf<RenameBinding>);
    RegisterAction("set_control_group", &CreateActionOf<SetControlGroup>);
}

// The comma operator runs the registrations for their effect and then yields true.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
