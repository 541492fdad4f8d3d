// String sprites and glows drawn by OpenGL under SDL's offscreen driver and
// read back: an 800 x 600 layer on an 800 x 600 display, the application on
// the SDL backend with its frame loop's device, so that a simulated device
// loss and reset runs the program's own reset tasks. The layer has read no
// file, so a box's right and bottom count one past its edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/sys/sysbackend.h"
#include "framework/core/quad.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/static.h"
#include "framework/scene/stringsprite.h"
#include "framework/core/temptexture.h"
#include "tests/engine/render/glwindowfixture.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

using CV50::TString;

// Pixels are indexed as y * kWidth + x throughout, so the display mode, the layer size, the
// viewport and the read-back must agree on these two numbers.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr uint32_t kBlack = 0xFF000000u;

// The entries "tracked" and "spaced" get the same texts as "line" and "long" in strings.xml and
// differ from them by one modifier, so a test can compare the pair and put the difference down to
// that modifier.
constexpr char kTable[] = R"(<languages>
  <language code="en" font="serif" size="24">
    <entry key="line"/>
    <entry key="long"/>
    <entry key="tracked" tracking_modifier="10"/>
    <entry key="spaced" leading_modifier="12"/>
    <string key="pair">
      <variant name="a"/>
      <variant name="b"/>
    </string>
  </language>
</languages>)";

// Key and text go into the XML unescaped, so neither may hold markup characters.
std::string Row(const char* key, const char* text) {
    return std::string("<Row><Cell><Data ss:Type=\"String\">") + key + "</Data></Cell><Cell><Data ss:Type=\"String\">" +
           text + "</Data></Cell></Row>\n";
}

struct Box {
    // The edges start inside out (left 800, right -1), so the first lit pixel sets both through
    // min and max. Right and bottom are the last lit column and row, not one past them: a square
    // lit on columns 190 to 209 gives right 209.
    int left = kWidth, right = -1, top = kHeight, bottom = -1, count = 0;
    bool Empty() const { return count == 0; }
};

// The pixels inside (l, t)-(r, b) that differ from the background.
Box Lit(const std::vector<uint32_t>& pixels, int l = 0, int t = 0, int r = kWidth, int b = kHeight) {
    // The region takes in l and t and stops before r and b, while the returned box is inclusive
    // and in frame coordinates. The vector must hold a whole frame, since the index is not checked
    // against its size.
    Box box;
    // Bounds are clamped to the frame, so a region reaching past an edge is cut there. A lit pixel
    // is one whose colour differs from black; alpha is masked off and never counts.
    for (int y = std::max(t, 0); y < std::min(b, kHeight); ++y)
        for (int x = std::max(l, 0); x < std::min(r, kWidth); ++x)
            if ((pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF) != (kBlack & 0xFFFFFF)) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
                ++box.count;
            }
    return box;
}

// Pixels are 0xAARRGGBB, so shift 16 gives red, 8 green and 0 blue.
int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// An empty layer with nothing to load, which the tests fill through Add. Its name is also that of
// the assets folder into which WriteAssets puts box.png, an image the elements name without a
// folder.
class PixelLayer : public Layer {
public:
    PixelLayer() : Layer("glow", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

class StringPixels : public ::testing::Test {
protected:
    // Files come first, then the application and its device, then the string table, and the layer
    // last. A skip or a failed assertion returns early, and googletest still calls TearDown, which
    // therefore has to cope with a half-built fixture.
    void SetUp() override {
        // The last argument 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        backend_ = CV50::sys::CreateSdlBackend();
        if (!backend_) GTEST_SKIP() << "no SDL video";
        // The process id keeps test processes running side by side out of each other's folder; the
        // removal below clears what an earlier process with the same id left.
        folder_ = std::filesystem::temp_directory_path() / ("orvelstringpixels" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        WriteAssets();
        CV50::SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        // Read before the next line replaces it, so that TearDown can put it back.
        savedProgramFolder_ = CV50::FileProgramFolder();
        CV50::SetFileProgramFolder(TString(folder_.string().c_str()));
        CV50::SetLogFolder(folder_.string().c_str());
        platform_ = new CV50::TPlatform(backend_.get(), TString("game.exe"), 0, true);
        app_ = new CV50::TApplication(platform_);
        framework_ = std::make_unique<CV50::TFramework>(backend_.get(), platform_);
        framework_->SetCallbacks(CV50::EngineFrameworkCallbacks());
        app_->SetDisplayMode(kWidth, kHeight, false, false, 0);
        // A machine without OpenGL skips these tests instead of failing them.
        if (framework_->GetDevice() == nullptr) GTEST_SKIP() << "no GL device";
        ASSERT_TRUE(SetupQuadGeometry());
        TempTexture::Reset();
        ASSERT_TRUE(CreateTextTarget());
        StringTable& table = StringTable::Instance();
        ASSERT_TRUE(table.RequestLanguage("en"));
        // The bound turns a table that never finishes into a failure of the next assertion instead
        // of a hang.
        for (int i = 0; i < 50 && table.LoadStep(); ++i) {}
        ASSERT_FALSE(table.IsPending());
        layer_ = new PixelLayer();
        layer_->SetSize(kWidth, kHeight, nullptr);
        PushLayer(layer_);
    }
    // The scene and the textures are released while the device still exists, then the device goes,
    // then the application. The backend is reset last of these because the platform and the
    // framework were built on its raw pointer.
    void TearDown() override {
        // layer_ is still null when SetUp stopped early, and then no scene was made.
        if (layer_ != nullptr) ClearScene();
        StringTable::Release();
        ReleaseAllXmlDocuments();
        ReleaseTempTexture();
        ReleaseTextTarget();
        ForgetBoundTexture();
        TempTexture::Reset();
        if (framework_) framework_->DestroyDevice();
        delete app_;
        CV50::TGameState::Destroy();
        framework_.reset();
        backend_.reset();
        CV50::SetLogFolder(nullptr);
        CV50::ResetFileSystem();
        // An empty folder_ means SetUp was skipped before it saved the program folder, and
        // restoring would then overwrite the real one with an empty name.
        if (!folder_.empty()) {
            CV50::SetFileProgramFolder(savedProgramFolder_);
            std::filesystem::remove_all(folder_);
        }
    }
    // The font face "serif" named in the table is the bundled default font under that file name.
    void WriteAssets() {
        const std::filesystem::path assets = folder_ / "assets";
        std::filesystem::create_directories(assets / "fonts");
        std::filesystem::create_directories(assets / "glow");
        std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec",
                                   assets / "fonts/serif.mvec");
        std::ofstream(assets / "strTable.ost") << kTable;
        // A variant's row is keyed by its group and its name joined with "~", as in "pair~a".
        std::ofstream(assets / "strings.xml")
            << "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
               "<Worksheet><Table>\n"
            << Row("line", "Right") << Row("long", "words that wrap over several lines") << Row("tracked", "Right")
            << Row("spaced", "words that wrap over several lines") << Row("pair~a", "Left") << Row("pair~b", "Right")
            << "</Table></Worksheet>\n</Workbook>\n";
        // A 20 x 20 opaque white square with its hit mask (all set), and one half transparent.
        CV50::testimages::PngSpec png;
        png.width = 20;
        png.height = 20;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Four bytes a pixel, all 0xFF: opaque white.
        png.rows.assign(20 * 20 * 4, 0xFF);
        ASSERT_TRUE(CV50::testimages::WritePngFixture((assets / "glow/box.png").string(), png));
        // The mask holds one bit a pixel, rounded up to whole bytes: (400 + 7) / 8 = 50 bytes with
        // each bit set.
        std::ofstream(assets / "glow/box.png.orv", std::ios::binary) << std::string((20 * 20 + 7) / 8, '\xFF');
    }
    // A sprite of the element in the layer, loaded.
    Sprite* Add(const std::string& xml) {
        // An element that does not parse or makes no sprite gives null, which callers check before
        // they use the result.
        XmlNode* e = ParseText(xml);
        EXPECT_NE(e, nullptr) << xml;
        Sprite* sprite = e ? CreateSprite(layer_, e, e->GetAttributeOr("name", "")) : nullptr;
        // The element belongs to a parsed document released here, so nothing below may touch e.
        ReleaseAllXmlDocuments();
        if (sprite == nullptr) return nullptr;
        layer_->AppendSprite(sprite);
        // Loading goes in steps until LoadStep returns false; the bound keeps a sprite that never
        // finishes from hanging the test.
        for (int i = 0; i < 50 && sprite->LoadStep(); ++i) {}
        sprite->RebuildHitShapeFiltered();
        return sprite;
    }
    // One frame as the framework window draws it: texts laid out outside the scene, then the layers.
    std::vector<uint32_t> Frame() {
        // Without a renderer the result is an empty vector, which Lit cannot take.
        CV50::TRenderer* renderer = CV50::FindRenderer();
        EXPECT_NE(renderer, nullptr);
        if (renderer == nullptr) return {};
        RefreshStringSprites();
        renderer->GetImpl()->SetScreenSize(kWidth, kHeight);
        renderer->SetViewport(CV50::TRect(0, 0, kWidth, kHeight));
        EXPECT_TRUE(renderer->BeginDraw());
        // The whole frame is painted black first, so whatever Lit finds was drawn by this frame
        // and not left by an earlier one.
        renderer->FillRect(CV50::TRect(0, 0, kWidth, kHeight),
                           CV50::TColor::FromColor32(CV50::TColor32::FromRaw(kBlack)));
        EXPECT_TRUE(renderer->Begin2d());
        ForgetBoundTexture();
        DrawAllLayers();
        renderer->End2d();
        renderer->EndDraw();
        return CV50::test::ReadBackPixels(framework_->GetDevice());
    }

    // Owns what platform_ and framework_ hold as a raw pointer, so it has to outlive both.
    std::unique_ptr<CV50::sys::TSysBackend> backend_;
    std::filesystem::path folder_;
    CV50::TString savedProgramFolder_;
    CV50::TPlatform* platform_ = nullptr;
    CV50::TApplication* app_ = nullptr;
    std::unique_ptr<CV50::TFramework> framework_;
    // Set near the end of SetUp; TearDown takes a non-null value as the sign that there is a scene
    // to clear.
    PixelLayer* layer_ = nullptr;
};

// The three boxes lie in separate parts of the frame, so each call of Lit over one part measures
// one text, and the sum at the end shows that no pixel was lit anywhere else.
TEST_F(StringPixels, TextsShowOnlyInsideTheirBoxes) {
    // A right-aligned line in 100..400 x 100..140; a wrapping text in 500..600 x 100..300.
    Add(R"(<string key="line" hAlign="right" multiline="0" left="100" right="400" top="100" bottom="140"/>)");
    Add(R"(<string key="long" left="500" right="600" top="100" bottom="300"/>)");
    // This box is wider than the layout accepts. The sprite still exists and keeps its text, but
    // draws nothing.
    auto* huge =
        static_cast<sprites::String*>(Add(R"(<string key="line" left="0" right="1025" top="400" bottom="440"/>)"));
    ASSERT_NE(huge, nullptr);
    const std::vector<uint32_t> p = Frame();
    ASSERT_EQ(p.size(), size_t(kWidth) * kHeight);
    const Box line = Lit(p, 0, 0, 450, 200);
    ASSERT_FALSE(line.Empty());
    EXPECT_GE(line.left, 100);
    EXPECT_GE(line.top, 100);
    EXPECT_LE(line.bottom, 140);
    EXPECT_LE(line.right, 400);
    // The box ends at 400, so this leaves about ten columns for the blank space beside the last
    // letter.
    EXPECT_GE(line.right, 390) << "right-aligned: its last column near the box's right edge";
    EXPECT_GT(line.left, 250) << "one short word, at the right";
    const Box wrapped = Lit(p, 450, 0, kWidth, 350);
    ASSERT_FALSE(wrapped.Empty());
    EXPECT_GE(wrapped.left, 500);
    EXPECT_LE(wrapped.right, 600);
    EXPECT_GE(wrapped.top, 100);
    EXPECT_LE(wrapped.bottom, 300);
    EXPECT_GT(wrapped.bottom - wrapped.top, 2 * (line.bottom - line.top)) << "several lines";
    EXPECT_TRUE(Lit(p, 0, 350, kWidth, kHeight).Empty()) << "a box too large shows nothing";
    std::u16string text;
    huge->GetText(text);
    EXPECT_EQ(text, u"Right");
    // Compares counts over the whole frame, so a single stray pixel outside the two measured parts
    // would break the equality.
    EXPECT_EQ(Lit(p).count, line.count + wrapped.count) << "nothing outside the boxes";
}

// The entry's tracking widens a line by its amount after each letter; its
// leading moves every line but the first further down, the block staying
// centred in its box.
TEST_F(StringPixels, TrackingSpacesTheLettersAndLeadingTheLines) {
    // "Right" has five letters and so four gaps: at 10 pixels each the tracked line is 40 wider,
    // and its height stays the same.
    Add(R"(<string key="line" multiline="0" left="0" right="300" top="20" bottom="60"/>)");
    Add(R"(<string key="tracked" multiline="0" left="0" right="300" top="80" bottom="120"/>)");
    Add(R"(<string key="long" left="400" right="500" top="150" bottom="400"/>)");
    Add(R"(<string key="spaced" left="600" right="700" top="150" bottom="400"/>)");
    const std::vector<uint32_t> p = Frame();
    const Box line = Lit(p, 0, 0, 350, 70), tracked = Lit(p, 0, 70, 350, 130);
    ASSERT_FALSE(line.Empty());
    ASSERT_FALSE(tracked.Empty());
    EXPECT_NEAR(tracked.right - tracked.left, line.right - line.left + 4 * 10, 2) << "four gaps between five letters";
    EXPECT_NEAR(tracked.bottom - tracked.top, line.bottom - line.top, 1);

    const Box plain = Lit(p, 350, 0, 550, kHeight), spaced = Lit(p, 550, 0, kWidth, kHeight);
    ASSERT_FALSE(plain.Empty());
    ASSERT_FALSE(spaced.Empty());
    int lines = 0;
    // Counts text lines as bands of lit rows: the count rises where a lit row follows a dark one.
    // Rows lit at 150 to 160 and 171 to 180 make two lines. The variable lit carries the state of
    // the row before.
    for (int y = plain.top, lit = 0; y <= plain.bottom + 1; ++y) {
        const bool now = !Lit(p, 350, y, 550, y + 1).Empty();
        lines += now && !lit;
        lit = now;
    }
    ASSERT_GE(lines, 3);
    // Leading is added between lines only: three lines have two gaps and grow by 2 * 12 = 24 rows.
    EXPECT_NEAR(spaced.bottom - spaced.top, plain.bottom - plain.top + (lines - 1) * 12, 2);
    // Top plus bottom is twice the centre. A block 24 rows taller that moves its top up by 12 and
    // its bottom down by 12 keeps the same sum.
    EXPECT_NEAR(spaced.top + spaced.bottom, plain.top + plain.bottom, 3) << "centred as the unspaced block";
}

TEST_F(StringPixels, ACompositeKeyDrawsItsComponentsInItsColor) {
    auto* pair = static_cast<sprites::String*>(
        Add(R"(<string key="pair" left="100" right="401" top="100" bottom="141" color="" green="255"/>)"));
    ASSERT_NE(pair, nullptr);
    ASSERT_TRUE(pair->IsComposite());
    // Draws once before the components get a text, so the pixels found later can only come from
    // the two SetText calls.
    EXPECT_TRUE(Lit(Frame()).Empty()) << "the table gives variants no text";
    // Texts set on the components show through the host's draw.
    pair->GetComponent("a")->SetText(u"Left");
    pair->GetComponent("b")->SetText(u"Right");
    const std::vector<uint32_t> p = Frame();
    const Box both = Lit(p);
    ASSERT_FALSE(both.Empty());
    EXPECT_GE(both.left, 100);
    EXPECT_LE(both.right, 400);
    EXPECT_GE(both.top, 100);
    EXPECT_LE(both.bottom, 140);
    uint32_t others = 0;
    // The red and blue bits of the whole frame are joined with OR, so one pixel with either
    // channel set leaves a non-zero result; the black background adds nothing.
    for (uint32_t pixel : p) others |= pixel & 0xFF00FF;
    EXPECT_EQ(others, 0u) << "green only";
    // Only the host is hidden; the components keep their own state and must follow it.
    pair->SetVisible(false);
    EXPECT_TRUE(Lit(Frame()).Empty()) << "hidden with its host";
}

TEST_F(StringPixels, AGlowLightsARingThatFadesOutward) {
    // Radius 8: the square covers 190..209 x 290..309.
    Sprite* s = Add(R"(<static name="s" image="box.png" right="20" bottom="20" x="200" y="300"/>)");
    ASSERT_NE(s, nullptr);
    // The glow's size is a share of the frame's width: 8.5 / 800 comes to 8.5 pixels. The extra
    // half keeps float rounding from turning a radius of 8 into 7.
    s->SetGlow(0xFFFF0000u, 8.5f / float(kWidth));
    const std::vector<uint32_t> p = Frame();
    // The sprite is white and the glow red, so green tells them apart: the sprite lights both
    // channels, the glow red alone.
    auto red = [&](int x, int y) { return Channel(p[size_t(y) * kWidth + size_t(x)], 16); };
    auto green = [&](int x, int y) { return Channel(p[size_t(y) * kWidth + size_t(x)], 8); };
    EXPECT_GT(green(200, 300), 240) << "the sprite over its glow";
    // The square's last column is 209, so 211, 214 and 217 lie two, five and eight columns outside
    // it, and red must fall from one to the next.
    EXPECT_GT(red(211, 300), 200) << "just outside the right edge";
    EXPECT_LT(green(211, 300), 10);
    EXPECT_GT(red(211, 300), red(214, 300));
    EXPECT_GT(red(214, 300), red(217, 300));
    EXPECT_GT(red(188, 300), red(184, 300)) << "and on the left";
    EXPECT_EQ(red(225, 300), 0) << "past the radius";
    EXPECT_EQ(red(200, 330), 0);
    EXPECT_GT(red(200, 311), 200) << "below";

    s->SetGlow(0x00FF0000u, 8.5f / float(kWidth));
    // The rightmost lit column is the square's own last one, so no ring is left around it.
    EXPECT_EQ(Lit(Frame(), 150, 250, 250, 350).right, 209) << "alpha 0: no glow";
    s->SetGlow(0xFFFF0000u, 4096.0f / float(kWidth));
    EXPECT_EQ(Lit(Frame(), 150, 250, 250, 350).right, 209) << "a glow larger than the texture is absent";
}

TEST_F(StringPixels, WithoutCoveringTheSpriteTheGlowIsCutOutOfItsPixels) {
    // The square at half alpha shows what lies under it.
    Sprite* s = Add(R"(<static name="s" image="box.png" right="20" bottom="20" x="200" y="300"/>)");
    ASSERT_NE(s, nullptr);
    s->SetColor(0x80FFFFFFu);
    s->SetGlow(0xFFFF0000u, 8.5f / float(kWidth));
    std::vector<uint32_t> p = Frame();
    uint32_t centre = p[300 * kWidth + 200];
    // At alpha 0x80 the white adds about 128 to each channel and lets about half of the red below
    // through: red comes to about 255, green stays at 128.
    EXPECT_GT(Channel(centre, 16), 240) << "white over red";
    EXPECT_NEAR(Channel(centre, 8), 128, 8);
    s->SetGlowCoversSprite(false);
    p = Frame();
    centre = p[300 * kWidth + 200];
    // With the glow cut out only black lies below, so red drops to the same 128 as green.
    EXPECT_NEAR(Channel(centre, 16), 128, 8) << "white over black: the glow is cut out";
    EXPECT_NEAR(Channel(centre, 8), 128, 8);
    // Column 212 is three past the square's edge: the cut must not reach the ring.
    EXPECT_GT(Channel(p[300 * kWidth + 212], 16), 150) << "the ring stays";
}

TEST_F(StringPixels, AfterADeviceLossAndResetTheFrameIsTheSame) {
    Add(R"(<string key="line" hAlign="right" multiline="0" left="100" right="400" top="100" bottom="140"/>)");
    Add(R"(<string key="long" left="500" right="600" top="100" bottom="300"/>)");
    Sprite* s = Add(R"(<static name="s" image="box.png" right="20" bottom="20" x="200" y="300"/>)");
    ASSERT_NE(s, nullptr);
    s->SetGlow(0xFF00FFFFu, 6.5f / float(kWidth));
    const std::vector<uint32_t> before = Frame();
    ASSERT_FALSE(Lit(before).Empty());
    // Two frames without a loss must match first; otherwise a difference after the reset would
    // prove nothing.
    ASSERT_EQ(Frame(), before) << "a second frame draws the same";
    // Taken before the loss, so that the check after the reset counts exactly one invalidation.
    const int invalidated = TempTexture::GetInvalidateCount();
    ASSERT_TRUE(CV50::gfx::SimulateDeviceLoss(framework_->GetDevice()));
    framework_->ResetDevice();
    EXPECT_EQ(TempTexture::GetInvalidateCount(), invalidated + 1);
    // The test rebuilds nothing by hand: texts, image and glow have to come back through the reset
    // and the ordinary frame.
    EXPECT_EQ(Frame(), before);
}

}  // namespace
}  // namespace orvel
