// The cross-sell window built by a layout script through the window script:
// descriptions filled from the document with their link markup, unused slots
// hidden, buttons and logos centred on their laid-out positions, and the links
// opened through the application.
#include "engine/app/xsellwindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/app/modalwindow.h"
#include "engine/app/textwindow.h"
#include "engine/app/urlopener.h"
#include "engine/app/windowscript.h"
#include "tests/engine/app/nullapp.h"

namespace CV50 {
namespace {

// Addresses handed to RecordSpawn, in order. It outlives a test, so SetUp empties it.
std::vector<std::string> gOpened;
// Stands in for starting a browser. Returning true tells the caller that the program was started.
bool RecordSpawn(const TString& program, const TString& url) {
    gOpened.push_back(std::string(url.View()));
    return true;
}

// The layout: descriptions and buttons 1..8, the centred texts, the site
// button and two logos inside a panel at (100, 50).
const char kLayout[] = R"(
function layout(config, autoexpand)
  local t = { name = 'xs', config = config, autoexpand = autoexpand, x = 0, y = 0, w = 800, h = 600 }
  local panel = { name = 'panel', x = 100, y = 50, w = 600, h = 500 }
  for i = 1, 8 do
    table.insert(t, Text { name = 'descrip' .. i, x = 0, y = i * 20, w = 300, h = 20, label = 'layout' .. i })
    table.insert(panel, Window { name = 'xsellbutton' .. i, x = 200, y = i * 40, w = 40, h = 20 })
  end
  table.insert(t, Text { name = 'centertext1', x = 0, y = 300, w = 100, h = 20 })
  table.insert(t, Text { name = 'centertext2', x = 0, y = 320, w = 100, h = 20 })
  table.insert(panel, Window { name = 'gamesite', x = 300, y = 400, w = 61, h = 31 })
  table.insert(panel, Window { name = 'sitelogo', x = 10, y = 10, w = 20, h = 10 })
  table.insert(t, Window(panel))
  MakeDialog { XSellWindow(t) }
end
)";

class XSellTest : public TNullScriptAppTest {
protected:
    XSellTest() : TNullScriptAppTest("hv_xsell_") {}
    // The root must be up before the layout script is loaded, and a failure there ends SetUp at
    // once. The old spawner is kept for TearDown to put back.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartWithRoot());
        Lua(kLayout);
        gOpened.clear();
        previous_ = SetUrlSpawner(&RecordSpawn);
    }
    void TearDown() override {
        SetUrlSpawner(previous_);
        TNullAppTest::TearDown();
    }
    // A script error gives a result other than 0 and fails the test, showing the code that was
    // run.
    void Lua(const std::string& code) { EXPECT_EQ(script_->DoLuaString(code.c_str()), 0) << code; }
    // Writes a document into the test's folder and returns its full path with "::" in front, the
    // form in which the tests pass absolute paths.
    std::string Doc(const std::string& name, const std::string& body) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path) << body;
        return "::" + path.string();
    }
    // Calls the Lua function defined by kLayout, so SetUp must have loaded it. The assertion
    // leaves just this method, not the calling test.
    void Build(const std::string& config, int autoexpand = 0) {
        Lua("layout('" + config + "', " + std::to_string(autoexpand) + ")");
        xsell_ = WindowCast<TXSellWindow>(root_->FindByName(TString("xs")));
        ASSERT_NE(xsell_, nullptr);
    }
    TWindow* W(const std::string& name) { return root_->FindByName(TString(name.c_str())); }
    // "(none)" marks a window that is missing or is not a TText, which keeps it apart from an
    // empty text. Visible has no such check and needs a name that exists.
    std::string Text(const std::string& name) {
        TText* t = WindowCast<TText>(W(name));
        return t != nullptr ? std::string(t->GetText().View()) : "(none)";
    }
    bool Visible(const std::string& name) { return W(name)->IsVisible(); }

    TXSellWindow* xsell_ = nullptr;
    TUrlSpawner previous_ = nullptr;
};

// Three variants of a game: a six-digit colour, a three-digit one and an empty link text.
const char kThreeGames[] = R"(<xsell>
  <gameinfo description="First" linktext="Play" color="ff0000" link="http://one.example/"/>
  <gameinfo description="Second" linktext="Get" color="fff" link="http://two.example/"/>
  <gameinfo description="Third" linktext="" color="00ff00" link="http://three.example/"/>
  <centertext text1="Top" text2="Bottom"/>
</xsell>)";

TEST_F(XSellTest, ThreeGamesFillTheirSlotsAndHideTheRest) {
    Build(Doc("three.xml", kThreeGames));
    Lua("SetupXSell()");
    EXPECT_EQ(Text("descrip1"), "First <u><font color=\"ff0000\"><a id='xsellbutton1'>Play</a></font></u>");
    // The colour "fff" is not passed on: the link gets 003cff instead. The third game's empty link
    // text leaves out the whole link markup, though its address is still kept, as GetGameLink(3)
    // shows below.
    EXPECT_EQ(Text("descrip2"), "Second <u><font color=\"003cff\"><a id='xsellbutton2'>Get</a></font></u>");
    EXPECT_EQ(Text("descrip3"), "Third");
    EXPECT_EQ(Text("centertext1"), "Top");
    EXPECT_EQ(Text("centertext2"), "Bottom");
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(Visible("descrip" + std::to_string(i)), i <= 3) << i;
        EXPECT_EQ(Visible("xsellbutton" + std::to_string(i)), i <= 3) << i;
    }
    EXPECT_FALSE(Visible("gamesite"));  // no sitelink
    EXPECT_EQ(xsell_->GetGameLink(3).View(), "http://three.example/");

    Lua("LaunchGameLink(2.9)");  // truncated
    Lua("LaunchGameLink(0)");    // no sitelink: the opener refuses the empty link
    Lua("LaunchGameLink(8) LaunchGameLink(-1)");
    // Of the four launches just the first opens something: 2.9 is cut to 2, while 0, 8 and -1 have
    // no address to open.
    EXPECT_EQ(gOpened, std::vector<std::string>{"http://two.example/"});
    const std::string log = LogText();
    EXPECT_NE(log.find("OpenUrl refused (not an http or https address): "), std::string::npos);
    EXPECT_NE(log.find("no game link 8"), std::string::npos);
}

// The layout's slots are a band from y 20 to 180 for the descriptions (on
// the screen); three games share it: their descriptions and buttons stand at
// the middles of its thirds, whatever window holds them.
TEST_F(XSellTest, FewGamesShareTheBandOfTheSlots) {
    Build(Doc("three.xml", kThreeGames), 1);
    Lua("SetupXSell()");
    // The slots reach from 20, the top of the first, to 160 + 20 = 180, the bottom of the eighth.
    // The middles of the thirds of these 160 pixels are 46, 100 and 153 in whole numbers.
    const int32_t middles[3] = {20 + 160 / 6, 20 + 160 / 2, 20 + 160 * 5 / 6};
    for (int i = 1; i <= 3; ++i) {
        // Screen rectangles, because descriptions lie in the dialog and buttons in the panel at
        // (100, 50), so their own coordinates cannot be compared. The tolerance of 1 takes up the
        // rounding.
        const TRect text = W("descrip" + std::to_string(i))->GetScreenRect();
        EXPECT_NEAR((text.top + text.bottom) / 2, middles[i - 1], 1) << i;
        const TRect button = W("xsellbutton" + std::to_string(i))->GetScreenRect();
        EXPECT_NEAR((button.top + button.bottom) / 2, middles[i - 1], 1) << i;
    }
}

TEST_F(XSellTest, CentresOnTheLaidOutPositions) {
    const std::string doc = Doc("site.xml", "<xsell><sitelink link=\"http://site.example/\"/></xsell>");
    for (const int autoexpand : {0, 1}) {
        Build(doc, autoexpand);
        TWindow* logo = W("sitelogo");
        TWindow* site = W("gamesite");
        // Taken before SetupXSell, which moves both windows. The expected values below are
        // reckoned from these positions.
        const TRect logoScreen = logo->GetScreenRect();
        const TRect siteBefore = site->GetRect();
        Lua("SetupXSell()");
        if (autoexpand != 0) {
            // Parent coordinates: moved by half the size, truncated.
            EXPECT_EQ(logo->GetLeft(), 10 - 10);
            EXPECT_EQ(logo->GetTop(), 10 - 5);
            // The button is 61 by 31, so half its size is 30 and 15 in whole numbers. The logo, 20
            // by 10, moves by 10 and 5.
            EXPECT_EQ(site->GetLeft(), siteBefore.left - 30);
            EXPECT_EQ(site->GetTop(), siteBefore.top - 15);
            EXPECT_EQ(site->GetWidth(), 61);
            Lua("SetupXSell()");  // again: half the size further
            EXPECT_EQ(site->GetLeft(), siteBefore.left - 60);
            EXPECT_EQ(site->GetTop(), siteBefore.top - 30);
        } else {
            // Screen coordinates taken as the position.
            EXPECT_EQ(logo->GetLeft(), logoScreen.left - 10);
            EXPECT_EQ(logo->GetTop(), logoScreen.top - 5);
        }
        EXPECT_TRUE(site->IsVisible());
        Lua("LaunchGameLink(0)");
        for (int i = 1; i <= 8; ++i) EXPECT_FALSE(Visible("descrip" + std::to_string(i)));
        // Takes the dialog down in full, so that the next pass finds its own window under the name
        // "xs" and none is left as the current one at the end.
        Lua("PopWindow()");
        root_->RemoveChild(W("xs"));
        manager_->SafeDestroyWindow(xsell_);
        manager_->DeleteGivenUp();
    }
    // One address for each of the two passes, so the site link works with either value of
    // autoexpand.
    EXPECT_EQ(gOpened, (std::vector<std::string>{"http://site.example/", "http://site.example/"}));
    // The window is gone: the globals do nothing.
    EXPECT_EQ(TXSellWindow::Current(), nullptr);
    Lua("SetupXSell() LaunchGameLink(0)");
    EXPECT_EQ(gOpened.size(), 2u);
}

TEST_F(XSellTest, MissingOrOversizedDocuments) {
    // With no document all slots are hidden, but texts and site button stay as laid out. That
    // differs from a document without a sitelink, which hides the button.
    Build("::" + (folder_ / "absent.xml").string());
    Lua("SetupXSell()");
    for (int i = 1; i <= 8; ++i) {
        EXPECT_FALSE(Visible("descrip" + std::to_string(i)));
        EXPECT_FALSE(Visible("xsellbutton" + std::to_string(i)));
    }
    EXPECT_EQ(Text("descrip1"), "layout1");  // left as the layout has it
    EXPECT_TRUE(Visible("gamesite"));

    // Nine games for a layout of eight slots. Seven are taken: the eighth description stays
    // hidden, and link 7 is the last one checked to open.
    std::string nine = "<xsell>";
    for (int i = 1; i <= 9; ++i)
        nine += "<gameinfo description=\"g" + std::to_string(i) + "\" link=\"http://g" + std::to_string(i) + "/\"/>";
    nine += "</xsell>";
    Build(Doc("nine.xml", nine));  // a later window takes the globals over
    Lua("SetupXSell()");
    EXPECT_EQ(Text("descrip7"), "g7");
    EXPECT_FALSE(Visible("descrip8"));
    EXPECT_EQ(xsell_->GetGameLink(7).View(), "http://g7/");
    Lua("LaunchGameLink(7)");
    EXPECT_EQ(gOpened, std::vector<std::string>{"http://g7/"});
}

}  // namespace
}  // namespace CV50
