// The system configuration as the framework start-up reads it: the file from
// the assets folder through the framework's file requests, the two events, the
// window's own elements with the display rectangle they lead to, the user
// document's video and language, and the user configuration written back.
#include "framework/core/sysconfig.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/config.h"
#include "engine/foundation/vpath.h"
#include "framework/core/events.h"
#include "tests/framework/core/frameworkapp.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/quad.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"

namespace orvel {
namespace {

struct Rect {
    int left, right, top, bottom;
    bool operator==(const Rect&) const = default;
};

Rect Displayed() {
    const DisplayRect& r = GetDisplayRect();
    return Rect{r.left, r.right, r.top, r.bottom};
}

class SysConfig : public test::FrameworkAppTest {
protected:
    SysConfig() : FrameworkAppTest("hv_sysconfig_") {}
    void SetUp() override {
        FrameworkAppTest::SetUp();
        seen_ = EventConnection::Connect<EventLoadSysConfigArgListType>([this](const auto& args) {
            ++sysEvents_;
            sysRootSeen_ = args.sysConfig != nullptr;
        });
        SetFullScreenIfChanged(false);
    }
    void TearDown() override {
        CV50::SetConfig(CV50::TString("cheatmode"), CV50::TString("0"));
        StringTable::Release();
        SetGameAspect(4.0f, 3.0f);
        seen_.Disconnect();
        FrameworkAppTest::TearDown();
    }
    // LoadSysConfig over that sysconfig.ogc text (none for an empty text).
    bool LoadWith(const std::string& text) {
        if (!text.empty()) WriteAsset("sysconfig.ogc", text);
        CV50::ScanAssetDirectory(CV50::TString("assets"), CV50::TString());
        return LoadSysConfig();
    }
    // ReadSysConfig on parsed documents of the two texts (the user one may be empty: none).
    void ReadTexts(const std::string& sys, const std::string& user) {
        std::string s = sys, u = user;
        XmlDocumentId sysId = 0, userId = 0;
        XmlNode* sysRoot = ParseXmlDocument("sys", nullptr, s.data(), s.size(), false, &sysId);
        XmlNode* userRoot = u.empty() ? nullptr : ParseXmlDocument("user", nullptr, u.data(), u.size(), false, &userId);
        ReadSysConfig(sysRoot, userRoot);
        if (userId) ReleaseXmlDocument(userId);
        ReleaseXmlDocument(sysId);
    }

    EventConnection seen_;
    int sysEvents_ = 0;
    bool sysRootSeen_ = false;
};

TEST_F(SysConfig, TheGameAspectPlacesTheDisplayRectangle) {
    struct Case {
        const char* text;
        Rect rect;
        int warnings;
    };
    const Case cases[] = {
        {"<c><size width=\"800\" height=\"600\"/></c>", {0, 1024, 0, 768}, 0},
        {"<c><aspect width=\"16\" height=\"9\"/></c>", {0, 1024, 96, 672}, 0},
        {"<c><aspect width=\"5\" height=\"4\"/></c>", {32, 992, 0, 768}, 0},
        // size wins over aspect, whichever comes first
        {"<c><aspect width=\"16\" height=\"9\"/><size width=\"1024\" height=\"768\"/></c>", {0, 1024, 0, 768}, 0},
        {"<c><size/></c>", {0, 1024, 0, 768}, 1},
        {"<c><aspect width=\"-4\" height=\"3\"/></c>", {0, 1024, 0, 768}, 1},
        // the reader refuses "nan" (a warning), and the width of 0 is no aspect (another)
        {"<c><aspect width=\"nan\" height=\"3\"/></c>", {0, 1024, 0, 768}, 2},
        // a display with a side below a pixel takes no click: 4 : 3 instead
        {"<c><aspect width=\"3000\" height=\"1\"/></c>", {0, 1024, 0, 768}, 1},
        {"<c><aspect width=\"1\" height=\"5000\"/></c>", {0, 1024, 0, 768}, 1},
        {"<c><aspect width=\"10000000\" height=\"1\"/></c>", {0, 1024, 0, 768}, 1},
        {"<c><size width=\"1\" height=\"5000\"/></c>", {0, 1024, 0, 768}, 1},
        // still a pixel high
        {"<c><aspect width=\"1024\" height=\"1\"/></c>", {0, 1024, 383, 384}, 0},
        {"<c/>", {0, 1024, 0, 768}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int before = LogCount("Warning:");
        ReadTexts(c.text, "");
        EXPECT_EQ(Displayed(), c.rect);
        EXPECT_EQ(LogCount("Warning:") - before, c.warnings) << Log();
        float w = 0, h = 0;
        GetGameAspect(&w, &h);
        EXPECT_TRUE(w > 0 && h > 0);
        if (c.warnings > 0) {
            EXPECT_EQ(w, 4.0f);
            EXPECT_EQ(h, 3.0f);
        }
    }
}

TEST_F(SysConfig, TheFileGoesToEveryReaderThroughBothEvents) {
    ASSERT_TRUE(
        LoadWith("<sysconfig><aspect width=\"16\" height=\"9\"/>"
                 "<lost_focus alpha=\"255\" red=\"1\" green=\"2\" blue=\"3\"/></sysconfig>"));
    EXPECT_EQ(sysEvents_, 1);
    EXPECT_TRUE(sysRootSeen_);
    EXPECT_EQ(Displayed(), (Rect{0, 1024, 96, 672}));
    EXPECT_EQ(GetLostFocusColor(), 0xFF010203u);
    EXPECT_EQ(OpenXmlDocumentCount(), 0u);
    EXPECT_STREQ(StringTable::Instance().GetPendingLanguage(), "en");
    EXPECT_EQ(LogCount("Warning:"), 0) << Log();
}

TEST_F(SysConfig, WithoutTheFileEveryReaderTakesItsDefaults) {
    SetLostFocusColor(0x80FFFFFFu);
    EXPECT_FALSE(LoadWith(""));
    EXPECT_EQ(sysEvents_, 1);
    EXPECT_FALSE(sysRootSeen_);
    EXPECT_EQ(Displayed(), (Rect{0, 1024, 0, 768}));
    EXPECT_EQ(GetLostFocusColor(), 0u);
    EXPECT_EQ(LogCount("Warning:"), 1) << Log();
    EXPECT_EQ(LogCount("sysconfig.ogc"), 1) << Log();
    EXPECT_EQ(LogCount("ERROR"), 0) << Log();
}

TEST_F(SysConfig, CheatModeReadsOnlyTheCheatFile) {
    WriteAsset("syscheats.ogc", "<c><aspect width=\"5\" height=\"4\"/></c>");
    CV50::SetConfig(CV50::TString("cheatmode"), CV50::TString("1"));
    ASSERT_TRUE(LoadWith("<c><aspect width=\"16\" height=\"9\"/></c>"));
    EXPECT_EQ(SysConfigFileName(), CV50::TString("syscheats.ogc"));
    EXPECT_EQ(Displayed(), (Rect{32, 992, 0, 768}));
    EXPECT_EQ(LogCount("sysconfig.ogc"), 0) << Log();
}

// Before the display exists a full-screen choice is a wish the display opens with.
TEST_F(SysConfig, TheUserDocumentGivesTheVideoModeOnlyWithoutSize) {
    ReadTexts("<c/>", "<u><video fullscreen=\"1\"/></u>");
    EXPECT_TRUE(GetFullScreenWish());
    ReadTexts("<c><size width=\"800\" height=\"600\"/></c>", "<u><video fullscreen=\"1\"/></u>");
    EXPECT_FALSE(GetFullScreenWish());
    ReadTexts("<c><size width=\"800\" height=\"600\" fullscreen=\"1\"/></c>", "<u/>");
    EXPECT_TRUE(GetFullScreenWish());
    EXPECT_TRUE(IsFullScreen());
}

TEST_F(SysConfig, TheUserDocumentChoosesTheLanguage) {
    struct Case {
        const char* user;
        const char* code;
    };
    const Case cases[] = {
        {"<u><language code=\"de\"/></u>", "de"},
        {"<u><language code=\"fr-CA\"/></u>", "fr"},
        {"<u><language code=\"d\"/></u>", "d"},  // the letter and the terminating zero
        {"<u><language/></u>", "en"},
        {"", "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ReadTexts("<c/>", c.user);
        const char* pending = StringTable::Instance().GetPendingLanguage();
        EXPECT_STREQ(pending, c.code);
        EXPECT_EQ(pending[2], 0);
        StringTable::Release();
    }
}

TEST_F(SysConfig, TheUserConfigurationIsTheVideoElementThenTheAudioLevels) {
    XmlWriter writer("", "", "");
    EventSaveConfig::Fire(EventSaveConfigArgListType(&writer));
    EXPECT_EQ(writer.GetBuffer()->ToString(),
              "<video width=\"1024\" height=\"768\" x=\"0\" y=\"0\" fullscreen=\"0\"/>"
              "<audio looped=\"255\" stream=\"255\" wave=\"255\" muted=\"0\"/>");
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Framework start-up reads the configuration before the profiles open the
// display: the full-screen wish waits for it, and the text target for the device.
TEST_F(SysConfig, BeforeTheDisplayTheWishWaitsAndNoTextTargetIsMade) {
    ReadTexts("<c><size width=\"1024\" height=\"768\" fullscreen=\"1\"/></c>", "");
    CV50::gfx::SetDevice(nullptr);
    EXPECT_FALSE(CreateTextTarget());
    EXPECT_FALSE(GetTextTarget());
    CV50::gfx::SetDevice(device_.get());
    EXPECT_EQ(LogCount("ERROR"), 0) << Log();
    EXPECT_TRUE(GetFullScreenWish());
    EXPECT_TRUE(IsFullScreen());
    EXPECT_TRUE(CreateTextTarget());
    ReleaseTextTarget();
}

}  // namespace
}  // namespace orvel
