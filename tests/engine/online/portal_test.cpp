// The portal bridge on the null backend: host calls cut into 8-byte pieces,
// each game key per portal mode, the host's codes, pauses, mute and the clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/sound/soundmanager.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/app/portal.h"

namespace CV50 {
namespace {

// The value itself does not matter; Posted() checks that every message went to this window.
constexpr uint64_t kHost = 0x4400012;

// A portal edition as EngineMain starts it: the handlers by switch, then the
// application, the sound manager and the game-state values.
class PortalTest : public ::testing::Test {
protected:
    // The order matters: the handlers given by switch exist before the application, while the one
    // for "-pq=" comes after the sound manager. The command line is sent as a key last, when all
    // of them can hear it.
    void Start(const std::string& commandLine) {
        folder_ = std::filesystem::temp_directory_path() / ("hv_portal_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        SetLogFolder(folder_.c_str());
        SetCommandLine(TString(commandLine.c_str()));
        // The clock starts well above zero, so a time that was never set cannot pass for the
        // current one.
        backend_.SetTicks(100000);
        platform_ = new TPlatform(&backend_, TString(commandLine.c_str()), 1, true);
        platform_->SetHostWindow(kHost);
        if (HasSwitch(TString(commandLine.c_str()), "-kest")) InstallKestHandler();
        if (HasSwitch(TString(commandLine.c_str()), "-pellor")) InstallPellorHandler();
        if (HasSwitch(TString(commandLine.c_str()), "-nolt")) InstallNoltHandler();
        app_ = new TApplication(platform_);
        new TSoundManager();
        if (HasSwitch(TString(commandLine.c_str()), "-pq=")) InstallKestHandler();
        store_ = TGameState::GetInstance();
        store_->SetState(TString("cmdline"), TString(commandLine.c_str()));
        // Messages posted during the start are dropped, so a test sees only what it caused itself.
        backend_.HostPosts().clear();
    }
    // Some tests call this by hand between two starts, and the framework calls it again at the
    // end. The pointer is cleared so that the second delete does nothing.
    void TearDown() override {
        delete app_;  // also the platform and the sound manager
        app_ = nullptr;
        TGameState::Destroy();
        SetCommandLine(TString(""));
        SetLogFolder(nullptr);
        ResetFileSystem();
        std::filesystem::remove_all(folder_);
    }
    void Set(const char* key, const std::string& value) { store_->SetState(TString(key), TString(value.c_str())); }
    std::string Get(const char* key) { return std::string(store_->GetState(TString(key)).View()); }
    // Stands for a message from the host: its code travels through the store like any other key.
    void Host(int code) { store_->SetStateInt(TString("windowmessage"), code); }

    // The texts posted so far (each up to its NUL), taken out of the record.
    std::vector<std::string> Posted() {
        std::vector<std::string> texts;
        std::string current;
        for (const auto& post : backend_.HostPosts()) {
            EXPECT_EQ(post.window, kHost);
            for (uint32_t word : {post.wParam, post.lParam}) {
                // The bytes are unpacked lowest first, wParam before lParam. "Rest" arrives as
                // 0x74736552, because 'R' is 0x52 and sits in the low byte.
                for (int i = 0; i < 4; ++i) current.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
            }
            // A text ends at its NUL, and the rest of that message is padding. The next text
            // therefore starts with a new message.
            const size_t nul = current.find('\0');
            if (nul != std::string::npos) {
                texts.push_back(current.substr(0, nul));
                current.clear();
            }
        }
        EXPECT_TRUE(current.empty()) << "a call without its NUL";
        backend_.HostPosts().clear();
        return texts;
    }
    float Volume() { return TSoundManager::Instance()->GetVolume(-1); }

    std::filesystem::path folder_;
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
    TGameState* store_ = nullptr;
};

TEST_F(PortalTest, CallsGoOutInEightBytePiecesEndingWithTheNul) {
    Start("-kest");
    PostToHost("Restart", false);
    // Seven letters and the NUL fill exactly 8 bytes, so no second message may follow.
    ASSERT_EQ(backend_.HostPosts().size(), 1u);
    EXPECT_EQ(Posted(), std::vector<std::string>{"Restart"});
    const std::string ready = "SessionReady(\"<data></data>\")";
    PostToHost(ready, false);
    const auto posts = backend_.HostPosts();
    // The text has 29 characters, 30 bytes with its NUL, which needs four messages. The last one
    // carries bytes 24 to 29: t, a, >, a quote, the closing bracket and the NUL.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ((posts[3].lParam >> 8) & 0xff, 0u);  // the sixth byte of the last piece
    EXPECT_EQ(posts[3].lParam & 0xff, uint32_t(')'));
    EXPECT_EQ(posts[3].wParam, uint32_t('t') | uint32_t('a') << 8 | uint32_t('>') << 16 | uint32_t('"') << 24);
    EXPECT_EQ(Posted(), std::vector<std::string>{ready});
}

TEST_F(PortalTest, EachKeyPerMode) {
    const std::string submitKest = "ScoreSubmit(\"<game><score>0</score><time>0</time></game>\")";
    const std::string submitPellor =
        "ScoreSubmit(\"<game><score>0</score><time>0</time><level>0</level><sublevel>0</sublevel></game>\")";
    const std::string end = "GameEnd(\"<gamedata></gamedata>\")";
    // Each row is one key with the calls expected in the four modes. An empty list means that the
    // host must hear nothing, which is checked as strictly as a call.
    const struct {
        const char* key;
        const char* value;
        std::vector<std::string> kest, pellor, nolt, pq;
    } cases[] = {
        {"loadbroadcast", "3", {"LoadBroadcast(\"<data><percentcomplete>100</percentcomplete></data>\")"}, {}, {}, {}},
        {"sessionready", "", {"SessionReady(\"<data></data>\")"}, {"SessionReady(\"<data></data>\")"}, {}, {}},
        {"breaknow",
         "",
         {"GameBreak(\"<data><breakpoint>1</breakpoint></data>\")"},
         {"GameBreak(\"<data><breakpoint>1</breakpoint></data>\")"},
         {},
         {}},
        {"gamemode",
         "story",
         {"GameReady(\"<data><mode>story</mode></data>\")"},
         {"GameReady(\"<data><mode>story</mode></data>\")"},
         {},
         {}},
        {"downloadbutton", "", {"CustomEvent(\"<gamedata>DeluxeDownload</gamedata>\")"}, {"GoDeluxe"}, {}, {}},
        {"nomorecontent", "", {}, {"MaxLevelReached"}, {}, {}},
        {"gameover", "", {submitKest, end}, {submitPellor, end}, {}, {}},
        {"restartbutton", "", {}, {}, {}, {}},  // pellor: no play-time limit
        {"pause", "1", {}, {"GamePause(\"<data>true</data>\")"}, {}, {}},
        {"mute", "1", {}, {}, {}, {}},
    };
    const struct {
        const char* commandLine;
        int column;
    } modes[] = {{"-kest", 0}, {"-pellor", 1}, {"-nolt", 2}, {"-pq=7", 3}};
    for (const auto& mode : modes) {
        for (const auto& c : cases) {
            // Every pair of mode and key gets a fresh start, so a pause or score from an earlier
            // row cannot change the outcome.
            Start(mode.commandLine);
            Set(c.key, c.value);
            // The column number picks the list that belongs to the mode.
            const std::vector<std::string>* expected[] = {&c.kest, &c.pellor, &c.nolt, &c.pq};
            EXPECT_EQ(Posted(), *expected[mode.column]) << mode.commandLine << " " << c.key;
            TearDown();
        }
    }
}

// Score 20 goes out at once after code 7. Score 30 comes 4999 ms later and is dropped, not queued.
// One more millisecond makes 5000, so 40 goes out, now with a time of 5 seconds.
TEST_F(PortalTest, ScoresBroadcastOnlyWhenReadyAndFiveSecondsApart) {
    Start("-kest");
    Set("score", "10");
    EXPECT_TRUE(Posted().empty());  // not ready before code 7
    Host(7);
    Set("score", "20");
    backend_.AdvanceTime(4999);
    Set("score", "30");
    EXPECT_EQ(Posted(), std::vector<std::string>{"ScoreBroadcast(\"<game><score>20</score><time>0</time></game>\")"});
    backend_.AdvanceTime(1);
    Set("score", "40");
    EXPECT_EQ(Posted(), std::vector<std::string>{"ScoreBroadcast(\"<game><score>40</score><time>5</time></game>\")"});
}

// The first code 7 only starts play; a second one during play asks for a restart. Code 1 leads to
// the menu, after which code 7 counts as a first start again.
TEST_F(PortalTest, CodeSevenAsksARestartOnlyAwayFromTheMenu) {
    Start("-kest");
    Host(7);
    EXPECT_FALSE(store_->QueryRestartMode());
    Host(7);
    EXPECT_TRUE(store_->QueryRestartMode());
    EXPECT_FALSE(store_->QueryRestartMode());  // consumed
    Host(1);
    EXPECT_TRUE(store_->QueryJumpToMenu());
    Host(7);  // back at the menu: no restart
    EXPECT_FALSE(store_->QueryRestartMode());
}

// The game starts unpaused, so the first "0" changes nothing and neither does the repeated "1".
// Four settings leave two real changes and two calls.
TEST_F(PortalTest, PauseWithItsCurrentValuePostsNothing) {
    Start("-pellor");
    Set("pause", "0");
    EXPECT_TRUE(Posted().empty());
    Set("pause", "1");
    Set("pause", "1");
    Set("pause", "0");
    EXPECT_EQ(Posted(),
              (std::vector<std::string>{"GamePause(\"<data>true</data>\")", "GamePause(\"<data>false</data>\")"}));
}

TEST_F(PortalTest, NoltModeKeepsTheVolumeAndNamesItself) {
    Start("-nolt");
    TSoundManager::Instance()->SetMasterVolume(0.7f);
    Set("mute", "1");
    EXPECT_FLOAT_EQ(Volume(), 0.7f);
    EXPECT_EQ(Get("systemmode"), "nolt");
    Host(2);  // host codes mean nothing without a host mode
    EXPECT_FLOAT_EQ(Volume(), 0.7f);
}

// Silence must not lose the chosen volume: 0.7 is set before play starts, reads as 0 until code 7
// and comes back unchanged, and does so again after muting.
TEST_F(PortalTest, KestModeIsSilentUntilPlayStartsAndWhileMuted) {
    Start("-kest");
    TSoundManager::Instance()->SetMasterVolume(0.7f);
    Set("sessionready", "");  // not ready yet: silent
    EXPECT_FLOAT_EQ(Volume(), 0.0f);
    EXPECT_TRUE(store_->QueryMuteGame());
    Host(7);
    EXPECT_FLOAT_EQ(Volume(), 0.7f);
    Set("mute", "1");
    EXPECT_FLOAT_EQ(Volume(), 0.0f);
    Set("mute", "0");
    EXPECT_FLOAT_EQ(Volume(), 0.7f);
    EXPECT_EQ(Get("systemmode"), "kest");
}

TEST_F(PortalTest, AFocusPauseDuringAGamePauseLeavesClockAndCursor) {
    Start("-kest");
    Host(7);
    Set("pause", "1");
    // Clearing the record makes the check below cover only what code 4 itself does.
    backend_.Calls().clear();
    // Code 4 starts a focus pause and code 5 ends it. While the game's own pause holds, the cursor
    // must stay visible; without it the same code hides the cursor until code 5.
    Host(4);
    EXPECT_TRUE(backend_.CursorShown());
    EXPECT_FALSE(backend_.HasCall("SetDefaultCursor"));
    Host(5);
    Set("pause", "0");
    Host(4);  // without the game pause the cursor goes
    EXPECT_FALSE(backend_.CursorShown());
    Host(5);
    EXPECT_TRUE(backend_.CursorShown());
}

// During the pause the clock runs on to before + 3000. Only when code 5 ends it are the 3000 ms
// taken off, so the time falls back to before, and 10 ms later it reads before + 10.
TEST_F(PortalTest, PausedTimeIsTakenOffThePlatformClock) {
    Start("-kest");
    const uint32_t before = platform_->GetTime();
    Host(4);
    backend_.AdvanceTime(3000);
    EXPECT_EQ(platform_->GetTime(), before + 3000);  // a running pause still counts
    Host(5);
    EXPECT_EQ(GetPortalPausedTime(), 3000u);
    EXPECT_EQ(platform_->GetTime(), before);
    backend_.AdvanceTime(10);
    EXPECT_EQ(platform_->GetTime(), before + 10);
}

// The whole call has 339 characters, 340 bytes with the NUL, so it takes 43 messages. A fixed
// buffer of 256 bytes would cut it.
TEST_F(PortalTest, ALongModeGoesOutWhole) {
    Start("-kest");
    const std::string mode(300, 'm');
    Set("gamemode", mode);
    EXPECT_EQ(Posted(), std::vector<std::string>{"GameReady(\"<data><mode>" + mode + "</mode></data>\")"});
}

// A switch takes its value after a space or after '='. "-max_levels" stands last without one, so
// its value is 0 and nothing past the end of the line is read.
TEST_F(PortalTest, PellorSwitchesAreReadWithinTheCommandLine) {
    Start("-pellor -upsell_levels 20 -max_levels");
    EXPECT_EQ(Get("upsellfrequency"), "20");
    EXPECT_EQ(Get("maxlevel"), "0");  // the switch ends the line
    EXPECT_EQ(Get("restartbutton"), "0");
    EXPECT_EQ(Get("systemmode"), "pellor");
    TearDown();
    Start("-pellor -com_interval=0");
    // The interval of 0 is tested after play has started and 1500 ms have gone by; then the
    // restart button is reported as "1".
    Host(7);
    backend_.AdvanceTime(1500);
    EXPECT_EQ(Get("restartbutton"), "1");
}

}  // namespace
}  // namespace CV50

namespace CV50 {
namespace {

// Sees what the portal handler lets through.
struct TAfter : TGameStateHandler {
    // Borrowed, not owned: the list must live until the handler is gone.
    std::vector<std::string>* seen;
    explicit TAfter(std::vector<std::string>* s) : seen(s) {}
    bool OnSetState(const TString& key, const TString&) override {
        // Returning false lets the key travel on, so watching does not change what the store does.
        seen->push_back(std::string(key.View()));
        return false;
    }
};

TEST_F(PortalTest, OnlyItsOwnKeysAndMuteAreConsumed) {
    for (const char* mode : {"-kest", "-nolt"}) {
        Start(mode);
        std::vector<std::string> seen;
        // Added after the portal handler, so it sees just the keys that one did not consume. Of
        // the 16 sent, 12 must arrive; windowmessage, loadbroadcast, sessionready and mute stop
        // earlier.
        TGameState::AddHandler(new TAfter(&seen));
        for (const char* key :
             {"windowmessage", "loadbroadcast", "sessionready", "mute", "cmdline", "level", "sublevel", "pause",
              "breaknow", "score", "gamemode", "gameover", "nomorecontent", "downloadbutton", "restartbutton", "other"})
            Set(key, "0");
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"cmdline", "level", "sublevel", "pause", "breaknow", "score", "gamemode",
                                            "gameover", "nomorecontent", "downloadbutton", "restartbutton", "other"}))
            << mode;
        // Tearing down inside the loop ends the handlers while the list they write to still
        // exists.
        TearDown();
    }
}

// The sublevel is set before the level and must survive it. Without code 7 the score is not
// broadcast, so the only calls are the two that the game's end causes.
TEST_F(PortalTest, PellorScoresCarryTheLevels) {
    Start("-pellor");
    Set("sublevel", "2");
    Set("level", "3");
    Set("score", "900");
    Set("gameover", "1");
    EXPECT_EQ(Posted(), (std::vector<std::string>{"ScoreSubmit(\"<game><score>900</score><time>0</time><level>3</"
                                                  "level><sublevel>2</sublevel></game>\")",
                                                  "GameEnd(\"<gamedata></gamedata>\")"}));
}

}  // namespace
}  // namespace CV50
