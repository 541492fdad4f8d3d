#pragma once
// Sound test helpers: the test's own vorbisfile decode of the tones, and a
// temporary folder that holds the sound files and the log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/tstring.h"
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

}  // namespace CV50::soundtest
