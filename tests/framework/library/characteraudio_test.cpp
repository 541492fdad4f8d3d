// The character, particle-system and sound actions: walks and jumps of a real
// character on a loaded screen (the framework started by its main script), a
// running particle system's rectangle, and the declared waves and streams on
// the null sound output.
#include "framework/library/actions/characteraudio.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/sys/nullbackend.h"
#include "framework/actions/actionlist.h"
#include "framework/behaviours/particlesystem.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/gameentry.h"
#include "framework/game/orvelwindow.h"
#include "framework/scene/character.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/scene/pointerkit.h"
#include "tests/framework/sound/audiofixture.h"

namespace orvel {
namespace {

// The list of the text's root, built and run with the context.
void RunList(const std::string& xml, const Context& context) {
    // An ASSERT in a void helper returns only from the helper. Text that does not parse marks the
    // test as failed, but the test goes on with its next line.
    XmlNode* root = ParseText(xml);
    ASSERT_NE(root, nullptr) << xml;
    SharedPtr<ActionList> list = ActionList::Create(root, true);
    ActionList::Run(list, context);
}

// The hero on the room's node n1 (nodes n1 to n3 linked in a row), an 800 x 600
// stage layer beside the 1024 x 768 room, and the particle template "fire".
class CharacterActions : public test::FrameworkAppTest {
protected:
    CharacterActions() : FrameworkAppTest("orvelcharacteractions") {}

    void WriteAssets() override {
        WriteAsset("sysconfig.ogc", "<c/>");
        WriteAsset(
            "scripts/orvel.lua",
            "PushModal(\"Orvel\")\nDoWindow { typename = \"OrvelWindow\", name = \"orvel\", w = 1024, h = 768 }\n");
        CV50::testimages::PngSpec png;
        png.width = 4;
        png.height = 4;
        // 4 x 4 pixels of three bytes each, 48 bytes of one value. The layer and sprite files
        // stretch this one small picture to whatever rectangle they give.
        png.rows.assign(4 * 4 * 3, 200);
        std::filesystem::create_directories(Assets() / "hero");
        std::filesystem::create_directories(Assets() / "room");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "hero/still.png").string(), png));
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "room/back.png").string(), png));
        WriteAsset("hero/idle_s.ofp", R"(<f><frame image="still.png" right="3" bottom="3"/></f>)");
        WriteAsset("characters/hero.ols",
                   R"(<character width="1024" height="768"><speed amount="60"/><anim object="idle_s" name="idle_s"/>)"
                   "</character>");
        // Each region begins where the one before it ends, so the nodes lie 10 units apart and the
        // way from n1 to n3 is 20 units long.
        WriteAsset("room/room.orl", R"(<layer version="2"><background image="back.png" right="1024" bottom="768"/>
<region name="n1" left="95" right="105" top="95" bottom="105"/>
<region name="n2" left="105" right="115" top="95" bottom="105"/>
<region name="n3" left="115" right="125" top="95" bottom="105"/></layer>)");
        // There is no direct link from n1 to n3, so a walk between them has to find its way
        // through n2.
        WriteAsset("room/room.ols", R"(<screen><navigation_network>
<node name="n1"><link sprite="n2"/></node><node name="n2"><link sprite="n3"/></node></navigation_network>
<action_list name="arrived"><test_trace id="arrived"/></action_list></screen>)");
        WriteAsset("particlesystems/fire.ops", R"(<ops><particles lifetime="10" max="3" generate_rate="10"/></ops>)");
    }
    // Each step needs the one before: the hero is placed on a sprite of the room, so the room must
    // have finished loading, and the tests need a loaded hero. Both waits stop after 100 frames,
    // so a load that never ends fails the assertion instead of hanging the run. The trace is
    // emptied last, so that a test sees only what its own lists leave.
    void SetUp() override {
        FrameworkAppTest::SetUp();
        StartFramework("scripts/orvel.lua");
        room_ = CreateScreen("room", true, true);
        for (int i = 0; i < 100 && room_->IsLoading(); ++i) Frame();
        ASSERT_FALSE(room_->IsLoading());
        EventAddCharacter::Fire(
            EventAddCharacterArgListType(CV50::TString("hero"), room_, room_->FindSprite("n1"), CV50::TString()));
        // The lookup follows the event with no frame between them, so the character must exist by
        // the time Fire returns. The cast keeps a null result null, and the assertion then catches
        // it.
        hero_ = static_cast<Character*>(FindCharacter("hero"));
        ASSERT_NE(hero_, nullptr);
        for (int i = 0; i < 100 && hero_->IsLoading(); ++i) Frame();
        ASSERT_FALSE(hero_->IsLoading());
        TakeTestTrace();
    }
    // The stage layer comes from a plain new in a test, so it is deleted here; it stays null in
    // tests that make none. Scene and runs go before the caches and the framework they draw on,
    // and the XML documents go after the lists built from them. The window and time source calls
    // reset state outside this object, which would otherwise reach the next test.
    void TearDown() override {
        delete stage_;
        ClearScene();
        StopAllActionRuns();
        UpdateActionRuns();
        Dispatcher::Instance().DropAll();
        PurgeFlipbookCache(true);
        DeleteParticleSystemDefinitions();
        StopFramework();
        SetFrameworkExiting(false);
        SetFrameworkTimeSource(nullptr);
        ResetWindowState();
        SetFrameworkWindowCreated(false);
        ReleaseAllXmlDocuments();
        FrameworkAppTest::TearDown();
    }
    // Advances the clock by 8, 8 and 9 ms in turn, 25 ms for three ticks, which averages 1/120 s
    // in whole milliseconds. Even ticks update and odd ticks draw. The clock step reads the count
    // before the increment below it, so both choices belong to the same tick.
    void Tick() {
        backend_.AdvanceTime(ticks_ % 3 == 2 ? 9 : 8);
        if (ticks_++ % 2 == 0) {
            UpdateApp(1.0f / 60.0f);
        } else {
            DrawApp();
        }
    }
    // Two ticks make one update followed by one draw. Three frames last 16, 17 and 17 ms, 50 ms
    // together, which matches the 1/60 s given to each update. Calling Tick singly an odd number
    // of times would make later frames draw first.
    void Frame() {
        Tick();
        Tick();
    }

    Layer* room_ = nullptr;
    Character* hero_ = nullptr;
    test::FixtureLayer* stage_ = nullptr;
    int ticks_ = 0;
};

// The list goes on at once; the arrival list runs when the hero gets there.
TEST_F(CharacterActions, WalkToFinishesAtOnceAndRunsTheArrivedListOnArrival) {
    const Context context(room_, nullptr);
    RunList(R"(<l><walk_to character="hero" target="n3" arrived_actions="arrived"/><test_trace id="next"/></l>)",
            context);
    // No frame has passed yet, so the arrival cannot have run; "next" alone shows that the walk
    // did not hold the list up.
    EXPECT_EQ(TakeTestTrace(), "next");
    // TestTrace only looks at the trace and leaves it for the check below. The loop ends at the
    // first entry, or after 60 frames, about one second, if the hero never arrives.
    for (int i = 0; i < 60 && TestTrace().empty(); ++i) Frame();
    EXPECT_EQ(TakeTestTrace(), "arrived");
    EXPECT_EQ(hero_->GetHostSprite(), room_->FindSprite("n3"));
    // What does not resolve queues nothing.
    RunList(R"(<l><walk_to character="nobody" target="n1"/><walk_to character="hero" target="nowhere"/></l>)", context);
    // The finished walk has already left the queue, so zero here means that the unknown target
    // added no command.
    EXPECT_EQ(hero_->PendingCommandCount(), 0u);
}

// The target's position is carried from its 800 x 600 layer into the character's 1024 x 768.
TEST_F(CharacterActions, TeleportCarriesTheTargetsPositionIntoTheCharacterLayer) {
    stage_ = new test::FixtureLayer("stage", 800, 600);
    test::RectSprite* spot = test::AddRect(stage_, "spot", IntRect{0, 9, 0, 9});
    spot->SetPosition(FloatPoint(400.0f, 300.0f));
    // The context is the stage because the target's name is looked up there, while the hero is
    // found although it stands in the room.
    RunList(R"(<l><teleport character="hero" target="spot"/></l>)", Context(stage_, nullptr));
    // The teleport is a queued command and takes effect in a later frame, so the position is read
    // only once the queue is empty.
    for (int i = 0; i < 10 && hero_->PendingCommandCount() != 0; ++i) Frame();
    // Each axis is scaled by the ratio of the layer sizes: 400 * 1024 / 800 = 512 and 300 * 768 /
    // 600 = 384. The middle of one layer lands on the middle of the other.
    EXPECT_FLOAT_EQ(hero_->GetPosition().x, 512.0f);
    EXPECT_FLOAT_EQ(hero_->GetPosition().y, 384.0f);
}

TEST_F(CharacterActions, ParticleSystemPosSetsTheRectangleOfTheNamedInstance) {
    ASSERT_NE(CreateParticleSystemInstance("fire", "flame", room_->FindSprite("n2")), nullptr);
    RunList(R"(<l><set_particlesystem_pos name="flame" x="10" y="20" width="30" height="40"/>)"
            R"(<set_particlesystem_pos name="none" x="1"/></l>)",
            Context(room_, nullptr));
    // Read before any frame runs, since an update would overwrite the values. The right edge is x
    // + width, 10 + 30 = 40, and the bottom is y + height, 20 + 40 = 60.
    const IntRect& rect = FindParticleSystemInstance("flame")->GetRect();
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 40);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.bottom, 60);
    // The system's update replaces the rectangle before it spawns: each element says so once, as it is read.
    EXPECT_EQ(LogCount("Warning: set_particlesystem_pos flame has no effect"), 1);
    EXPECT_EQ(LogCount("Warning: set_particlesystem_pos none has no effect"), 1);
    Frame();
    // The shorter text matches both warnings, 1 + 1 = 2, so the frame in between has added none.
    EXPECT_EQ(LogCount("Warning: set_particlesystem_pos"), 2);
}

// if_exists particle_system asks the template cache: a template that is not
// read yet or whose file is missing is false, one loaded by add_particlesystem true.
TEST_F(CharacterActions, IfExistsParticleSystemAsksTheTemplateCache) {
    const Context context(room_, nullptr);
    // Each branch leaves one letter, and taking the trace empties it for the next call. Comparing
    // with exactly one letter also shows that just one branch ran.
    auto exists = [&](const char* name) {
        RunList(std::string(R"(<l><if_exists particle_system=")") + name +
                    R"("><true><test_trace id="t"/></true><false><test_trace id="f"/></false></if_exists></l>)",
                context);
        return TakeTestTrace();
    };
    EXPECT_EQ(exists("fire"), "f");
    RunList(R"(<l><add_particlesystem template="fire" name="flame" sprite="n2"/>)"
            R"(<add_particlesystem template="missing" name="smoke" sprite="n2"/></l>)",
            context);
    ASSERT_NE(FindParticleSystemInstance("flame"), nullptr);
    EXPECT_EQ(exists("fire"), "t");
    EXPECT_EQ(exists("missing"), "f");
    EXPECT_EQ(exists(""), "f");
}

// ---- sound ---------------------------------------------------------------------------------------

class SoundActions : public test::AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        layer_ = NewLayer("room");
        // The set holds only "door", so playing it has one possible outcome. Two streams share the
        // prefix "amb_" and "voice" lies outside it, which lets a pattern be told from a stop of
        // everything. Only "music" is declared as a loop.
        Declare(layer_, R"(<l><wave name="click" file="click"/><wave name="door" file="door_open"/>
            <wave_set name="doors"><w name="door"/></wave_set>
            <stream name="amb_wind" file="a"/><stream name="amb_rain" file="b"/><stream name="voice" file="voice"/>
            <stream name="music" file="c" loop="1"/></l>)");
    }
    void Run(const std::string& xml) { RunList("<l>" + xml + "</l>", Context(layer_, nullptr)); }
    // The result of FindWave is used unchecked, so the name must be one declared in SetUp.
    static size_t Plays(const char* wave) { return FindWave(wave)->Instances().size(); }

    Layer* layer_ = nullptr;
};

TEST_F(SoundActions, PlayAndStopWaves) {
    Run(R"(<play_wave wave="click"/><play_wave wave="nothing"/>)");
    EXPECT_EQ(Plays("click"), 1u);
    // With a set, the set is played and the wave is not.
    Run(R"(<play_wave wave="click" wave_set="doors"/>)");
    EXPECT_EQ(Plays("click"), 1u);
    EXPECT_EQ(Plays("door"), 1u);
    // Held from before the stop, so the check does not depend on the wave still listing the
    // instance afterwards.
    SoundInstancePtr click = FindWave("click")->Instances()[0];
    Run(R"(<stop_wave wave="click"/>)");
    EXPECT_TRUE(click->IsStopped());
    EXPECT_EQ(Plays("door"), 1u);
}

TEST_F(SoundActions, StopStreamByPatternOrAllButNeverTheLoop) {
    Clock* clock = GetClock("");
    for (const char* name : {"music", "amb_wind", "amb_rain", "voice"}) ASSERT_TRUE(PlayLoop(name, 0, clock));
    Run(R"(<stop_stream stream="amb_*"/>)");
    EXPECT_FALSE(FindStream("amb_wind")->IsPlaying());
    EXPECT_FALSE(FindStream("amb_rain")->IsPlaying());
    EXPECT_TRUE(FindStream("voice")->IsPlaying());
    // Forced: a stream played twice stops in one go.
    ASSERT_TRUE(PlayLoop("voice", 0, clock));
    Run(R"(<stop_stream/>)");
    EXPECT_FALSE(FindStream("voice")->IsPlaying());
    EXPECT_TRUE(Sounding(GetCurrentLoop()));
    // All four streams were started through PlayLoop, but only the one declared with loop="1"
    // counts as the current loop and outlasts the stop without a name.
    EXPECT_EQ(GetCurrentLoop(), FindStream("music"));
}

TEST_F(SoundActions, SetVolumeGivesTheOwnVolumeOfWavesAndStreams) {
    // Both sounds start before the volume is set, so the first two checks show that it reaches
    // what is already playing. The attribute runs to 255, so 128 gives about 0.502 before Law
    // turns it into a level.
    ASSERT_TRUE(PlayWave(CV50::TString("click")));
    ASSERT_TRUE(PlayLoop("voice", 0, GetClock("")));
    Run(R"(<set_volume wave="click" stream="voice" volume="128"/>)");
    EXPECT_EQ(Level(FindWave("click")->Instances()[0]), Law(128 / 255.0f));
    EXPECT_EQ(StreamLevel(FindStream("voice")), Law(128 / 255.0f));
    // Later plays keep it; the other wave keeps its own.
    Run(R"(<play_wave wave="click"/><play_wave wave="door"/>)");
    EXPECT_EQ(Level(FindWave("click")->Instances().back()), Law(128 / 255.0f));
    EXPECT_EQ(Level(FindWave("door")->Instances().back()), 0);
}

TEST_F(SoundActions, MutedDecidesOverTheElementName) {
    struct Case {
        const char* xml;
        bool muted;
    };
    // The expected states alternate between true and false, so no row after the first can pass on
    // the state left by the row before. The last two rows set the attribute against the element's
    // name, and the attribute wins. The last row also leaves the audio unmuted.
    for (const Case& c : {Case{"<mute_audio/>", true}, Case{"<unmute_audio/>", false},
                          Case{R"(<unmute_audio muted="1"/>)", true}, Case{R"(<mute_audio muted="0"/>)", false}}) {
        Run(c.xml);
        EXPECT_EQ(IsAudioMuted(), c.muted) << c.xml;
        EXPECT_EQ(manager_->GetVolume(-1), c.muted ? 0.0f : 1.0f) << c.xml;
    }
}

}  // namespace
}  // namespace orvel
