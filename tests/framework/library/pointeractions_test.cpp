// The pointer, cursor and input actions over the framework window's pointer,
// with mouse input injected through the window: cursor modes from cursor
// files, mode limits, drags, the keyboard focus, button click waves played by
// the real audio on the null output, and sprites tracking flipbook attach points.
#include "framework/library/actions/pointeractions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/sysconfig.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/button.h"
#include "framework/scene/cursor.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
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
using test::RectSprite;

// A rectangle sprite with local bounds (GetWorldBounds reads them).
class BoundsSprite : public RectSprite {
public:
    explicit BoundsSprite(IntRect bounds) { SetLocalBounds(bounds); }
};

// Counts the text input it is asked to begin and end.
class Field : public RectSprite {
public:
    // Keeps the flag of the latest call only, so a test has to read restricted before another
    // focus action begins the text input again. The two counters go on adding up over the whole
    // test.
    void BeginTextInput(bool restrict) override {
        ++begins;
        restricted = restrict;
    }
    void EndTextInput() override { ++ends; }
    int begins = 0;
    int ends = 0;
    bool restricted = false;
};

// The room (1024 x 768, the display's size) on the stack with the button "b"
// at (300, 300) whose click wave is the default "click"; the stage, an 800 x
// 600 layer off the stack; cursor files "hand" and "use_key" of rectangle
// sprites; the flipbook "fb/points" with the attach points hand and foot.
class PointerActions : public test::FrameworkAppTest {
protected:
    PointerActions() : FrameworkAppTest("hv_pointeractions_") {}

    // Writes the files that SetUp needs: the button's two images and the two waves must exist
    // before the button is loaded and the waves are declared. An ASSERT failing in here leaves
    // only this method.
    void WriteAssets() override {
        WriteAsset("cursors/hand.ocu", "<cursor><rect/></cursor>");
        WriteAsset("cursors/use_key.ocu", "<cursor><rect/></cursor>");
        CV50::testimages::PngSpec png;
        png.width = 10;
        png.height = 6;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Four bytes for each of the 10 x 6 pixels, 240 in all, each 0xFF: an opaque white
        // picture.
        png.rows.assign(10 * 6 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "room");
        std::filesystem::create_directories(Assets() / "fb");
        for (const char* name : {"room/up.png", "room/down.png", "fb/a.png"})
            ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / name).string(), png));
        // The points of a frame belong to the declared names by their order. Page 0 gives hand (1,
        // 2) and foot (3, 4), page 1 has one point and so only a hand at (5, 6), and page 2 has
        // none. The tracking test relies on each of these three cases.
        WriteAsset("fb/points.ofp", R"(<f><attach_point name="hand"/><attach_point name="foot"/>
            <frame image="a.png" right="3" bottom="3"><p x="1" y="2"/><p x="3" y="4"/></frame>
            <frame image="a.png" right="3" bottom="3"><p x="5" y="6"/></frame>
            <frame image="a.png" right="3" bottom="3"/></f>)");
        WriteAsset("fb/plain.ofp", R"(<f><frame image="a.png" right="3" bottom="3"/></f>)");
        // Both wave files hold the same tone, so the tests tell click from knock by the wave's
        // name and never by its sound.
        const std::vector<uint8_t> tone = CV50::soundtest::EncodeTone(CV50::soundtest::TTone{0.1, 44100, 2});
        for (const char* name : {"waves/click.ogg", "waves/knock.ogg"})
            WriteAsset(name, std::string(tone.begin(), tone.end()));
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // The cursor files consist of a rect element, so this factory has to be registered before
        // a cursor mode is first read.
        RegisterSpriteFactory("rect", [](Layer*, XmlNode*, const std::string&) -> Sprite* { return new RectSprite(); });
        SetGameAspect(4.0f, 3.0f);
        ComputeDisplayRect();
        window_ = static_cast<OrvelWindow*>(OrvelWindow::Create());
        Dispatcher::Instance().DropAll();
        pointer_ = window_->GetPointer();
        ASSERT_NE(pointer_, nullptr);
        test::UseTestFrameClock(true);
        // Remembered so that TearDown can put it back after a test that raises the limit.
        pointerLimit_ = GetPointerLimit();
        room_ = new FixtureLayer("room");
        PushLayer(room_);
        stage_ = new FixtureLayer("stage", 800, 600);
        // The factory has to be in place before the sound manager is made, so that the audio runs
        // on the null device. The waves are declared after both.
        CV50::SetSoundDeviceFactory(&CV50::snd::TNullSoundDevice::Create);
        sounds_ = std::make_unique<CV50::TSoundManager>();
        ASSERT_TRUE(DeclareWave("click", room_, "click", false, 1.0f, 0));
        ASSERT_TRUE(DeclareWave("knock", room_, "knock", false, 1.0f, 0));
        sprites::Button::SetDefaultClickSound("click");
        XmlNode* e = ParseText(R"(<button name="b" click_mode="bounds">
            <up image="up.png" right="10" bottom="6" x="300" y="300"/>
            <down image="down.png" right="10" bottom="6" x="300" y="300"/></button>)");
        ASSERT_NE(e, nullptr);
        button_ = static_cast<sprites::Button*>(CreateSprite(room_, e, "b"));
        ASSERT_NE(button_, nullptr);
        room_->AppendSprite(button_);
        // LoadStep returns true while there is more to load. The cap of 50 steps turns a load that
        // never ends into a failing test instead of a hanging one.
        for (int i = 0; i < 50 && button_->LoadStep(); ++i) {}
        button_->RebuildHitShapeFiltered();
        // The set-up draws no frame, so the drawn transform is given by hand from the button's
        // position. The hit shape is rebuilt first, once the images are loaded.
        button_->SetDrawnTransform(button_->GetPosition(), FloatPoint(0, -1), 1.0f);
        TakeTestTrace();
    }
    // Takes the fixture down in dependency order: layers and action runs go before the sound
    // manager, the sound manager before its device factory is cleared, and the window before the
    // pointers are shut down. The stage is not on the stack, so RemoveAllLayers does not reach it
    // and it is deleted by itself; a test that has deleted it already must leave stage_ null.
    void TearDown() override {
        delete stage_;
        RemoveAllLayers();
        StopAllActionRuns();
        sounds_.reset();
        CV50::SetSoundDeviceFactory(nullptr);
        sprites::Button::SetDefaultClickSound("");
        SetDefaultCursorMode("");
        SetPointerLimit(pointerLimit_);
        SetKeyboardFocus(nullptr);
        PurgeFlipbookCache(true);
        ReleaseAllXmlDocuments();
        delete window_;
        ShutdownPointers();
        SetFrameworkWindowCreated(false);
        ResetWindowState();
        test::UseTestFrameClock(false);
        FrameworkAppTest::TearDown();
    }
    void Move(int x, int y) { window_->OnMouseMove(CV50::TWindowPoint{x, y}); }
    // Press and release carry a default point, so what counts is where the last Move went. A test
    // has to call Move first, as the drag test does with (150, 150) to press on the lamp.
    void Down() { window_->OnMouseDown(CV50::TWindowPoint{}); }
    void Up() { window_->OnMouseUp(CV50::TWindowPoint{}); }
    void Click(int x, int y) {
        Move(x, y);
        Down();
        Up();
    }
    // Wraps the actions in one root element, so a string may hold several, run in their order.
    // Without a layer the context is the room. Plain sprite names are looked up in the context's
    // layer, and a name in another layer needs its prefix, as in room:lamp.
    void Run(const std::string& xml, Layer* layer = nullptr, Sprite* sprite = nullptr) {
        XmlNode* root = ParseText("<l>" + xml + "</l>");
        ASSERT_NE(root, nullptr) << xml;
        ActionList::Run(ActionList::Create(root, true), Context(layer ? layer : room_, sprite, pointer_));
    }
    // The cursor mode loaded: its file parsed, its picture taken.
    void Loaded(const char* mode) {
        // Two updates are needed: the first parses the cursor file, the second takes the picture.
        // The pointer is left in this mode, so a test that wants another one has to set it
        // afterwards.
        pointer_->GetCursor()->SetMode(mode);
        UpdatePointers();
        UpdatePointers();
        ASSERT_NE(Cursor::FindModeSprite(mode), nullptr) << mode;
    }
    // Gives "-" when the cursor has no picture, so a comparison fails with readable text instead
    // of reading through a null pointer.
    std::string Picture() const {
        const CursorDefinition* picture = pointer_->GetCursor()->GetPicture();
        return picture ? picture->name : "-";
    }
    // Makes a flipbook whose data is fb/<object>.ofp, puts it in the layer and loads it to the
    // end. It returns a value, so it cannot use ASSERT; it reports the failure with EXPECT and
    // returns null, which callers that use the result check.
    sprites::Flipbook* AddFlipbook(Layer* layer, const char* name, const char* object) {
        XmlNode* e = ParseText(std::string(R"(<flipbook path="fb" mode="first" object=")") + object + "\"/>");
        auto* flipbook = static_cast<sprites::Flipbook*>(CreateSprite(layer, e, name));
        EXPECT_NE(flipbook, nullptr);
        if (!flipbook) return nullptr;
        flipbook->SetName(name);
        flipbook->SetLayer(layer);
        layer->AppendSprite(flipbook);
        for (int i = 0; i < 100 && flipbook->LoadStep(); ++i) {}
        return flipbook;
    }
    // The wave must be one that SetUp declared, since the result of FindWave is used directly. The
    // click table reads this count as a running total, so it counts on earlier instances still
    // being listed.
    static size_t Played(const char* wave) { return FindWave(wave)->Instances().size(); }

    OrvelWindow* window_ = nullptr;
    Pointer* pointer_ = nullptr;
    FixtureLayer* room_ = nullptr;
    FixtureLayer* stage_ = nullptr;
    std::unique_ptr<CV50::TSoundManager> sounds_;
    sprites::Button* button_ = nullptr;
    uint32_t pointerLimit_ = 1;
};

// ---- cursor modes -------------------------------------------------------------------------------

TEST_F(PointerActions, ALoadedModeReplacesThePictureAndALoadingOneFollowsAfterParsing) {
    Cursor* cursor = pointer_->GetCursor();
    cursor->SetSprite(button_, room_, false);
    // Sets up a name and a picture that differ: the button gives the mode name "b", while the
    // temporary mode shows the hand. The action that follows has to replace both.
    cursor->SetTempMode("hand");
    UpdatePointers();
    UpdatePointers();
    ASSERT_EQ(Picture(), "hand");
    ASSERT_EQ(cursor->GetModeName(), "b");
    // Loaded: picture and name at once, the temporary picture dropped.
    Run(R"(<set_cursor_mode mode="hand"/>)");
    EXPECT_EQ(cursor->GetModeName(), "hand");
    EXPECT_EQ(Picture(), "hand");
    // If the temporary picture were still in force, restoring would uncover the button's picture.
    // The hand staying shows that set_cursor_mode made it the lasting one.
    cursor->RestoreMode();
    EXPECT_EQ(Picture(), "hand");
    // Still to be read: the name at once, the picture the tick after its file parses.
    Run(R"(<set_temp_cursor_mode mode="b"/><set_cursor_mode mode="use_key"/>)");
    EXPECT_EQ(cursor->GetModeName(), "use_key");
    UpdatePointers();
    EXPECT_EQ(Picture(), "hand");
    UpdatePointers();
    EXPECT_EQ(Picture(), "use_key");
    // Without a mode, the context sprite's name; without that either, nothing.
    Run(R"(<set_cursor_mode/>)", room_, button_);
    EXPECT_EQ(cursor->GetModeName(), "b");
    Run(R"(<set_cursor_mode/>)");
    EXPECT_EQ(cursor->GetModeName(), "b");
    // A sprite source: a copy of it, named after it.
    Run(R"(<set_cursor_mode sprite="b"/>)");
    EXPECT_EQ(Picture(), "b");
    EXPECT_NE(cursor->GetPicture()->sprite, button_);
}

TEST_F(PointerActions, TempThenRestoreGivesBackThePreviousCursorExactly) {
    // Both modes are loaded beforehand, so the switches below take effect at once and no update is
    // needed between them.
    Loaded("hand");
    Loaded("use_key");
    Run(R"(<set_cursor_mode mode="hand"/>)");
    Cursor* cursor = pointer_->GetCursor();
    // The address is kept, not the name: restoring must give back this same definition and not
    // merely an equal one.
    const CursorDefinition* before = cursor->GetPicture();
    Run(R"(<set_temp_cursor_mode mode="use_key"/>)");
    EXPECT_EQ(Picture(), "use_key");
    EXPECT_EQ(cursor->GetModeName(), "hand");
    Run(R"(<restore_cursor_mode/>)");
    EXPECT_EQ(cursor->GetPicture(), before);
    EXPECT_EQ(cursor->GetModeName(), "hand");
}

TEST_F(PointerActions, DefaultChangesNoPointerNowAndAllChangesEvery) {
    // Room for the window's own pointer and the two acquired here. The second is acquired before
    // the default is set and the third after it, so only the third starts with "hand".
    SetPointerLimit(3);
    Pointer* second = AcquirePointer("second", false);
    ASSERT_NE(second, nullptr);
    Run(R"(<set_cursor_mode mode="hand" default="1"/>)");
    EXPECT_EQ(pointer_->GetCursor()->GetModeName(), "");
    EXPECT_EQ(second->GetCursor()->GetModeName(), "");
    Pointer* third = AcquirePointer("third", false);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetCursor()->GetModeName(), "hand");
    // No pointer is called nobody; all="1" wins over the name, and the three pointers change.
    Run(R"(<set_cursor_mode mode="use_key" all="1" pointer="nobody"/>)");
    for (Pointer* p : {pointer_, second, third}) EXPECT_EQ(p->GetCursor()->GetModeName(), "use_key");
    // A named pointer alone.
    Run(R"(<set_cursor_mode mode="hand" pointer="second"/>)");
    EXPECT_EQ(second->GetCursor()->GetModeName(), "hand");
    EXPECT_EQ(pointer_->GetCursor()->GetModeName(), "use_key");
}

// The button is hit only while the cursor's mode name is use_key.
TEST_F(PointerActions, LimitToCursorModeHitsOnlyInThatMode) {
    // No cursor file exists for "arrow". That does not matter here, since the limit compares the
    // mode's name and not its picture.
    Run(R"(<set_cursor_mode mode="arrow"/><limit_to_cursor_mode sprite="b" cursor_mode="use_key"/>)");
    Move(301, 301);
    EXPECT_EQ(pointer_->GetHoveredSprite(), nullptr);
    Run(R"(<set_cursor_mode mode="use_key"/>)");
    Move(302, 302);
    EXPECT_EQ(pointer_->GetHoveredSprite(), button_);
    Run(R"(<set_cursor_mode mode="arrow"/>)");
    Move(301, 301);
    EXPECT_EQ(pointer_->GetHoveredSprite(), nullptr);
    // Without cursor_mode the limit is lifted: the mode is still "arrow", yet the next move hits
    // the button. The moves switch between two points, so that each one changes the position and
    // the hover is worked out anew.
    Run(R"(<limit_to_cursor_mode sprite="b"/>)");
    Move(302, 302);
    EXPECT_EQ(pointer_->GetHoveredSprite(), button_);
}

TEST_F(PointerActions, CursorGlowAndPickupCursor) {
    Run(R"(<set_cursor_glow red="255" alpha="255" size="=50"/>)");
    // The colour is packed as alpha, red, green, blue. Green and blue are not given and count as
    // 0, which makes 0xFFFF0000; the size "=50" becomes a strength of 0.5.
    EXPECT_EQ(pointer_->GetCursor()->GetGlowColor(), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(pointer_->GetCursor()->GetGlowStrength(), 0.5f);
    Run(R"(<set_pickup_cursor sprite="b" cursor="hand"/>)");
    EXPECT_TRUE(pointer_->GetCursor()->HasPickupCursor(button_));
    // The pickup cursor hangs on the sprite as an attached object, so setting it adds one and the
    // action without a cursor takes that one away again.
    EXPECT_EQ(button_->GetAttachedObjectCount(), 1u);
    Run(R"(<set_pickup_cursor sprite="b"/>)");
    EXPECT_FALSE(pointer_->GetCursor()->HasPickupCursor(button_));
    EXPECT_EQ(button_->GetAttachedObjectCount(), 0u);
}

// ---- click waves --------------------------------------------------------------------------------

TEST_F(PointerActions, ButtonClickWavesAndTheDefault) {
    struct Case {
        const char* xml;
        size_t clicks;
        size_t knocks;
    };
    // Counts after the action and one click of the button, cumulative.
    const Case cases[] = {
        {R"(<set_button_click button="b" wave="knock"/>)", 0, 1},
        {R"(<set_button_click button="b"/>)", 1, 1},
        {R"(<set_default_click wave=""/>)", 1, 1},
        {R"(<set_default_click wave="knock"/>)", 1, 2},
        {R"(<set_button_click button="b" wave=""/>)", 1, 2},
        {R"(<set_button_click button="nobody"/><set_default_click wave="click"/>)", 1, 2},
        {R"(<set_button_click button="b"/>)", 2, 2},
    };
    // The rows build on each other. A missing wave returns the button to the default, while an
    // empty one silences it: row 5 stays at 1 and 2 although the default is knock. Row 6 changes
    // the default to click, but the button keeps its empty wave, so only row 7 brings the second
    // click.
    for (const Case& c : cases) {
        Run(c.xml);
        Click(301, 301);
        // Leaves the button, so that the next row's click enters it afresh.
        Move(500, 500);
        EXPECT_EQ(Played("click"), c.clicks) << c.xml;
        EXPECT_EQ(Played("knock"), c.knocks) << c.xml;
    }
}

// ---- positions, drags and focus -----------------------------------------------------------------

// The mouse at (512, 384) of the 1024 x 768 display is (400, 300) of the 800 x 600 stage.
TEST_F(PointerActions, SnapToCursorInTheSpritesLayerUnits) {
    RectSprite* piece = AddRect(stage_, "piece", IntRect{0, 9, 0, 9});
    Move(512, 384);
    Run(R"(<snap_to_cursor/>)", stage_, piece);
    EXPECT_EQ(piece->GetPosition().x, 400.0f);
    EXPECT_EQ(piece->GetPosition().y, 300.0f);
    // The room has the display's size, so here the mouse position is taken over unscaled.
    Run(R"(<snap_to_cursor sprite="b"/>)");
    EXPECT_EQ(button_->GetPosition().x, 512.0f);
}

// Bounds carried from the stage into the room (times 1.28); without bounds a drag ends at once.
TEST_F(PointerActions, SetDraggableWithBoundsClampsAndWithoutDropsTheDrag) {
    RectSprite* lamp = AddRect(room_, "lamp", IntRect{100, 199, 100, 199});
    // The rectangle is given as left, right, top, bottom: 100 wide and 50 high. In the room's
    // units that is 100 x 1.28 = 128 and 50 x 1.28 = 64.
    auto* area = new BoundsSprite(IntRect{0, 100, 0, 50});
    area->SetName("area");
    area->SetLayer(stage_);
    stage_->AppendSprite(area);
    // Run from the room, "area" finds no sprite because it stands in the stage. Bounds that are
    // named but not found leave the lamp undraggable, instead of draggable without limits.
    Run(R"(<set_draggable sprite="lamp" bounds="area"/>)", room_);
    EXPECT_FALSE(lamp->IsDraggable());
    Run(R"(<set_draggable sprite="room:lamp" bounds="area"/>)", stage_);
    ASSERT_TRUE(lamp->IsDraggable());
    EXPECT_EQ(lamp->GetDragSettings().limits.bounds.right, 128);
    EXPECT_EQ(lamp->GetDragSettings().limits.bounds.bottom, 64);
    Move(150, 150);
    Down();
    // The mouse goes 450 units each way from the press, well past the bounds, so the lamp stops at
    // their far corner (128, 64).
    Move(600, 600);
    EXPECT_TRUE(lamp->IsBeingDragged());
    EXPECT_EQ(lamp->GetPosition().x, 128.0f);
    EXPECT_EQ(lamp->GetPosition().y, 64.0f);
    // Run while the button is still held: the drag has to end now and not at the release. The move
    // to (10, 10) below then leaves the lamp where it is.
    Run(R"(<set_draggable sprite="lamp"/>)");
    EXPECT_FALSE(lamp->IsBeingDragged());
    EXPECT_FALSE(lamp->IsDraggable());
    Move(10, 10);
    EXPECT_EQ(lamp->GetPosition().x, 128.0f);
    Up();
}

TEST_F(PointerActions, KeyboardFocusDoesNotRestartTheFocusedSprite) {
    auto* name = new Field();
    name->SetName("name");
    name->SetLayer(room_);
    room_->AppendSprite(name);
    auto* other = new Field();
    other->SetName("other");
    other->SetLayer(room_);
    room_->AppendSprite(other);
    Run(R"(<set_keyboard_focus sprite="name" restrict_keys="1"/>)");
    EXPECT_EQ(GetKeyboardFocus(), name);
    EXPECT_TRUE(name->restricted);
    // The same sprite again, this time without restrict_keys: the text input is neither ended nor
    // begun a second time, so the counts stay at 1 and 0.
    Run(R"(<set_keyboard_focus sprite="name"/>)");
    EXPECT_EQ(name->begins, 1);
    EXPECT_EQ(name->ends, 0);
    Run(R"(<set_keyboard_focus sprite="other"/>)");
    EXPECT_EQ(name->ends, 1);
    EXPECT_EQ(other->begins, 1);
    Run(R"(<set_keyboard_focus/>)");
    EXPECT_EQ(GetKeyboardFocus(), nullptr);
    EXPECT_EQ(other->ends, 1);
}

// Sprites of no radio group: select leaves them as they are (the group's own
// tests select through it).
TEST_F(PointerActions, SelectOutsideARadioGroupChangesNothing) {
    Run(R"(<select sprite="b"/><select sprite="nobody" radio_group="room"/>)");
    EXPECT_FALSE(button_->IsSelected());
}

// ---- track_point --------------------------------------------------------------------------------

// The ball in the stage follows the hand of the room's flipbook at (100, 100),
// page by page, carried into the stage's units.
TEST_F(PointerActions, TrackPointFollowsANamedAttachPointAcrossPages) {
    sprites::Flipbook* figure = AddFlipbook(room_, "figure", "points");
    ASSERT_NE(figure, nullptr);
    figure->SetPosition(FloatPoint(100.0f, 100.0f));
    RectSprite* ball = AddRect(stage_, "ball", IntRect{});
    RectSprite* origin = AddRect(stage_, "origin", IntRect{});
    // The context is the stage, so the figure needs its room prefix. The ball follows a named
    // point; the origin names none and follows the figure's own position.
    Run(R"(<track_point sprite="ball" target="room:figure" attach_point="foot" name="t"/>)"
        R"(<track_point sprite="origin" target="room:figure"/>)",
        stage_);
    ASSERT_NE(ball->FindAttachedObject("t"), nullptr);
    // The scale is 0.78125. On page 0 the foot is at (100 + 3, 100 + 4), so the ball comes to
    // (80.46875, 81.25) in the stage.
    const float s = 800.0f / 1024.0f;
    // A tracker moves its sprite during that sprite's Update. No frame runs here, so the test
    // calls it after each change.
    ball->Update();
    origin->Update();
    EXPECT_FLOAT_EQ(ball->GetPosition().x, 103.0f * s);
    EXPECT_FLOAT_EQ(ball->GetPosition().y, 104.0f * s);
    EXPECT_FLOAT_EQ(origin->GetPosition().x, 100.0f * s);
    // The hand on page 1 is the only point; the foot has none there: the ball stays.
    Run(R"(<track_point sprite="ball" target="room:figure" attach_point="hand"/>)", stage_);
    // Takes off the foot tracker by the name it was given, so that the hand tracker just added is
    // the only one moving the ball.
    ball->DetachByName("t");
    figure->SetPage(1);
    ball->Update();
    EXPECT_FLOAT_EQ(ball->GetPosition().x, 105.0f * s);
    EXPECT_FLOAT_EQ(ball->GetPosition().y, 106.0f * s);
    // Page 2 has no points at all. The ball keeps the place it had from page 1 and the tracker
    // stays, since the flipbook data still declares the name.
    figure->SetPage(2);
    ball->Update();
    EXPECT_FLOAT_EQ(ball->GetPosition().x, 105.0f * s);
    // Other flipbook data without the name: the tracker goes.
    SharedPtr<FlipbookData> plain = GetFlipbook("fb", "plain", false);
    // Loads the data to the end before handing it over; the assertion after SetFlipbook makes sure
    // the figure really has it.
    for (int i = 0; i < 100 && plain->Load(); ++i) {}
    figure->SetFlipbook(plain, kClickBounds, kFilterNone);
    ASSERT_EQ(figure->GetData().Get(), plain.Get());
    ball->Update();
    EXPECT_EQ(ball->GetAttachedObjectCount(), 0u);
    // The origin follows no named point, so the new data takes nothing from it and its tracker
    // remains.
    EXPECT_EQ(origin->GetAttachedObjectCount(), 1u);
}

TEST_F(PointerActions, TrackPointWithAnUnknownNameAttachesNothing) {
    AddFlipbook(room_, "figure", "points");
    RectSprite* ball = AddRect(room_, "ball", IntRect{});
    // Three targets that are turned down: a flipbook without a point called knee, the button,
    // which is no flipbook, and a name no sprite has.
    Run(R"(<track_point sprite="ball" target="figure" attach_point="knee"/>)"
        R"(<track_point sprite="ball" target="b"/><track_point sprite="ball" target="nobody"/>)");
    EXPECT_EQ(ball->GetAttachedObjectCount(), 0u);
}

// The tracker keeps its target and layers weakly: their going detaches it.
TEST_F(PointerActions, TrackPointDetachesWhenItsTargetOrItsLayerGoes) {
    // Counted before the trackers exist, so that the checks compare differences and other attached
    // objects do not matter.
    const size_t live = AttachedObject::LiveCount();
    sprites::Flipbook* figure = AddFlipbook(room_, "figure", "points");
    sprites::Flipbook* prop = AddFlipbook(stage_, "prop", "points");
    RectSprite* ball = AddRect(room_, "ball", IntRect{});
    RectSprite* kite = AddRect(room_, "kite", IntRect{});
    Run(R"(<track_point sprite="ball" target="figure" attach_point="hand"/>)");
    Run(R"(<track_point sprite="room:kite" target="prop"/>)", stage_);
    ASSERT_EQ(AttachedObject::LiveCount(), live + 2);
    ASSERT_NE(prop, nullptr);
    // RemoveSprite only takes the figure out of the layer, so the test deletes it. The tracker
    // notices at the ball's next Update, not at the deletion.
    room_->RemoveSprite(figure);
    delete figure;
    ball->Update();
    EXPECT_EQ(ball->GetAttachedObjectCount(), 0u);
    delete stage_;
    // Keeps TearDown from deleting the stage a second time.
    stage_ = nullptr;
    kite->Update();
    EXPECT_EQ(kite->GetAttachedObjectCount(), 0u);
    // Back to the first count: the trackers were destroyed and not merely taken off their sprites.
    EXPECT_EQ(AttachedObject::LiveCount(), live);
}

}  // namespace
}  // namespace orvel
