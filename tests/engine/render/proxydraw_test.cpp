// Proxies of one atlas page drawn through the renderer and the GL device into
// an offscreen target at their natural size; what lands on screen is compared
// texel for texel with the images the atlas was built from, a turned one
// included, whole and as a source rectangle.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/frameloop.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/render/atlas.h"
#include "engine/render/proxytexture.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "tests/engine/render/glwindowfixture.h"

namespace CV50 {
namespace {

constexpr int kTarget = 96;
constexpr uint32_t kBackground = 0xFF000000u;

// Every texel of every image differs from its neighbours and from the other
// images: a texel taken from the wrong place or the wrong image shows.
uint32_t SourcePixel(int x, int y, int seed) {
    return 0xFF000000u | static_cast<uint32_t>(seed * 40 + 20) << 16 | static_cast<uint32_t>(y * 5 + 3) << 8 |
           static_cast<uint32_t>(x * 7 + 9);
}

struct Member {
    const char* name;
    int width, height;
    TTexturePtr texture;
};

class ProxyDrawGl : public test::TGlRendererTest {
protected:
    ProxyDrawGl() : TGlRendererTest(kTarget, kTarget) {}
    void SetUp() override {
        TGlRendererTest::SetUp();
        if (IsSkipped()) return;
        manager_->ServiceLoader();  // the build runs while a loader is alive
    }
    void TearDown() override {
        members_.clear();
        atlas_.reset();
        TGlRendererTest::TearDown();
    }

    // Builds one atlas of the members on this thread.
    void BuildAtlas() {
        atlas_ = CreateAtlas(TString());
        for (Member& m : members_) {
            m.texture = CreateBlankTexture(unsigned(m.width), unsigned(m.height), true, kTexturePlain);
            ASSERT_TRUE(m.texture);
            uint32_t* pixels = nullptr;
            int pitch = 0;
            ASSERT_TRUE(m.texture->Lock(&pixels, &pitch, kLockDiscard));
            for (int y = 0; y < m.height; ++y)
                for (int x = 0; x < m.width; ++x) pixels[y * pitch + x] = SourcePixel(x, y, int(&m - &members_[0]));
            m.texture->Unlock();
            atlas_->AddEntry(m.texture, TRect(0, 0, m.width, m.height), TString(m.name));
        }
        ASSERT_TRUE(atlas_->Process());
        ASSERT_EQ(atlas_->GetData().pages.size(), 1u);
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

    // Expects the screen rectangle at (left, top) to show the texels of
    // source (sx0, sy0)-(sx1, sy1) of member m; returns the mismatches.
    int CompareRegion(const std::vector<uint32_t>& screen, int left, int top, int m, int sx0, int sy0, int sx1,
                      int sy1) {
        int bad = 0;
        for (int y = sy0; y < sy1; ++y) {
            for (int x = sx0; x < sx1; ++x) {
                const uint32_t want = SourcePixel(x, y, m);
                const uint32_t got = screen[size_t(top + y - sy0) * kTarget + size_t(left + x - sx0)];
                bool same = true;
                for (int shift = 0; shift < 32; shift += 8)
                    same = same && std::abs(int(want >> shift & 0xFF) - int(got >> shift & 0xFF)) <= 1;
                if (!same && ++bad <= 5) {
                    ADD_FAILURE() << members_[size_t(m)].name << " texel " << x << "," << y << std::hex << " want "
                                  << want << " got " << got;
                }
            }
        }
        return bad;
    }

    std::vector<Member> members_;
    TTextureAtlasPtr atlas_;
};

// Natural-size draws centred on a position: sides are even, so the quad's
// corners fall on pixel edges and every pixel samples one texel's centre.
TEST_F(ProxyDrawGl, ProxiesOfOnePageShowTheirSourceImagesTurnedOneIncluded) {
    members_ = {{"tall.png", 6, 44, {}}, {"wide.png", 30, 10, {}}, {"square.png", 16, 16, {}}, {"small.png", 8, 4, {}}};
    BuildAtlas();
    const TProxyTexturePtr tall = FindProxyTexture(TString("tall.png"));
    ASSERT_TRUE(tall);
    ASSERT_TRUE(tall->IsRotated()) << "the tall image should lie on its side on the page";
    struct At {
        int member;
        int left, top;  // where its top-left texel lands
    };
    const At places[] = {{0, 4, 4}, {1, 20, 4}, {2, 20, 24}, {3, 50, 30}};
    const std::vector<uint32_t> screen = Render([&] {
        for (const At& a : places) {
            const Member& m = members_[size_t(a.member)];
            TProxyTexturePtr proxy = FindProxyTexture(TString(m.name));
            ASSERT_TRUE(proxy) << m.name;
            EXPECT_EQ(proxy->GetWidth(), unsigned(m.width));
            EXPECT_EQ(proxy->GetHeight(), unsigned(m.height));
            proxy->Draw(TDrawSpec(TVec2(a.left + m.width / 2.0f, a.top + m.height / 2.0f), 1.0f, 1.0f, 0));
        }
    });
    ASSERT_EQ(screen.size(), size_t(kTarget) * kTarget);
    for (const At& a : places) {
        const Member& m = members_[size_t(a.member)];
        EXPECT_EQ(CompareRegion(screen, a.left, a.top, a.member, 0, 0, m.width, m.height), 0) << m.name;
    }
    // Nothing spills past the drawn images: the pixels around the turned one
    // keep the background.
    for (int y = 4; y < 48; ++y) EXPECT_EQ(screen[size_t(y) * kTarget + 3], kBackground) << y;
    for (int y = 4; y < 48; ++y) EXPECT_EQ(screen[size_t(y) * kTarget + 10], kBackground) << y;
    for (int x = 4; x < 10; ++x) EXPECT_EQ(screen[size_t(48) * kTarget + size_t(x)], kBackground) << x;
}

TEST_F(ProxyDrawGl, ASourceRectangleOfATurnedProxyShowsThoseTexelsOfTheImage) {
    members_ = {{"tall.png", 6, 44, {}}, {"square.png", 16, 16, {}}};
    BuildAtlas();
    const TProxyTexturePtr tall = FindProxyTexture(TString("tall.png"));
    ASSERT_TRUE(tall);
    ASSERT_TRUE(tall->IsRotated());
    struct Case {
        TRect source;
        int left, top;
    };
    const Case cases[] = {
        {TRect(0, 0, 4, 10), 4, 4},     // top-left corner
        {TRect(2, 30, 6, 44), 20, 4},   // bottom-right corner
        {TRect(0, 12, 6, 20), 40, 30},  // a band across
    };
    const std::vector<uint32_t> screen = Render([&] {
        for (const Case& c : cases) {
            TDrawSpec spec(TVec2(c.left + (c.source.right - c.source.left) / 2.0f,
                                 c.top + (c.source.bottom - c.source.top) / 2.0f),
                           1.0f, 1.0f, kDrawSourceRect);
            spec.sourceLeft = c.source.left;
            spec.sourceTop = c.source.top;
            spec.sourceRight = c.source.right;
            spec.sourceBottom = c.source.bottom;
            tall->Draw(spec);
        }
    });
    ASSERT_EQ(screen.size(), size_t(kTarget) * kTarget);
    for (const Case& c : cases) {
        EXPECT_EQ(CompareRegion(screen, c.left, c.top, 0, c.source.left, c.source.top, c.source.right, c.source.bottom),
                  0)
            << c.source.left << "," << c.source.top;
    }
}

}  // namespace
}  // namespace CV50
