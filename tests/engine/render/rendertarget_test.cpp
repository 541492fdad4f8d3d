// Render-target passes over surface textures, the frame capture and the
// hardware cursor from a texture, drawn through the application, the renderer
// and a GL device, and read back.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "engine/app/application.h"
#include "engine/app/frameloop.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/sys/nullbackend.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/pack.h"
#include "engine/foundation/vpath.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/renderer.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/texture.h"
#include "tests/engine/render/glwindowfixture.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Draws through the application's renderer on a GL device and compares the pixels read back with
// values worked out by hand. The fixture installs its device in BeforeRenderer and takes it away
// in AfterAppDeleted. Most pass tests take one path: Filled makes a sprite, DrawIntoTarget paints
// a known picture, ReadTexture copies the texels out and ExpectTargetDrawn checks them against
// Expected. Cursor images travel from SetCursor through the device's callback into cursor_ and on
// to the backend. Passes, frames and 2D mode must be closed in reverse order of opening before
// anything is read back.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Written as 0xAARRGGBB. Each channel is 0 or 255, so converting to TColor and back through the
// device loses nothing to rounding and exact comparison works.
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kWhite = 0xFFFFFFFFu;

// Lets one constant serve both as the colour handed to FillRect and as the texel expected on
// read-back.
TColor Color(uint32_t argb) { return TColor::FromColor32(TColor32::FromRaw(argb)); }

// What the platform backend was handed as the cursor image.
struct TCursorImage {
    // Counts calls since the last time a test set it to 0, which is how a repeated hand-over is
    // told from the first one.
    int calls = 0;
    int width = 0, height = 0, hotX = 0, hotY = 0;
    // Packed rows of exactly width entries, so pixel (x, y) is at y * width + x.
    std::vector<uint32_t> pixels;  // engine pixels read as 0xAARRGGBB
};

// An application over the null backend with the engine's parts, drawing into
// a GL window through a device whose cursor goes to the backend.
class RenderTargetGl : public test::TGlAppTest {
protected:
    // The window has the size of the back buffer set in BeforeRenderer, so one set of coordinates
    // fits both.
    RenderTargetGl() : TGlAppTest(kWidth, kHeight, "hvrendertarget_") {}
    void SetUp() override {
        TGlAppTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be tested here before app_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(app_->GetWindowManager()->GetRoot(), nullptr);
    }
    void BeforeRenderer() override {
        gfx::TGlDeviceParams params;
        params.backBufferWidth = kWidth;
        params.backBufferHeight = kHeight;
        // The callback holds this, so the device must go before cursor_ and backend_ do. Members
        // die in reverse order and cursor_ is declared after device_, which is why AfterAppDeleted
        // resets the device explicitly.
        params.setCursorImage = [this](const uint8_t* bgra, int w, int h, int hx, int hy) {
            ++cursor_.calls;
            cursor_.width = w;
            cursor_.height = h;
            cursor_.hotX = hx;
            cursor_.hotY = hy;
            // The vector is sized first, since memcpy does not grow it. The source is taken as
            // packed 4-byte pixels: a 16 x 12 image is 192 entries, 768 bytes.
            cursor_.pixels.assign(size_t(w) * h, 0);
            std::memcpy(cursor_.pixels.data(), bgra, cursor_.pixels.size() * 4);
            // Passed on as well as recorded, so that the backend's own call list gets its entry
            // and the device sees the backend's result.
            return backend_.SetCursorImage(bgra, w, h, hx, hy);
        };
        device_ = gfx::CreateGlDevice(params);
        ASSERT_TRUE(device_);
        // The global holds a plain pointer; device_ remains the owner.
        gfx::SetDevice(device_.get());
        ChooseTextureFormats(device_.get());
    }
    void AfterAppDeleted() override {
        // The global is cleared before the device is destroyed so that it never dangles, and only
        // if it still points to this device, because a test may have installed another.
        if (gfx::GetDevice() == device_.get()) gfx::SetDevice(nullptr);
        device_.reset();
    }

    std::string LogText() const {
        // Read from disk again on each call, so it sees what has reached the file by then. A file
        // that cannot be opened gives an empty string.
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The back buffer as 0xAARRGGBB, row 0 at the top.
    std::vector<uint32_t> ReadScreen() { return test::ReadBackPixels(device_.get()); }

    // A texture's texels through its read-only lock.
    static std::vector<uint32_t> ReadTexture(const TTexturePtr& texture) {
        uint32_t* pixels = nullptr;
        // The pitch counts pixels, not bytes, as it is added to a uint32_t pointer.
        int pitch = 0;
        // A refused lock gives an empty vector, which the size check in ExpectTargetDrawn turns
        // into a test failure.
        if (!texture->Lock(&pixels, &pitch, kLockReadOnly)) return {};
        const unsigned w = texture->GetWidth(), h = texture->GetHeight();
        std::vector<uint32_t> out(size_t(w) * h);
        // Copied row by row because the pitch may be larger than the width; the result has no
        // padding. For a 32 wide texture each row moves 128 bytes.
        for (unsigned y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * w], pixels + size_t(y) * pitch, w * 4);
        texture->Unlock();
        return out;
    }

    // Makes a plain texture and asks pixel for each texel's value. The callback gets coordinates,
    // so a pattern can depend on position.
    static TTexturePtr Filled(unsigned w, unsigned h, uint32_t (*pixel)(unsigned x, unsigned y)) {
        TTexturePtr t = CreateBlankTexture(w, h, true, kTexturePlain);
        uint32_t* pixels = nullptr;
        int pitch = 0;
        // Failure to create and failure to lock both come back as a null pointer, so callers need
        // a single check. The discard lock gives no promise about old contents, hence the loop
        // writes each texel.
        if (!t || !t->Lock(&pixels, &pitch, kLockDiscard)) return TTexturePtr();
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) pixels[y * pitch + x] = pixel(x, y);
        t->Unlock();
        return t;
    }

    // The target filled in a pass: left half red, right half blue, a 4 x 4
    // green sprite centred on (8, 8).
    void DrawIntoTarget(const TTexturePtr& target, const TTexturePtr& sprite) {
        // A fatal assertion leaves only this helper. The caller carries on and then fails on the
        // texels instead.
        ASSERT_TRUE(renderer_->BeginRenderTarget(target));
        EXPECT_FALSE(renderer_->IsDrawingToScreen());
        const int w = int(target->GetWidth()), h = int(target->GetHeight());
        // The two fills cover the whole target, so nothing from an earlier use shows through. At
        // width 32, columns 0 to 15 are red and 16 to 31 blue.
        renderer_->FillRect(TRect(0, 0, w / 2, h), Color(kRed));
        renderer_->FillRect(TRect(w / 2, 0, w, h), Color(kBlue));
        ASSERT_TRUE(renderer_->Begin2d());
        // The position is the sprite's centre: 4 x 4 at (8, 8) covers 6 to 9 on both axes.
        sprite->DrawSprite(8.0f, 8.0f, 1.0f, 1.0f, 0.0f, 0);
        renderer_->End2d();
        renderer_->EndRenderTarget();
    }
    // Must stay in step with DrawIntoTarget. Green is tested first because the sprite is drawn
    // last. With w = 32 and y = 8, x = 9 gives green, x = 10 red and x = 16 blue.
    static uint32_t Expected(int x, int y, int w) {
        if (x >= 6 && x < 10 && y >= 6 && y < 10) return kGreen;
        return x < w / 2 ? kRed : kBlue;
    }
    void ExpectTargetDrawn(const std::vector<uint32_t>& texels, int w, int h) {
        // Fatal, since the loop below indexes by w and h and would run past a shorter vector.
        ASSERT_EQ(texels.size(), size_t(w) * h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (texels[size_t(y) * w + x] != Expected(x, y, w) && ++wrong < 5)
                    ADD_FAILURE() << x << "," << y << std::hex << " got " << texels[size_t(y) * w + x];
        EXPECT_EQ(wrong, 0);
    }

    // Owns the device that the renderer reaches through the global pointer.
    std::unique_ptr<gfx::TDevice> device_;
    TCursorImage cursor_;
};

// Ignores its coordinates; the parameters are there to match the callback type of Filled.
uint32_t Green(unsigned, unsigned) { return kGreen; }

// --- render-target passes ------------------------------------------------------------------

TEST_F(RenderTargetGl, PassDrawsIntoTheTextureWhichThenDrawsOnScreen) {
    TTexturePtr sprite = Filled(4, 4, &Green);
    TTexturePtr target = CreateBlankTexture(32, 16, true, kTextureRenderTarget);
    ASSERT_TRUE(sprite && target);
    // The device loss test casts such a target to TSurfaceTexture without a check, so the type
    // matters.
    ASSERT_TRUE(target->IsKindOf(TSurfaceTexture::ClassId()));
    DrawIntoTarget(target, sprite);
    ExpectTargetDrawn(ReadTexture(target), 32, 16);

    // The target as a sprite on a black screen, its top-left at (10, 20).
    ASSERT_TRUE(renderer_->BeginDraw());
    renderer_->FillRect(TRect(0, 0, kWidth, kHeight), Color(kBlack));
    ASSERT_TRUE(renderer_->Begin2d());
    // The centre is the wanted corner plus half the size: 10 + 32 / 2 = 26 and 20 + 16 / 2 = 28.
    // The sprite then covers columns 10 to 41 and rows 20 to 35.
    target->DrawSprite(26.0f, 28.0f, 1.0f, 1.0f, 0.0f, 0);
    renderer_->End2d();
    renderer_->EndDraw();
    const std::vector<uint32_t> screen = ReadScreen();
    ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool in = x >= 10 && x < 42 && y >= 20 && y < 36;
            const uint32_t want = in ? Expected(x - 10, y - 20, 32) : kBlack;
            // Alpha is forced to full on the screen's side, so the back buffer is compared by
            // colour only.
            if ((screen[size_t(y) * kWidth + x] | 0xFF000000u) != want && ++wrong < 5)
                ADD_FAILURE() << x << "," << y << std::hex << " got " << screen[size_t(y) * kWidth + x];
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The device's context belongs to its thread: a read-back from the loader
// thread would copy nothing and still report success.
TEST_F(RenderTargetGl, ATargetIsReadBackOnlyOnTheDeviceThread) {
    TTexturePtr sprite = Filled(4, 4, &Green);
    TTexturePtr target = CreateBlankTexture(32, 16, true, kTextureRenderTarget);
    ASSERT_TRUE(sprite && target);
    DrawIntoTarget(target, sprite);
    // Starts as true so that the test passes only if Lock really returned false. The join makes
    // reading it afterwards free of a race.
    bool locked = true;
    std::thread([&] {
        uint32_t* pixels = nullptr;
        int pitch = 0;
        locked = target->Lock(&pixels, &pitch, kLockReadOnly);
        // Should the lock succeed, it is released at once, so the later read-back does not meet a
        // texture that is still locked.
        if (locked) target->Unlock();
    }).join();
    EXPECT_FALSE(locked);
    // The refusal must also leave a trace in the log, as a caller on another thread would
    // otherwise get no hint of the reason.
    EXPECT_NE(LogText().find("File .\\dxtexturedata"), std::string::npos) << LogText();
    // On the device thread the same texture reads back what was drawn.
    ExpectTargetDrawn(ReadTexture(target), 32, 16);
}

TEST_F(RenderTargetGl, FillingATargetTextureRunsItsOwnPass) {
    TTexturePtr target = CreateBlankTexture(16, 8, true, kTextureRenderTarget);
    ASSERT_TRUE(target);
    // Given a texture, FillRect opens and closes the pass itself, so no BeginRenderTarget is
    // around it.
    renderer_->FillRect(TRect(0, 0, 16, 8), Color(kWhite), target);
    // The second fill covers only columns 4 to 7 and rows 2 to 5. White has to survive around it,
    // which shows that starting a pass does not wipe the target.
    renderer_->FillRect(TRect(4, 2, 8, 6), Color(kRed), target);
    const std::vector<uint32_t> texels = ReadTexture(target);
    ASSERT_EQ(texels.size(), 16u * 8u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(texels[size_t(y) * 16 + x], x >= 4 && x < 8 && y >= 2 && y < 6 ? kRed : kWhite) << x << "," << y;
    // Clearing means zero in all four channels: transparent black, not opaque black.
    target->Clear();
    for (uint32_t texel : ReadTexture(target)) ASSERT_EQ(texel, 0u);
    EXPECT_FALSE(renderer_->IsDrawing());
}

TEST_F(RenderTargetGl, PassesAreRefusedWhereTheyCannotBegin) {
    TTexturePtr target = CreateBlankTexture(16, 16, true, kTextureRenderTarget);
    TTexturePtr plain = CreateBlankTexture(16, 16, true, kTexturePlain);
    ASSERT_TRUE(target && plain);
    struct Case {
        const char* what;
        bool inFrame;
        bool inPass;
        TTexturePtr texture;
    };
    // The last two rows use a texture that is valid as a target, so their refusal can come only
    // from the frame or pass already open.
    const Case cases[] = {
        {"not a render target", false, false, plain},         {"no texture", false, false, TTexturePtr()},
        {"the null texture", false, false, GetNullTexture()}, {"inside a frame", true, false, target},
        {"inside another pass", false, true, target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inFrame) {
            ASSERT_TRUE(renderer_->BeginDraw());
        }
        if (c.inPass) {
            ASSERT_TRUE(renderer_->BeginRenderTarget(target));
        }
        // Taken after the outer frame or pass has begun, so the comparison is with that state and
        // not with the idle one.
        const size_t depth = renderer_->GetViewportDepth();
        const TRect viewport = renderer_->GetViewport();
        EXPECT_FALSE(renderer_->BeginRenderTarget(c.texture));
        EXPECT_EQ(renderer_->GetViewportDepth(), depth);
        EXPECT_EQ(renderer_->GetViewport(), viewport);
        // In the nested case the outer pass must still be the one in force, so drawing must not
        // have gone back to the screen.
        EXPECT_EQ(renderer_->IsDrawingToScreen(), !c.inPass);
        EXPECT_EQ(renderer_->IsDrawing(), c.inFrame || c.inPass);
        // Closing what this case opened brings the renderer back to idle for the next row of the
        // table.
        if (c.inPass) renderer_->EndRenderTarget();
        if (c.inFrame) renderer_->EndDraw();
        EXPECT_FALSE(renderer_->IsDrawing());
        EXPECT_EQ(renderer_->GetRendererMutex()->GetLockCount(), 0);  // nothing left locked
    }
}

TEST_F(RenderTargetGl, ScreenClipViewportAndTwoDModeAreBackAfterAPass) {
    TTexturePtr sprite = Filled(4, 4, &Green);
    TTexturePtr target = CreateBlankTexture(32, 16, true, kTextureRenderTarget);
    ASSERT_TRUE(sprite && target);
    // A clip rectangle of the screen stays in force around the pass, and does
    // not cut what the pass draws into the target.
    ASSERT_TRUE(renderer_->BeginDraw());
    // Painted before the clip is pushed, so the whole screen is white and any pixel the later
    // frame touches stands out.
    renderer_->FillRect(TRect(0, 0, kWidth, kHeight), Color(kWhite));
    renderer_->EndDraw();
    // Right and bottom edges are exclusive: columns and rows 8 to 39 are inside.
    const TRect clip(8, 8, 40, 40);
    renderer_->PushClipRect(clip);
    const TRect viewport = renderer_->GetViewport();
    const size_t viewportDepth = renderer_->GetViewportDepth(), clipDepth = renderer_->GetClipDepth();

    // If the clip leaked into the pass, columns and rows 0 to 7 of the target would stay unpainted
    // and the comparison would fail.
    DrawIntoTarget(target, sprite);
    ExpectTargetDrawn(ReadTexture(target), 32, 16);

    EXPECT_EQ(renderer_->GetViewport(), viewport);
    EXPECT_EQ(renderer_->GetViewportDepth(), viewportDepth);
    EXPECT_EQ(renderer_->GetClipRect(), clip);
    EXPECT_EQ(renderer_->GetClipDepth(), clipDepth);
    EXPECT_FALSE(renderer_->In2d());
    EXPECT_TRUE(renderer_->IsDrawingToScreen());

    // A full-screen fill in the next frame covers the clip rectangle only,
    // with the screen's projection (not the target's).
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    renderer_->FillRect(TRect(0, 0, kWidth, kHeight), Color(kBlack));
    // Placed in the clip's last corner, 36 to 39 on both axes. With the 32 x 16 target's
    // projection still set it would land elsewhere.
    sprite->DrawSprite(38.0f, 38.0f, 1.0f, 1.0f, 0.0f, 0);  // covers (36, 36)-(40, 40)
    renderer_->End2d();
    renderer_->EndDraw();
    renderer_->PopClipRect();
    const std::vector<uint32_t> screen = ReadScreen();
    ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
    // Alpha is forced to full here too, so only colour counts.
    auto at = [&](int x, int y) { return screen[size_t(y) * kWidth + x] | 0xFF000000u; };
    EXPECT_EQ(at(8, 8), kBlack);
    EXPECT_EQ(at(38, 38), kGreen);
    EXPECT_EQ(at(35, 35), kBlack);
    EXPECT_EQ(at(7, 7), kWhite);  // outside the clip: untouched by the frame
    EXPECT_EQ(at(40, 20), kWhite);
    EXPECT_EQ(at(20, 40), kWhite);
}

TEST_F(RenderTargetGl, LetterboxOffsetAppliesAgainAfterAPass) {
    // A 48 x 48 game in the middle of the 64 x 48 window: 8 columns of bars.
    TPlatformDisplayState& display = app_->GetPlatform()->Display();
    display.gameWidth = display.gameHeight = display.displayHeight = 48;
    // The bars come from (64 - 48) / 2 = 8, so game column 0 lies on back buffer column 8.
    display.displayWidth = kWidth;
    // Written straight into the platform's state: handed down as the platform does on a mode change.
    app_->GetPlatform()->HandDisplayToRenderer();
    // The same on the GL device, and on a recording device whose pass fails
    // to begin (the undo then puts the screen back).
    std::unique_ptr<gfx::TRecordingDevice> recording = gfx::CreateRecordingDevice(kWidth, kHeight);
    for (bool gl : {true, false}) {
        SCOPED_TRACE(gl ? "GL" : "recording, failing begin");
        gfx::TDevice* device = gl ? device_.get() : recording.get();
        gfx::SetDevice(device);
        // A newly installed device has seen none of the renderer's state, so screen size, viewport
        // and clip are all set again for each device.
        renderer_->GetImpl()->SetScreenSize(48, 48);
        renderer_->SetViewport(TRect(0, 0, 48, 48));
        // Popping and pushing replaces the top clip rectangle with the game's size, so the depth
        // does not grow from one round to the next.
        renderer_->PopClipRect();
        renderer_->PushClipRect(TRect(0, 0, 48, 48));
        renderer_->PushClipRect(TRect(4, 4, 20, 20));
        // Asks the device and not the renderer, because the renderer's rectangles are in game
        // coordinates and the offset shows only in what the device was given.
        auto deviceState = [&] {
            gfx::TViewport v;
            TRect scissor;
            device->GetViewport(v);
            device->GetScissorRect(scissor);
            uint32_t on = 0;
            device->GetRenderState(gfx::kRsScissorTestEnable, on);
            // The device's viewport is position plus size, turned into edges here so it compares
            // directly with a TRect.
            return std::make_tuple(TRect(int(v.x), int(v.y), int(v.x + v.width), int(v.y + v.height)), scissor, on);
        };
        const auto before = deviceState();
        // Both are shifted by 8 columns: the viewport (0, 0, 48, 48) becomes (8, 0, 56, 48) and
        // the clip (4, 4, 20, 20) becomes (12, 4, 28, 20).
        EXPECT_EQ(std::get<0>(before), TRect(8, 0, 56, 48));
        EXPECT_EQ(std::get<1>(before), TRect(12, 4, 28, 20));
        EXPECT_EQ(std::get<2>(before), 1u);
        {
            TTexturePtr target = CreateBlankTexture(16, 16, true, kTextureRenderTarget);
            ASSERT_TRUE(target);
            if (gl) {
                ASSERT_TRUE(renderer_->BeginRenderTarget(target));
                // A target has no bars, so its viewport starts at 0 and the offset must be absent
                // during the pass.
                EXPECT_EQ(std::get<0>(deviceState()), TRect(0, 0, 16, 16));
                renderer_->FillRect(TRect(0, 0, 16, 16), Color(kRed));
                renderer_->EndRenderTarget();
                for (uint32_t texel : ReadTexture(target)) ASSERT_EQ(texel, kRed);
            } else {
                // Makes the next BeginScene report an error after the pass setup has started. A
                // failed begin has no matching EndRenderTarget, so BeginRenderTarget itself has to
                // restore the state.
                recording->FailNext("BeginScene", kDevErrDriverInternal);
                EXPECT_FALSE(renderer_->BeginRenderTarget(target));
            }
        }
        EXPECT_EQ(deviceState(), before);
        // Takes off the inner rectangle only; the 48 x 48 one stays for the pop at the top of the
        // next round.
        renderer_->PopClipRect();
    }
    // The recording device dies with this test's locals, so the global must point back to the
    // fixture's device first.
    gfx::SetDevice(device_.get());
}

TEST_F(RenderTargetGl, TargetIsRecreatedAfterADeviceLossAndDrawsAgain) {
    TTexturePtr sprite = Filled(4, 4, &Green);
    TTexturePtr target = CreateBlankTexture(32, 16, true, kTextureRenderTarget);
    ASSERT_TRUE(sprite && target);
    // Held across the loss on purpose: the same data object must drop its device texture and later
    // get a new one.
    TTextureData* data = static_cast<TSurfaceTexture*>(target.get())->GetTextureData();

    TRendererImpl* impl = renderer_->GetImpl();
    ASSERT_TRUE(gfx::SimulateDeviceLoss(device_.get()));
    // The order matters: the renderer hears of the loss, then the assets let go of their device
    // objects, and only then is the device reset.
    impl->OnDeviceEvent(TRendererImpl::kDeviceLost);
    GetAssetManager()->ReleaseAssets();
    EXPECT_FALSE(data->HasDeviceTexture());
    EXPECT_FALSE(renderer_->BeginRenderTarget(target));  // nothing to draw into while lost
    EXPECT_FALSE(renderer_->IsDrawing());

    ASSERT_EQ(device_->Reset(kWidth, kHeight), kDevOk);
    // Restoring happens between the two reset events, once the device works again and before the
    // renderer is told that the reset is done.
    impl->OnDeviceEvent(TRendererImpl::kDeviceResetBegins);
    GetAssetManager()->RestoreAssets();
    impl->OnDeviceEvent(TRendererImpl::kDeviceResetDone);
    ASSERT_TRUE(data->HasDeviceTexture());
    EXPECT_TRUE(target->IsRenderTarget());
    // The sprite keeps no pixels: fill it again as its owner would.
    uint32_t* pixels = nullptr;
    int pitch = 0;
    ASSERT_TRUE(sprite->Lock(&pixels, &pitch, kLockDiscard));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pixels[y * pitch + x] = kGreen;
    sprite->Unlock();
    DrawIntoTarget(target, sprite);
    ExpectTargetDrawn(ReadTexture(target), 32, 16);
}

// --- capture -------------------------------------------------------------------------------

TEST_F(RenderTargetGl, CaptureTextureReceivesTheNextFrameOnce) {
    // Only a surface texture of the root window's size is taken.
    renderer_->SetCaptureTexture(CreateBlankTexture(kWidth, kHeight + 1, true, kTexturePlain));
    EXPECT_FALSE(renderer_->GetCaptureTexture());
    TTexturePtr capture = CreateBlankTexture(kWidth, kHeight, true, kTexturePlain);
    ASSERT_TRUE(capture);
    renderer_->SetCaptureTexture(capture);
    ASSERT_EQ(renderer_->GetCaptureTexture(), capture);

    auto frame = [&](uint32_t left, uint32_t right) {
        ASSERT_TRUE(renderer_->BeginDraw());
        renderer_->FillRect(TRect(0, 0, kWidth / 2, kHeight), Color(left));
        renderer_->FillRect(TRect(kWidth / 2, 0, kWidth, kHeight), Color(right));
        // Off centre on both axes. The two halves alone would look the same upside down, so this
        // box is what exposes a flipped copy.
        renderer_->FillRect(TRect(4, 4, 12, 8), Color(kWhite));
        renderer_->EndDraw();
    };
    // A render-target pass before the frame leaves the capture for the frame:
    // the back buffer holds no finished frame at the end of a pass.
    TTexturePtr target = CreateBlankTexture(8, 8, true, kTextureRenderTarget);
    ASSERT_TRUE(target);
    renderer_->FillRect(TRect(0, 0, 8, 8), Color(kGreen), target);
    EXPECT_EQ(renderer_->GetCaptureTexture(), capture);
    frame(kRed, kBlue);
    // The renderer lets go of the texture once the frame is copied; the test's own pointer keeps
    // it alive for reading.
    EXPECT_FALSE(renderer_->GetCaptureTexture());
    const std::vector<uint32_t> screen = ReadScreen();
    std::vector<uint32_t> captured = ReadTexture(capture);
    ASSERT_EQ(captured.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(screen.size(), captured.size());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // White comes first because its fill is drawn last. So (4, 4) is white, (12, 4) red
            // and (32, 4) blue.
            const uint32_t want = x >= 4 && x < 12 && y >= 4 && y < 8 ? kWhite : x < kWidth / 2 ? kRed : kBlue;
            ASSERT_EQ(captured[size_t(y) * kWidth + x] | 0xFF000000u, want) << x << "," << y;
            ASSERT_EQ(screen[size_t(y) * kWidth + x] | 0xFF000000u, want) << x << "," << y;
        }
    }
    // A later frame leaves the capture as it was.
    frame(kGreen, kGreen);
    EXPECT_EQ(ReadTexture(capture), captured);
    // And the capture saves as an image file that loads back the same.
    const TString file("user:rt_capture.png");
    ASSERT_TRUE(capture->Save(file, 1.0f));
    // The engine path is resolved to a real one so that the file can be deleted through the file
    // system.
    const fs::path disk = ResolvePath(file, true).CStr();
    TTexturePtr loaded = CreateTextureFromFile(file, true);
    ASSERT_TRUE(loaded);
    std::vector<uint32_t> reloaded = ReadTexture(loaded);
    // Deleted once the texels are copied out and before they are compared, so a mismatch leaves no
    // file behind.
    fs::remove(disk);
    ASSERT_EQ(reloaded.size(), captured.size());
    for (size_t i = 0; i < captured.size(); ++i) ASSERT_EQ(reloaded[i] | 0xFF000000u, captured[i] | 0xFF000000u) << i;
}

// --- cursor --------------------------------------------------------------------------------

// Every third diagonal clear, the rest opaque with red and blue from x and y.
uint32_t CursorPattern(unsigned x, unsigned y) { return (x + y) % 3 == 0 ? 0u : 0xFF000000u | (x * 16) << 16 | y * 16; }

TEST_F(RenderTargetGl, CursorTextureReachesTheBackendWithItsHotSpot) {
    // Red follows x and blue follows y, so swapped channels or axes show up: (1, 0) is 0xFF100000,
    // (2, 3) is 0xFF200030 and (0, 3) is clear. The largest values, 15 * 16 = 240 and 11 * 16 =
    // 176, still fit in a byte.
    TTexturePtr image = Filled(16, 12, &CursorPattern);
    ASSERT_TRUE(image);
    app_->SetCursor(image, 5, 3);
    ASSERT_EQ(cursor_.calls, 1);
    EXPECT_EQ(cursor_.width, 16);
    EXPECT_EQ(cursor_.height, 12);
    EXPECT_EQ(cursor_.hotX, 5);
    EXPECT_EQ(cursor_.hotY, 3);
    for (unsigned y = 0; y < 12; ++y)
        for (unsigned x = 0; x < 16; ++x) ASSERT_EQ(cursor_.pixels[y * 16 + x], CursorPattern(x, y)) << x << "," << y;
    const std::vector<std::string>& calls = backend_.Calls();
    // The whole entry must match, so size and hot spot are confirmed once more at the backend's
    // end.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetCursorImage 16x12 hot 5,3"), calls.end());

    // A device reset applies the last cursor again.
    cursor_.calls = 0;
    app_->GetPlatform()->OnDeviceReset();
    EXPECT_EQ(cursor_.calls, 1);
    EXPECT_EQ(cursor_.hotX, 5);
}

TEST_F(RenderTargetGl, NoCursorImageShowsTheBuiltInArrow) {
    // The hot spot of (9, 9) belongs to an image that is not there, so it must be dropped in
    // favour of the arrow's own.
    app_->SetCursor(TAssetPtr(), 9, 9);
    ASSERT_EQ(cursor_.calls, 1);
    EXPECT_EQ(cursor_.width, 32);
    EXPECT_EQ(cursor_.height, 32);
    EXPECT_EQ(cursor_.hotX, kSystemCursorHotspot);
    EXPECT_EQ(cursor_.hotY, kSystemCursorHotspot);
    // A black and white arrow on a transparent ground.
    int clear = 0, black = 0, white = 0;
    // Sorts each pixel into clear, black or white. Anything else, such as a half transparent edge,
    // is a failure.
    for (uint32_t p : cursor_.pixels) {
        if ((p >> 24) == 0)
            ++clear;
        else if (p == kBlack)
            ++black;
        else if (p == kWhite)
            ++white;
        else
            ADD_FAILURE() << std::hex << p;
    }
    EXPECT_GT(clear, 0);
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0);
    EXPECT_EQ(cursor_.pixels[0] >> 24, 0u);
    // Row 1, column 1 of a 32 wide image is index 33.
    EXPECT_EQ(cursor_.pixels[1 * 32 + 1], kBlack);  // the arrow's tip at the hot spot
}

TEST_F(RenderTargetGl, CursorFromATextureThatFailedToLoadIsRefused) {
    // Static, so the bytes stay in place however long the registration refers to them. The size
    // includes the closing zero: 10 bytes.
    static const char kNotAPng[] = "not a png";
    RegisterMemoryFile(TString("rt_broken.png"), kNotAPng, sizeof kNotAPng);
    TTexturePtr broken = GetTexture(TString("rt_broken.png"));
    // The handle exists although the content is bad; the failure shows only in the asset's state
    // after loading.
    ASSERT_TRUE(broken);
    broken->LoadNow();
    ASSERT_EQ(broken->GetState(), kAssetFailed);
    app_->SetCursor(broken, 1, 1);
    // The refusal must come before the device is asked, so the callback sees nothing.
    EXPECT_EQ(cursor_.calls, 0);
    EXPECT_NE(LogText().find("ERROR setting cursor: Cursor surface null."), std::string::npos);
}

}  // namespace
}  // namespace CV50
