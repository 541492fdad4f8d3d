// The test program's own actions.
#include "testactions.h"

#include <cstdlib>
#include <cstring>

#include "framework/library/actions/conditional.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"

namespace orvel {
namespace {

// Gives the test program scriptable actions whose XML attributes decide what a call answers and
// which side effect it has. Static initialisation registers their creators; TestList and
// MakeTestAction parse XML text and build through the factory, and calls of a TestAction then
// write to the shared trace. What belongs to one run sits in a RunRecord in the caller's state
// slot, while the attributes and the times countdown sit in the action object and outlast a run.
// The counters and the trace are process-wide, so a test has to empty the trace and compare counts
// with a starting value.
int gLiveRecords = 0;
int gEvaluations = 0;

// Stand-in objects: only their addresses are used.
char gLayers[8];
char gSprites[8];
char gTags[8];

std::string Attribute(XmlNode* element, const char* name, const char* fallback = "") {
    const char* value = element->GetAttribute(name);
    return value ? value : fallback;
}
int IntAttribute(XmlNode* element, const char* name, int fallback) {
    const char* value = element->GetAttribute(name);
    return value ? std::atoi(value) : fallback;
}

// Constructor and destructor keep the live count, so a record that is dropped without a delete
// leaves LiveTestRunRecords above its value at the start of the test.
struct RunRecord {
    RunRecord() { ++gLiveRecords; }
    ~RunRecord() { --gLiveRecords; }
    int calls = 0;
};

enum class Effect { kNone, kGoto, kCancel, kFire };

class TestAction : public Action {
public:
    // The default count follows the creator's status argument, not the status attribute:
    // test_trace with status=3 and no count gets count 0 and is done on its first call.
    TestAction(XmlNode* element, Effect effect, int status)
        : effect_(effect),
          id_(Attribute(element, "id", element->GetName())),
          status_(IntAttribute(element, "status", status)),
          count_(IntAttribute(element, "count", status == kActionDone ? 0 : 1)),
          at_(IntAttribute(element, "at", 1)),
          refers_(Attribute(element, "refers")),
          label_(Attribute(element, "label")),
          times_(IntAttribute(element, "times", -1)),
          tag_(IntAttribute(element, "tag", 0)),
          keep_(IntAttribute(element, "keep", 0) != 0),
          event_(Attribute(element, "event")) {}

    // With count=2, calls 1 and 2 answer status_ and call 3 deletes the record and answers done.
    // The null slot left behind makes a later run start again at call 1.
    int Execute(const Context* context, void** state) override {
        auto* record = static_cast<RunRecord*>(*state);
        if (!record) *state = record = new RunRecord;
        int call = ++record->calls;
        TestTrace().push_back(id_);
        // times_ belongs to the action object, so the jumps of earlier runs count against it. At 0
        // the action falls through and answers like a plain one; a negative value never runs out.
        if (call == at_ && effect_ == Effect::kGoto && times_ != 0) {
            if (times_ > 0) --times_;
            // The slot is about to hold the jump label instead, so the record has to be released
            // before its only pointer is overwritten.
            delete record;
            *state = Action::NewJumpLabel(label_);
            return kActionJump;
        }
        if (call == at_) DoEffect(context);
        // The record is read again after the effect: an effect that ended the
        // run under the action's feet shows as a use after free.
        bool goesOn = record->calls <= count_ || count_ < 0;
        if (goesOn) return status_;
        delete record;
        *state = nullptr;
        return kActionDone;
    }
    void Stop(const Context* /*context*/, void** state) override {
        TestTrace().push_back("stop:" + id_);
        delete static_cast<RunRecord*>(*state);
        *state = nullptr;
    }
    bool RefersTo(const Context* /*context*/, void** /*state*/, const ActionRefKey& key) override {
        if (refers_ == "layer") return key.GetLayer() == TestLayer(1);
        if (refers_ == "sprite") return key.GetSprite() == TestSprite(1);
        return false;
    }

private:
    void DoEffect(const Context* context) {
        switch (effect_) {
            case Effect::kCancel: CancelRunsByTag(TestTag(tag_), keep_); break;
            case Effect::kFire:
                if (event_ == "layer") EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(context->GetLayer()));
                if (event_ == "sprite") {
                    EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(context->GetSprite()));
                }
                if (event_ == "transition") EventLayerTransition::Fire(EventLayerTransitionArgListType());
                break;
            default: break;
        }
    }

    Effect effect_;
    std::string id_;
    int status_;
    int count_;
    int at_;
    std::string refers_;
    std::string label_;
    int times_;
    int tag_;
    bool keep_;
    std::string event_;
};

template <Effect E, int Status = kActionDone>
Action* CreateTest(XmlNode* element) {
    return new TestAction(element, E, Status);
}

class TestIf : public actions::Conditional {
public:
    explicit TestIf(XmlNode* element)
        : Conditional(element, true),
          answer_(IntAttribute(element, "answer", 1) != 0),
          resolves_(IntAttribute(element, "resolve", 1) != 0) {}

    // A filled slot means a branch is already running, so later calls only step it and the
    // condition is counted once per run. An unresolved condition is counted too, but leaves the
    // slot empty.
    int Execute(const Context* context, void** state) override {
        if (*state) return StepChildRun(state);
        ++gEvaluations;
        if (!resolves_) return kActionDone;
        return RunBranch(answer_, context, state);
    }

private:
    bool answer_;
    bool resolves_;
};

// A function-local static exists from its first use, so the registrations made during static
// initialisation can already append to it.
std::vector<int>& Registrations() {
    static std::vector<int> results;
    return results;
}

int Register(const char* name, ActionCreator creator) {
    int result = RegisterAction(name, creator);
    Registrations().push_back(result);
    return result;
}

}  // namespace

std::vector<std::string>& TestTrace() {
    static std::vector<std::string> trace;
    return trace;
}

std::string TakeTestTrace() {
    std::string joined;
    for (const std::string& entry : TestTrace()) {
        if (!joined.empty()) joined += ' ';
        joined += entry;
    }
    TestTrace().clear();
    return joined;
}

int LiveTestRunRecords() { return gLiveRecords; }
int TestConditionEvaluations() { return gEvaluations; }
const std::vector<int>& TestRegistrationResults() { return Registrations(); }

Layer* TestLayer(int n) { return reinterpret_cast<Layer*>(&gLayers[n]); }
Sprite* TestSprite(int n) { return reinterpret_cast<Sprite*>(&gSprites[n]); }
// Tag 0 is the null tag, which is what test_cancel_tag passes when it has no tag attribute. Other
// values must stay within 1 to 7, the bounds of gTags.
void* TestTag(int n) { return n == 0 ? nullptr : &gTags[n]; }

namespace {
// The document is released before the result is returned, so whatever build returns must not point
// into the XML. Text that does not parse gives an empty result, here a null list or a null action.
template <typename F>
auto WithElement(const std::string& xml, F&& build) -> decltype(build(nullptr)) {
    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("test", buffer, buffer, xml.size(), false, &id);
    if (!root) return {};
    auto built = build(root);
    ReleaseXmlDocument(id);
    return built;
}
}  // namespace

SharedPtr<ActionList> TestList(const std::string& xml, bool addStartEnd) {
    return WithElement(xml, [&](XmlNode* root) { return ActionList::Create(root, addStartEnd); });
}

Action* MakeTestAction(const std::string& xml) {
    return WithElement(xml, [](XmlNode* root) { return CreateAction(root); });
}

namespace {
// The array exists for the side effects of its initialisers. They run from top to bottom, which
// fixes the order of TestRegistrationResults.
const int gRegistered[] = {
    Register("test_trace", &CreateTest<Effect::kNone>),
    Register("test_wait", &CreateTest<Effect::kNone, kActionWait>),
    Register("test_detach", &CreateTest<Effect::kNone, kActionDetach>),
    Register("test_goto", &CreateTest<Effect::kGoto>),
    Register("test_cancel_tag", &CreateTest<Effect::kCancel>),
    Register("test_fire", &CreateTest<Effect::kFire>),
    Register("test_if", &CreateActionOf<TestIf>),
};
}  // namespace

}  // namespace orvel
