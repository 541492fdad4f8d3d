// A hand-written two-bone COLLADA character (skin, bind_material, a lambert
// effect with a diffuse texture, an animation library) requested by its
// scene's item name, loaded on the loader thread while the main thread keeps
// drawing, and drawn offscreen (Mesa) straight and bent.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/models/containerfile.h"
#include "engine/models/daefile.h"
#include "engine/foundation/pack.h"
#include "engine/render/effect3d.h"
#include "engine/render/surfacetexture.h"
#include "tests/engine/models/daetestkit.h"
#include "tests/engine/models/modeltestkit.h"
#include "tests/engine/render/glwindowfixture.h"
#include "tests/engine/render/imagefixtures.h"

namespace CV50 {
namespace {

constexpr int kSize = 128;

TMat4 Perspective() {
    constexpr float kFocal = 2.5f, kNear = 1.0f, kFar = 20.0f;
    const float q = kFar / (kFar - kNear);
    return {kFocal, 0, 0, 0, 0, kFocal, 0, 0, 0, 0, q, 1, 0, 0, -q * kNear, 0};
}

// Where a model-space point lands at z 6 under that projection.
int PixelX(float x) { return int((2.5f * x / 6.0f + 1.0f) * 0.5f * kSize); }
int PixelY(float y) { return int((1.0f - 2.5f * y / 6.0f) * 0.5f * kSize); }

class DaeArmGlThreads : public test::TGlAppTest {
protected:
    DaeArmGlThreads() : TGlAppTest(kSize, kSize, "hvdaearm_") {}

    void SetUp() override {
        // llvmpipe's own render threads live in an uninstrumented driver whose
        // locking ThreadSanitizer cannot see; this test is about the engine's
        // loader thread, so Mesa draws on the calling thread.
        setenv("LP_NUM_THREADS", "0", 1);
        TGlAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        target_ = CreateBlankTexture(kSize, kSize, true, kTextureRenderTarget);
        ASSERT_TRUE(target_);
        // The texture: red on its left half (the upper arm), green on the right.
        testimages::Bytes rows;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool left = x < 4;
                rows.insert(rows.end(), {uint8_t(left ? 255 : 0), uint8_t(left ? 0 : 255), 0});
            }
        }
        const std::string png = folder_.string() + "/arm.png";
        ASSERT_TRUE(testimages::WritePng(png, 8, 8, 3, rows));
        std::ifstream in(png, std::ios::binary);
        pngBytes_.assign(std::istreambuf_iterator<char>(in), {});
        RegisterMemoryFile(TString("models/textures/arm.png"), pngBytes_.data(), unsigned(pngBytes_.size()));
        dae_ = test::ArmDae();
        RegisterMemoryFile(TString("models/arm.dae"), dae_.data(), unsigned(dae_.size()));
    }
    void TearDown() override {
        RegisterMemoryFile(TString("models/arm.dae"), nullptr, 0);
        RegisterMemoryFile(TString("models/textures/arm.png"), nullptr, 0);
        target_.reset();
        TGlAppTest::TearDown();
    }

    void Frame() {
        EXPECT_TRUE(renderer_->BeginRenderTarget(target_));
        renderer_->FillRect(TRect(0, 0, kSize, kSize), TColor(0, 0, 1, 1));
        renderer_->EndRenderTarget();
    }

    std::vector<uint32_t> Draw(TModel& model, const boost::shared_ptr<TAnimation>& animation, float time) {
        auto instance = boost::make_shared<test::TPlainInstance>(animation, 1.0f, time);
        return test::DrawToTarget(renderer_, target_, kSize, model, model.GetMeshData(), {instance}, Perspective(),
                                  TMat4::Translation(0, 0, 6));
    }

    std::string dae_;
    std::string pngBytes_;
    TTexturePtr target_;
};

uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * kSize + size_t(x)] & 0xFFFFFF; }

TEST_F(DaeArmGlThreads, LoadedOnTheLoaderThreadDrawsTexturedAndBends) {
    TAssetManager* manager = GetAssetManager();
    ASSERT_NE(manager, nullptr);
    auto container = AssetCast<TContainerFile>(manager->LoadAsset(TString("models/arm.dae"), false, false));
    ASSERT_TRUE(container);
    // The main thread keeps drawing frames while the loader reads the file
    // and its image.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    TTexturePtr texture;
    for (;;) {
        Frame();
        manager->ServiceLoader();
        if (container->GetState() != kAssetNotLoaded && !texture) {
            ASSERT_EQ(container->GetState(), kAssetLoaded);
            TModelPtr model = container->FindModel(TString("Arm"));
            ASSERT_TRUE(model);
            ASSERT_EQ(model->GetMeshData().Size(), 1u);
            texture = model->GetMeshData().Front().effect->GetTexture();
            ASSERT_TRUE(texture);
        }
        if (texture && texture->GetState() != kAssetNotLoaded) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(texture->GetState(), kAssetLoaded);

    // The scene's item name reaches the model; the animation is "animation".
    TModelPtr model = AssetCast<TModel>(manager->LoadAsset(TString("models/arm<Arm>"), false, false));
    ASSERT_TRUE(model);
    auto bend = container->FindAnimation(TString("animation"));
    ASSERT_TRUE(bend);

    const uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;
    const auto straight = Draw(*model, bend, 0.0f);
    EXPECT_EQ(At(straight, PixelX(0.5f), PixelY(0)), kRed);
    EXPECT_EQ(At(straight, PixelX(1.5f), PixelY(0)), kGreen);
    // Bent at the end time: the lower arm points up from the elbow.
    const auto bent = Draw(*model, bend, 1.0f);
    EXPECT_EQ(At(bent, PixelX(0.5f), PixelY(0)), kRed);
    EXPECT_EQ(At(bent, PixelX(1.5f), PixelY(0)), 0u);
    EXPECT_EQ(At(bent, PixelX(1.0f), PixelY(0.6f)), kGreen);
}

}  // namespace
}  // namespace CV50
