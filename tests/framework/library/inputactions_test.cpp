// The pointer and input actions over fixture layers with the framework
// window's pointer: block flags, pointers blocked by pattern, drags
// cancelled, cursor definitions cached, gestures applied to sets and layers,
// and listeners activated by name.
#include "framework/library/actions/inputactions.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/sysconfig.h"
#include "framework/scene/cursor.h"
#include "framework/scene/drag.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/logcapture.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/scene/pointerkit.h"

namespace orvel {
namespace {

using test::AddRect;
using test::FixtureLayer;
using test::MakeSet;

// The tests share one scene: a real framework window with its pointer, and a room layer holding
// one sprite, lamp. Mouse input goes through the window's handlers and actions run as short XML
// lists. Results are read from object state or from the test trace, which is emptied at the end of
// SetUp so that each test starts from nothing.
class InputActions : public test::FrameworkAppTest {
protected:
    InputActions() : FrameworkAppTest("hv_inputactions_") {}

    // The file names match the cursor modes the tests cache: hand through the mode attribute, pen
    // through the name of a sprite.
    void WriteAssets() override {
        WriteAsset("cursors/hand.ocu", "<cursor><rect/></cursor>");
        WriteAsset("cursors/pen.ocu", "<cursor><rect/></cursor>");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // The cursor files contain a rect element, so this factory has to be registered before any
        // cursor definition is built.
        RegisterSpriteFactory("rect",
                              [](Layer*, XmlNode*, const std::string&) -> Sprite* { return new test::RectSprite(); });
        SetGameAspect(4.0f, 3.0f);
        ComputeDisplayRect();
        window_ = static_cast<OrvelWindow*>(OrvelWindow::Create());
        Dispatcher::Instance().DropAll();
        pointer_ = window_->GetPointer();
        // A fatal failure here leaves SetUp early. The test body is then skipped but TearDown
        // still runs, so it must not rely on room_ or lamp_ being set.
        ASSERT_NE(pointer_, nullptr);
        test::UseTestFrameClock(true);
        room_ = new FixtureLayer("room");
        PushLayer(room_);
        // Spans 100 to 199 on both axes, so the Move(150, 150) used by the tests lands inside it.
        lamp_ = AddRect(room_, "lamp", IntRect{100, 199, 100, 199});
        TakeTestTrace();
    }
    // Takes the scene down before the window: layers go first, then the action runs are stopped
    // and updated once, and only then is the window deleted. The remaining calls put back
    // process-wide state that SetUp or a test changed, which would otherwise leak into the next
    // test.
    void TearDown() override {
        RemoveAllLayers();
        StopAllActionRuns();
        UpdateActionRuns();
        delete window_;
        ShutdownPointers();
        // BlockPointerByPatternOrAll raises the limit to 3.
        SetPointerLimit(1);
        SetFrameworkWindowCreated(false);
        ResetWindowState();
        test::UseTestFrameClock(false);
        FrameworkAppTest::TearDown();
    }
    void Move(int x, int y) { window_->OnMouseMove(CV50::TWindowPoint{x, y}); }
    // Down and Up pass a default point, so a test places the pointer with Move first.
    void Down() { window_->OnMouseDown(CV50::TWindowPoint{}); }
    void Up() { window_->OnMouseUp(CV50::TWindowPoint{}); }
    // Runs the one-element list for the context.
    static void RunXml(const std::string& element, const Context& context) {
        ActionList::Run(TestList("<l>" + element + "</l>"), context);
    }
    // A screen on the stack with three sprites, a and b in the set "both",
    // each tracing a click with its context under its own id.
    Screen* PushSetScreen(const std::string& entries) {
        auto* screen = new Screen("yard", false);
        PushLayer(screen);
        for (const char* name : {"a", "b", "c"}) {
            Sprite* s = AddRect(screen, name, IntRect{0, 9, 0, 9});
            // Each sprite gets its own set, built with its own context. That is why the same entry
            // text traces as yard/a, yard/b or yard/c.
            s->SetActionSet(MakeSet(entries, Context(screen, s)));
        }
        // Built after the loop because the members are looked up by name. Sprite c stays outside
        // the set, which lets a test tell a set's members from a sprite named directly.
        SpriteSet* set = screen->CreateSpriteSet("both");
        set->Add(screen, screen->FindSprite("a"));
        set->Add(screen, screen->FindSprite("b"));
        return screen;
    }

    // TearDown deletes only this one. The pointer is obtained from the window, the room is handed
    // to the layer stack and the lamp to the room.
    OrvelWindow* window_ = nullptr;
    Pointer* pointer_ = nullptr;
    FixtureLayer* room_ = nullptr;
    Sprite* lamp_ = nullptr;
};

TEST_F(InputActions, BlockFlagsOfTheLayer) {
    struct Case {
        const char* element;
        bool before, after;
    };
    // Except in the last row, before is the opposite of after, so an action that did nothing would
    // fail. The rows show that block_mouse without an attribute clears the flag while
    // block_hit_test sets it, and that an explicit block value outweighs the element's name:
    // unblock_hit_test with block 1 blocks.
    const Case cases[] = {
        {"<block_mouse/>", true, false},
        {R"(<block_mouse block="1"/>)", false, true},
        {"<block_hit_test/>", false, true},
        {R"(<block_hit_test block="0"/>)", true, false},
        {"<unblock_hit_test/>", true, false},
        {R"(<unblock_hit_test block="1"/>)", false, true},
        {R"(<block_hit_test layer="nosuch"/>)", false, false},
    };
    for (const Case& c : cases) {
        room_->SetBlockHitTest(c.before);
        // The last row names an unknown layer. Falling back to the context's layer would turn the
        // flag on, so the unchanged false shows that there is no fallback.
        RunXml(c.element, Context(room_, nullptr));
        EXPECT_EQ(room_->GetBlockHitTest(), c.after) << c.element;
    }
}

TEST_F(InputActions, BlockPointerByPatternOrAll) {
    // Room for the window's own pointer and the two acquired below.
    SetPointerLimit(3);
    Pointer* first = AcquirePointer("pen_a", true);
    Pointer* second = AcquirePointer("pen_b", true);
    ASSERT_TRUE(first && second);
    const Context withPointer(room_, nullptr, pointer_);
    // Several names match: the first only.
    RunXml(R"(<block_pointer pointer="pen_*"/>)", withPointer);
    EXPECT_TRUE(first->IsBlocked());
    EXPECT_FALSE(second->IsBlocked());
    EXPECT_FALSE(pointer_->IsBlocked());
    // The first alternative that finds a pointer.
    RunXml(R"(<unblock_pointer pointer="nosuch|pen_a"/>)", withPointer);
    EXPECT_FALSE(first->IsBlocked());
    // all ignores pointer.
    RunXml(R"(<block_pointer all="1" pointer="pen_b"/>)", withPointer);
    // The pattern alone would block just pen_b. All three being blocked, pen_a included after its
    // release above, shows that it was not consulted.
    EXPECT_TRUE(first->IsBlocked() && second->IsBlocked() && pointer_->IsBlocked());
    // Empty: the context's pointer.
    RunXml("<unblock_pointer/>", withPointer);
    EXPECT_FALSE(pointer_->IsBlocked());
    EXPECT_TRUE(first->IsBlocked());
    // This context has no pointer, so the element has no target, and the two pointers still
    // blocked must stay so.
    RunXml("<unblock_pointer/>", Context(room_, nullptr));
    EXPECT_TRUE(first->IsBlocked() && second->IsBlocked());
}

TEST_F(InputActions, CancelDragOnlyWithAll) {
    // The limits reach from 0 to 1000, so the moves to 170 and 190 are never clamped and a
    // position that stands still can only mean that the drag has ended.
    lamp_->SetDraggable(kDragMove, DragLimits{IntRect{0, 1000, 0, 1000}}, {}, {}, {});
    Move(150, 150);
    Down();
    RunXml("<cancel_drag/>", kEmptyContext);
    Move(170, 150);
    EXPECT_FLOAT_EQ(lamp_->GetPosition().x, 170.0f);
    RunXml(R"(<cancel_drag all="1"/>)", kEmptyContext);
    Move(190, 150);
    // The lamp stays where the drag had brought it: it neither follows to 190 nor returns to its
    // start.
    EXPECT_FLOAT_EQ(lamp_->GetPosition().x, 170.0f);
    Up();
}

// A mode locked once stays locked when cached again without lock; a plain one
// goes at the next layer transition.
TEST_F(InputActions, CacheCursorLockedStaysLocked) {
    // Sizes are compared with this starting value, so definitions cached earlier do not matter.
    const size_t base = CursorDefinitionCacheSize();
    RunXml(R"(<cache_cursor mode="hand" lock="1"/>)", kEmptyContext);
    RunXml(R"(<cache_cursor mode="hand"/>)", kEmptyContext);
    // Without a mode: the context sprite's name.
    Sprite* pen = AddRect(room_, "pen", IntRect{});
    RunXml("<cache_cursor/>", Context(room_, pen));
    // Two more, not three: hand was cached twice but counts once, and pen came from the sprite's
    // name.
    EXPECT_EQ(CursorDefinitionCacheSize(), base + 2);
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    // The transition drops pen and keeps the locked hand; the shutdown event below drops locked
    // definitions too.
    EXPECT_EQ(CursorDefinitionCacheSize(), base + 1);
    EventShutdown::Fire(EventShutdownArgListType());
    EXPECT_EQ(CursorDefinitionCacheSize(), base);
}

// Each member runs with its own context; `context` names the sprite they all run for.
TEST_F(InputActions, ApplyGestureOnASetOncePerMember) {
    Screen* yard = PushSetScreen(R"(<set><e gesture="click" cursor_mode="any"><test_ctx id="x"/></e></set>)");
    // The layer's own set traces l where the sprites trace x, so the trace tells whose set took
    // the gesture.
    yard->SetActionSet(
        MakeSet(R"(<set><e gesture="click" cursor_mode="any"><test_ctx id="l"/></e></set>)", Context(yard, nullptr)));
    struct Case {
        const char* element;
        const char* trace;
    };
    // A trace reads id:layer/sprite, with "-" for no sprite. With context c the set still yields
    // two runs, one per member, but both name c. A layer attribute wins over sprite, so only the
    // layer's entry runs. An unknown sprite_set yields nothing even though a valid sprite is given
    // beside it.
    const Case cases[] = {
        {R"(<apply_gesture sprite_set="both" gesture="click"/>)", "x:yard/a x:yard/b"},
        {R"(<apply_gesture sprite_set="both" gesture="click" context="c"/>)", "x:yard/c x:yard/c"},
        {R"(<apply_gesture sprite="c" gesture="click"/>)", "x:yard/c"},
        {R"(<apply_gesture layer="yard" sprite="c" gesture="click"/>)", "l:yard/-"},
        {R"(<apply_gesture sprite="c" gesture="swipe_left"/>)", ""},
        {R"(<apply_gesture sprite_set="nosuch" sprite="c" gesture="click"/>)", ""},
        {R"(<apply_gesture sprite="(layer):lamp" gesture="click"/>)", ""},
    };
    for (const Case& c : cases) {
        RunXml(c.element, Context(yard, nullptr));
        EXPECT_EQ(TakeTestTrace(), c.trace) << c.element;
    }
}

// The cursor mode: the attribute's, else the context pointer's, else empty;
// the duration and count reach the entries' minimums.
TEST_F(InputActions, ApplyGestureModeDurationAndCount) {
    // Entry order matters: one entry runs per gesture, and in every row it is the earliest that
    // fits. The last entry fits any mode, the empty one included, and catches what the others
    // refuse, while the pattern ?* needs a mode of at least one character.
    Screen* yard = PushSetScreen(R"(<set><e gesture="click" cursor_mode="any" duration="1"><test_ctx id="long"/></e>)"
                                 R"(<e gesture="click" cursor_mode="any" count="3"><test_ctx id="thrice"/></e>)"
                                 R"(<e gesture="click" cursor_mode="?*"><test_ctx id="named"/></e>)"
                                 R"(<e gesture="click" cursor_mode="any"><test_ctx id="empty"/></e></set>)");
    pointer_->GetCursor()->SetMode("pen");
    struct Case {
        const char* element;
        bool withPointer;
        const char* trace;
    };
    // The first and third rows differ only in the context's pointer: without it the mode is empty
    // and the last entry runs, with it the mode is pen and the named entry fits. A duration of 1.5
    // reaches the minimum of 1, while -0.5 does not and falls through to the last entry.
    const Case cases[] = {
        {R"(<apply_gesture sprite="a" gesture="click"/>)", false, "empty:yard/a"},
        {R"(<apply_gesture sprite="a" gesture="click" cursor_mode="hand"/>)", false, "named:yard/a"},
        {R"(<apply_gesture sprite="a" gesture="click"/>)", true, "named:yard/a"},
        {R"(<apply_gesture sprite="a" gesture="click" duration="1.5"/>)", false, "long:yard/a"},
        {R"(<apply_gesture sprite="a" gesture="click" duration="-0.5"/>)", false, "empty:yard/a"},
        {R"(<apply_gesture sprite="a" gesture="click" count="3"/>)", false, "thrice:yard/a"},
    };
    for (const Case& c : cases) {
        RunXml(c.element, Context(yard, nullptr, c.withPointer ? pointer_ : nullptr));
        EXPECT_EQ(TakeTestTrace(), c.trace) << c.element << (c.withPointer ? " with a pointer" : "");
    }
}

// The named entry waits in the pointer's table and runs only when its gesture comes.
TEST_F(InputActions, ActivateListenerRunsTheEntryAtItsGesture) {
    lamp_->SetActionSet(MakeSet(R"(<set><e name="knock" gesture="click" cursor_mode="any" count="1">)"
                                R"(<test_ctx id="knock"/></e></set>)",
                                Context(room_, lamp_)));
    Move(150, 150);
    Down();
    // Taken after the press, which may itself have put entries in the table; only the difference
    // counts.
    const size_t before = pointer_->GetSpriteTable().GetPending().size();
    RunXml(R"(<activate_listener sprite="lamp" name="nosuch"/>)", Context(room_, nullptr, pointer_));
    // The entry exists, but without a pointer in the context there is no table to hold it.
    RunXml(R"(<activate_listener sprite="lamp" name="knock"/>)", Context(room_, nullptr));
    EXPECT_EQ(pointer_->GetSpriteTable().GetPending().size(), before);
    RunXml(R"(<activate_listener sprite="lamp" name="knock"/>)", Context(room_, nullptr, pointer_));
    EXPECT_EQ(pointer_->GetSpriteTable().GetPending().size(), before + 1);
    // Activation alone runs nothing; the entry's list waits for the release that completes the
    // click.
    EXPECT_EQ(TakeTestTrace(), "");
    UpdatePointers();
    Up();
    // The activating context had no sprite, yet the trace names the lamp, the sprite the set was
    // built for.
    EXPECT_EQ(TakeTestTrace(), "knock:room/lamp");
}

TEST_F(InputActions, AcceptedElementsAndRequiredAttributes) {
    // Has to exist before the list is read, because the two warnings are logged while reading and
    // not when the list runs.
    LogCapture log;
    SharedPtr<ActionList> list =
        TestList(R"(<l><drag on="0" toggle="1"/><chase_cursor character="c" min="1" max="2" left="3"/>)"
                 R"(<apply_gesture sprite="lamp"/><activate_listener sprite="lamp"/><test_trace id="end"/></l>)");
    // Elements that lack a required attribute are still kept in the list, so all five count.
    ASSERT_EQ(list->Size(), 5u);
    EXPECT_EQ(log.Count("Warning: apply_gesture lacks gesture"), 1);
    EXPECT_EQ(log.Count("Warning: activate_listener lacks name"), 1);
    // Gives the lamp a click entry that would trace x if the apply_gesture without a gesture fired
    // anything.
    lamp_->SetActionSet(MakeSet(R"(<set><e gesture="click" cursor_mode="any"><test_ctx id="x"/></e></set>)"));
    EXPECT_TRUE(ActionList::Run(list, Context(room_, lamp_, pointer_)));
    EXPECT_EQ(TakeTestTrace(), "end");
}

// The cursor's sprite has no layer to move in: the move completes at once.
TEST_F(InputActions, MoveToOfACursorSpriteCompletesWithoutMoving) {
    CacheCursorDefinition("hand", true);
    // The definition becomes available over several updates. The bound of 50 rounds turns one that
    // never loads into a failed assertion instead of an endless loop.
    for (int i = 0; i < 50 && !Cursor::FindModeSprite("hand"); ++i) {
        UpdateCursorDefinitions();
        UpdateCursors();
    }
    Sprite* cursorSprite = Cursor::FindModeSprite("hand");
    ASSERT_NE(cursorSprite, nullptr);
    // The case depends on this: a sprite with a layer would really move.
    ASSERT_EQ(cursorSprite->GetLayer(), nullptr);
    // With a duration and wait both 1, a real move would hold back the child list. Here Run
    // reports completion and "done" is traced without a single update of the action runs.
    EXPECT_TRUE(ActionList::Run(TestList(R"(<l><move_to sprite="(cursor):hand" target="room:lamp" duration="1" )"
                                         R"(wait="1"><test_trace id="done"/></move_to></l>)"),
                                Context(room_, nullptr, pointer_)));
    EXPECT_EQ(TakeTestTrace(), "done");
    EXPECT_FLOAT_EQ(cursorSprite->GetPosition().x, 0.0f);
    // The definition was cached locked, so only the shutdown event removes it; a layer transition
    // would leave it for later tests.
    EventShutdown::Fire(EventShutdownArgListType());
}

}  // namespace
}  // namespace orvel
