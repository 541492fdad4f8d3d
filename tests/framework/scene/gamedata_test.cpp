// The game data read from "gamedata.ols" one step per tick: colours, screen
// sequences and the loading screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/stringtable.h"
#include "framework/core/sysconfig.h"
#include "framework/core/xmlreader.h"
#include "framework/state/levels.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {
namespace {

class GameDataTest : public ScreenTest {
protected:
    void WriteAssets() override {
        WriteScreen("plain", R"(<plain name="a"/>)");
        WriteScreen("other", R"(<plain name="a"/>)");
        WriteScreen("third", R"(<plain name="a"/>)");
        if (const char* text = File()) WriteAsset("gamedata.ols", text);
    }
    virtual const char* File() const = 0;
    // Loads the game data through its event, one step per dispatch.
    GameData* LoadThroughEvents() {
        EventLoadGameData::Post(EventLoadGameDataArgListType(0));
        int ticks = 0;
        while (Dispatcher::Instance().PendingCount() > 0 && ticks < 100) {
            Dispatcher::Instance().ProcessQueue();
            ++ticks;
        }
        ticks_ = ticks;
        return GameData::Existing();
    }
    int ticks_ = 0;
};

class Colors : public GameDataTest {
    const char* File() const override {
        return R"(<gamedata>
            <colors><c name="red" red="200"/><c name="dup" red="1"/><c red="5"/>
                    <c name="wrap" red="300" alpha="256"/></colors>
            <colors><c name="dup" blue="2"/></colors>
        </gamedata>)";
    }
};

TEST_F(Colors, ChildrenGiveOpaqueColorsAndLaterOnesReplace) {
    GameData* data = LoadThroughEvents();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->IsLoading());
    EXPECT_GE(ticks_, 2);  // the request, then the parse
    EXPECT_EQ(data->GetColor("red").value, 0xFFC80000u);
    EXPECT_EQ(data->GetColor("dup").value, 0xFF000002u);
    EXPECT_EQ(data->GetColor("wrap").value, 0x002C0000u);  // the low 8 bits of each channel
    EXPECT_FALSE(data->HasColor("never"));
    EXPECT_EQ(LogCount("Warning"), 0) << Log();
    EXPECT_EQ(data->GetColor("never").value, 0u);
    EXPECT_TRUE(data->HasColor("never"));
    // Said once, with its name.
    EXPECT_EQ(data->GetColor("never").value, 0u);
    EXPECT_EQ(LogCount("Warning: unknown colour never\n"), 1) << Log();
    EXPECT_EQ(LogCount("Warning"), 1) << Log();
}

// The system configuration is read before the game data loads: a lost-focus
// colour that names one of its colours keeps its text until it has loaded.
TEST_F(Colors, ALostFocusColorByNameIsResolvedOnceTheGameDataHasLoaded) {
    std::string text = R"(<sysconfig><lost_focus color="red" alpha="-55"/></sysconfig>)";
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("sysconfig", nullptr, text.data(), text.size(), false, &id);
    ASSERT_NE(root, nullptr);
    ReadSysConfig(root, nullptr);
    ReleaseXmlDocument(id);
    EXPECT_EQ(GetLostFocusColor(), 0u);
    ResolveLostFocusColor();
    EXPECT_EQ(GetLostFocusColor(), 0u);  // not loaded yet
    GameData* data = LoadThroughEvents();
    ASSERT_NE(data, nullptr);
    ResolveLostFocusColor();
    // The named colour with its channel modifiers.
    EXPECT_EQ(GetLostFocusColor(), 0xC8C80000u);
    EXPECT_EQ(LogCount("Warning"), 0) << Log();
    SetLostFocusColor(0);
    StringTable::Release();  // the configuration asked for its language
}

class Sequences : public GameDataTest {
    const char* File() const override {
        return R"(<gamedata><screen_sequence name="main">
            <step bypass="intro_seen"><s name="plain"/></step>
            <step><s name="missing"/></step>
            <step><s name="missing"/><s/><s name="other"/></step>
            <step><s name="third"/></step>
        </screen_sequence></gamedata>)";
    }

protected:
    void Next() {
        EventSetNextScreen::Post(EventSetNextScreenArgListType(0));
        Dispatcher::Instance().ProcessQueue();
    }
    std::string Shown() const { return GetLayerStack().empty() ? "" : GetLayerStack().back()->GetName(); }
};

TEST_F(Sequences, StepsAreSkippedByFlagOrByMissingScreens) {
    GameData* data = LoadThroughEvents();
    ASSERT_NE(data, nullptr);
    GetFlagsSection()->Set("intro_seen");
    data->PlayScreenSequence("main");
    EXPECT_EQ(Dispatcher::Instance().PendingCount(), 1u);
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(Shown(), "other");  // bypassed though "plain" exists, then a step with none
    Next();
    EXPECT_EQ(Shown(), "third");
    int transitions = 0;
    EventConnection counting = EventConnection::Connect<EventLayerTransitionArgListType>(
        [&](const EventLayerTransitionArgListType&) { ++transitions; });
    Next();  // past the last step
    EXPECT_EQ(Shown(), "third");
    EXPECT_EQ(transitions, 0);
    data->PlayScreenSequence("unknown");
    EXPECT_EQ(Dispatcher::Instance().PendingCount(), 0u);
    Next();
    EXPECT_EQ(transitions, 0);
}

TEST_F(Sequences, WithoutTheFlagTheFirstStepShows) {
    GameData* data = LoadThroughEvents();
    ASSERT_NE(data, nullptr);
    data->PlayScreenSequence("main");
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(Shown(), "plain");
}

class LoadingScreens : public GameDataTest {
    const char* File() const override {
        return R"(<gamedata><loading_screen screen="plain"/><colors><c name="late" red="1"/></colors>
            <loading_screen screen="other"/><loading_screen/></gamedata>)";
    }
};

TEST_F(LoadingScreens, LoadingScreenHoldsBackLaterSiblingsAndASecondReplacesIt) {
    std::vector<std::string> destroyed;
    EventConnection watching = EventConnection::Connect<EventDestroyingLayerArgListType>(
        [&](const EventDestroyingLayerArgListType& a) { destroyed.push_back(a.layer->GetName()); });
    GameData* data = GameData::Instance();
    int loadingSteps = 0;
    while (data->LoadStep()) {
        Layer* loading = data->GetLoadingScreen();
        if (loading && loading->GetName() == "plain" && loading->IsLoading()) {
            EXPECT_FALSE(data->HasColor("late"));
            ++loadingSteps;
        }
    }
    EXPECT_GT(loadingSteps, 0);
    EXPECT_TRUE(data->HasColor("late"));
    ASSERT_NE(data->GetLoadingScreen(), nullptr);
    EXPECT_EQ(data->GetLoadingScreen()->GetName(), "other");
    EXPECT_FALSE(data->GetLoadingScreen()->IsLoading());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"plain"}));  // with its event, before it went
    ClearScene();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"plain", "GameData", "other"}));
}

// The screen-sequence actions, as a game's start actions use them.
class StartActions : public GameDataTest {
    const char* File() const override {
        return R"(<gamedata>
            <screen_sequence name="main"><step><s name="plain"/></step><step><s name="third"/></step></screen_sequence>
            <start_actions><play_screen_sequence name="main"/></start_actions>
        </gamedata>)";
    }

protected:
    std::string Shown() const { return GetLayerStack().empty() ? "" : GetLayerStack().back()->GetName(); }
};

TEST_F(StartActions, PlayTheSequenceAndSetNextScreenMovesItOn) {
    ASSERT_NE(LoadThroughEvents(), nullptr);
    EXPECT_EQ(Shown(), "plain");
    // set_next_screen only posts: the sequence moves at the next event pass.
    ASSERT_TRUE(ActionList::Run(TestList("<list><set_next_screen/></list>", true), kEmptyContext));
    EXPECT_EQ(Shown(), "plain");
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(Shown(), "third");
    // An unknown sequence changes nothing and says so; a nameless one is
    // reported as its list is read and names no sequence when it runs.
    ASSERT_TRUE(ActionList::Run(TestList(R"(<list><play_screen_sequence name="none"/></list>)", true), kEmptyContext));
    EXPECT_EQ(Dispatcher::Instance().PendingCount(), 0u);
    EXPECT_EQ(LogCount("Warning: no screen sequence none"), 1);
    ASSERT_TRUE(ActionList::Run(TestList("<list><play_screen_sequence/></list>", true), kEmptyContext));
    EXPECT_EQ(LogCount("Warning: play_screen_sequence lacks name"), 1);
    EXPECT_EQ(Dispatcher::Instance().PendingCount(), 0u);
    EXPECT_EQ(Shown(), "third");
}

class MissingFile : public GameDataTest {
    const char* File() const override { return nullptr; }
};

class BrokenFile : public GameDataTest {
    const char* File() const override { return "<gamedata><colors><c name="; }
};

TEST_F(MissingFile, StillFinishesLoadingWithEmptyTables) {
    GameData* data = LoadThroughEvents();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->IsLoading());
    EXPECT_EQ(data->GetLoadingScreen(), nullptr);
    EXPECT_FALSE(data->HasColor("red"));
    // A game may have none: said once, neither an error nor a warning.
    EXPECT_EQ(LogCount("No gamedata.ols"), 1);
    EXPECT_EQ(LogCount("ERROR"), 0);
    EXPECT_EQ(LogCount("Warning"), 0);
}

TEST_F(BrokenFile, StillFinishesLoadingWithEmptyTables) {
    GameData* data = LoadThroughEvents();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->IsLoading());
    EXPECT_FALSE(data->HasColor("red"));
    ASSERT_EQ(GetResidentLayers().size(), 1u);
    EXPECT_EQ(GetResidentLayers()[0], data);
}

class NestedResourceLayers : public GameDataTest {
protected:
    void WriteAssets() override {
        GameDataTest::WriteAssets();
        WriteAsset("pics/pics.orl", R"(<layer><plain name="level_1"/></layer>)");
        WriteAsset("pics/pics.ols", R"(<resource><level_data><level name="deep"/></level_data></resource>)");
    }
    const char* File() const override {
        return R"(<gamedata><resource_layer resource="pics"/><level_data><level name="after"/></level_data></gamedata>)";
    }
    // The level lists only grow until a shutdown: the levels read here go with the test.
    void TearDown() override {
        GameDataTest::TearDown();
        EventShutdown::Fire(EventShutdownArgListType());
    }
};

// The nested layer loads over several steps, holding back its later siblings,
// then stays resident and is found by name.
TEST_F(NestedResourceLayers, LoadOverStepsAndAreFoundByName) {
    const size_t levels = LevelCount();
    GameData* data = GameData::Instance();
    int steps = 0;
    while (data->LoadStep() && steps < 200) {
        ++steps;
        if (FindLevelIndex("deep") < 0) {
            EXPECT_LT(FindLevelIndex("after"), 0);
        }
    }
    EXPECT_GT(steps, 1);
    Layer* pics = FindLayer("pics");
    ASSERT_NE(pics, nullptr);
    EXPECT_FALSE(pics->IsLoading());
    Sprite* picture = ObjectRef("pics:level_1").Resolve(data, "", nullptr);
    EXPECT_EQ(picture, pics->FindSprite("level_1"));
    EXPECT_NE(picture, nullptr);
    ASSERT_EQ(LevelCount(), levels + 2);
    EXPECT_EQ(FindLevelIndex("after"), int32_t(levels + 1));
}

}  // namespace
}  // namespace orvel::test
