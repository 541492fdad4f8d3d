// A device loss and a context rebuild as the program meets them: the SDL
// backend on its offscreen driver, the framework's GL device, the application
// and the engine's callbacks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/devicecallbacks.h"
#include "engine/app/display.h"
#include "engine/app/frameloop.h"
#include "engine/online/gamestate.h"
#include "engine/foundation/thread.h"
#include "engine/render/texture.h"
#include "tests/engine/render/glwindowfixture.h"

namespace CV50 {
namespace {

// Puts the program through a lost device and a changed multisample count, and checks that assets
// are told and that a texture draws the same picture afterwards. The fixture builds backend,
// platform, application and framework in that order, and sets the display mode once the engine's
// callbacks are in place. The test takes a reference frame, then for either case registers a probe
// asset, provokes the event, reads the probe's counters and compares a new frame with the
// reference.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Counts its device notices and whether the renderer mutex was held by the
// calling thread during each.
class TNoticeAsset : public TAsset {
public:
    void Release() override { Count(&releases); }
    void Restore() override { Count(&restores); }
    int releases = 0;
    int restores = 0;
    // Notices that came while the calling thread did not hold the renderer mutex; the test wants
    // zero.
    int unlocked = 0;

private:
    // A mutex that is missing, free or owned by another thread counts as unlocked, so a lock held
    // elsewhere does not hide a wrong call.
    void Count(int* counter) {
        ++*counter;
        TMutex* mutex = GetRendererMutex();
        if (mutex == nullptr || mutex->GetLockCount() <= 0 || mutex->GetOwnerThread() != GetThreadIndex()) ++unlocked;
    }
};

class DeviceResetGl : public ::testing::Test {
protected:
    void SetUp() override {
        // The final 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        backend_ = sys::CreateSdlBackend();
        if (!backend_) GTEST_SKIP() << "no SDL video";
        folder_ = std::filesystem::temp_directory_path() / ("hv_devicereset_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetLogFolder(folder_.string().c_str());
        platform_ = new TPlatform(backend_.get(), TString("game.exe"), 0, true);
        app_ = new TApplication(platform_);
        framework_ = std::make_unique<TFramework>(backend_.get(), platform_);
        framework_->SetCallbacks(EngineFrameworkCallbacks());
        app_->SetDisplayMode(kWidth, kHeight, false, false, 0);
        if (framework_->GetDevice() == nullptr) GTEST_SKIP() << "no GL device";
    }
    // Runs after a skip in SetUp too, when the framework or the folder may not exist, hence the
    // checks. The framework goes before the backend because it was built on a bare pointer to it.
    void TearDown() override {
        if (framework_) framework_->DestroyDevice();
        delete app_;
        TGameState::Destroy();
        framework_.reset();
        backend_.reset();
        SetLogFolder(nullptr);
        ResetFileSystem();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // One frame: black, the texture in the middle; the back buffer read back.
    std::vector<uint32_t> Frame(const TTexturePtr& texture) {
        // The expectations here do not stop the test, so a missing renderer gives an empty vector,
        // which fails the caller's size check.
        TRenderer* renderer = FindRenderer();
        EXPECT_NE(renderer, nullptr);
        if (renderer == nullptr) return {};
        renderer->GetImpl()->SetScreenSize(kWidth, kHeight);
        renderer->SetViewport(TRect(0, 0, kWidth, kHeight));
        EXPECT_TRUE(renderer->BeginDraw());
        renderer->FillRect(TRect(0, 0, kWidth, kHeight), TColor(0, 0, 0, 1));
        EXPECT_TRUE(renderer->Begin2d());
        texture->DrawSprite(kWidth / 2.0f, kHeight / 2.0f, 1.0f, 1.0f, 0.0f, 0);
        renderer->End2d();
        renderer->EndDraw();
        return test::ReadBackPixels(framework_->GetDevice());
    }

    std::unique_ptr<sys::TSysBackend> backend_;
    std::filesystem::path folder_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
    std::unique_ptr<TFramework> framework_;
};

TEST_F(DeviceResetGl, AssetsAreReleasedAndRestoredUnderTheRendererMutexAndTexturesDrawAgain) {
    struct Case {
        const char* what;
        bool rebuild;  // a new multisample count makes a new context
        int releases;  // lost, and destroyed on a rebuild
    } cases[] = {{"loss and reset", false, 1}, {"context rebuild", true, 2}};
    TTexturePtr texture = GetTexture(TString(kSystemCursorName));
    ASSERT_TRUE(texture);
    texture->EnsureLoaded();
    const std::vector<uint32_t> before = Frame(texture);
    ASSERT_EQ(before.size(), size_t(kWidth) * kHeight);
    int lit = 0;
    // The mask drops alpha, so an opaque black background pixel does not count as lit.
    for (uint32_t pixel : before) lit += (pixel & 0xFFFFFF) != 0;
    ASSERT_GT(lit, 20);  // the arrow shows

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new probe per case starts its counters at zero.
        auto probe = boost::shared_ptr<TNoticeAsset>(new TNoticeAsset());
        app_->GetAssetManager()->RegisterAsset(TString("probe"), probe, false);
        if (c.rebuild) {
            const gfx::TDevice* old = framework_->GetDevice();
            // Size and flags repeat those of SetUp; the change of the last argument from 0 to 2 is
            // what forces the new context.
            app_->SetDisplayMode(kWidth, kHeight, false, false, 2);
            ASSERT_NE(framework_->GetDevice(), nullptr);
            EXPECT_NE(framework_->GetDevice(), old);
        } else {
            ASSERT_TRUE(gfx::SimulateDeviceLoss(framework_->GetDevice()));
            framework_->ResetDevice();
        }
        EXPECT_EQ(probe->releases, c.releases);
        EXPECT_EQ(probe->restores, 1);
        EXPECT_EQ(probe->unlocked, 0);
        texture->EnsureLoaded();
        app_->GetAssetManager()->ServiceLoader();
        // The comparison is exact, pixel for pixel, against the frame drawn before the first loss.
        EXPECT_EQ(Frame(texture), before);
        app_->GetAssetManager()->UnregisterAsset(TString("probe"));
    }
}

}  // namespace
}  // namespace CV50
