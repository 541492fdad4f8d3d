// The charges display on fixture screens: one charge type of the active
// profile as grouped digits in front of a text sprite's own text and as the
// page of an eight-page flipbook gauge, refreshed by every charges change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/state/profile.h"
#include "framework/state/screenitems/displays.h"
#include "framework/state/tokensections.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/state/screenitemsfixture.h"

namespace orvel {
namespace {

constexpr uint32_t kGaugePages = 8;

class ChargesDisplayTest : public test::ScreenItemsTest {
protected:
    void WriteAssets() override {
        CV50::testimages::PngSpec png;
        png.width = 4;
        png.height = 4;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        png.rows.assign(4 * 4 * 4, 0xFF);
        std::filesystem::create_directories(Assets() / "gauge");
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / "gauge/a.png").string(), png));
        WriteAsset("gauge/a.png.orv", std::string(2, '\xFF'));
        std::string frames;
        for (uint32_t i = 0; i < kGaugePages; ++i) frames += R"(<frame image="a.png" right="3" bottom="3"/>)";
        WriteAsset("gauge/gauge.ofp", "<flipbook frame_rate=\"8\">" + frames + "</flipbook>");
        // Two gauges of "fuel", one of "spare"; references of the wrong kind
        // or to nothing leave their part out.
        WriteScreen("charges",
                    R"(<string name="d" key="LABEL"/><string name="e" key="LABEL"/>)"
                    R"(<flipbook name="g" path="gauge" object="gauge" mode="first"/>)"
                    R"(<flipbook name="h" path="gauge" object="gauge" mode="first"/>)" +
                        test::Box("box", 0, 0, 10, 10),
                    R"(<charges_display type="fuel" digital="d" analog="g"/>)"
                    R"(<charges_display type="spare" digital="e" analog="h"/>)"
                    R"(<charges_display type="fuel" digital="box" analog="d"/>)"
                    R"(<charges_display type="fuel" digital="nobody" analog="nowhere"/>)");
    }
    void SetUp() override {
        test::ScreenItemsTest::SetUp();
        ASSERT_TRUE(CreateProfile(0, u"Ann"));
        ASSERT_TRUE(ActivateProfile(0));
    }
    // The page the gauge shows, or plays towards.
    static uint32_t GaugePage(Layer* screen, const char* name) {
        auto* gauge = static_cast<sprites::Flipbook*>(screen->FindSprite(name));
        FlipbookPlayer& player = gauge->GetPlayer();
        return player.IsPlaying() ? player.GetTarget() : player.GetPage();
    }
    static std::u16string Digits(Layer* screen, const char* name) { return StringIn(screen, name)->GetPrefixText(); }
};

TEST_F(ChargesDisplayTest, DigitsAndGaugeFollowTheCharges) {
    Screen* screen = PushLoaded("charges");
    ASSERT_EQ(static_cast<sprites::Flipbook*>(screen->FindSprite("g"))->GetPageCount(), kGaugePages);
    // Nothing of the type yet: 0, the empty gauge; the own text stays shown.
    EXPECT_EQ(Digits(screen, "d"), u"0");
    EXPECT_EQ(GaugePage(screen, "g"), 0u);
    EXPECT_TRUE(StringIn(screen, "d")->IsKeyTextShown());
    profilesections::Charges* charges = GetChargesSection();
    ASSERT_NE(charges, nullptr);
    struct Case {
        uint32_t maximum, current;
        const char16_t* digits;
        uint32_t page;  // the integer part of (8 - 0.001) x current / maximum
    };
    const Case cases[] = {
        {4, 3, u"3", 5},           {4, 4, u"4", 7},    {4, 1, u"1", 1}, {4000, 1234, u"1,234", 2},
        {4000, 3999, u"3,999", 7}, {4000, 0, u"0", 0}, {0, 0, u"0", 0},
    };
    for (const Case& c : cases) {
        charges->SetMaximum(c.maximum, "fuel");
        charges->SetCurrent(c.current, "fuel");
        EXPECT_EQ(Digits(screen, "d"), c.digits) << c.current << " of " << c.maximum;
        EXPECT_EQ(GaugePage(screen, "g"), c.page) << c.current << " of " << c.maximum;
        // The other type's display shows its own type only.
        EXPECT_EQ(Digits(screen, "e"), u"0");
        EXPECT_EQ(GaugePage(screen, "h"), 0u);
    }
    EXPECT_TRUE(StringIn(screen, "d")->IsKeyTextShown());
    ClearScene();
    // The screen is gone with its displays: a change reaches none of them.
    charges->SetCurrent(0, "fuel");
}

// A maximum of 0 over a positive count (as a saved profile may hold) fills
// the gauge; a type without a limit hardly moves it.
TEST_F(ChargesDisplayTest, AZeroMaximumFillsTheGaugeForAnyCharge) {
    std::string saved = R"(<section name="charges"><type name="fuel" current="5" maximum="0"/></section>)";
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("charges", nullptr, saved.data(), uint32_t(saved.size()), false, &id);
    ASSERT_NE(root, nullptr);
    GetChargesSection()->Load(*root);
    ReleaseXmlDocument(id);
    Screen* screen = PushLoaded("charges");
    EXPECT_EQ(Digits(screen, "d"), u"5");
    EXPECT_EQ(GaugePage(screen, "g"), kGaugePages - 1);
    // A type made on first use has no limit.
    GetChargesSection()->Add(3, "spare");
    EXPECT_EQ(Digits(screen, "e"), u"3");
    EXPECT_EQ(GaugePage(screen, "h"), 0u);
}

// Shown sprites destroyed before their screen are passed over.
TEST_F(ChargesDisplayTest, ASpriteDestroyedBeforeItsScreenIsPassedOver) {
    Screen* screen = PushLoaded("charges");
    for (const char* name : {"g", "d"}) {
        Sprite* sprite = screen->FindSprite(name);
        screen->RemoveSprite(sprite);
        delete sprite;
    }
    GetChargesSection()->Add(2, "fuel");
    GetChargesSection()->Add(2, "spare");
    EXPECT_EQ(Digits(screen, "e"), u"2");
}

}  // namespace
}  // namespace orvel
