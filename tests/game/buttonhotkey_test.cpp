// A screen-library button's hot key, end to end: the game's real hooks on
// SDL's offscreen driver, with a main script whose DoModal dialog has two
// closing buttons labelled "&Yes" and "&No". A key pressed through SDL must
// close the dialog with the button its label's "&" marks: DoModal answers
// that button's name, which the script keeps in a global while a second
// dialog holds the game open.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/app/application.h"
#include "engine/app/modalwindow.h"
#include "engine/app/windowscript.h"
#include "engine/app/windowmanager.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

// Frames with the dialog up before the key; the most seconds before the test closes the game.
constexpr int kSettleFrames = 5;
constexpr int kGiveUpSeconds = 30;

struct TRun {
    std::string key;  // SDL's key name
    int dialogFrames = 0;
    bool pressed = false;
    std::string answer;  // what DoModal answered
    bool closed = false;
    bool gaveUp = false;
    std::chrono::steady_clock::time_point start;
};
TRun gRun;

TWindowManager* Manager() {
    TApplication* app = GetApplication();
    return app != nullptr ? app->GetWindowManager() : nullptr;
}

TModalWindow* Dialog() {
    TWindowManager* manager = Manager();
    TModalWindow* top = manager != nullptr ? manager->GetTopModal() : nullptr;
    return top != nullptr && top->FindByName(TString("no")) != nullptr ? top : nullptr;
}

void PushKey(const std::string& name) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_GetScancodeFromName(name.c_str());
        e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
        SDL_PushEvent(&e);
    }
}

// The script's gAnswer, empty until DoModal has answered.
std::string Answer() {
    TWindowManager* manager = Manager();
    if (manager == nullptr || manager->GetScript() == nullptr) return {};
    lua_State* L = manager->GetScript()->GetOwnState();
    lua_getglobal(L, "gAnswer");
    std::string answer = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return answer;
}

void Close() {
    gRun.closed = true;
    if (TPlatform* platform = GetApplication()->GetPlatform())
        platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgClose});
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (gRun.closed) return;
    if (std::chrono::steady_clock::now() - gRun.start > std::chrono::seconds(kGiveUpSeconds)) {
        gRun.gaveUp = true;
        Close();
        return;
    }
    gRun.answer = Answer();
    if (!gRun.answer.empty()) {
        Close();
        return;
    }
    if (gRun.pressed || Dialog() == nullptr || ++gRun.dialogFrames < kSettleFrames) return;
    PushKey(gRun.key);
    gRun.pressed = true;
}

class GameButtonHotKey : public TGameRunOf<TRun, gRun>,
                         public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
protected:
    GameButtonHotKey() : TGameRunOf("hv_game_hotkey_", TAssets::kEmpty) {}
    void SetUp() override {
        TGameRunOf::SetUp();
        CopyBundledFiles({"sysconfig.ogc", "strTable.ost", "strings.xml"});
        const fs::path assets = AssetsFolder();
        fs::create_directories(assets / "scripts");
        std::ofstream(assets / "scripts/mainloop.lua") << "return function()\n"
                                                          "  gAnswer = DoModal(\"scripts/ask.lua\")\n"
                                                          "  DoModal(\"scripts/done.lua\")\n"
                                                          "end\n";
        std::ofstream(assets / "scripts/done.lua")
            << "MakeDialog { Text { name = \"done\", w = 200, h = 20, label = \"Answered\" } }\n";
        std::ofstream(assets / "scripts/ask.lua")
            << "MakeDialog {\n"
               "  Button { name = \"yes\", label = \"&Yes\", close = true, x = 300, y = 300, w = 100, h = 40 },\n"
               "  Button { name = \"no\", label = \"&No\", close = true, x = 500, y = 300, w = 100, h = 40 },\n"
               "}\n";
    }
};

TEST_P(GameButtonHotKey, TheMarkedLetterClosesTheDialogWithItsButton) {
    const auto [key, answer] = GetParam();
    gRun.key = key;
    gRun.start = std::chrono::steady_clock::now();
    if (!Play(&hvgame::OnAppDraw, &Update, "--multiple")) GTEST_SKIP() << "no video driver";
    ASSERT_TRUE(gRun.pressed) << log_;
    EXPECT_FALSE(gRun.gaveUp) << "the key closed nothing\n" << log_;
    EXPECT_EQ(exitCode_, 0) << log_;
    EXPECT_EQ(gRun.answer, answer) << log_;
    EXPECT_EQ(log_.find("ERROR"), std::string::npos) << log_;
}

INSTANTIATE_TEST_SUITE_P(Keys, GameButtonHotKey, ::testing::Values(std::pair("N", "no"), std::pair("Y", "yes")));

}  // namespace
}  // namespace CV50::gamerun
