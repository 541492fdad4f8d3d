// Action sets: entries read from their elements, triggered at once through
// ActionSet::Trigger, Sprite::FireEvent and Layer::TriggerActionSet, and
// instantiated into a trigger table's pending listeners.
#include "framework/actions/actionset.h"

#include <gtest/gtest.h>

#include <ostream>

#include "framework/behaviours/gesture.h"
#include "refscene.h"

namespace orvel {
namespace {

// Clears the action set of the context's sprite (or layer) it runs for.
class TestClearSet : public Action {
public:
    explicit TestClearSet(XmlNode*) {}
    // The sprite is tried first, so a context that carries both a sprite and a layer clears the
    // sprite's set and leaves the layer's alone. To reach the layer branch a test must pass a
    // context with a null sprite.
    int Execute(const Context* context, void**) override {
        TestTrace().push_back("clear");
        if (context->GetSprite()) {
            context->GetSprite()->SetActionSet(SharedPtr<ActionSet>());
        } else if (context->GetLayer()) {
            context->GetLayer()->SetActionSet(SharedPtr<ActionSet>());
        }
        return kActionDone;
    }
    // Execute finishes in one call with kActionDone, so there is no waiting state to cancel here.
    void Stop(const Context*, void**) override {}
};

// Registered during static initialisation so that the name is known before a test parses it; a
// name that is not registered parses to kind 0.
const int32_t gSwipe = RegisterGesture("test_swipe");

// The size and the input are set after Parse, so the arguments win over whatever parsing leaves in
// those fields. The default input of -1 names no particular input and matches a binding for any
// one.
PointerEvent Event(const char* name, float width = 0.0f, float height = 0.0f, int32_t input = -1) {
    PointerEvent e;
    e.Parse(name);
    e.width = width;
    e.height = height;
    e.inputIndex = input;
    return e;
}

// One row of the trigger table. The expected trace also gives the expected return value: an empty
// one means the call must return false, anything else true.
struct TriggerCase {
    const char* name;
    const char* set;  // the entries
    const char* mode;
    const char* event;
    // In milliseconds, whereas the duration attribute is in seconds: 0.25 becomes 250, so 249 is
    // too early and 250 fires.
    uint32_t elapsed;
    uint32_t count;
    const char* trace;  // "" when nothing fires
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TriggerCase. Failures then show the row's name instead of the raw bytes of the struct.
void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

// The rows lean on the fixture's scene: the layer is called "menu", which is what the (layer)
// pattern has to produce, and it holds the list "named" for true_actions. A pattern that ends in a
// parenthesis right before its closing quote needs the R"x( delimiter, or the raw string would end
// there.
const TriggerCase kTriggerCases[] = {
    {"no cursor_mode never fires", R"(<e gesture="up"><test_trace id="t"/></e>)", "arrow", "up", 0, 1, ""},
    {"any fires in every mode", R"(<e gesture="up" cursor_mode="any"><test_trace id="t"/></e>)", "arrow", "up", 0, 1,
     "t"},
    {"a wildcard pattern", R"(<e gesture="up" cursor_mode="ha*|x"><test_trace id="t"/></e>)", "hand", "up", 0, 1, "t"},
    {"a wildcard pattern that misses", R"(<e gesture="up" cursor_mode="ha*"><test_trace id="t"/></e>)", "arrow", "up",
     0, 1, ""},
    {"a (layer) pattern is evaluated first", R"x(<e gesture="up" cursor_mode="(layer)"><test_trace id="t"/></e>)x",
     "menu", "up", 0, 1, "t"},
    {"another event", R"(<e gesture="up" cursor_mode="any"><test_trace id="t"/></e>)", "arrow", "down", 0, 1, ""},
    {"count 2 never fires on a mouse event", R"(<e gesture="up" cursor_mode="any" count="2"><test_trace id="t"/></e>)",
     "arrow", "up", 0, 1, ""},
    {"count 2 fires on a second occurrence", R"(<e gesture="up" cursor_mode="any" count="2"><test_trace id="t"/></e>)",
     "arrow", "up", 0, 2, "t"},
    {"duration 0.25 waits 250 ms", R"(<e gesture="up" cursor_mode="any" duration="0.25"><test_trace id="t"/></e>)",
     "arrow", "up", 249, 1, ""},
    {"duration 0.25 after 250 ms", R"(<e gesture="up" cursor_mode="any" duration="0.25"><test_trace id="t"/></e>)",
     "arrow", "up", 250, 1, "t"},
    {"a true child beats true_actions",
     R"(<e gesture="up" cursor_mode="any" true_actions="named"><true><test_trace id="child"/></true></e>)", "arrow",
     "up", 0, 1, "child"},
    {"true_actions alone", R"(<e gesture="up" cursor_mode="any" true_actions="named"/>)", "arrow", "up", 0, 1, "named"},
    {"plain children are the true list",
     R"(<e gesture="up" cursor_mode="any"><test_trace id="a"/><test_trace id="b"/></e>)", "arrow", "up", 0, 1, "a b"},
    {"a false child alone ignores the others",
     R"(<e gesture="up" cursor_mode="any"><test_trace id="a"/><false><test_trace id="f"/></false></e>)", "arrow", "up",
     0, 1, ""},
    {"of two matching entries the first runs",
     R"(<e gesture="up" cursor_mode="any"><test_trace id="1"/></e><e gesture="up" cursor_mode="any"><test_trace id="2"/></e>)",
     "arrow", "up", 0, 1, "1"},
    {"an entry without a list is passed over",
     R"(<e gesture="up" cursor_mode="any"/><e gesture="up" cursor_mode="any"><test_trace id="2"/></e>)", "arrow", "up",
     0, 1, "2"},
    {"over|up fires on over", R"(<e gesture="over|up" cursor_mode="any"><test_trace id="t"/></e>)", "arrow", "over", 0,
     1, "t"},
    {"over|up fires on up", R"(<e gesture="over|up" cursor_mode="any"><test_trace id="t"/></e>)", "arrow", "up", 0, 1,
     "t"},
    {"a sized gesture needs the size",
     R"x(<e gesture="test_swipe[10w 5h]" cursor_mode="any"><test_trace id="t"/></e>)x", "arrow", "test_swipe", 0, 1,
     ""},
};

// Serves both TEST_P and TEST_F. GetParam is valid in the TEST_P body alone, as the TEST_F tests
// have no parameter and GoogleTest aborts on the call.
class Trigger : public RefSceneTest, public ::testing::WithParamInterface<TriggerCase> {
protected:
    void SetUp() override {
        RefSceneTest::SetUp();
        // Registered after static initialisation: the test program's first registrations are its own kit's.
        static const int registered = RegisterAction("test_clear_set", &CreateActionOf<TestClearSet>);
        (void)registered;
        // The layer comes after the base set-up and before any Build call, because Build puts it
        // in the context. The sprite "s" is a plain one, while "fb" and "mk" are there for the
        // progress bars.
        layer = Push(
            "menu",
            R"(<d><sprite name="s"/><flipbook name="fb"/><marker name="mk"/><action_list name="named"><test_trace id="named"/></action_list></d>)");
    }
    // Wraps the entries in a single root element and reads them into a set. The document is
    // released before the set is returned, so Create has to take out of the nodes whatever the set
    // needs later.
    SharedPtr<ActionSet> Build(const std::string& entries, Sprite* sprite = nullptr) {
        XmlDocumentId document = 0;
        XmlNode* root = ParseText("<set>" + entries + "</set>", &document);
        SharedPtr<ActionSet> set = ActionSet::Create(root, Context(layer, sprite));
        ReleaseXmlDocument(document);
        return set;
    }
    RefLayer* layer = nullptr;
};

// Runs each row three times with the same shared set: directly, through the sprite and through the
// layer. Taking the trace also empties it, so each comparison sees just the call before it.
TEST_P(Trigger, TheFirstMatchingEntryRuns) {
    const TriggerCase& c = GetParam();
    const PointerEvent event = Event(c.event);
    const Context context(layer, nullptr);
    SharedPtr<ActionSet> set = Build(c.set);
    EXPECT_EQ(set->Trigger(c.mode, &event, &context, c.elapsed, c.count), *c.trace != '\0');
    EXPECT_EQ(TakeTestTrace(), c.trace);

    // The same through a sprite's and a layer's set.
    Sprite* sprite = layer->FindSprite("s");
    sprite->SetActionSet(set);
    EXPECT_EQ(sprite->FireEvent(c.mode, &event, &context, c.elapsed, c.count), *c.trace != '\0');
    EXPECT_EQ(TakeTestTrace(), c.trace);
    layer->SetActionSet(set);
    EXPECT_EQ(layer->TriggerActionSet(c.mode, &event, &context, c.elapsed, c.count), *c.trace != '\0');
    EXPECT_EQ(TakeTestTrace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(Table, Trigger, ::testing::ValuesIn(kTriggerCases));

// The context is null on purpose: with no set in place both calls must return false without
// needing one.
TEST_F(Trigger, WithoutASetNothingFires) {
    const PointerEvent event = Event("up");
    EXPECT_FALSE(layer->FindSprite("s")->FireEvent("any", &event, nullptr, 0, 1));
    EXPECT_FALSE(layer->TriggerActionSet("any", &event, nullptr, 0, 1));
}

// The set (and its entry) goes while its own true list runs; the list runs on to its end.
TEST_F(Trigger, ASetReplacedFromItsOwnListLivesUntilTheCallEnds) {
    Sprite* sprite = layer->FindSprite("s");
    // The set is handed over as a temporary, so the test keeps no reference of its own. Holding it
    // in a local variable would keep it alive through the clear and the test would no longer prove
    // anything.
    sprite->SetActionSet(Build(
        R"(<e gesture="up" cursor_mode="any"><test_trace id="before"/><test_clear_set/><test_trace id="after"/></e>)"));
    const PointerEvent event = Event("up");
    const Context context(layer, sprite);
    EXPECT_TRUE(sprite->FireEvent("arrow", &event, &context, 0, 1));
    EXPECT_EQ(TakeTestTrace(), "before clear after");
    // Shows that the clear really took effect during the call, and that the sprite did not get its
    // old set back afterwards.
    EXPECT_FALSE(sprite->GetActionSet());

    layer->SetActionSet(Build(
        R"(<e gesture="up" cursor_mode="any"><test_trace id="before"/><test_clear_set/><test_trace id="after"/></e>)"));
    // Without a sprite in the context, test_clear_set falls through to the layer's set.
    const Context layerContext(layer, nullptr);
    EXPECT_TRUE(layer->TriggerActionSet("arrow", &event, &layerContext, 0, 1));
    EXPECT_EQ(TakeTestTrace(), "before clear after");
    EXPECT_FALSE(layer->GetActionSet());
}

TEST_F(Trigger, EntryFieldsAsRead) {
    SharedPtr<ActionSet> set = Build(R"x(
        <e name="plain"/>
        <e name="count3" count="3"/>
        <e name="all" count="3" true_count="all"/>
        <e name="five" count="2" true_count="5"/>
        <e name="quarter" duration="0.25"/>
        <e name="negative" duration="-0.5"/>
        <e name="modes" cursor_mode="a|b||a" use_count="0" gesture="test_swipe[12w 7h][mouse_left]|up"/>)x");
    const ActionSetEntry* plain = set->FindEntry("plain");
    // An assertion rather than an expectation, since the pointer is dereferenced right below.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->count, kAnyCount);
    EXPECT_EQ(plain->trueCount, kAnyCount);
    EXPECT_TRUE(plain->useCount);
    EXPECT_FALSE(plain->trueList);
    // The default for true_count depends on count: a given count of 3 yields 1, while the plain
    // entry, with no count, yields kAnyCount. The word "all" or a number overrides that.
    EXPECT_EQ(set->FindEntry("count3")->trueCount, 1u);
    EXPECT_EQ(set->FindEntry("all")->trueCount, kAnyCount);
    EXPECT_EQ(set->FindEntry("five")->trueCount, 5u);
    EXPECT_EQ(set->FindEntry("quarter")->duration, 250u);
    // The field is unsigned milliseconds, so a negative duration is held at 0 instead of wrapping
    // to a huge wait.
    EXPECT_EQ(set->FindEntry("negative")->duration, 0u);
    const ActionSetEntry* modes = set->FindEntry("modes");
    // The four parts of "a|b||a" come down to two: the empty part and the repeated "a" are
    // dropped.
    EXPECT_EQ(modes->cursorModes.size(), 2u);
    EXPECT_FALSE(modes->useCount);
    ASSERT_EQ(modes->bindings.items.size(), 2u);
    const PointerEvent& swipe = modes->bindings.items[0];
    EXPECT_EQ(swipe.kind, gSwipe);
    EXPECT_EQ(swipe.width, 12.0f);
    EXPECT_EQ(swipe.height, 7.0f);
    EXPECT_EQ(swipe.inputIndex, int32_t(InputNameIds().at("mouse_left")));
    EXPECT_EQ(modes->bindings.items[1].kind, 4);
    EXPECT_EQ(set->FindEntry("nosuch"), nullptr);
}

// Width decides before height. Against a binding of 10 by 5, an event of 10 by 4 fails on height,
// and 9 by 50 fails on width however tall it is. The input is checked as well: 2 fits, 3 does not,
// and -1 passes.
TEST(GestureBindings, MatchBySizeAndInput) {
    GestureBindings b;
    ParseGestureBindings("test_swipe[10w 5h][no_such_input]", b);
    ASSERT_EQ(b.items.size(), 1u);
    EXPECT_EQ(b.items[0].inputIndex, 0);  // an unknown input name
    // Replaces the 0 left by the unknown name, so that the checks below can tell a matching input
    // from a different one.
    b.items[0].inputIndex = 2;
    EXPECT_TRUE(b.HasMatch(Event("test_swipe", 10, 5, 2)));
    EXPECT_TRUE(b.HasMatch(Event("test_swipe", 11, 0, -1)));  // a wider event needs no height
    EXPECT_FALSE(b.HasMatch(Event("test_swipe", 10, 4, 2)));
    EXPECT_FALSE(b.HasMatch(Event("test_swipe", 9, 50, 2)));
    EXPECT_FALSE(b.HasMatch(Event("test_swipe", 10, 5, 3)));
    // HasGesture takes no size, so the 10 by 5 minimum plays no part; the input still has to agree
    // unless it is -1.
    EXPECT_TRUE(b.HasGesture(gSwipe, -1));
    EXPECT_FALSE(b.HasGesture(gSwipe, 1));
    EXPECT_FALSE(b.HasPointerEvent());
    PointerEvent unknown;
    unknown.Parse("no_such_gesture");
    EXPECT_EQ(unknown.kind, 0);
    EXPECT_EQ(FindGestureId("missed"), 5);
    // Registering a known name gives back its existing id, so gSwipe stays valid.
    EXPECT_EQ(RegisterGesture("test_swipe"), gSwipe);
    EXPECT_GE(gSwipe, 6);
    GestureBindings none;
    ParseGestureBindings("", none);
    EXPECT_TRUE(none.IsEmpty());
}

// Of the five entries two become pending, the first and the last. "up" is a mouse event,
// "test_swipe|down" is left out because one of its gestures is, and "n" has a name and must be
// asked for by it.
TEST_F(Trigger, InstantiateAllSkipsNamedAndMouseEventEntries) {
    Sprite* sprite = layer->FindSprite("s");
    SharedPtr<ActionSet> set = Build(R"(
        <e gesture="test_swipe" cursor_mode="any" count="2" true_count="3" use_count="0"><test_trace id="a"/>
           <false><test_trace id="f"/></false></e>
        <e gesture="up" cursor_mode="any"><test_trace id="b"/></e>
        <e gesture="test_swipe|down" cursor_mode="any"><test_trace id="c"/></e>
        <e name="n" gesture="test_swipe" duration="0.5"><test_trace id="d"/></e>
        <e gesture="test_swipe" count_progress_bar="s" size_progress_bar="fb" time_progress_bar="mk"/>)");
    // The marker needs its target before AddEntries, which is where the listener's bars are
    // resolved to sprites.
    static_cast<sprites::Marker*>(layer->FindSprite("mk"))->SetSprite(layer->FindSprite("fb"));
    const Context context(layer, sprite);
    TriggerTable table;
    table.AddEntries(*set, context);
    ASSERT_EQ(table.GetPending().size(), 2u);
    // This refers into the pending list, which AddNamedEntry below makes longer and may move, so
    // it must not be read after that call.
    const GestureListener& first = table.GetPending()[0];
    EXPECT_EQ(first.count, 2);
    // The countdown begins at the full count, and the uses begin at true_count, with initialUses
    // holding the same 3.
    EXPECT_EQ(first.remaining, 2);
    EXPECT_EQ(first.uses, 3);
    EXPECT_EQ(first.initialUses, 3);
    EXPECT_FALSE(first.replay);
    EXPECT_EQ(first.GetContext(), context);
    // Compared by pointer: the listener shares the entry's lists rather than building copies.
    EXPECT_EQ(first.trueList.Get(), set->GetEntries()[0]->trueList.Get());
    EXPECT_EQ(first.falseList.Get(), set->GetEntries()[0]->falseList.Get());
    // Adding an entry neither starts its clock nor marks it as fired.
    EXPECT_EQ(first.startTime, 0u);
    EXPECT_FALSE(first.fired);
    // Any count: -1 in both.
    EXPECT_EQ(table.GetPending()[1].count, -1);
    EXPECT_EQ(table.GetPending()[1].uses, -1);
    // Progress bars are flipbooks only; a marker stands for its flipbook target.
    EXPECT_EQ(table.GetPending()[1].countBar, nullptr);
    EXPECT_EQ(table.GetPending()[1].sizeBar, layer->FindSprite("fb"));
    EXPECT_EQ(table.GetPending()[1].timeBar, layer->FindSprite("fb"));

    // Asking by name adds the entry that AddEntries passed over, at the end of the list; its 0.5
    // seconds become 500 milliseconds.
    table.AddNamedEntry(*set, "n", context);
    ASSERT_EQ(table.GetPending().size(), 3u);
    EXPECT_EQ(table.GetPending()[2].duration, 500u);
    // An unknown name is ignored and leaves the table as it was.
    table.AddNamedEntry(*set, "nosuch", context);
    EXPECT_EQ(table.GetPending().size(), 3u);
    // Filling the table runs none of the entries' lists.
    EXPECT_EQ(TakeTestTrace(), "");
}

}  // namespace
}  // namespace orvel
