// The draw cache on the recording device: batching, direct draws, rebasing
// and checking of indices, texture-coordinate remapping and the quad builders.
#include "engine/render/drawcache.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/log.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/texture.h"
#include "tests/engine/render/testtexture.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// A texture that occupies part of its device texture: offset (0.5, 0.25), size (0.5, 0.5).
class TPartTexture : public test::TStubTexture {
public:
    // The texture reports itself loaded from the start, since there is no file behind it to load.
    TPartTexture() { SetState(kAssetLoaded); }
    unsigned GetWidth() override { return 16; }
    unsigned GetHeight() override { return 16; }
    TString GetName() override { return TString("part"); }
    bool HasAlpha() override { return true; }
    // A coordinate t in 0..1 maps to offset + t * size, so (1, 1) becomes (0.5 + 0.5, 0.25 + 0.5)
    // = (1, 0.75).
    bool GetUvRect(float* u, float* v, float* w, float* h, bool* rotated) override {
        *u = 0.5f;
        *v = 0.25f;
        *w = 0.5f;
        *h = 0.5f;
        *rotated = false;
        return true;
    }
};

// The colour carries the vertex's index in its low bits, so a test can tell which source vertex
// landed in which batch slot. The same value u fills both texture coordinates.
std::vector<TSpriteVertex> Sprites(int count, float u = 0.0f) {
    std::vector<TSpriteVertex> v(count);
    for (int i = 0; i < count; ++i) v[i] = TSpriteVertex{float(i), float(i) * 2, 0.1f, 0xFF000000u + i, u, u};
    return v;
}

class DrawCacheTest : public ::testing::Test {
protected:
    // The recording device is installed before the renderer is fetched, and a frame is left open
    // for the test body. The cache has no buffer yet: a test calls Init when it wants one.
    void SetUp() override {
        device_ = gfx::CreateRecordingDevice();
        gfx::SetDevice(device_.get());
        renderer_ = GetRenderer();
        cache_ = renderer_->GetDrawCache();
        ASSERT_TRUE(renderer_->BeginDraw());
    }
    // The flush comes while the frame is still open. The global device pointer is cleared before
    // the fixture's own pointer destroys the device.
    void TearDown() override {
        cache_->Flush();
        renderer_->EndDraw();
        ReleaseRenderer();
        gfx::SetDevice(nullptr);
    }
    // Forgetting the calls made so far lets Draws count from the test's own first draw.
    void Init() {
        cache_->InitCache();
        device_->ClearCalls();
    }
    // The draws recorded since the last ClearCalls.
    std::vector<gfx::TRecordedCall> Draws() const {
        std::vector<gfx::TRecordedCall> out;
        for (const auto& c : device_->Calls())
            if (c.name == "DrawPrimitiveUP" || c.name == "DrawIndexedPrimitiveUP") out.push_back(c);
        return out;
    }

    std::unique_ptr<gfx::TRecordingDevice> device_;
    TRenderer* renderer_ = nullptr;
    TDrawCache* cache_ = nullptr;
};

TEST_F(DrawCacheTest, TwoSpriteFansBecomeOneTwelveVertexList) {
    Init();
    auto a = Sprites(4);
    auto b = Sprites(4);
    cache_->Add(kPrimTriangleFan, TVertexSet::FromSpriteVertices(a.data(), 4));
    cache_->Add(kPrimTriangleFan, TVertexSet::FromSpriteVertices(b.data(), 4));
    EXPECT_TRUE(Draws().empty());
    // Each four-vertex fan becomes two triangles, so 2 * 6 = 12 vertices wait in the batch.
    ASSERT_EQ(cache_->GetVertexCount(), 12u);
    // A B C D is rewritten as A B C, A C D.
    const auto* batched = reinterpret_cast<const TSpriteVertex*>(cache_->GetVertexData());
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(batched[i].color, a[order[i]].color) << i;

    cache_->Flush();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].name, "DrawPrimitiveUP");
    EXPECT_EQ(draws[0].args[0], uint64_t(kPrimTriangleList));
    EXPECT_EQ(draws[0].args[1], 4u);  // four triangles = twelve vertices
    // The stride of a sprite vertex: x, y, z, colour, u and v at 4 bytes each.
    EXPECT_EQ(draws[0].args[3], 24u);
    EXPECT_FALSE(cache_->IsPending());
}

// Of the fans, just the four-vertex one made of sprite vertices is turned into a list and batched.
// The rest goes straight to the device with its primitive type unchanged. Fans and strips of n
// vertices hold n - 2 primitives (a strip of 5 gives 3), line lists n / 2 and point lists n.
TEST_F(DrawCacheTest, OtherPrimitivesAreDrawnAtOnce) {
    struct Case {
        const char* what;
        int32_t primitive;
        int32_t kind;
        uint32_t count;
        uint64_t primitives;
    };
    const Case cases[] = {
        {"fan of three sprite vertices", kPrimTriangleFan, kVertexSprite, 3, 1},
        {"fan of four lit vertices", kPrimTriangleFan, kVertexLit, 4, 2},
        {"triangle strip", kPrimTriangleStrip, kVertexSprite, 5, 3},
        {"line list", kPrimLineList, kVertexSprite, 4, 2},
        {"point list", kPrimPointList, kVertexSprite, 3, 3},
    };
    Init();
    auto v = Sprites(5);
    for (const Case& c : cases) {
        device_->ClearCalls();
        cache_->Add(c.primitive, TVertexSet(c.kind, v.data(), c.count));
        auto draws = Draws();
        ASSERT_EQ(draws.size(), 1u) << c.what;
        EXPECT_EQ(draws[0].args[0], uint64_t(c.primitive)) << c.what;
        EXPECT_EQ(draws[0].args[1], c.primitives) << c.what;
        // A direct draw must leave nothing behind in the batch, or a later flush would send it
        // twice.
        EXPECT_FALSE(cache_->IsPending()) << c.what;
    }
}

// A list whose count is not a multiple of three would shift every triangle
// after it in the batch: the extra vertices are dropped (logged).
TEST_F(DrawCacheTest, ATriangleListRemainderIsDroppedSoLaterSpritesKeepTheirVertices) {
    const fs::path dir = fs::temp_directory_path() / ("hvdrawcache-" + std::to_string(getpid()));
    fs::create_directories(dir);
    SetLogFolder(dir.string().c_str());
    Init();
    auto list = Sprites(7);
    auto quad = Sprites(4);
    // The extra bits in the red byte keep the sprite's colours apart from the list's, which use
    // the same indices 0 to 3.
    for (TSpriteVertex& q : quad) q.color |= 0x00AB0000u;
    auto shortList = Sprites(2);
    cache_->Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(list.data(), 7));
    cache_->Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(shortList.data(), 2));
    cache_->Add(kPrimTriangleFan, TVertexSet::FromSpriteVertices(quad.data(), 4));
    // The list of 7 keeps 6, the list of 2 keeps none and the fan adds 6, which makes 12.
    ASSERT_EQ(cache_->GetVertexCount(), 12u);
    const auto* batched = reinterpret_cast<const TSpriteVertex*>(cache_->GetVertexData());
    EXPECT_EQ(batched[5].color, list[5].color);
    EXPECT_EQ(batched[6].color, quad[0].color);  // the sprite starts a triangle
    // The fan's second triangle is A C D, so the last slot holds its fourth vertex.
    EXPECT_EQ(batched[11].color, quad[3].color);
    cache_->Flush();
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].args[1], 4u);

    // The log is read into memory before the folder is removed, and logging is turned away from
    // the folder first.
    std::ifstream in(dir / "logfile.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SetLogFolder(nullptr);
    fs::remove_all(dir);
    EXPECT_NE(log.find("a triangle list of 7 vertices; the last 1 dropped"), std::string::npos) << log;
    EXPECT_NE(log.find("a triangle list of 2 vertices; the last 2 dropped"), std::string::npos) << log;
}

// One batch holds one vertex kind, because a draw has a single stride. Adding normal vertices
// therefore sends the six waiting sprite vertices as two triangles, and the three new ones start
// the next batch.
TEST_F(DrawCacheTest, BatchIsFlushedByKindChangeAndByFullBuffer) {
    Init();
    auto v = Sprites(6);
    std::vector<TNormalVertex> n(3);
    cache_->Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 6));
    cache_->Add(kPrimTriangleList, TVertexSet::FromNormalVertices(n.data(), 3));
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[1], 2u);
    EXPECT_EQ(draws[0].args[3], 24u);
    EXPECT_EQ(cache_->GetVertexCount(), 3u);
    cache_->Flush();

    // Room for 280 bytes: eleven sprite vertices. A twelve-vertex set is
    // dropped; two six-vertex sets go out as two draws.
    device_->ClearCalls();
    // A second cache on the same draw state and renderer, so its draws land in the same recording.
    TDrawCache small(GetDrawState(), renderer_->GetImpl());
    small.InitCache(10);
    auto twelve = Sprites(12);
    small.Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(twelve.data(), 12));
    // Twelve vertices need 12 * 24 = 288 bytes, more than the whole buffer, so flushing first
    // would not make room for them.
    EXPECT_FALSE(small.IsPending());
    small.Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 6));
    // The first set takes 144 bytes and a second would bring it to 288, past 280. The cache sends
    // the first on its own, and the Flush below sends the second.
    small.Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 6));
    small.Flush();
    EXPECT_EQ(Draws().size(), 2u);
}

TEST_F(DrawCacheTest, NothingIsDrawnBeforeInitThenTheSameKindBatches) {
    device_->ClearCalls();
    auto v = Sprites(4);
    cache_->Add(kPrimTriangleFan, TVertexSet::FromSpriteVertices(v.data(), 4));
    // A line strip would be a direct draw, so this shows that direct draws too are withheld until
    // InitCache.
    cache_->Add(kPrimLineStrip, TVertexSet::FromSpriteVertices(v.data(), 4));
    cache_->Flush();
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(cache_->GetVertexCapacity(), 0u);

    // The kind was chosen while there was no buffer; the capacity follows InitCache.
    cache_->InitCache();
    // The same vertex kind as before InitCache. A cache that refreshed its capacity just on a
    // change of kind would still see zero here and lose the sprite.
    cache_->Add(kPrimTriangleFan, TVertexSet::FromSpriteVertices(v.data(), 4));
    EXPECT_TRUE(cache_->IsPending());
    EXPECT_EQ(cache_->GetVertexCount(), 6u);
}

// Indices count from the start of their own set, so joining a batch means adding the number of
// vertices already there. The base is the vertex count, not the highest index used: the first set
// has 100 vertices but uses indices up to 98, and the second set's 0 must become 100.
TEST_F(DrawCacheTest, IndexedListsAreRebasedAndJoinOneBatch) {
    Init();
    auto v = Sprites(100);
    std::vector<uint16_t> first(99);
    for (int i = 0; i < 99; ++i) first[i] = uint16_t(i);
    cache_->AddIndexed(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 100), first.data(), 99);
    const uint16_t second[6] = {0, 1, 2, 2, 1, 3};
    cache_->AddIndexed(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 4), second, 6);
    ASSERT_EQ(cache_->GetIndexCount(), 105u);
    const uint16_t* indices = cache_->GetIndexData();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[99 + i], second[i] + 100) << i;

    cache_->Flush();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].name, "DrawIndexedPrimitiveUP");
    // 100 + 4 vertices and (99 + 6) / 3 = 35 triangles, joined in one call.
    EXPECT_EQ(draws[0].args[2], 104u);  // vertices
    EXPECT_EQ(draws[0].args[3], 35u);   // triangles
    EXPECT_EQ(cache_->GetIndexCount(), 0u);

    // A plain list after an indexed batch starts a batch of its own.
    cache_->AddIndexed(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 4), second, 6);
    cache_->Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 3));
    EXPECT_FALSE(cache_->IsIndexed());
    // Three and not seven: the four indexed vertices were sent before the plain list was stored.
    EXPECT_EQ(cache_->GetVertexCount(), 3u);
}

TEST_F(DrawCacheTest, IndicesOutsideTheSetAreRefused) {
    Init();
    auto v = Sprites(4);
    // With four vertices the valid indices are 0 to 3, so 4 is the first one out of range.
    const uint16_t outside[3] = {0, 1, 4};
    struct Case {
        const char* what;
        int32_t primitive;
        const uint16_t* indices;
        uint32_t count;
    };
    const Case cases[] = {
        {"batched list", kPrimTriangleList, outside, 3},
        {"direct strip", kPrimTriangleStrip, outside, 3},
        {"missing index array", kPrimTriangleList, nullptr, 3},
    };
    for (const Case& c : cases) {
        // A refused set is dropped whole. The flush that follows would expose vertices or indices
        // left half added.
        cache_->AddIndexed(c.primitive, TVertexSet::FromSpriteVertices(v.data(), 4), c.indices, c.count);
        cache_->Flush();
        EXPECT_TRUE(Draws().empty()) << c.what;
        EXPECT_EQ(cache_->GetIndexCount(), 0u) << c.what;
    }
    // Empty sets and empty index lists draw nothing (and send no failing draw).
    cache_->Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 0));
    cache_->AddIndexed(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 4), outside, 0);
    EXPECT_FALSE(cache_->IsPending());
    // Index 3 is the highest valid one, which pins the limit from the other side, and the single
    // draw shows that the cache still works after its refusals.
    const uint16_t inside[3] = {0, 1, 3};
    cache_->AddIndexed(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 4), inside, 3);
    cache_->Flush();
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(DrawCacheTest, TextureCoordinatesFollowTheTexturesUvRect) {
    Init();
    // The cache remaps coordinates by the texture bound at the time of Add, so the texture must be
    // set first.
    renderer_->GetImpl()->SetTexture(TTexturePtr(new TPartTexture()));
    auto v = Sprites(3, 1.0f);
    cache_->Add(kPrimTriangleList, TVertexSet::FromSpriteVertices(v.data(), 3));
    const auto* batched = reinterpret_cast<const TSpriteVertex*>(cache_->GetVertexData());
    EXPECT_FLOAT_EQ(batched[0].u, 1.0f);
    // The coordinate v tells the mapping apart, 0.25 + 1 * 0.5 = 0.75, while u = 1 maps onto
    // itself.
    EXPECT_FLOAT_EQ(batched[0].v, 0.75f);
    EXPECT_FLOAT_EQ(v[0].u, 1.0f);  // the caller's vertices are untouched
    // The batch goes out while its texture is still bound; the texture is then released from the
    // renderer.
    cache_->Flush();
    renderer_->GetImpl()->SetTexture(TTexturePtr());
}

TEST(SpriteQuad, ColorAlphaAndTextureCorners) {
    struct Case {
        float alpha;
        uint32_t alphaByte;
    };
    // Alpha is clamped to 0..1 and then truncated, not rounded: 0.5 * 255 = 127.5 gives 127. The
    // colour's green of 0.5 becomes 7F in the same way.
    const Case cases[] = {{1.2f, 255}, {-0.5f, 0}, {0.5f, 127}, {1.0f, 255}};
    const TVec2 corners[4] = {{0, 0}, {10, 0}, {10, 20}, {0, 20}};
    const TVec2 tex[2] = {{0.25f, 0.5f}, {0.75f, 1.0f}};
    for (const Case& c : cases) {
        TSpriteVertex q[4];
        BuildSpriteQuad(q, corners, tex, c.alpha, TColor(1, 0.5f, 0, 1));
        EXPECT_EQ(q[0].color >> 24, c.alphaByte) << c.alpha;
        EXPECT_EQ(q[0].color & 0xFFFFFFu, 0xFF7F00u) << c.alpha;
    }
    TSpriteVertex q[4];
    BuildSpriteQuad(q, corners, tex, 1, TColor(1, 1, 1, 1));
    // The first texture pair belongs to corner 0 and the second to the opposite corner 2. Corners
    // 1 and 3 mix them, so u follows the x side and v the y side.
    const float us[4] = {0.25f, 0.75f, 0.75f, 0.25f};
    const float vs[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].x, corners[i].x);
        EXPECT_EQ(q[i].y, corners[i].y);
        EXPECT_FLOAT_EQ(q[i].z, 0.1f);
        EXPECT_EQ(q[i].u, us[i]) << i;
        EXPECT_EQ(q[i].v, vs[i]) << i;
    }
}

// The corners array is overwritten with the moved positions, so a caller that needs the originals
// must keep a copy.
TEST(SpriteQuad, TransformedQuadMovesCornersInPlace) {
    TVec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const TVec2 tex[2] = {{0, 0}, {1, 1}};
    TMat3 m = TMat3::Translation(5, 6);
    // The scale acts on a point before the translation does: 1 * 2 + 5 = 7, not (1 + 5) * 2 = 12.
    // The offset (-1, -2) is added last, unscaled.
    m.Scale(2);
    TSpriteVertex q[4];
    BuildTransformedSpriteQuad(TVec2(-1, -2), q, corners, tex, m, 1, TColor(1, 1, 1, 1));
    EXPECT_EQ(corners[2].x, 6.0f);  // 1 * 2 + 5 - 1
    EXPECT_EQ(corners[2].y, 6.0f);  // 1 * 2 + 6 - 2
    EXPECT_EQ(q[2].x, 6.0f);
    EXPECT_EQ(q[0].y, 4.0f);
}

}  // namespace
}  // namespace CV50
