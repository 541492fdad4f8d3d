// Action sequences: instances stepped by hand and by themselves, looping,
// restarted and advanced from their own lists, and removed with a layer
// transition or their context's layer.
#include "framework/actions/actionsequence.h"

#include <gtest/gtest.h>

#include "../core/logcapture.h"
#include "refscene.h"

namespace orvel {
namespace {

ActionSequence* gSequence = nullptr;

// Advances (or stops, with stop="1") the instance `name` of the sequence under test.
class TestAdvance : public Action {
public:
    explicit TestAdvance(XmlNode* e) : name_(e->GetAttributeOr("name", "i")), stop_(e->GetBool("stop", false)) {}
    int Execute(const Context*, void**) override {
        TestTrace().push_back(stop_ ? "stopping" : "advancing");
        if (stop_) {
            gSequence->Stop(name_);
        } else {
            gSequence->Advance(name_);
        }
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}

private:
    std::string name_;
    bool stop_;
};

const char* kLists = R"(
    <action_list name="setup"><test_trace id="setup"/></action_list>
    <action_list name="adv"><test_trace id="adv"/></action_list>
    <action_list name="stop"><test_trace id="stop"/></action_list>)";

class ActionSequences : public RefSceneTest {
protected:
    void SetUp() override {
        RefSceneTest::SetUp();
        // Registered after static initialisation: the test program's first registrations are its own kit's.
        static const int registered = RegisterAction("test_advance", &CreateActionOf<TestAdvance>);
        (void)registered;
    }
    // A sequence "q" of the given attributes and steps in the layer "seq".
    ActionSequence* Make(const std::string& attributes, const std::string& steps) {
        layer = Push("seq", std::string("<d>") + kLists +
                                R"(<action_sequence name="q" setup_actions="setup" advance_actions="adv" )" +
                                R"(stop_actions="stop" )" + attributes + ">" + steps + "</action_sequence></d>");
        gSequence = layer->FindActionSequenceEntry("q")->Get();
        return gSequence;
    }
    void Start(const std::string& name = "i", uint32_t loopCount = 0, bool loopGiven = false, bool loop = false) {
        gSequence->Start(name, Context(layer, nullptr), loopCount, loopGiven, loop);
    }
    static std::string Update() {
        UpdateActionRuns();
        return TakeTestTrace();
    }
    void TearDown() override {
        gSequence = nullptr;
        RefSceneTest::TearDown();
    }
    RefLayer* layer = nullptr;
};

const char* kThreeSteps = R"(<s><test_trace id="s1"/></s><s><test_trace id="s2"/></s><s><test_trace id="s3"/></s>)";

TEST_F(ActionSequences, ThreeStepsByHand) {
    ActionSequence* q = Make("", kThreeSteps);
    EXPECT_EQ(q->GetStepCount(), 3u);
    Start();
    EXPECT_EQ(TakeTestTrace(), "setup s1");
    q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "adv s2");
    q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "adv s3");
    EXPECT_TRUE(q->IsRunning("i"));
    q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "stop");
    EXPECT_FALSE(q->IsRunning("i"));
    q->Advance("i");
    q->Stop("i");
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(ActionSequences, AdvanceStopsAWaitingStep) {
    ActionSequence* q = Make("", R"(<s><test_wait id="w" count="5"/><test_trace id="late"/></s>)"
                                 R"(<s><test_trace id="s2"/></s>)");
    Start();
    EXPECT_EQ(TakeTestTrace(), "setup w");
    EXPECT_EQ(Update(), "w");
    q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "stop:w adv s2");
    EXPECT_EQ(Update(), "");
    EXPECT_EQ(LiveActionRunCount(), 0u);
}

TEST_F(ActionSequences, AutomaticListsThatFinishAtOnceRunInsideTheStart) {
    ActionSequence* q = Make(R"(auto="1")", kThreeSteps);
    Start();
    EXPECT_EQ(TakeTestTrace(), "setup s1 adv s2 adv s3 stop");
    EXPECT_FALSE(q->IsRunning("i"));
}

TEST_F(ActionSequences, AnAutomaticStepGoesOnWhenItsListEnds) {
    ActionSequence* q = Make("", R"(<s auto="1"><test_wait id="w"/></s><s><test_trace id="s2"/></s>)"
                                 R"(<s><test_trace id="s3"/></s>)");
    Start();
    EXPECT_EQ(TakeTestTrace(), "setup w");
    EXPECT_EQ(Update(), "w adv s2");
    EXPECT_EQ(Update(), "");
    q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "adv s3");
}

TEST_F(ActionSequences, LoopCounts) {
    const char* steps = R"(<s><test_trace id="a"/></s><s><test_trace id="b"/></s>)";
    ActionSequence* q = Make(R"(auto="1")", steps);
    Start("three", 3);
    EXPECT_EQ(TakeTestTrace(), "setup a adv b adv a adv b adv a adv b stop");
    Start("once", 1);
    EXPECT_EQ(TakeTestTrace(), "setup a adv b stop");
    EXPECT_EQ(q->GetInstanceCount(), 0u);
}

TEST_F(ActionSequences, LoopWithoutACountRunsUntilStopped) {
    ActionSequence* q = Make("", R"(<s><test_trace id="a"/></s><s><test_trace id="b"/></s>)");
    Start("i", 0, true, true);
    for (int i = 0; i < 4; ++i) q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "setup a adv b adv a adv b adv a");
    q->Stop("i");
    EXPECT_EQ(TakeTestTrace(), "stop");
    EXPECT_FALSE(q->IsRunning("i"));
}

TEST_F(ActionSequences, AnAutomaticLoopThatNeverWaitsIsStoppedWithAWarning) {
    LogCapture log;
    ActionSequence* q = Make(R"(auto="1" loop="1")", R"(<s><test_trace id="a"/></s><s><test_trace id="b"/></s>)");
    Start("spin");
    EXPECT_EQ(TakeTestTrace(), "setup a adv b stop");
    EXPECT_FALSE(q->IsRunning("spin"));
    EXPECT_EQ(log.Count("Warning: action sequence spin loops without waiting; stopped"), 1);
}

TEST_F(ActionSequences, NamesRunApart) {
    ActionSequence* q = Make("", kThreeSteps);
    Start("a");
    Start("a");
    EXPECT_EQ(TakeTestTrace(), "setup s1");
    Start("b");
    EXPECT_EQ(TakeTestTrace(), "setup s1");
    q->Advance("a");
    q->Advance("a");
    EXPECT_EQ(TakeTestTrace(), "adv s2 adv s3");
    EXPECT_EQ(q->FindInstance("b")->step, 1u);
    q->Advance("b");
    EXPECT_EQ(TakeTestTrace(), "adv s2");
    EXPECT_EQ(q->GetInstanceCount(), 2u);
}

// The step's list advances its own instance to the end: the walk that ran
// the list must not go on with the instance that is gone.
TEST_F(ActionSequences, AStepListThatAdvancesItsOwnInstance) {
    ActionSequence* q = Make(R"(auto="1")", R"(<s><test_advance/><test_trace id="a"/></s>)"
                                            R"(<s><test_trace id="b"/></s><s><test_trace id="c"/></s>)");
    Start();
    // The advance cancels the step's own run, as it would a waiting one: "a" never runs.
    EXPECT_EQ(TakeTestTrace(), "setup advancing adv b adv c stop");
    EXPECT_FALSE(q->IsRunning("i"));
}

// The step stops its instance and the stop list starts it again under the same name.
TEST_F(ActionSequences, AStepListThatRestartsItsOwnInstance) {
    layer = Push("seq", std::string("<d>") + R"(<action_list name="setup"><test_trace id="setup"/></action_list>)" +
                            R"(<action_sequence name="q" setup_actions="setup" auto="1">)" +
                            R"(<s><test_advance stop="1"/><test_trace id="a"/></s><s><test_trace id="b"/></s>)" +
                            "</action_sequence></d>");
    gSequence = layer->FindActionSequenceEntry("q")->Get();
    Start();
    // The stop cancels the step's own run: "a" never runs.
    EXPECT_EQ(TakeTestTrace(), "setup stopping");
    EXPECT_FALSE(gSequence->IsRunning("i"));
    // Started again: a fresh instance whose first walk is its own.
    Start();
    EXPECT_EQ(TakeTestTrace(), "setup stopping");
}

TEST_F(ActionSequences, ALayerTransitionRemovesWaitingInstances) {
    ActionSequence* q = Make("", R"(<s><test_wait id="w" count="5"/></s><s><test_trace id="s2"/></s>)");
    Start();
    EXPECT_EQ(TakeTestTrace(), "setup w");
    FireLayerTransition();
    EXPECT_EQ(TakeTestTrace(), "stop:w");
    EXPECT_FALSE(q->IsRunning("i"));
    q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(Update(), "");
}

// An instance running for another layer goes with that layer, without its stop list.
TEST_F(ActionSequences, DestroyingTheContextLayerRemovesTheInstance) {
    ActionSequence* q = Make("", R"(<s><test_wait id="w" count="5"/></s><s><test_trace id="s2"/></s>)");
    RefLayer* other = Push("other");
    q->Start("i", Context(other, nullptr), 0, false, false);
    EXPECT_EQ(TakeTestTrace(), "setup w");
    RemoveLayer(other);
    EXPECT_FALSE(q->IsRunning("i"));
    EXPECT_EQ(TakeTestTrace(), "stop:w");
    EXPECT_EQ(Update(), "");
    EXPECT_EQ(LiveActionRunCount(), 0u);
}

TEST_F(ActionSequences, StepsNamingAListAndAnEmptySequence) {
    ActionSequence* q = Make("", R"(<s actions="adv"/><s actions="nosuch"/>)");
    Start();
    EXPECT_EQ(TakeTestTrace(), "setup adv");
    q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "adv");
    q->Advance("i");
    EXPECT_EQ(TakeTestTrace(), "stop");
    ClearScene();
    ActionSequence* empty = Make("", "");
    Start();
    EXPECT_EQ(TakeTestTrace(), "setup stop");
    EXPECT_FALSE(empty->IsRunning("i"));
}

}  // namespace
}  // namespace orvel
