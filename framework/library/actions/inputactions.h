#pragma once
// The actions on the input side of the scene: blocking pointers and a layer's
// hit testing, cancelling drags, keeping cursor definitions cached, offering a
// gesture to action sets as if a pointer had made it (apply_gesture) and
// turning a named action-set entry into a live listener of the context's
// pointer (activate_listener). drag and chase_cursor are accepted and keep
// their attributes, but do nothing when run. All finish at once and keep no
// run state.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/actions/pointerevent.h"

namespace orvel {
namespace actions {

// A pointer named by a text: empty is the context's pointer, otherwise the
// evaluated text's first '|' alternative that matches an active pointer.
class PointerRef {
public:
    void Parse(std::string_view text) { name_.Parse(text); }
    bool IsEmpty() const { return name_.IsEmpty(); }
    Pointer* Resolve(const Context& context) const;

private:
    ValueString name_;
};

// The common shape of these immediate actions: no run state to stop.
class InputAction : public Action {
public:
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

class Drag : public InputAction {
public:
    explicit Drag(XmlNode* element);
    int Execute(const Context*, void**) override { return kActionDone; }

private:
    bool on_ = true;
    bool toggle_ = false;
};

class ChaseCursor : public InputAction {
public:
    explicit ChaseCursor(XmlNode* element);
    int Execute(const Context*, void**) override { return kActionDone; }

private:
    ValueString character_;
    float min_ = 0.0f;
    float max_ = 0.0f;
    int32_t left_ = 0;
    int32_t right_ = 0;
    int32_t top_ = 0;
    int32_t bottom_ = 0;
};

// With `all`, cancels the drag of every active pointer; without, nothing.
class CancelDrag : public InputAction {
public:
    explicit CancelDrag(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    bool all_ = false;
};

// Keeps the cursor definition of the mode (the context sprite's name when
// `mode` is empty) cached; `lock` keeps it until shutdown.
class CacheCursor : public InputAction {
public:
    explicit CacheCursor(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    ValueString mode_;
    bool lock_ = false;
};

// block_pointer (block) and unblock_pointer: one pointer, or with `all` every one.
class BlockPointer : public InputAction {
public:
    BlockPointer(XmlNode* element, bool block);
    int Execute(const Context* context, void** state) override;
    bool IsBlocking() const { return block_; }

private:
    PointerRef pointer_;
    bool all_ = false;
    bool block_;
};

// Sets the layer's block-hit-test flag to `block` (default 0).
class BlockMouse : public InputAction {
public:
    explicit BlockMouse(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    LayerRef layer_;
    bool block_ = false;
};

// block_hit_test and unblock_hit_test: as block_mouse, `block` defaulting to the element's flag.
class BlockHitTest : public InputAction {
public:
    BlockHitTest(XmlNode* element, bool block);
    int Execute(const Context* context, void** state) override;
    bool IsBlocking() const { return block_; }

private:
    LayerRef layer_;
    bool block_;
};

// Offers the gesture to the action set of a layer, a sprite or every sprite of
// a set, each with a context of its own, with the cursor mode, count and
// elapsed time given.
class ApplyGesture : public InputAction {
public:
    explicit ApplyGesture(XmlNode* element);
    int Execute(const Context* context, void** state) override;

    uint32_t GetDuration() const { return duration_; }
    uint32_t GetCount() const { return count_; }

private:
    void TriggerSprite(Layer* layer, Sprite* sprite, const Context& context, std::string_view mode) const;

    LayerRef layer_;
    ObjectRef sprite_;
    SpriteSetRef set_;
    ObjectRef context_;
    PointerEvent gesture_;
    ValueString cursorMode_;
    uint32_t count_ = 1;
    uint32_t duration_ = 0;
};

// The sprite's action-set entry of that name becomes a live listener in the
// context pointer's trigger table; without a pointer there is no table, and nothing happens.
class ActivateGestureListener : public InputAction {
public:
    explicit ActivateGestureListener(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    ObjectRef sprite_;
    ValueString name_;
};

}  // namespace actions
}  // namespace orvel
