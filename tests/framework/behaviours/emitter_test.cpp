// Emitter definitions from ".oem" files (units, defaults, the kind rule, the
// shared cache, the name table and its layers, failed files) and running
// emitters with the frame time set by hand: emission, lives, rotation,
// physics, contacts, births per shape, activation, and the draw on the
// recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/core/xmlreader.h"
#include "tests/framework/behaviours/emitterfixture.h"

namespace orvel {
namespace {

// Checks emitters from definition file to drawn quad. The fixture writes small definition files, a
// test attaches one to the emitting sprite, moves the clock with Step and then reads the particle
// arrays or the draws recorded by the device. Step takes an absolute time in milliseconds, and the
// first step after attaching only starts the instance's clock, which is why most tests step twice
// before they expect particles. The definition's kind decides which array holds the particles:
// simple for 0, styled for 1, display for 2 and physics for 3.
constexpr float kDeg = CV50::kDegToRad;

// One definition file and the check of what was read from it. The name serves as file name and as
// definition name, so it must differ from the other rows and from the files WriteAssets adds by
// hand.
struct DefinitionRow {
    const char* file;
    const char* text;
    std::function<void(const Emitter&)> check;
};

// WriteAssets and DefinitionTable both walk this table, so a new row is written to disk and
// checked without further code. The static local keeps the rows alive between the two.
const std::vector<DefinitionRow>& DefinitionRows() {
    static const std::vector<DefinitionRow> rows = {
        {"scale2", R"(<e><particles max="1"/><scale start="2"/></e>)",
         [](const Emitter& e) {
             EXPECT_EQ(e.scaleStart, 2.0f);
             EXPECT_EQ(e.scaleEnd, 0.0f);
             EXPECT_EQ(e.modifyMin, 0.0f);
             EXPECT_EQ(e.modifySpan, 0.0f);
             EXPECT_TRUE(e.drawOnTop);  // a present "particles" defaults it on
         }},
        {"fade", R"(<e><particles max="1"/><lifetime fade="0.5"/></e>)",
         [](const Emitter& e) {
             // Seconds in the file become milliseconds, 0.5 giving 500. On its own, fade stands
             // for the fade at the end of life.
             EXPECT_EQ(e.fadeOut, 500u);
             EXPECT_EQ(e.fadeIn, 0u);  // fade_in never follows fade
         }},
        {"fadeout", R"(<e><particles max="1"/><lifetime fade="0.5" fade_out="0.2" fade_in="0.3"/></e>)",
         [](const Emitter& e) {
             // The specific fade_out wins over the general fade, so 0.2 gives 200 and not 500.
             EXPECT_EQ(e.fadeOut, 200u);
             EXPECT_EQ(e.fadeIn, 300u);
         }},
        {"heading", R"(<e><particles max="1"/><emit heading="90" max_heading="30" speed="5" max_speed="7"/></e>)",
         [](const Emitter& e) {
             EXPECT_NEAR(e.heading, 90 * kDeg, 1e-5f);
             // A span is maximum minus start and may be negative: 30 - 90 = -60 degrees. The
             // heading then ranges downwards from 90 to 30.
             EXPECT_NEAR(e.headingSpan, -60 * kDeg, 1e-5f);
             EXPECT_EQ(e.speedSpan, 2.0f);
             EXPECT_EQ(e.kind, 0u);
         }},
        {"red", R"(<e><particles max="1"/><color><start_color1 red="255" green="0" blue="0"/></color></e>)",
         [](const Emitter& e) {
             EXPECT_EQ(e.startColorMin, 0xFFFF0000u);
             EXPECT_EQ(e.endColorMin, 0xFFFFFFFFu);
             // One fixed colour that differs from the default white is enough to raise the kind to
             // 1; the next row shows that spelling out white is not.
             EXPECT_EQ(e.kind, 1u);
         }},
        {"white", R"(<e><particles max="1"/><color><start_color1 red="255" green="255" blue="255"/></color></e>)",
         [](const Emitter& e) { EXPECT_EQ(e.kind, 0u); }},
        {"range",
         R"(<e><particles max="1"/><color><start_color1 red="10" green="200" blue="0"/>
            <start_color2 red="30" green="100" blue="0"/></color></e>)",
         [](const Emitter& e) {
             // The minimum is taken per channel and not per colour: red from the first (10 = 0A),
             // green from the second (100 = 64). The span holds the differences, 30 - 10 = 20 (14)
             // and 200 - 100 = 100 (64), with no alpha range.
             EXPECT_EQ(e.startColorMin, 0xFF0A6400u);
             EXPECT_EQ(e.startColorSpan, 0x00146400u);
             EXPECT_EQ(e.kind, 2u);
         }},
        {"point", R"(<e><particles max="1" type="point"/></e>)",
         [](const Emitter& e) { EXPECT_EQ(e.shape, uint32_t(kShapePoint)); }},
        {"p", R"(<e><particles max="1" type="p"/></e>)",
         [](const Emitter& e) {
             EXPECT_EQ(e.shape, uint32_t(kShapePixel));
             // Without a tightness attribute the pixel shape keeps its default of 4 tries; the
             // next row overrides it with 9.
             EXPECT_EQ(e.shapeA, 4.0f);
         }},
        {"pixel", R"(<e><particles max="1" type="Pixel" tightness="9"/></e>)",
         [](const Emitter& e) {
             EXPECT_EQ(e.shape, uint32_t(kShapePixel));
             EXPECT_EQ(e.shapeA, 9.0f);
         }},
        {"circle", R"(<e><particles max="1" type="Circle"/></e>)",
         [](const Emitter& e) {
             EXPECT_EQ(e.shape, uint32_t(kShapeCircle));
             EXPECT_EQ(e.shapeA, 80.0f);
         }},
        {"friction", R"(<e><particles max="1"/><physics friction="0.5"/></e>)",
         [](const Emitter& e) { EXPECT_EQ(e.kind, 3u); }},
        {"canchange", R"(<e><particles max="1" sprite_can_change="1"/></e>)",
         [](const Emitter& e) { EXPECT_EQ(e.kind, 2u); }},
        {"lifespan", R"(<e><particles max="1"/><lifetime particle="1" max_particle="0.5"/></e>)",
         [](const Emitter& e) {
             // 500 - 1000 = -500. Held in an unsigned 32-bit field it would read 4294966796 and
             // stretch lives enormously.
             EXPECT_EQ(e.lifetimeSpan, -500);  // negative, not wrapped
             EXPECT_EQ(e.kind, 1u);
         }},
        {"anglespan", R"(<e><particles max="1"/><rotation angle="5" max_angle="6"/></e>)",
         [](const Emitter& e) { EXPECT_EQ(e.kind, 1u); }},
        {"spinonly", R"(<e><particles max="1"/><rotation speed="10"/><scale start="1" end="3"/></e>)",
         [](const Emitter& e) { EXPECT_EQ(e.kind, 0u); }},
        {"setonly",
         R"(<e><particles max="1" burst="1"/><emit change_display="1"/><emit speed="3"/>
            <rotation orient_to_velocity="1"/><rotation/><physics push_field="1"/><physics/><particles max="2"/></e>)",
         [](const Emitter& e) {
             // Flags set by one element survive a later element of the same name that does not
             // mention them, so the second particles, emit, rotation and physics elements clear
             // nothing. A value given again, such as max, is replaced.
             EXPECT_TRUE(e.burst);
             EXPECT_TRUE(e.changeDisplay);
             EXPECT_TRUE(e.orientToVelocity);
             EXPECT_TRUE(e.pushField);
             EXPECT_EQ(e.speed, 3.0f);
             EXPECT_EQ(e.max, 2u);  // the later element wins
             // change_display raises the kind to 2. The push_field flag does not make it a physics
             // emitter, unlike the friction in an earlier row.
             EXPECT_EQ(e.kind, 2u);
         }},
        {"huge", R"(<e><particles max="100000" type="pixel" tightness="5000"/></e>)",
         [](const Emitter& e) {
             // Both limits cut the value instead of refusing the file, so the definition still
             // loads; DefinitionTable counts the two warnings.
             EXPECT_EQ(e.max, Emitter::kMaxParticles);
             EXPECT_EQ(e.shapeA, float(Emitter::kMaxPixelTries));
         }},
    };
    return rows;
}

class EmitterTest : public test::EmitterFixture {
protected:
    void WriteAssets() override {
        for (const DefinitionRow& row : DefinitionRows())
            WriteAsset(std::string("emitters/") + row.file + ".oem", row.text);
        // The text breaks off inside a tag, so it is the parser that fails. The next file is
        // well-formed but gives no max, which leaves an emitter without particles and counts as a
        // failure as well.
        WriteAsset("emitters/bad.oem", "<e><particles max=\"3\"");
        WriteAsset("emitters/none.oem", "<e><particles/></e>");
        WriteAsset("emitters/every100.oem", R"(<e><particles max="10" emit_time="0.1"/></e>)");
        WriteAsset("emitters/burst.oem", R"(<e><particles max="10" burst="1"/><lifetime particle="0.1"/></e>)");
        WriteAsset("emitters/own.oem",
                   R"(<e><particles max="20"/><lifetime particle="1" max_particle="3" fade_out="0.5"/></e>)");
        WriteAsset("emitters/short.oem", R"(<e><particles max="20"/><lifetime particle="1" max_particle="0.5"/></e>)");
        WriteAsset(
            "emitters/fades.oem",
            R"(<e><particles max="1" emit_time="0.1"/><lifetime particle="2" fade_in="0.5" fade_out="0.5"/></e>)");
        // Rotation alone stays at kind 0, as the spinonly row shows. The end colour lifts this
        // definition to kind 1, so that the test can read the angle from the styled array.
        WriteAsset("emitters/spin.oem",
                   R"(<e><particles max="1" emit_time="0.1"/><rotation angle="5" speed="10"/>
                      <color><end_color1 red="0" green="0" blue="0"/></color></e>)");
        // Carries a lifetime, a fade-in and a colour range on purpose: the physics test shows that
        // none of them affects a physics particle.
        WriteAsset("emitters/physics.oem",
                   R"(<e><particles max="2" draw_on_top="0"/><emit speed="100"/><physics friction="0.5"/>
                      <scale start="3" end="5"/><lifetime particle="0.1" fade_in="1"/>
                      <color><start_color1 red="0"/><start_color2 red="9"/></color></e>)");
        WriteAsset("emitters/change.oem",
                   R"(<e><particles max="1" emit_time="0.1" draw_on_top="0"/><emit change_display="1"/></e>)");
        WriteAsset("emitters/plain.oem", R"(<e><particles max="4" draw_on_top="0"/><emit speed="100"/></e>)");
        WriteAsset("emitters/ontop.oem", R"(<e><particles max="4"/></e>)");
        WriteAsset("emitters/rect.oem", R"(<e><particles max="200" type="rectangle" width="10" height="5"/></e>)");
        WriteAsset("emitters/ring.oem", R"(<e><particles max="200" type="circle" radius="10"/></e>)");
        WriteAsset("emitters/bounds.oem", R"(<e><particles max="200" type="bounds"/></e>)");
        WriteAsset("emitters/pixels.oem", R"(<e><particles max="50" type="pixel" tightness="30"/></e>)");
        WriteAsset("emitters/pointy.oem", R"(<e><particles max="3" type="point"/><emit heading="90" speed="10"/></e>)");
        WriteAsset("emitters/once.oem", R"(<e><particles max="2" burst="1"/><lifetime particle="0.3"/></e>)");
    }
};

// Definition loads each file by its row name, and the scoped trace names the row in a failure
// message, since the checks themselves do not know which file they belong to.
TEST_F(EmitterTest, DefinitionTable) {
    for (const DefinitionRow& row : DefinitionRows()) {
        SCOPED_TRACE(row.file);
        SharedPtr<Emitter> d = Definition(row.file);
        EXPECT_EQ(d->GetState(), Emitter::kLoaded);
        row.check(*d);
    }
    // One warning for each limit, from a single load of the file: 100000 particles are cut to
    // 65536, and the tightness of 5000 is cut separately.
    EXPECT_EQ(LogCount("Warning: emitter huge max 100000 cut to 65536"), 1);
    EXPECT_EQ(LogCount("Warning: emitter huge tightness"), 1);
}

// Covers three ways to fail: no file at all, a file that does not parse, and a file without a
// maximum. A false answer from DeclareEmitter means there is nothing left to load.
TEST_F(EmitterTest, AFileThatFailsIsDoneInOneStepWithOneWarning) {
    // The clock runs on through all three files. Starting again at 50 for each of them would turn
    // the time back for the second and third.
    uint32_t now = 0;
    for (const char* file : {"missing", "bad", "none"}) {
        SCOPED_TRACE(file);
        char text[200];
        std::snprintf(text, sizeof text, R"(<emitter_template name="n_%s" file="%s"/>)", file, file);
        XmlNode* e = ParseXmlDocument("t", nullptr, text, std::strlen(text));
        ASSERT_NE(e, nullptr);
        std::string name;
        EXPECT_FALSE(DeclareEmitter(e, layer_.get(), name));  // one step
        const SharedPtr<Emitter>& d = FindEmitter(std::string("n_") + file);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->GetState(), Emitter::kFailed);
        EXPECT_EQ(d->max, 0u);
        // A later declaration of the file is done at once, and says nothing more.
        std::string again;
        EXPECT_FALSE(DeclareEmitter(e, layer_.get(), again));
        // The count is still 1 after two declarations, so the failed definition is remembered and
        // the file is not tried again.
        EXPECT_EQ(LogCount(std::string("Warning: emitter file emitters/") + file + ".oem"), 1);
        // Its instances emit nothing.
        AttachedObject* o =
            AttachEmitterToSprite(d, layer_.get(), emitting_, "", file, true, display_, 0, 0, "", true, 0.0f);
        Step(now += 50);
        Step(now += 50);
        EXPECT_EQ(GetEmitterInstance(o)->LiveCount(), 0u);
        emitting_->Detach(o);
    }
}

// Two layers declare different names for the same file. Both names lead to one definition, and
// destroying a layer removes only the names it declared.
TEST_F(EmitterTest, TemplatesOfOneFileShareADefinitionAndALayerTakesOnlyItsNames) {
    char a[] = R"(<emitter_template name="first" file="plain"/>)";
    char b[] = R"(<emitter_template name="second" file="plain"/>)";
    auto other = std::make_unique<test::EmitterLayer>("other");
    std::string n1, n2;
    // The length is the array size less one, which keeps the terminating zero out of the XML.
    EXPECT_FALSE(DeclareEmitter(ParseXmlDocument("a", nullptr, a, sizeof a - 1), layer_.get(), n1));
    EXPECT_FALSE(DeclareEmitter(ParseXmlDocument("b", nullptr, b, sizeof b - 1), other.get(), n2));
    EXPECT_EQ(n1, "first");
    ASSERT_TRUE(FindEmitter("first"));
    EXPECT_EQ(FindEmitter("first").Get(), FindEmitter("second").Get());
    EXPECT_EQ(FindEmitter("first")->max, 4u);
    EXPECT_EQ(EmitterDefinitionCount(), 1u);
    // The event has to come before the reset, as its argument is the layer itself and must still
    // exist while the handlers run.
    EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(other.get()));
    other.reset();
    EXPECT_TRUE(FindEmitter("first"));
    EXPECT_FALSE(FindEmitter("second"));
    EXPECT_FALSE(FindEmitter("unknown"));
    // The definition outlives the second name because the first one still refers to it.
    EXPECT_EQ(EmitterDefinitionCount(), 1u);
}

// The interval is 100 ms. At 350 the emissions due at 100, 200 and 300 are made in one step, and
// lastEmission stays at 300 instead of moving to 350. The 50 ms left over is why a fourth particle
// appears at 400 and not at 450.
TEST_F(EmitterTest, EmissionFollowsTheClockFromFrameTimeZero) {
    EmitterInstance* in = Attach("every100");
    ASSERT_NE(in, nullptr);
    Step(0);  // a new clock's first frame reads 0
    Step(0);  // an unmoved clock changes nothing
    EXPECT_EQ(in->LiveCount(), 0u);
    EXPECT_EQ(in->elapsed, 0u);
    Step(350);
    EXPECT_EQ(in->LiveCount(), 3u);
    EXPECT_EQ(in->lastEmission, 300u);
    EXPECT_EQ(in->elapsed, 350u);
    Step(400);  // the rest carried over
    EXPECT_EQ(in->LiveCount(), 4u);
}

TEST_F(EmitterTest, ABurstFillsTheSlotsThenWaitsForAllToDie) {
    EmitterInstance* in = Attach("burst");
    Step(10);
    Step(20);
    EXPECT_EQ(in->LiveCount(), 10u);
    Step(60);
    // At 130 the particles are at least 110 ms old, past their life of 100 ms, and still hold
    // their slots. Slots are given back on the step after the life was passed.
    Step(130);
    EXPECT_EQ(in->LiveCount(), 10u);
    Step(140);  // all past 100 ms: freed, and the burst is not yet open again
    EXPECT_EQ(in->LiveCount(), 0u);
    Step(150);
    EXPECT_EQ(in->LiveCount(), 10u);
}

// Each particle draws a lifetime of its own from the range, but its end is set by the definition's
// lifetime: with a range of 1 to 3 seconds all twenty are gone just after the first second.
TEST_F(EmitterTest, ParticleLivesFollowTheDefinitionAndTheirOwn) {
    EmitterInstance* own = Attach("own");
    Step(10);
    Step(20);
    ASSERT_EQ(own->LiveCount(), 20u);
    for (const StyledParticle& p : own->styled) {
        EXPECT_GE(p.lifetime, 1000u);
        EXPECT_LE(p.lifetime, 3000u);
    }
    // Deactivated, the emitter makes no new particles, so the count can fall to zero without freed
    // slots being filled again.
    DeactivateEmitterAttachment(object_);
    Step(1010);
    EXPECT_EQ(own->LiveCount(), 20u);
    Step(1020);  // every particle ends at the definition's second
    EXPECT_EQ(own->LiveCount(), 0u);
    emitting_->Detach(object_);

    // The maximum lies below the start here, so the lifetimes spread downwards from 1000 to 500.
    // This needs the negative span checked in the table.
    EmitterInstance* brief = Attach("short");
    Step(2000);
    Step(2010);
    for (const StyledParticle& p : brief->styled) {
        EXPECT_GE(p.lifetime, 500u);
        EXPECT_LE(p.lifetime, 1000u);
    }
}

// The life is 2000 ms with fades of 500 at both ends: alpha rises until 500, holds until 1500 and
// falls to 0 at 2000. At age 200 it is about 255 x 200 / 500 = 102, and at 1800 the same on the
// way down.
TEST_F(EmitterTest, FadesRiseHoldAndFallOverALife) {
    EmitterInstance* in = Attach("fades");
    emitting_->SetVisible(false);  // only the particle draws
    // Drawing is opened once for the whole loop; clearing the recorded calls before each Draw
    // makes Draws and LastAlpha speak of that frame alone.
    BeginDraw();
    Step(0);
    Step(100);  // born at age 100
    int seen = 0;
    for (uint32_t t = 100; t <= 2100; t += 100) {
        Step(t);
        if (in->LiveCount() == 0) break;
        device_->ClearCalls();
        emitting_->Draw();
        const uint32_t age = in->simple[0].age;
        // At the end of its life the particle is transparent: nothing is drawn.
        ASSERT_EQ(Draws(), age >= 2000 ? 0u : 1u) << age;
        if (age >= 2000) continue;
        const uint32_t alpha = LastAlpha();
        SCOPED_TRACE(age);
        ++seen;
        if (age < 500)
            EXPECT_NEAR(double(alpha), 255.0 * age / 500, 3.0);
        else if (age <= 1500)
            EXPECT_GE(alpha, 254u);
        else
            EXPECT_NEAR(double(alpha), 255.0 * (2000 - age) / 500, 3.0);
    }
    // Ages 100 to 1900 in steps of 100 give 19 visible frames. The bound guards against a loop
    // that breaks off early and would otherwise pass having checked nothing.
    EXPECT_GE(seen, 18);
    // Freed at 2 s, the slot was taken by the next emission.
    EXPECT_LE(in->simple[0].age, 200u);
}

TEST_F(EmitterTest, SpinTurnsBackwardsAndWraps) {
    EmitterInstance* in = Attach("spin");
    Step(0);
    Step(100);
    ASSERT_EQ(in->LiveCount(), 1u);
    EXPECT_NEAR(in->styled[0].angle, 5 * kDeg, 1e-4f);
    // In 20 ms the angle falls by 10 degrees, from 5 to -5, and is brought back into the range of
    // a full turn as 355.
    Step(120);
    EXPECT_NEAR(in->styled[0].angle, CV50::kTwoPi - 5 * kDeg, 1e-4f);
}

TEST_F(EmitterTest, PhysicsParticlesKeepVelocityIgnoreStylingAndResolveContacts) {
    EmitterInstance* in = Attach("physics", 0, "", 3.0f);
    ASSERT_EQ(in->definition->kind, 3u);
    Step(10);
    Step(20);
    ASSERT_EQ(in->LiveCount(), 2u);
    // A reference into the slot, so that later reads see what each step did to it; the velocity
    // below is a copy to compare with.
    PhysicsParticle& p = in->physics[0];
    EXPECT_EQ(p.radius, 3.0f);
    const FloatPoint v = p.velocity;
    EXPECT_NEAR(v.y, -100.0f, 1e-3f);
    Step(520);  // past the lifetime: physics particles never end by age
    EXPECT_EQ(in->LiveCount(), 2u);
    EXPECT_FLOAT_EQ(p.velocity.y, v.y);

    BeginDraw();
    emitting_->SetVisible(false);
    emitting_->Draw();
    EXPECT_EQ(Draws(), 2u);
    // A fade-in of one second would leave a particle of about 500 ms at roughly half alpha, so
    // nearly full alpha shows that it is ignored.
    EXPECT_GE(LastAlpha(), 254u);  // no fade-in, no colour range

    // A contact at half the move: back half the move, reflected by the bounce, scaled by the friction.
    const FloatPoint before = p.position;
    // The contact is written by hand in place of a modifier's and is used up by the next step,
    // which sets the fraction back to 2. That value lies beyond the whole move and so means no
    // contact.
    p.contactFraction = 0.5f;
    p.contactNormal = FloatPoint(0.0f, 1.0f);
    p.contactBounce = 0.5f;
    p.contactFriction = 0.8f;
    p.spin = -1.0f;  // left alone: no division by zero
    Step(620);
    // Half of the last 50 px move is taken back; the reflected velocity (-100 + 1.5 x 100) x 0.8 = 40
    // then moves it 4 px down; without inertia the walk keeps the velocity before the contact.
    EXPECT_NEAR(p.position.y, before.y + 25.0f + 4.0f, 1e-2f);
    EXPECT_EQ(p.contactFraction, 2.0f);
    EXPECT_TRUE(std::isfinite(p.spin));
    EXPECT_FLOAT_EQ(p.velocity.y, v.y);
}

// The change is set up by hand: the old display becomes the previous one, the new one joins the
// display list, and the transition lasts 400 ms.
TEST_F(EmitterTest, ADisplayChangeDrawsBothSpritesWithComplementaryAlphas) {
    EmitterInstance* in = Attach("change");
    test::Plate* next = AddPlate(FloatPoint(0.0f, 0.0f));
    Step(0);
    Step(100);
    ASSERT_EQ(in->LiveCount(), 1u);
    DisplayParticle& p = in->display[0];
    p.previousDisplay = p.display;
    p.display = in->displays.Add(next);
    p.transitionTime = 400;
    p.transitionElapsed = 0;
    Step(200);
    EXPECT_EQ(p.transitionElapsed, 100u);
    BeginDraw();
    emitting_->SetVisible(false);
    emitting_->Draw();
    ASSERT_EQ(Draws(), 2u);
    const uint32_t inAlpha = LastAlpha();  // the new display's group is drawn last
    // After 100 of 400 ms the new display has a quarter of full alpha, 255 x 0.25 = 63; the old
    // one has the rest.
    EXPECT_NEAR(double(inAlpha), 63.0, 2.0);
    // Another 400 ms bring the elapsed time to 500, past the transition. The previous display is
    // cleared to 0, meaning none, and only one quad is left.
    Step(600);
    EXPECT_EQ(p.previousDisplay, 0u);
    device_->ClearCalls();
    emitting_->Draw();
    EXPECT_EQ(Draws(), 1u);
    // A display that dies draws nothing.
    layer_->RemoveSprite(next);
    delete next;
    device_->ClearCalls();
    emitting_->Draw();
    EXPECT_EQ(Draws(), 0u);
}

TEST_F(EmitterTest, AControlSpriteTurnsTheEmitterAndAMissingOneLeavesItsOwn) {
    auto* wheel = new Sprite();
    // Angle and scale both differ from the defaults, so the velocity shows whether each was taken
    // from the control sprite.
    wheel->SetAngle(1.25f);
    wheel->SetScale(2.0f);
    emitting_->AttachChildSprite(wheel, "wheel", false);
    EmitterInstance* in = Attach("pointy", 0, "wheel");
    Step(10);
    Step(20);
    EXPECT_FLOAT_EQ(emitting_->GetAngle(), 1.25f);
    // Speed 10 scaled by 2, heading 90 degrees plus the control's angle.
    const FloatPoint v = in->simple[0].velocity;
    EXPECT_NEAR(std::hypot(v.x, v.y), 20.0f, 1e-3f);
    EXPECT_NEAR(PointAngle(v), 1.25f + 90 * kDeg, 1e-4f);
    emitting_->Detach(object_);

    // The first half left the sprite at the wheel's 1.25, so it gets a new angle here. If the
    // unknown control name changed anything, 0.5 would not survive the steps.
    emitting_->SetAngle(0.5f);
    in = Attach("pointy", 0, "nobody");
    Step(30);
    Step(40);
    EXPECT_FLOAT_EQ(emitting_->GetAngle(), 0.5f);
    EXPECT_NEAR(PointAngle(in->simple[0].velocity), 0.5f + 90 * kDeg, 1e-4f);
}

// The particles live 300 ms and die while the emitter is deactivated. Activating it again forgets
// only the last clock reading; elapsed time and total life carry on from where they were.
TEST_F(EmitterTest, ActivationKeepsElapsedLifeAndBurstAndRestartsTheClocks) {
    EmitterInstance* in = Attach("once", 5000);
    Step(10);
    Step(110);
    ASSERT_EQ(in->LiveCount(), 2u);
    EXPECT_TRUE(in->burstOpen);
    DeactivateEmitterAttachment(object_);
    Step(210);
    Step(510);
    Step(610);  // the particles died; deactivated, nothing is born
    EXPECT_EQ(in->LiveCount(), 0u);
    const uint32_t elapsed = in->elapsed;
    ActivateEmitterAttachment(object_);
    EXPECT_FALSE(in->hasLastTime);
    EXPECT_EQ(in->elapsed, elapsed);
    EXPECT_EQ(in->life, 5000u);
    // The clock moved 290 ms since the step at 610, but with no last time to measure from, that
    // gap is not added to elapsed.
    Step(900);  // the clocks restart: no time passes on this frame
    EXPECT_EQ(in->elapsed, elapsed);
    EXPECT_EQ(in->LiveCount(), 0u);
    Step(910);
    EXPECT_EQ(in->LiveCount(), 2u);
}

TEST_F(EmitterTest, LifeReachedDetachesTheInstance) {
    Attach("plain", 100);
    Step(10);
    Step(60);
    // 110 ms have passed since the clock started at 10, more than the life of 100, yet the object
    // is still attached. It goes on the following step.
    Step(120);
    EXPECT_EQ(emitting_->GetAttachedObjectCount(), 1u);
    Step(200);
    EXPECT_EQ(emitting_->GetAttachedObjectCount(), 0u);
}

// Births in the sprite's frame on a turned, scaled sprite (its drawn transform).
TEST_F(EmitterTest, BirthsPerShapeLieInTheTurnedScaledFrame) {
    emitting_->SetAngle(CV50::kHalfPi);
    emitting_->SetScale(2.0f);
    BeginDraw();
    // LayerToLocal works from the transform of the last draw, so without this call the new angle
    // and scale would not be in the births or in the check.
    emitting_->Draw();  // records the drawn transform
    // The rectangle's width and height reach that far to each side of the centre: width 10 allows
    // x from -10 to 10. The bounds shape fills the sprite's own 40 by 20 area.
    struct Shape {
        const char* file;
        std::function<bool(FloatPoint)> inside;  // in the unscaled, unturned frame
    } shapes[] = {
        {"rect", [](FloatPoint p) { return std::fabs(p.x) <= 10.01f && std::fabs(p.y) <= 5.01f; }},
        {"ring", [](FloatPoint p) { return std::hypot(p.x, p.y) <= 10.01f; }},
        {"bounds", [](FloatPoint p) { return p.x >= -20.01f && p.x <= 20.01f && p.y >= -10.01f && p.y <= 10.01f; }},
        {"pointy", [](FloatPoint p) { return std::hypot(p.x, p.y) < 0.01f; }},
    };
    uint32_t now = 0;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.file);
        EmitterInstance* in = Attach(s.file);
        Step(now += 1000);
        // Only one millisecond after the clock starts, so the particles are read practically where
        // they were born.
        Step(now += 1);
        float widest = 0.0f;
        for (const SimpleParticle& p : in->simple) {
            FloatPoint local = p.position;
            ASSERT_TRUE(emitting_->LayerToLocal(local));
            EXPECT_TRUE(s.inside(local)) << local.x << ", " << local.y;
            // Turned a quarter and doubled: the frame's x runs down the layer.
            widest = std::max(widest, std::fabs(p.position.y - 50.0f));
        }
        if (std::string(s.file) == "rect") {
            // Turned and doubled, the half-width 10 reaches 20 down the layer. Without the turn,
            // or without the scale, it would be at most 10, so a value above 12 needs both.
            EXPECT_GT(widest, 12.0f);
        }
        emitting_->Detach(object_);
    }
}

TEST_F(EmitterTest, PixelTestBirthsLandOnOpaquePixels) {
    // The right half of the emitting sprite is opaque.
    emitting_->SetClickMode(kClickPixel);
    // The mask covers x from -20 to 20, so column 20 is local x = 0 and the columns 21 to 40 set
    // below are the right half.
    emitting_->SetMaskGeometry(IntRect{-20, 20, -10, 10}, IntRect{-20, 20, -10, 10}, 1);
    emitting_->SetCurrentMask(0);
    for (int y = 0; y <= 20; ++y)
        for (int x = 21; x <= 40; ++x) emitting_->SetMaskBit(0, x, y, true);
    BeginDraw();
    emitting_->Draw();
    EmitterInstance* in = Attach("pixels");
    Step(10);
    Step(20);
    int right = 0;
    for (const SimpleParticle& p : in->simple) {
        FloatPoint local = p.position;
        emitting_->LayerToLocal(local);
        if (local.x >= 0.0f) ++right;
    }
    // Two of the fifty may miss, so the test does not hang on a single unlucky particle.
    EXPECT_GE(right, 48);  // 30 tries each: a miss is one chance in 2^30
}

TEST_F(EmitterTest, ParticlesDrawAsQuadsUnderOrOverTheSprite) {
    EmitterInstance* in = Attach("plain");
    Step(10);
    Step(20);
    ASSERT_EQ(in->LiveCount(), 4u);
    BeginDraw();
    emitting_->Draw();
    // Four particles, then the sprite's own quad; one texture set-up for the particles.
    EXPECT_EQ(Draws(), 5u);
    // The sprite notes how many draws came before its own. Four here means the particles lie under
    // it; with draw_on_top left at its default the count is 0 and they lie over it.
    EXPECT_EQ(emitting_->drawsAtOwnDraw, 4u);
    in->visible = false;
    device_->ClearCalls();
    emitting_->Draw();
    EXPECT_EQ(Draws(), 1u);
    // Without this the first emitter's particles would still belong to the sprite, and the draw
    // counts below would mix both emitters.
    emitting_->Detach(object_);

    Attach("ontop");
    Step(30);
    Step(40);
    device_->ClearCalls();
    emitting_->Draw();
    EXPECT_EQ(Draws(), 5u);
    EXPECT_EQ(emitting_->drawsAtOwnDraw, 0u);
    // The display goes: nothing of the particles is drawn.
    layer_->RemoveSprite(display_);
    // Taken out of the layer first, so that the layer keeps no pointer to a deleted sprite;
    // clearing display_ does the same for the fixture.
    delete display_;
    display_ = nullptr;
    device_->ClearCalls();
    emitting_->Draw();
    EXPECT_EQ(Draws(), 1u);
}

}  // namespace
}  // namespace orvel
