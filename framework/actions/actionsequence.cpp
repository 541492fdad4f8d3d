/*
 * Walks named instances through a shared list of steps, each instance keeping its own position,
 * loop count and context. Start creates the record and enters StepInstance, which runs lists in a
 * loop for as long as they finish at once and nothing has to wait for an advance. When a list
 * takes longer, the walk returns, and OnListDone finds the instance again through the tag and may
 * resume it. Because a list can re-enter this object, position and flags are updated before the
 * list runs, and the instance is looked up by id afterwards.
 */
#include "framework/actions/actionsequence.h"

#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// One counter serves all sequences, so runs of two different sequences do not share a tag.
uint64_t gNextInstanceId = 0;

}  // namespace

ActionSequence::ActionSequence(XmlNode* element, Layer* layer) {
    if (!element) return;
    element->ReadBool("auto", auto_, false);
    element->ReadBool("loop", loop_, false);
    setup_.Parse(element->GetAttributeOr("setup_actions", ""), false);
    advance_.Parse(element->GetAttributeOr("advance_actions", ""), false);
    stop_.Parse(element->GetAttributeOr("stop_actions", ""), false);
    layerTransition_ = EventConnection::Connect<EventLayerTransitionArgListType>([this](const auto&) { RemoveAll(); });
    destroyingLayer_ = EventConnection::Connect<EventDestroyingLayerArgListType>(
        [this](const EventDestroyingLayerArgListType& args) { RemoveFor(args.layer, nullptr); });
    destroyingSprite_ = EventConnection::Connect<EventDestroyingSpriteArgListType>(
        [this](const EventDestroyingSpriteArgListType& args) { RemoveFor(nullptr, args.sprite); });
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        ActionSequenceStep step;
        ActionListRef ref(child->GetAttributeOr("actions", ""), false);
        // A step's list is resolved once here, against the layer alone; the setup, advance and
        // stop lists are resolved at each Start with that run's context.
        step.list = ref.IsEmpty() ? ActionList::Create(child, true) : ref.Resolve(Context(layer, nullptr));
        child->ReadBool("auto", step.automatic, false);
        steps_.push_back(std::move(step));
    }
}

ActionSequence::~ActionSequence() {
    for (auto& [name, run] : instances_) StopStepLists(*run);
    instances_.clear();
}

SharedPtr<ActionSequence> ActionSequence::Create(XmlNode* element, Layer* layer) {
    return SharedPtr<ActionSequence>(new ActionSequence(element, layer));
}

const SequenceRun* ActionSequence::FindInstance(std::string_view name) const {
    auto it = instances_.find(name);
    return it != instances_.end() ? it->second.get() : nullptr;
}

// For example, id 5 becomes 11; the shift keeps the ids distinct while the low bit makes the value
// odd.
void* ActionSequence::TagOf(uint64_t id) {
    // Odd values: no object a tag is made from lies at an odd address.
    return reinterpret_cast<void*>(uintptr_t(id << 1 | 1));
}

ActionSequence::InstanceMap::iterator ActionSequence::FindById(uint64_t id) {
    for (auto it = instances_.begin(); it != instances_.end(); ++it) {
        if (it->second->id == id) return it;
    }
    return instances_.end();
}

void ActionSequence::Start(const std::string& name, const Context& context, uint32_t loopCount, bool loopGiven,
                           bool loopValue) {
    if (instances_.find(name) != instances_.end()) return;
    auto run = std::make_unique<SequenceRun>();
    run->id = ++gNextInstanceId;
    run->setupList = setup_.IsEmpty() ? SharedPtr<ActionList>() : setup_.Resolve(context);
    run->advanceList = advance_.IsEmpty() ? SharedPtr<ActionList>() : advance_.Resolve(context);
    run->stopList = stop_.IsEmpty() ? SharedPtr<ActionList>() : stop_.Resolve(context);
    run->context = context;
    run->stepAuto = auto_;
    run->loop = loopGiven ? loopValue : loop_;
    run->loopCount = loopCount;
    // Copied first, since run is null once it has moved into the map.
    const uint64_t id = run->id;
    instances_.emplace(name, std::move(run));
    StepInstance(id);
}

void ActionSequence::Advance(std::string_view name) {
    auto it = instances_.find(name);
    if (it == instances_.end()) return;
    // The id is taken before cancelling, which may erase the instance; StepInstance then finds
    // nothing and returns.
    const uint64_t id = it->second->id;
    StopStepLists(*it->second);
    StepInstance(id);
}

void ActionSequence::Stop(std::string_view name) {
    auto it = instances_.find(name);
    if (it == instances_.end()) return;
    StopStepLists(*it->second);
    // The cancelled actions' Stop may have ended the instance already.
    it = instances_.find(name);
    if (it != instances_.end()) FinishInstance(it);
}

// A nonzero count overrides the flag. With loopCount 3, the walk wraps at loopsDone 0 and 1 but
// not at 2, giving three passes.
bool ActionSequence::ShouldLoop(const SequenceRun& run) const {
    return run.loopCount != 0 ? run.loopsDone + 1 < run.loopCount : run.loop;
}

bool ActionSequence::RunList(const SharedPtr<ActionList>& list, const SequenceRun& run) {
    // A list may outlive the sequence; the weak handle then turns its completion into a no-op.
    WeakHandle<ActionSequence> self(this);
    return ActionList::Run(
        list, run.context,
        [self](const SharedPtr<ActionList>&, Context, void* tag) {
            if (ActionSequence* sequence = self.Get()) sequence->OnListDone(tag);
        },
        TagOf(run.id));
}

void ActionSequence::StepInstance(uint64_t id) {
    auto it = FindById(id);
    if (it == instances_.end()) return;
    const uint64_t walk = ++it->second->walk;
    // After every list: the instance may be gone, or another walk (an advance
    // or a restart from inside the list) may have taken it over.
    auto stillOurs = [&] {
        it = FindById(id);
        return it != instances_.end() && it->second->walk == walk;
    };
    if (it->second->setupList) {
        // Taken out of the record so that setup runs only once, even if the list re-enters the
        // walk; the local reference holds the list if the instance goes away.
        SharedPtr<ActionList> setup = std::move(it->second->setupList);
        it->second->setupList.Reset();
        const bool done = RunList(setup, *it->second);
        if (!stillOurs() || !done) return;
    }
    // Step lists run in this walk, all of which finished at once.
    size_t stepsRun = 0;
    for (;;) {
        SequenceRun& run = *it->second;
        if (run.atStepStart) {
            if (steps_.empty()) {
                FinishInstance(it);
                return;
            }
            // From here the instance counts as inside or past its step, so a completion or an
            // advance arriving during the list moves on to what follows it.
            run.atStepStart = false;
            run.stepAuto = steps_[run.step].automatic;
            SharedPtr<ActionList> list = steps_[run.step].list;
            ++run.step;
            bool wrapped = false;
            // With two steps, the second leaves step at 2 and wraps it to 0. On the last pass it
            // stays 2, and the next round finishes the instance.
            if (ShouldLoop(run) && run.step == steps_.size()) {
                ++run.loopsDone;
                run.step = 0;
                wrapped = true;
            }
            // Read before the list runs, as run may be destroyed by it.
            const bool unbounded = run.loopCount == 0;
            const bool done = RunList(list, run);
            if (!stillOurs() || !done) return;
            ++stepsRun;
            if (!auto_ && !it->second->stepAuto) return;
            // Stops an endless loop that would never return to the caller. With three steps
            // resumed at the second, the first wrap has stepsRun 2 and goes on; the next has 5 and
            // stops. Counted loops end by themselves.
            if (wrapped && unbounded && stepsRun >= steps_.size()) {
                DebugLog(FormatArgs("Warning: action sequence %s loops without waiting; stopped", it->first.c_str()));
                FinishInstance(it);
                return;
            }
        } else {
            if (run.step >= steps_.size()) {
                FinishInstance(it);
                return;
            }
            // Set before the advance list runs, so that its later completion leads into the step
            // even when nothing is automatic.
            run.atStepStart = true;
            if (run.advanceList) {
                SharedPtr<ActionList> advance = run.advanceList;
                const bool done = RunList(advance, run);
                if (!stillOurs() || !done) return;
            }
        }
    }
}

void ActionSequence::OnListDone(void* tag) {
    for (auto& [name, run] : instances_) {
        if (TagOf(run->id) != tag) continue;
        // With atStepStart set, a setup or advance list has ended and the step is due; otherwise a
        // step's own list has ended, and only an automatic one goes on.
        if (auto_ || run->atStepStart || run->stepAuto) StepInstance(run->id);
        // The walk may have erased the entry this loop stands on, so the iteration must not
        // continue.
        return;
    }
}

void ActionSequence::FinishInstance(InstanceMap::iterator it) {
    // The name is free before the stop list runs: it may start the sequence anew.
    std::unique_ptr<SequenceRun> run = std::move(it->second);
    instances_.erase(it);
    if (run->stopList) ActionList::Run(run->stopList, run->context);
}

// The tag is shared by the instance's setup, advance and step lists, so whichever is running is
// cancelled.
void ActionSequence::StopStepLists(const SequenceRun& run) { CancelRunsByTag(TagOf(run.id), false); }

// A completion that arrives later matches no tag and is ignored.
void ActionSequence::RemoveAll() { instances_.clear(); }

void ActionSequence::RemoveFor(const Layer* layer, const Sprite* sprite) {
    std::vector<uint64_t> doomed;
    for (const auto& [name, run] : instances_) {
        const Context& context = run->context;
        if ((layer && context.GetLayer() == layer) || (sprite && context.GetSprite() == sprite))
            doomed.push_back(run->id);
    }
    // Each is looked up again: stopping one's actions may end others.
    for (uint64_t id : doomed) {
        auto it = FindById(id);
        if (it == instances_.end()) continue;
        std::unique_ptr<SequenceRun> run = std::move(it->second);
        // Erased before cancelling, so that actions calling back in find no instance to continue;
        // the local pointer keeps the record for its tag.
        instances_.erase(it);
        StopStepLists(*run);
    }
}

}  // namespace orvel
