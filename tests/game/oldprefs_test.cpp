// An old preferences file met by the game's start, end to end (the real hooks
// and assets on SDL's offscreen driver): an old file of another install key is
// imported and its values reach the game (its full-screen value "0", a
// window); a crafted file whose rows would take gigabytes fails the import, is
// moved aside, and the game runs, then and at the next start.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/app/application.h"
#include "engine/foundation/config.h"
#include "engine/foundation/prefs.h"
#include "framework/state/profilestore.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

constexpr char kCommandLine[] = "--multiple options=fixedstep=1&encryptionkey=FixtureKey12&closeafterframes=90";

struct TSeen {
    bool updated = false;
    bool fullscreen = true;
};
TSeen gSeen;

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (GetApplication() != nullptr) {
        gSeen.updated = true;
        // The full-screen choice the game's store reads (SDL's offscreen driver has
        // no window modes of its own; the display-mode test runs on an X server).
        if (CV50::TPrefsDB* prefs = orvel::GetUserPrefs())
            gSeen.fullscreen = prefs->GetInt(TString("fullscreen"), 1, CV50::TPrefsDB::kGlobalValues) != 0;
    }
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class GameOldPrefs : public TGameRunTest {
protected:
    GameOldPrefs() : TGameRunTest("hv_game_oldprefs_") {}
    fs::path UserFolder() const { return root_ / "data" / "Halvane" / "tarnwick-final"; }
    void PutOldFile(const fs::path& from) {
        fs::create_directories(UserFolder());
        fs::copy_file(from, UserFolder() / "prefsdb.dat");
    }
    // One start; the part of the log it wrote.
    bool Start(bool again, std::string* log) {
        const std::string before = LogText();
        gSeen = TSeen();
        if (again) {
            SetConfig(configkey::kProgramDir, (root_ / "program").string().append("/").c_str());
            hvgame::ApplyGameDefaults();
        }
        if (!Play(&hvgame::OnAppDraw, &Update, kCommandLine)) return false;
        *log = log_.rfind(before, 0) == 0 ? log_.substr(before.size()) : log_;
        return true;
    }
    int UsersRows() const {
        sqlite3* db = nullptr;
        int n = -1;
        if (sqlite3_open_v2((UserFolder() / "prefsdb.dat").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM users;", -1, &q, nullptr) == SQLITE_OK &&
                sqlite3_step(q) == SQLITE_ROW)
                n = sqlite3_column_int(q, 0);
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return n;
    }
};

TEST_F(GameOldPrefs, AnImportedFileIsReadByTheGame) {
    PutOldFile(fs::path(HV_SOURCE_DIR) / "tests/engine/foundation/fixtures/metakit/prefs-basic.dat");
    std::string log;
    if (!Start(false, &log)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_EQ(CountOf(log, "Imported the old preferences file"), 1) << log;
    EXPECT_NE(log.find("1 installs, 5 globals, 3 users"), std::string::npos) << log;
    EXPECT_NE(log.find("take this installation's key"), std::string::npos) << log;
    EXPECT_TRUE(gSeen.updated);
    EXPECT_FALSE(gSeen.fullscreen) << log;  // the imported fullscreen "0"
    EXPECT_EQ(UsersRows(), 3);

    ASSERT_TRUE(Start(true, &log));
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_EQ(CountOf(log, "Imported"), 0) << log;
    EXPECT_TRUE(gSeen.updated);
    EXPECT_FALSE(gSeen.fullscreen);
    EXPECT_EQ(UsersRows(), 3);
}

TEST_F(GameOldPrefs, ACraftedFileIsMovedAsideAndTheGameRuns) {
    const fs::path crafted = fs::path(HV_SOURCE_DIR) / "fuzz/corpus/metakit/crafted-subviews-12k.dat";
    PutOldFile(crafted);
    std::string log;
    if (!Start(false, &log)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_EQ(CountOf(log, "ERROR: "), 1) << log;
    EXPECT_NE(log.find("moved to"), std::string::npos) << log;
    EXPECT_EQ(ReadWhole(UserFolder() / "prefsdb.dat.bad"), ReadWhole(crafted));

    ASSERT_TRUE(Start(true, &log));
    EXPECT_EQ(exitCode_, 0) << log;
    EXPECT_EQ(CountOf(log, "ERROR"), 0) << log;
    EXPECT_FALSE(fs::exists(UserFolder() / "prefsdb.dat.bad2"));
}

}  // namespace
}  // namespace CV50::gamerun
