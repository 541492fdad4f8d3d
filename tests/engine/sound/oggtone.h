#pragma once
// Ogg Vorbis tones of known length, rate and channels, encoded with
// libvorbisenc for the sound tests and benchmarks.

#include <cstdint>
#include <vector>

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
    // When > 0, the identification header claims this rate in place of the
    // encoded one (its page's checksum made anew).
    int64_t claimedRate = 0;
};

// An Ogg Vorbis file of a tone (a different frequency per channel); empty
// when the encoder refuses the format.
std::vector<uint8_t> EncodeTone(const TTone& tone);
// Interleaved 16-bit samples of a tone of frames frames, never silent at its start.
std::vector<int16_t> MakePcm(uint32_t frames, int channels, int rate);

}  // namespace CV50::soundtest
