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
enum TStep { kWaiting, kQuitting };

struct TInventoryRun : TStepRun<TStep> {
    bool second = false;  // the second start: load instead of create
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
TInventoryRun gRun;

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
    orvel::profilesections::Inventory* inventory = orvel::GetInventorySection();
    if (inventory == nullptr) return;
    gRun.firstAdd = inventory->Add("key", 1);
    gRun.secondAdd = inventory->Add("key", 1);
    orvel::GetTokensSection()->Add(10, "coins");
    gRun.saveFinished = !orvel::SaveProfiles();
}

void SecondStart() {
    orvel::LoadProfiles();
    if (orvel::profilesections::Inventory* inventory = orvel::GetInventorySection())
        gRun.keys = inventory->GetCount("key", false);
    if (orvel::profilesections::Tokens* tokens = orvel::GetTokensSection()) gRun.available = tokens->Available();
    gRun.stored = StoredRecord();
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    orvel::GameData* data = orvel::GameData::Existing();
    if (data == nullptr || data->IsLoading()) return;
    if (const orvel::resourceitems::InventoryItem* key = orvel::resourceitems::InventoryItem::Find("key")) {
        gRun.keyFound = true;
        gRun.price = key->GetPrice();
        gRun.limit = key->GetLimit();
        if (key->GetEnabled() != nullptr) gRun.enabled = key->GetEnabled()->GetName();
        if (key->GetDisabled() != nullptr) gRun.disabled = key->GetDisabled()->GetName();
    }
    if (gRun.second) {
        SecondStart();
    } else {
        FirstStart();
    }
    gRun.Next(kQuitting);
    hvgame::EndGame();
}

class BundledInventory : public TGameRunTest {
protected:
    BundledInventory() : TGameRunTest("hv_game_inventory_") {}
    // One start of the game; false when there is no video driver.
    bool Run(bool second) {
        gRun = TInventoryRun();
        gRun.second = second;
        // Each start as the program makes it: the configuration (the install key
        // among it) and the game's identity (its encryption key) first.
        if (!second) return Play(&hvgame::OnAppDraw, &Update);
        LoadConfig();
        return PlayAgain(&hvgame::OnAppDraw, &Update);
    }
};

TEST_F(BundledInventory, TheKeyAndTokensOfAProfileOutliveTheProgram) {
    if (!Run(false)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log_;
    ASSERT_FALSE(gRun.gaveUp) << log_;
    EXPECT_TRUE(gRun.keyFound);
    EXPECT_EQ(gRun.price, 5u);
    EXPECT_EQ(gRun.limit, 1u);
    EXPECT_EQ(gRun.enabled, "key_on");
    EXPECT_EQ(gRun.disabled, "key_off");
    EXPECT_TRUE(gRun.firstAdd);
    EXPECT_FALSE(gRun.secondAdd);  // the limit of 1
    EXPECT_TRUE(gRun.saveFinished);
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;

    Run(true);
    EXPECT_EQ(exitCode_, 0) << log_;
    ASSERT_FALSE(gRun.gaveUp) << log_;
    EXPECT_EQ(gRun.keys, 1u) << log_;
    EXPECT_EQ(gRun.available, 10u);
    EXPECT_NE(gRun.stored.find("<section name=\"inventory\">\n\t\t<item name=\"key\" count=\"1\"/>"), std::string::npos)
        << gRun.stored;
    EXPECT_NE(gRun.stored.find("<section name=\"tokens\" spent=\"0\" mark_spent=\"0\">\n"
                               "\t\t<type name=\"coins\" total=\"10\" marked=\"0\"/>"),
              std::string::npos)
        << gRun.stored;
    EXPECT_EQ(log_.find("Warning"), std::string::npos) << log_;
}

}  // namespace
}  // namespace CV50::gamerun
