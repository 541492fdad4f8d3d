// The quad batcher against drawing each quad on its own, on the bundled game's
// screens and on the room grown to ten times its sprites or its particles (the
// real hooks and assets, the screen put first in a copy of the game's data):
// once the screen is up, one frame is drawn twice, batched and unbatched. On GL
// (an Xvfb server's display) the two pictures are the same pixel for pixel; on
// the recording device (the null backend) the draws hold the same vertices on
// the same textures in the same order, in fewer draws where quads share a
// texture.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/grownroom.h"
#include "bench/samplegame.h"
#include "engine/render/gfx/device.h"
#include "framework/core/quad.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/xvfb.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1500;
// Frames drawn with the screen up before the one compared: its particles out, its fades done.
constexpr int kSettleFrames = 40;

// One vertex as the device drew it, with its texture.
struct TDrawnVertex {
    uint64_t texture;
    std::vector<uint8_t> bytes;
    bool operator==(const TDrawnVertex&) const = default;
};

// The vertices of a frame's draws in order, and how many draws there were.
struct TDrawn {
    std::vector<TDrawnVertex> vertices;
    size_t draws = 0;
};

struct TRun {
    std::string screen;
    bool recording = false;
    int frames = 0, upFrames = 0;
    bool ended = false;
    // GL: the frame batched and unbatched.
    Pixels batched, unbatched;
    // Recording device: the same.
    TDrawn batchedDraws, unbatchedDraws;
};
TRun gRun;

void End() { samplegame::EndOnce(gRun.ended); }

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (++gRun.frames >= kGiveUpFrames) End();
}

TDrawn DrawRecorded(gfx::TRecordingDevice* device) {
    device->ClearCalls();
    hvgame::OnAppDraw();
    TDrawn drawn;
    for (const gfx::TRecordedCall& call : device->Calls()) {
        if (call.vertices.empty()) continue;
        ++drawn.draws;
        const size_t stride = call.name == "DrawPrimitiveUP" ? call.args[3] : call.args[6];
        for (size_t at = 0; at + stride <= call.vertices.size(); at += stride)
            drawn.vertices.push_back(
                {call.texture,
                 {call.vertices.begin() + ptrdiff_t(at), call.vertices.begin() + ptrdiff_t(at + stride)}});
    }
    return drawn;
}

void Draw() {
    if (gRun.ended || !samplegame::ScreenUp(gRun.screen.c_str()) || ++gRun.upFrames < kSettleFrames) {
        hvgame::OnAppDraw();
        return;
    }
    if (gRun.recording) {
        auto* device = dynamic_cast<gfx::TRecordingDevice*>(gfx::GetDevice());
        if (device != nullptr) {
            device->KeepDrawnVertices(true);
            orvel::SetQuadBatching(true);
            gRun.batchedDraws = DrawRecorded(device);
            orvel::SetQuadBatching(false);
            gRun.unbatchedDraws = DrawRecorded(device);
            device->KeepDrawnVertices(false);
        }
    } else {
        orvel::SetQuadBatching(true);
        DrawFrame(true, gRun.batched);
        orvel::SetQuadBatching(false);
        DrawFrame(true, gRun.unbatched);
    }
    orvel::SetQuadBatching(true);
    End();
}

struct TCase {
    const char* screen;
    const char* grown;  // "" for the screen as it is, else "sprites" or "particles"
};

std::string CaseName(const testing::TestParamInfo<TCase>& info) {
    return std::string(info.param.screen) + (info.param.grown[0] != '\0' ? std::string("_") + info.param.grown : "");
}

const TCase kCases[] = {
    {"intro", ""},  {"title", ""},  {"profiles", ""},    {"room", ""},          {"ending", ""},
    {"arcade", ""}, {"cards", ""},  {"lights", ""},      {"pipes", ""},         {"radar", ""},
    {"sides", ""},  {"towers", ""}, {"room", "sprites"}, {"room", "particles"},
};

class TBatchingRun : public TGameRunOf<TRun, gRun>, public testing::WithParamInterface<TCase> {
protected:
    explicit TBatchingRun(bool recording)
        : TGameRunOf(recording ? "hv_game_batching_rec_" : "hv_game_batching_gl_", TAssets::kEmpty),
          recording_(recording) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        const TCase& c = GetParam();
        CopyAssetsStartingAt(c.screen);
        const std::string grown = c.grown;
        if (!grown.empty()) {
            grownroom::GrowRoom(AssetsFolder(), std::filesystem::path(HV_SOURCE_DIR) / "assets",
                                grown == "sprites" ? grownroom::TGrowth::kSprites : grownroom::TGrowth::kParticles);
        }
        gRun.screen = c.screen;
        gRun.recording = recording_;
        if (recording_) {
            previous_ = SetBackendFactory(&samplegame::MakeNullBackend);
        } else {
            if (!xvfb_.Start()) GTEST_SKIP() << "Xvfb cannot start";
            x11_.Use(xvfb_.Name());
        }
    }
    void TearDown() override {
        if (recording_) SetBackendFactory(previous_);
        x11_.Restore();
        xvfb_.Stop();
        TGameRunOf::TearDown();
    }

    bool recording_;
    TBackendFactory previous_ = nullptr;
    test::TXvfb xvfb_{"1024x768x24"};
    test::TX11Environment x11_;
};

class GameQuadBatchingGl : public TBatchingRun {
protected:
    GameQuadBatchingGl() : TBatchingRun(false) {}
};

class GameQuadBatchingRecorded : public TBatchingRun {
protected:
    GameQuadBatchingRecorded() : TBatchingRun(true) {}
};

TEST_P(GameQuadBatchingGl, BatchedFrameHasTheSamePixels) {
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun.frames >= kGiveUpFrames, "screen " + gRun.screen);
    ASSERT_EQ(gRun.batched.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(gRun.unbatched.size(), gRun.batched.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < gRun.batched.size(); ++i) {
        if (gRun.batched[i] == gRun.unbatched[i]) continue;
        if (differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at (" << first % kWidth << ", " << first / kWidth << ")";
}

TEST_P(GameQuadBatchingRecorded, BatchedFrameDrawsTheSameVerticesOnTheSameTextures) {
    ASSERT_TRUE(Play(&Draw, &Update));
    ExpectCleanRun(gRun.frames >= kGiveUpFrames, "screen " + gRun.screen);
    const TDrawn& batched = gRun.batchedDraws;
    const TDrawn& unbatched = gRun.unbatchedDraws;
    ASSERT_FALSE(unbatched.vertices.empty());
    EXPECT_TRUE(batched.vertices == unbatched.vertices)
        << batched.vertices.size() << " vertices batched, " << unbatched.vertices.size() << " unbatched";
    EXPECT_LE(batched.draws, unbatched.draws);

    // The grown rooms repeat their sprites and particles: most quads join a neighbour.
    if (GetParam().grown[0] != '\0') {
        EXPECT_LT(batched.draws * 2, unbatched.draws);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, GameQuadBatchingGl, testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Screens, GameQuadBatchingRecorded, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace CV50::gamerun
