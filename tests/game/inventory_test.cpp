// The bundled game's inventory item end to end on SDL's offscreen driver with
// a fixed step: the game data declares the key; a profile made through the
// manager takes it and ten tokens and is saved; a second start in the same
// user folder loads it back.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/config.h"
#include "engine/foundation/prefs.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/sprite.h"
#include "framework/state/inventorysections.h"
#include "framework/state/profile.h"
#include "framework/state/profilestore.h"
#include "framework/state/resourceitems.h"
#include "framework/state/tokensections.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 600;

// What each run saw once the game data had loaded.
struct TInventoryRun {
    bool second = false;  // the second start: load instead of create
    int frames = 0;
    bool done = false;
    bool gaveUp = false;
    // The key as the game data declared it.
    bool keyFound = false;
    uint32_t price = 0, limit = 0;
    // Its pictures, statics of the "inventory" resource layer.
    std::string enabled, disabled;
    bool firstAdd = false, secondAdd = true;
    bool saveFinished = false;
    // After the load.
    uint32_t keys = 0, available = 0;
    std::string stored;
};
TInventoryRun g_run;

std::string StoredRecord() {
    TPrefsDB* db = orvel::GetUserPrefs();
    if (db == nullptr) return std::string();
    const int n = db->GetBytes(TString("orvelxml"), nullptr, 0, 0);
    if (n <= 0) return std::string();
    std::string bytes(size_t(n), '\0');
    db->GetBytes(TString("orvelxml"), bytes.data(), n, 0);
    return bytes;
}

void FirstStart() {
    orvel::CreateProfile(0, u"Ann");
    orvel::ActivateProfile(0);
    orvel::profileSections::Inventory* inventory = orvel::GetInventorySection();
    if (inventory == nullptr) return;
    g_run.firstAdd = inventory->Add("key", 1);
    g_run.secondAdd = inventory->Add("key", 1);
    orvel::GetTokensSection()->Add(10, "coins");
    g_run.saveFinished = !orvel::SaveProfiles();
}

void SecondStart() {
    orvel::LoadProfiles();
    if (orvel::profileSections::Inventory* inventory = orvel::GetInventorySection())
        g_run.keys = inventory->GetCount("key", false);
    if (orvel::profileSections::Tokens* tokens = orvel::GetTokensSection()) g_run.available = tokens->Available();
    g_run.stored = StoredRecord();
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    ++g_run.frames;
    if (g_run.done) return;
    if (g_run.frames >= kGiveUpFrames) {
        g_run.gaveUp = g_run.done = true;
        HvGame::EndGame();
        return;
    }
    orvel::GameData* data = orvel::GameData::Existing();
    if (data == nullptr || data->IsLoading()) return;
    if (const orvel::resourceItems::InventoryItem* key = orvel::resourceItems::InventoryItem::Find("key")) {
        g_run.keyFound = true;
        g_run.price = key->GetPrice();
        g_run.limit = key->GetLimit();
        if (key->GetEnabled() != nullptr) g_run.enabled = key->GetEnabled()->GetName();
        if (key->GetDisabled() != nullptr) g_run.disabled = key->GetDisabled()->GetName();
    }
    if (g_run.second) {
        SecondStart();
    } else {
        FirstStart();
    }
    g_run.done = true;
    HvGame::EndGame();
}

class BundledInventory : public TGameRunTest {
protected:
    BundledInventory() : TGameRunTest("hv_game_inventory_") {}
    // One start of the game; false when there is no video driver.
    bool Run(bool second) {
        g_run = TInventoryRun();
        g_run.second = second;
        // Each start as the program makes it: the configuration (the install key
        // among it) and the game's identity (its encryption key) first.
        if (!second) return Play(&HvGame::OnAppDraw, &Update);
        LoadConfig();
        return PlayAgain(&HvGame::OnAppDraw, &Update);
    }
};

TEST_F(BundledInventory, TheKeyAndTokensOfAProfileOutliveTheProgram) {
    if (!Run(false)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log_;
    ASSERT_FALSE(g_run.gaveUp) << log_;
    EXPECT_TRUE(g_run.keyFound);
    EXPECT_EQ(g_run.price, 5u);
    EXPECT_EQ(g_run.limit, 1u);
    EXPECT_EQ(g_run.enabled, "key_on");
    EXPECT_EQ(g_run.disabled, "key_off");
    EXPECT_TRUE(g_run.firstAdd);
    EXPECT_FALSE(g_run.secondAdd);  // the limit of 1
    EXPECT_TRUE(g_run.saveFinished);
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;

    Run(true);
    EXPECT_EQ(exitCode_, 0) << log_;
    ASSERT_FALSE(g_run.gaveUp) << log_;
    EXPECT_EQ(g_run.keys, 1u) << log_;
    EXPECT_EQ(g_run.available, 10u);
    EXPECT_NE(g_run.stored.find("<section name=\"inventory\">\n\t\t<item name=\"key\" count=\"1\"/>"),
              std::string::npos)
        << g_run.stored;
    EXPECT_NE(g_run.stored.find("<section name=\"tokens\" spent=\"0\" mark_spent=\"0\">\n"
                                "\t\t<type name=\"coins\" total=\"10\" marked=\"0\"/>"),
              std::string::npos)
        << g_run.stored;
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
}

}  // namespace
}  // namespace CV50::gamerun
