// The background sprite over the program's engine services: definitions and
// their page images, the page drawn with its two strips, streaming (the
// prefetched image and at most two held), frames of other backgrounds, static
// backgrounds sizing their layer, saved states and the layer's members.
#include "framework/core/sysconfig.h"
#include "framework/scene/background.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/core/filerequest.h"
#include "framework/core/frameworkstate.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/quad.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/savedspritestate.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel {
namespace {

uint32_t gNow = 0;
uint32_t Now() { return gNow; }

class FileLayer : public Layer {
public:
    explicit FileLayer(std::string name) : Layer(std::move(name), true) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return PreloadStep(); }
};

// A page image: one colour per page half and per strip (the image number in the red channel).
CV50::testimages::PngSpec PageImage(uint8_t image) {
    CV50::testimages::PngSpec png;
    png.width = 1024;
    png.height = 1024;
    png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    png.rows.assign(size_t(1024) * 1024 * 4, 0xFF);
    for (uint32_t y = 0; y < 1024; ++y) {
        for (uint32_t x = 0; x < 1024; ++x) {
            uint8_t* p = &png.rows[(size_t(y) * 1024 + x) * 4];
            const uint8_t half = y < 512 ? 0 : 1;
            const uint8_t part = x < 800 ? 0 : (x < 902 ? 1 : 2);
            p[0] = uint8_t(image * 40);
            p[1] = uint8_t(half * 100 + part * 30);
            p[2] = 0;
        }
    }
    return png;
}

class BackgroundTest : public test::FrameworkAppTest {
protected:
    BackgroundTest() : FrameworkAppTest("orvelbackgrounds") {}
    void WriteAssets() override {
        std::filesystem::create_directories(Assets() / "backgrounds");
        for (uint8_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(CV50::testimages::WritePngFixture(
                (Assets() / ("backgrounds/sky" + std::to_string(i) + ".png")).string(), PageImage(i)));
        }
        for (uint8_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(CV50::testimages::WritePngFixture(
                (Assets() / ("backgrounds/sea" + std::to_string(i) + ".png")).string(), PageImage(i)));
        }
        WriteAsset("backgrounds/sky.obg",
                   R"(<b frame_rate="10" frame_count="5"><p index="3" name="dusk"/><p index="1" name="dawn"/></b>)");
        WriteAsset("backgrounds/sea.obg", R"(<b frame_rate="5" frame_count="4"><p index="2" name="wave"/></b>)");
        WriteAsset("backgrounds/bad.obg", "\xEF\xBB\xBF<b/>");
        CV50::testimages::PngSpec back = PageImage(4);
        back.width = 800;
        back.height = 600;
        back.rows.resize(size_t(800) * 600 * 4);
        std::filesystem::create_directories(Assets() / "title");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "title/back.png").string(), back));
        WriteAsset("title/title.orl", R"(<layer version="2"><background image="back.png" right="800" bottom="600"/>
<flipbook name="flag"/></layer>)");
    }
    void SetUp() override {
        FrameworkAppTest::SetUp();
        // One draw per quad (the plain form): Draws() counts the quads drawn.
        SetQuadBatching(false);
        SetFrameworkTimeSource(&Now);
        ResetFrameTime();
        At(0);
    }
    void TearDown() override {
        SetQuadBatching(true);
        EXPECT_EQ(PendingFileRequestCount(), 0u);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
        FrameworkAppTest::TearDown();
    }
    static void At(uint32_t t) {
        gNow = 1000 + t;
        UpdateFrameDelta();
    }
    // A background without a static image, on a layer without a file, with the named background loaded.
    static std::unique_ptr<sprites::Background> Loaded(const std::string& name, int32_t mode) {
        auto background = std::make_unique<sprites::Background>(nullptr, nullptr, GetClock(""));
        background->SetBackground(name, mode, &EaseLinear, false);
        for (int i = 0; i < 100 && background->StepLoad(); ++i) {}
        return background;
    }
    static size_t HeldImages(const sprites::Background& b) {
        size_t held = 0;
        for (size_t i = 0; i < b.GetPageImageCount(); ++i) held += b.GetPageImage(i)->IsLoaded() ? 1 : 0;
        return held;
    }
    // The loader thread's work on the image asked for ahead (a condition, not a time).
    static void WaitForPrefetch(const sprites::Background& b) {
        if (b.GetPrefetchIndex() < 0) return;
        CV50::TTexturePtr texture = CV50::FindTexture(b.GetPageImage(size_t(b.GetPrefetchIndex()))->GetName());
        for (long i = 0; texture && texture->GetState() == CV50::kAssetNotLoaded && i < 100000000; ++i)
            std::this_thread::yield();
    }
    // Opens a 2D frame on the recording device, as the frame loop does before the layers draw.
    void BeginFrame() {
        ASSERT_NE(renderer_, nullptr);
        renderer_->GetImpl()->SetScreenSize(1024, 768);
        renderer_->SetParameter(CV50::TString("initcache"), CV50::TString("1"));
        renderer_->SetViewport(CV50::TRect(0, 0, 1024, 768));
        for (int event : {CV50::TRendererImpl::kDeviceCreated, CV50::TRendererImpl::kDeviceResetBegins,
                          CV50::TRendererImpl::kDeviceResetDone})
            renderer_->GetImpl()->OnDeviceEvent(event);
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin2d());
        ForgetBoundTexture();
        SetOrthoProjection(1024.0f, 768.0f);
    }
    void EndFrame() {
        if (renderer_ && renderer_->In2d()) renderer_->End2d();
        if (renderer_ && renderer_->IsDrawing()) renderer_->EndDraw();
        ForgetBoundTexture();
    }
    size_t Draws() const { return device_->CountCalls("DrawPrimitiveUP"); }
    // One tick as the layer runs it: update, then draw (which loads the current image when the prefetch has not).
    static void Tick(sprites::Background& b) {
        b.Update();
        SpriteDrawData d;
        FloatPoint offset;
        b.PrepareDraw(d, offset);
    }
};

TEST_F(BackgroundTest, ADefinitionMakesItsImagesAndPagesDrawFromTheirHalf) {
    std::unique_ptr<sprites::Background> sky = Loaded("sky", kPageFirst);
    EXPECT_TRUE(sky->IsVisible());
    ASSERT_EQ(sky->GetPageImageCount(), 3u);
    EXPECT_EQ(sky->GetPlayer().GetPageCount(), 5u);
    EXPECT_EQ(sky->GetPlayer().FindPage("dusk"), 3u);
    EXPECT_FLOAT_EQ(sky->GetPlayer().GetBaseRate(), 10.0f);
    struct Case {
        uint32_t page;
        const char* image;
        int32_t top;
    };
    for (const Case& c :
         {Case{4, "backgrounds/sky2", 0}, Case{3, "backgrounds/sky1", 512}, Case{0, "backgrounds/sky0", 0}}) {
        sky->SetPage(c.page);
        SpriteDrawData d;
        FloatPoint offset;
        ASSERT_EQ(sky->PrepareDraw(d, offset), 2) << c.page;
        ASSERT_TRUE(d.texture);
        EXPECT_EQ(std::string(d.texture->GetName().View()), c.image);
        EXPECT_EQ(d.source.left, 0);
        EXPECT_EQ(d.source.right, 800);
        EXPECT_EQ(d.source.top, c.top);
        EXPECT_EQ(d.source.bottom, c.top + 500);
        EXPECT_EQ(d.position.x, 400.0f);
        EXPECT_EQ(d.position.y, 250.0f);
        EXPECT_TRUE(sky->IsDrawingPage());
    }
    // SetPage is unchecked: a page past the images draws nothing.
    sky->SetPage(6);
    SpriteDrawData d;
    FloatPoint offset;
    EXPECT_EQ(sky->PrepareDraw(d, offset), 0);
}

// What a later attached object's draw-after callback is handed: the draw data as the strips left it.
struct SeenDraw {
    int calls = 0;
    FloatPoint position, up;
    IntRect source;
};

TEST_F(BackgroundTest, APageDrawsItsStripsThroughTheBackgroundsOwnAttachedObject) {
    std::unique_ptr<sprites::Background> sky = Loaded("sky", kPageFirst);
    ASSERT_EQ(sky->GetAttachedObjectCount(), 1u);
    EXPECT_EQ(sky->GetAttachedObject(0), &sky->GetStripObject());
    EXPECT_EQ(sky->GetStripObject().GetType(), sprites::Background::StripObjectType());
    SeenDraw seen;
    AttachedObject* probe = AttachedObject::Create(NewAttachedObjectType(), "probe", &seen);
    probe->SetDrawAfterCallback([](Sprite*, const AttachedObject* o, SpriteDrawData& d) {
        auto* s = static_cast<SeenDraw*>(o->GetData());
        ++s->calls;
        s->position = d.position, s->up = d.up, s->source = d.source;
    });
    probe->SetDetachCallback(
        [](Sprite*, const AttachedObject* o) { AttachedObject::Destroy(const_cast<AttachedObject*>(o)); });
    sky->Attach(probe);

    BeginFrame();
    struct Case {
        uint32_t page;
        int32_t top;
    };
    for (const Case& c : {Case{4, 0}, Case{3, 512}}) {
        sky->SetPage(c.page);
        const size_t before = Draws();
        sky->Draw();
        EXPECT_EQ(Draws() - before, 3u) << c.page;  // the upper part and the two strips
        float w = 0.0f, h = 0.0f;
        GetProjectionSize(&w, &h);
        EXPECT_EQ(w, 800.0f);
        EXPECT_EQ(h, 600.0f);
        EXPECT_EQ(sky->GetDrawnPosition().x, 400.0f);
        EXPECT_EQ(sky->GetDrawnPosition().y, 250.0f);
        // The second strip, turned: x 904 to 1003 from the page's top + 1, at (600, 550).
        EXPECT_EQ(seen.position.x, 600.0f);
        EXPECT_EQ(seen.position.y, 550.0f);
        EXPECT_EQ(seen.up.x, -1.0f);
        EXPECT_EQ(seen.up.y, 0.0f);
        EXPECT_EQ(seen.source.left, 904);
        EXPECT_EQ(seen.source.right, 1003);
        EXPECT_EQ(seen.source.top, c.top + 1);
        EXPECT_EQ(seen.source.bottom, c.top + 400);
    }

    // A copy carries its own strip object.
    std::unique_ptr<Sprite> copy(sky->Clone(GetClock("")));
    auto* background = static_cast<sprites::Background*>(copy.get());
    ASSERT_EQ(copy->GetAttachedObjectCount(), 1u);
    EXPECT_EQ(copy->GetAttachedObject(0), &background->GetStripObject());
    while (background->StepLoad()) {}
    copy.reset();

    // Detaching the strip object frees nothing (it is the sprite's own); the page then draws alone.
    const size_t live = AttachedObject::LiveCount();
    EXPECT_TRUE(sky->DetachByName(""));
    EXPECT_EQ(AttachedObject::LiveCount(), live);
    EXPECT_EQ(sky->GetAttachedObjectCount(), 1u);
    const size_t before = Draws();
    sky->Draw();
    EXPECT_EQ(Draws() - before, 1u);
    EndFrame();
    sky.reset();
    EXPECT_EQ(AttachedObject::LiveCount(), live - 1);  // the probe went with its host
}

TEST_F(BackgroundTest, TheLayersSpriteLoadingStepsItsBackground) {
    FileLayer layer("title");
    while (layer.LoadStep()) {}
    layer.SetBackgroundImage("sky", kPageLoop, &EaseLinear, false);
    ASSERT_TRUE(layer.IsBackgroundLoading());
    int steps = 0;
    while (layer.LoadSprites() && steps < 100) ++steps;
    EXPECT_FALSE(layer.IsBackgroundLoading());
    EXPECT_EQ(layer.GetBackgroundPageCount(), 5u);
}

TEST_F(BackgroundTest, StreamingPrefetchesTheNextImageInPlayingDirection) {
    struct Case {
        const char* what;
        int32_t mode;
        uint32_t at;  // ms after the start
        int32_t prefetch;
    };
    const Case cases[] = {
        {"loop on the last image", kPageLoop, 450, 0}, {"loop_reverse on image 0", kPageLoopReverse, 450, 2},
        {"stopped on image 0", kPageFirst, 0, 1},      {"stopped on the last image", kPageLast, 0, 1},
        {"play on image 0", kPagePlay, 50, 1},
    };
    for (const Case& c : cases) {
        At(0);
        std::unique_ptr<sprites::Background> sky = Loaded("sky", c.mode);
        // Backgrounds step every page: the ticks follow the clock. The last image asked for ahead is the one
        // next in playing direction from where the player stands.
        int32_t prefetch = -1;
        for (uint32_t t = 0; t <= c.at; t += 30) {
            At(t);
            Tick(*sky);
            ASSERT_LE(HeldImages(*sky), 2u) << c.what << " " << t;
            if (sky->GetPrefetchIndex() != -1) prefetch = sky->GetPrefetchIndex();
            WaitForPrefetch(*sky);
        }
        Tick(*sky);
        if (sky->GetPrefetchIndex() != -1) prefetch = sky->GetPrefetchIndex();
        EXPECT_EQ(prefetch, c.prefetch) << c.what;
    }
    // Never more than two images held over a long loop.
    At(0);
    std::unique_ptr<sprites::Background> sky = Loaded("sky", kPageLoop);
    for (uint32_t t = 0; t < 3000; t += 30) {
        At(t);
        Tick(*sky);
        ASSERT_LE(HeldImages(*sky), 2u) << t;
        WaitForPrefetch(*sky);
    }
}

TEST_F(BackgroundTest, DefinitionsThatCannotBeReadHideTheSprite) {
    std::unique_ptr<sprites::Background> missing = Loaded("nothing", kPageFirst);
    EXPECT_FALSE(missing->IsVisible());
    EXPECT_FALSE(missing->IsLoading());
    std::unique_ptr<sprites::Background> bad = Loaded("bad", kPageFirst);
    EXPECT_FALSE(bad->IsVisible());
    EXPECT_FALSE(bad->IsLoading());
    EXPECT_EQ(bad->GetPageImageCount(), 0u);
}

TEST_F(BackgroundTest, AFrameOfAnotherBackground) {
    struct Case {
        const char* name;
        int32_t page;
        const char* pageName;
        const char* image;
        int32_t top;
    };
    // Page -1 without a name is the last page (sea has 4: page 3, the odd half of image 1).
    for (const Case& c : {Case{"sea", -1, "", "backgrounds/sea1", 512}, Case{"sea", -1, "wave", "backgrounds/sea1", 0},
                          Case{"sky", 1, "", "backgrounds/sky0", 512}}) {
        sprites::Background b(nullptr, nullptr, GetClock(""));
        b.SetFrame(c.name, c.page, c.pageName);
        for (int i = 0; i < 100 && b.StepLoad(); ++i) {}
        SpriteDrawData d;
        FloatPoint offset;
        ASSERT_EQ(b.PrepareDraw(d, offset), 2) << c.name << c.page << c.pageName;
        ASSERT_TRUE(d.texture);
        EXPECT_EQ(std::string(d.texture->GetName().View()), c.image);
        EXPECT_EQ(d.source.top, c.top);
    }
}

TEST_F(BackgroundTest, AStaticBackgroundSizesItsLayer) {
    ComputeDisplayRect();
    FileLayer layer("title");
    while (layer.LoadStep()) {}
    ASSERT_EQ(layer.GetSprites().size(), 2u);
    auto* back = dynamic_cast<sprites::Background*>(layer.GetSprites()[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(layer.GetBackgroundSprite(), back);
    int32_t w = 0, h = 0;
    layer.GetSize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_FLOAT_EQ(layer.GetDisplayPerLayer().x, 1024.0f / 800.0f);
    EXPECT_FLOAT_EQ(layer.GetDisplayPerLayer().y, 768.0f / 600.0f);
    EXPECT_TRUE(back->IsVisible());
    EXPECT_EQ(back->GetPosition().x, 400.0f);
    SpriteDrawData d;
    FloatPoint offset;
    ASSERT_EQ(back->PrepareDraw(d, offset), 2);
    EXPECT_FALSE(back->IsDrawingPage());
    EXPECT_EQ(std::string(d.texture->GetName().View()), "title/back.png");

    // The layer's members reach it; the handle reads null once it is gone.
    layer.SetBackgroundImage("sky", kPageLoop, &EaseLinear, false);
    EXPECT_TRUE(layer.IsBackgroundLoading());
    while (layer.StepBackgroundLoad()) {}
    EXPECT_EQ(layer.GetBackgroundPageCount(), 5u);
    EXPECT_EQ(layer.GetBackgroundMode(), kPageLoop);
    EXPECT_EQ(layer.FindBackgroundPage("dawn"), 1u);
    layer.SetBackgroundRate(ValueModifier<float>("*2"));
    EXPECT_FLOAT_EQ(layer.GetBackgroundRate(), 20.0f);
    layer.RemoveSprite(back);
    delete back;
    EXPECT_EQ(layer.GetBackgroundSprite(), nullptr);
    EXPECT_EQ(layer.GetBackgroundPageCount(), 0u);
    EXPECT_EQ(layer.GetBackgroundMode(), 0);
    EXPECT_FALSE(layer.StepBackgroundLoad());
    layer.SetBackgroundPage(3);  // nothing to reach
}

TEST_F(BackgroundTest, SavedStateAndSyncedFlipbooks) {
    std::unique_ptr<sprites::Background> sky = Loaded("sky", kPageFirst);
    sky->PlayToPage(3, &EaseLinear);
    SavedSpriteState record;
    sky->SaveState(record);
    EXPECT_EQ(record.strings["back_anim"], "sky");
    EXPECT_EQ(record.strings["page_mode"], "play_to_page");
    EXPECT_EQ(record.unsigneds["page_index"], 3u);
    sprites::Background restored(nullptr, nullptr, GetClock(""));
    restored.RestoreState(record);
    while (restored.StepLoad()) {}
    EXPECT_EQ(restored.GetBackgroundName(), "sky");
    EXPECT_EQ(restored.GetPlayer().GetPage(), 3u);

    sprites::Flipbook follower(GetClock(""));
    sky->SetSyncedSprites({&follower});
    sky->SetPage(2);
    sky->Update();
    EXPECT_EQ(follower.GetPage(), 2u);
}

}  // namespace
}  // namespace orvel
