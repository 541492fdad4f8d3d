// Reference strings resolved through a stack of 10 layers.
//
// BM_ObjectRefPath resolves "menu:name~a~b" (the layer "menu" in the middle of
// the stack, two attachments deep) 100,000 times; BM_ObjectRefMaps does the
// same lookups by hand: the layer by name, the sprite in the layer, then the
// two attachments. BM_ActionListRefBare resolves a bare list name from the top
// layer whose list lives in the bottom one; BM_ActionListMaps walks the same
// ten list maps by hand. Goal: each reference within 3x of its hand-written lookups.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"

namespace {

using namespace orvel;

constexpr int kResolutions = 100000;

class BenchLayer : public Layer {
public:
    explicit BenchLayer(const std::string& name) : Layer(name, false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

struct Stack {
    Stack() {
        for (int i = 0; i < 10; ++i) {
            auto* layer = new BenchLayer(i == 5 ? "menu" : "layer" + std::to_string(i));
            for (const char* name : {"name", "a", "b", "c", "d", "e"}) {
                auto* sprite = new Sprite;
                sprite->SetName(name);
                sprite->SetLayer(layer);
                layer->AppendSprite(sprite);
            }
            if (i == 0)
                layer->SetActionList("list", SharedPtr<ActionList>(new ActionList(static_cast<Action*>(nullptr))));
            PushLayer(layer);
            layers.push_back(layer);
        }
        Layer* menu = layers[5];
        menu->FindSprite("name")->BindSprite(menu, menu->FindSprite("a"), "a");
        menu->FindSprite("a")->BindSprite(menu, menu->FindSprite("b"), "b");
        // The same links, as the hand-written lookups keep them.
        links[menu->FindSprite("name")]["a"] = menu->FindSprite("a");
        links[menu->FindSprite("a")]["b"] = menu->FindSprite("b");
    }
    ~Stack() { ClearScene(); }
    std::vector<Layer*> layers;
    std::map<const Sprite*, std::map<std::string, Sprite*, std::less<>>> links;
};

Stack& TheStack() {
    static Stack stack;
    return stack;
}

void BM_ObjectRefPath(benchmark::State& state) {
    Stack& stack = TheStack();
    const ObjectRef ref("menu:name~a~b");
    const Context context(stack.layers.back(), nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kResolutions; ++i) benchmark::DoNotOptimize(ref.Resolve(context));
    }
}
BENCHMARK(BM_ObjectRefPath)->Unit(benchmark::kMillisecond);

void BM_ObjectRefMaps(benchmark::State& state) {
    Stack& stack = TheStack();
    const std::string layerName = "menu";
    const std::string names[] = {"name", "a", "b"};
    for (auto _ : state) {
        for (int i = 0; i < kResolutions; ++i) {
            Layer* layer = nullptr;
            for (Layer* l : stack.layers) {
                if (l->GetName() == layerName) {
                    layer = l;
                    break;
                }
            }
            Sprite* sprite = layer->FindSprite(names[0]);
            for (int k = 1; k < 3 && sprite; ++k) {
                auto host = stack.links.find(sprite);
                auto it = host->second.find(names[k]);
                sprite = it != host->second.end() ? it->second : nullptr;
            }
            benchmark::DoNotOptimize(sprite);
        }
    }
}
BENCHMARK(BM_ObjectRefMaps)->Unit(benchmark::kMillisecond);

void BM_ActionListRefBare(benchmark::State& state) {
    Stack& stack = TheStack();
    const ActionListRef ref("list", false);
    const Context context(stack.layers.back(), nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kResolutions; ++i) benchmark::DoNotOptimize(ref.Resolve(context).Get());
    }
}
BENCHMARK(BM_ActionListRefBare)->Unit(benchmark::kMillisecond);

void BM_ActionListMaps(benchmark::State& state) {
    Stack& stack = TheStack();
    const std::string name = "list";
    for (auto _ : state) {
        for (int i = 0; i < kResolutions; ++i) {
            SharedPtr<ActionList> found;
            for (auto it = stack.layers.rbegin(); it != stack.layers.rend(); ++it) {
                if (const SharedPtr<ActionList>* entry = (*it)->FindActionListEntry(name)) {
                    found = *entry;
                    break;
                }
            }
            benchmark::DoNotOptimize(found.Get());
        }
    }
}
BENCHMARK(BM_ActionListMaps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
