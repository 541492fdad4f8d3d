#pragma once
// Action: the interface of every scripted action, and the action factory that
// maps element names to creators. An action object belongs to the ActionList
// that created it; everything one run of it needs between calls lives in that
// run's state slot (null at the first call), since several runs of one action
// may be under way at once. Main thread only.
//
// Execute answers a status: kActionDone (the list goes on), kActionJump (the
// slot holds a label made by NewJumpLabel), kActionDetach (the action goes on
// as a run of its own, keeping the slot) or kActionWait (called again at a
// later tick with the same slot). Stop ends a run early and releases the slot.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "framework/actions/context.h"
#include "framework/core/sharedptr.h"

namespace orvel {

class ActionList;
class XmlNode;

inline constexpr int kActionDone = 0;
inline constexpr int kActionJump = 1;
inline constexpr int kActionDetach = 2;
inline constexpr int kActionWait = 3;

// What the runner asks Action::RefersTo about before that object is destroyed.
struct ActionRefKey {
    enum class Kind { kLayer, kSprite };

    static ActionRefKey ForLayer(const Layer* layer) { return {Kind::kLayer, layer}; }
    static ActionRefKey ForSprite(const Sprite* sprite) { return {Kind::kSprite, sprite}; }
    bool IsLayer() const { return kind == Kind::kLayer; }
    bool IsSprite() const { return kind == Kind::kSprite; }
    // The object when the key is of that kind, else null.
    const Layer* GetLayer() const { return IsLayer() ? static_cast<const Layer*>(object) : nullptr; }
    const Sprite* GetSprite() const { return IsSprite() ? static_cast<const Sprite*>(object) : nullptr; }

    Kind kind;
    const void* object;
};

class Action {
public:
    Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
    virtual ~Action() = default;

    virtual int Execute(const Context* context, void** state) = 0;
    // Ends a run early: releases whatever the slot holds (a nested run through StopChildRun).
    virtual void Stop(const Context* context, void** state) = 0;
    // Whether this run works on the layer or sprite about to be destroyed (its
    // sprites too, for a layer); such runs are dropped with it.
    virtual bool RefersTo(const Context* context, void** state, const ActionRefKey& key);

    // Nested runs (defined with the runner, in actionlist.cpp: the slot holds its record).
    // Runs the list from its start as a nested run of the calling action, with a
    // state of its own, no callback and the tag of the run executing the action: 0 when it finished (the slot is
    // left alone), 1 when it jumped to a label it lacks (the slot holds the
    // label), 3 when it waits (the slot holds the nested run). Never 2.
    static int RunChildList(const SharedPtr<ActionList>& list, const Context* context, void** state);
    // Continues the nested run in the slot: 3 while it waits, 1 when it jumped
    // out (the slot then holds the label), 0 when it ended (the slot still points
    // to the ended run, which the runner frees; do not use it again).
    static int StepChildRun(void** state);
    // Stops the action the nested run in the slot stands at and ends that run;
    // nothing with a null slot or a run already at its end.
    static void StopChildRun(void** state);
    // Whether the nested run in the slot works on the key's object: its context
    // names it, or the action it stands at refers to it. An action whose slot
    // holds a nested run answers RefersTo with this, so that the run waiting at
    // it is dropped with the object rather than its child stepping it later.
    static bool ChildRunRefersTo(void** state, const ActionRefKey& key);

    // Jump labels: a heap copy of the name for the state slot, read and released
    // by the list that takes the jump.
    static void* NewJumpLabel(std::string_view name);
    static std::string_view JumpLabelText(const void* label);
    static void ReleaseJumpLabel(void* label);
};

// A creator builds an action from its element, or answers null.
using ActionCreator = Action* (*)(XmlNode* element);
using ActionFactoryMap = std::map<std::string, ActionCreator, std::less<>>;

// Element name (exact, case-sensitive) to creator; created on first use.
ActionFactoryMap& ActionFactoryTable();
// Sets the name's creator (a later registration of a name replaces the earlier
// one); returns the number of registrations made so far, this one included.
// Called from a file's RegisterElements() at start-up (README: Conventions);
// file is the calling file, for the element listing.
int32_t RegisterAction(std::string_view name, ActionCreator creator, const char* file = __builtin_FILE());
// The registered creator's action for the element, or null (no log line: the
// list that asks skips the element).
Action* CreateAction(XmlNode* element);

// A required attribute's text; when the element lacks it, "" and one line
// "Warning: %s lacks %s" (element, attribute), logged as the element is built.
const char* RequiredAttribute(const XmlNode* element, const char* attribute);

// The usual creator: allocate the class and build it from the element.
template <typename T>
Action* CreateActionOf(XmlNode* element) {
    return new T(element);
}

// The creator of one of a pair of elements that one class builds, told apart by
// its second constructor argument: `&CreatePairedAction<Show, false>` makes hide.
template <typename T, auto kArgument>
Action* CreatePairedAction(XmlNode* element) {
    return new T(element, kArgument);
}

}  // namespace orvel
