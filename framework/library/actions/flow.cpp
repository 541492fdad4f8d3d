// The flow actions and the two delayed-list handlers.
#include "framework/library/actions/flow.h"

#include "framework/actions/actionhelpers.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel {

// Beside the handlers: the record holds a SharedPtr of a list and handles of
// a layer and a sprite, all complete here.
EventRunDelayedActionsArgListType::EventRunDelayedActionsArgListType(const SharedPtr<ActionList>& list, Layer* layer,
                                                                     Sprite* sprite)
    : list(list), layer(layer), sprite(sprite), hasLayer(layer != nullptr), hasSprite(sprite != nullptr) {}
EventRunDelayedActionsArgListType::EventRunDelayedActionsArgListType(const EventRunDelayedActionsArgListType&) =
    default;
EventRunDelayedActionsArgListType::~EventRunDelayedActionsArgListType() = default;

namespace actions {

namespace {

// An empty text gives an empty string without being evaluated. Other results pass through c_str,
// so the copy would end at an embedded null character.
CV50::TString Evaluated(const ValueString& text, const Context& context) {
    if (text.IsEmpty()) return CV50::TString();
    return CV50::TString(text.Evaluate(context).c_str());
}

// Runs the list for every live member of the set, held meanwhile; the
// context per member comes from make. Stops when a run destroyed the set.
template <typename Start>
void ForEachMember(SpriteSet* set, Start start) {
    // The callback may run actions that destroy the set. The weak handle is taken before the walk
    // so that this can be noticed without touching the set itself.
    const WeakHandle<SpriteSet> held(set);
    set->BeginIterate();
    // Count is asked again on each pass, so the bound follows a set that grows or shrinks while
    // its members are handled.
    for (uint32_t i = 0; i < set->Count(); ++i) {
        Layer* layer = nullptr;
        Sprite* sprite = set->GetEntry(i, &layer);
        if (!sprite) continue;  // its sprite died during the walk
        start(layer, sprite);
        // The set is gone here, so neither another GetEntry nor EndIterate may be called on it. In
        // the normal case EndIterate must balance the BeginIterate above.
        if (!held.Get()) return;
    }
    set->EndIterate();
}

// Handles the event posted by QueueDelayedActions. Only a name travels with it, so the list is
// looked up at dispatch, and a name that resolves to nothing is ignored.
void OnQueueDelayedActions(const EventQueueDelayedActionsArgListType& args) {
    const ActionListRef ref(args.name.View(), false);
    if (SharedPtr<ActionList> list = ref.Resolve(kEmptyContext)) ActionList::Run(list, kEmptyContext);
}

// Handles the event posted by RunDelayedActions. A null handle alone is ambiguous, so the record
// also keeps hasLayer and hasSprite. Posted without a sprite, hasSprite is false and the list
// runs; posted with a sprite that has since died, hasSprite is true while the handle gives null,
// and the run is dropped.
void OnRunDelayedActions(const EventRunDelayedActionsArgListType& args) {
    Layer* layer = args.layer.Get();
    Sprite* sprite = args.sprite.Get();
    // A context whose layer or sprite went before the dispatch would point at freed objects.
    if ((args.hasLayer && !layer) || (args.hasSprite && !sprite)) return;
    if (args.list) ActionList::Run(args.list, Context(layer, sprite));
}

}  // namespace

// With n = 4, x = 0.6 gives 2.4 and so index 2, while x = 1.0 gives 4, which is cut to 3. For n =
// 0 the result 0 is not a valid index, so callers must rule out an empty range first. x must not
// be negative, because the conversion to an unsigned type would then be undefined.
uint32_t RandomIndex(float x, uint32_t n) {
    if (n == 0) return 0;
    const auto index = static_cast<uint32_t>(x * static_cast<float>(n));
    return index < n ? index : n - 1;
}

Goto::Goto(XmlNode* element) { label_.Parse(RequiredAttribute(element, "label")); }

// The label is evaluated on each run, so it can depend on the context. It goes out through the
// slot, and kActionJump is returned in place of kActionDone.
int Goto::Execute(const Context* context, void** state) {
    std::string scratch;
    *state = NewJumpLabel(label_.View(Of(context), scratch));
    return kActionJump;
}

Pause::Pause(XmlNode* element) { clock_.Parse(Attr(element, "clock")); }

int Pause::Execute(const Context* context, void**) {
    GetClock(Evaluated(clock_, Of(context)))->Pause();
    return kActionDone;
}

Resume::Resume(XmlNode* element) {
    clock_.Parse(Attr(element, "clock"));
    // The null test comes first, so without an element GetBool is not called and force stays off.
    force_ = element && element->GetBool("force", false);
}

int Resume::Execute(const Context* context, void**) {
    GetClock(Evaluated(clock_, Of(context)))->Resume(force_);
    return kActionDone;
}

RunActionList::RunActionList(XmlNode* element) { list_.Parse(RequiredAttribute(element, "action_list"), false); }

// Called again for as long as the nested run lasts. An empty slot means the first call, which
// resolves the list and starts it; a filled slot means a child run is under way and only needs
// stepping. The reference is therefore not resolved again in the middle of a run.
int RunActionList::Execute(const Context* context, void** state) {
    if (*state) return StepChildRun(state);
    const Context& c = Of(context);
    SharedPtr<ActionList> list = list_.Resolve(c);
    if (!list) return kActionDone;
    return RunChildList(list, &c, state);
}

// The slot belongs to the nested run, so stopping this action has to stop that run as well.
void RunActionList::Stop(const Context*, void** state) { StopChildRun(state); }

// The question is passed to the nested run in the slot, since that is where the references of a
// waiting list are.
bool RunActionList::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    return ChildRunRefersTo(state, key);
}

QueueActionList::QueueActionList(XmlNode* element)
    : layer_(Attr(element, "layer")), sprite_(Attr(element, "sprite")), set_(Attr(element, "sprite_set")) {
    list_.Parse(RequiredAttribute(element, "action_list"), true);
    generator_.Parse(Attr(element, "generator"));
    if (element) {
        randomSprite_ = element->GetBool("random_sprite", false);
        firstSprite_ = element->GetBool("first_sprite", false);
        lastSprite_ = element->GetBool("last_sprite", false);
        noContext_ = element->GetBool("no_context", false);
    }
}

// The branches test which attribute was given, not whether it resolved. A named layer that cannot
// be found therefore queues nothing; it does not fall through to the sprite, the set or the run's
// own context.
int QueueActionList::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    SharedPtr<ActionList> list = list_.Resolve(c);
    if (!list) return kActionDone;
    // Contexts built below for a layer, sprite or set member carry this run's pointer along.
    Pointer* pointer = c.GetPointer();
    if (!layer_.IsEmpty()) {
        if (Layer* layer = layer_.Resolve(c)) ActionList::Queue(list, Context(layer, nullptr, pointer));
    } else if (!sprite_.IsEmpty()) {
        Layer* layer = nullptr;
        if (Sprite* sprite = sprite_.Resolve(c, &layer)) ActionList::Queue(list, Context(layer, sprite, pointer));
    } else if (!set_.IsEmpty()) {
        SpriteSet* set = set_.Resolve(c);
        // The early return also protects the index arithmetic below: with n = 0, n - 1 would wrap
        // to 4294967295.
        if (!set || set->IsEmpty()) return kActionDone;
        const uint32_t n = set->Count();
        if (firstSprite_ || lastSprite_ || randomSprite_) {
            // first_sprite wins over last_sprite, which wins over random_sprite. In a set of 5
            // they give index 0, index 4 and a drawn index.
            uint32_t index = firstSprite_ ? 0 : lastSprite_ ? n - 1 : 0;
            if (!firstSprite_ && !lastSprite_) {
                // The stream is drawn from only in the random case, so the other two leave its
                // sequence untouched.
                index = RandomIndex(GetRandomStream(Evaluated(generator_, c))->NextFloat(), n);
            }
            Layer* layer = nullptr;
            // An entry whose sprite has died gives null. Nothing is queued then, and no other
            // member is tried in its place.
            if (Sprite* sprite = set->GetEntry(index, &layer)) ActionList::Queue(list, Context(layer, sprite, pointer));
        } else {
            ForEachMember(
                set, [&](Layer* layer, Sprite* sprite) { ActionList::Queue(list, Context(layer, sprite, pointer)); });
        }
    } else if (noContext_) {
        ActionList::Queue(list, kEmptyContext);
    } else {
        ActionList::Queue(list, c);
    }
    return kActionDone;
}

QueueBoundActionList::QueueBoundActionList(XmlNode* element) {
    list_.Parse(RequiredAttribute(element, "action_list"), false);
    set_.Parse(RequiredAttribute(element, "sprite_set"));
}

// The list reference is resolved inside the walk, once per member, so different members can end up
// with different lists.
int QueueBoundActionList::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    SpriteSet* set = set_.Resolve(c);
    if (!set) return kActionDone;
    ForEachMember(set, [&](Layer* layer, Sprite* sprite) {
        // The lookup sees just the member's layer and sprite; the pointer is added for the queued
        // run. A member without a matching list is skipped and the walk goes on.
        if (SharedPtr<ActionList> list = list_.Resolve(Context(layer, sprite))) {
            ActionList::Queue(list, Context(layer, sprite, c.GetPointer()));
        }
    });
    return kActionDone;
}

QueueDelayedActions::QueueDelayedActions(XmlNode* element) { list_.Parse(RequiredAttribute(element, "action_list")); }

// The name is evaluated now because the handler works with an empty context, where anything taken
// from this run could no longer be found.
int QueueDelayedActions::Execute(const Context* context, void**) {
    EventQueueDelayedActions::Post(EventQueueDelayedActionsArgListType(Evaluated(list_, Of(context))));
    return kActionDone;
}

RunDelayedActions::RunDelayedActions(XmlNode* element)
    : layer_(Attr(element, "layer")), sprite_(Attr(element, "sprite")) {
    list_.Parse(RequiredAttribute(element, "action_list"), false);
}

// The list is resolved with the context of this run, while the layer and sprite found here become
// the context it later runs in. If no list is found, nothing is posted.
int RunDelayedActions::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    // A layer attribute takes precedence, and the sprite attribute is then not looked at.
    if (!layer_.IsEmpty()) {
        layer = layer_.Resolve(c);
    } else if (!sprite_.IsEmpty()) {
        sprite = sprite_.Resolve(c, &layer);
        // Keeps the pair consistent: a layer is not passed on from a sprite lookup that failed.
        // The event then carries no target, and both of its flags are false.
        if (!sprite) layer = nullptr;
    }
    if (SharedPtr<ActionList> list = list_.Resolve(c)) {
        EventRunDelayedActions::Post(EventRunDelayedActionsArgListType(list, layer, sprite));
    }
    return kActionDone;
}

RandomActions::RandomActions(XmlNode* element) {
    if (!element) return;
    generator_.Parse(Attr(element, "generator"));
    allowRepeat_ = element->GetBool("allow_repeat", false);
    for (XmlNode* child : element->Children()) {
        Choice choice;
        // A choice without a weight gets 0. It adds nothing to the total and no draw is below 0,
        // so it is not picked.
        child->ReadUInt("weight", choice.weight, 0);
        choice.list = ActionList::Create(child, false);
        choices_.push_back(std::move(choice));
    }
}

// Draws once per run, on the first call, when the slot is still empty. Later calls step the picked
// list until it ends.
int RandomActions::Execute(const Context* context, void** state) {
    if (*state) return StepChildRun(state);
    // The value -1 matches no index, so it excludes nothing. It applies when repeats are allowed
    // and before the first pick.
    const int32_t excluded = allowRepeat_ ? -1 : lastPick_;
    // In 64 bits: a 32-bit sum of large weights wraps and then picks wrongly.
    uint64_t total = 0;
    for (size_t i = 0; i < choices_.size(); ++i) {
        if (static_cast<int32_t>(i) != excluded) total += choices_[i].weight;
    }
    // Covers an element without choices and weights that are all 0. It must come before the modulo
    // below, which would otherwise divide by zero.
    if (total == 0) return kActionDone;
    const Context& c = Of(context);
    // r lies between 0 and total - 1, and the loop takes weights off it until it falls inside one.
    // With weights 5, 3, 2 and the second choice excluded, total is 7. For r = 6, the first choice
    // does not fit and leaves 1, the second is skipped, and 1 < 2 picks the third.
    uint64_t r = GetRandomStream(Evaluated(generator_, c))->Next() % total;
    int32_t pick = -1;
    for (size_t i = 0; i < choices_.size(); ++i) {
        // Must skip exactly the choice left out of the sum above; otherwise the draw and the
        // weights no longer match.
        if (static_cast<int32_t>(i) == excluded) continue;
        if (r < choices_[i].weight) {
            pick = static_cast<int32_t>(i);
            break;
        }
        r -= choices_[i].weight;
    }
    if (pick < 0) return kActionDone;
    // Kept in the action itself, not in the slot, so it lasts beyond this run and affects the next
    // draw.
    if (!allowRepeat_) lastPick_ = pick;
    return RunChildList(choices_[size_t(pick)].list, &c, state);
}

void RandomActions::Stop(const Context*, void** state) { StopChildRun(state); }

bool RandomActions::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    return ChildRunRefersTo(state, key);
}

Reseed::Reseed(XmlNode* element) {
    generator_.Parse(Attr(element, "generator"));
    if (element) {
        useClock_ = element->GetBool("use_clock", false);
        element->ReadUInt("seed", seed_, 0);
    }
}

int Reseed::Execute(const Context* context, void**) {
    // With use_clock the seed attribute is ignored, and the seed is the clock's elapsed time at
    // this moment. Otherwise each run of the action restarts the stream from the same seed.
    const uint32_t seed = useClock_ ? GetClock(CV50::TString())->Elapsed() : seed_;
    GetRandomStream(Evaluated(generator_, Of(context)))->Reseed(seed);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // The connections are static so that they outlive this call and the handlers stay connected.
    static EventConnection queueDelayed(&OnQueueDelayedActions);
    static EventConnection runDelayed(&OnRunDelayedActions);
    RegisterAction("goto", &CreateActionOf<Goto>);
    RegisterAction("no_op", &CreateActionOf<NoOp>);
    RegisterAction("pause", &CreateActionOf<Pause>);
    RegisterAction("resume", &CreateActionOf<Resume>);
    RegisterAction("run_action_list", &CreateActionOf<RunActionList>);
    RegisterAction("queue_action_list", &CreateActionOf<QueueActionList>);
    RegisterAction("queue_bound_action_list", &CreateActionOf<QueueBoundActionList>);
    RegisterAction("queue_delayed_actions", &CreateActionOf<QueueDelayedActions>);
    RegisterAction("run_delayed_actions", &CreateActionOf<RunDelayedActions>);
    RegisterAction("delayed_actions", &CreateActionOf<RunDelayedActions>);
    RegisterAction("random_actions", &CreateActionOf<RandomActions>);
    RegisterAction("reseed", &CreateActionOf<Reseed>);
}

// The comma expression exists for its side effect: initialising this constant is what calls
// RegisterElements.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace actions
}  // namespace orvel
