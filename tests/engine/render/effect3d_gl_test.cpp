// The 3D effects drawn by the GL device (Mesa), read back from a render
// target with its own depth buffer: lighting, flat shading, ink outlines and
// toon bands. The camera sits at the origin looking along +z; spheres are
// five units ahead.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "engine/render/effect3d.h"
#include "engine/render/surfacetexture.h"
#include "tests/engine/render/glwindowfixture.h"
#include "tests/engine/render/spheremesh.h"

namespace CV50 {
namespace {

// Renders spheres through the 3D effects into a texture and judges the result by its pixels. Draw
// does the rendering for the tests: it clears colour and depth, draws the given pairs of effect
// and centre, and copies the target out as opaque 32-bit pixels. The tests then work out where the
// sphere, its facets or its edge must lie with the same focal length and distance as the
// projection, and compare colours there. Changing a constant moves the picture and these
// expectations together, but not the fixed pixel counts and margins.
constexpr int kSize = 128;
constexpr float kFocal = 2.5f;  // projection scale: x' = x * kFocal / z
constexpr float kNear = 1.0f, kFar = 20.0f;
constexpr float kDistance = 5.0f;

TMat4 Perspective() {
    // Points are row vectors, so the last row holds the depth offset and w becomes z. Depth is q *
    // (z - kNear) / z, which is 0 at z = 1 and 1 at z = 20, matching the depth clear to 1.
    const float q = kFar / (kFar - kNear);
    return {kFocal, 0, 0, 0, 0, kFocal, 0, 0, 0, 0, q, 1, 0, 0, -q * kNear, 0};
}

// Pixel of a point in camera space.
void ToPixel(const TVec3& p, float* x, float* y) {
    *x = (p.x * kFocal / p.z + 1.0f) * 0.5f * kSize;
    *y = (1.0f - p.y * kFocal / p.z) * 0.5f * kSize;
}

// Radius in pixels of the outline of a unit sphere at kDistance.
float OutlineRadius() { return kFocal / std::sqrt(kDistance * kDistance - 1.0f) * 0.5f * kSize; }

int Channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }
// Compares the three colour channels and ignores alpha.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
}
// The sum of the channels, from 0 for black to 765 for white.
int Brightness(uint32_t c) { return Channel(c, 16) + Channel(c, 8) + Channel(c, 0); }

TLight Directional(const TVec3& direction, const TColor& color) {
    TLight l;
    l.direction = direction;
    l.diffuse = color;
    return l;
}

// White ambient lets an effect's ambient light through unchanged; the material's remaining fields
// keep their defaults.
TMaterial Diffuse(const TColor& color) {
    TMaterial m;
    m.diffuse = color;
    m.ambient = TColor(1, 1, 1, 1);
    return m;
}

// The texels are given row by row without gaps and must number at least w * h. The result is null
// if the texture cannot be made or locked, so callers test it before use.
TTexturePtr FilledTexture(unsigned w, unsigned h, const std::vector<uint32_t>& texels) {
    TTexturePtr t = CreateBlankTexture(w, h, true, kTexturePlain);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    // The pitch is used as a count of texels, not bytes, and may differ from the width.
    if (!t || !t->Lock(&pixels, &pitch, kLockDiscard)) return TTexturePtr();
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) pixels[y * pitch + x] = texels[y * w + x];
    t->Unlock();
    return t;
}

class Effect3dGl : public test::TGlRendererTest {
protected:
    Effect3dGl() : TGlRendererTest(kSize, kSize) {}

    void SetUp() override {
        TGlRendererTest::SetUp();
        // A skip in the base SetUp does not end this one, and without a renderer there is nothing
        // to make the target with.
        if (IsSkipped()) return;
        target_ = CreateBlankTexture(kSize, kSize, true, kTextureRenderTarget);
        ASSERT_TRUE(target_);
        sphere_ = test::MakeSphere(1, 24, 32);
    }

    // Draws each (effect, centre) pair as the unit sphere over black and
    // returns the target's pixels, row 0 at the top.
    std::vector<uint32_t> Draw(const std::vector<std::pair<TEffectPtr, TVec3>>& spheres,
                               const test::TSphereMesh* mesh = nullptr) {
        const test::TSphereMesh& m = mesh != nullptr ? *mesh : sphere_;
        std::vector<TNormalVertex> vertices = m.vertices;
        EXPECT_TRUE(renderer_->BeginRenderTarget(target_));
        // The background is painted before the 3D pass begins, and the depth is set to the far
        // plane so that the first sphere passes the depth test.
        renderer_->FillRect(TRect(0, 0, kSize, kSize), TColor(0, 0, 0, 1));
        renderer_->ClearDepth(1.0f);
        EXPECT_TRUE(renderer_->Begin3d());
        renderer_->SetProjectionMatrix(Perspective());
        renderer_->SetViewMatrix(TMat4::Identity());
        for (const auto& [effect, at] : spheres) {
            // The mesh is centred on the origin, so the translation alone places the sphere.
            renderer_->SetWorldMatrix(TMat4::Translation(at.x, at.y, at.z));
            renderer_->SetEffect(effect);
            renderer_->DrawIndexedVertices(kPrimTriangleList,
                                           TVertexSet::FromNormalVertices(vertices.data(), uint32_t(vertices.size())),
                                           m.indices.data(), uint32_t(m.indices.size()));
        }
        // The caller's effects are let go before the pass ends, so none of them stays set on the
        // renderer.
        renderer_->SetEffect(TEffectPtr());
        renderer_->End3d();
        renderer_->EndRenderTarget();
        std::vector<uint32_t> out(size_t(kSize) * kSize);
        uint32_t* pixels = nullptr;
        int pitch = 0;
        // The target is read after EndRenderTarget. If the lock fails the test is marked as failed
        // and gets zeros of the full size, which keeps its pixel lookups in range.
        if (!target_->Lock(&pixels, &pitch, kLockReadOnly)) {
            ADD_FAILURE() << "no read-back";
            return out;
        }
        // Alpha is forced to FF, so the tests can compare whole pixels with opaque constants
        // whatever alpha the effects wrote.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) out[size_t(y) * kSize + x] = pixels[y * pitch + x] | 0xFF000000u;
        target_->Unlock();
        return out;
    }

    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * kSize + x]; }

    boost::shared_ptr<T3dEffect> LitEffect(const TColor& color) {
        auto e = boost::make_shared<T3dEffect>();
        e->SetMaterial(Diffuse(color));
        // The direction is the way the light travels, to the right and away from the camera, so
        // the sphere's left front faces it.
        e->SetLight(0, Directional({1, 0, 1}, TColor(1, 1, 1, 1)));  // shining from the left, in front
        return e;
    }

    TTexturePtr target_;
    test::TSphereMesh sphere_;
};

TEST_F(Effect3dGl, LitSphereIsBrighterTowardsItsLight) {
    const auto pixels = Draw({{LitEffect(TColor(1, 1, 1, 1)), {0, 0, kDistance}}});
    const int r = int(OutlineRadius());
    const int c = kSize / 2;
    EXPECT_EQ(At(pixels, 2, 2), 0xFF000000u);
    // The samples sit 16 pixels either side of the centre, at x = 48 and x = 80. The cosine
    // between surface normal and light is about 0.94 at the left, 0.71 in the middle and 0.36 at
    // the right.
    const int left = Brightness(At(pixels, c - r / 2, c)), middle = Brightness(At(pixels, c, c));
    const int right = Brightness(At(pixels, c + r / 2, c));
    EXPECT_GT(left, middle + 30);
    EXPECT_GT(middle, right);
    EXPECT_GT(left, 300);
}

TEST_F(Effect3dGl, FlatShadingGivesEachFacetOneColor) {
    // Few, large facets leave several pixels between the sample points, so shading that varies
    // inside a facet shows up.
    const test::TSphereMesh coarse = test::MakeSphere(1, 6, 8);
    auto flat = LitEffect(TColor(1, 1, 1, 1));
    flat->SetRenderMode(1);
    auto smooth = LitEffect(TColor(1, 1, 1, 1));
    const auto flatPixels = Draw({{flat, {0, 0, kDistance}}}, &coarse);
    const auto smoothPixels = Draw({{smooth, {0, 0, kDistance}}}, &coarse);
    // Facets facing the camera: sample each one's centre and points halfway
    // to its corners.
    int facets = 0, smoothVaries = 0;
    for (size_t t = 0; t + 2 < coarse.indices.size(); t += 3) {
        TVec3 corners[3];
        for (int k = 0; k < 3; ++k) {
            const TNormalVertex& v = coarse.vertices[coarse.indices[t + k]];
            // The same shift along z as the world matrix applies, so the corners are in camera
            // space as ToPixel expects.
            corners[k] = {v.x, v.y, v.z + kDistance};
        }
        const TVec3 centre = (corners[0] + corners[1] + corners[2]) * (1.0f / 3.0f);
        if ((centre.z - kDistance) > -0.5f) continue;  // only facets turned well towards the camera
        float cx, cy;
        ToPixel(centre, &cx, &cy);
        const uint32_t flatCentre = At(flatPixels, int(cx), int(cy));
        bool smoothDiffers = false;
        for (int k = 0; k < 3; ++k) {
            float px, py;
            // A point halfway from the centre to a corner lies inside the facet, away from edges
            // where a neighbour's colour could be picked up.
            ToPixel(centre + (corners[k] - centre) * 0.5f, &px, &py);
            EXPECT_TRUE(Near(At(flatPixels, int(px), int(py)), flatCentre, 2))
                << "facet " << t / 3 << std::hex << " " << At(flatPixels, int(px), int(py)) << " vs " << flatCentre;
            if (!Near(At(smoothPixels, int(px), int(py)), At(smoothPixels, int(cx), int(cy)), 2)) smoothDiffers = true;
        }
        ++facets;
        smoothVaries += smoothDiffers ? 1 : 0;
    }
    // Without a minimum the test would pass even if the filter above skipped all the facets.
    EXPECT_GE(facets, 4);
    EXPECT_GE(smoothVaries, 1);  // the samples would tell Gouraud shading apart
}

TEST_F(Effect3dGl, InkOutlinesTheSphereOutsideItsEdge) {
    auto lit = LitEffect(TColor(0, 1, 0, 1));
    // The ambient light keeps the side turned away from the light green enough to be counted
    // below; without it that side would go dark.
    lit->SetAmbient(TColor(0, 0.5f, 0, 1));
    lit->SetUseAmbient(true);
    auto ink = boost::make_shared<TInkingEffect>();
    ink->SetInkColor(TColor(1, 0, 0, 1));
    ink->SetInkWidth(8);
    // The ink is chained behind the lit effect, so one draw of the sphere runs both.
    lit->SetNext(ink);
    const auto pixels = Draw({{lit, {0, 0, kDistance}}});
    const float radius = OutlineRadius();
    const int c = kSize / 2;
    // In each eighth of the circle: the red pixels lie from the edge out to
    // half the ink width (the band is centred on the edge and the mesh hides
    // its inner half); inside is the mesh's green, beyond is black.
    float nearest[8], farthest[8];
    // A sector without red keeps these starting values and fails the checks below, so a gap in the
    // outline is noticed.
    for (int i = 0; i < 8; ++i) nearest[i] = 1e9f, farthest[i] = 0;
    int green = 0, misplacedGreen = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const uint32_t p = At(pixels, x, y);
            // Measured from the pixel's middle: the image centre, 64, is the border between pixels
            // 63 and 64.
            const float dx = float(x) + 0.5f - float(c), dy = float(y) + 0.5f - float(c);
            const float d = std::hypot(dx, dy);
            if (Channel(p, 16) > 200 && Channel(p, 8) < 60) {
                // The angle plus pi runs from 0 to 2 pi, which gives 0 to 8 in steps of pi / 4;
                // the remainder folds 8 back to sector 0.
                const int sector = int((std::atan2(dy, dx) + CV50::kPi) / (CV50::kPi / 4)) % 8;
                nearest[sector] = std::min(nearest[sector], d);
                farthest[sector] = std::max(farthest[sector], d);
            } else if (Channel(p, 8) > 100) {
                ++green;
                misplacedGreen += d > radius + 1.0f;
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(nearest[i], radius, 1.0f) << "sector " << i;
        // Half of the ink width of 8 lies outside the edge, so the band ends near 32.7 + 4 = 36.7
        // pixels.
        EXPECT_NEAR(farthest[i], radius + 4.0f, 1.0f) << "sector " << i;
    }
    // The disc covers about pi * 32.7 * 32.7 = 3350 pixels, so 2500 asks for a mostly filled
    // sphere.
    EXPECT_GT(green, 2500);
    EXPECT_EQ(misplacedGreen, 0);
}

// Two ink effects with different colours drawn in one pass: a colour kept from one draw to the
// next would paint an outline on the wrong side. The centres fall at x = 16 and x = 112, well
// clear of the middle column.
TEST_F(Effect3dGl, TwoInkedSpheresKeepTheirOwnColors) {
    auto makeInked = [this](const TColor& inkColor) {
        auto lit = LitEffect(TColor(1, 1, 1, 1));
        auto ink = boost::make_shared<TInkingEffect>();
        ink->SetInkColor(inkColor);
        ink->SetInkWidth(6);
        lit->SetNext(ink);
        return lit;
    };
    const auto pixels = Draw({{makeInked(TColor(1, 0, 0, 1)), {-1.5f, 0, kDistance}},
                              {makeInked(TColor(0, 0, 1, 1)), {1.5f, 0, kDistance}}});
    int red = 0, blue = 0, redOnRight = 0, blueOnLeft = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const uint32_t p = At(pixels, x, y);
            // An exact match counts pure ink alone. The white spheres are lit by white light and
            // give greys, which cannot pass for either colour.
            const bool isRed = p == 0xFFFF0000u, isBlue = p == 0xFF0000FFu;
            red += isRed;
            blue += isBlue;
            redOnRight += isRed && x > kSize / 2;
            blueOnLeft += isBlue && x < kSize / 2;
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
    EXPECT_EQ(redOnRight, 0);
    EXPECT_EQ(blueOnLeft, 0);
}

TEST_F(Effect3dGl, ToonSphereShowsTheRampsTwoBands) {
    const uint32_t dark = 0xFF404040u, bright = 0xFFFFC080u;
    // A white base texture leaves the colour to the ramp, the light and the material.
    const TTexturePtr white = FilledTexture(2, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    // Both rows are the same, dark in the left column and bright in the right, so the band depends
    // on the horizontal coordinate alone.
    const TTexturePtr ramp = FilledTexture(2, 2, {dark, bright, dark, bright});
    ASSERT_TRUE(white && ramp);
    const TColor light(1, 1, 0.5f, 1), diffuse(1, 0.5f, 1, 1);
    auto toon = boost::make_shared<TToonShadingEffect>();
    toon->SetTexture(white);
    toon->SetRampTexture(ramp);
    toon->SetMaterial(Diffuse(diffuse));
    toon->SetLight(0, Directional({0, 0, 1}, light));  // from the camera
    const auto pixels = Draw({{toon, {0, 0, kDistance}}});

    // The colour a ramp texel should give after light and material, which multiply to (1, 0.5,
    // 0.5). The dark 404040 becomes 402020 and the bright FFC080 becomes FF6040, each channel
    // rounded to the nearest whole number.
    auto expected = [&](uint32_t texel) {
        auto channel = [&](float l, float m, int shift) {
            return uint32_t(l * m * float(Channel(texel, shift)) + 0.5f);
        };
        return 0xFF000000u | channel(light.red, diffuse.red, 16) << 16 | channel(light.green, diffuse.green, 8) << 8 |
               channel(light.blue, diffuse.blue, 0);
    };
    const uint32_t darkBand = expected(dark), brightBand = expected(bright);
    const int c = kSize / 2;
    const float radius = OutlineRadius();
    // Where the light meets the surface head-on the ramp is read at exactly 1:
    // its last column, not wrapped round to its first.
    const uint32_t centre = At(pixels, c, c);
    EXPECT_TRUE(Near(centre, brightBand, 3)) << std::hex << centre << " vs " << brightBand;
    const uint32_t inside = At(pixels, c + int(radius / 3), c);
    EXPECT_TRUE(Near(inside, brightBand, 3)) << std::hex << inside << " vs " << brightBand;
    // With a radius of about 32.7 this is x = 33, just inside the left edge, where the surface is
    // turned almost side-on.
    const uint32_t rim = At(pixels, c - int(radius) + 1, c);
    EXPECT_TRUE(Near(rim, darkBand, 3)) << std::hex << rim << " vs " << darkBand;
    int inDark = 0, inBright = 0, other = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float d = std::hypot(float(x) + 0.5f - c, float(y) + 0.5f - c);
            // The outermost pixel and a half is left out, since pixels there may belong to the
            // background rather than the sphere.
            if (d > radius - 1.5f) continue;
            const uint32_t p = At(pixels, x, y);
            if (Near(p, darkBand, 3))
                ++inDark;
            else if (Near(p, brightBand, 3))
                ++inBright;
            else
                ++other;
        }
    }
    // The dark band is the thin ring where the light grazes the surface (the
    // head-on centre no longer wraps into it).
    EXPECT_GT(inDark, 50) << inDark << " " << inBright << " " << other;
    EXPECT_GT(inBright, 100);
    // Only the border between the bands may mix them.
    EXPECT_LT(other, (inDark + inBright) / 10) << inDark << " " << inBright;
}

}  // namespace
}  // namespace CV50
