// File layer speed: reading a large pack entry through TFile against a plain
// read of the same bytes, and resolving virtual names through the path map.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/file.h"
#include "engine/foundation/pack.h"
#include "engine/foundation/vpath.h"

namespace {

using namespace CV50;

// Keep this a whole multiple of kChunk: the data is written in full chunks, 50 of 1 MiB here,
// while the pack header declares exactly this many bytes.
constexpr uint32_t kEntryBytes = 50u * 1024 * 1024;
constexpr size_t kChunk = 1 << 20;

// Owns a temporary program folder holding one pack with a single entry. The destructor resets the
// file system before deleting, and rmdir removes only empty directories, so any further file
// created here needs its own unlink.
struct TBenchFolder {
    std::string root;
    std::string pack;
    uint32_t dataOffset = 0;

    TBenchFolder() {
        char pattern[] = "/tmp/hvfilebench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        root = pattern;
        mkdir((root + "/assets").c_str(), 0700);
        pack = root + "/assets/big.hvp";
        const std::string name = "Movies/Intro.bin";
        std::string header = "HVPK";
        // Appends the value low byte first whatever the host's byte order, so 1 becomes 01 00 00
        // 00.
        auto put32 = [&header](uint32_t v) {
            for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        put32(1);
        // The name's length takes one byte, which limits it to 255 characters; this one has 16.
        header.push_back(static_cast<char>(name.size()));
        header += name;
        // The 8 covers the two 32-bit fields still to be appended, offset and size, so the data
        // starts right behind them: 4 + 4 + 1 + 16 + 8 = 33.
        dataOffset = static_cast<uint32_t>(header.size() + 8);
        put32(dataOffset);
        put32(kEntryBytes);
        FILE* out = std::fopen(pack.c_str(), "wb");
        std::fwrite(header.data(), 1, header.size(), out);
        std::vector<char> block(kChunk);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        for (uint32_t written = 0; written < kEntryBytes; written += kChunk) std::fwrite(block.data(), 1, kChunk, out);
        std::fclose(out);
        SetFileProgramFolder(TString(root.c_str()));
        ResetFileSystem();
        ScanAssetDirectory(TString("assets"), TString());
    }
    ~TBenchFolder() {
        ResetFileSystem();
        unlink(pack.c_str());
        rmdir((root + "/assets").c_str());
        rmdir(root.c_str());
    }
};

TBenchFolder& Folder() {
    // Built on the first call and kept until exit, so both read benchmarks share one pack and its
    // writing stays outside their timed loops.
    static TBenchFolder folder;
    return folder;
}

void BM_PackEntryThroughTFile(benchmark::State& state) {
    Folder();
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        TFile file;
        // The entry is stored as "Movies/Intro.bin", so this open also relies on case being
        // ignored. It is inside the loop, so its cost is timed with the reads.
        if (!file.Open("movies/intro.bin", kFileRead)) {
            state.SkipWithError("entry does not open");
            break;
        }
        uint64_t total = 0;
        for (unsigned n; (n = file.Read(buffer.data(), kChunk)) > 0;) total += n;
        benchmark::DoNotOptimize(buffer.data());
        if (total != kEntryBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntryBytes);
}
BENCHMARK(BM_PackEntryThroughTFile)->Unit(benchmark::kMillisecond);

// The same bytes with read(2) from the pack file, the page cache warm as above.
void BM_PlainReadSameBytes(benchmark::State& state) {
    TBenchFolder& folder = Folder();
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        int fd = open(folder.pack.c_str(), O_RDONLY);
        // Skips the 33 header bytes so that both benchmarks read the same data.
        lseek(fd, folder.dataOffset, SEEK_SET);
        uint64_t total = 0;
        while (total < kEntryBytes) {
            // After a short read the remainder may be less than a chunk; the limit stops the read
            // at the entry's end.
            size_t want = kEntryBytes - total < kChunk ? kEntryBytes - total : kChunk;
            ssize_t n = read(fd, buffer.data(), want);
            if (n <= 0) break;
            total += static_cast<uint64_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
        if (total != kEntryBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntryBytes);
}
BENCHMARK(BM_PlainReadSameBytes)->Unit(benchmark::kMillisecond);

// 100,000 resolutions of mapped names, mixed case, over a map of 10,000 keys.
void BM_Resolve100kNames(benchmark::State& state) {
    ResetFileSystem();
    std::vector<TString> names;
    std::vector<std::pair<TString, TPathEntry>> entries;
    for (int i = 0; i < 10000; ++i) {
        char key[64];
        std::snprintf(key, sizeof(key), "images/level%02d/sprite_%05d.png", i % 40, i);
        entries.emplace_back(TString(key), TPathEntry{TString(key), TPathKind::kDisk});
        // Capitals at positions 0 and 7 make the looked-up name differ from its key: for i = 41,
        // "Images/Level01/sprite_00041.png" against "images/level01/sprite_00041.png".
        key[0] = 'I';
        key[7] = 'L';
        names.emplace_back(key);
    }
    SetMappedPaths(entries);
    for (auto _ : state) {
        size_t found = 0;
        for (int i = 0; i < 100000; ++i)
            found += ResolvePath(names[static_cast<size_t>(i) % names.size()], true).NotEmpty();
        benchmark::DoNotOptimize(found);
        if (found != 100000) state.SkipWithError("a name did not resolve");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
    // Folder() scans only once, so the pack is mapped again here for any read benchmark that runs
    // later.
    ResetFileSystem();
    ScanAssetDirectory(TString("assets"), TString());
}
BENCHMARK(BM_Resolve100kNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
