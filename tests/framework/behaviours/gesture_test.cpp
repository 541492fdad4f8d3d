// Gesture recognition on the pointer the framework window builds, fed through
// the window's mouse handlers with the frame clock set by the test: the
// tables and their registration, bindings, click and hold, sequences and the
// stroke recognisers. Deliveries are read from the global trigger table (a
// traced global action set and the table's counts).
#include "framework/behaviours/gesture.h"
#include "framework/behaviours/strokes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/core/nodehandler.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/sysconfig.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
#include "framework/scene/resourcelayer.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/scene/pointerkit.h"

namespace orvel {
namespace {

using test::MakeSet;

// Parse writes into a default-constructed event, so the parsing tests see exactly what one binding
// text sets and what it leaves at its default.
PointerEvent Parsed(const char* text) {
    PointerEvent e;
    e.Parse(text);
    return e;
}

GestureBindings Bindings(const char* text) {
    GestureBindings b;
    ParseGestureBindings(text, b);
    return b;
}

// Fires the configuration event with the document (null: no file).
void LoadGestureConfig(const char* xml) {
    // A null xml skips parsing and fires the event with a null root, the case of a missing
    // configuration file. The document is released only when one was parsed, and only after the
    // listeners have run, because they read the tree during Fire.
    XmlDocumentId id = 0;
    XmlNode* root = xml ? ParseText(xml, &id) : nullptr;
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(root));
    if (root) ReleaseXmlDocument(id);
}

const GestureSequence* Declare(const std::string& xml) {
    // The document is released before the sequence is returned, so callers may read the result
    // (its name, for instance) only because it does not live in the XML tree. Null means that the
    // text did not parse or that the sequence was rejected.
    XmlDocumentId id = 0;
    XmlNode* root = ParseText(xml, &id);
    const GestureSequence* s = root ? ReadGestureSequence(root) : nullptr;
    if (root) ReleaseXmlDocument(id);
    return s;
}

// Ids are one-based positions in the built-in table and 0 means unknown: "over" is 1 and "figure8"
// is 23. Inserting a name in the middle would shift the ids after it, which this loop catches in
// both lookup directions.
TEST(GestureTables, BuiltInIdsAndThePointersRecognisersInOrder) {
    const char* names[] = {"over",        "out",        "down",       "up",          "missed",   "circle",
                           "any",         "click",      "hold",       "side_side",   "infinity", "sweep_left",
                           "sweep_right", "swipe_down", "swipe_left", "swipe_right", "swipe_up", "drag_down",
                           "drag_left",   "drag_right", "drag_up",    "up_down",     "figure8"};
    for (int32_t i = 0; i < 23; ++i) {
        EXPECT_EQ(FindGestureId(names[i]), i + 1) << names[i];
        EXPECT_EQ(GestureName(i + 1), names[i]);
    }
    EXPECT_EQ(FindGestureId("nothere"), 0);
    // The recognisers deliver by the named constants, not by looking names up.
    const std::pair<int32_t, const char*> builtIn[] = {
        {kGestureCircle, "circle"},
        {kGestureAny, "any"},
        {kGestureClick, "click"},
        {kGestureHold, "hold"},
        {kGestureSideSide, "side_side"},
        {kGestureInfinity, "infinity"},
        {kGestureSweepLeft, "sweep_left"},
        {kGestureSweepRight, "sweep_right"},
        {kGestureSwipeDown, "swipe_down"},
        {kGestureSwipeLeft, "swipe_left"},
        {kGestureSwipeRight, "swipe_right"},
        {kGestureSwipeUp, "swipe_up"},
        {kGestureDragDown, "drag_down"},
        {kGestureDragLeft, "drag_left"},
        {kGestureDragRight, "drag_right"},
        {kGestureDragUp, "drag_up"},
        {kGestureUpDown, "up_down"},
        {kGestureFigure8, "figure8"},
    };
    for (const auto& [id, name] : builtIn) EXPECT_EQ(GestureName(id), name);
    // Input names have their own id table, also starting at 1. The left button is the single
    // entry, and the later tests pass 1 as the input of its events.
    EXPECT_EQ(FindInputId("mouse_left"), 1u);
    EXPECT_EQ(InputNameIds().size(), 1u);

    // A pointer builds its own recognisers, and their order is fixed. typeid on the dereferenced
    // pointer compares the dynamic type; BackAndForth appears twice, at 2 and 5, since one
    // instance serves each axis.
    Pointer pointer;
    const std::vector<Recognizer*>& r = pointer.GetRecognizers();
    // Asserted rather than expected, because the lines below index up to r[6].
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(typeid(*r[0]), typeid(gestures::Circle));
    EXPECT_EQ(typeid(*r[1]), typeid(gestures::Sequence));
    EXPECT_EQ(typeid(*r[2]), typeid(gestures::BackAndForth));
    EXPECT_EQ(typeid(*r[3]), typeid(gestures::Sweep));
    EXPECT_EQ(typeid(*r[4]), typeid(gestures::Swipe));
    EXPECT_EQ(typeid(*r[5]), typeid(gestures::BackAndForth));
    // Asserted because the static_cast on the next line is valid only if the object really is a
    // ClickHold.
    ASSERT_EQ(typeid(*r[6]), typeid(gestures::ClickHold));
    EXPECT_EQ(static_cast<gestures::ClickHold*>(r[6])->GetInput(), 1u);

    // A resource item: resource layers (the game data too) read it, after the
    // elements before it; the plain layer table does not know it.
    XmlDocumentId id = 0;
    // The same element is offered to both handler tables. The target layer is null in both calls,
    // so accepting the element must not require a layer at this stage.
    XmlNode* e = ParseText("<gesture_sequence name=\"x\"/>", &id);
    bool serial = false;
    EXPECT_FALSE(NodeHandler<Layer>::Instance().BeginElement(e, static_cast<Layer*>(nullptr), &serial));
    EXPECT_TRUE(NodeHandler<ResourceLayer>::Instance().BeginElement(e, static_cast<ResourceLayer*>(nullptr), &serial));
    EXPECT_TRUE(serial);
    ReleaseXmlDocument(id);
}

// Each row gives the text and the four fields it must produce. The input is -1 without a bracket,
// the input's id for a known name, and 0 for a bracket holding only sizes or an unknown name such
// as pen. A number ending in w is a width; one ending in h, in another letter or in nothing is a
// height, so "x[7q]" gives height 7. An unregistered gesture name gives kind 0, but its bracket is
// still parsed.
TEST(GestureBinding, ParseRows) {
    struct Row {
        const char* text;
        int32_t kind;
        float width, height;
        int32_t variant;
    };
    const int32_t click = FindGestureId("click");
    const Row rows[] = {
        {"click", click, 0, 0, -1},
        {"click[mouse_left]", click, 0, 0, 1},
        {"click[pen]", click, 0, 0, 0},
        {"swipe_left[120w 40h]", FindGestureId("swipe_left"), 120, 40, 0},
        {"swipe_left[120w][mouse_left]", FindGestureId("swipe_left"), 120, 0, 1},
        {"x[7]", 0, 0, 7, 0},
        {"x[7q]", 0, 0, 7, 0},
        {"nothere", 0, 0, 0, -1},
        // Data-file digits saturate; an unclosed bracket runs to the end.
        {"x[99999999999w]", 0, 2147483647.0f, 0, 0},
        {"x[5", 0, 0, 5, 0},
        {"hold[3w 4", FindGestureId("hold"), 3, 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const PointerEvent e = Parsed(row.text);
        EXPECT_EQ(e.kind, row.kind);
        EXPECT_FLOAT_EQ(e.width, row.width);
        EXPECT_FLOAT_EQ(e.height, row.height);
        EXPECT_EQ(e.inputIndex, row.variant);
    }
}

// A binding without a bracket accepts the event's input 1, while one naming mouse_left refuses
// input 2. A list matches as soon as one of its alternatives does.
TEST(GestureBinding, ListsMatchByIdSizeAndInput) {
    const int32_t click = FindGestureId("click");
    const int32_t hold = FindGestureId("hold");
    const int32_t swipeLeft = FindGestureId("swipe_left");
    const GestureBindings either = Bindings("click|hold[mouse_left]");
    EXPECT_TRUE(either.HasMatch(PointerEvent(click, 0, 0, 1)));
    EXPECT_TRUE(either.HasMatch(PointerEvent(hold, 0, 0, 1)));
    EXPECT_FALSE(either.HasMatch(PointerEvent(hold, 0, 0, 2)));
    EXPECT_FALSE(either.HasMatch(PointerEvent(FindGestureId("any"), 0, 0, 1)));
    // A bracket of sizes leaves the binding's input at 0: sizes alone are
    // compared here on events of any input.
    const GestureBindings wide = Bindings("swipe_left[120w]");
    // Sizes are minimums, and width decides before height. For 120w 40h, a width of 121 matches
    // even with height 0, while at exactly 120 the height is compared too, so 39 fails and 40
    // passes.
    EXPECT_FALSE(wide.HasMatch(PointerEvent(swipeLeft, 100, 30, -1)));
    EXPECT_TRUE(wide.HasMatch(PointerEvent(swipeLeft, 120, 0, -1)));
    EXPECT_TRUE(Bindings("swipe_left[120w 40h]").HasMatch(PointerEvent(swipeLeft, 121, 0, -1)));
    EXPECT_FALSE(Bindings("swipe_left[120w 40h]").HasMatch(PointerEvent(swipeLeft, 120, 39, -1)));
    EXPECT_TRUE(Bindings("swipe_left[mouse_left][120w 40h]").HasMatch(PointerEvent(swipeLeft, 120, 40, 1)));
}

// With neuter set, swipe_left parses as any, while a plain button event such as down keeps its
// kind. The hold threshold is written in seconds and stored in milliseconds, so 0.25 becomes 250.
// A configuration without the gestures element puts the defaults 2 and 400 back instead of keeping
// the previous values.
TEST(GestureSettingsFromConfig, NeuterAndThresholds) {
    LoadGestureConfig("<sysconfig><gestures neuter=\"1\" click_move_limit=\"4\" hold_threshold=\"0.25\"/></sysconfig>");
    EXPECT_EQ(Parsed("swipe_left").kind, FindGestureId("any"));
    EXPECT_EQ(Parsed("down").kind, kMouseDown);
    EXPECT_EQ(GetGestureSettings().clickMoveLimit, 4);
    EXPECT_EQ(GetGestureSettings().holdThreshold, 250);
    LoadGestureConfig("<sysconfig/>");
    EXPECT_EQ(Parsed("swipe_left").kind, FindGestureId("swipe_left"));
    EXPECT_EQ(GetGestureSettings().clickMoveLimit, 2);
    EXPECT_EQ(GetGestureSettings().holdThreshold, 400);
    // Listeners must accept a null root, which stands for no configuration at all.
    LoadGestureConfig(nullptr);
    EXPECT_FALSE(GetGestureSettings().neuter);
}

TEST(GestureSettingsFromConfig, TheBundledGameWritesTheDefaultsOut) {
    std::ifstream file(std::string(HV_SOURCE_DIR) + "/assets/sysconfig.ogc");
    std::stringstream text;
    text << file.rdbuf();
    XmlDocumentId id = 0;
    XmlNode* root = ParseText(text.str(), &id);
    ASSERT_NE(root, nullptr);
    XmlNode* gestures = root->FindChild("gestures");
    ASSERT_NE(gestures, nullptr);
    // A missing attribute would also load as its default, so the value checks below could not tell
    // it from one written out. Presence is therefore checked separately.
    for (const char* attribute : {"neuter", "click_move_limit", "hold_threshold"})
        EXPECT_NE(gestures->GetAttribute(attribute), nullptr) << attribute;
    // Values that differ from the defaults in all three fields, so the expectations below can hold
    // only if the event really replaces them.
    SetGestureSettings(GestureSettings{true, 9, 9});
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(root));
    ReleaseXmlDocument(id);
    EXPECT_FALSE(GetGestureSettings().neuter);
    EXPECT_EQ(GetGestureSettings().clickMoveLimit, 2);
    EXPECT_EQ(GetGestureSettings().holdThreshold, 400);
}

// ---- on the window's pointer --------------------------------------------------------------------

class GestureInput : public test::FrameworkAppTest {
protected:
    GestureInput() : FrameworkAppTest("hv_gesture_") {}

    // The aspect and display rectangle are set before the window is created, and the pointer under
    // test is the window's own, not a separate one. Taking the trace at the end discards its
    // result and leaves it empty for the test.
    void SetUp() override {
        FrameworkAppTest::SetUp();
        SetGameAspect(4.0f, 3.0f);
        ComputeDisplayRect();
        window_ = static_cast<OrvelWindow*>(OrvelWindow::Create());
        Dispatcher::Instance().DropAll();
        pointer_ = window_->GetPointer();
        ASSERT_NE(pointer_, nullptr);
        test::UseTestFrameClock(true);
        TakeTestTrace();
    }
    void TearDown() override {
        // Gesture sequences, settings, layers and action runs are shared by the whole process, so
        // each is put back here; a sequence or a neuter flag left over would change the next test.
        // The base class is torn down last, mirroring SetUp.
        SetGlobalActionSet(SharedPtr<ActionSet>());
        RemoveAllLayers();
        StopAllActionRuns();
        delete window_;
        ShutdownPointers();
        ClearGestureSequences(EventShutdownArgListType());
        SetGestureSettings(GestureSettings());
        SetFrameworkWindowCreated(false);
        ResetWindowState();
        test::UseTestFrameClock(false);
        FrameworkAppTest::TearDown();
    }

    // A global entry per binding, each tracing its binding text as it fires.
    void Trace(const std::vector<std::string>& bindings) {
        // The binding text serves both as the gesture attribute and as the traced id, so the
        // expected strings in the tests are simply the bindings in the order they fired.
        std::string xml = "<set>";
        for (const std::string& b : bindings)
            xml += "<e gesture=\"" + b + "\" cursor_mode=\"any\"><test_ctx id=\"" + b + "\"/></e>";
        SetGlobalActionSet(MakeSet(xml + "</set>"));
        UpdatePointers();  // the set's listeners join the table
        // Throws away whatever was traced while the set was being installed, so Fired reports only
        // later deliveries.
        TakeTestTrace();
    }
    // The trace without the contexts (the global set has none).
    std::string Fired() {
        // Taking the trace also empties it, so two calls in a row report separate stretches of
        // input. Each entry ends in the four characters of an empty context, which are cut out:
        // "click:-/- any:-/-" becomes "click any".
        std::string trace = TakeTestTrace();
        for (size_t at; (at = trace.find(":-/-")) != std::string::npos;) trace.erase(at, 4);
        return trace;
    }
    // Null means that the table has no entry for the gesture, which is not the same as an entry
    // whose count is 0; the drag tests depend on the difference. The pointer refers into the table
    // itself, so look it up again after further input instead of keeping it.
    const GestureCount* Counted(const char* gesture) {
        const auto& counts = GetGlobalTriggerTable().GetCounts();
        auto it = counts.find(FindGestureId(gesture));
        return it != counts.end() ? &it->second : nullptr;
    }
    // Reads 0 both for a missing entry and for an entry without occurrences. Use Counted where the
    // two must be told apart.
    uint32_t Count(const char* gesture) {
        const GestureCount* c = Counted(gesture);
        return c ? c->count : 0u;
    }
    // Down and Up pass a default point, so a test first moves to where the press should happen.
    // The drag widths below are measured from that last move, not from the point given to Down.
    void Move(int x, int y) { window_->OnMouseMove(CV50::TWindowPoint{x, y}); }
    void Down() { window_->OnMouseDown(CV50::TWindowPoint{}); }
    void Up() { window_->OnMouseUp(CV50::TWindowPoint{}); }
    // Absolute points; the first one is a jump from wherever the pointer was.
    void Walk(const std::vector<IntPoint>& points) {
        for (const IntPoint& p : points) Move(p.x, p.y);
    }
    // The indices of the points after which the gesture fired.
    std::vector<size_t> FiredAt(const std::vector<IntPoint>& points, const char* gesture) {
        // A change in either direction is recorded, so a gesture being retracted would show up as
        // well as one firing.
        std::vector<size_t> at;
        for (size_t i = 0; i < points.size(); ++i) {
            const uint32_t before = Count(gesture);
            Move(points[i].x, points[i].y);
            if (Count(gesture) != before) at.push_back(i);
        }
        return at;
    }
    void Frame(uint32_t ms) {
        // The clock has to be set before the update, because holds are timed against the frame
        // clock during UpdatePointers.
        test::SetFrameNow(ms);
        UpdatePointers();
    }

    OrvelWindow* window_ = nullptr;
    Pointer* pointer_ = nullptr;
};

// Points from a start by relative steps; swap exchanges the axes.
std::vector<IntPoint> Steps(IntPoint start, const std::vector<IntPoint>& steps, bool swap = false) {
    // The start point is part of the result, so n steps give n + 1 points. With swap, both the
    // start and each step are mirrored: start (300, 100) and step (0, 40) give (100, 300) and then
    // (140, 300), turning a vertical path into the same horizontal one.
    if (swap) start = IntPoint{start.y, start.x};
    std::vector<IntPoint> points{start};
    for (IntPoint s : steps) {
        if (swap) s = IntPoint{s.y, s.x};
        start = IntPoint{start.x + s.x, start.y + s.y};
        points.push_back(start);
    }
    return points;
}

// Parentheses select the count-and-value constructor of the vector; n must not be negative, since
// it is converted to an unsigned size.
std::vector<IntPoint> Repeat(IntPoint step, int n) { return std::vector<IntPoint>(size_t(n), step); }

std::vector<IntPoint> Join(std::initializer_list<std::vector<IntPoint>> parts) {
    std::vector<IntPoint> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A click is delivered before the any that accompanies it. In the moved presses, 6 pixels exceeds
// the default limit of 2 on either axis, and coming back to the start before the release does not
// make the press a click again.
TEST_F(GestureInput, ClickThenAnyAndAMovedPressOnlyAny) {
    Trace({"click", "any"});
    Move(100, 100);
    Down();
    Up();
    EXPECT_EQ(Fired(), "click any");
    for (IntPoint step : {IntPoint{6, 0}, IntPoint{0, 6}}) {
        Down();
        Move(100 + step.x, 100 + step.y);
        Move(100, 100);
        Up();
        EXPECT_EQ(Fired(), "any");
    }
}

// The press is at 2000 and the threshold is 400 ms: 2399 is one short and 2400 holds. The 6-pixel
// move takes the hold back, so its count drops to 0, and restarts the timing at 2400, so the next
// hold comes at 2800 and not at 2799. The release ends that hold and delivers any without a click.
TEST_F(GestureInput, AStillPressHoldsAMoveEndsItAndRestHoldsAgain) {
    Trace({"click", "any", "hold"});
    Move(100, 100);
    Frame(2000);
    Down();
    Frame(2399);
    EXPECT_EQ(Fired(), "");
    Frame(2400);
    UpdatePointers();  // the tick runs twice a frame: one hold
    EXPECT_EQ(Fired(), "hold");
    EXPECT_EQ(Count("hold"), 1u);
    Move(106, 100);
    EXPECT_EQ(Count("hold"), 0u);
    Frame(2799);
    EXPECT_EQ(Fired(), "");
    Frame(2800);
    EXPECT_EQ(Fired(), "hold");
    Up();
    EXPECT_EQ(Fired(), "any");
    EXPECT_EQ(Count("hold"), 0u);
}

// The clock wraps 256 ms after the press, so the two later frames read 143 and 144. The elapsed
// time must be taken as an unsigned 32-bit difference, which still gives 399 and 400.
TEST_F(GestureInput, AHoldThresholdAcrossTheClocksWrap) {
    Trace({"hold"});
    Move(100, 100);
    Frame(0xFFFFFF00u);
    Down();
    Frame(0xFFFFFF00u + 399u);
    EXPECT_EQ(Fired(), "");
    Frame(0xFFFFFF00u + 400u);  // past the wrap
    EXPECT_EQ(Fired(), "hold");
    Up();
}

// ---- sequences ----------------------------------------------------------------------------------

class SequenceInput : public GestureInput {
protected:
    // Three plain gestures that no recogniser produces, so a test can feed sequences step by step
    // without mouse input getting in between.
    void SetUp() override {
        GestureInput::SetUp();
        a_ = RegisterGesture("step_a");
        b_ = RegisterGesture("step_b");
        x_ = RegisterGesture("step_x");
    }
    void Deliver(int32_t id) { pointer_->DeliverInputEvent(id, 0.0f, 0.0f, -1, 1); }
    // The deliveries of the sequence's gesture over the run of ids.
    std::vector<int> Run(const char* name, const std::vector<int32_t>& ids) {
        // Returns indices into ids. The sequence's gesture is counted within the Deliver call that
        // completes it, so comparing the count around each call finds the exact step.
        std::vector<int> fired;
        for (size_t i = 0; i < ids.size(); ++i) {
            const uint32_t before = Count(name);
            Deliver(ids[i]);
            if (Count(name) != before) fired.push_back(int(i));
        }
        return fired;
    }
    int32_t a_ = 0, b_ = 0, x_ = 0;
};

TEST_F(SequenceInput, StepsCountsStartsAndBreaks) {
    // The ids are known only after registration in SetUp, so each case holds a function that
    // builds its list from them. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    struct Case {
        const char* xml;
        std::vector<int32_t> (*ids)(int32_t a, int32_t b, int32_t x);
        std::vector<int> fired;
    };
    const Case cases[] = {
        {"<gesture_sequence name=\"s1\"><s gesture=\"step_a\"/><s gesture=\"step_b\"/></gesture_sequence>",
         [](int32_t a, int32_t b, int32_t) {
             // The leading step_b is ignored because a sequence starts at its first step. After
             // completing at index 2 it starts over and completes again at 4.
             return std::vector<int32_t>{b, a, b, a, b};
         },
         {2, 4}},
        {"<gesture_sequence name=\"s2\" count_each=\"1\"><s gesture=\"step_a\"/><s gesture=\"step_b\"/>"
         "</gesture_sequence>",
         [](int32_t a, int32_t b, int32_t) {
             // With count_each, a delivery follows every matched step and not just the last, hence
             // both indices.
             return std::vector<int32_t>{a, b};
         },
         {0, 1}},
        {"<gesture_sequence name=\"s3\"><s gesture=\"step_a\" count=\"2\"/><s gesture=\"step_b\"/>"
         "</gesture_sequence>",
         [](int32_t a, int32_t b, int32_t) {
             // The first step needs two occurrences, so the step_b at index 1, after a single
             // step_a, completes nothing.
             return std::vector<int32_t>{a, b, a, a, b};
         },
         {4}},
        {"<gesture_sequence name=\"s4\" start_anywhere=\"1\"><s gesture=\"step_a\"/><s gesture=\"step_b\"/>"
         "</gesture_sequence>",
         [](int32_t a, int32_t b, int32_t) {
             // With start_anywhere the run may begin at the second step and wrap round to the
             // first, so b then a is a full cycle.
             return std::vector<int32_t>{b, a};
         },
         {1}},
        {"<gesture_sequence name=\"s5\" break_gesture=\"step_x\"><s gesture=\"step_a\"/><s gesture=\"step_b\"/>"
         "</gesture_sequence>",
         [](int32_t a, int32_t b, int32_t x) {
             // The break gesture drops the progress made by the first step_a, so the step_b after
             // it counts for nothing and a new a, b pair is needed.
             return std::vector<int32_t>{a, x, b, a, b};
         },
         {4}},
        {"<gesture_sequence name=\"s6\"/>",
         [](int32_t a, int32_t b, int32_t) {
             // A sequence without steps can be declared but never completes.
             return std::vector<int32_t>{a, b};
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Sequences from earlier cases stay registered and hear these deliveries too. Their
        // distinct names keep the counts apart.
        const GestureSequence* s = Declare(c.xml);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Run(s->name.c_str(), c.ids(a_, b_, x_)), c.fired);
    }
}

// Two completed runs leave a count of 2. With reset_on_break, the break clears that count to 0 in
// addition to dropping progress.
TEST_F(SequenceInput, ABreakWithResetRetractsTheSequencesGesture) {
    Declare(
        "<gesture_sequence name=\"knocks\" break_gesture=\"step_x\" reset_on_break=\"1\">"
        "<s gesture=\"step_a\"/><s gesture=\"step_b\"/></gesture_sequence>");
    Run("knocks", {a_, b_, a_, b_});
    EXPECT_EQ(Count("knocks"), 2u);
    Deliver(x_);
    EXPECT_EQ(Count("knocks"), 0u);
}

// A press and release delivers more than one event, yet the any step completes only once for each.
// The sequence that waits for its own gesture shows the recursion limit: the delivery from outside
// is traced, its completion delivers the gesture once more, and that second delivery does not feed
// the sequence again, so the total is 2.
TEST_F(SequenceInput, AnAnyStepDeliversOncePerCycleAndNeverRecurses) {
    Declare("<gesture_sequence name=\"every\"><s gesture=\"any\"/></gesture_sequence>");
    Declare("<gesture_sequence name=\"self\"><s gesture=\"self\"/></gesture_sequence>");
    Trace({"every", "self"});
    Move(100, 100);
    Down();
    Up();
    Down();
    Up();
    EXPECT_EQ(Fired(), "every every");
    Deliver(FindGestureId("self"));
    EXPECT_EQ(Fired(), "self self");
    EXPECT_EQ(Count("self"), 2u);
}

TEST_F(SequenceInput, KnockOfTwoClicksDeclaredAfterThePointer) {
    const Pointer* before = pointer_;
    // A sequence without a name has no gesture to deliver and is rejected with null.
    EXPECT_EQ(Declare("<gesture_sequence><s gesture=\"click\"/></gesture_sequence>"), nullptr);
    Declare("<gesture_sequence name=\"knock\"><s gesture=\"click\"/><s gesture=\"click\"/></gesture_sequence>");
    ASSERT_EQ(pointer_, before);
    // The declaration has to come first: it registers the name, and a binding to an unregistered
    // name would parse to kind 0.
    Trace({"knock"});
    Move(100, 100);
    Down();
    Up();
    EXPECT_EQ(Fired(), "");
    Down();
    Up();
    EXPECT_EQ(Fired(), "knock");
}

// ---- strokes ------------------------------------------------------------------------------------

TEST_F(GestureInput, AStraightPressedStrokeDragsThenSwipes) {
    // The name pen is not a known input, so that binding must stay silent while the mouse_left one
    // fires on the release.
    Trace({"drag_right", "swipe_right[mouse_left]", "swipe_right[pen]"});
    Move(200, 300);
    Down();
    std::vector<float> widths;
    for (int x = 210; x <= 300; x += 10) {
        Move(x, 300);
        // Asserted because the entry is dereferenced on the next lines, and it does not exist
        // until the drag has been recognised.
        ASSERT_NE(Counted("drag_right"), nullptr);
        widths.push_back(Counted("drag_right")->width);
        EXPECT_EQ(Counted("drag_right")->height, 0.0f);
    }
    EXPECT_EQ(widths, (std::vector<float>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(Count("drag_right"), 1u);  // updates add nothing
    Up();
    // The release retracts the drag and delivers the swipe in its place, with the full extent of
    // 100 from the press at 200 to 300.
    EXPECT_EQ(Count("drag_right"), 0u);
    EXPECT_EQ(Count("swipe_right"), 1u);
    EXPECT_EQ(Counted("swipe_right")->width, 100.0f);
    EXPECT_EQ(Counted("swipe_right")->height, 0.0f);
    EXPECT_EQ(Fired(), std::string("drag_right ") +
                           "drag_right drag_right drag_right drag_right drag_right "
                           "drag_right drag_right drag_right drag_right "
                           "swipe_right[mouse_left]");
}

// A drag's updates reach the tables as they stand: a listener joining
// mid-drag hears them, and counts forgotten mid-drag come back with the
// update's size and no occurrence.
TEST_F(GestureInput, ADragsUpdatesFollowTablesChangedMidDrag) {
    Move(200, 300);
    Down();
    Move(210, 300);
    Move(220, 300);
    Move(230, 300);
    // Widths are measured from the press at 200, so 230 gives 30. They keep counting from there
    // through all the table changes below, because the extent belongs to the recogniser and not to
    // the table.
    EXPECT_EQ(Counted("drag_right")->width, 30.0f);
    Trace({"drag_right"});
    Move(240, 300);
    EXPECT_EQ(Fired(), "drag_right");
    SetGlobalActionSet(SharedPtr<ActionSet>());
    Move(250, 300);
    Move(260, 300);
    EXPECT_EQ(Fired(), "");
    ASSERT_NE(Counted("drag_right"), nullptr);
    EXPECT_EQ(Counted("drag_right")->width, 60.0f);
    EXPECT_EQ(Count("drag_right"), 0u);  // forgotten with the set; updates add nothing
    // A layer transition removes the entry altogether, and the next move creates it again with the
    // current size. The stroke itself goes on, so the release still delivers its swipe.
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    EXPECT_EQ(Counted("drag_right"), nullptr);
    Move(270, 300);
    ASSERT_NE(Counted("drag_right"), nullptr);
    EXPECT_EQ(Counted("drag_right")->width, 70.0f);
    Up();
    EXPECT_EQ(Count("swipe_right"), 1u);
}

// Each step of (12, -10) points about 39.8 degrees off the horizontal, too far from either axis
// for a drag or swipe, although the stroke covers 96 by 80 pixels. The first walked point equals
// the press point, so it adds no movement.
TEST_F(GestureInput, ADriftOfFortyDegreesIsNoSwipe) {
    Move(200, 300);
    Down();
    Walk(Steps(IntPoint{200, 300}, Repeat(IntPoint{12, -10}, 8)));
    Up();
    EXPECT_EQ(Counted("drag_right"), nullptr);
    EXPECT_EQ(Counted("drag_up"), nullptr);
    EXPECT_EQ(Count("swipe_right") + Count("swipe_up"), 0u);
}

// At 190 the extent along the drag's direction would be -10 and is reported as 0. Releasing there
// ends the drag without a swipe.
TEST_F(GestureInput, BackPastTheStartTheDragReportsNoExtent) {
    Move(200, 300);
    Down();
    Move(210, 300);
    Move(220, 300);
    EXPECT_EQ(Counted("drag_right")->width, 20.0f);
    Move(190, 300);
    EXPECT_EQ(Counted("drag_right")->width, 0.0f);
    Up();
    EXPECT_EQ(Count("swipe_right"), 0u);
    EXPECT_EQ(Count("drag_right"), 0u);
}

// A move of 4 pixels creates no entry, while reaching 210 starts the drag. After the jump the
// recogniser has no stroke left, so the release neither delivers a swipe nor retracts the drag.
TEST_F(GestureInput, SmallStepsUnseenAndAJumpForgetsTheStroke) {
    Move(200, 300);
    Down();
    Move(204, 300);
    EXPECT_EQ(Counted("drag_right"), nullptr);
    Move(210, 300);
    EXPECT_EQ(Count("drag_right"), 1u);
    Move(290, 300);  // 80 pixels: the recognisers start over
    Up();
    EXPECT_EQ(Count("swipe_right"), 0u);
    EXPECT_EQ(Count("drag_right"), 1u);  // a reset does not end the drag
}

// Eight points around (300, 300), radius 30, from the upper left.
std::vector<IntPoint> CirclePoints(bool clockwise, int n) {
    // Listed clockwise as seen on screen, where y grows downwards.
    const IntPoint around[] = {{-21, -21}, {0, -30}, {21, -21}, {30, 0}, {21, 21}, {0, 30}, {-21, 21}, {-30, 0}};
    std::vector<IntPoint> points;
    for (int i = 0; i < n; ++i) {
        // Walks the table backwards for the other direction. The outer remainder keeps i = 0 at
        // index 0 instead of 8, one past the end; i = 1 then gives index 7, the point (270, 300).
        const IntPoint o = around[clockwise ? i % 8 : (8 - i % 8) % 8];
        points.push_back(IntPoint{300 + o.x, 300 + o.y});
    }
    return points;
}

TEST_F(GestureInput, CirclesCountQuadrantStepsInOneDirection) {
    // Counter-clockwise: four quadrant steps; clockwise from a reset: the first
    // step only sets the direction, so five; then every four (eight points).
    EXPECT_EQ(FiredAt(CirclePoints(false, 18), "circle"), (std::vector<size_t>{7, 15}));
    // A jump of over 300 pixels, so the clockwise run starts from a reset and does not continue
    // the previous circle. Two points make one quadrant step: five steps end at index 9, and four
    // more at 17.
    Move(600, 600);
    EXPECT_EQ(FiredAt(CirclePoints(true, 18), "circle"), (std::vector<size_t>{9, 17}));
}

// The vertical path of the loop tests: down with zigzags, a smooth turn at the
// bottom, up, a smooth turn at the top (either way), down again.
std::vector<IntPoint> LoopPath(int zigzags, bool topClockwise, bool swap) {
    // Each zigzag goes 40 down and 30 to alternating sides. At 50 pixels these are the longest
    // steps in the path, and they must stay well short of the 80-pixel jump that resets the
    // recognisers.
    std::vector<IntPoint> zig;
    for (int i = 0; i < zigzags; ++i) zig.push_back(IntPoint{i % 2 == 0 ? 30 : -30, 40});
    // The bottom turn moves 85 to the left. A clockwise top turn moves 85 back to the right and
    // closes the loop, while the other one moves a further 85 to the left.
    const std::vector<IntPoint> bottom = {{-19, 23}, {-30, 5}, {-26, -15}, {-10, -28}, {0, -30}};
    const std::vector<IntPoint> top = topClockwise
                                          ? std::vector<IntPoint>{{19, -23}, {30, -5}, {26, 15}, {10, 28}, {0, 30}}
                                          : std::vector<IntPoint>{{-19, -23}, {-30, -5}, {-26, 15}, {-10, 28}, {0, 30}};
    return Steps(IntPoint{300, 100},
                 Join({{{0, 40}}, zig, Repeat({0, 40}, 6), bottom, Repeat({0, -40}, 8), top, Repeat({0, 40}, 8)}),
                 swap);
}

// The gesture fires once for three to five crossings; the cases with 2 and 6 lie just outside that
// range. The same paths with swapped axes must give infinity instead of figure8.
TEST_F(GestureInput, LoopsCountCentreCrossings) {
    struct Case {
        int zigzags;
        bool topClockwise;
        int crossings;
    };
    const Case cases[] = {{0, true, 2}, {3, false, 3}, {5, false, 5}, {5, true, 6}};
    for (bool swap : {false, true}) {
        const char* gesture = swap ? "infinity" : "figure8";
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << gesture << " with " << c.crossings << " crossings");
            // Counts add up across the cases, so each one compares with its own starting value.
            const uint32_t before = Count(gesture);
            Walk(LoopPath(c.zigzags, c.topClockwise, swap));
            EXPECT_EQ(Count(gesture) - before, c.crossings >= 3 && c.crossings <= 5 ? 1u : 0u);
            // A far jump, so the next case does not inherit crossings from this one.
            Move(900, 700);
        }
    }
}

// The path runs 240 down, 480 up and 480 down, one reversal at each end, and counts once. No
// button is pressed, so this stroke is recognised from plain movement.
TEST_F(GestureInput, BackAndForthWithAReversalPerHalfStroke) {
    for (bool swap : {false, true}) {
        const char* gesture = swap ? "side_side" : "up_down";
        // Neither the loop nor the other axis's recogniser, hearing the same moves, fires.
        const char* const others[] = {swap ? "up_down" : "side_side", swap ? "figure8" : "infinity",
                                      swap ? "infinity" : "figure8"};
        uint32_t othersBefore[3];
        for (int i = 0; i < 3; ++i) othersBefore[i] = Count(others[i]);
        SCOPED_TRACE(gesture);
        const uint32_t before = Count(gesture);
        Walk(Steps(IntPoint{300, 100}, Join({Repeat({0, 40}, 6), Repeat({0, -40}, 12), Repeat({0, 40}, 12)}), swap));
        EXPECT_EQ(Count(gesture) - before, 1u);
        Move(900, 700);
        // Two reversals in one half-stroke drop it.
        Walk(Steps(IntPoint{300, 100},
                   Join({Repeat({0, 40}, 6), {{0, -40}, {0, 40}}, Repeat({0, -40}, 12), Repeat({0, 40}, 12)}), swap));
        // The starting count was taken before the first walk, so a difference still at 1 means
        // that the second walk added nothing.
        EXPECT_EQ(Count(gesture) - before, 1u);
        Move(900, 700);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Count(others[i]), othersBefore[i]) << others[i];
    }
}

// The firing arcs turn by about 30 degrees per step, from 45 degrees downwards through (29, 8) and
// (29, -8) to 45 degrees upwards. Going straight from (21, 21) to (30, 0) turns by 45 degrees at
// once, which is too sharp. The left cases mirror the right ones.
TEST_F(GestureInput, SweepsAreSmoothArcsFromDownToUp) {
    struct Case {
        std::vector<IntPoint> steps;
        const char* gesture;
        uint32_t fired;
    };
    const Case cases[] = {
        {{{-21, 21}, {-21, 21}, {-29, 8}, {-29, -8}, {-21, -21}}, "sweep_left", 1},
        {{{21, 21}, {21, 21}, {29, 8}, {29, -8}, {21, -21}}, "sweep_right", 1},
        // A step of 45 degrees disarms.
        {{{-21, 21}, {-21, 21}, {-30, 0}, {-21, -21}}, "sweep_left", 0},
        {{{21, 21}, {21, 21}, {30, 0}, {21, -21}}, "sweep_right", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        const uint32_t before = Count(c.gesture);
        Walk(Steps(IntPoint{500, 300}, c.steps));
        EXPECT_EQ(Count(c.gesture) - before, c.fired);
        Move(900, 700);
    }
}

}  // namespace
}  // namespace orvel
