#pragma once
// Sound test helpers: Ogg Vorbis tones written at test time with libvorbisenc,
// the test's own vorbisfile decode of them, and a temporary folder that holds
// the files and the log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/tstring.h"

namespace CV50::soundtest {

struct TTone {
    double seconds = 1.0;
    int rate = 44100;
    int channels = 2;
    int serial = 1;
    // When >= 0, the last page claims this granule position (sample frames):
    // a stream that says it is longer or shorter than it is.
    int64_t claimedFrames = -1;
    float quality = 0.1f;  // higher: more pages
};

// An Ogg Vorbis file of a tone (a different frequency per channel).
std::vector<uint8_t> EncodeTone(const TTone& tone);
// Every PCM byte vorbisfile decodes from the bytes (16-bit signed little-endian).
std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& ogg);
// Interleaved 16-bit samples of a tone of frames frames, never silent at its start.
std::vector<int16_t> MakePcm(uint32_t frames, int channels, int rate);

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
