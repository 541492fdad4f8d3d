// Particle systems from ".ops" templates on carrier sprites, with the frame
// time set by hand (25 ms frames): spawning, fades, deactivation and restart,
// lifetimes, the template cache and its failures, replacement by name, the
// draw on the recording device and the teardown with the carrier's layer.
#include "framework/behaviours/particlesystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/behaviours/behaviourmath.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/quad.h"
#include "framework/core/randomstream.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"

namespace {
// Counts allocations while switched on (the update's no-allocation check).
bool gCounting = false;
// Raised by both replacement forms of operator new while the switch is on, and set back to 0 by
// the test that reads it, so counts from other code do not leak into the check.
size_t gAllocations = 0;
}  // namespace

// Replaces the global allocator for the whole test program, so it has to keep the standard
// contract: a request for 0 bytes still returns a usable pointer, hence the malloc of 1, and
// failure throws instead of returning null. Array new reaches this function through its default
// form, so vectors, strings and arrays are counted as well.
void* operator new(std::size_t n) {
    if (gCounting) ++gAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw form too: the GL driver of other suites in this program allocates
// through it and frees through delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (gCounting) ++gAllocations;
    return std::malloc(n ? n : 1);
}
// Both delete forms must go to free, because the memory came from malloc above. The sized one is
// there because the compiler may call it when it knows the object's size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orvel {
namespace {

// The time the framework reads through Now(), in milliseconds. Tick() moves it by hand, so no test
// depends on how fast it runs.
uint32_t gNow = 0;
uint32_t Now() { return gNow; }

// The smallest concrete layer: it reports nothing loading and no load step left, so tests can fill
// it with sprites straight away.
class PlainLayer : public Layer {
public:
    explicit PlainLayer(std::string name) : Layer(std::move(name), false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// A sprite with fixed bounds that notes how many quads had been drawn when its own draw came.
class Carrier : public Sprite {
public:
    // The device may be null, for a carrier that is never drawn; PrepareDraw then records 0.
    Carrier(const IntRect& bounds, CV50::gfx::TRecordingDevice* device) : device_(device) { SetLocalBounds(bounds); }
    // Called as part of the carrier's own draw. Comparing the count stored here with the counts
    // taken around Draw() tells whether the particles came before the carrier (count already
    // raised by their number) or after it (count unchanged).
    int32_t PrepareDraw(SpriteDrawData&, FloatPoint&) override {
        drawsAtOwnDraw = device_ ? device_->CountCalls("DrawPrimitiveUP") : 0;
        return 1;
    }
    size_t drawsAtOwnDraw = 0;

private:
    CV50::gfx::TRecordingDevice* device_;
};

// Fixture for all tests that need a running framework: it writes the templates, puts the clock
// under test control and supplies a layer for carriers. A test typically adds a carrier, creates
// an instance on it, then alternates Tick() and the carrier's Update().
class ParticleSystemTest : public test::FrameworkAppTest {
protected:
    ParticleSystemTest() : FrameworkAppTest("orvelparticles") {}
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = 4;
        png.height = 4;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Four bytes for each of the 4 x 4 pixels, all 0xFF: opaque white, so a drawn quad's
        // colour comes from the fade and the tint alone.
        png.rows.assign(4 * 4 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "particlesystems");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "particlesystems/spark.png").string(), png));
        const std::string stamp = R"(<sprite><static image="spark.png" right="4" bottom="4"/></sprite>)";
        WriteAsset("particlesystems/rate10.ops", R"(<ops><particles lifetime="10" max="3" generate_rate="10"/></ops>)");
        WriteAsset("particlesystems/fade.ops",
                   R"(<ops><particles lifetime="1" max="1"/><fade_in time="0.2"/><fade_out time="0.3"/></ops>)");
        WriteAsset("particlesystems/restart.ops",
                   R"(<ops><particles lifetime="0.5" max="2"/><restart time="2"/></ops>)");
        WriteAsset("particlesystems/lifetime.ops",
                   R"(<ops system_lifetime="3"><particles lifetime="0.1" max="4" generate_rate="10"/></ops>)");
        // With max 0 no particle is ever alive, so the idle time starts with the very update that
        // sees the system stopped, and the stop and restart times come out exact.
        WriteAsset("particlesystems/idle.ops",
                   R"(<ops system_lifetime="1"><particles max="0"/><restart time="1"/></ops>)");
        WriteAsset("particlesystems/rate0.ops", R"(<ops><particles lifetime="1" max="5" generate_rate="0"/></ops>)");
        WriteAsset("particlesystems/rateneg.ops", R"(<ops><particles lifetime="1" max="5" generate_rate="-5"/></ops>)");
        WriteAsset("particlesystems/fill.ops", R"(<ops><particles lifetime="1" max="5"/></ops>)");
        WriteAsset("particlesystems/huge.ops", R"(<ops><particles lifetime="1" max="100000"/></ops>)");
        // The root element is left open on purpose: the file can be opened but not parsed, unlike
        // the name "missing", for which no file is written.
        WriteAsset("particlesystems/bad.ops", R"(<ops><particles lifetime="1" max="5")");
        WriteAsset("particlesystems/ring.ops",
                   R"(<ops><particles lifetime="10" max="3" variance="50"/><emitter_ring inner="10" outer="20"/>
                      <velocity start_speed="30" random_tolerance="45"/><roll random_start="1"/></ops>)");
        // No lifetime is given, and the two scales differ so that a wrong interpolation factor
        // would show in the particle's scale.
        WriteAsset("particlesystems/still.ops",
                   R"(<ops><particles max="1"/><start_scale amount="1"/><end_scale amount="3"/>
                      <velocity end_speed="1"/></ops>)");
        WriteAsset("particlesystems/drawn.ops",
                   R"(<ops><particles lifetime="10" max="3"/><fade_in time="1"/>)" + stamp + "</ops>");
        WriteAsset("particlesystems/oriented.ops",
                   R"(<ops><particles lifetime="10" max="1" orient_to_velocity="1"/>
                      <velocity direction="270" start_speed="100"/>)" +
                       stamp + "</ops>");
        WriteAsset("particlesystems/upright.ops", R"(<ops><particles lifetime="10" max="1"/>)" + stamp + "</ops>");
        WriteAsset("particlesystems/bare.ops", R"(<ops><particles lifetime="10" max="3"/></ops>)");
        WriteAsset(
            "particlesystems/flipflop.ops",
            R"(<ops><particles lifetime="10" max="3"/><attractor direction="90" weight="5" behavior="flipflop"/></ops>)");
    }
    void SetUp() override {
        // The base comes first, since it prepares the framework that the following calls change.
        FrameworkAppTest::SetUp();
        // One draw per quad (the plain form): Draws() counts the quads drawn.
        SetQuadBatching(false);
        // The source must be in place before the frame time is reset, and the Tick(0) after it
        // takes the first reading at 1000. Frame time 0 therefore stands for source time 1000, and
        // a first frame at 25 gets a delta of 25 ms.
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        Tick(0);
    }
    void TearDown() override {
        SetQuadBatching(true);
        // The layer goes before the definitions: it takes its carriers with it, and they take
        // their instances, which were made from those definitions.
        layer_.reset();
        DeleteParticleSystemDefinitions();
        ReleaseAllXmlDocuments();
        // Closes what BeginDraw() left open, in reverse order: the 2D block lies inside the draw
        // block. Both checks are needed because most tests never draw, and a failed assertion can
        // leave only the outer block open.
        if (renderer_ && renderer_->In2d()) renderer_->End2d();
        if (renderer_ && renderer_->IsDrawing()) renderer_->EndDraw();
        ForgetBoundTexture();
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        FrameworkAppTest::TearDown();
    }
    static void Tick(uint32_t frameTime) {
        // The offset keeps the raw source time away from 0 even at frame time 0. Going back is
        // allowed: a test calls Tick(0) between cases to start over.
        gNow = 1000 + frameTime;
        UpdateFrameDelta();
    }
    // A carrier in the layer at (100, 50), its bounds 40 x 20 around it.
    Carrier* AddCarrier() {
        // The layer owns the carrier from the append on, so tests hold a plain pointer and do not
        // delete it. In layer space the bounds cover x from 80 to 120 and y from 40 to 60.
        auto* carrier = new Carrier(IntRect{-20, 20, -10, 10}, device_.get());
        carrier->SetPosition(FloatPoint(100.0f, 50.0f));
        layer_->AppendSprite(carrier);
        return carrier;
    }
    // The instance name comes first here but second in the framework call. Without a template
    // name, one string serves as both; giving one lets several instances share a template or a
    // name.
    ParticleSystemInstance* Create(const std::string& name, Sprite* sprite, const std::string& templateName = "") {
        return CreateParticleSystemInstance(templateName.empty() ? name : templateName, name, sprite);
    }
    // Walks the renderer through the device's creation and reset by hand, since no real device
    // sends those events, then opens the draw and 2D blocks and sets a neutral white tint. A
    // failed ASSERT leaves only this function, not the test that called it.
    void BeginDraw() {
        renderer_->GetImpl()->SetScreenSize(1024, 768);
        renderer_->SetParameter(CV50::TString("initcache"), CV50::TString("1"));
        renderer_->SetViewport(CV50::TRect(0, 0, 1024, 768));
        for (int event : {CV50::TRendererImpl::kDeviceCreated, CV50::TRendererImpl::kDeviceResetBegins,
                          CV50::TRendererImpl::kDeviceResetDone})
            renderer_->GetImpl()->OnDeviceEvent(event);
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin2d());
        ForgetBoundTexture();
        SetGlobalTint(0xFFFFFFFFu);
        SetOrthoProjection(1024.0f, 768.0f);
    }
    size_t Draws() const { return device_->CountCalls("DrawPrimitiveUP"); }
    // Runs frames of 25 ms from the given time through the carrier's update, to the end time.
    template <typename F>
    void Frames(Sprite* carrier, uint32_t from, uint32_t to, F each) {
        // The end time is included, and the callback runs after the update, so it sees the state
        // that frame produced. A second call should start 25 ms after the first one's end to keep
        // the deltas even. An ASSERT inside the callback ends only that frame's call.
        for (uint32_t t = from; t <= to; t += 25) {
            Tick(t);
            carrier->Update();
            each(t);
        }
    }

    // Made anew with each test's fixture object and released early by TearDown(), while the
    // framework is still up.
    std::unique_ptr<PlainLayer> layer_ = std::make_unique<PlainLayer>("particles");
};

TEST_F(ParticleSystemTest, GenerateRateBuildsACarryAndNeverExceedsMax) {
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* instance = Create("rate10", carrier);
    ASSERT_NE(instance, nullptr);
    std::vector<size_t> counts;
    size_t most = 0;
    Frames(carrier, 25, 3000, [&](uint32_t) {
        if (counts.size() < 4) counts.push_back(instance->LiveCount());
        most = std::max(most, instance->LiveCount());
    });
    // At 10 particles a second a 25 ms frame adds 0.25 to the carry: 0.25, 0.5 and 0.75 spawn
    // nothing, and the fourth frame reaches 1 and spawns one.
    EXPECT_EQ(counts, (std::vector<size_t>{0, 0, 0, 1}));
    // By 3000 ms the rate alone would have made about 30 particles, and none dies within its 10 s,
    // so only max holds the number at 3.
    EXPECT_EQ(most, 3u);
    // Every particle spawns inside the carrier's bounds.
    for (const SystemParticle* p = instance->FirstLive(); p; p = p->next) {
        EXPECT_GE(p->position.x, 80.0f);
        EXPECT_LE(p->position.x, 120.0f);
        EXPECT_GE(p->position.y, 40.0f);
        EXPECT_LE(p->position.y, 60.0f);
    }
}

TEST_F(ParticleSystemTest, FadeRisesHoldsAndFalls) {
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* instance = Create("fade", carrier);
    ASSERT_NE(instance, nullptr);
    int seen = 0;
    Frames(carrier, 25, 900, [&](uint32_t) {
        const SystemParticle* p = instance->FirstLive();
        ASSERT_NE(p, nullptr);
        // The fade is worked out from the age the particle had before the update, so the checks
        // need that age too. The guard keeps the unsigned subtraction from wrapping on the spawn
        // frame, where the age is still 0.
        const uint32_t before = p->age >= 25 ? p->age - 25 : 0;
        // 100 ms into a 200 ms fade-in is 0.5.
        if (p->age == 125 && before == 100) {
            EXPECT_FLOAT_EQ(p->fade, 0.5f);
            ++seen;
        }
        // 500 ms is past the fade-in and well before the last 300 ms, so the fade holds at full.
        if (before == 500) {
            EXPECT_FLOAT_EQ(p->fade, 1.0f);
            ++seen;
        }
        // 150 ms left of a 300 ms fade-out is 0.5.
        if (p->remaining == 150) {
            EXPECT_FLOAT_EQ(p->fade, 0.5f);
            ++seen;
        }
    });
    // The conditions above match exact milliseconds; this count makes the test fail if one of them
    // never came up.
    EXPECT_EQ(seen, 3);
}

TEST_F(ParticleSystemTest, DeactivationLetsParticlesFinishThenRestartsAfterTheIdleTime) {
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* instance = Create("restart", carrier);
    Frames(carrier, 25, 100, [](uint32_t) {});
    EXPECT_EQ(instance->LiveCount(), 2u);
    SetParticleSystemActive("restart", false);
    uint32_t died = 0, restarted = 0;
    // Carries on one frame after the first run's end at 100. The particles appeared at 25 with a
    // life of 500 ms, so they should be gone soon after 525, and the idle time counts from there,
    // not from the deactivation.
    Frames(carrier, 125, 4000, [&](uint32_t t) {
        if (!died && instance->LiveCount() == 0) died = t;
        if (!restarted && instance->IsActive()) restarted = t;
    });
    EXPECT_GT(died, 125u);
    EXPECT_LE(died, 650u);
    EXPECT_GE(restarted - died, 2000u);
    // Also catches a system that never restarts: restarted stays 0, and the unsigned difference
    // wraps to a huge value that fails this bound.
    EXPECT_LE(restarted - died, 2050u);
}

TEST_F(ParticleSystemTest, SystemLifetimeStopsSpawningAfterActivation) {
    Carrier* carrier = AddCarrier();
    // Creating the system at 500 and not at 0 shows that its lifetime counts from activation: 500
    // + 3000 gives 3500 as the first inactive frame.
    Tick(500);
    ParticleSystemInstance* instance = Create("lifetime", carrier);
    // Each flag starts at the opposite of the value expected, so a frame that is never reached
    // fails the test.
    bool activeAt3475 = false, activeAt3500 = true;
    Frames(carrier, 525, 3500, [&](uint32_t t) {
        if (t == 3475) activeAt3475 = instance->IsActive();
        if (t == 3500) activeAt3500 = instance->IsActive();
    });
    EXPECT_TRUE(activeAt3475);
    EXPECT_FALSE(activeAt3500);
}

// Frame time 0 is a real time: "not set" cannot be 0 there.
TEST_F(ParticleSystemTest, ASystemMadeAtFrameTimeZeroStopsAndRestartsOnTime) {
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* instance = Create("idle", carrier);
    // Stopped at once: it idles from its first update, at frame time 0.
    ParticleSystemInstance* stoppedAtZero = Create("idle0", carrier, "idle");
    SetParticleSystemActive("idle0", false);
    uint32_t stopped = 0, restarted = 0, restartedFromZero = 0;
    // Starts at frame time 0, so both systems get their first update there. Each variable keeps
    // the first time only: the system restarted at 2000 would otherwise overwrite it later in the
    // run.
    Frames(carrier, 0, 3000, [&](uint32_t t) {
        if (!stopped && !instance->IsActive()) stopped = t;
        if (stopped && !restarted && instance->IsActive()) restarted = t;
        if (!restartedFromZero && stoppedAtZero->IsActive()) restartedFromZero = t;
    });
    EXPECT_EQ(stopped, 1000u);
    // Idle from the update of the stop (nothing was alive).
    EXPECT_EQ(restarted, 2000u);
    EXPECT_EQ(restartedFromZero, 1000u);
}

TEST_F(ParticleSystemTest, RatesAndTheTemplateCache) {
    Carrier* carrier = AddCarrier();
    // An empty name loads and caches the template and creates nothing.
    EXPECT_EQ(CreateParticleSystemInstance("fill", "", carrier), nullptr);
    EXPECT_NE(FindParticleSystem("fill"), nullptr);
    EXPECT_EQ(carrier->GetAttachedObjectCount(), 0u);
    // Looking a template up does not load it: the file for rate0 exists, but nothing has asked for
    // it to be loaded yet.
    EXPECT_EQ(FindParticleSystem("rate0"), nullptr);

    // A rate of 0 or below spawns nothing, while a template with no rate fills up to max at once.
    // In all three cases no carry may build up.
    struct Case {
        const char* name;
        size_t live;
    } cases[] = {{"rate0", 0}, {"rateneg", 0}, {"fill", 5}};
    for (const Case& c : cases) {
        ParticleSystemInstance* instance = Create(c.name, carrier);
        ASSERT_NE(instance, nullptr) << c.name;
        Frames(carrier, 25, 500, [](uint32_t) {});
        EXPECT_EQ(instance->LiveCount(), c.live) << c.name;
        EXPECT_EQ(instance->GetCarry(), 0.0f) << c.name;
        // Each case gets the carrier to itself and starts again from frame time 0.
        carrier->Detach(instance->GetAttachment());
        Tick(0);
    }

    // max is cut, once.
    ASSERT_NE(Create("huge", carrier), nullptr);
    EXPECT_EQ(FindParticleSystem("huge")->max, ParticleSys::kMaxParticles);
    EXPECT_EQ(LogCount("Warning: particle system max"), 1);

    // Unreadable and unparsable templates make nothing, say so once and are remembered.
    for (const char* name : {"missing", "bad"}) {
        // Asked for twice, so that the count of one warning below proves the second failure came
        // from memory.
        EXPECT_EQ(Create(name, carrier), nullptr);
        EXPECT_EQ(Create(name, carrier), nullptr);
        EXPECT_EQ(FindParticleSystem(name), nullptr);
        EXPECT_EQ(LogCount(std::string("Warning: particle system ") + name + " cannot be read"), 1) << name;
    }
}

// flipflop multiplies the heading by an accumulator that stays 0: kept, and said once per definition.
TEST_F(ParticleSystemTest, AFlipflopAttractorIsSaidOncePerDefinition) {
    ParticleSys* definition = LoadParticleSystem("flipflop");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->behavior, ParticleSys::kBehaviorFlipflop);
    EXPECT_EQ(FindParticleSystem("flipflop"), definition);
    EXPECT_NE(CreateParticleSystemInstance("flipflop", "a", AddCarrier()), nullptr);
    EXPECT_NE(CreateParticleSystemInstance("flipflop", "b", AddCarrier()), nullptr);
    EXPECT_EQ(LogCount("Warning: particle system flipflop: attractor behavior \"flipflop\" always pulls at heading 0"),
              1);
}

TEST_F(ParticleSystemTest, RingParticlesSitWhereTheDrawOrderPutsThem) {
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* instance = Create("ring", carrier);
    // Must come after creation and before the first update, which is where the particles are
    // spawned and draw their numbers.
    instance->Random().Reseed(1);
    Tick(25);
    carrier->Update();
    ASSERT_EQ(instance->LiveCount(), 3u);
    // Per particle: variance, angle, radius, heading tolerance, roll.
    RandomStream golden(1);
    std::vector<FloatPoint> expected;
    for (int i = 0; i < 3; ++i) {
        // Numbers this test does not use are still drawn, since skipping one would shift all that
        // follow. Keeping each draw in its own statement also fixes their order.
        golden.NextFloat();
        const float b = golden.NextFloat() * 360.0f * CV50::kDegToRad;
        // Maps a draw from 0 to 1 onto the ring between the inner radius 10 and the outer radius
        // 20; the centre added below is the carrier's position.
        const float q = golden.NextFloat() * 10.0f + 10.0f;
        golden.NextFloat();
        golden.NextFloat();
        expected.emplace_back(std::cos(b) * q + 100.0f, std::sin(b) * q + 50.0f);
    }
    const SystemParticle* p = instance->FirstLive();
    // Counts down because the live list has the newest particle at its head. The positions match
    // exactly because a particle does not move on its spawn frame, in spite of its start speed of
    // 30.
    for (int i = 2; i >= 0; --i, p = p->next) {
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->position.x, expected[size_t(i)].x) << i;
        EXPECT_FLOAT_EQ(p->position.y, expected[size_t(i)].y) << i;
        EXPECT_GE(p->remaining, 10000u);
        // A variance of 50 lengthens the 10 s life by at most half, to 15 s, and never shortens
        // it.
        EXPECT_LE(p->remaining, 15000u);
    }
}

// Lifetime 0 at dt 0 is 0 / 0; a zero velocity given a length is no direction.
TEST_F(ParticleSystemTest, AParticleAtRestWithNoLifeStaysFinite) {
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* instance = Create("still", carrier);
    // No Tick() comes before these updates, so the delta stays 0: the first update spawns the
    // particle and the second one advances it by no time at all.
    carrier->Update();
    carrier->Update();
    ASSERT_EQ(instance->LiveCount(), 1u);
    const SystemParticle* p = instance->FirstLive();
    EXPECT_EQ(p->scale, 1.0f);
    EXPECT_TRUE(p->moving);
    EXPECT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y));
    EXPECT_EQ(p->velocity.x, 0.0f);
    EXPECT_EQ(p->velocity.y, 0.0f);
}

TEST_F(ParticleSystemTest, AReplacedNameBelongsToTheNewerUntilItsDetach) {
    Carrier* a = AddCarrier();
    Carrier* b = AddCarrier();
    ParticleSystemInstance* older = Create("spark", a, "fill");
    ParticleSystemInstance* newer = Create("spark", b, "fill");
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(FindParticleSystemInstance("spark"), newer);
    Tick(25);
    a->Update();
    b->Update();
    EXPECT_EQ(older->LiveCount(), 5u);  // both run
    EXPECT_EQ(newer->LiveCount(), 5u);
    // Removing the older instance must not take the name away from the newer one, so the name
    // entry may only be cleared by the instance it points to.
    EXPECT_TRUE(a->Detach(older->GetAttachment()));
    EXPECT_EQ(FindParticleSystemInstance("spark"), newer);
    SetParticleSystemRect("spark", IntRect{1, 2, 3, 4});
    SetParticleSystemDrawInFront("spark", true);
    EXPECT_TRUE(newer->GetDrawInFront());
    EXPECT_TRUE(b->Detach(newer->GetAttachment()));
    EXPECT_EQ(FindParticleSystemInstance("spark"), nullptr);
    // Name-based operations on a name with no instance do nothing.
    SetParticleSystemActive("spark", false);
    SetParticleSystemRect("spark", IntRect{});
}

TEST_F(ParticleSystemTest, TheCarriersLayerGoesWhileParticlesLive) {
    auto* layer = new PlainLayer("doomed");
    // No device is needed, as this carrier is never drawn.
    auto* carrier = new Carrier(IntRect{-5, 5, -5, 5}, nullptr);
    layer->AppendSprite(carrier);
    ParticleSystemInstance* instance = Create("doomed", carrier, "fill");
    Tick(25);
    carrier->Update();
    EXPECT_EQ(instance->LiveCount(), 5u);
    // The layer deletes the carrier and the carrier its attached instance, so the instance pointer
    // is dead from here on; the checks go by name and by count only.
    delete layer;
    EXPECT_EQ(FindParticleSystemInstance("doomed"), nullptr);
    EXPECT_EQ(ParticleSystemInstanceCount(), 0u);
}

TEST_F(ParticleSystemTest, ParticlesDrawNewestFirstWithOneTextureSetUp) {
    BeginDraw();
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* instance = Create("drawn", carrier);
    ASSERT_NE(instance, nullptr);
    Sprite* stamp = FindParticleSystem("drawn")->GetStamp();
    ASSERT_NE(stamp, nullptr);
    // Loads the stamp step by step until it reports nothing left. The limit of 100 keeps a load
    // that never finishes from hanging the test.
    for (int i = 0; i < 100 && stamp->LoadStep(); ++i) {}
    Tick(25);
    carrier->Update();  // three particles, fade 0
    Tick(525);
    carrier->Update();  // fade 0.5 (age 0 of a 1 s fade-in, then 500 ms)
    ASSERT_EQ(instance->LiveCount(), 3u);
    EXPECT_FLOAT_EQ(instance->FirstLive()->fade, 0.0f);  // the age before this update was 0
    // The third update is the first to start from an age of 500 ms, half of the 1 s fade-in.
    Tick(775);
    carrier->Update();
    EXPECT_FLOAT_EQ(instance->FirstLive()->fade, 0.5f);

    size_t before = Draws();
    carrier->Draw();
    EXPECT_EQ(Draws() - before, 3u);
    EXPECT_EQ(carrier->drawsAtOwnDraw, before + 3);  // under the carrier
    // The last quad is the oldest particle's: alpha trunc(0.5 * 255) = 127, tinted to 126.
    const SystemParticle* oldest = instance->FirstLive()->next->next;
    EXPECT_EQ(GetQuadVertices()[0].color >> 24, 127u * 255u / 256u);
    const CV50::TMat4& m = GetQuadPlacement();
    EXPECT_FLOAT_EQ(m.rows[3].x, oldest->position.x);
    EXPECT_FLOAT_EQ(m.rows[3].y, oldest->position.y);

    // In front: after the carrier's own draw.
    SetParticleSystemDrawInFront("drawn", true);
    before = Draws();
    carrier->Draw();
    EXPECT_EQ(carrier->drawsAtOwnDraw, before);
    EXPECT_EQ(Draws() - before, 3u);

    // The update allocates nothing once the instance exists.
    gAllocations = 0;
    gCounting = true;
    // Time goes on from 775 in even frames. The attachment is updated directly, so only the
    // particle system and the clock are measured, not the carrier's own update.
    for (uint32_t t = 800; t < 1800; t += 25) {
        Tick(t);
        instance->GetAttachment()->Update(carrier);
    }
    gCounting = false;
    EXPECT_EQ(gAllocations, 0u);
}

TEST_F(ParticleSystemTest, OrientedParticlesTurnAlongTheirVelocityAndStamplessOnesDrawNothing) {
    BeginDraw();
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* oriented = Create("oriented", carrier);
    ParticleSystemInstance* bare = Create("bare", carrier);
    ASSERT_TRUE(oriented && bare);
    Sprite* stamp = FindParticleSystem("oriented")->GetStamp();
    for (int i = 0; i < 100 && stamp->LoadStep(); ++i) {}
    Tick(25);
    carrier->Update();
    // The first update only spawns; this second one gives the particle a step of movement before
    // it is drawn.
    Tick(50);
    carrier->Update();
    ASSERT_EQ(bare->LiveCount(), 3u);
    const size_t before = Draws();
    bare->Draw();
    EXPECT_EQ(Draws(), before);
    oriented->Draw();
    EXPECT_EQ(Draws(), before + 1);
    // Heading 270 moves right. A fall (heading 0) draws the stamp upright, as a
    // sprite at angle 0 is drawn (up (0, -1)): moving right, its up (the
    // quad's second row) points left.
    const CV50::TMat4& m = GetQuadPlacement();
    EXPECT_LT(m.rows[1].x, 0.0f);
    EXPECT_NEAR(m.rows[1].y, 0.0f, 1e-4f);
    EXPECT_GT(oriented->FirstLive()->position.x, 0.0f);
}

// Roll 0 draws the stamp upright: the quad's up is (0, -scale), a sprite's at angle 0.
TEST_F(ParticleSystemTest, RollZeroDrawsTheStampUpright) {
    BeginDraw();
    Carrier* carrier = AddCarrier();
    ParticleSystemInstance* instance = Create("upright", carrier);
    ASSERT_NE(instance, nullptr);
    Sprite* stamp = FindParticleSystem("upright")->GetStamp();
    for (int i = 0; i < 100 && stamp->LoadStep(); ++i) {}
    Tick(25);
    carrier->Update();
    Tick(50);
    carrier->Update();
    ASSERT_EQ(instance->FirstLive()->roll, 0.0f);
    const size_t before = Draws();
    instance->Draw();
    ASSERT_EQ(Draws(), before + 1);
    // Row 1 of the placement is the quad's up vector; with y growing downwards, a negative y there
    // points up the screen.
    const CV50::TMat4& m = GetQuadPlacement();
    EXPECT_NEAR(m.rows[1].x, 0.0f, 1e-4f);
    EXPECT_LT(m.rows[1].y, 0.0f);
}

TEST(ParticleMath, LerpsDirectionsAndSmoothSteps) {
    EXPECT_EQ(LerpByte(10, 20, 0.55f), 15);
    EXPECT_EQ(LerpByte(20, 10, 0.55f), 15);                       // 20 - 5.5 truncated toward zero: 20 - 5
    // Each channel is blended on its own: the low byte goes from 255 to 128, which is 0x80, and
    // the other channels stay 0 with no borrow between them.
    EXPECT_EQ(LerpColor(0x000000FFu, 0x00000000u, 0.5f), 0x80u);  // the difference is signed: 255 - 127
    EXPECT_EQ(LerpByte(255, 0, 0.5f), 128);
    // Casting a NaN to an integer is undefined in C++, so the result for such a factor is pinned
    // here.
    EXPECT_EQ(LerpByte(0, 255, std::nanf("")), 0);
    // Headings start at down and turn clockwise on a screen whose y grows downwards: 0 is down, 90
    // is left, and 270 is right, as the oriented template uses it.
    const FloatPoint down = DirectionFromDegrees(0.0f);
    EXPECT_NEAR(down.x, 0.0f, 1e-6f);
    EXPECT_NEAR(down.y, 1.0f, 1e-6f);
    const FloatPoint left = DirectionFromDegrees(90.0f);
    EXPECT_NEAR(left.x, -1.0f, 1e-6f);
    EXPECT_NEAR(left.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(SmoothLerp(2.0f, 4.0f, 0.5f), 3.0f);
    // The curve is 3t^2 - 2t^3: at t = 0.25 it gives 0.1875 - 0.03125 = 0.15625, so the result is
    // 2.3125, where a straight blend would give 2.5.
    EXPECT_FLOAT_EQ(SmoothLerp(2.0f, 4.0f, 0.25f), 2.0f + 2.0f * (3 * 0.0625f - 2 * 0.015625f));
    FloatPoint zero;
    // Scaling a zero vector to a length would divide by 0; it has to stay zero instead of turning
    // into NaN.
    SetLength(zero, 5.0f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
}

}  // namespace
}  // namespace orvel
