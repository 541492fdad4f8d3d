// Copies deleted while runs work on them, on the intro screen loaded from its
// data as the program loads it: copy_sprite and attach_sprite make a copy of
// "continue" that lives as long as its attachment to "continue_label", and
// detach_object deletes it at once. A sprite action whose own list deletes its
// sprite ends without touching it and the list around it goes on; a list run
// (a first pass, a branch, a listener's or a click's) ends after the action
// that deleted its context sprite. Under AddressSanitizer a read of a deleted
// copy ends the program.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/devicecallbacks.h"
#include "engine/sys/sysbackend.h"
#include "framework/library/actions/spriteaction.h"
#include "framework/game/orvelwindow.h"
#include "framework/state/screen.h"
#include "tests/sdlevents.h"
#include "framework/scene/sprite.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/scene/scenefixture.h"

namespace orvel {
namespace {

struct CopyRow {
    const char* name;
    // The start list of the screen's definition file (the copy is "c1").
    const char* start;
    // The trace once the list and whatever it started have run.
    const char* trace;
    // More of the definition file (action lists, action sets).
    const char* more = "";
};

constexpr const char* kCopy = R"(<copy_sprite sprite="continue" bind_to="continue_label" name="c1"/>)";
constexpr const char* kDetach = R"(<detach_object sprite="continue_label" name="c1"/>)";
// For lists run without the screen as their context (a listener's has none).
constexpr const char* kScopedDetach = R"(<detach_object sprite="$screen:continue_label" name="c1"/>)";

// The text with its $ names replaced; $screen is the screen's name.
std::string Expand(std::string text, const std::string& screen = "") {
    for (auto [key, value] : {std::pair{"$copy", kCopy}, std::pair{"$detach", kDetach},
                              std::pair{"$sdetach", kScopedDetach}, std::pair{"$screen", screen.c_str()}}) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, std::string_view(key).size(), value);
        }
    }
    return text;
}

// A sprite action whose own list deletes its sprite: no report, the copy gone,
// the outer list goes on.
const CopyRow kSpriteActionRows[] = {
    {"fade detached, its complete list detaches",
     R"($copy<fade_alpha sprite="continue_label~c1" alpha="0" duration="0.2">$detach<test_trace id="complete"/>)"
     R"(</fade_alpha><test_trace id="after"/>)",
     "after complete"},
    {"fade with wait, its complete list detaches",
     R"($copy<fade_alpha sprite="continue_label~c1" alpha="0" duration="0.2" wait="1">$detach)"
     R"(<test_trace id="complete"/></fade_alpha><test_trace id="after"/>)",
     "complete after"},
    {"fade with wait, its complete list waits after the detach",
     R"($copy<fade_alpha sprite="continue_label~c1" alpha="0" duration="0.2" wait="1">$detach)"
     R"(<test_wait id="w"/></fade_alpha><test_trace id="after"/>)",
     "w w after"},
    {"a copy made by attach_sprite",
     R"(<attach_sprite sprite="continue" attach_to="continue_label" name="c1"/>)"
     R"(<fade_alpha sprite="continue_label~c1" alpha="0" duration="0.2" wait="1">$detach</fade_alpha>)"
     R"(<test_trace id="after"/>)",
     "after"},
    {"a complete list that waits after the detach",
     R"($copy<fade_alpha sprite="continue_label~c1" alpha="0" duration="0.2">$detach)"
     R"(<test_wait id="w" count="-1"/></fade_alpha><test_trace id="after"/>)",
     "after w stop:w"},
    {"a starting list that detaches",
     R"($copy<fade_alpha sprite="continue_label~c1" alpha="0" duration="0.2"><starting>$detach</starting>)"
     R"(</fade_alpha><test_trace id="after"/>)",
     "after"},
    {"an interrupted list that detaches, by a forced run",
     R"($copy<fade_alpha sprite="continue_label~c1" alpha="0" duration="1"><interrupted>$detach)"
     R"(<test_trace id="interrupted"/></interrupted></fade_alpha>)"
     R"(<fade_alpha sprite="continue_label~c1" alpha="255" duration="0.2" force="1"/><test_trace id="after"/>)",
     "after interrupted"},
    {"move_to",
     R"($copy<move_to sprite="continue_label~c1" target="continue_label" duration="0.2" wait="1">$detach</move_to>)"
     R"(<test_trace id="after"/>)",
     "after"},
    {"fade_scale",
     R"($copy<fade_scale sprite="continue_label~c1" scale="2" duration="0.2">$detach</fade_scale>)"
     R"(<test_trace id="after"/>)",
     "after"},
    // Two detached runs of one fade end in the same frame: the first one's
    // complete list deletes the copy the second one fades, which then ends
    // unstepped and without its own complete list.
    {"the first of two runs ending together deletes the second's sprite",
     R"($copy<queue_action_list action_list="fade" sprite="continue_label"/>)"
     R"(<queue_action_list action_list="fade" sprite="continue_label~c1"/>)",
     "done",
     R"(<action_list name="fade"><fade_alpha alpha="0" duration="0.2">)"
     R"(<test_trace id="done"/>$sdetach</fade_alpha></action_list>)"},
    // The same, the first one's complete list superseding the second run by a
    // forced fade of its sprite: the second run ends through its interrupted list.
    {"the first of two runs ending together supersedes the second",
     R"($copy<queue_action_list action_list="fade" sprite="continue_label"/>)"
     R"(<queue_action_list action_list="fade" sprite="continue_label~c1"/>)",
     "done interrupted",
     R"(<action_list name="fade"><fade_alpha alpha="0" duration="0.2"><complete><test_trace id="done"/>)"
     R"(<fade_alpha sprite="$screen:continue_label~c1" alpha="255" force="1"/></complete>)"
     R"(<interrupted><test_trace id="interrupted"/>$sdetach</interrupted></fade_alpha></action_list>)"},
};

// A list run whose context is the copy deletes it: nothing after the detach acts.
const CopyRow kListRows[] = {
    {"a first pass", R"($copy<queue_action_list action_list="gone" sprite="continue_label~c1"/>)", "before",
     R"(<action_list name="gone"><test_trace id="before"/>$sdetach<hide/><test_trace id="after_detach"/></action_list>)"},
    {"a branch of a waiting run", R"($copy<queue_action_list action_list="gone" sprite="continue_label~c1"/>)",
     "w w before",
     R"(<action_list name="gone"><test_wait id="w"/><test_if><test_trace id="before"/>$sdetach<hide/>)"
     R"(<test_trace id="after_detach"/></test_if><test_trace id="after_branch"/></action_list>)"},
    {"an attribute listener's list",
     R"($copy<attach_attribute_listener sprite="continue_label~c1" name="l" attribute="hits" actions="gone"/>)"
     R"(<set_attribute sprite="continue_label~c1" attribute="hits" value="1"/><test_trace id="set"/>)",
     "set before",
     R"(<action_list name="gone"><test_trace id="before"/>$sdetach<hide/><test_trace id="after_detach"/></action_list>)"},
};

class CopyDeletion : public test::SceneFixture {
protected:
    CopyDeletion() : SceneFixture("orvelcopies") {}

    // The intro's layer file and pictures under each row's screen name, the
    // game's string table and font.
    void WriteRows(const std::string& prefix, const CopyRow* rows, size_t count) {
        namespace fs = std::filesystem;
        const fs::path source = fs::path(HV_SOURCE_DIR) / "assets";
        for (size_t i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            fs::create_directories(Assets() / name);
            for (const char* file : {"back.png", "button.png"})
                fs::copy(source / "intro" / file, Assets() / name / file);
            fs::copy(source / "intro" / "intro.orl", Assets() / name / (name + ".orl"));
            WriteAsset(name + "/" + name + ".ols", "<screen>" + Expand(rows[i].more, name) + "<start_actions>" +
                                                       Expand(rows[i].start, name) + "</start_actions></screen>");
        }
    }
    void WriteAssets() override {
        namespace fs = std::filesystem;
        const fs::path source = fs::path(HV_SOURCE_DIR) / "assets";
        for (const char* file : {"strings.xml", "strTable.ost", "fonts/default.mvec"}) {
            fs::create_directories((Assets() / file).parent_path());
            fs::copy(source / file, Assets() / file);
        }
        WriteRows("sprite", kSpriteActionRows, std::size(kSpriteActionRows));
        WriteRows("list", kListRows, std::size(kListRows));
        fs::create_directories(Assets() / "click");
        fs::copy(source / "intro" / "intro.orl", Assets() / "click" / "click.orl");
        for (const char* file : {"back.png", "button.png"})
            fs::copy(source / "intro" / file, Assets() / "click" / file);
        // The copy takes an action set whose click entry deletes it.
        WriteAsset("click/click.ols", Expand(R"(<screen>
  <action_set name="gone_set">
    <click gesture="click" cursor_mode="any">
      <test_trace id="before"/>$detach<hide/><test_trace id="after_detach"/>
    </click>
  </action_set>
  <start_actions>$copy<show sprite="continue_label~c1"/>
    <set_action_set sprite="continue_label~c1" action_set="gone_set"/></start_actions>
</screen>)"));
    }
    void SetUp() override {
        SceneFixture::SetUp();
        TakeTestTrace();
    }
    void TearDown() override {
        ClearScene();
        StopAllActionRuns();
        SceneFixture::TearDown();
    }

    // Loads the screen (its start list runs), then a second of frames; the screen.
    Screen* Play(const std::string& name) {
        Screen* screen = CreateScreen(name, true, true);
        if (!screen) return nullptr;
        FramesUntilLoaded(screen);
        Frames(60);
        return screen;
    }
    static bool CopyGone(Screen* screen) {
        Sprite* host = screen ? screen->FindSprite("continue_label") : nullptr;
        return host && !host->FindAttachedObject("c1");
    }
    void PlayRows(const std::string& prefix, const CopyRow* rows, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(rows[i].name);
            Screen* screen = Play(prefix + std::to_string(i));
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(CopyGone(screen));
            EXPECT_EQ(TakeTestTrace(), rows[i].trace);
            ClearScene();
            StopAllActionRuns();
            Frames(1);
            EXPECT_EQ(actions::SpriteAction::LiveDummyRuns(), 0u);
        }
    }
    // A left click at a layer point of the 800 x 600 screen shown on the
    // 1024 x 768 display, as SDL reports it, through the platform.
    void Click(float layerX, float layerY) {
        const int x = int(layerX * 1.28f), y = int(layerY * 1.28f);
        backend_->WarpCursor(x, y);
        Frames(2);
        for (bool down : {true, false}) {
            CV50::PushLeftButton(down, x, y);
            DeliverPlatformInput();
            Frames(2);
        }
    }
};

TEST_F(CopyDeletion, SpriteActionsWhoseListDeletesTheirSprite) {
    PlayRows("sprite", kSpriteActionRows, std::size(kSpriteActionRows));
}

TEST_F(CopyDeletion, ListsEndAfterTheActionThatDeletedTheirSprite) {
    PlayRows("list", kListRows, std::size(kListRows));
}

TEST_F(CopyDeletion, AClickEntryThatDeletesItsSprite) {
    Screen* screen = Play("click");
    ASSERT_NE(screen, nullptr);
    Sprite* host = screen->FindSprite("continue_label");
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->FindAttachedObject("c1"), nullptr);
    // The copy lies where "continue" lies: the button's middle.
    Click(500, 473);
    Frames(5);
    EXPECT_TRUE(CopyGone(screen));
    EXPECT_EQ(TakeTestTrace(), "before");
}

}  // namespace
}  // namespace orvel
