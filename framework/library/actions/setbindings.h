#pragma once
// Sprite-set removal and binding actions: remove_from_sprite_set takes a
// sprite, or every member of another set, out of a set; rename_binding renames
// an attached object of a sprite; set_control_group is kept for old data. Each
// works at once and finishes.

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

// A set being walked is left as it is.
class RemoveFromSpriteSet : public Action {
public:
    explicit RemoveFromSpriteSet(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    SpriteSetRef set_;
    SpriteSetRef removeFrom_;
};

// The first attached object of old_name takes new_name, even when another has it already.
class RenameBinding : public Action {
public:
    explicit RenameBinding(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    ValueString oldName_;
    ValueString newName_;
};

// Resolves its set and changes nothing.
class SetControlGroup : public Action {
public:
    explicit SetControlGroup(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    SpriteSetRef set_;
};

}  // namespace orvel::actions
