// The bundled game's loading and title layer files, read from the repository's
// assets with their hit masks made by mkorv: the backgrounds size their layers
// and the spinner and the flag play their frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/core/frameworkstate.h"
#include "framework/core/sysconfig.h"
#include "framework/game/orvelwindow.h"
#include "framework/scene/background.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

// The tests' clock in milliseconds. At() sets it, so flipbooks advance by the steps a test asks
// for and not by real time.
uint32_t gNow = 0;
uint32_t Now() { return gNow; }

// A layer that a test loads by hand: it reports itself as not loading, and its LoadStep runs
// PreloadStep, which PagesShown repeats until it returns false.
class FileLayer : public Layer {
public:
    explicit FileLayer(std::string name) : Layer(std::move(name), true) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return PreloadStep(); }
};

class BundledScreens : public test::FrameworkAppTest {
protected:
    BundledScreens() : FrameworkAppTest("orvelbundled") {}
    void WriteAssets() override {
        namespace fs = std::filesystem;
        for (const char* folder : {"loading", "title"}) {
            fs::create_directories(Assets() / folder);
            for (const auto& entry : fs::directory_iterator(fs::path(HV_SOURCE_DIR) / "assets" / folder)) {
                // Masks lying in the source assets are left out. With HV_MKORV defined, the copy
                // gets fresh ones made from the same images.
                if (entry.path().extension() == ".orv") continue;
                fs::copy(entry.path(), Assets() / folder / entry.path().filename());
#ifdef HV_MKORV
                if (entry.path().extension() == ".png") {
                    const fs::path mask = Assets() / folder / (entry.path().filename().string() + ".orv");
                    // Each path stands in single quotes, so a space in it doesn't split the
                    // argument.
                    const std::string command =
                        std::string("'") + HV_MKORV + "' '" + entry.path().string() + "' '" + mask.string() + "'";
                    ASSERT_EQ(std::system(command.c_str()), 0) << command;
                }
#endif
            }
        }
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        At(0);
        ComputeDisplayRect();
    }
    void TearDown() override {
        PurgeFlipbookCache(true);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
        FrameworkAppTest::TearDown();
    }
    // The clock starts at 1000 and not at zero: At(0) gives 1000 and At(2000) gives 3000. The
    // delta is taken right after the clock is set.
    static void At(uint32_t t) {
        gNow = 1000 + t;
        UpdateFrameDelta();
    }
    // The layer loaded, its size checked, and the pages its flipbook shows over two seconds.
    static size_t PagesShown(FileLayer& layer, const char* flipbookName, uint32_t frames) {
        while (layer.LoadStep()) {}
        int32_t w = 0, h = 0;
        layer.GetSize(w, h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
        EXPECT_TRUE(dynamic_cast<sprites::Background*>(layer.GetBackgroundSprite()));
        auto* flipbook = dynamic_cast<sprites::Flipbook*>(layer.FindSprite(flipbookName));
        EXPECT_TRUE(flipbook) << flipbookName;
        // The expectation above doesn't end the function, so a missing flipbook has to return here
        // before it is used.
        if (!flipbook) return 0;
        EXPECT_EQ(flipbook->GetPageCount(), frames);
        EXPECT_EQ(flipbook->GetMode(), kPageLoop);
        std::vector<bool> seen(frames, false);
        // Steps of 16 ms, about a 60 Hz frame: 126 passes, the last at exactly 2000.
        for (uint32_t t = 0; t <= 2000; t += 16) {
            At(t);
            layer.Update();
            // The check keeps the index inside the vector if the file has more pages than the test
            // expects.
            if (flipbook->GetPage() < frames) seen[flipbook->GetPage()] = true;
        }
        // Equal to the expected frame count when each page was current after at least one update.
        return size_t(std::count(seen.begin(), seen.end(), true));
    }
};

TEST_F(BundledScreens, TheLoadingScreensSpinnerTurns) {
    FileLayer loading("loading");
    EXPECT_EQ(PagesShown(loading, "spinner", 8), 8u);
}

TEST_F(BundledScreens, TheTitlesFlagWaves) {
    FileLayer title("title");
    EXPECT_EQ(PagesShown(title, "flag", 6), 6u);
    EXPECT_EQ(LogCount("ERROR"), 0) << Log();
}

}  // namespace
}  // namespace orvel
