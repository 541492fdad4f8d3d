// The timed sprite actions, delay and the layer fades over hand-set frame
// times: values at 0, half and the whole duration, missing durations, paused
// clocks, sets, and the time arithmetic at its edges.
#include "framework/library/actions/fades.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/library/actions/layerfades.h"
#include "framework/scene/flipbook.h"
#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "../core/logcapture.h"
#include "../actions/testactions.h"
#include "timedfixture.h"

namespace orvel {
namespace {

struct TimedCase {
    const char* name;
    const char* element;
    std::function<float(Sprite*)> read;
    float at0, atHalf, atEnd;
};
void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.name; }

const TimedCase kTimedCases[] = {
    {"fade_alpha", R"(<fade_alpha sprite="a" alpha="0" duration="0.1"/>)",
     [](Sprite* s) { return float(s->GetColor() >> 24); }, 255, 128, 0},
    {"fade_color", R"(<fade_color sprite="a" alpha="255" red="0" green="0" blue="0" duration="0.1"/>)",
     [](Sprite* s) { return float((s->GetColor() >> 16) & 0xFF); }, 255, 128, 0},
    {"fade_glow", R"(<fade_glow sprite="a" size="50" duration="0.1"/>)", [](Sprite* s) { return s->GetGlowStrength(); },
     0, 0.25f, 0.5f},
    {"fade_scale", R"(<fade_scale sprite="a" scale="3" duration="0.1"/>)", [](Sprite* s) { return s->GetScale(); }, 1,
     2, 3},
    {"fade_aspect", R"(<fade_aspect sprite="a" aspect="2" duration="0.1" easing="linear"/>)",
     [](Sprite* s) { return s->GetAspect(); }, 1, 1.5f, 2},
    {"fade_attribute from a missing attribute",
     R"(<fade_attribute sprite="a" attribute="hp" value="10" duration="0.1"/>)",
     [](Sprite* s) { return s->GetAttribute("hp"); }, 0, 5, 10},
    {"fade_glow without size ends at 0.01", R"(<fade_glow sprite="a" duration="0.1"/>)",
     [](Sprite* s) { return s->GetGlowStrength(); }, 0, 0.005f, 0.01f},
};

class TimedCases : public TimedTest, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(TimedCases, StartHalfAndEnd) {
    const TimedCase& c = GetParam();
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    Sprite* a = SpriteOf(layer, "a");
    // Detached: the list itself ends at once.
    EXPECT_TRUE(ActionList::Run(List(std::string("<l>") + c.element + "</l>"), Context(layer, nullptr)));
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 1u);
    EXPECT_NEAR(c.read(a), c.at0, 0.001f);
    At(50);
    EXPECT_NEAR(c.read(a), c.atHalf, 0.001f);
    // A paused clock holds the value, then it goes on from there.
    GetClock("")->Pause();
    At(80);
    EXPECT_NEAR(c.read(a), c.atHalf, 0.001f);
    GetClock("")->Resume();
    At(100);
    EXPECT_GT(ActiveActionRunCount(), 0u);
    At(130);
    EXPECT_NEAR(c.read(a), c.atEnd, 0.001f);
    EXPECT_EQ(ActiveActionRunCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fades, TimedCases, ::testing::ValuesIn(kTimedCases));

// No duration: the immediate forms write the target in the first call; the
// others wait for the first step with the clock advanced.
TEST_F(TimedTest, NoDuration) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    Sprite* a = SpriteOf(layer, "a");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><fade_scale sprite="a" scale="*2"/><fade_alpha sprite="a" alpha="5"/>)"
                                     R"(<fade_attribute sprite="a" attribute="x" value="4" duration="-0.5"/></l>)"),
                                Context(layer, nullptr)));
    EXPECT_FLOAT_EQ(a->GetScale(), 2.0f);
    EXPECT_EQ(a->GetColor() >> 24, 5u);
    EXPECT_FLOAT_EQ(a->GetAttribute("x"), 4.0f);

    EXPECT_TRUE(ActionList::Run(List(R"(<l><fade_aspect sprite="a" aspect="3"/><fade_glow sprite="a" size="40"/></l>)"),
                                Context(layer, nullptr)));
    EXPECT_FLOAT_EQ(a->GetAspect(), 1.0f);
    UpdateActionRuns();  // the clock has not moved: no progress, no 0 x infinity
    EXPECT_FLOAT_EQ(a->GetAspect(), 1.0f);
    EXPECT_FLOAT_EQ(a->GetGlowStrength(), 0.0f);
    At(16);
    EXPECT_FLOAT_EQ(a->GetAspect(), 3.0f);
    // The glow's turn came after the aspect's, at this same time.
    EXPECT_FLOAT_EQ(a->GetGlowStrength(), 0.0f);
    At(33);
    EXPECT_FLOAT_EQ(a->GetGlowStrength(), 0.4f);
    EXPECT_EQ(ActiveActionRunCount(), 0u);
}

// fade_alpha animates the alpha byte only: red, green and blue set meanwhile stay.
TEST_F(TimedTest, FadeAlphaKeepsOtherChannels) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    Sprite* a = SpriteOf(layer, "a");
    ActionList::Run(List(R"(<l><fade_alpha sprite="a" alpha="0" duration="0.1"/></l>)"), Context(layer, nullptr));
    a->SetColor(0xFF123456u);
    At(50);
    EXPECT_EQ(a->GetColor(), 0x80123456u);
    At(100);
    EXPECT_EQ(a->GetColor(), 0x00123456u);
}

// The runner steps the detached runs of one fade together while each only goes
// on. Here the runs of one list are, in order, a, b, b again (waiting for its
// turn) and c, with a and c on a clock paused for the first 50 ms: b's first
// run ends among the others and its second one starts there, and neither
// holds up nor skips the runs after them.
TEST_F(TimedTest, RunsOfOneFadeSteppedTogether) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/></d>)");
    Sprite* a = SpriteOf(layer, "a");
    Sprite* b = SpriteOf(layer, "b");
    Sprite* c = SpriteOf(layer, "c");
    Clock* slow = GetClock("slow");
    a->SetClock(slow);
    c->SetClock(slow);
    slow->Pause();
    SharedPtr<ActionList> fade = List(
        R"(<l><fade_alpha alpha="0" duration="0.1"><complete><test_trace id="done"/></complete></fade_alpha></l>)");
    for (Sprite* s : {a, b, b, c}) EXPECT_TRUE(ActionList::Run(fade, Context(layer, s)));
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 4u);
    At(50);
    EXPECT_EQ(a->GetColor() >> 24, 255u);
    EXPECT_EQ(b->GetColor() >> 24, 128u);
    EXPECT_EQ(c->GetColor() >> 24, 255u);
    slow->Resume();
    At(100);
    EXPECT_EQ(TakeTestTrace(), "done");
    EXPECT_EQ(a->GetColor() >> 24, 128u);
    EXPECT_EQ(b->GetColor() >> 24, 0u);
    EXPECT_EQ(c->GetColor() >> 24, 128u);
    At(150);
    EXPECT_EQ(TakeTestTrace(), "done done");
    EXPECT_EQ(c->GetColor() >> 24, 0u);
    At(200);
    EXPECT_EQ(TakeTestTrace(), "done");
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// Runs of one fade begun at different times on one clock each step at their
// own fraction: a and b from 0, c from 25.
TEST_F(TimedTest, RunsOfOneFadeBegunApartKeepTheirOwnFractions) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/></d>)");
    SharedPtr<ActionList> fade = List(R"(<l><fade_alpha alpha="0" duration="0.1"/></l>)");
    for (const char* name : {"a", "b"}) ActionList::Run(fade, Context(layer, SpriteOf(layer, name)));
    At(25);
    ActionList::Run(fade, Context(layer, SpriteOf(layer, "c")));
    At(75);
    EXPECT_EQ(SpriteOf(layer, "a")->GetColor() >> 24, 64u);
    EXPECT_EQ(SpriteOf(layer, "b")->GetColor() >> 24, 64u);
    EXPECT_EQ(SpriteOf(layer, "c")->GetColor() >> 24, 128u);
    At(100);
    EXPECT_EQ(SpriteOf(layer, "a")->GetColor() >> 24, 0u);
    EXPECT_EQ(SpriteOf(layer, "c")->GetColor() >> 24, 64u);
    At(125);
    EXPECT_EQ(SpriteOf(layer, "c")->GetColor() >> 24, 0u);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// Most of many runs of one fade end mid-fade, their sprites deleted or
// superseded by a forced fade: the runs left, more of them ended later and new
// runs of the fade begun after keep stepping their own sprites, at their own
// fractions (a run that stepped a wrong sprite would read the wrong alpha, or
// a freed sprite under ASan).
TEST_F(TimedTest, RunsOfOneFadeStepOnAsMostOfThemEnd) {
    constexpr int kSprites = 200;
    std::string definition = "<d>";
    for (int i = 0; i < kSprites; ++i) definition += "<sprite name=\"s" + std::to_string(i) + "\"/>";
    RefLayer* layer = Push("l", definition + "</d>");
    std::vector<Sprite*> sprites;
    for (int i = 0; i < kSprites; ++i) sprites.push_back(SpriteOf(layer, "s" + std::to_string(i)));
    const auto drop = [&](int i) {
        ASSERT_TRUE(layer->RemoveSprite(sprites[i]));
        delete sprites[i];
        sprites[i] = nullptr;
    };
    SharedPtr<ActionList> fade = List(R"(<l><fade_alpha alpha="0" duration="0.1"/></l>)");
    SharedPtr<ActionList> force = List(R"(<l><fade_alpha alpha="200" force="1"/></l>)");
    for (Sprite* s : sprites) ActionList::Run(fade, Context(layer, s));
    At(20);
    // Of each four runs, the first goes on, the second and fourth lose their sprite, the third is superseded.
    for (int i = 0; i < kSprites; i += 4) {
        drop(i + 1);
        drop(i + 3);
        ActionList::Run(force, Context(layer, sprites[i + 2]));
    }
    At(30);
    At(50);
    for (int i = 0; i < kSprites; i += 4) {
        EXPECT_EQ(sprites[i]->GetColor() >> 24, 128u) << i;
        EXPECT_EQ(sprites[i + 2]->GetColor() >> 24, 200u) << i;
        // Half the runs left lose their sprite too; the superseded sprites fade again from 200.
        if (i % 8 == 0) drop(i);
        ActionList::Run(fade, Context(layer, sprites[i + 2]));
    }
    At(75);
    for (int i = 0; i < kSprites; i += 4) {
        if (i % 8 != 0) {
            EXPECT_EQ(sprites[i]->GetColor() >> 24, 64u) << i;
        }
        EXPECT_EQ(sprites[i + 2]->GetColor() >> 24, 150u) << i;
    }
    At(100);
    for (int i = 0; i < kSprites; i += 4) {
        if (i % 8 != 0) {
            EXPECT_EQ(sprites[i]->GetColor() >> 24, 0u) << i;
        }
        EXPECT_EQ(sprites[i + 2]->GetColor() >> 24, 100u) << i;
    }
    At(150);
    for (int i = 2; i < kSprites; i += 4) EXPECT_EQ(sprites[i]->GetColor() >> 24, 0u) << i;
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// Sprites a, b and c on a screen, and the set "both" of b and c; c starts at scale 3.
class TimedSetTest : public TimedTest {
protected:
    void SetUp() override {
        TimedTest::SetUp();
        screen_ = BuildLayer<Screen>("one", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/></d>)");
        PushLayer(screen_);
        SpriteSet* set = screen_->CreateSpriteSet("both");
        set->Add(screen_, SpriteOf(screen_, "b"));
        set->Add(screen_, SpriteOf(screen_, "c"));
        SpriteOf(screen_, "c")->SetScale(3.0f);
    }
    Screen* screen_ = nullptr;
};

// "*2" on a set: every member doubles its own scale.
TEST_F(TimedSetTest, FadeScaleOnASetScalesEachMember) {
    Screen* screen = screen_;
    ActionList::Run(List(R"(<l><fade_scale sprite="a" sprite_set="both" scale="*2" duration="0.1"/></l>)"),
                    Context(screen, nullptr));
    At(50);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "c")->GetScale(), 4.5f);
    At(100);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "a")->GetScale(), 2.0f);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "b")->GetScale(), 2.0f);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "c")->GetScale(), 6.0f);
}

// Without a duration on a set: the run's sprite and every member take the
// target in the first call, each from its own value.
TEST_F(TimedSetTest, ImmediateFormsOnASetChangeEachMember) {
    Screen* screen = screen_;
    EXPECT_TRUE(ActionList::Run(List(R"(<l><fade_scale sprite="a" sprite_set="both" scale="*2"/>)"
                                     R"(<fade_alpha sprite="a" sprite_set="both" alpha="7"/>)"
                                     R"(<fade_attribute sprite="a" sprite_set="both" attribute="hp" value="4"/></l>)"),
                                Context(screen, nullptr)));
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    struct Case {
        const char* name;
        float a, b, c;
    } cases[] = {
        {"scale", 2, 2, 6},
        {"alpha", 7, 7, 7},
        {"hp", 4, 4, 4},
    };
    auto read = [](Sprite* s, const std::string& what) {
        if (what == "scale") return s->GetScale();
        if (what == "alpha") return float(s->GetColor() >> 24);
        return s->GetAttribute(what);
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(read(SpriteOf(screen, "a"), c.name), c.a) << c.name;
        EXPECT_FLOAT_EQ(read(SpriteOf(screen, "b"), c.name), c.b) << c.name;
        EXPECT_FLOAT_EQ(read(SpriteOf(screen, "c"), c.name), c.c) << c.name;
    }
}

// fade_flipbook_rate on a set changes its flipbooks only: another kind of
// member is left as it is.
TEST_F(TimedTest, FadeFlipbookRateOnASetSkipsOtherKinds) {
    Screen* screen = BuildLayer<Screen>("one", R"(<d><flipbook name="f"/><flipbook name="g"/><sprite name="a"/></d>)");
    PushLayer(screen);
    SpriteSet* set = screen->CreateSpriteSet("mixed");
    set->Add(screen, SpriteOf(screen, "a"));
    set->Add(screen, SpriteOf(screen, "g"));
    for (const char* name : {"f", "g"}) {
        auto* flipbook = static_cast<sprites::Flipbook*>(SpriteOf(screen, name));
        flipbook->GetPlayer().SetBaseRate(10.0f);
        flipbook->SetRateValue(10.0f);
    }
    ActionList::Run(List(R"(<l><fade_flipbook_rate flipbook="f" sprite_set="mixed" rate="*2" duration="0.1"/></l>)"),
                    Context(screen, nullptr));
    At(100);
    EXPECT_NEAR(static_cast<sprites::Flipbook*>(SpriteOf(screen, "f"))->GetRate(), 20.0f, 0.01f);
    EXPECT_NEAR(static_cast<sprites::Flipbook*>(SpriteOf(screen, "g"))->GetRate(), 20.0f, 0.01f);
    EXPECT_EQ(ActiveActionRunCount(), 0u);
}

// "*2" on a 10 fps flipbook: the target is 20 at every step and stays 20.
TEST_F(TimedTest, FadeFlipbookRateTargetsTheBaseRate) {
    RefLayer* layer = Push("l", R"(<d><flipbook name="f"/><sprite name="a"/></d>)");
    auto* flipbook = static_cast<sprites::Flipbook*>(SpriteOf(layer, "f"));
    flipbook->GetPlayer().SetBaseRate(10.0f);
    flipbook->SetRateValue(10.0f);
    // Another kind resolves to nothing.
    EXPECT_TRUE(ActionList::Run(List(R"(<l><fade_flipbook_rate flipbook="a" rate="*2" duration="1"/></l>)"),
                                Context(layer, nullptr)));
    ActionList::Run(List(R"(<l><fade_flipbook_rate flipbook="f" rate="*2" duration="0.1"/></l>)"),
                    Context(layer, nullptr));
    At(50);
    EXPECT_NEAR(flipbook->GetRate(), 15.0f, 0.01f);
    At(75);
    EXPECT_NEAR(flipbook->GetRate(), 17.5f, 0.01f);
    At(100);
    EXPECT_NEAR(flipbook->GetRate(), 20.0f, 0.01f);
    At(200);
    EXPECT_NEAR(flipbook->GetRate(), 20.0f, 0.01f);
    EXPECT_FLOAT_EQ(flipbook->GetPlayer().GetBaseRate(), 10.0f);
}

TEST_F(TimedTest, DelayTimes) {
    RefLayer* layer = Push("l", R"(<d><sprite name="a"/></d>)");
    const Context context(layer, SpriteOf(layer, "a"));
    struct Case {
        const char* element;
        uint32_t notYet, done;
    };
    // The inverse of an attribute of 0 is about 10000 before the modifier and the factor 1000.
    uint32_t base = 0;
    for (const Case& c : {Case{R"(<delay amount="0.1"/>)", 90, 110},
                          Case{R"(<delay attribute="zero" invert="1" modifier="*0.0001"/>)", 990, 1010}}) {
        base += 10000;
        At(base);
        bool ended = false;
        ActionList::Run(List(std::string("<l>") + c.element + "</l>"), context,
                        [&](const SharedPtr<ActionList>&, Context, void*) { ended = true; });
        At(base + c.notYet);
        EXPECT_FALSE(ended) << c.element;
        At(base + c.done);
        EXPECT_TRUE(ended) << c.element;
    }
    // A negative amount is none: the delay still waits until the next call.
    EXPECT_FALSE(ActionList::Run(List(R"(<l><delay amount="-0.5"/></l>)"), context));
    UpdateActionRuns();
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    XmlNode* root = ParseText(R"(<delay attribute="v" invert="1"/>)");
    actions::Delay delay(root);
    ReleaseAllXmlDocuments();
    // At -0.0001 the inverse is infinite: the longest delay, never NaN.
    EXPECT_EQ(delay.DurationFor(-0.0001f), 0xFFFFFFFFu);
    EXPECT_EQ(delay.DurationFor(-2.0f), 0u);
    // An attribute without a sprite to read it from ends at once.
    EXPECT_TRUE(ActionList::Run(List(R"(<l><delay attribute="v" amount="1"/></l>)"), Context(layer, nullptr)));
    EXPECT_TRUE(ActionList::Run(List(R"(<l><delay sprite="nobody" amount="1"/></l>)"), Context(layer, nullptr)));
}

// A member of the set whose layer goes during the fade: the run is dropped.
TEST_F(TimedTest, MemberLayerDestroyedDropsTheRun) {
    Screen* screen = BuildLayer<Screen>("one", R"(<d><sprite name="a"/></d>)");
    PushLayer(screen);
    RefLayer* other = Push("two", R"(<d><sprite name="m"/></d>)");
    screen->CreateSpriteSet("s")->Add(other, SpriteOf(other, "m"));
    ActionList::Run(List(R"(<l><fade_color sprite="a" sprite_set="s" alpha="0" duration="0.1"/></l>)"),
                    Context(screen, nullptr));
    At(30);
    RemoveLayer(other);
    At(60);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// A fade waiting inside a nested list (a conditional's branch, a fade's own
// complete list) on a sprite of another layer, which goes mid-fade: the parent
// answers for its nested run, so the run that waits at it is dropped as a
// top-level run would be (the list ends there) and nothing steps the freed sprite.
struct NestedDropCase {
    const char* name;
    const char* list;
    bool spriteOnly;  // the sprite goes alone, else its whole layer
};
void PrintTo(const NestedDropCase& c, std::ostream* os) { *os << c.name; }

const NestedDropCase kNestedDropCases[] = {
    {"a conditional's branch, its layer removed",
     R"(<l><test_if><fade_alpha sprite="two:m" alpha="0" wait="1" duration="0.1"/></test_if>)"
     R"(<test_trace id="after"/></l>)",
     false},
    {"a conditional's branch, the sprite deleted",
     R"(<l><test_if><fade_alpha sprite="two:m" alpha="0" wait="1" duration="0.1"/></test_if>)"
     R"(<test_trace id="after"/></l>)",
     true},
    {"a branch within a branch",
     R"(<l><test_if><test_if><fade_alpha sprite="two:m" alpha="0" wait="1" duration="0.1"/></test_if></test_if>)"
     R"(<test_trace id="after"/></l>)",
     false},
    {"a fade's complete list",
     R"(<l><fade_alpha sprite="a" alpha="0" wait="1"><complete>)"
     R"(<fade_alpha sprite="two:m" alpha="0" wait="1" duration="0.1"/></complete></fade_alpha>)"
     R"(<test_trace id="after"/></l>)",
     false},
};

class NestedDropCases : public TimedTest, public ::testing::WithParamInterface<NestedDropCase> {};

TEST_P(NestedDropCases, DestroyedSpriteDropsTheRun) {
    const NestedDropCase& c = GetParam();
    RefLayer* one = Push("one", R"(<d><sprite name="a"/></d>)");
    RefLayer* two = Push("two", R"(<d><sprite name="m"/></d>)");
    Sprite* m = SpriteOf(two, "m");
    bool ended = false;
    EXPECT_FALSE(ActionList::Run(List(c.list), Context(one, nullptr),
                                 [&](const SharedPtr<ActionList>&, Context, void*) { ended = true; }));
    At(30);
    EXPECT_LT(m->GetColor() >> 24, 255u);
    if (c.spriteOnly) {
        ASSERT_TRUE(two->RemoveSprite(m));
        delete m;
    } else {
        RemoveLayer(two);
    }
    for (uint32_t t = 60; t <= 200; t += 30) At(t);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    // Dropped, not finished: no callback, and the list goes no further.
    EXPECT_FALSE(ended);
    EXPECT_EQ(TakeTestTrace(), "");
    // The sprite that stays still gets its turns.
    EXPECT_FALSE(ActionList::Run(List(R"(<l><fade_alpha sprite="a" alpha="7" wait="1" duration="0.05"/></l>)"),
                                 Context(one, nullptr)));
    At(300);
    EXPECT_EQ(SpriteOf(one, "a")->GetColor() >> 24, 7u);
}

INSTANTIATE_TEST_SUITE_P(Fades, NestedDropCases, ::testing::ValuesIn(kNestedDropCases));

TEST(RequiredAttributes, MissingOnesWarnOnceWhenBuilt) {
    XmlNode* root = ParseText(R"(<l><fade_attribute sprite="a"/><add_screen/><cache_screen/></l>)");
    LogCapture log;
    SharedPtr<ActionList> list = ActionList::Create(root, true);
    ReleaseAllXmlDocuments();
    EXPECT_EQ(list->Size(), 3u);
    EXPECT_EQ(log.Count("Warning: fade_attribute lacks attribute"), 1);
    EXPECT_EQ(log.Count("Warning: add_screen lacks screen"), 1);
    EXPECT_EQ(log.Count("Warning: cache_screen lacks screen"), 1);
}

// --- layer fades ---

TEST_F(TimedTest, LayerFadeWithoutColorFadesToOpaqueBlack) {
    RefLayer* layer = Push("l");
    EXPECT_FALSE(ActionList::Run(List(R"(<l><fade_layer_foreground duration="0.1"/></l>)"), Context(layer, nullptr)));
    At(50);
    EXPECT_EQ(layer->GetForegroundColor(), 0x7F000000u);
    At(100);
    EXPECT_EQ(layer->GetForegroundColor(), 0xFF000000u);
    EXPECT_EQ(ActiveActionRunCount(), 0u);
}

// A clock named for the first time is created, and pausing it pauses the fade.
TEST_F(TimedTest, LayerFadeOnANewClock) {
    RefLayer* layer = Push("l");
    ActionList::Run(List(R"(<l><fade_layer_color clock="fresh" alpha="255" red="0" green="0" blue="0" duration="0.1"/>)"
                         R"(</l>)"),
                    Context(layer, nullptr));
    At(50);
    EXPECT_EQ(layer->GetTintColor(), 0xFF808080u);
    GetClock("fresh")->Pause();
    At(150);
    EXPECT_EQ(layer->GetTintColor(), 0xFF808080u);
    GetClock("fresh")->Resume();
    At(200);
    EXPECT_EQ(layer->GetTintColor(), 0xFF000000u);
}

TEST_F(TimedTest, LayerRemovedMidFadeDropsTheRun) {
    Push("base");
    RefLayer* layer = Push("l");
    ActionList::Run(List(R"(<l><fade_layer_background layer="l" duration="0.1"/></l>)"),
                    Context(GetBottomLayer(), nullptr));
    At(30);
    EXPECT_NE(layer->GetBackgroundColor(), 0u);
    RemoveLayer(layer);
    At(60);
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

// Both fades write at every update, oldest first: the newer one's value shows.
TEST_F(TimedTest, NewerOfTwoLayerFadesWins) {
    RefLayer* layer = Push("l");
    ActionList::Run(List(R"(<l><fade_layer_color alpha="0" red="0" green="0" blue="0" duration="0.1"/></l>)"),
                    Context(layer, nullptr));
    ActionList::Run(List(R"(<l><fade_layer_color alpha="255" red="255" green="0" blue="0" duration="0.1"/></l>)"),
                    Context(layer, nullptr));
    At(50);
    EXPECT_EQ(layer->GetTintColor(), 0xFFFF8080u);
}

// Every layer fade waits at least one call; a zero duration ends once time has passed.
TEST_F(TimedTest, LayerFadesWaitAtLeastOneCall) {
    RefLayer* layer = Push("l");
    EXPECT_FALSE(ActionList::Run(List(R"(<l><fade_layer_foreground/></l>)"), Context(layer, nullptr)));
    UpdateActionRuns();
    EXPECT_EQ(layer->GetForegroundColor(), 0u);
    At(16);
    EXPECT_EQ(layer->GetForegroundColor(), 0xFF000000u);
    // Without a background sprite the rate fade ends at once.
    EXPECT_TRUE(
        ActionList::Run(List(R"(<l><fade_background_rate rate="*2" duration="1"/></l>)"), Context(layer, nullptr)));
}

}  // namespace
}  // namespace orvel
