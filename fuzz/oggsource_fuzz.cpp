// Opens arbitrary bytes as an Ogg Vorbis source, streamed from a memory file
// and from an in-memory copy, reads it whole and through seeks, and decodes it
// into a TMemDataSource: no read may run past what it was asked for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/foundation/file.h"
#include "engine/foundation/pack.h"
#include "engine/sound/sounddatasource.h"

namespace {

// Enough to reach every code path without spending the run on one huge stream.
constexpr uint32_t kMaxBytesRead = 4u << 20;

void Check(bool condition) {
    if (!condition) abort();
}

void Exercise(CV50::TSoundDataSource& source, uint32_t seed) {
    static std::vector<uint8_t> buffer(65536 + 64);
    const uint64_t total = source.GetTotalBytes();
    uint32_t position = 0;
    uint32_t read = 0;
    while (read < kMaxBytesRead) {
        const uint32_t count = 1 + (seed = seed * 1103515245u + 12345u) % 65536;
        buffer[count] = 0x5A;
        const uint32_t n = source.Read(buffer.data(), position, count);
        Check(n <= count && buffer[count] == 0x5A);
        Check(uint64_t(position) + n <= total);
        if (n == 0) break;
        position += n;
        read += n;
    }
    for (int i = 0; i < 8 && total > 0; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto at = static_cast<uint32_t>(seed % (total + 16));
        const uint32_t count = 1 + (seed >> 7) % 4096;
        const uint32_t n = source.Read(buffer.data(), at, count);
        Check(n <= count && (n == 0 || uint64_t(at) + n <= total));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CV50;
    static const uint8_t kEmpty = 0;
    const CV50::TString name("fuzz/input.ogg");
    RegisterMemoryFile(name, size > 0 ? data : &kEmpty, static_cast<unsigned>(size));
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size && i < 64; ++i) seed = (seed ^ data[i]) * 16777619u;
    for (bool streamed : {true, false}) {
        TOggDataSource source;
        if (!source.Open(name, streamed)) continue;
        const int32_t channels = source.GetChannels();
        Check(channels >= 1 && channels <= 8);
        Check(source.GetRate() >= 1);
        Check(source.GetTotalBytes() % (uint64_t(channels) * 2) == 0);
        Exercise(source, seed);
        if (source.GetTotalBytes() <= kMaxBytesRead) {
            TMemDataSource memory(source);
            Check(memory.GetTotalBytes() <= source.GetTotalBytes());
            Exercise(memory, seed + 1);
        }
    }
    RegisterMemoryFile(name, nullptr, 0);
    return 0;
}
