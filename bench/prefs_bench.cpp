// Preferences database: committed writes (one SQLite transaction each) and
// reads, which are served from memory. Goal: reads above 1M/s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/foundation/config.h"
#include "engine/foundation/prefs.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/vpath.h"

namespace {

using CV50::TPrefsDB;
using CV50::TString;

// A database in a fresh user folder, with three player records and player 1 current.
class BenchDatabase {
public:
    BenchDatabase() {
        char pattern[] = "/tmp/prefs_bench_XXXXXX";
        root_ = mkdtemp(pattern);
        CV50::SetUserFolder(TString(root_.c_str()));
        CV50::SetConfig(TString(CV50::ConfigKey::kEncryptionKey), TString("B3nchKeyText"));
        db_ = std::make_unique<TPrefsDB>(true);
        for (int user = 0; user < 3; ++user) {
            db_->SetInt("soundlevel", 500 + user, user, true);
        }
        db_->SetCurrentUser(1);
    }
    ~BenchDatabase() {
        db_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TPrefsDB& Db() { return *db_; }

private:
    std::string root_;
    std::unique_ptr<TPrefsDB> db_;
};

void BM_PrefsSetIntCommitted(benchmark::State& state) {
    BenchDatabase bench;
    int i = 0;
    for (auto _ : state) {
        bench.Db().SetInt("soundlevel", i++, 2, true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrefsSetIntCommitted)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reads of another player's record: a lookup and a decryption each.
void BM_PrefsGetIntUserRecord(benchmark::State& state) {
    BenchDatabase bench;
    int sum = 0;
    for (auto _ : state) {
        sum += bench.Db().GetInt("soundlevel", 750, 2);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrefsGetIntUserRecord)->Iterations(10000);

// Reads of the current player's record, through its cache.
void BM_PrefsGetIntCurrentUser(benchmark::State& state) {
    BenchDatabase bench;
    int sum = 0;
    for (auto _ : state) {
        sum += bench.Db().GetInt("soundlevel", 750, -2);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrefsGetIntCurrentUser)->Iterations(10000);

}  // namespace

int main(int argc, char** argv) {
    CV50::RegisterThreadIndex();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
