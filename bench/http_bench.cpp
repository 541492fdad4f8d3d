// A 10 MB reply written into a user file: through TSimpleHttp (its job thread,
// the file layer, the write-beside-and-rename) against a bare libcurl transfer
// writing with fwrite.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/foundation/vpath.h"
#include "engine/online/simplehttp.h"
#include "tests/engine/online/httpserver.h"

using namespace CV50;

namespace {

// 10 × 1,048,576 = 10,485,760 bytes.
constexpr size_t kReply = 10 << 20;

struct TBenchSetup {
    TBenchSetup() {
        // The process id keeps two runs at the same time out of each other's folder, which the
        // destructor deletes with all it holds.
        folder = std::filesystem::temp_directory_path() / ("hv_http_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        SetUserFolder(TString((folder.string() + "/").c_str()));
        server.SetReply(std::string(kReply, 'x'));
        // Done here once, before either benchmark makes a request, because both reach the server
        // through Setup().
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    ~TBenchSetup() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    TTestHttpServer server;
};

TBenchSetup& Setup() {
    static TBenchSetup setup;
    return setup;
}

// Each pass makes a new request object and polls it until it leaves kRunning. The 200 microsecond
// sleep means the end of a transfer can be noticed that much late, which is small beside a 10 MB
// reply.
void BM_SimpleHttpToUserFile(benchmark::State& state) {
    TBenchSetup& s = Setup();
    const TString url(s.server.Url().c_str());
    for (auto _ : state) {
        TSimpleHttp http;
        http.SetRequest(url, false, TString("user:reply.bin"));
        http.Start(TSimpleHttp::kNoCacheWrite);
        while (http.GetStatus() == TSimpleHttp::kRunning) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (http.GetStatus() != TSimpleHttp::kDone) state.SkipWithError("request failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReply));
}
// Wall time is what counts here: the job thread does the transfer while this one mostly sleeps, so
// this thread's CPU time would leave most of the work out.
BENCHMARK(BM_SimpleHttpToUserFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl passes a size of 1, so the item count fwrite returns is also the byte count. Returning
// fewer than it was given makes libcurl stop the transfer with an error.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

void BM_BareCurlFwrite(benchmark::State& state) {
    TBenchSetup& s = Setup();
    const std::string url = s.server.Url();
    const std::string path = (s.folder / "bare.bin").string();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("request failed");
        curl_easy_cleanup(curl);
        // Closing inside the loop puts the flush of the last buffered bytes into the measured
        // time.
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReply));
}
BENCHMARK(BM_BareCurlFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
