// The region, marker, static and button sprites built from their layer-file
// elements over real images with hit-mask companions, and the one
// registration of the seven kinds with the layer table beside it (this
// program links the framework as the game does).
#include "framework/scene/spritekinds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "framework/core/nodehandler.h"
#include "framework/scene/button.h"
#include "framework/scene/character.h"
#include "framework/scene/background.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/marker.h"
#include "framework/scene/region.h"
#include "framework/scene/static.h"
#include "framework/sound/audio.h"
#include "tests/engine/sound/oggtone.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/core/frameworkapp.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

TEST(SpriteKinds, OneCallRegistersTheSevenKindsInOrderBesideTheLayerTable) {
    const std::pair<const char*, int32_t> kinds[] = {{"background", 301}, {"button", 302}, {"flipbook", 303},
                                                     {"marker", 304},     {"region", 305}, {"static", 306},
                                                     {"string", 307}};
    for (const auto& [name, id] : kinds) EXPECT_EQ(GetSpriteKindId(name), id) << name;
    const SpriteTypeIds& ids = GetSpriteTypeIds();
    EXPECT_EQ(sprites::Background::TypeId(), 301);
    EXPECT_EQ(sprites::Button::TypeId(), 302);
    EXPECT_EQ(sprites::Flipbook::TypeId(), 303);
    EXPECT_EQ(sprites::Marker::TypeId(), 304);
    EXPECT_EQ(ids.region, 305);
    EXPECT_EQ(sprites::Static::TypeId(), 306);
    EXPECT_EQ(ids.string, 307);
    // if, sprite, action_list, action_set, action_sequence, start_actions,
    // stream, wave, wave_set, emitter_template, transformer.
    EXPECT_EQ(NodeHandler<Layer>::Instance().Size(), 11u);
    // The character's own elements, chained before the layer table: anim, clock,
    // speed, inertia, click_mode, physics, bounds.
    EXPECT_EQ(NodeHandler<Character>::Instance().Size(), 7u);
    // A second registration of a name continues the counter.
    const int32_t again = RegisterSpriteFactory("kinds_test_again", nullptr);
    EXPECT_EQ(RegisterSpriteFactory("kinds_test_again", nullptr), again + 1);
}

class PlainLayer : public Layer {
public:
    explicit PlainLayer(std::string name) : Layer(std::move(name), false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// Mask bytes for a w x h image (mask scale 0) with the listed pixels opaque.
std::string MaskBytes(int w, int h, const std::vector<std::pair<int, int>>& set) {
    std::string bytes(size_t(w * h + 7) / 8, '\0');
    for (auto [x, y] : set) bytes[size_t(x + y * w) / 8] |= char(1u << ((x + y * w) % 8));
    return bytes;
}

class SpriteKindsTest : public test::FrameworkAppTest {
protected:
    SpriteKindsTest() : FrameworkAppTest("orvelkinds") {}
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = 10;
        png.height = 6;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        png.rows.assign(10 * 6 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "kinds");
        for (const char* name : {"up.png", "over.png", "down.png", "off.png", "bare.png"})
            ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "kinds" / name).string(), png));
        // up: its top-left quarter opaque; down: the bottom-right pixel; over and off: all.
        std::vector<std::pair<int, int>> quarter, all;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                all.emplace_back(x, y);
                if (x < 5 && y < 3) quarter.emplace_back(x, y);
            }
        WriteAsset("kinds/up.png.orv", MaskBytes(10, 6, quarter));
        WriteAsset("kinds/down.png.orv", MaskBytes(10, 6, {{9, 5}}));
        WriteAsset("kinds/over.png.orv", MaskBytes(10, 6, all));
        WriteAsset("kinds/off.png.orv", MaskBytes(10, 6, all));
        const std::vector<uint8_t> click = CV50::soundtest::EncodeTone(CV50::soundtest::TTone{0.1, 44100, 2});
        WriteAsset("waves/click.ogg", std::string(click.begin(), click.end()));
    }
    void TearDown() override {
        ReleaseAllXmlDocuments();
        RemoveLayerAudio(&layer_);
        sounds_.reset();
        CV50::SetSoundDeviceFactory(nullptr);
        sprites::Button::SetDefaultClickSound("");
        FrameworkAppTest::TearDown();
    }
    // A sprite of the element, loaded and its hit shape built, drawn once in place.
    Sprite* Make(const std::string& xml) {
        XmlNode* e = ParseText(xml);
        EXPECT_NE(e, nullptr) << xml;
        if (!e) return nullptr;
        Sprite* sprite = CreateSprite(&layer_, e, e->GetAttributeOr("name", ""));
        if (!sprite) return nullptr;
        layer_.AppendSprite(sprite);
        for (int i = 0; i < 50 && sprite->LoadStep(); ++i) {}
        sprite->RebuildHitShapeFiltered();
        sprite->SetDrawnTransform(sprite->GetPosition(), FloatPoint(0, -1), 1.0f);
        return sprite;
    }
    bool Hit(Sprite* sprite, float x, float y) {
        Sprite* out = nullptr;
        return sprite->FindHit("", FloatPoint(x, y), out) && out == sprite;
    }
    // Built in code, the layer has read no file: right and bottom count one past the edge.
    PlainLayer layer_{"kinds"};
    std::unique_ptr<CV50::TSoundManager> sounds_;
};

TEST_F(SpriteKindsTest, APixelStaticIsHitOnItsOpaquePixelsOnly) {
    Sprite* s = Make(R"(<static name="s" image="up.png" right="10" bottom="6" x="100" y="50" click_mode="pixel"/>)");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTypeId(), 306);
    ASSERT_EQ(s->GetMaskCount(), 1u);
    // The image is centred on (100, 50): its top-left pixel covers (95, 47).
    EXPECT_TRUE(Hit(s, 95.5f, 47.5f));
    EXPECT_TRUE(Hit(s, 99.5f, 49.5f));
    EXPECT_FALSE(Hit(s, 104.5f, 52.5f));  // the transparent corner
    EXPECT_FALSE(Hit(s, 120, 50));
}

TEST_F(SpriteKindsTest, RenderingAnImageIntoASmallMaskWritesOnlyInsideIt) {
    auto* s = static_cast<sprites::Static*>(Make(R"(<static image="over.png" right="10" bottom="6"/>)"));
    ASSERT_NE(s, nullptr);
    s->SetMaskGeometry(IntRect{-1, 0, -1, 0}, IntRect{-1, 0, -1, 0}, 2);
    s->RenderImageMask(s->GetImage(), 1);
    int set = 0;
    for (int y = -2; y < 4; ++y)
        for (int x = -2; x < 4; ++x) set += s->GetMaskBit(1, x, y);
    EXPECT_EQ(set, 4);
    EXPECT_FALSE(s->GetMaskBit(0, 0, 0));
    s->RenderImageMask(s->GetImage(), 2);  // past the list: nothing
}

TEST_F(SpriteKindsTest, AnImageWithoutACompanionWarnsOncePerImage) {
    Sprite* a = Make(R"(<static image="bare.png" right="10" bottom="6"/>)");
    Sprite* b = Make(R"(<static image="bare.png" right="10" bottom="6"/>)");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(LogCount("Warning: no hit mask for kinds/bare.png"), 1);
    EXPECT_FALSE(Hit(a, 0, 0));
}

TEST_F(SpriteKindsTest, AButtonWithoutUpIsRefused) {
    EXPECT_EQ(Make(R"(<button name="b"><over image="over.png"/></button>)"), nullptr);
    EXPECT_EQ(LogCount("Warning: button lacks up"), 1);
    EXPECT_TRUE(layer_.GetSprites().empty());
}

TEST_F(SpriteKindsTest, AButtonShowsItsStatesAndClicksOnRelease) {
    auto* b = static_cast<sprites::Button*>(Make(R"(<button name="b" click_mode="pixel">
        <up image="up.png" right="10" bottom="6" x="40" y="30"/>
        <down image="down.png" right="10" bottom="6" x="42" y="30"/>
        <disable image="off.png" right="10" bottom="6" x="40" y="30"/></button>)"));
    ASSERT_NE(b, nullptr);
    sprites::Button::SetDefaultClickSound("click");
    // The click is a wave the layer declares, played on the null output.
    CV50::SetSoundDeviceFactory(&CV50::snd::TNullSoundDevice::Create);
    sounds_ = std::make_unique<CV50::TSoundManager>();
    ASSERT_TRUE(DeclareWave("click", &layer_, "click", false, 1.0f, 0));
    const std::vector<SoundInstancePtr>& clicks = FindWave("click")->Instances();
    const CachedImage* up = b->GetImage(sprites::Button::kUp).image.Get();
    const CachedImage* down = b->GetImage(sprites::Button::kDown).image.Get();
    ASSERT_NE(up, down);
    EXPECT_EQ(b->GetImage(sprites::Button::kDown).offset.x, 2.0f);
    // Without `over`, hovering shows the up image.
    b->HoverBegin();
    EXPECT_EQ(b->GetCurrentImage()->image.Get(), up);
    b->OnPress(nullptr);
    EXPECT_EQ(b->GetCurrentImage()->image.Get(), down);
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(Hit(b, 46.5f, 32.5f));  // the down image's one opaque pixel
    EXPECT_FALSE(Hit(b, 36.5f, 27.5f));
    b->OnRelease();
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_TRUE(Hit(b, 36.5f, 27.5f));  // up's mask again
    b->HoverEnd();
    b->SetEnabled(false);
    EXPECT_EQ(b->GetCurrentImage()->image.Get(), b->GetImage(sprites::Button::kDisable).image.Get());
    b->SetEnabled(true);
    // Selected: the down image is drawn whatever the state.
    b->SetSelected(true);
    SpriteDrawData d;
    FloatPoint offset;
    EXPECT_EQ(b->PrepareDraw(d, offset), 2);
    EXPECT_EQ(d.texture.Get(), down);
    EXPECT_EQ(offset.x, 2.0f);
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(SpriteKindsTest, ARegionIsHitByItsBoundsWhateverItsClickMode) {
    Sprite* r = Make(R"(<region left="10" right="31" top="20" bottom="41" click_mode="none"/>)");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetPosition().x, 20.0f);
    EXPECT_TRUE(Hit(r, 10, 20));
    EXPECT_TRUE(Hit(r, 30.5f, 40.5f));
    EXPECT_FALSE(Hit(r, 31.5f, 30));
    SpriteDrawData d;
    FloatPoint offset;
    EXPECT_EQ(r->PrepareDraw(d, offset), 1);
}

TEST_F(SpriteKindsTest, AMarkerAnswersThroughTheCloneOfItsTarget) {
    auto* m = static_cast<sprites::Marker*>(Make(R"(<marker x="200" y="100"/>)"));
    Sprite* target = Make(R"(<static image="up.png" right="10" bottom="6" x="5" y="5" click_mode="pixel"/>)");
    ASSERT_TRUE(m && target);
    SpriteDrawData d;
    FloatPoint offset;
    EXPECT_EQ(m->PrepareDraw(d, offset), 1);  // without a target: nothing rendered
    EXPECT_FALSE(Hit(m, 200, 100));
    m->SetSprite(target);
    Sprite* clone = m->GetClone();
    ASSERT_NE(clone, nullptr);
    m->SetSprite(target);
    EXPECT_EQ(m->GetClone(), clone);  // the same target keeps its clone
    m->SetDrawnTransform(m->GetPosition(), FloatPoint(0, -1), 1.0f);
    EXPECT_TRUE(Hit(m, 195.5f, 97.5f));    // the target's opaque quarter, at the marker
    EXPECT_FALSE(Hit(m, 204.5f, 102.5f));  // and its transparent corner
    Sprite* other = Make(R"(<static image="over.png" right="10" bottom="6"/>)");
    m->SetSprite(other);
    EXPECT_NE(m->GetClone(), nullptr);
    EXPECT_EQ(m->GetTarget(), other);
}

}  // namespace
}  // namespace orvel
