// The timed sprite actions, delay and the layer fades over hand-set frame
// times: values at 0, half and the whole duration, missing durations, paused
// clocks, sets, and the time arithmetic at its edges.
#include "framework/actions/actions/fades.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "framework/actions/actions/layerfades.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/screen.h"
#include "framework/scene/spriteset.h"
#include "../../core/logcapture.h"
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

// "*2" on a set: every member doubles its own scale.
TEST_F(TimedTest, FadeScaleOnASetScalesEachMember) {
    Screen* screen = BuildLayer<Screen>("one", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/></d>)");
    PushLayer(screen);
    SpriteSet* set = screen->CreateSpriteSet("both");
    set->Add(screen, SpriteOf(screen, "b"));
    set->Add(screen, SpriteOf(screen, "c"));
    SpriteOf(screen, "c")->SetScale(3.0f);
    ActionList::Run(List(R"(<l><fade_scale sprite="a" sprite_set="both" scale="*2" duration="0.1"/></l>)"),
                    Context(screen, nullptr));
    At(50);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "c")->GetScale(), 4.5f);
    At(100);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "a")->GetScale(), 2.0f);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "b")->GetScale(), 2.0f);
    EXPECT_FLOAT_EQ(SpriteOf(screen, "c")->GetScale(), 6.0f);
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

TEST_F(TimedTest, LayerFadeWithoutColourFadesToOpaqueBlack) {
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
