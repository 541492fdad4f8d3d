// The action runner's cost per waiting run, and running immediate lists.
//
// BM_UpdateActionRuns steps 10,000 runs, each waiting at a one-action list;
// BM_ExecuteLoop calls Execute on the same 10,000 actions with their contexts
// and state slots directly. Goal: an update costs at most 2x the plain loop.
//
// BM_RunImmediateList runs a list of 20 actions that all finish at once
// 100,000 times through ActionList::Run. Goal: no allocation at all (the
// "allocs_per_run" counter reads 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/xmlreader.h"

namespace {

std::atomic<long> g_allocations{0};
long g_calls = 0;

constexpr int kRuns = 10000;

// Waits for ever; its slot holds a non-null mark.
class Waiting : public orvel::Action {
public:
    int Execute(const orvel::Context*, void** state) override {
        ++g_calls;
        *state = this;
        return orvel::kActionWait;
    }
    void Stop(const orvel::Context*, void** state) override { *state = nullptr; }
};

class Done : public orvel::Action {
public:
    int Execute(const orvel::Context*, void**) override {
        ++g_calls;
        return orvel::kActionDone;
    }
    void Stop(const orvel::Context*, void**) override {}
};
orvel::Action* CreateDone(orvel::XmlNode*) { return new Done; }
const int g_doneRegistration = orvel::RegisterAction("bench_done", &CreateDone);

struct WaitingRuns {
    std::vector<orvel::SharedPtr<orvel::ActionList>> lists;
    std::vector<orvel::Action*> actions;
    std::vector<orvel::Context> contexts;
    std::vector<void*> states;

    WaitingRuns() {
        for (int i = 0; i < kRuns; ++i) {
            auto* action = new Waiting;
            lists.push_back(orvel::MakeSingleActionList(action));
            actions.push_back(action);
            contexts.emplace_back(nullptr, nullptr);
            states.push_back(nullptr);
        }
    }
};

void BM_UpdateActionRuns(benchmark::State& state) {
    WaitingRuns runs;
    for (const auto& list : runs.lists) orvel::ActionList::Run(list, orvel::Context());
    orvel::UpdateActionRuns();
    for (auto _ : state) orvel::UpdateActionRuns();
    state.SetItemsProcessed(state.iterations() * kRuns);
    orvel::StopAllActionRuns();
    benchmark::DoNotOptimize(g_calls);
}
BENCHMARK(BM_UpdateActionRuns);

void BM_ExecuteLoop(benchmark::State& state) {
    WaitingRuns runs;
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) runs.actions[i]->Execute(&runs.contexts[i], &runs.states[i]);
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
    benchmark::DoNotOptimize(g_calls);
}
BENCHMARK(BM_ExecuteLoop);

orvel::SharedPtr<orvel::ActionList> ImmediateList() {
    std::string xml = "<l>";
    for (int i = 0; i < 20; ++i) xml += "<bench_done/>";
    xml += "</l>";
    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    orvel::XmlDocumentId id = 0;
    orvel::XmlNode* root = orvel::ParseXmlDocument("bench", buffer, buffer, xml.size(), false, &id);
    orvel::SharedPtr<orvel::ActionList> list = orvel::ActionList::Create(root, true);
    orvel::ReleaseXmlDocument(id);
    return list;
}

void BM_RunImmediateList(benchmark::State& state) {
    orvel::SharedPtr<orvel::ActionList> list = ImmediateList();
    if (!list || list->Size() != 20) {
        state.SkipWithError("the immediate list was not built");
        return;
    }
    const orvel::Context context;
    constexpr int kTimes = 100000;
    long before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kTimes; ++i) orvel::ActionList::Run(list, context);
    }
    state.counters["allocs_per_run"] =
        static_cast<double>(g_allocations.load() - before) / (static_cast<double>(state.iterations()) * kTimes);
    state.SetItemsProcessed(state.iterations() * kTimes);
    benchmark::DoNotOptimize(g_calls);
}
BENCHMARK(BM_RunImmediateList)->Iterations(1);

}  // namespace

// Every allocation of the program is counted. (GCC cannot see that new and delete here pair malloc and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
