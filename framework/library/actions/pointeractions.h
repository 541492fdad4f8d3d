#pragma once
// The pointer, cursor and input actions: cursor modes (also for every pointer
// and for pointers acquired later), temporary modes, the cursor glow and
// per-sprite pickup cursors, which sprites a cursor mode may hit, dragging and
// drop targets, the keyboard focus, radio-group selection, the click sounds of
// buttons, and a sprite that follows an attach point of a flipbook. Each works
// at once and finishes; a reference that does not resolve leaves things alone.

#include <cstdint>
#include <string>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"

namespace orvel {

class AttachedObject;
class FlipbookData;
class Pointer;

namespace actions {

// The pointer an attribute names: empty is the context's, else the first '|'
// alternative that names one.
Pointer* ResolveActionPointer(const ValueString& pointer, const Context& context);

// mode, else sprite (a copy of it becomes the picture), else the context
// sprite's name. all: every active pointer; default: pointers acquired later.
class SetCursorMode : public Action {
public:
    explicit SetCursorMode(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString mode_;
    ObjectRef sprite_;
    ValueString pointer_;
    bool all_ = false;
    bool default_ = false;
};

// A picture over the mode; the mode name stays.
class SetTempCursorMode : public Action {
public:
    explicit SetTempCursorMode(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString mode_;
    ValueString pointer_;
};

// Drops the context pointer's temporary mode.
class RestoreCursorMode : public Action {
public:
    explicit RestoreCursorMode(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// The sprite is hit only while the cursor is in that mode; empty lifts the limit.
class LimitToCursorMode : public Action {
public:
    explicit LimitToCursorMode(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    ValueString mode_;
};

// Kept for old data: the cursor cannot be switched off.
class SetCursorEnabled : public Action {
public:
    explicit SetCursorEnabled(XmlNode* element);
    int Execute(const Context*, void**) override { return kActionDone; }
    void Stop(const Context*, void**) override {}

private:
    bool enabled_ = true;
};

class SetCursorGlow : public Action {
public:
    explicit SetCursorGlow(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString pointer_;
    uint32_t color_ = 0;
    ValueModifier<float> size_;
};

// A cursor shown over the sprite and at the mouse while it is pressed; an
// empty cursor takes it away again.
class SetPickupCursor : public Action {
public:
    explicit SetPickupCursor(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    ValueString cursor_;
};

// The sprite jumps to the context pointer, in its layer's units.
class SnapToCursor : public Action {
public:
    explicit SnapToCursor(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
};

// Kept for old data: dragging always uses the left button.
class SetDragButton : public Action {
public:
    explicit SetDragButton(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString button_;
};

// With bounds: a position drag inside the bounds sprite's rectangle; without:
// not draggable (a drag in progress is dropped).
class SetDraggable : public Action {
public:
    explicit SetDraggable(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    ObjectRef bounds_;
};

// The character's drop targets and the lists its drags run.
class SetDropTargets : public Action {
public:
    explicit SetDropTargets(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString character_;
    SpriteSetRef targets_;
    ActionListRef drag_;
    ActionListRef dropped_;
    ActionListRef canceled_;
    ActionListRef dragOver_;
    ActionListRef dragOut_;
    ValueString bindName_;
};

// Typed characters go to the sprite; without a sprite nothing has the focus.
class SetKeyboardFocus : public Action {
public:
    explicit SetKeyboardFocus(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    bool restrictKeys_ = false;
};

// Makes the sprite its radio group's selection.
class Select : public Action {
public:
    explicit Select(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    LayerRef radioGroup_;
};

// The button's own click wave; without the attribute, the default again.
class SetButtonClick : public Action {
public:
    explicit SetButtonClick(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef button_;
    ValueString wave_;
    bool hasWave_ = false;
};

// The click wave of buttons without their own; empty silences them.
class SetDefaultClick : public Action {
public:
    explicit SetDefaultClick(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString wave_;
};

// Attaches to the sprite an object that, every update, puts it on an attach
// point of the target flipbook (its origin without attach_point), carried into
// the sprite's layer. It detaches itself when the target, either layer or the
// attach point is gone.
class TrackPoint : public Action {
public:
    explicit TrackPoint(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

    // The attachment kind of the tracking objects.
    static int32_t AttachedType();

private:
    ObjectRef sprite_;
    ObjectRef target_;
    ValueString attachPoint_;
    ValueString name_;
};

}  // namespace actions
}  // namespace orvel
