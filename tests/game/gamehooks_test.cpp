/*
 * Checks the game's identity defaults on top of a settings file, and that the encryption key stays
 * out of the log. Each case writes a settings.xml into a scratch folder, loads it and then applies
 * the defaults, the order that lets a key from the settings win. The configuration table, log
 * folder and user folder are shared by the whole process, so they are reset between cases and
 * after each test.
 */
#include "game/gamehooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/log.h"
#include "engine/foundation/prefs.h"
#include "engine/foundation/vpath.h"

namespace hvgame {
namespace {

using namespace CV50;
namespace fs = std::filesystem;

class GameIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("hv_identity_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        TConfigTable::Instance().Clear();
    }
    void TearDown() override {
        // Logging and preferences are pointed away from the scratch folder before it is deleted.
        SetLogFolder(nullptr);
        SetUserFolder(TString());
        TConfigTable::Instance().Clear();
        fs::remove_all(dir_);
    }

    // settings.xml as LoadConfig reads it, then the game's identity.
    void StartWith(const std::string& settings) {
        const fs::path file = dir_ / "settings.xml";
        std::ofstream(file) << settings;
        ASSERT_TRUE(LoadConfigFile(TString(("::" + file.string()).c_str())));
        ApplyGameDefaults();
    }

    std::string LogText() const {
        std::ifstream in(dir_ / "log" / "logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(GameIdentity, TheGamesKeyIsADefaultThatSettingsKeep) {
    struct Case {
        const char* settings;
        const char* key;
    };
    const Case cases[] = {
        {"<settings><encryptionkey>S3ttingsK3yx</encryptionkey></settings>", "S3ttingsK3yx"},
        {"<settings><width>800</width></settings>", kDefaultEncryptionKey},
        {"<settings><encryptionkey/></settings>", kDefaultEncryptionKey},  // empty is no key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Without this the first case's key would still be set in the second, which expects the
        // built-in one.
        TConfigTable::Instance().Clear();
        StartWith(c.settings);
        EXPECT_EQ(GetConfig(configkey::kEncryptionKey).View(), c.key);
        EXPECT_EQ(GetConfig(configkey::kGameName).View(), kGameName);
        EXPECT_EQ(GetConfig(configkey::kPublisher).View(), kPublisher);
        EXPECT_EQ(GetConfig(configkey::kHvGameHandle).View(), kGameHandle);
    }
}

// The key's users (cheat mode, the preferences database) with verbose logging on:
// neither the settings' key nor the built-in one reaches the log.
TEST_F(GameIdentity, TheKeyNeverReachesTheLog) {
    for (const char* key : {"S3ttingsK3yx", ""}) {
        SCOPED_TRACE(key);
        TConfigTable::Instance().Clear();
        SetLogFolder((dir_ / "log").c_str());
        StartWith(std::string("<settings><encryptionkey>") + key + "</encryptionkey><cheatcode>AAAA</cheatcode>" +
                  "<computerid>pc</computerid></settings>");
        // Verbose logging has to be on, or a log without the key would prove little.
        ASSERT_TRUE(GetConfigFlag(configkey::kVerboseDebug));
        SetUserFolder(TString(dir_.c_str()));
        {
            // The inner block destroys the database before the log is read, so anything its
            // destructor logs is searched too.
            TPrefsDB prefs(true);
            prefs.SetString("name", "Ann", 0, true);
            EXPECT_EQ(prefs.GetString("name", "?", 0), TString("Ann"));
        }
        TEncryption cipher;
        cipher.SetKey(GetConfig(configkey::kEncryptionKey));
        EXPECT_EQ(cipher.Encrypt(nullptr, -1, nullptr, 0, false), TEncryption::kFailed);  // logs a line
        SetLogFolder(nullptr);
        const std::string log = LogText();
        // Guards the two searches below, which would pass on an empty or absent log.
        EXPECT_FALSE(log.empty());
        EXPECT_EQ(log.find("S3ttingsK3yx"), std::string::npos) << log;
        EXPECT_EQ(log.find(kDefaultEncryptionKey), std::string::npos) << log;
        // The next key starts with a new log, so its checks see only its own lines.
        fs::remove_all(dir_ / "log");
    }
}

}  // namespace
}  // namespace hvgame
