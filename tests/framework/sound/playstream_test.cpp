// The play_stream action on the null sound output, run by the action runner.
#include "framework/sound/playstream.h"

#include <gtest/gtest.h>

#include "framework/actions/actionlist.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/sound/audiofixture.h"

namespace orvel::test {
namespace {

class PlayStreamAction : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        if (HasFatalFailure()) return;
        layer_ = NewLayer("music");
        Declare(layer_, R"(<l><stream name="title" file="a" loop="1"/><stream name="room" file="b" loop="1"/>
            <stream name="chime" file="voice"/></l>)");
        layer_->SetActionList("after", TestList(R"(<l><test_trace id="after"/></l>)"));
        TakeTestTrace();
    }
    void TearDown() override {
        StopAllActionRuns();
        UpdateActionRuns();
        AudioFixture::TearDown();
    }
    // Runs a one-action list from the text in the layer's context; true when it finished at once.
    bool Run(const std::string& action) {
        return ActionList::Run(TestList("<l>" + action + "</l>"), Context(layer_, nullptr));
    }
    Layer* layer_ = nullptr;
};

TEST_F(PlayStreamAction, TheElementBuildsAPlayStreamWithItsTimeRule) {
    struct Case {
        const char* xml;
        uint32_t fadeMs;
        bool wait;
    };
    const Case cases[] = {
        {R"(<play_stream stream="title"/>)", 500, false},
        {R"(<play_stream stream="title" fade_time="2" wait="1"/>)", 2000, true},
        {R"(<play_stream fade_time="0.2999"/>)", 299, false},
        {R"(<play_stream fade_time="-0.5"/>)", 0, false},
        {R"(<play_stream fade_time="nan"/>)", 500, false},  // refused by the reader: the default
        {R"(<play_stream fade_time="1e30"/>)", 2147483647u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        std::unique_ptr<Action> action(MakeTestAction(c.xml));
        auto* play = dynamic_cast<actions::PlayStream*>(action.get());
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->FadeTime(), c.fadeMs);
        EXPECT_EQ(play->Waits(), c.wait);
    }
}

TEST_F(PlayStreamAction, AnUndeclaredOrEmptyStreamEndsAtOnceAndFadesTheLoopOut) {
    ASSERT_TRUE(Run(R"(<play_stream stream="title" fade_time="0"/>)"));
    Stream* title = FindStream("title");
    EXPECT_EQ(GetCurrentLoop(), title);
    for (const char* xml : {R"(<play_stream stream="nothing" wait="1" action_list="after"/>)",
                            R"(<play_stream wait="1" fade_time="1"/>)"}) {
        SCOPED_TRACE(xml);
        ASSERT_TRUE(Run(xml));
        EXPECT_EQ(GetCurrentLoop(), nullptr);
        EXPECT_EQ(actions::PlayStream::LiveRunCount(), 0u);
        PlayLoop("title", 0, GetClock(""));
    }
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "");
}

// A game maker's mistakes with sounds, each said once: a declaration whose
// file is missing and a name never declared,
// played again and again. A misspelt stream still fades the music out.
TEST_F(PlayStreamAction, SoundMistakesAreSaidOnceEach) {
    ASSERT_TRUE(Run(R"(<play_stream stream="title" fade_time="0"/>)"));
    Step(10);
    ASSERT_TRUE(Sounding(FindStream("title")));
    const int before = LogCount("Warning:");
    struct Row {
        const char* declare;  // declared once, then
        const char* play;     // run twice
        const char* said;
    } rows[] = {
        {R"(<wave name="gone" file="nowhere"/>)", R"(<play_wave wave="gone"/>)",
         "Warning: wave gone not declared: waves/nowhere cannot be read"},
        {R"(<stream name="lost" file="nowhere" loop="1"/>)", "",
         "Warning: stream lost not declared: streams/nowhere cannot be read"},
        {"", R"(<play_wave wave="typo_wave"/>)", "Warning: wave typo_wave is not declared"},
        {"", R"(<play_wave wave_set="typo_set"/>)", "Warning: wave set typo_set is not declared"},
        {"", R"(<play_stream stream="typo_music" fade_time="0.5"/>)", "Warning: stream typo_music is not declared"},
    };
    for (const Row& row : rows) {
        if (*row.declare) Declare(layer_, std::string("<l>") + row.declare + "</l>");
        for (int use = 0; use < 2 && *row.play; ++use) Run(row.play);
        EXPECT_EQ(LogCount(row.said), 1) << row.said;
    }
    // The second plays of the dropped declarations said each name once more, as undeclared.
    EXPECT_EQ(LogCount("Warning: wave gone is not declared"), 1);
    EXPECT_EQ(LogCount("Warning:"), before + 6);
    // The misspelt stream faded the music out.
    Step(600);
    Step(700);
    EXPECT_FALSE(Sounding(FindStream("title")));
}

TEST_F(PlayStreamAction, WithoutWaitOrListTheActionIsDoneAndTheStreamPlaysOn) {
    ASSERT_TRUE(Run(R"(<play_stream stream="chime"/>)"));
    EXPECT_TRUE(Sounding(FindStream("chime")));
    EXPECT_EQ(actions::PlayStream::LiveRunCount(), 0u);
    // A looping stream: the new current loop, fading in over the default half second.
    ASSERT_TRUE(Run(R"(<play_stream stream="room"/>)"));
    EXPECT_EQ(GetCurrentLoop(), FindStream("room"));
    Step(250);
    EXPECT_EQ(StreamLevel(FindStream("room")), Law(0.5f));
}

TEST_F(PlayStreamAction, WaitingOnAOneShotRunsTheListOnceItIsReleased) {
    EXPECT_FALSE(Run(R"(<play_stream stream="chime" wait="1" action_list="after"/><test_trace id="next"/>)"));
    for (int i = 0; i < 3; ++i) {
        Step(100 * (i + 1));
        UpdateActionRuns();
    }
    // The count does not fall when the sound ends: only a release ends the wait.
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(actions::PlayStream::LiveRunCount(), 1u);
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    // The transition also ended the waiting run (the runner's own rule): no list.
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(actions::PlayStream::LiveRunCount(), 0u);

    EXPECT_FALSE(Run(R"(<play_stream stream="chime" wait="1" action_list="after"/><test_trace id="next"/>)"));
    UpdateActionRuns();
    StopStreams("chime");
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "after next");
    EXPECT_EQ(actions::PlayStream::LiveRunCount(), 0u);
}

TEST_F(PlayStreamAction, AListWithoutWaitDetachesAndAStoppedRunRunsNoList) {
    EXPECT_TRUE(Run(R"(<play_stream stream="chime" action_list="after"/><test_trace id="next"/>)"));
    EXPECT_EQ(TakeTestTrace(), "next");
    EXPECT_EQ(actions::PlayStream::LiveRunCount(), 1u);
    UpdateActionRuns();
    StopAllStreams();
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_EQ(actions::PlayStream::LiveRunCount(), 0u);

    EXPECT_FALSE(Run(R"(<play_stream stream="chime" wait="1" action_list="after"/>)"));
    StopAllActionRuns();
    UpdateActionRuns();
    StopAllStreams();
    UpdateActionRuns();
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_EQ(actions::PlayStream::LiveRunCount(), 0u);
}

TEST_F(PlayStreamAction, ANegativeFadeTimeSwitchesAtOnce) {
    ASSERT_TRUE(Run(R"(<play_stream stream="title" fade_time="0"/>)"));
    ASSERT_TRUE(Run(R"(<play_stream stream="room" fade_time="-0.5"/>)"));
    EXPECT_FALSE(IsCrossFading());
    EXPECT_FALSE(Sounding(FindStream("title")));
    EXPECT_EQ(StreamLevel(FindStream("room")), 0);
}

}  // namespace
}  // namespace orvel::test
