// Animations end to end: an XML animation and its sheet, written as real files,
// listed in an atlas group of an asset list with load options, built by the
// loader thread into the group's atlas, found again by its short names and
// drawn frame by frame through the renderer and the GL device; what lands in
// the target is read back.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/app/assetlistloader.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/atlas.h"
#include "engine/render/proxytexture.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "tests/engine/render/glwindowfixture.h"
#include "tests/engine/render/imagefixtures.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kTarget = 64;
constexpr uint32_t kBackground = 0xFF000000u;
// The frames' colours, 0xAARRGGBB; each frame is 8 x 8 texels of the sheet.
constexpr uint32_t kFrameColors[] = {0xFFE01010u, 0xFF10E010u, 0xFF1010E0u};

class AnimationDrawGl : public test::TGlRendererTest {
protected:
    AnimationDrawGl() : TGlRendererTest(kTarget, kTarget) {}
    void SetUp() override {
        TGlRendererTest::SetUp();
        if (IsSkipped()) return;
        dir_ = fs::temp_directory_path() / ("hvanimdraw-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "ad_anim");
        SetLogFolder(dir_.string().c_str());
        savedUserFolder_ = UserFolder();
        SetUserFolder(TString(dir_.string().c_str()));
        RegisterTextureAssetBuilders(*manager_);
        RegisterAnimationAssetBuilders(*manager_);
    }
    void TearDown() override {
        if (!dir_.empty()) {
            if (HasFailure()) std::fprintf(stderr, "log:\n%s\n", LogText().c_str());
            loader_.reset();
        }
        TGlRendererTest::TearDown();
        if (dir_.empty()) return;
        ResetFileSystem();
        SetUserFolder(savedUserFolder_);
        SetLogFolder(nullptr);
        fs::remove_all(dir_);
    }
    std::string LogText() const {
        std::ifstream in(dir_ / "logfile.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The sheet: three 8 x 8 frames side by side, each of one colour.
    void WriteSheet(const fs::path& path) {
        testimages::Bytes rows(size_t(24) * 8 * 4);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 24; ++x) {
                const uint32_t c = kFrameColors[x / 8];
                uint8_t* p = &rows[(size_t(y) * 24 + x) * 4];
                p[0] = uint8_t(c >> 16);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c);
                p[3] = 0xFF;
            }
        }
        ASSERT_TRUE(testimages::WritePng(path.string(), 24, 8, 4, rows));
    }

    // Runs draw inside one 2D pass on a cleared target and reads it back.
    std::vector<uint32_t> Render(const std::function<void()>& draw) {
        TTexturePtr target = CreateBlankTexture(kTarget, kTarget, true, kTextureRenderTarget);
        EXPECT_TRUE(target);
        if (!target) return {};
        EXPECT_TRUE(renderer_->BeginRenderTarget(target));
        renderer_->FillRect(TRect(0, 0, kTarget, kTarget), TColor(0, 0, 0, 1));
        EXPECT_TRUE(renderer_->Begin2d());
        draw();
        renderer_->End2d();
        renderer_->EndRenderTarget();
        std::vector<uint32_t> out(size_t(kTarget) * kTarget);
        uint32_t* pixels = nullptr;
        int pitch = 0;
        EXPECT_TRUE(target->Lock(&pixels, &pitch, kLockReadOnly));
        if (pixels == nullptr) return {};
        for (int y = 0; y < kTarget; ++y)
            for (int x = 0; x < kTarget; ++x) out[size_t(y) * kTarget + x] = pixels[y * pitch + x];
        target->Unlock();
        return out;
    }

    // Pixels of the square (left, top, 8 x 8) that differ from colour.
    static int Mismatches(const std::vector<uint32_t>& screen, int left, int top, uint32_t color) {
        int bad = 0;
        for (int y = top; y < top + 8; ++y)
            for (int x = left; x < left + 8; ++x) bad += screen[size_t(y) * kTarget + x] != color;
        return bad;
    }

    // Waits for the loader thread to finish the atlas.
    static bool WaitForBuild(const TTextureAtlasPtr& atlas) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (atlas->GetState() == kAssetNotLoaded && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return atlas->GetState() == kAssetLoaded;
    }

    fs::path dir_;
    TString savedUserFolder_;
    std::unique_ptr<TAssetLoader> loader_;
};

TEST_F(AnimationDrawGl, AnAnimationOfAnAtlasGroupLoadedWithOptionsDrawsEachFrame) {
    WriteSheet(dir_ / "ad_anim" / "walk.png");
    std::ofstream(dir_ / "ad_anim" / "walk.xml") << R"x(<anim name="walk">
      <img name="walk.png"/>
      <framelist>
        <frame x="0" y="0" w="8" h="8" regx="4" regy="4"/>
        <frame x="8" y="0" w="8" h="8"/>
        <frame x="16" y="0" w="8" h="8"/>
      </framelist>
    </anim>)x";
    std::ofstream(dir_ / "ad_list.lua") << R"x(
      gList = { AsAtlas{ name = "ad_group", "user:ad_anim/*" } })x";
    ScanAssetDirectory(TString(dir_.string().c_str()), TString("user:"));

    loader_ = std::make_unique<TAssetLoader>();
    ASSERT_TRUE(loader_->RunSupportScript(TString("user:ad_list.lua"), TString("gList")));
    ASSERT_EQ(loader_->GetAtlases().size(), 1u);
    const TTextureAtlasPtr atlas = loader_->GetAtlases()[0];
    ASSERT_TRUE(WaitForBuild(atlas));

    // The animation answers its short names; its frames have names of their own.
    const TAnimatedTexturePtr walk = GetAnimatedTexture(TString("user:ad_anim/walk"), false);
    ASSERT_TRUE(walk);
    EXPECT_EQ(AssetCast<TAnimatedTexture>(manager_->LoadAsset(TString("user:ad_anim/walk"), false, true)), walk);
    EXPECT_EQ(AssetCast<TAnimatedTexture>(manager_->FindAsset(TString("user:ad_anim/walk.xml"))), walk);
    ASSERT_EQ(walk->GetFrameCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "user:ad_anim/walk.xml[" + std::to_string(i) + "]";
        const TProxyTexturePtr frame = FindProxyTexture(TString(name.c_str()));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetWidth(), 8u);
    }

    // Each frame in turn, its registration point (4, 4) on the draw position.
    const std::vector<uint32_t> screen = Render([&] {
        for (int i = 0; i < 3; ++i) {
            walk->SetFrame(i);
            walk->DrawSprite(12.0f + 16.0f * i, 12.0f, 1.0f, 1.0f, 0.0f, 0);
        }
    });
    ASSERT_EQ(screen.size(), size_t(kTarget) * kTarget);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Mismatches(screen, 8 + 16 * i, 8, kFrameColors[i]), 0) << "frame " << i;
    EXPECT_EQ(Mismatches(screen, 8, 32, kBackground), 0);
}

}  // namespace
}  // namespace CV50
