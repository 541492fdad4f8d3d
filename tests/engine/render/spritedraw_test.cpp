// A surface texture drawn as a turned and scaled sprite into an offscreen
// target through the renderer and the GL device, compared with the sprite
// computed here.
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/app/frameloop.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "tests/engine/render/glwindowfixture.h"

namespace CV50 {
namespace {

constexpr int kTarget = 64;
constexpr int kSide = 8;  // texture side; four quadrants of 4 x 4 texels
constexpr uint32_t kQuadrant[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};

class SpriteDrawGl : public test::TGlRendererTest {
protected:
    SpriteDrawGl() : TGlRendererTest(kTarget, kTarget) {}
};

TEST_F(SpriteDrawGl, TurnedAndScaledSpriteMatchesTheReference) {
    TTexturePtr sprite = CreateBlankTexture(kSide, kSide, true, kTexturePlain);
    ASSERT_TRUE(sprite);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(sprite->Lock(&pixels, &pitch, kLockDiscard));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) pixels[y * pitch + x] = kQuadrant[y / 4][x / 4];
    sprite->Unlock();
    TTexturePtr target = CreateBlankTexture(kTarget, kTarget, true, kTextureRenderTarget);
    ASSERT_TRUE(target);

    constexpr float kCx = 30.0f, kCy = 34.0f, kScale = 3.0f, kAngle = 0.5f;
    ASSERT_TRUE(renderer_->BeginRenderTarget(target));
    renderer_->FillRect(TRect(0, 0, kTarget, kTarget), TColor(0, 0, 0, 1));
    ASSERT_TRUE(renderer_->Begin2d());
    sprite->DrawSprite(kCx, kCy, 1.0f, kScale, kAngle, 0);
    renderer_->End2d();
    renderer_->EndRenderTarget();

    uint32_t* out = nullptr;
    int outPitch = 0;
    ASSERT_TRUE(target->Lock(&out, &outPitch, kLockReadOnly));
    // Each pixel centre taken back into texel space: a row vector turned by
    // the angle (x' = x cos - y sin, y' = x sin + y cos) and scaled about the
    // sprite's centre. Pixels within a texel of a colour edge are left out:
    // filtering blends there.
    const float c = std::cos(kAngle), s = std::sin(kAngle);
    int inside = 0, outside = 0;
    for (int py = 0; py < kTarget; ++py) {
        for (int px = 0; px < kTarget; ++px) {
            const float dx = (float(px) + 0.5f - kCx) / kScale, dy = (float(py) + 0.5f - kCy) / kScale;
            const float tx = dx * c + dy * s + kSide / 2.0f;
            const float ty = -dx * s + dy * c + kSide / 2.0f;
            auto nearEdge = [](float t) {
                return std::fabs(t) < 1.0f || std::fabs(t - 4.0f) < 1.0f || std::fabs(t - kSide) < 1.0f;
            };
            if (nearEdge(tx) || nearEdge(ty)) continue;
            const bool in = tx > 0 && tx < kSide && ty > 0 && ty < kSide;
            const uint32_t want = in ? kQuadrant[int(ty) / 4][int(tx) / 4] : 0xFF000000u;
            const uint32_t got = out[py * outPitch + px];
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = int(want >> shift & 0xFF), b = int(got >> shift & 0xFF);
                EXPECT_LE(std::abs(a - b), 3) << px << "," << py << std::hex << " want " << want << " got " << got;
            }
            ++(in ? inside : outside);
        }
    }
    target->Unlock();
    EXPECT_GT(inside, 150);
    EXPECT_GT(outside, 1000);
}

}  // namespace
}  // namespace CV50
