// The particle field on a clock set by hand: its geometry, the constant force,
// pauses, noise, decay, frames with two ticks, bilinear pushes, hitches and
// the faulty sizes and points.
#include "framework/scene/particlefield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "tests/framework/core/logcapture.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

uint32_t gNow = 0;
uint32_t Now() { return gNow; }

// The first tick is at framework time 1000, so frame time t is framework time 1000 + t.
class ParticleFieldTest : public testing::Test {
protected:
    void SetUp() override {
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        DeleteAllClocks();
        Tick(0);
    }
    void TearDown() override {
        ReleaseAllXmlDocuments();
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
    }
    static void Tick(uint32_t frameTime) {
        gNow = 1000 + frameTime;
        UpdateFrameDelta();
    }
    static std::unique_ptr<ParticleField> Make(const std::string& attributes) {
        XmlNode* e = ParseText("<particle_field " + attributes + "/>");
        EXPECT_NE(e, nullptr);
        return std::make_unique<ParticleField>(e);
    }
    LogCapture log_;
};

void ExpectPoint(FloatPoint actual, float x, float y, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

TEST_F(ParticleFieldTest, TheCornersReadTheirOwnNodesOnly) {
    auto field = Make(R"(width="4" height="3" decay_rate="1")");
    ASSERT_EQ(field->GetNodeCount(), 20u);
    for (uint32_t i = 0; i <= 3; ++i)
        for (uint32_t j = 0; j <= 4; ++j) field->SetNode(i, j, FloatPoint(float(10 * i + j), float(j)));
    Tick(1000);
    field->Update();  // one whole second: samples read the nodes as they are
    ExpectPoint(field->Sample(0.0f, 0.0f), 0.0f, 0.0f);
    ExpectPoint(field->Sample(1.0f, 1.0f), 34.0f, 4.0f);
    ExpectPoint(field->Sample(-5.0f, 7.0f), 30.0f, 0.0f);
    // The middle of cell (1, 2): the mean of its four corners.
    ExpectPoint(field->Sample(2.5f / 4, 1.5f / 3), 0.25f * (12 + 13 + 22 + 23), 2.5f);
}

TEST_F(ParticleFieldTest, TheConstantForceAddsPerSecondAndSamplesScaleByTheFrame) {
    auto field = Make(R"(width="4" height="3" force="10" angle="90" decay_rate="1" smooth_rate="0")");
    for (uint32_t t = 100; t <= 2000; t += 100) {
        Tick(t);
        field->Update();
    }
    for (uint32_t i = 0; i <= 3; ++i)
        for (uint32_t j = 0; j <= 4; ++j) ExpectPoint(field->GetNode(i, j), 20.0f, 0.0f, 1e-3f);
    ExpectPoint(field->Sample(0.3f, 0.6f), 2.0f, 0.0f, 1e-3f);
}

TEST_F(ParticleFieldTest, APausedClockFreezesTheField) {
    auto field = Make(R"(width="2" height="2" force="5" decay_rate="1" clock="field")");
    Tick(500);
    field->Update();
    const FloatPoint before = field->GetNode(1, 1);
    GetClock(CV50::TString("field"))->Pause();
    for (uint32_t t = 600; t <= 900; t += 100) {
        Tick(t);
        field->Update();
        ExpectPoint(field->Sample(0.5f, 0.5f), 0.0f, 0.0f);
        field->Push(0.5f, 0.5f, FloatPoint(100.0f, 100.0f));
    }
    ExpectPoint(field->GetNode(1, 1), before.x, before.y);
    GetClock(CV50::TString("field"))->Resume();
    Tick(1000);
    field->Update();
    EXPECT_EQ(field->GetFrameTime(), 100u);
}

TEST_F(ParticleFieldTest, ANoiseGridExistsOnlyWithAPositiveMinNoise) {
    EXPECT_FALSE(Make(R"(width="2" height="2")")->HasNoise());
    EXPECT_FALSE(Make(R"(width="2" height="2" min_noise="0")")->HasNoise());
    auto noisy = Make(R"(width="2" height="2" min_noise="0.5" max_noise="2" decay_rate="1")");
    ASSERT_TRUE(noisy->HasNoise());
    Tick(1000);
    noisy->Update();
    const FloatPoint f = noisy->Sample(0.5f, 0.5f);
    EXPECT_TRUE(f.x != 0.0f || f.y != 0.0f);
    EXPECT_LE(f.x * f.x + f.y * f.y, 4.0f + 1e-4f);
}

// Decay comes last: with rate 0 only pushes after the update are seen. A
// negative rate (whose power is NaN) reads as 0.
TEST_F(ParticleFieldTest, DecayZeroLeavesOnlyThePushesAfterTheUpdate) {
    uint32_t base = 0;
    for (const char* rate : {"0", "-1"}) {
        auto field = Make(std::string(R"(width="4" height="4" force="10" decay_rate=")") + rate + "\"");
        Tick(base += 100);
        field->Push(0.5f, 0.5f, FloatPoint(1.0f, 0.0f));
        field->Update();
        ExpectPoint(field->GetNode(2, 2), 0.0f, 0.0f);
        field->Push(0.5f, 0.5f, FloatPoint(30.0f, 0.0f));
        ExpectPoint(field->Sample(0.5f, 0.5f), 0.3f, 0.0f);  // 30 * 0.1 pushed, times 0.1 read
        Tick(base += 100);
        field->Update();
        ExpectPoint(field->Sample(0.5f, 0.5f), 0.0f, 0.0f);
    }
}

// Both ticks of a frame read one frame time: the second update stores a frame
// time of 0, and the next frame's update sees the whole frame.
TEST_F(ParticleFieldTest, ASecondUpdateInAFrameChangesNothing) {
    auto field = Make(R"(width="2" height="2" force="10" angle="90" decay_rate="1")");
    Tick(100);
    field->Update();
    const FloatPoint once = field->GetNode(0, 0);
    field->Update();
    ExpectPoint(field->GetNode(0, 0), once.x, once.y);
    ExpectPoint(field->Sample(0.5f, 0.5f), 0.0f, 0.0f);
    field->Push(0.5f, 0.5f, FloatPoint(100.0f, 0.0f));
    ExpectPoint(field->GetNode(1, 1), once.x, once.y);
    Tick(250);
    field->Update();
    EXPECT_EQ(field->GetFrameTime(), 150u);
    ExpectPoint(field->GetNode(0, 0), 2.5f, 0.0f);
}

TEST_F(ParticleFieldTest, APushAtACellsMiddleGivesEachCornerAQuarter) {
    auto field = Make(R"(width="4" height="3" decay_rate="1")");
    Tick(1000);
    field->Update();
    field->Push(1.5f / 4, 0.5f / 3, FloatPoint(4.0f, -8.0f));
    for (uint32_t i = 0; i <= 3; ++i) {
        for (uint32_t j = 0; j <= 4; ++j) {
            const bool corner = i <= 1 && (j == 1 || j == 2);
            ExpectPoint(field->GetNode(i, j), corner ? 1.0f : 0.0f, corner ? -2.0f : 0.0f);
        }
    }
}

// With k = 0.9 * 3 unclamped, a node would overshoot past its stronger neighbour.
TEST_F(ParticleFieldTest, AHitchKeepsEveryNodeInsideTheOldRange) {
    auto field = Make(R"(width="6" height="5" smooth_rate="0.9" decay_rate="1")");
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t i = 0; i <= 5; ++i) {
        for (uint32_t j = 0; j <= 6; ++j) {
            const float v = float((i * 7 + j * 13) % 11) - 5.0f;
            field->SetNode(i, j, FloatPoint(v, -v));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    Tick(3000);
    field->Update();
    for (uint32_t i = 0; i <= 5; ++i) {
        for (uint32_t j = 0; j <= 6; ++j) {
            const FloatPoint n = field->GetNode(i, j);
            EXPECT_GE(n.x, lo - 1e-4f) << i << "," << j;
            EXPECT_LE(n.x, hi + 1e-4f) << i << "," << j;
            EXPECT_NEAR(n.x, -n.y, 1e-4f);
        }
    }
}

TEST_F(ParticleFieldTest, FaultySizesAndPointsReadAsNothing) {
    // A side of 0 has no cells: samples are (0, 0), pushes add nothing.
    auto open = Make(R"(width="0" height="3" force="1" decay_rate="1")");
    Tick(1000);
    open->Update();
    ExpectPoint(open->Sample(0.5f, 0.5f), 0.0f, 0.0f);
    open->Push(0.5f, 0.5f, FloatPoint(1.0f, 1.0f));

    // width + 1 would wrap to no nodes: the side is cut, once.
    auto wide = Make(R"(width="4294967295" height="1")");
    EXPECT_EQ(wide->GetWidth(), ParticleField::kMaxCells);
    EXPECT_EQ(wide->GetNodeCount(), size_t(ParticleField::kMaxCells + 1) * 2);
    EXPECT_EQ(log_.Count("Warning:"), 1);

    // A NaN coordinate reads as 0.
    auto field = Make(R"(width="4" height="3" decay_rate="1")");
    field->SetNode(0, 0, FloatPoint(5.0f, 0.0f));
    Tick(2000);
    field->Update();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ExpectPoint(field->Sample(nan, nan), 5.0f, 0.0f);
    field->Push(nan, 0.0f, FloatPoint(1.0f, 0.0f));
    ExpectPoint(field->GetNode(0, 0), 6.0f, 0.0f);
}

}  // namespace
}  // namespace orvel
