// The immediate sprite property actions on a reference scene built from XML:
// one table of cases (element, setup, what the sprites read after), the angle
// over a set with a base found from each member, and the marker's clone.
#include "engine/foundation/mathtypes.h"
#include "framework/library/actions/spriteproperty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "framework/scene/marker.h"
#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/static.h"
#include "timedfixture.h"

namespace orvel {
namespace {

using CV50::kPi;

// A screen with sprites a, b and c, the set "bc" of b and c.
struct PropertyScene {
    Screen* screen;
    Sprite* a;
    Sprite* b;
    Sprite* c;
};

// One row of the table. The element is wrapped in a list and run by OneRun between setup and
// check, so a row states the sprites' start, one action and what can be read afterwards.
struct PropertyCase {
    const char* name;
    const char* element;
    // May be empty, written {} in the table, when the scene's defaults will do; OneRun tests it
    // before the call.
    std::function<void(PropertyScene&)> setup;
    // Must be filled in: OneRun calls it untested, and an empty std::function throws
    // std::bad_function_call.
    std::function<void(PropertyScene&)> check;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PropertyCase. A failing row is then reported by its name.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

// Colours are written with alpha in the top byte: alpha 128 is 0x80, so 0xFF123456 becomes
// 0x80123456. Angles are given in degrees but stored in radians within [0, 2pi): "-90" from 0 ends
// at 1.5 pi. A factor is no angle and isn't converted: 4.0 times 2 is 8.0, less one full turn
// about 1.717.
const PropertyCase kCases[] = {
    {"set_alpha keeps red, green and blue", R"(<set_alpha sprite="a" alpha="128"/>)",
     [](PropertyScene& s) { s.a->SetColor(0xFF123456u); },
     [](PropertyScene& s) { EXPECT_EQ(s.a->GetColor(), 0x80123456u); }},
    {"set_alpha holds 300 to 255", R"(<set_alpha sprite="a" alpha="300"/>)",
     [](PropertyScene& s) { s.a->SetColor(0x10123456u); },
     [](PropertyScene& s) { EXPECT_EQ(s.a->GetColor(), 0xFF123456u); }},
    {"set_alpha with set changes its members only",
     R"(<set_alpha sprite="a" set="bc" alpha="0"/>)",
     {},
     [](PropertyScene& s) {
         // With both sprite and set given, the set decides, so a keeps its opaque white.
         EXPECT_EQ(s.a->GetColor(), 0xFFFFFFFFu);
         EXPECT_EQ(s.b->GetColor(), 0x00FFFFFFu);
         EXPECT_EQ(s.c->GetColor(), 0x00FFFFFFu);
     }},
    {"set_angle +90 adds a quarter turn", R"(<set_angle sprite="a" angle="+90"/>)",
     [](PropertyScene& s) { s.a->SetAngle(0.5f); },
     [](PropertyScene& s) { EXPECT_NEAR(s.a->GetAngle(), 0.5f + kPi / 2, 1e-5f); }},
    {"set_angle *2 doubles without conversion, wrapped", R"(<set_angle sprite="a" angle="*2"/>)",
     [](PropertyScene& s) { s.a->SetAngle(4.0f); },
     [](PropertyScene& s) { EXPECT_NEAR(s.a->GetAngle(), 8.0f - 2 * kPi, 1e-5f); }},
    {"set_angle -90 from 0 wraps into [0, 2pi)",
     R"(<set_angle sprite="a" angle="-90"/>)",
     {},
     [](PropertyScene& s) { EXPECT_NEAR(s.a->GetAngle(), 1.5f * kPi, 1e-5f); }},
    {"set_angle with an unresolved base leaves it", R"(<set_angle sprite="a" angle="=10" base_sprite="none"/>)",
     [](PropertyScene& s) { s.a->SetAngle(1.0f); }, [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetAngle(), 1.0f); }},
    {"set_aspect",
     R"(<set_aspect sprite_set="bc" aspect="-2"/>)",
     {},
     [](PropertyScene& s) {
         // a is outside the set and stays at 1. The negative aspect reaches c as it is, neither
         // clamped nor made positive.
         EXPECT_FLOAT_EQ(s.a->GetAspect(), 1.0f);
         EXPECT_FLOAT_EQ(s.c->GetAspect(), -2.0f);
     }},
    {"set_scale *0.5 halves", R"(<set_scale sprite="a" scale="*0.5"/>)", [](PropertyScene& s) { s.a->SetScale(3.0f); },
     [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetScale(), 1.5f); }},
    {"set_scale without scale gives 1", R"(<set_scale sprite="a"/>)", [](PropertyScene& s) { s.a->SetScale(3.0f); },
     [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetScale(), 1.0f); }},
    {"set_scale_to_bounds 100 x 50 on 200 x 200", R"(<set_scale_to_bounds sprite="a" width="100" height="50"/>)",
     [](PropertyScene& s) {
         // The edges run from -100 to 100 both ways, so the bounds are 200 x 200. Width allows
         // 100/200 = 0.5 and height 50/200 = 0.25; the smaller is taken, so that the sprite fits
         // in both directions.
         s.a->SetMaskGeometry(IntRect{-100, 100, -100, 100}, IntRect{}, 0);
     },
     [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetScale(), 0.25f); }},
    {"set_scale_to_bounds on zero-wide bounds", R"(<set_scale_to_bounds sprite="a" width="100" height="50"/>)",
     [](PropertyScene& s) {
         // A scale other than the default 1 shows that the action left it alone and did not reset
         // it.
         s.a->SetScale(2.0f);
         // Left and right edge are both 5, a width of 0, for which no ratio can be formed.
         s.a->SetMaskGeometry(IntRect{5, 5, -100, 100}, IntRect{}, 0);
     },
     [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetScale(), 2.0f); }},
    {"set_color on the set",
     R"(<set_color sprite_set="bc" red="1" green="2" blue="3"/>)",
     {},
     [](PropertyScene& s) {
         // The default colour of a sprite outside the set, unchanged.
         EXPECT_EQ(s.a->GetColor(), 0xFFFFFFFFu);
         // No alpha was given, and it counts as 255: the top byte is 0xFF above 01, 02 and 03.
         EXPECT_EQ(s.b->GetColor(), 0xFF010203u);
     }},
    {"set_color with a layer colours the layer alone",
     R"(<set_color layer="one" sprite="a" alpha="9" red="1"/>)",
     {},
     [](PropertyScene& s) {
         // Alpha 9 and red 1 fill the two upper bytes; the missing green and blue count as 0 here.
         // The colour lands in the layer's tint, although the element names a sprite too.
         EXPECT_EQ(s.screen->GetTintColor(), 0x09010000u);
         EXPECT_EQ(s.a->GetColor(), 0xFFFFFFFFu);
     }},
    {"set_glow without color switches it off", R"(<set_glow sprite="a" size="+20"/>)",
     [](PropertyScene& s) { s.a->SetGlow(0xFF00FF00u, 0.1f); },
     [](PropertyScene& s) {
         // The missing color is read as 0, which replaces the green set before.
         EXPECT_EQ(s.a->GetGlowColor(), 0u);
         // The size is given in hundredths and is relative here: 0.1 + 20/100 = 0.3. It is applied
         // even though the glow's colour goes to 0.
         EXPECT_FLOAT_EQ(s.a->GetGlowStrength(), 0.3f);
     }},
    {"set_solid_glow",
     R"(<set_solid_glow sprite="a"/>)",
     {},
     [](PropertyScene& s) { EXPECT_TRUE(s.a->GetGlow().CoversSprite()); }},
    {"set_attribute -5 on 3 stops at min 0", R"(<set_attribute sprite="a" attribute="hp" value="-5"/>)",
     [](PropertyScene& s) { s.a->SetAttribute("hp", 3.0f); },
     [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetAttribute("hp"), 0.0f); }},
    {"set_attribute =20 stops at max 10",
     R"(<set_attribute sprite="a" attribute="hp" value="=20" max="10"/>)",
     {},
     [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetAttribute("hp"), 10.0f); }},
    {"set_attribute without max has no upper limit",
     R"(<set_attribute sprite="a" attribute="hp" value="+1e6"/>)",
     {},
     [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetAttribute("hp"), 1e6f); }},
    {"set_name renames and re-registers",
     R"(<set_name current="a" new="z"/>)",
     {},
     [](PropertyScene& s) {
         // The same object must answer to the new name, which shows that the layer's lookup was
         // updated along with the sprite's own name.
         EXPECT_EQ(s.screen->FindSprite("z"), s.a);
         EXPECT_EQ(s.a->GetName(), "z");
     }},
    {"an unresolved sprite changes nothing",
     R"(<set_scale sprite="nobody" scale="7"/>)",
     {},
     [](PropertyScene& s) { EXPECT_FLOAT_EQ(s.a->GetScale(), 1.0f); }},
};

class PropertyCases : public TimedTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyCases, OneRun) {
    const PropertyCase& c = GetParam();
    Screen* screen = BuildLayer<Screen>("one", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/></d>)");
    PushLayer(screen);
    PropertyScene s{screen, SpriteOf(screen, "a"), SpriteOf(screen, "b"), SpriteOf(screen, "c")};
    // The set holds b and c but not a, so a row can tell an action on the set from one on the
    // sprite.
    SpriteSet* set = screen->CreateSpriteSet("bc");
    set->Add(screen, s.b);
    set->Add(screen, s.c);
    // Runs before the action, since relative values such as "+90" or "*0.5" work on what setup
    // leaves behind.
    if (c.setup) c.setup(s);
    // True means that the list finished within the call, as an immediate action must.
    EXPECT_TRUE(ActionList::Run(List(std::string("<l>") + c.element + "</l>"), Context(screen, nullptr)));
    c.check(s);
    // Nothing may be left active or waiting for a later frame.
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(SpriteProperties, PropertyCases, ::testing::ValuesIn(kCases));

// Over a set, a relative base_sprite is found from each member: b turns from
// b_base, c from c_base.
TEST_F(TimedTest, SetAngleOverASetTakesEachMembersBase) {
    Screen* screen = BuildLayer<Screen>(
        "one", R"(<d><sprite name="b"/><sprite name="c"/><sprite name="b_base"/><sprite name="c_base"/></d>)");
    PushLayer(screen);
    SpriteSet* set = screen->CreateSpriteSet("bc");
    set->Add(screen, SpriteOf(screen, "b"));
    set->Add(screen, SpriteOf(screen, "c"));
    // Two different bases are needed: with equal ones, a base looked up once for the whole set
    // would pass as well.
    SpriteOf(screen, "b_base")->SetAngle(1.0f);
    SpriteOf(screen, "c_base")->SetAngle(2.0f);
    // "(sprite)" stands for the name of the member being handled, so "(sprite)_base" gives b_base
    // for b and c_base for c.
    ActionList::Run(List(R"(<l><set_angle sprite_set="bc" angle="+90" base_sprite="(sprite)_base"/></l>)"),
                    Context(screen, nullptr));
    // The base's angle replaces the member's own as the start: 1 + pi/2 is about 2.571 for b, and
    // 2 + pi/2 about 3.571 for c.
    EXPECT_NEAR(SpriteOf(screen, "b")->GetAngle(), 1.0f + kPi / 2, 1e-5f);
    EXPECT_NEAR(SpriteOf(screen, "c")->GetAngle(), 2.0f + kPi / 2, 1e-5f);
}

// set_sprite shows a clone of the named sprite in the marker; an empty sprite removes it.
TEST_F(TimedTest, SetSpriteClonesAndEmptyRemoves) {
    RefLayer* layer = Push("l", R"(<d><marker name="m"/><sprite name="plain"/></d>)");
    auto* shown = new sprites::Static(layer, nullptr, nullptr);
    shown->SetName("pic");
    layer->AppendSprite(shown);
    // The cast is unchecked and holds because m was built from a marker element.
    auto* marker = static_cast<sprites::Marker*>(SpriteOf(layer, "m"));
    ActionList::Run(List(R"(<l><set_sprite marker="m" sprite="pic"/></l>)"), Context(layer, nullptr));
    ASSERT_NE(marker->GetClone(), nullptr);
    // The target is the named original; the clone is a separate object, reached through GetClone.
    EXPECT_EQ(marker->GetTarget(), shown);
    // A sprite of another kind under the marker's name is no marker.
    ActionList::Run(List(R"(<l><set_sprite marker="plain" sprite="pic"/></l>)"), Context(layer, nullptr));
    // Without a sprite attribute both the clone and the reference to its original are dropped, as
    // the two checks below expect.
    ActionList::Run(List(R"(<l><set_sprite marker="m"/></l>)"), Context(layer, nullptr));
    EXPECT_EQ(marker->GetClone(), nullptr);
    EXPECT_EQ(marker->GetTarget(), nullptr);
}

}  // namespace
}  // namespace orvel
