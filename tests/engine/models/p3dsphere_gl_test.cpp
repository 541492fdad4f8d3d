// The sample sphere as a new user gets it: mkp3d writes sphere.p3d and its
// ramp into a folder, both go into the game's "models" folder, the model is
// loaded by name and drawn offscreen (Mesa) toon shaded, then inked, under a
// light of the renderer's default state; without one it is dark but inked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/models/containerfile.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/pack.h"
#include "engine/render/effect3d.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/surfacetexture.h"
#include "tests/engine/models/modeltestkit.h"
#include "tests/engine/render/glwindowfixture.h"
#include "tools/mkp3d/p3dwriter.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kSize = 128;
constexpr float kFocal = 2.5f, kDistance = 6.0f;

TMat4 Perspective() {
    constexpr float kNear = 1.0f, kFar = 20.0f;
    const float q = kFar / (kFar - kNear);
    return {kFocal, 0, 0, 0, 0, kFocal, 0, 0, 0, 0, q, 1, 0, 0, -q * kNear, 0};
}

// Pixel of a point in camera space.
void ToPixel(const TVec3& p, float* x, float* y) {
    *x = (p.x * kFocal / p.z + 1.0f) * 0.5f * kSize;
    *y = (1.0f - p.y * kFocal / p.z) * 0.5f * kSize;
}

int Channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }
int Brightness(uint32_t c) { return Channel(c, 16) + Channel(c, 8) + Channel(c, 0); }
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class P3dSphereGl : public test::TGlAppTest {
protected:
    P3dSphereGl() : TGlAppTest(kSize, kSize, "hvp3dsphere_") {}

    void SetUp() override {
        TGlAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        target_ = CreateBlankTexture(kSize, kSize, true, kTextureRenderTarget);
        ASSERT_TRUE(target_);
        // The tool as a user runs it, into a folder of its own.
        const fs::path out = folder_ / "mkp3d";
        const int status = std::system((std::string(HV_MKP3D) + " " + out.string() + " > /dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        sphere_ = ReadAll(out / "sphere.p3d");
        ramp_ = ReadAll(out / p3dwriter::kSphereRampFile);
        ASSERT_FALSE(sphere_.empty());
        ASSERT_FALSE(ramp_.empty());
        // Both into the game's models folder.
        RegisterMemoryFile(TString("models/sphere.p3d"), sphere_.data(), unsigned(sphere_.size()));
        RegisterMemoryFile(TString(p3dwriter::kSphereRampName), ramp_.data(), unsigned(ramp_.size()));
    }
    void TearDown() override {
        RegisterMemoryFile(TString("models/sphere.p3d"), nullptr, 0);
        RegisterMemoryFile(TString(p3dwriter::kSphereRampName), nullptr, 0);
        target_.reset();
        TGlAppTest::TearDown();
    }

    // Drawn over a grey ground, so that the black ink shows.
    std::vector<uint32_t> Draw(TModel& model) {
        EXPECT_TRUE(renderer_->BeginRenderTarget(target_));
        renderer_->FillRect(TRect(0, 0, kSize, kSize), TColor(0.5f, 0.5f, 0.5f, 1));
        renderer_->ClearDepth(1.0f);
        EXPECT_TRUE(renderer_->Begin3d());
        renderer_->SetProjectionMatrix(Perspective());
        renderer_->SetViewMatrix(TMat4::Identity());
        model.Draw(model.GetMeshData(), TAnimationInstanceList(), TMat4::Translation(0, 0, kDistance));
        renderer_->SetEffect(TEffectPtr());
        renderer_->End3d();
        renderer_->EndRenderTarget();
        std::vector<uint32_t> pixels(size_t(kSize) * kSize);
        uint32_t* p = nullptr;
        int pitch = 0;
        if (!target_->Lock(&p, &pitch, kLockReadOnly)) {
            ADD_FAILURE() << "no read-back";
            return pixels;
        }
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) pixels[size_t(y) * kSize + x] = p[y * pitch + x];
        target_->Unlock();
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * kSize + x] | 0xFF000000u; }

    // Radius in pixels of the unit sphere's outline.
    static float OutlineRadius() { return kFocal / std::sqrt(kDistance * kDistance - 1.0f) * 0.5f * kSize; }

    std::string sphere_, ramp_;
    TTexturePtr target_;
};

TEST_F(P3dSphereGl, ToonBandsUnderTheDefaultLightAndInkAtTheOutline) {
    // The file loaded now, then its model by item name.
    TContainerFilePtr file = GetContainerFile(TString("models/sphere.p3d"), true);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->GetState(), kAssetLoaded);
    TModelPtr model = AssetCast<TModel>(GetAssetManager()->LoadAsset(TString("models/sphere<Sphere>"), true, false));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetMeshData().Size(), 1u);
    auto toon = boost::dynamic_pointer_cast<TToonShadingEffect>(model->GetMeshData().Front().effect);
    ASSERT_TRUE(toon && toon->GetRampTexture());
    // The ramp loads on the loader thread while frames go on.
    const TTexturePtr ramp = toon->GetRampTexture();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ramp->GetState() == kAssetNotLoaded) {
        GetAssetManager()->ServiceLoader();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(ramp->GetState(), kAssetLoaded);
    const float c = kSize / 2.0f, radius = OutlineRadius();

    // No light on: nothing lights it, the outline is still inked.
    TRenderState& defaults = renderer_->GetDrawState()->GetDefaultRenderState();
    defaults.lights.clear();
    const auto dark = Draw(*model);

    // A white light from the upper left, towards the sphere.
    TLight light;
    light.diffuse = TColor(1, 1, 1, 1);
    const float s = 1.0f / std::sqrt(3.0f);
    light.direction = TVec3(s, -s, s);
    defaults.lights.push_back(light);
    const auto lit = Draw(*model);
    defaults.lights.clear();
    if (const char* dump = std::getenv("HV_DUMP_SPHERE")) {
        std::ofstream out(dump, std::ios::binary);
        out << "P6\n" << kSize << " " << 2 * kSize << "\n255\n";
        for (const auto* image : {&lit, &dark})
            for (uint32_t p : *image) out << char(p >> 16) << char(p >> 8) << char(p);
    }

    std::set<uint32_t> shades;
    int brightest = 0;
    int darkInside = 0, inside = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float d = std::hypot(float(x) + 0.5f - c, float(y) + 0.5f - c);
            if (d > radius - 3.0f) continue;
            ++inside;
            darkInside += Brightness(At(dark, x, y)) <= 6;
            shades.insert(At(lit, x, y) & 0xF0F0F0u);  // close colours as one
            brightest = std::max(brightest, Brightness(At(lit, x, y)));
        }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(darkInside, inside);
    EXPECT_GE(shades.size(), 3u);

    // Where the light meets the surface head-on: the ramp's last band, full
    // diffuse (0.2, 0.5, 1.0) under the white light.
    float hx = 0, hy = 0;
    ToPixel(TVec3(-s, s, kDistance - s), &hx, &hy);
    const uint32_t headOn = At(lit, int(hx), int(hy));
    EXPECT_TRUE(Near(headOn, 0xFF337FFFu, 4)) << std::hex << headOn;
    EXPECT_GE(Brightness(headOn) + 6, brightest);
    // The side away from the light reads a darker band.
    float ax = 0, ay = 0;
    ToPixel(TVec3(s, -s, kDistance - s), &ax, &ay);
    EXPECT_LT(Brightness(At(lit, int(ax), int(ay))), Brightness(headOn) / 2);

    // The ink ring: along rays out of the centre, the last pixel before the
    // grey ground lies at the outline and is ink black, in both drawings (but
    // for the odd gap where the bands of two silhouette edges meet).
    for (const auto* pixels : {&lit, &dark}) {
        const char* which = pixels == &lit ? "lit" : "dark";
        int inked = 0;
        constexpr int kRays = 64;
        for (int ray = 0; ray < kRays; ++ray) {
            const float angle = float(ray) * 2.0f * CV50::kPi / kRays;
            int lastX = -1, lastY = -1;
            float lastD = 0;
            for (float d = 0; d < radius + 8.0f; d += 0.25f) {
                const int x = int(c + d * std::cos(angle)), y = int(c + d * std::sin(angle));
                if (!Near(At(*pixels, x, y), 0xFF808080u, 2)) lastX = x, lastY = y, lastD = d;
            }
            ASSERT_GE(lastX, 0) << which << " ray " << ray;
            inked += Brightness(At(*pixels, lastX, lastY)) <= 30;
            EXPECT_NEAR(lastD, radius, 2.0f) << which << " ray " << ray;
        }
        EXPECT_GE(inked, kRays * 9 / 10) << which;
    }
}

}  // namespace
}  // namespace CV50
