// Scene conditions and queued runs against the same work done by hand.
//
// BM_ConditionList runs a 40-action list (ten each of if_visible,
// if_has_attribute, if_name_matches and no_op, every condition resolving its
// sprite by name on a screen of 40 sprites) 10,000 times through
// ActionList::Run; BM_ConditionLoop makes the same 30 tests 10,000 times on
// sprites resolved beforehand. Goals: the list costs at most 3x the loop, and
// no allocation per run (the "allocs_per_run" counter reads 0).
//
// BM_QueueActionList runs queue_action_list over a set of 1,000 members, each
// member's run a one-action list; BM_RunLoop calls ActionList::Run for the
// same 1,000 contexts. Goal: at most 1.5x.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/screen.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace {

std::atomic<long> g_allocations{0};
long g_calls = 0;

constexpr int kSprites = 40;
constexpr int kRuns = 10000;
constexpr int kMembers = 1000;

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

orvel::SharedPtr<orvel::ActionList> ListOf(const std::string& xml) {
    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    buffer[xml.size()] = '\0';
    orvel::XmlDocumentId id = 0;
    orvel::XmlNode* root = orvel::ParseXmlDocument("bench", buffer, buffer, xml.size(), false, &id);
    orvel::SharedPtr<orvel::ActionList> list = orvel::ActionList::Create(root, true);
    orvel::ReleaseXmlDocument(id);
    return list;
}

// A screen of n sprites named door_0 ... with the attribute "w" at 1.
orvel::Screen* MakeScreen(int n) {
    auto* screen = new orvel::Screen("bench", false);
    for (int i = 0; i < n; ++i) {
        auto* sprite = new orvel::Sprite();
        sprite->SetName("door_" + std::to_string(i));
        sprite->SetLayer(screen);
        sprite->SetAttribute("w", 1.0f);
        screen->AppendSprite(sprite);
    }
    return screen;
}

void BM_ConditionList(benchmark::State& state) {
    orvel::Screen* screen = MakeScreen(kSprites);
    std::string xml = "<l>";
    for (int i = 0; i < 10; ++i) {
        const std::string a = "door_" + std::to_string(i);
        const std::string b = "door_" + std::to_string(10 + i);
        const std::string c = "door_" + std::to_string(20 + i);
        xml += "<if_visible sprite=\"" + a + "\"/><if_has_attribute sprite=\"" + b +
               "\" attribute=\"w\"/><if_name_matches sprite=\"" + c + "\" pattern=\"door*\"/><no_op/>";
    }
    xml += "</l>";
    orvel::SharedPtr<orvel::ActionList> list = ListOf(xml);
    if (!list || list->Size() != 40) {
        state.SkipWithError("the condition list was not built");
        return;
    }
    const orvel::Context context(screen, nullptr);
    orvel::ActionList::Run(list, context);  // attributes made on first use
    const long before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) orvel::ActionList::Run(list, context);
    }
    state.counters["allocs_per_run"] =
        static_cast<double>(g_allocations.load() - before) / (static_cast<double>(state.iterations()) * kRuns);
    state.SetItemsProcessed(state.iterations() * kRuns);
    delete screen;
}
BENCHMARK(BM_ConditionList);

void BM_ConditionLoop(benchmark::State& state) {
    orvel::Screen* screen = MakeScreen(kSprites);
    std::vector<orvel::Sprite*> sprites(screen->GetSprites().begin(), screen->GetSprites().end());
    const std::string attribute = "w";
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            int holds = 0;
            for (int i = 0; i < 10; ++i) {
                holds += sprites[i]->IsVisible();
                holds += sprites[10 + i]->GetAttribute(attribute) >= 1.0f;
                holds += orvel::WildcardMatch("door*", sprites[20 + i]->GetName());
            }
            benchmark::DoNotOptimize(holds);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRuns);
    delete screen;
}
BENCHMARK(BM_ConditionLoop);

struct Members {
    orvel::Screen* screen = MakeScreen(kMembers);
    orvel::SharedPtr<orvel::ActionList> one = ListOf("<l><bench_done/></l>");

    Members() {
        orvel::SpriteSet* set = screen->CreateSpriteSet("all");
        for (orvel::Sprite* sprite : screen->GetSprites()) set->Add(screen, sprite);
        screen->SetActionList("one", one);
    }
    ~Members() { delete screen; }
};

void BM_QueueActionList(benchmark::State& state) {
    Members members;
    orvel::SharedPtr<orvel::ActionList> queue =
        ListOf("<l><queue_action_list action_list=\"one\" sprite_set=\"all\"/></l>");
    const orvel::Context context(members.screen, nullptr);
    const long calls = g_calls;
    for (auto _ : state) orvel::ActionList::Run(queue, context);
    if (g_calls - calls != static_cast<long>(state.iterations()) * kMembers) state.SkipWithError("runs missing");
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_QueueActionList);

void BM_RunLoop(benchmark::State& state) {
    Members members;
    for (auto _ : state) {
        for (orvel::Sprite* sprite : members.screen->GetSprites()) {
            orvel::ActionList::Run(members.one, orvel::Context(members.screen, sprite));
        }
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_RunLoop);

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
