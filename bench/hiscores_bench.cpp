// Awarding a medal rewrites the whole hiscore file safely (rebuilt, enciphered,
// written beside, flushed, renamed over): the 80th medal.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/vpath.h"
#include "engine/online/hiscores.h"

namespace {

using namespace CV50;

constexpr char kKey[] = "Zk3qTw8LpX2v";

struct TBenchFolder {
    std::string root;
    std::vector<uint8_t> seventyNine;  // the file holding 79 medals

    // The user folder and the key are set before any THvHiscores exists. The loop stops at
    // medal79, and the bytes built then are kept, so every pass can start from the same 79 medals.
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
    // rmdir removes only an empty folder, so the hiscore file has to go first.
    ~TBenchFolder() {
        unlink((root + "/hiscore.dat").c_str());
        rmdir(root.c_str());
    }
};

// Made on the first call and kept until exit, so the 79 awards run once, outside the timed loop.
TBenchFolder& Folder() {
    static TBenchFolder folder;
    return folder;
}

void BM_AwardEightiethMedal(benchmark::State& state) {
    TBenchFolder& folder = Folder();
    THvHiscores hiscores(true);
    for (auto _ : state) {
        // Reloading the 79 medals, untimed, makes medal80 new in each pass; otherwise the second
        // pass would award one already held.
        state.PauseTiming();
        hiscores.LoadFromBytes(folder.seventyNine.data(), folder.seventyNine.size());
        state.ResumeTiming();
        hiscores.AwardMedal(TString("medal80"), false, TString(""));
    }
}
BENCHMARK(BM_AwardEightiethMedal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
