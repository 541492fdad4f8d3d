// Sequences, action sets and the hook lists.
#include "framework/library/actions/hookactions.h"

#include "framework/actions/actionhelpers.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionsequence.h"
#include "framework/actions/actionset.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel::actions {

StartActionSequence::StartActionSequence(XmlNode* element) {
    // The required attribute is asked for before the null check, so this happens for a null
    // element too; the remaining fields then keep their defaults.
    sequence_.Parse(RequiredAttribute(element, "sequence"));
    if (!element) return;
    name_.Parse(element->GetAttributeOr("name", ""));
    element->ReadUInt("loop_count", loopCount_, 0);
    // The return value is kept beside the value read, and both go to Start: loop_ by itself is
    // false both for a false attribute and for a left-out one.
    loopGiven_ = element->ReadBool("loop", loop_, false);
}

int StartActionSequence::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    if (SharedPtr<ActionSequence> sequence = sequence_.Resolve(c)) {
        // The name is evaluated on each run, so one element can start differently named instances
        // in different contexts. A sequence that does not resolve is passed over.
        sequence->Start(name_.Evaluate(c), c, loopCount_, loopGiven_, loop_);
    }
    return kActionDone;
}

StopActionSequence::StopActionSequence(XmlNode* element) {
    sequence_.Parse(RequiredAttribute(element, "sequence"));
    if (element) name_.Parse(element->GetAttributeOr("name", ""));
}

int StopActionSequence::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    if (SharedPtr<ActionSequence> sequence = sequence_.Resolve(c)) {
        // This is the buffer View is given for the text, so it is declared outside the call and
        // lives until Stop has returned.
        std::string scratch;
        sequence->Stop(name_.View(c, scratch));
    }
    return kActionDone;
}

SetActionSet::SetActionSet(XmlNode* element) {
    if (!element) return;
    actionSet_.Parse(element->GetAttributeOr("action_set", ""), false);
    layer_.Parse(element->GetAttributeOr("layer", ""));
    sprite_.Parse(element->GetAttributeOr("sprite", ""));
    spriteSet_.Parse(element->GetAttributeOr("sprite_set", ""));
    global_ = element->GetBool("global", false);
    pointer_ = element->GetBool("pointer", false);
    all_ = element->GetBool("all", false);
    default_ = element->GetBool("default", false);
}

int SetActionSet::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // Resolved once, so all the targets below share the same set. A null set takes the same paths
    // as a real one, which is how clearing works without code of its own.
    SharedPtr<ActionSet> set = actionSet_.IsEmpty() ? SharedPtr<ActionSet>() : actionSet_.Resolve(c);
    if (global_ || all_ || default_ || pointer_) {
        // These four are not alternatives: an element with both global and all sets both. The
        // pointer flag means the context's pointer and does nothing when there is none.
        if (global_) SetGlobalActionSet(set);
        if (all_) SetAllPointersActionSet(set);
        if (default_) SetDefaultPointerActionSet(set);
        if (pointer_) {
            if (Pointer* pointer = c.GetPointer()) pointer->SetActionSet(set);
        }
        return kActionDone;
    }
    if (!layer_.IsEmpty()) {
        if (Layer* layer = layer_.Resolve(c)) layer->SetActionSet(set);
    } else if (spriteSet_.IsEmpty()) {
        // This is also reached when none of the three target attributes is given; the empty
        // reference then stands for the context's sprite. When sprite and sprite_set are both
        // given, sprite_set wins and sprite is not read.
        if (Sprite* sprite = sprite_.Resolve(c)) sprite->SetActionSet(set);
    } else if (SpriteSet* sprites = spriteSet_.Resolve(c)) {
        sprites->BeginIterate();
        // The count is read again each round and an entry may be null. The loop has no early exit,
        // so EndIterate is sure to match BeginIterate.
        for (uint32_t i = 0; i < sprites->Count(); ++i) {
            if (Sprite* sprite = sprites->GetEntry(i)) sprite->SetActionSet(set);
        }
        sprites->EndIterate();
    }
    return kActionDone;
}

// The member templates are defined here and not in the header, so they can be instantiated only in
// this source file. The registrations below do that for the six aliases; a setter for a further
// hook kind has to be instantiated here as well, or it will not link.
template <HookKind Kind>
SetHookList<Kind>::SetHookList(XmlNode* element) {
    if (!element) return;
    list_.Parse(element->GetAttributeOr("action_list", ""), false);
    keep_ = element->GetBool("keep", false);
}

template <HookKind Kind>
int SetHookList<Kind>::Execute(const Context* context, void**) {
    if (list_.IsEmpty()) {
        // Clearing passes false for keep whatever the attribute says, as there is no list to keep.
        SetHookActions(Kind, SharedPtr<ActionList>(), false);
    } else {
        SetHookActions(Kind, list_.Resolve(Of(context)), keep_);
    }
    return kActionDone;
}

int SuspendExitRequest::Execute(const Context*, void**) {
    // The qualifier is needed: inside this member the bare name means the class, not the free
    // function.
    orvel::SuspendExitRequest();
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("start_action_sequence", &CreateActionOf<StartActionSequence>);
    RegisterAction("stop_action_sequence", &CreateActionOf<StopActionSequence>);
    RegisterAction("set_action_set", &CreateActionOf<SetActionSet>);
    // These six names share one template. The hook kind is fixed by the alias, so the element name
    // alone decides which slot is set.
    RegisterAction("set_gain_focus_actions", &CreateActionOf<SetGainFocusActions>);
    RegisterAction("set_lost_focus_actions", &CreateActionOf<SetLostFocusActions>);
    RegisterAction("set_exit_request_actions", &CreateActionOf<SetExitRequestActions>);
    RegisterAction("set_escape_actions", &CreateActionOf<SetEscapeActions>);
    RegisterAction("set_enter_actions", &CreateActionOf<SetEnterActions>);
    RegisterAction("set_missed_key_actions", &CreateActionOf<SetMissedKeyActions>);
    RegisterAction("suspend_exit_request", &CreateActionOf<SuspendExitRequest>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
