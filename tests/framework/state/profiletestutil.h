#pragma once
// A real profile store in a temporary user folder, opened by InitProfiles and
// closed by ShutdownProfiles, with the stored values at hand.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/foundation/config.h"
#include "engine/foundation/prefs.h"
#include "engine/foundation/vpath.h"
#include "framework/sound/audio.h"
#include "framework/state/profile.h"
#include "framework/state/profilestore.h"

namespace orvel {

class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/profile_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        CV50::SetUserFolder(CV50::TString(root_.c_str()));
        CV50::RemoveMappedPath("user:prefsdb.dat");
        savedKey_ = CV50::GetConfig(CV50::TString(CV50::configkey::kEncryptionKey));
        CV50::SetConfig(CV50::TString(CV50::configkey::kEncryptionKey), CV50::TString("ProfileTestKey"));
        ResetAudioVolumes();
        ASSERT_TRUE(InitProfiles());
    }
    void TearDown() override {
        ShutdownProfiles();
        CV50::SetConfig(CV50::TString(CV50::configkey::kEncryptionKey), savedKey_);
        CV50::SetUserFolder(CV50::TString());
        CV50::RemoveMappedPath("user:prefsdb.dat");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A new run: the store closed and opened again, then loaded.
    void Restart(bool load = true) {
        ShutdownProfiles();
        ResetAudioVolumes();
        ASSERT_TRUE(InitProfiles());
        if (load) LoadProfiles();
    }
    CV50::TPrefsDB& Db() { return *GetUserPrefs(); }
    std::string StoredXml(int record) {
        const int n = Db().GetBytes(CV50::TString("orvelxml"), nullptr, 0, record);
        if (n <= 0) return std::string();
        std::string bytes(size_t(n), '\0');
        Db().GetBytes(CV50::TString("orvelxml"), bytes.data(), n, record);
        return bytes;
    }
    int StoredInt(const char* key, int record, int fallback = -99) {
        return Db().GetInt(CV50::TString(key), fallback, record);
    }
    // Slot and saved text of a profile made, activated and saved.
    static Profile* MakeSaved(int32_t slot, const std::u16string& name) {
        EXPECT_TRUE(CreateProfile(slot, name));
        EXPECT_TRUE(ActivateProfile(slot));
        EXPECT_FALSE(SaveProfiles());
        return GetProfileBySlot(slot);
    }

    std::filesystem::path root_;
    CV50::TString savedKey_;
};

}  // namespace orvel
