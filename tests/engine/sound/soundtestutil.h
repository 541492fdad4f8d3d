#pragma once
// Sound test helpers: the test's own vorbisfile decode of the tones, a
// temporary folder that holds the sound files and the log, and a wait for the
// sound thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/tstring.h"
#include "engine/sound/soundmanager.h"
#include "tests/engine/sound/oggtone.h"

namespace CV50::soundtest {

// Every PCM byte vorbisfile decodes from the bytes (16-bit signed little-endian).
std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& ogg);

// A temporary folder for sound files and the log ("logfile.txt").
class TSoundFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes to the file and returns its engine name ("::" + path).
    TString WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    TString Name(const std::string& name) const;
    std::string LogText() const;

    std::filesystem::path folder_;
};

// Waits until the sound thread has made `passes` more passes, for ten seconds at
// most (a busy machine); false if it has not. Inline: the framework's audio tests
// use it without this folder's sources.
inline bool WaitForSoundPasses(const TSoundManager& manager, uint32_t passes) {
    const uint32_t until = manager.GetPassCount() + passes;
    for (int i = 0; i < 2000 && manager.GetPassCount() < until; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return manager.GetPassCount() >= until;
}

}  // namespace CV50::soundtest
