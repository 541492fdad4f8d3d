#pragma once
// Action sequences: steps of action lists walked one at a time per named
// instance, with a setup list at the start, an advance list between steps and
// a stop list at the end; a step goes on by itself when automatic, otherwise
// when advanced. An instance goes with a layer transition and with the layer
// or sprite it runs for. Main thread only.
//
// A list an instance runs may advance, stop or restart that instance. Runs are
// tagged with the instance's id, which is never reused; after every list it
// runs the walker looks the instance up again by id and leaves when it is gone
// or another walk has taken it over.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class ActionList;
class Layer;
class XmlNode;

struct ActionSequenceStep {
    SharedPtr<ActionList> list;
    bool automatic = false;
};

// One running instance.
struct SequenceRun {
    uint64_t id = 0;
    uint64_t walk = 0;  // the walk that last took the instance
    size_t step = 0;
    bool atStepStart = true;
    bool stepAuto = false;
    SharedPtr<ActionList> setupList;
    SharedPtr<ActionList> advanceList;
    SharedPtr<ActionList> stopList;
    Context context;
    bool loop = false;
    uint32_t loopCount = 0;  // 0: the loop flag decides
    uint32_t loopsDone = 0;
};

class ActionSequence : public Tracked {
public:
    ActionSequence(XmlNode* element, Layer* layer);
    ~ActionSequence() override;
    ActionSequence(const ActionSequence&) = delete;
    ActionSequence& operator=(const ActionSequence&) = delete;

    static SharedPtr<ActionSequence> Create(XmlNode* element, Layer* layer);

    // Nothing when an instance of the name runs already.
    void Start(const std::string& name, const Context& context, uint32_t loopCount, bool loopGiven, bool loopValue);
    // Nothing for a name that does not run.
    void Advance(std::string_view name);
    void Stop(std::string_view name);

    bool IsRunning(std::string_view name) const { return instances_.find(name) != instances_.end(); }
    const SequenceRun* FindInstance(std::string_view name) const;
    size_t GetInstanceCount() const { return instances_.size(); }
    size_t GetStepCount() const { return steps_.size(); }

private:
    using InstanceMap = std::map<std::string, std::unique_ptr<SequenceRun>, std::less<>>;

    static void* TagOf(uint64_t id);
    InstanceMap::iterator FindById(uint64_t id);
    void StepInstance(uint64_t id);
    bool ShouldLoop(const SequenceRun& run) const;
    // True when the list finished at once.
    bool RunList(const SharedPtr<ActionList>& list, const SequenceRun& run);
    void OnListDone(void* tag);
    void FinishInstance(InstanceMap::iterator it);
    void StopStepLists(const SequenceRun& run);
    // Removes instances without their stop lists.
    void RemoveAll();
    void RemoveFor(const Layer* layer, const Sprite* sprite);

    std::vector<ActionSequenceStep> steps_;
    bool auto_ = false;
    bool loop_ = false;
    ActionListRef setup_;
    ActionListRef advance_;
    ActionListRef stop_;
    InstanceMap instances_;
    EventConnection layerTransition_;
    EventConnection destroyingLayer_;
    EventConnection destroyingSprite_;
};

}  // namespace orvel
