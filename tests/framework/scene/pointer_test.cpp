// Pointers driven through the framework window's mouse handlers over fixture
// layers: hover, press and release events, the "missed" chain, gestures
// reaching live listeners, motion tracking, blocking, groups, letterbox
// coordinates, destruction mid-press, and the cursors the pointer carries.
#include "framework/scene/pointer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/referencestring.h"
#include "framework/behaviours/gesture.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/sysconfig.h"
#include "framework/scene/button.h"
#include "framework/scene/cursor.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/static.h"
#include "framework/sound/audio.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/engine/sound/oggtone.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/scene/pointerkit.h"

namespace orvel {
namespace {

using test::AddRect;
using test::FixtureLayer;
using test::MakeSet;
using test::RectSprite;

// The active count of a gesture in the global table (every delivery no other table wanted).
uint32_t Counted(const char* gesture) {
    const auto& counts = GetGlobalTriggerTable().GetCounts();
    auto it = counts.find(FindGestureId(gesture));
    // A gesture that was never delivered has no entry in the map, so it reads as 0 and tests can
    // expect 0 directly.
    return it != counts.end() ? it->second.count : 0u;
}

// "id" entries for the five mouse events, tracing their context.
std::string MouseEntries(const std::string& id, const std::string& events = "over|out|down|up|missed") {
    // Writes one entry per name between the bars. With id "s" and events "up|missed" the entries
    // trace "sup" and "smissed", followed by the context, as in "sup:room/lamp".
    std::string xml;
    size_t start = 0;
    for (;;) {
        const size_t bar = events.find('|', start);
        // For the last name bar is npos, and npos - start is still longer than what remains, so
        // substr takes everything to the end.
        const std::string e = events.substr(start, bar - start);
        xml += "<e gesture=\"" + e + "\" cursor_mode=\"any\"><test_ctx id=\"" + id + e + "\"/></e>";
        // The exit must come before start is advanced: npos + 1 wraps to 0 and the split would
        // begin again.
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return "<set>" + xml + "</set>";
}

// Fixture with a real OrvelWindow, its pointer, one layer "room" and one sprite "lamp". Tests move
// and press through the window's handlers and then compare the trace the action lists left.
// TakeTestTrace empties the trace, so each expectation covers only what happened since the
// previous call.
class PointerInput : public test::FrameworkAppTest {
protected:
    PointerInput() : FrameworkAppTest("hv_pointer_") {}

    void WriteAssets() override {
        // The two anchors differ so that a swapped x and y would show: the pickup test expects 3
        // added to x and 4 added to y.
        WriteAsset("cursors/hand.ocu", "<cursor anchorX=\"3\" anchorY=\"4\"><rect/></cursor>");
        WriteAsset("cursors/half.ocu", "<cursor layer_width=\"512\" layer_height=\"384\"><rect/></cursor>");
        // An unclosed tag on purpose: the file exists but cannot be parsed, which must leave a
        // mode with a name and no sprite.
        WriteAsset("cursors/broken.ocu", "<cursor");
        WriteAsset("cursors/arrow.ocu", "<cursor><static image=\"arrow.png\"/></cursor>");
        CV50::testimages::PngSpec png;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Four bytes make one opaque white RGBA pixel.
        png.rows.assign(4, 0xFF);
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "cursors" / "arrow.png").string(), png));
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // The rect elements in the .ocu files become RectSprite objects through this factory.
        // Tests that cast a mode's sprite to RectSprite and read its draws depend on it.
        RegisterSpriteFactory("rect", [](Layer*, XmlNode*, const std::string&) -> Sprite* { return new RectSprite(); });
        // The display rectangle is computed from the aspect, so the aspect has to be set first.
        // The same pair is repeated wherever a test changes the aspect.
        SetGameAspect(4.0f, 3.0f);
        ComputeDisplayRect();
        window_ = static_cast<OrvelWindow*>(OrvelWindow::Create());
        Dispatcher::Instance().DropAll();
        pointer_ = window_->GetPointer();
        ASSERT_NE(pointer_, nullptr);
        test::UseTestFrameClock(true);
        room_ = new FixtureLayer("room");
        PushLayer(room_);
        // The lamp covers 100 to 199 on both axes. Points such as (150, 150) therefore hit it,
        // while (300, 300) and (500, 500) fall on the bare room.
        lamp_ = AddRect(room_, "lamp", IntRect{100, 199, 100, 199});
        // Drops whatever the set-up traced, so a test's first expectation starts from an empty
        // trace.
        TakeTestTrace();
    }
    // Layers and running action lists go first, while the window and its pointer still exist, and
    // the base fixture is torn down last. A test may have deleted the window already; it then sets
    // window_ to null, which makes the delete here do nothing.
    void TearDown() override {
        RemoveAllLayers();
        StopAllActionRuns();
        delete window_;
        ShutdownPointers();
        SetFrameworkWindowCreated(false);
        ResetWindowState();
        test::UseTestFrameClock(false);
        // The letterbox test leaves a 16:9 aspect behind, so the 4:3 one is put back for the next
        // test.
        SetGameAspect(4.0f, 3.0f);
        ComputeDisplayRect();
        FrameworkAppTest::TearDown();
    }
    void Move(int x, int y) { window_->OnMouseMove(CV50::TWindowPoint{x, y}); }
    // The point passed here is a default one: a press or release acts where the last Move left the
    // pointer. A test has to call Move before Down to choose its target.
    void Down() { window_->OnMouseDown(CV50::TWindowPoint{}); }
    void Up() { window_->OnMouseUp(CV50::TWindowPoint{}); }
    void Click(int x, int y) {
        Move(x, y);
        Down();
        Up();
    }

    OrvelWindow* window_ = nullptr;
    Pointer* pointer_ = nullptr;
    FixtureLayer* room_ = nullptr;
    RectSprite* lamp_ = nullptr;
};

// Each case takes away the foremost taker of the one before and leaves the later ones in place. A
// single traced event per click shows both the order of the chain and that it stops at the first
// taker.
TEST_F(PointerInput, MissedGoesToTheFirstTakerOfSpriteLayerPointerGlobal) {
    struct Case {
        bool sprite, layer, pointer, global;
        const char* expected;
    };
    const Case cases[] = {
        {true, true, true, true, "smissed:room/lamp"},
        {false, true, true, true, "lmissed:room/lamp"},
        {false, false, true, true, "pmissed:room/lamp"},
        {false, false, false, true, "gmissed:room/lamp"},
    };
    for (const Case& c : cases) {
        // An empty pointer clears the set left by the previous case, since the sprite, layer and
        // pointer are the same objects throughout the loop.
        lamp_->SetActionSet(c.sprite ? MakeSet(MouseEntries("s", "missed")) : SharedPtr<ActionSet>());
        room_->SetActionSet(c.layer ? MakeSet(MouseEntries("l", "missed")) : SharedPtr<ActionSet>());
        pointer_->SetActionSet(c.pointer ? MakeSet(MouseEntries("p", "missed")) : SharedPtr<ActionSet>());
        SetGlobalActionSet(c.global ? MakeSet(MouseEntries("g", "missed")) : SharedPtr<ActionSet>());
        Click(150, 150);
        EXPECT_EQ(TakeTestTrace(), c.expected);
    }
    // The global set belongs to none of the objects this fixture destroys, so the test clears it
    // itself.
    SetGlobalActionSet(SharedPtr<ActionSet>());
}

// The wall's set listens for over and out too, so their absence from the trace is part of the
// result: a layer without a sprite under the mouse gets only the press events. The "-" stands
// where a sprite's name would be, and the lamp beneath is never hovered.
TEST_F(PointerInput, OverABlockingLayerWithoutSpriteTheLayerGetsDownUpAndMissed) {
    auto* wall = new FixtureLayer("wall");
    wall->SetBlockHitTest(true);
    wall->SetActionSet(MakeSet(MouseEntries("w")));
    PushLayer(wall);
    Click(150, 150);
    EXPECT_EQ(TakeTestTrace(), "wdown:wall/- wup:wall/- wmissed:wall/-");
    EXPECT_EQ(lamp_->GetHoverCount(), 0);
}

// The order is fixed by the expected string: missed follows up at once, and out comes only when
// the mouse leaves. Hover and press counts must both return to 0, or the sprite would stay hovered
// or pressed for good.
TEST_F(PointerInput, HoverPressAndReleaseEventsOnASprite) {
    lamp_->SetActionSet(MakeSet(MouseEntries("s")));
    Move(150, 150);
    Down();
    Up();
    Move(500, 500);
    EXPECT_EQ(TakeTestTrace(), "sover:room/lamp sdown:room/lamp sup:room/lamp smissed:room/lamp sout:room/lamp");
    EXPECT_EQ(lamp_->GetHoverCount(), 0);
    EXPECT_EQ(lamp_->GetPressCount(), 0);
}

TEST_F(PointerInput, AClickAListenerTakesOrADragThatMovedOffersNoMissed) {
    lamp_->SetActionSet(
        MakeSet("<set><e gesture=\"missed\" cursor_mode=\"any\"><test_ctx id=\"missed\"/></e>"
                "<e gesture=\"click\" cursor_mode=\"any\" count=\"1\"><test_ctx id=\"click\"/></e>"
                "</set>"));
    Move(150, 150);
    Down();
    UpdatePointers();  // a tick: the press's listeners join their table
    Up();
    EXPECT_EQ(TakeTestTrace(), "click:room/lamp");
    // Limits of 0 to 1000 on both axes are wide enough that the drag below is not clamped.
    lamp_->SetDraggable(kDragMove, DragLimits{IntRect{0, 1000, 0, 1000}}, {}, {}, {});
    Move(150, 150);
    Down();
    Move(170, 150);
    Up();
    // The set still holds both entries, yet the moved drag yields neither a click nor a missed.
    EXPECT_EQ(TakeTestTrace(), "");
    // The lamp's position becomes the mouse's own x, 170, and not the 20 pixels travelled since
    // the press.
    EXPECT_FLOAT_EQ(lamp_->GetPosition().x, 170.0f);
}

TEST_F(PointerInput, SmallMovesSkipTheRecognisersAndLongJumpsResetThem) {
    lamp_->SetActionSet(MakeSet(MouseEntries("s", "over")));
    Move(300, 300);  // from (0, 0): a jump
    Down();
    // A move of 4 pixels is too short for the recognisers, so nothing is counted; the move to 310
    // is long enough and counts one drag_right.
    Move(304, 300);
    EXPECT_EQ(Counted("drag_right"), 0u);
    Move(310, 300);
    EXPECT_EQ(Counted("drag_right"), 1u);
    // The distance adds both axes: 310 - 150 = 160 across and 300 - 150 = 150 down make 310. The
    // motion position jumps along, so later strokes are measured from the new point.
    Move(150, 150);  // 310 away: the swipe forgets its stroke
    EXPECT_EQ(pointer_->GetMotionPosition().x, 150);
    Up();
    // Without the reset, the earlier stroke to the right could still end as a swipe at this
    // release.
    EXPECT_EQ(Counted("swipe_right"), 0u);
    EXPECT_EQ(Counted("any"), 1u);
    EXPECT_EQ(TakeTestTrace(), "sover:room/lamp");
    // 4 pixels still hover and drag.
    lamp_->SetDraggable(kDragMove, DragLimits{IntRect{0, 1000, 0, 1000}}, {}, {}, {});
    Down();
    Move(152, 152);
    EXPECT_FLOAT_EQ(lamp_->GetPosition().x, 152.0f);
    Up();
}

TEST_F(PointerInput, WithTwoButtonsOnlyTheLastReleaseFires) {
    lamp_->SetActionSet(MakeSet(MouseEntries("s", "up|missed")));
    Move(150, 150);
    // These calls go to the pointer itself because the window helpers Down and Up take no button
    // number. While button 2 is held, releasing button 1 must trace nothing; up and missed come
    // with the last release.
    pointer_->OnButtonDown(1);
    pointer_->OnButtonDown(2);
    pointer_->OnButtonUp(1);
    EXPECT_EQ(TakeTestTrace(), "");
    pointer_->OnButtonUp(2);
    EXPECT_EQ(TakeTestTrace(), "sup:room/lamp smissed:room/lamp");
}

// Hover counting runs apart from event delivery. The count goes 0, 1, 0 as the mouse enters and
// leaves although the disabled sprite traces nothing, so it stays balanced.
TEST_F(PointerInput, ADisabledSpriteGetsNoEventsButItsHoverCountMoves) {
    lamp_->SetActionSet(MakeSet(MouseEntries("s", "over|out|down|up")));
    lamp_->SetEnabled(false);
    Move(150, 150);
    EXPECT_EQ(lamp_->GetHoverCount(), 1);
    Down();
    Up();
    Move(500, 500);
    EXPECT_EQ(lamp_->GetHoverCount(), 0);
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(PointerInput, ABlockedPointerSendsOutAtTheNextHoverTestAndNoMissed) {
    lamp_->SetActionSet(MakeSet(MouseEntries("s", "out|missed")));
    Move(150, 150);
    // Blocking alone sends nothing. The mouse does not move here, so it is the hover test inside
    // UpdatePointers that notices the sprite is no longer reachable and sends out.
    pointer_->SetBlocked(true);
    UpdatePointers();
    EXPECT_EQ(TakeTestTrace(), "sout:room/lamp");
    Down();
    Up();
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(PointerInput, ASecondPressOnTheSameSpriteKeepsItsListeners) {
    // The listener needs two clicks for its true list. If it is dropped before that, its false
    // list runs and traces "no".
    lamp_->SetActionSet(
        MakeSet("<set><e gesture=\"click\" cursor_mode=\"any\" count=\"2\">"
                "<true><test_ctx id=\"double\"/></true><false><test_ctx id=\"no\"/></false></e></set>"));
    AddRect(room_, "rug", IntRect{300, 399, 300, 399});
    Click(150, 150);
    Click(150, 150);
    EXPECT_EQ(TakeTestTrace(), "double:room/lamp");
    // This third press is on the same sprite, so the old listener is kept, and it has already
    // fired. The press on the rug then drops it without running the false list, which is why the
    // trace is empty.
    Click(150, 150);
    Click(350, 350);
    EXPECT_EQ(TakeTestTrace(), "");
    // A fresh listener after the "double", then a press elsewhere: unfired ones would run "no".
    lamp_->SetActionSet(lamp_->GetActionSet());
    Click(150, 150);
    Click(350, 350);
    EXPECT_EQ(TakeTestTrace(), "no:room/lamp");
}

// A named entry waits for its gesture only once asked for by name (activate_listener's call).
TEST_F(PointerInput, TriggerGestureInstallsTheNamedEntry) {
    // The lamp has no action set yet, so there is no entry to find and the call returns false.
    EXPECT_FALSE(lamp_->TriggerGesture("knock", room_, pointer_));
    lamp_->SetActionSet(
        MakeSet("<set><e name=\"knock\" gesture=\"click\" cursor_mode=\"any\" count=\"1\">"
                "<test_ctx id=\"knock\"/></e></set>"));
    // An ordinary click does not install a named entry, so nothing is traced even though the
    // gesture matches.
    Click(150, 150);
    EXPECT_EQ(TakeTestTrace(), "");
    Move(150, 150);
    Down();
    // An unknown name and a null pointer are both refused, and the single pending listener checked
    // below shows that neither left anything behind.
    EXPECT_FALSE(lamp_->TriggerGesture("nosuch", room_, pointer_));
    EXPECT_FALSE(lamp_->TriggerGesture("knock", room_, nullptr));
    EXPECT_TRUE(lamp_->TriggerGesture("knock", room_, pointer_));
    // The installed listener waits in the pending list with its full context. UpdatePointers has
    // to run before the release, so that the listener has joined the table when the click arrives.
    ASSERT_EQ(pointer_->GetSpriteTable().GetPending().size(), 1u);
    EXPECT_EQ(pointer_->GetSpriteTable().GetPending()[0].GetContext(), Context(room_, lamp_, pointer_));
    UpdatePointers();
    Up();
    EXPECT_EQ(TakeTestTrace(), "knock:room/lamp");
}

// The item lies inside the menu and both name the menu as their group. Going from menu to item, or
// from item to bare room, keeps the menu hovered; only the item gets its own out. The lamp is
// outside the group, so entering it finally sends the menu's out.
TEST_F(PointerInput, APopupGroupKeepsItsOverUntilAnotherGroupIsEntered) {
    Sprite* menu = AddRect(room_, "menu", IntRect{400, 599, 400, 599});
    Sprite* item = AddRect(room_, "item", IntRect{450, 499, 450, 499});
    menu->SetPopupMenu(menu);
    item->SetPopupMenu(menu);
    menu->SetActionSet(MakeSet(MouseEntries("m", "over|out")));
    item->SetActionSet(MakeSet(MouseEntries("i", "over|out")));
    Move(420, 420);
    Move(470, 470);
    Move(700, 700);
    EXPECT_EQ(TakeTestTrace(), "mover:room/menu iover:room/item iout:room/item");
    Move(150, 150);
    EXPECT_EQ(TakeTestTrace(), "mout:room/menu");
}

// The framework's shutdown ends a run: a pointer of the next run in the same
// process starts without the default mode the last run set.
TEST_F(PointerInput, ANewRunsPointerStartsWithoutTheLastRunsDefaultMode) {
    SetDefaultCursorMode("hand");
    delete window_;
    // TearDown deletes window_ again, so it must be null from here on.
    window_ = nullptr;
    ShutdownPointers();
    Pointer* next = AcquirePointer("", false);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetCursor()->GetModeName(), "");
}

TEST_F(PointerInput, TheLimitOfOneGivesNoSecondPointer) {
    // The window's pointer already takes the only place, so a request under another name gives
    // null.
    EXPECT_EQ(AcquirePointer("second", false), nullptr);
    EXPECT_EQ(FindPointerExact(""), nullptr);
}

TEST_F(PointerInput, PositionsUnderLetterboxBarsAreGamePixels) {
    SetGameAspect(16.0f, 9.0f);
    ComputeDisplayRect();  // bars above and below: the game starts at y 96
    // The 96 fits a 1024 by 768 window: a 16:9 game 1024 wide is 576 high, and the remaining 192
    // rows are split into two bars. Adding 150 aims at game row 150.
    Move(150, 96 + 150);
    IntPoint p;
    pointer_->GetCursor()->CopyPosition(p);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 150);
    // Scaling 768 rows to 576 is a factor of 0.75, so game row 150 is room row 200, one past the
    // lamp's last row, 199.
    EXPECT_EQ(pointer_->GetHoveredSprite(), nullptr);  // the room scales to the shorter area
}

TEST_F(PointerInput, ABlockingLayerDestroyedBetweenPressAndRelease) {
    auto* wall = new FixtureLayer("wall");
    wall->SetBlockHitTest(true);
    // The click listener needs three clicks, so it is still unfired when its layer goes. The empty
    // trace shows that neither its false list nor up or missed runs for the destroyed wall.
    wall->SetActionSet(
        MakeSet("<set><e gesture=\"up|missed\" cursor_mode=\"any\"><test_ctx id=\"w\"/></e>"
                "<e gesture=\"click\" cursor_mode=\"any\" count=\"3\"><false><test_ctx id=\"f\"/>"
                "</false></e></set>"));
    PushLayer(wall);
    Move(150, 150);
    Down();
    RemoveLayer(wall);
    Up();
    // With the wall gone, the same point now presses into the room, which becomes the press layer.
    Down();
    Up();
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(pointer_->GetPressLayer(), room_);
}

TEST_F(PointerInput, ATrueListThatDestroysItsOwnSprite) {
    lamp_->SetActionSet(
        MakeSet("<set><e gesture=\"click\" cursor_mode=\"any\" count=\"1\">"
                "<test_ctx id=\"gone\" do=\"destroy\"/></e></set>"));
    Click(150, 150);
    UpdatePointers();
    EXPECT_EQ(TakeTestTrace(), "gone:room/lamp");
    // The lamp_ member points at a destroyed sprite by now, so the test asks the room by name
    // instead of touching it.
    EXPECT_EQ(room_->FindSprite("lamp"), nullptr);
    EXPECT_EQ(pointer_->GetPressTarget(), nullptr);
}

// ---- cursors ------------------------------------------------------------------------------------

TEST_F(PointerInput, AFileCursorGivesItsNameAtOnceAndItsPictureAfterParsing) {
    Cursor* cursor = pointer_->GetCursor();
    cursor->SetMode("hand");
    EXPECT_EQ(cursor->GetModeName(), "hand");
    EXPECT_EQ(cursor->GetPicture(), nullptr);
    UpdatePointers();  // parses, then the cursor's own step takes the picture next tick
    UpdatePointers();
    ASSERT_NE(cursor->GetPicture(), nullptr);
    // This 4 is the anchorY written in hand.ocu, so the picture really comes from the parsed file.
    EXPECT_EQ(cursor->GetPicture()->anchor.y, 4);
    Move(10, 20);
    EXPECT_TRUE(cursor->HasPicture());
    // No file: the name changes, the picture stays.
    cursor->SetMode("nofile");
    UpdatePointers();
    EXPECT_EQ(cursor->GetModeName(), "nofile");
    EXPECT_EQ(cursor->GetPicture()->name, "hand");
    // A file that does not parse is a name-only mode as well.
    cursor->SetMode("broken");
    UpdatePointers();
    EXPECT_EQ(cursor->GetModeName(), "broken");
    EXPECT_EQ(cursor->GetPicture()->name, "hand");
    EXPECT_EQ(Cursor::FindModeSprite("broken"), nullptr);
}

// The mode name and the mode's sprite are what "(cursor)" reads in value strings and object references.
TEST_F(PointerInput, TheCursorTokenReadsThePointersMode) {
    pointer_->GetCursor()->SetMode("hand");
    UpdatePointers();
    Sprite* hand = Cursor::FindModeSprite("hand");
    ASSERT_NE(hand, nullptr);
    const Context context(room_, lamp_, pointer_);
    std::string scratch;
    EXPECT_EQ(ValueString("a(cursor)b").View(context, scratch), "ahandb");
    // With nothing after the colon the reference means the current mode of the context's pointer,
    // so a context without a pointer gives null. With a mode name after the colon no pointer is
    // needed, and even the empty context resolves.
    EXPECT_EQ(ObjectRef("(cursor):").Resolve(context), hand);
    EXPECT_EQ(ObjectRef("(cursor):hand").Resolve(kEmptyContext), hand);
    EXPECT_EQ(ObjectRef("(cursor):").Resolve(Context(room_, lamp_)), nullptr);
    EXPECT_TRUE(CursorModeMatches({ValueString("ha*")}, pointer_->GetCursor()->GetModeName(), context));
}

TEST_F(PointerInput, ACursorFilesSpriteReadsItsImagesFromTheCursorsFolder) {
    pointer_->GetCursor()->SetMode("arrow");
    UpdatePointers();
    auto* arrow = dynamic_cast<sprites::Static*>(Cursor::FindModeSprite("arrow"));
    ASSERT_NE(arrow, nullptr);
    ASSERT_TRUE(arrow->GetImage().image);
    // The file says only "arrow.png"; the folder of the cursor file is put in front of it.
    EXPECT_STREQ(arrow->GetImage().image->GetName().CStr(), "cursors/arrow.png");
    EXPECT_EQ(arrow->GetClock(), GetClock(CV50::TString()));
}

TEST_F(PointerInput, TemporaryModesNeverChangeTheName) {
    Cursor* cursor = pointer_->GetCursor();
    // SetSprite takes the mode name from the sprite, here "lamp". The temporary mode then replaces
    // only the picture, and RestoreMode brings the lamp's picture back without having to restore a
    // name.
    cursor->SetSprite(lamp_, room_, false);
    cursor->SetTempMode("hand");
    UpdatePointers();
    UpdatePointers();
    EXPECT_EQ(cursor->GetModeName(), "lamp");
    EXPECT_EQ(cursor->GetPicture()->name, "hand");
    cursor->RestoreMode();
    EXPECT_EQ(cursor->GetModeName(), "lamp");
    EXPECT_EQ(cursor->GetPicture()->name, "lamp");
}

TEST_F(PointerInput, ALayerSizedCursorDrawsAtTheScaledMousePlusAnchor) {
    Cursor* cursor = pointer_->GetCursor();
    cursor->SetMode("half");
    UpdatePointers();
    UpdatePointers();
    Move(200, 100);
    auto* sprite = static_cast<RectSprite*>(cursor->GetPicture()->sprite);
    DrawPointerCursors();
    ASSERT_EQ(sprite->draws.size(), 1u);
    // The mouse at (200, 100) is halved to (100, 50), because the cursor's layer of 512 by 384 is
    // half the size of the game. The file gives no anchor, so nothing is added.
    EXPECT_EQ(sprite->draws[0], "100,50 in 512x384 glow 00000000");
    // A glow colour with alpha 0 keeps the sprite's own glow.
    sprite->SetGlow(0xFF00FF00u, 2.0f);
    ValueModifier<float> size;
    cursor->SetGlow(0x00FFFFFFu, size);
    DrawPointerCursors();
    EXPECT_EQ(sprite->draws[1], "100,50 in 512x384 glow FF00FF00");
    pointer_->OnMouseLeave();
    DrawPointerCursors();
    // The count stays at 2: once the mouse has left the window the cursor is not drawn.
    EXPECT_EQ(sprite->draws.size(), 2u);
}

TEST_F(PointerInput, APickupCursorShowsWhilePressedAndGoesWithItsSprite) {
    Cursor* cursor = pointer_->GetCursor();
    Sprite* rug = AddRect(room_, "rug", IntRect{300, 399, 300, 399});
    cursor->SetPickupCursor("hand", lamp_);
    UpdatePointers();
    // Over its sprite (truncated position plus the anchor), through the sprite's own draw.
    lamp_->SetPosition(FloatPoint(10.7f, 20.2f));
    lamp_->Update();
    lamp_->Draw();
    auto* hand = static_cast<RectSprite*>(Cursor::FindModeSprite("hand"));
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(hand->draws.size(), 1u);
    // Position (10.7, 20.2) is cut to (10, 20), and the hand's anchor (3, 4) makes it (13, 24).
    // Only the first five characters are compared, since the rest of the string is not about the
    // position.
    EXPECT_EQ(hand->draws[0].substr(0, 5), "13,24");
    lamp_->SetPosition(FloatPoint());
    Move(150, 150);
    Down();
    ASSERT_NE(cursor->GetPicture(), nullptr);
    EXPECT_EQ(cursor->GetPicture()->name, "hand");
    // While pressed it is drawn at the mouse instead.
    lamp_->Draw();
    EXPECT_EQ(hand->draws.size(), 1u);
    // Removing an unrelated sprite must leave the pickup cursor alone; removing the lamp, even in
    // the middle of a press, must take it away. RemoveSprite only detaches, so the test deletes
    // each sprite itself.
    room_->RemoveSprite(rug);
    delete rug;
    EXPECT_NE(cursor->GetPicture(), nullptr);
    room_->RemoveSprite(lamp_);
    delete lamp_;
    EXPECT_EQ(cursor->GetPicture(), nullptr);
    EXPECT_FALSE(cursor->HasPickupCursor(lamp_));
    // The release comes after the pressed sprite was deleted, so it also checks that the pointer
    // kept no use of it.
    Up();
}

TEST_F(PointerInput, UnlockedCachedDefinitionsGoAtATransition) {
    // The second argument locks the definition: the unlocked "hand" is gone after the transition
    // and an update, while the locked "half" survives until shutdown empties the cache.
    CacheCursorDefinition("hand", false);
    CacheCursorDefinition("half", true);
    EventLayerTransition::Fire(EventLayerTransitionArgListType(0));
    UpdatePointers();
    EXPECT_EQ(Cursor::FindModeSprite("hand"), nullptr);
    EXPECT_NE(Cursor::FindModeSprite("half"), nullptr);
    EventShutdown::Fire(EventShutdownArgListType(0));
    EXPECT_EQ(CursorDefinitionCacheSize(), 0u);
}

// ---- buttons ------------------------------------------------------------------------------------

// A button of the room hovered, pressed and released through the window, its
// click a wave the room declares, played by the real audio on the null output.
class PointerButtons : public PointerInput {
protected:
    void WriteAssets() override {
        PointerInput::WriteAssets();
        CV50::testimages::PngSpec png;
        png.width = 10;
        png.height = 6;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Ten by six pixels of four bytes each, all opaque, so each picture has the same size as
        // the button's rectangle.
        png.rows.assign(10 * 6 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "room");
        for (const char* name : {"up.png", "over.png", "down.png"})
            ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "room" / name).string(), png));
        const std::vector<uint8_t> tone = CV50::soundtest::EncodeTone(CV50::soundtest::TTone{0.1, 44100, 2});
        for (const char* name : {"waves/click.ogg", "waves/knock.ogg"})
            WriteAsset(name, std::string(tone.begin(), tone.end()));
    }
    void SetUp() override {
        PointerInput::SetUp();
        // The null device factory has to be in place before the sound manager is created.
        CV50::SetSoundDeviceFactory(&CV50::snd::TNullSoundDevice::Create);
        sounds_ = std::make_unique<CV50::TSoundManager>();
        ASSERT_TRUE(DeclareWave("click", room_, "click", false, 1.0f, 0));
        ASSERT_TRUE(DeclareWave("knock", room_, "knock", false, 1.0f, 0));
        sprites::Button::SetDefaultClickSound("click");
        XmlNode* e = ParseText(R"(<button name="b" click_mode="bounds">
            <up image="up.png" right="10" bottom="6" x="300" y="300"/>
            <over image="over.png" right="10" bottom="6" x="300" y="300"/>
            <down image="down.png" right="10" bottom="6" x="300" y="300"/></button>)");
        ASSERT_NE(e, nullptr);
        button_ = static_cast<sprites::Button*>(CreateSprite(room_, e, "b"));
        ASSERT_NE(button_, nullptr);
        room_->AppendSprite(button_);
        // LoadStep returns true while there is more to load. The cap of 50 keeps a load that never
        // finishes from hanging the test.
        for (int i = 0; i < 50 && button_->LoadStep(); ++i) {}
        button_->RebuildHitShapeFiltered();
        // These tests draw no frame, so the transform that drawing would leave behind is set by
        // hand.
        button_->SetDrawnTransform(button_->GetPosition(), FloatPoint(0, -1), 1.0f);
    }
    // The room and its button go while the sound manager still exists, and the manager goes before
    // the device factory is cleared. The default click sound is static and would otherwise carry
    // over into later tests.
    void TearDown() override {
        RemoveAllLayers();
        sounds_.reset();
        CV50::SetSoundDeviceFactory(nullptr);
        sprites::Button::SetDefaultClickSound("");
        ReleaseAllXmlDocuments();
        PointerInput::TearDown();
    }
    const CachedImage* Shown() const { return button_->GetCurrentImage()->image.Get(); }
    const CachedImage* Image(int32_t which) const { return button_->GetImage(which).image.Get(); }
    // Each play adds an instance to the wave, so the size counts plays since the set-up. The wave
    // must have been declared, as the lookup's result is used unchecked.
    static size_t Played(const char* wave) { return FindWave(wave)->Instances().size(); }

    std::unique_ptr<CV50::TSoundManager> sounds_;
    sprites::Button* button_ = nullptr;
};

TEST_F(PointerButtons, OverWhileHoveredDownWhilePressedOneClickOnRelease) {
    // Guards the checks below: if both states shared one cached image, comparing pointers could
    // not tell them apart.
    ASSERT_NE(Image(sprites::Button::kOver), Image(sprites::Button::kUp));
    EXPECT_EQ(Shown(), Image(sprites::Button::kUp));
    Move(301, 301);
    EXPECT_EQ(Shown(), Image(sprites::Button::kOver));
    Down();
    EXPECT_EQ(Shown(), Image(sprites::Button::kDown));
    Move(302, 301);  // held: no hover test, still down
    EXPECT_EQ(Shown(), Image(sprites::Button::kDown));
    EXPECT_EQ(Played("click"), 0u);
    Up();
    EXPECT_EQ(Played("click"), 1u);
    // The mouse is still on the button after the release, so it shows the hovered picture and not
    // the plain one.
    EXPECT_EQ(Shown(), Image(sprites::Button::kOver));
    Move(500, 500);
    EXPECT_EQ(Shown(), Image(sprites::Button::kUp));
    EXPECT_EQ(Played("click"), 1u);
    EXPECT_EQ(Played("knock"), 0u);
}

TEST_F(PointerButtons, TheButtonsOwnSoundWhenSet) {
    button_->SetClickSound("knock");
    Click(301, 301);
    EXPECT_EQ(Played("knock"), 1u);
    EXPECT_EQ(Played("click"), 0u);
    // Released away from the button: the same one click.
    Move(301, 301);
    Down();
    Move(500, 500);
    Up();
    // The total includes the earlier click, so 2 means this release added exactly one sound
    // although the mouse had left.
    EXPECT_EQ(Played("knock"), 2u);
    EXPECT_EQ(Shown(), Image(sprites::Button::kUp));
}

}  // namespace
}  // namespace orvel
