// Awarding a medal rewrites the whole hiscore file safely (rebuilt, enciphered,
// written beside, flushed, renamed over). Goal: the 80th medal within 1.3x of a
// bare print, encipher, write, fsync and rename of the same bytes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/vpath.h"
#include "engine/online/hiscores.h"

namespace {

using namespace CV50;

constexpr char kKey[] = "Zk3qTw8LpX2v";

struct TBenchFolder {
    std::string root;
    std::vector<uint8_t> seventyNine;  // the file holding 79 medals

    TBenchFolder() {
        char pattern[] = "/tmp/hvhiscorebench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        root = pattern;
        SetUserFolder(TString(root.c_str()));
        SetConfig(TString("encryptionkey"), TString(kKey));
        THvHiscores hiscores(false);
        for (int i = 1; i < 80; ++i)
            hiscores.AwardMedal(TString(("medal" + std::to_string(i)).c_str()), false, TString(""));
        seventyNine = hiscores.BuildFile();
    }
    ~TBenchFolder() {
        unlink((root + "/hiscore.dat").c_str());
        rmdir(root.c_str());
    }
};

TBenchFolder& Folder() {
    static TBenchFolder folder;
    return folder;
}

void BM_AwardEightiethMedal(benchmark::State& state) {
    TBenchFolder& folder = Folder();
    THvHiscores hiscores(true);
    for (auto _ : state) {
        state.PauseTiming();
        hiscores.LoadFromBytes(folder.seventyNine.data(), folder.seventyNine.size());
        state.ResumeTiming();
        hiscores.AwardMedal(TString("medal80"), false, TString(""));
    }
}
BENCHMARK(BM_AwardEightiethMedal)->Unit(benchmark::kMicrosecond);

void BM_BarePrintEncipherWriteRename(benchmark::State& state) {
    TBenchFolder& folder = Folder();
    const std::string path = folder.root + "/bare.dat";
    TEncryption cipher;
    cipher.SetKey(TString(kKey));
    for (auto _ : state) {
        std::string text = "<?xml version=\"1.0\"?>\n<medals user=\"\">\n";
        char line[160];
        for (int i = 1; i <= 80; ++i) {
            std::snprintf(line, sizeof line,
                          "    <medal medalname=\"medal%d\" type=\"game\" mode=\"\" gameData=\"\" submit=\"0\" />\n",
                          i);
            text += line;
        }
        text += "</medals>\n";
        std::vector<uint8_t> bytes((text.size() + 1) / 8 * 8 + 8 + 8);
        cipher.Encrypt(text.c_str(), static_cast<int>(text.size() + 1), bytes.data(), static_cast<int>(bytes.size()),
                       false);
        const int fd = open((path + ".tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(fd, bytes.data(), bytes.size()) < 0) abort();
        fsync(fd);
        close(fd);
        rename((path + ".tmp").c_str(), path.c_str());
    }
    unlink(path.c_str());
}
BENCHMARK(BM_BarePrintEncipherWriteRename)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
