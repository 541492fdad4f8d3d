// The renderer front end on the recording device: brackets and their misuse,
// batching through the draw cache, state that does not change, clip and
// viewport stacks, statistics, parameters; and the texture tracker.
#include "engine/render/renderer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/render/effect.h"
#include "engine/render/gfx/device.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/texturetracker.h"
#include "tests/engine/render/testtexture.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Sends the engine log to a private folder for one test.
class TLogCapture {
public:
    // The process id in the folder name keeps test processes that run side by side out of each
    // other's log.
    TLogCapture() : dir_(fs::temp_directory_path() / ("hv_renderer_log_" + std::to_string(getpid()))) { Reset(); }
    // The logger is turned away from the folder before the folder is deleted. The error_code form
    // of remove_all reports a failure through ec instead of throwing out of a destructor.
    ~TLogCapture() {
        SetLogFolder(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Starts a fresh log.
    void Reset() { SetLogFolder(dir_.string().c_str()); }
    // Reads the file anew on each call, so lines logged since the last call are seen. A file that
    // cannot be opened gives an empty string, not an error.
    std::string Text() const {
        std::ifstream in(dir_ / "logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A substring match: a test may give just part of the logged line, without a prefix such as
    // "ERROR: ".
    bool Has(const std::string& line) const { return Text().find(line) != std::string::npos; }

private:
    fs::path dir_;
};

// The renderer's clock under test, in milliseconds. It stands still until a test changes it, so
// frame times and rates come out exact.
uint32_t gFakeTime = 0;
uint32_t FakeTime() { return gFakeTime; }

// An 8 x 8 sprite with its left edge at x. The corners run round the outline (top left, top right,
// bottom right, bottom left), the order a triangle fan needs.
std::vector<TSpriteVertex> Quad(float x) {
    return {TSpriteVertex{x, 0, 0.1f, 0xFFFFFFFFu, 0, 0}, TSpriteVertex{x + 8, 0, 0.1f, 0xFFFFFFFFu, 1, 0},
            TSpriteVertex{x + 8, 8, 0.1f, 0xFFFFFFFFu, 1, 1}, TSpriteVertex{x, 8, 0.1f, 0xFFFFFFFFu, 0, 1}};
}

// Runs the renderer on a device that records calls instead of drawing, so tests count calls by
// name. Each test gets a new device and a released-and-remade renderer, and no state passes from
// one test to the next through them.
class RendererTest : public ::testing::Test {
protected:
    // The device is installed before the renderer is first fetched. Afterwards both stacks hold
    // one full-screen entry, which the depth checks in the stack and render-target tests count
    // from.
    void SetUp() override {
        device_ = gfx::CreateRecordingDevice(1024, 768);
        gfx::SetDevice(device_.get());
        gFakeTime = 0;
        TRenderer::SetTimeSource(&FakeTime);
        r_ = GetRenderer();
        r_->GetImpl()->SetScreenSize(1024, 768);
        r_->SetParameter(TString("width"), TString("1024"));
        r_->SetParameter(TString("height"), TString("768"));
        r_->SetParameter(TString("initcache"), TString());
        r_->SetViewport(TRect(0, 0, 1024, 768));
        r_->PushClipRect(TRect(0, 0, 1024, 768));
        // Drops the calls made during set-up, so a test counts its own.
        device_->ClearCalls();
    }
    // Takes things down in reverse: the renderer goes while its device is still installed, and
    // device_ itself is destroyed later, with the fixture.
    void TearDown() override {
        ReleaseRenderer();
        TRenderer::SetTimeSource(nullptr);
        gfx::SetDevice(nullptr);
    }
    // Zero means the mutex is free. Tests check it after each bracket, since a begin or end that
    // is out of balance shows up here as a wrong count.
    int LockCount() { return r_->GetRendererMutex()->GetLockCount(); }
    size_t Count(const char* name) const { return device_->CountCalls(name); }
    // Device state a repeated frame must not send again (the vertex format and
    // shader selection go with every draw).
    size_t StateCalls() const {
        return Count("SetRenderState") + Count("SetTextureStageState") + Count("SetSamplerState") +
               Count("SetTexture") + Count("SetTransform") + Count("SetViewport") + Count("SetScissorRect") +
               Count("SetLight") + Count("SetMaterial");
    }
    // Submits one four-vertex fan. Nothing need reach the device yet: the draw cache may hold it
    // until a flush, so tests count draws after End2d.
    void DrawSprite(float x) {
        auto q = Quad(x);
        r_->DrawVertices(kPrimTriangleFan, TVertexSet::FromSpriteVertices(q.data(), 4));
    }

    std::unique_ptr<gfx::TRecordingDevice> device_;
    TRenderer* r_ = nullptr;
};

// Table test: setup opens brackets up to the state in question, call makes the refused call and
// reports whether the state stayed as it was, and the loop then looks for the message in the log.
TEST_F(RendererTest, BracketMisuseIsLoggedAndRefused) {
    struct Case {
        const char* message;
        std::function<void(TRenderer*)> setup;
        std::function<bool(TRenderer*)> call;  // the refused call; true when it was refused
    };
    const Case cases[] = {
        {"ERROR: Calling Begin2d outside of a BeginDraw or BeginRenderTarget block!", [](TRenderer*) {},
         [](TRenderer* r) { return !r->Begin2d(); }},
        {"ERROR: Calling Begin3d outside of a BeginDraw or BeginRenderTarget block!", [](TRenderer*) {},
         [](TRenderer* r) { return !r->Begin3d(); }},
        {"Begin2d called when already in Begin2d state", [](TRenderer* r) { r->BeginDraw(), r->Begin2d(); },
         [](TRenderer* r) { return !r->Begin2d() && r->In2d(); }},
        {"Begin2d called when already in Begin3d state", [](TRenderer* r) { r->BeginDraw(), r->Begin3d(); },
         [](TRenderer* r) { return !r->Begin2d() && !r->In2d(); }},
        {"Begin3d called when already in Begin2d state", [](TRenderer* r) { r->BeginDraw(), r->Begin2d(); },
         [](TRenderer* r) { return !r->Begin3d() && !r->In3d(); }},
        {"Begin3d called when already in Begin3d state", [](TRenderer* r) { r->BeginDraw(), r->Begin3d(); },
         [](TRenderer* r) { return !r->Begin3d() && r->In3d(); }},
        {"End2d called when not in Begin2d state", [](TRenderer* r) { r->BeginDraw(); },
         [](TRenderer* r) { return r->End2d(), !r->In2d(); }},
        {"End3d called when not in Begin3d state", [](TRenderer* r) { r->BeginDraw(); },
         [](TRenderer* r) { return r->End3d(), !r->In3d(); }},
        {"DrawVertices called when not in Begin2d or Begin3d state", [](TRenderer* r) { r->BeginDraw(); },
         [](TRenderer* r) {
             auto q = Quad(0);
             r->DrawVertices(kPrimTriangleFan, TVertexSet::FromSpriteVertices(q.data(), 4));
             // Nothing pending in the draw cache means the vertices were turned away, not queued
             // for a later flush.
             return !r->GetDrawCache()->IsPending();
         }},
        {"DrawIndexedVertices called when not in Begin2d or Begin3d state", [](TRenderer* r) { r->BeginDraw(); },
         [](TRenderer* r) {
             auto q = Quad(0);
             const uint16_t idx[3] = {0, 1, 2};
             r->DrawIndexedVertices(kPrimTriangleList, TVertexSet::FromSpriteVertices(q.data(), 4), idx, 3);
             return !r->GetDrawCache()->IsPending();
         }},
    };
    TLogCapture log;
    for (const Case& c : cases) {
        // A new log for each case, so a message left by an earlier case cannot make this one pass.
        log.Reset();
        c.setup(r_);
        EXPECT_TRUE(c.call(r_)) << c.message;
        EXPECT_TRUE(log.Has(c.message)) << c.message << "\nlog:\n" << log.Text();
        // Closes whatever setup left open, the inner mode before the frame, because the opposite
        // order is itself logged misuse. The first two cases open nothing and skip these three
        // lines.
        if (r_->In2d()) r_->End2d();
        if (r_->In3d()) r_->End3d();
        if (r_->IsDrawing()) r_->EndDraw();
        EXPECT_EQ(LockCount(), 0) << c.message;
    }
}

// Here the frame is closed first and the mode second. The late end must complain but still clear
// the mode; a mode left set by the first half would make Begin3d in the second half fail.
TEST_F(RendererTest, LateEndsAreLoggedAndStillLeaveTheMode) {
    TLogCapture log;
    ASSERT_TRUE(r_->BeginDraw());
    ASSERT_TRUE(r_->Begin2d());
    r_->EndDraw();
    r_->End2d();
    EXPECT_TRUE(log.Has("ERROR: Calling End2d after EndDraw or EndRenderTarget!"));
    EXPECT_FALSE(r_->In2d());

    ASSERT_TRUE(r_->BeginDraw());
    ASSERT_TRUE(r_->Begin3d());
    r_->EndDraw();
    r_->End3d();
    EXPECT_TRUE(log.Has("Calling End3d after EndDraw or EndRenderTarget!"));
    EXPECT_FALSE(r_->In3d());
}

TEST_F(RendererTest, FrameHoldsTheRendererMutexAndAFailedBeginReleasesIt) {
    ASSERT_TRUE(r_->BeginDraw());
    EXPECT_EQ(LockCount(), 1);
    EXPECT_TRUE(r_->IsDrawing());
    r_->EndDraw();
    EXPECT_EQ(LockCount(), 0);
    EXPECT_FALSE(r_->IsDrawing());

    // Makes the next BeginScene fail. BeginDraw needs the mutex before it touches the device, so
    // its failure path has to give the mutex back.
    device_->FailNext("BeginScene", kDevErrInvalidCall);
    EXPECT_FALSE(r_->BeginDraw());
    EXPECT_EQ(LockCount(), 0);
    EXPECT_FALSE(r_->IsDrawing());
}

// A mid-frame end (render targets are drawn between it and the next begin):
// the scene ends and the mutex goes, but the frame is not counted, the
// viewport and clip stay, and reopening it clears nothing.
TEST_F(RendererTest, AMidFrameEndKeepsTheFrameOpenForTheNextBegin) {
    // A complete frame at 1000 gives the next one a starting point to measure from.
    gFakeTime = 1000;
    ASSERT_TRUE(r_->BeginDraw());
    r_->EndDraw();
    const uint32_t frameTime = r_->GetLastFrameTime();
    gFakeTime = 1016;
    ASSERT_TRUE(r_->BeginDraw());
    // Entries that differ from the fixture's full-screen ones, so a stack that was reset on
    // reopening would show in both the rectangle and the depth.
    r_->PushViewport(TRect(100, 50, 612, 434));
    r_->PushClipRect(TRect(110, 60, 600, 400));
    const TRect viewport = r_->GetViewport(), clip = r_->GetClipRect();
    const size_t viewports = r_->GetViewportDepth(), clips = r_->GetClipDepth();
    device_->ClearCalls();
    // The argument 1 marks the end as a mid-frame one; the plain EndDraw further down closes the
    // frame for good.
    r_->EndDraw(1);
    EXPECT_EQ(Count("EndScene"), 1u);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_FALSE(r_->IsDrawing());
    EXPECT_EQ(r_->GetLastFrameTime(), frameTime);
    ASSERT_TRUE(r_->BeginDraw());
    EXPECT_EQ(Count("Clear"), 0u);
    EXPECT_EQ(r_->GetViewport(), viewport);
    EXPECT_EQ(r_->GetClipRect(), clip);
    EXPECT_EQ(r_->GetViewportDepth(), viewports);
    EXPECT_EQ(r_->GetClipDepth(), clips);
    r_->PopClipRect();
    r_->PopViewport();
    r_->EndDraw();
    // 1016 - 1000 = 16. The clock has not moved since 1016, so had the mid-frame end counted as a
    // frame, this last end would have no time left to report.
    EXPECT_EQ(r_->GetLastFrameTime(), 16u);
    EXPECT_EQ(LockCount(), 0);
    // Outside a frame there is nothing to end.
    TLogCapture log;
    r_->EndDraw(1);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_NE(log.Text().find("EndDraw called when not in a BeginDraw block"), std::string::npos);
}

TEST_F(RendererTest, EndsAfterAFailedBeginReleaseNoLockTheyDoNotHold) {
    TLogCapture log;
    // EndDraw after a failed BeginDraw while this thread holds the mutex for
    // other work: that hold stays, and no scene is ended.
    device_->FailNext("BeginScene", kDevErrInvalidCall);
    ASSERT_FALSE(r_->BeginDraw());
    // This lock belongs to the test, not to a frame. EndDraw must tell the two apart by its own
    // record of an open frame, not by whether the mutex is held.
    ASSERT_TRUE(r_->GetRendererMutex()->Lock());
    device_->ClearCalls();
    r_->EndDraw();
    EXPECT_EQ(LockCount(), 1);
    EXPECT_EQ(Count("EndScene"), 0u);
    r_->GetRendererMutex()->Unlock();

    // A render-target pass refused inside a frame: its end must not release
    // the frame's lock or end the frame.
    ASSERT_TRUE(r_->BeginDraw());
    // The null target is refused. The count of 1 that follows is the frame's own lock, which
    // neither the refusal nor the EndRenderTarget after it may release.
    EXPECT_FALSE(r_->BeginRenderTarget(TRendererTexturePtr()));
    EXPECT_EQ(LockCount(), 1);
    r_->EndRenderTarget();
    EXPECT_EQ(LockCount(), 1);
    EXPECT_TRUE(r_->IsDrawing());
    r_->EndDraw();
    EXPECT_EQ(LockCount(), 0);

    // A second BeginDraw inside the frame is refused and leaves the frame open.
    ASSERT_TRUE(r_->BeginDraw());
    EXPECT_FALSE(r_->BeginDraw());
    EXPECT_EQ(LockCount(), 1);
    // Opening a mode works only inside a frame, so success here proves that the refused second
    // BeginDraw left the first frame usable.
    EXPECT_TRUE(r_->Begin3d());
    r_->End3d();
    r_->EndDraw();
    EXPECT_EQ(LockCount(), 0);
    EXPECT_TRUE(log.Has("BeginDraw called inside a BeginDraw or BeginRenderTarget block"));

    // A pass on something that is no render target fails and leaves nothing locked.
    EXPECT_FALSE(r_->BeginRenderTarget(TRendererTexturePtr()));
    EXPECT_EQ(LockCount(), 0);
    // An end with no pass behind it: the count has to stay at 0.
    r_->EndRenderTarget();
    EXPECT_EQ(LockCount(), 0);
    EXPECT_FALSE(r_->IsDrawing());
}

// Sprites that share state collect in the draw cache and go to the device together when End2d
// flushes it.
TEST_F(RendererTest, TwoSpritesWithOneTextureAreOneDrawCall) {
    ASSERT_TRUE(r_->BeginDraw());
    ASSERT_TRUE(r_->Begin2d());
    device_->ClearCalls();
    DrawSprite(0);
    DrawSprite(20);
    // Both sprites are still waiting in the cache, so the device has seen no draw.
    EXPECT_EQ(Count("DrawPrimitiveUP"), 0u);
    r_->End2d();
    r_->EndDraw();
    ASSERT_EQ(Count("DrawPrimitiveUP"), 1u);
    for (const auto& c : device_->Calls()) {
        if (c.name != "DrawPrimitiveUP") continue;
        // Separate fans cannot be joined in one draw call, so the cache turns them into a triangle
        // list. A four-vertex fan is 2 triangles, and two sprites make the 4 primitives checked
        // below.
        EXPECT_EQ(c.args[0], uint64_t(kPrimTriangleList));
        EXPECT_EQ(c.args[1], 4u);
    }
}

// A change between two sprites must first send the waiting one, which was submitted under the old
// state. That gives 2 draws; a change that failed to flush would give 1.
TEST_F(RendererTest, StateChangesFlushTheBatch) {
    struct Case {
        const char* what;
        std::function<void(TRenderer*)> change;
    };
    const Case cases[] = {
        {"world matrix", [](TRenderer* r) { r->SetWorldMatrix(TMat4::Translation(1, 0, 0)); }},
        {"viewport", [](TRenderer* r) { r->PushViewport(TRect(0, 0, 100, 100)); }},
        {"clip rectangle", [](TRenderer* r) { r->PushClipRect(TRect(0, 0, 100, 100)); }},
        {"effect state", [](TRenderer* r) { r->GetEffect()->SetBlendMode(2); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(r_->BeginDraw());
        ASSERT_TRUE(r_->Begin2d());
        device_->ClearCalls();
        DrawSprite(0);
        c.change(r_);
        DrawSprite(20);
        r_->End2d();
        r_->EndDraw();
        EXPECT_EQ(Count("DrawPrimitiveUP"), 2u) << c.what;
        // Run for each case, including those that pushed nothing: a pop on a stack with one entry
        // leaves that entry in place, so the extra pops do no harm.
        r_->PopViewport();
        r_->PopClipRect();
        r_->SetViewport(TRect(0, 0, 1024, 768));
    }
}

TEST_F(RendererTest, IdenticalStateSendsNothing) {
    // The ASSERT macros return from the function they stand in, so inside this lambda they end the
    // frame helper, not the test.
    auto frame = [&] {
        ASSERT_TRUE(r_->BeginDraw());
        ASSERT_TRUE(r_->Begin2d());
        DrawSprite(0);
        r_->End2d();
        r_->EndDraw();
    };
    // The first frame brings the device to the state a sprite needs; the second one, counted after
    // ClearCalls, should find it there already.
    frame();
    device_->ClearCalls();
    frame();
    // Shows that the second frame did draw, so the zero below is not the result of an empty frame.
    EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
    EXPECT_EQ(StateCalls(), 0u);
}

TEST_F(RendererTest, ANewTextureFlushesTheBatch) {
    TRendererTexturePtr a = test::MakeSurfaceTexture(16, 16, false);
    TRendererTexturePtr b = test::MakeSurfaceTexture(16, 16, false);
    // SetTexture is called through TBasicEffect, hence the downcast; the renderer's own effect
    // must be of that class for this to hold.
    auto* effect = static_cast<TBasicEffect*>(r_->GetEffect().get());
    struct Case {
        const char* what;
        TRendererTexturePtr second;
        size_t draws;
    };
    const Case cases[] = {{"same texture", a, 1}, {"other texture", b, 2}, {"no texture", TRendererTexturePtr(), 2}};
    for (const Case& c : cases) {
        ASSERT_TRUE(r_->BeginDraw());
        ASSERT_TRUE(r_->Begin2d());
        effect->SetTexture(a);
        DrawSprite(0);
        // The first sprite is still waiting in the cache at this point, so its draw falls after
        // the clear and is counted with the second.
        device_->ClearCalls();
        effect->SetTexture(c.second);
        DrawSprite(20);
        r_->End2d();
        r_->EndDraw();
        EXPECT_EQ(Count("DrawPrimitiveUP"), c.draws) << c.what;
    }
    // Lets go of the texture, so the effect does not keep it past the end of the test.
    effect->SetTexture(TRendererTexturePtr());
}

// The 64 x 32 target differs from the 1024 x 768 screen, so the viewport shows which of the two is
// current. A pass counts as drawing, but not as drawing to the screen.
TEST_F(RendererTest, RenderTargetPassHoldsTheMutexAndRestoresTheViewport) {
    TRendererTexturePtr target = test::MakeSurfaceTexture(64, 32, true);
    ASSERT_TRUE(r_->BeginRenderTarget(target));
    EXPECT_EQ(LockCount(), 1);
    EXPECT_TRUE(r_->IsDrawing());
    EXPECT_FALSE(r_->IsDrawingToScreen());
    EXPECT_EQ(r_->GetViewport(), TRect(0, 0, 64, 32));
    EXPECT_FALSE(r_->BeginRenderTarget(target));  // no pass inside a pass
    EXPECT_FALSE(r_->BeginDraw());                // nor a frame
    // Neither refused begin may add a lock of its own or drop the one the pass holds.
    EXPECT_EQ(LockCount(), 1);
    ASSERT_TRUE(r_->Begin2d());
    DrawSprite(0);
    r_->End2d();
    r_->EndRenderTarget();
    EXPECT_EQ(LockCount(), 0);
    EXPECT_FALSE(r_->IsDrawing());
    EXPECT_EQ(r_->GetViewport(), TRect(0, 0, 1024, 768));
    EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);

    // FillRect into a render target runs its own pass and puts both stacks back.
    device_->ClearCalls();
    // Called with no frame open. The target argument makes FillRect open and close a pass itself,
    // so the mutex must be free and both stacks back at one entry afterwards.
    r_->FillRect(TRect(0, 0, 8, 8), TColor(1, 1, 1, 0.5f), target);
    EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_EQ(r_->GetViewport(), TRect(0, 0, 1024, 768));
    EXPECT_EQ(r_->GetViewportDepth(), 1u);
    EXPECT_EQ(r_->GetClipDepth(), 1u);
}

// One submitted triangle, two linked effects: the geometry is sent once for each effect, which
// makes 2 draws.
TEST_F(RendererTest, EachEffectOfTheChainDrawsOnce) {
    auto first = boost::shared_ptr<TBasicEffect>(new TBasicEffect());
    auto second = boost::shared_ptr<TBasicEffect>(new TBasicEffect());
    first->SetNext(second);
    ASSERT_TRUE(r_->BeginDraw());
    ASSERT_TRUE(r_->Begin3d());
    // Set inside a 3D block, since SetEffect has no effect in 2D mode.
    r_->SetEffect(first);
    device_->ClearCalls();
    std::vector<TLitVertex> tri = {
        {0, 0, 0, 0xFFFFFFFFu, 0, 0}, {1, 0, 0, 0xFFFFFFFFu, 0, 0}, {0, 1, 0, 0xFFFFFFFFu, 0, 0}};
    r_->DrawVertices(kPrimTriangleList, TVertexSet::FromLitVertices(tri.data(), 3));
    r_->End3d();
    r_->EndDraw();
    EXPECT_EQ(Count("DrawPrimitiveUP"), 2u);
}

// World and view hold what was set for as long as the 3D block lasts and are identity again after
// End3d. Code that needs them later must read them before the end.
TEST_F(RendererTest, MatricesAreReadBackFromTheDevice) {
    const TMat4 world = TMat4::Translation(1, 2, 3);
    const TMat4 view = TMat4::Translation(4, 5, 6);
    ASSERT_TRUE(r_->BeginDraw());
    ASSERT_TRUE(r_->Begin3d());
    EXPECT_EQ(r_->GetProjectionMatrix(), TMat4::Identity());
    r_->SetWorldMatrix(world);
    r_->SetViewMatrix(view);
    EXPECT_EQ(r_->GetWorldMatrix(), world);
    TMat4 out;
    // The getter comes in two forms, one that returns the matrix and one that writes it through a
    // pointer; both are used in this test.
    r_->GetViewMatrix(&out);
    EXPECT_EQ(out, view);
    r_->End3d();
    EXPECT_EQ(r_->GetWorldMatrix(), TMat4::Identity());
    EXPECT_EQ(r_->GetViewMatrix(), TMat4::Identity());
    r_->EndDraw();
}

// A texture of another class and a null pointer both leave the capture texture empty.
TEST_F(RendererTest, CaptureTextureTakesOnlyScreenSizedSurfaceTextures) {
    r_->SetCaptureTexture(boost::make_shared<test::TStubTexture>());
    EXPECT_FALSE(r_->GetCaptureTexture());
    r_->SetCaptureTexture(TRendererTexturePtr());
    EXPECT_FALSE(r_->GetCaptureTexture());
}

// Uses no fixture, so it installs its own device and has to release the renderer before it removes
// that device.
TEST(RendererThreads, FrameKeepsOtherThreadsOffTheDevice) {
    auto device = gfx::CreateRecordingDevice();
    gfx::SetDevice(device.get());
    TRenderer* r = GetRenderer();
    // Tries the mutex from a second thread, since only a thread other than the frame's can show
    // that others are kept out. The join comes before taken is read, so the two threads do not
    // race on it.
    auto tryLock = [r] {
        bool taken = false;
        std::thread other([&] {
            TMutex* m = r->GetRendererMutex();
            // A zero timeout gives up at once. With a wait the thread would block on a mutex that
            // the caller holds, while the caller blocks in join.
            taken = m->Lock(0);
            if (taken) m->Unlock();
        });
        other.join();
        return taken;
    };
    ASSERT_TRUE(r->BeginDraw());
    EXPECT_FALSE(tryLock());
    r->EndDraw();
    EXPECT_TRUE(tryLock());
    ReleaseRenderer();
    gfx::SetDevice(nullptr);
}

TEST_F(RendererTest, SetEffectIsIgnoredIn2d) {
    TRendererEffectPtr other(new TBasicEffect());
    ASSERT_TRUE(r_->BeginDraw());
    ASSERT_TRUE(r_->Begin2d());
    r_->SetEffect(other);
    // The call was ignored, so the active effect is still the renderer's own. After End2d the same
    // call takes hold, even though the frame is still open.
    EXPECT_EQ(r_->GetActiveEffect(), r_->GetEffect());
    r_->End2d();
    r_->SetEffect(other);
    EXPECT_EQ(r_->GetActiveEffect(), other);
    r_->EndDraw();
}

TEST_F(RendererTest, ViewportStackKeepsItsLastEntry) {
    EXPECT_EQ(r_->GetViewport(), TRect(0, 0, 1024, 768));
    r_->PushViewport(TRect(10, 20, 110, 220));
    EXPECT_EQ(r_->GetViewport(), TRect(10, 20, 110, 220));
    r_->PushViewport(TRect(0, 0, 50, 50));
    // The fixture's entry plus two pushes.
    EXPECT_EQ(r_->GetViewportDepth(), 3u);
    r_->PopViewport();
    EXPECT_EQ(r_->GetViewport(), TRect(10, 20, 110, 220));
    r_->PopViewport();
    EXPECT_EQ(r_->GetViewport(), TRect(0, 0, 1024, 768));
    // The third pop against two pushes: the last entry stays, so there is a current viewport at
    // the end.
    r_->PopViewport();
    EXPECT_EQ(r_->GetViewportDepth(), 1u);
    EXPECT_EQ(r_->GetViewport(), TRect(0, 0, 1024, 768));

    // SetViewport replaces the top.
    r_->SetViewport(TRect(0, 0, 512, 384));
    EXPECT_EQ(r_->GetViewportDepth(), 1u);
    EXPECT_EQ(r_->GetViewport(), TRect(0, 0, 512, 384));
}

TEST_F(RendererTest, ClipStackKeepsItsLastEntryAndSetsTheScissor) {
    r_->PushClipRect(TRect(5, 5, 50, 50));
    EXPECT_EQ(r_->GetClipRect(), TRect(5, 5, 50, 50));
    // The scissor follows the top of the clip stack on push and on pop, with no draw needed in
    // between.
    EXPECT_EQ(r_->GetImpl()->GetScissor(), TRect(5, 5, 50, 50));
    r_->PopClipRect();
    EXPECT_EQ(r_->GetClipRect(), TRect(0, 0, 1024, 768));
    EXPECT_EQ(r_->GetImpl()->GetScissor(), TRect(0, 0, 1024, 768));
    r_->PopClipRect();
    EXPECT_EQ(r_->GetClipDepth(), 1u);
    EXPECT_EQ(r_->GetClipRect(), TRect(0, 0, 1024, 768));
}

// Rectangles with no part on the 1024 x 768 screen are dropped before they reach the device. The
// one from 1000 to 1100 still has columns 1000 to 1023 and is drawn.
TEST_F(RendererTest, FillRectIsClippedToTheScreen) {
    struct Case {
        const char* what;
        TRect rect;
        bool drawn;
    };
    const Case cases[] = {
        {"inside", TRect(10, 10, 20, 20), true},
        {"over the right edge", TRect(1000, 10, 1100, 20), true},
        {"wholly right of the screen", TRect(1100, 10, 1200, 20), false},
        {"wholly below the screen", TRect(10, 800, 20, 900), false},
        {"wholly above the screen", TRect(10, -50, 20, -10), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(r_->BeginDraw());
        device_->ClearCalls();
        // Called in a frame but outside Begin2d: FillRect needs no 2D block from its caller.
        r_->FillRect(c.rect, TColor(1, 0, 0, 1));
        EXPECT_EQ(Count("DrawPrimitiveUP") == 1, c.drawn) << c.what;
        r_->EndDraw();
    }
}

TEST_F(RendererTest, FpsIsComputedEverySixtiethFrameAndGuardedAgainstAZeroInterval) {
    // Runs n empty frames and moves the clock after each, so the first frame of a run still sees
    // the time at which the run before it ended.
    auto frames = [&](int n, uint32_t step) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(r_->BeginDraw());
            r_->EndDraw();
            gFakeTime += step;
        }
    };
    // Sixty frames within one clock tick: no division by zero, no rate.
    gFakeTime = 5000;
    // The sixtieth frame closes the interval at 5000, the time it began, so the elapsed time is 0
    // and the rate stays 0.
    frames(60, 0);
    EXPECT_EQ(r_->GetFps(), 0.0f);

    // Then 10 ms a frame: 59 frames show the old value, the 60th 60000 / 590.
    frames(59, 10);
    EXPECT_EQ(r_->GetFps(), 0.0f);
    EXPECT_EQ(r_->GetLastFrameTime(), 10u);
    frames(1, 10);
    // The interval began at 5000. The 60 frames start at 5000, 5010 and so on up to 5590, with 59
    // steps between them, so the rate is 60 * 1000 / 590, about 101.7 and not 100.
    EXPECT_FLOAT_EQ(r_->GetFps(), 60000.0f / 590.0f);
}

TEST_F(RendererTest, Parameters) {
    TDrawState* s = r_->GetDrawState();
    EXPECT_TRUE(s->statisticsLine);
    r_->SetParameter(TString("fps"), TString("0"));
    EXPECT_FALSE(s->statisticsLine);
    r_->SetParameter(TString("width"), TString("640"));
    r_->SetParameter(TString("height"), TString("480"));
    EXPECT_EQ(s->width, 640);
    EXPECT_EQ(s->height, 480);

    TLogCapture log;
    r_->SetParameter(TString("failure"), TString("boom"));
    EXPECT_TRUE(log.Has("DirectX Failure: boom"));
    EXPECT_EQ(r_->GetParameter(TString("gfxnull")), TString("0"));
    EXPECT_FALSE(r_->IsGraphicsNull());
    // An unknown key gives an empty string.
    EXPECT_EQ(r_->GetParameter(TString("nosuchkey")), TString());

    // "initcache" makes the buffers of a cache that has none yet (the
    // fixture's renderer already has them).
    ReleaseRenderer();
    // A new renderer starts with an empty draw cache. Pointers taken from the released one, such
    // as s, are not used past this point.
    r_ = GetRenderer();
    TDrawCache* fresh = r_->GetDrawCache();
    EXPECT_EQ(fresh->GetVertexCapacity(), 0u);
    EXPECT_EQ(fresh->GetBufferSize(), 0u);
    r_->SetParameter(TString("initcache"), TString());
    EXPECT_GT(fresh->GetBufferSize(), 0u);
}

TEST_F(RendererTest, OverlayCoversTheTopLeftBox) {
    r_->ToggleStats();
    ASSERT_TRUE(r_->BeginDraw());
    // Cleared after BeginDraw, so the one draw counted below is the overlay, which EndDraw adds to
    // a frame that is otherwise empty.
    device_->ClearCalls();
    r_->EndDraw();
    EXPECT_EQ(Count("DrawPrimitiveUP"), 1u);
    const std::string text(r_->GetDrawState()->overlayText.View());
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(text.rfind("Corvane Version 5.0.7.2 <br>", 0), 0u) << text;
    EXPECT_NE(text.find("AvgTexThrash: 0kB<br>MaxMem: 0kB"), std::string::npos) << text;
    EXPECT_EQ(LockCount(), 0);
}

// ---- texture tracker ----------------------------------------------------------

class TextureTrackerTest : public ::testing::Test {
protected:
    // Starts each test with a capacity of 0, where the tracker keeps no store; a test that needs
    // one sets its own.
    void SetUp() override { SetConfig(TString("virtualvram"), TString("0")); }
    void TearDown() override {
        SetConfig(TString("virtualvram"), TString());
        // The tracker takes up a changed capacity when a frame begins.
        tracker_.BeginFrame();
    }
    // A bare asset serves as a texture here: NoteResolvedUse is given the size separately, so the
    // object matters just as an identity.
    static boost::shared_ptr<TAsset> Texture() { return boost::shared_ptr<TAsset>(new TAsset()); }
    TTextureTracker tracker_;
};

// 262144 bytes, a quarter of the 1048576-byte store used below.
constexpr uint32_t k256 = 256 * 256 * 4;

// With no store nothing is remembered as resident, so two uses of one texture count as two
// uploads: 2 * 262144 = 524288 bytes. A null texture adds nothing.
TEST_F(TextureTrackerTest, WithoutCapacityEveryUseCounts) {
    auto a = Texture();
    tracker_.BeginFrame();
    tracker_.NoteResolvedUse(a, k256);
    tracker_.NoteResolvedUse(a, k256);
    EXPECT_EQ(tracker_.GetFrameUpload(), 2 * k256);
    EXPECT_EQ(tracker_.GetResidentCount(), 0u);
    tracker_.NoteTextureUse(boost::shared_ptr<TTexture>());
    EXPECT_EQ(tracker_.GetFrameUpload(), 2 * k256);
}

TEST_F(TextureTrackerTest, ResidentTexturesCountOnceUntilEvicted) {
    SetConfig(TString("virtualvram"), TString("1048576"));
    auto a = Texture(), b = Texture(), c = Texture();
    tracker_.BeginFrame();
    // Six uses but two uploads: each texture is resident after its first use.
    for (int i = 0; i < 3; ++i) {
        tracker_.NoteResolvedUse(a, k256);
        tracker_.NoteResolvedUse(b, k256);
    }
    EXPECT_EQ(tracker_.GetFrameUpload(), 2 * k256);
    // A new frame resets the upload count and keeps the store. Using b before a leaves b as the
    // least recently used.
    tracker_.BeginFrame();
    tracker_.NoteResolvedUse(b, k256);
    tracker_.NoteResolvedUse(a, k256);
    EXPECT_EQ(tracker_.GetFrameUpload(), 0u);

    // Three quarters of the store: b (least recently used) goes, a stays.
    tracker_.NoteResolvedUse(c, 3 * k256);
    EXPECT_EQ(tracker_.GetFrameUpload(), 3 * k256);
    tracker_.NoteResolvedUse(a, k256);
    EXPECT_EQ(tracker_.GetFrameUpload(), 3 * k256);
    // b was evicted, so it is uploaded again: 3 + 1 = 4 quarters this frame. The upload count may
    // pass the capacity over a frame; the resident bytes may not.
    tracker_.NoteResolvedUse(b, k256);
    EXPECT_EQ(tracker_.GetFrameUpload(), 4 * k256);
    EXPECT_LE(tracker_.GetResidentBytes(), 1048576u);

    // A new capacity empties the store at the next frame.
    SetConfig(TString("virtualvram"), TString("2097152"));
    tracker_.BeginFrame();
    EXPECT_EQ(tracker_.GetResidentCount(), 0u);
    tracker_.NoteResolvedUse(a, k256);
    EXPECT_EQ(tracker_.GetFrameUpload(), k256);
}

TEST_F(TextureTrackerTest, SurfaceTexturesCountTheirDeviceSize) {
    auto device = gfx::CreateRecordingDevice();
    gfx::SetDevice(device.get());
    {
        // The inner block destroys the texture while its device is still installed.
        TTexturePtr texture = CreateSurfaceTexture(200, 256, true, kTexturePlain, true, false);
        ASSERT_TRUE(texture);
        const TTextureData* data = static_cast<TSurfaceTexture*>(texture.get())->GetTextureData();
        tracker_.BeginFrame();
        tracker_.NoteTextureUse(texture);
        // The count follows the size the device surface really has, at 4 bytes a texel, which may
        // be larger than the 200 x 256 asked for. The next check sets the lower limit, 204800
        // bytes.
        EXPECT_EQ(tracker_.GetFrameUpload(), data->deviceWidth * data->deviceHeight * 4);
        EXPECT_GE(tracker_.GetFrameUpload(), 200u * 256u * 4u);
    }
    gfx::SetDevice(nullptr);
}

}  // namespace
}  // namespace CV50
