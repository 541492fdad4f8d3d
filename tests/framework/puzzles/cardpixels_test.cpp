// Card games drawn through the renderer: an 800 x 600 layer on the 1024 x 768
// display (1.28 pixels per unit) holding a table, a base card with a sun
// attribute, a back, a stack and a token slot. The game is read from text
// over sprites made in code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/imagecache.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/static.h"
#include "tests/framework/core/xmltestutil.h"
#include "tests/framework/scene/scenefixture.h"

namespace orvel {
namespace {

using namespace cards;

// Width of a captured frame's row in pixels, which At uses as the stride. The scale is 1024 / 800,
// and 768 / 600 gives the same 1.28, so one factor serves both axes.
constexpr int kWidth = 1024;
constexpr float kScale = 1.28f;

// A texture of one colour, filled pixel by pixel. The pitch steps a uint32_t pointer, so it counts
// pixels, not bytes, and may exceed the width. If the texture can't be made or locked the result
// is a null pointer.
SharedPtr<CachedImage> Solid(unsigned width, unsigned height, uint32_t argb) {
    CV50::TTexturePtr texture = CV50::CreateBlankTexture(width, height, true, CV50::kTextureDynamic);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    if (!texture || !texture->Lock(&pixels, &pitch, CV50::kLockDiscard)) return SharedPtr<CachedImage>();
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) pixels[y * unsigned(pitch) + x] = argb;
    texture->Unlock();
    return SharedPtr<CachedImage>(new CachedImage(CV50::TString(), texture));
}

// Pixels are ARGB: red sits at bit 16, green at 8, blue at 0.
int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }
int Red(uint32_t pixel) { return Channel(pixel, 16); }
int Green(uint32_t pixel) { return Channel(pixel, 8); }
int Blue(uint32_t pixel) { return Channel(pixel, 0); }

class CardPixels : public test::SceneFixture {
protected:
    CardPixels() : SceneFixture("orvelcardpixels") {}
    void SetUp() override {
        SceneFixture::SetUp();
        // A skip or a fatal failure inside the base SetUp returns only from that function, so it
        // has to be checked here before the layer is built.
        if (IsSkipped() || HasFatalFailure()) return;
        layer_ = new SceneLayer("cards");
        layer_->SetSize(800, 600, nullptr);
        PushLayer(layer_);
        FramesUntilLoaded(layer_);
        Add(new Sprite(), "table", FloatPoint());
        Add(Static(40, 60, 0xFFFFFFFFu), "base", FloatPoint(50, 50))->SetVisible(false);
        // A blue image under a grey tint: 255 * 128 / 255 leaves blue near 128, which tells the
        // tinted back from an untinted one.
        sprites::Static* back = Add(Static(40, 60, 0xFF0000FFu), "back", FloatPoint(50, 150));
        back->SetVisible(false);
        back->SetColor(0xFF808080u);
        // The layer's centre is (400, 300): the sun shows 20 right of and 10 above a card's centre.
        Add(Static(10, 10, 0xFFFF0000u), "sun", FloatPoint(420, 290))->SetVisible(false);
        Add(Static(10, 10, 0xFFFFFFFFu), "coin", FloatPoint(50, 250))->SetVisible(false);
        spot_ = Add(new Sprite(), "spot", FloatPoint(200, 200));
        Add(new Sprite(), "tokens", FloatPoint());
        Add(Static(20, 20, 0xFF000000u), "slot", FloatPoint(600, 400))->SetColor(0xFF80FFFFu);
        // Each element names something read before it: the card data names the attribute, the deck
        // names the card data, and the game names the deck and the sprites added above.
        ReadCardAttribute(ParseText(R"(<card_attribute name="sun" display="sun"/>)"));
        ReadCardData(ParseText(R"(<card_data name="s1"><a name="sun"/></card_data>)"));
        ReadCardDeck(ParseText(R"(<card_deck name="d"><c name="s1"/></card_deck>)"));
        ReadCardToken(ParseText(R"(<card_token name="gold" display="coin"/>)"));
        HandleCardGameElement(ParseText(R"(<card_game table="table" base="base" back="back" common_deck="d">
            <stacks><stack type="common_deck" sprite="spot"/><stack sprite="tokens"><token_slot sprite="slot"/></stack>
            </stacks></card_game>)"),
                              layer_);
        ReleaseAllXmlDocuments();
        game_ = FindGame(layer_->FindSprite("table"));
        ASSERT_NE(game_, nullptr);
    }
    // The scene comes down first, so the shutdown event reaches its listeners after the base
    // fixture has finished.
    void TearDown() override {
        SceneFixture::TearDown();
        EventShutdown::Fire(EventShutdownArgListType());
    }
    // Names the sprite before it joins the layer, since the game text and FindSprite look sprites
    // up by name. Returns the pointer with its own type so that calls such as SetColor can be
    // chained.
    template <typename T>
    T* Add(T* sprite, const char* name, FloatPoint at) {
        sprite->SetName(name);
        sprite->SetPosition(at);
        layer_->AppendSprite(sprite);
        return sprite;
    }
    sprites::Static* Static(int w, int h, uint32_t argb) {
        auto* s = new sprites::Static(layer_, nullptr, nullptr);
        SpriteImage image;
        image.image = Solid(unsigned(w), unsigned(h), argb);
        // The source rectangle is left, right, top, bottom with the last pixel included: a 40 x 60
        // image gives 0, 39, 0, 59.
        image.source = IntRect{0, w - 1, 0, h - 1};
        s->SetImage(image);
        return s;
    }
    // Reads the pixel under a point given in layer units, cutting fractions off: (220, 190)
    // becomes column 281, row 243. There is no range check, so the point must lie inside 800 x
    // 600.
    static uint32_t At(const std::vector<uint32_t>& pixels, float ux, float uy) {
        return pixels[size_t(uy * kScale) * kWidth + size_t(ux * kScale)];
    }

    SceneLayer* layer_ = nullptr;
    Sprite* spot_ = nullptr;
    Game* game_ = nullptr;
};

TEST_F(CardPixels, AFaceUpCardShowsItsAttributeAtItsOffset) {
    std::vector<uint32_t> p = Capture();
    EXPECT_GT(Green(At(p, 200, 200)), 240);  // the card
    // The sun's centre falls on the card's right edge, 200 + 20. Red alone would also pass for the
    // white card, so the low green below is what proves the sun is on top.
    EXPECT_GT(Red(At(p, 220, 190)), 240);    // the sun over it
    EXPECT_LT(Green(At(p, 220, 190)), 10);
    EXPECT_LT(Red(At(p, 420, 290)), 10);  // the hidden display stays hidden in its layer
    EXPECT_LT(Red(At(p, 50, 50)), 10);    // so does the base

    // At scale -1 the back shows, tinted by the back's colour, and no sun.
    spot_->SetScale(-1.0f);
    p = Capture();
    EXPECT_NEAR(Blue(At(p, 200, 200)), 127, 4);
    EXPECT_LT(Red(At(p, 200, 200)), 10);
    EXPECT_LT(Red(At(p, 220, 190)), 10);
    // Scale -1 would carry the sun's offset (20, -10) over to (-20, 10), so the mirrored place is
    // checked as well as the usual one.
    EXPECT_LT(Red(At(p, 180, 210)), 10);

    // A display sprite that goes draws nothing.
    spot_->SetScale(1.0f);
    Sprite* sun = layer_->FindSprite("sun");
    // Once removed, the sprite is the caller's to delete. The card's attribute still names it, and
    // the next capture must manage without it: the white card shows where the sun was.
    ASSERT_TRUE(layer_->RemoveSprite(sun));
    delete sun;
    p = Capture();
    EXPECT_GT(Green(At(p, 200, 200)), 240);
    EXPECT_GT(Green(At(p, 220, 190)), 240);
}

TEST_F(CardPixels, AStackDrawsItsTopCardAtItsPlaceAndAngle) {
    spot_->SetPosition(FloatPoint(300, 250));
    spot_->SetAngle(CV50::kPi / 2.0f);
    const std::vector<uint32_t> p = Capture();
    // Turned a quarter: 60 wide and 40 high.
    EXPECT_GT(Green(At(p, 327, 250)), 240);
    // Turned, the card covers x 270 to 330 and y 230 to 270; unturned it would cover 280 to 320
    // and 220 to 280. All four points round the centre would therefore give the opposite answer if
    // the angle were ignored.
    EXPECT_GT(Green(At(p, 273, 250)), 240);
    EXPECT_LT(Green(At(p, 300, 275)), 10);
    EXPECT_LT(Green(At(p, 300, 225)), 10);
    EXPECT_LT(Green(At(p, 200, 200)), 10);
}

TEST_F(CardPixels, ATokenTakesItsSlotsColor) {
    Stack* stack = FindStack(layer_->FindSprite("tokens"));
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(stack->AddToken("gold"));
    const std::vector<uint32_t> p = Capture();
    // The white coin takes the slot's colour 0x80FFFF: red near 128, green full.
    EXPECT_NEAR(Red(At(p, 600, 400)), 127, 4);
    EXPECT_GT(Green(At(p, 600, 400)), 240);
    // The slot reaches x 610 and the coin only 605, so 608 shows the slot alone, where black times
    // any tint stays black.
    EXPECT_LT(Green(At(p, 608, 400)), 10);  // the slot itself is black
}

}  // namespace
}  // namespace orvel
