// Attribute displays: 50 displays, each watching one of 200 sprites that post
// one attribute update per tick, against the same posts and dispatch reaching
// one handler of the benchmark that refreshes the updated sprite's display
// directly, in the same run.
//
// Goal: the displays take at most 2x the time of the direct handler. The
// ratio is printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratioreporter.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/screen.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/screenItems/displays.h"

namespace {

constexpr int kSprites = 200;
constexpr int kDisplays = 50;

struct TScene {
    TScene() : screen(new orvel::Screen("bench", false)) {
        for (int i = 0; i < kSprites; ++i) {
            auto* sprite = new orvel::Sprite();
            sprite->SetName("s" + std::to_string(i));
            screen->AppendSprite(sprite);
            sprites.push_back(sprite);
        }
        for (int i = 0; i < kDisplays; ++i) {
            auto* text = new orvel::sprites::String(screen, nullptr, nullptr);
            text->SetName("t" + std::to_string(i));
            screen->AppendSprite(text);
            texts.push_back(text);
        }
    }
    ~TScene() {
        orvel::EventDestroyingLayer::Fire(orvel::EventDestroyingLayerArgListType(screen));
        delete screen;
        orvel::Dispatcher::Instance().DropAll();
    }
    // Display i watches sprite 4 i.
    orvel::Sprite* Watched(int display) const { return sprites[size_t(display) * (kSprites / kDisplays)]; }
    void Tick(float value) {
        for (orvel::Sprite* sprite : sprites) sprite->SetAttribute("v", value);
        orvel::Dispatcher::Instance().ProcessQueue();
    }

    orvel::Screen* screen;
    std::vector<orvel::Sprite*> sprites;
    std::vector<orvel::sprites::String*> texts;
};

void BM_AttributeDisplays(benchmark::State& state) {
    TScene scene;
    for (int i = 0; i < kDisplays; ++i) {
        std::string xml = "<attribute_display attribute=\"v\" string=\"t" + std::to_string(i) + "\" sprite=\"s" +
                          std::to_string(i * (kSprites / kDisplays)) + "\"/>";
        orvel::XmlDocumentId id = 0;
        orvel::XmlNode* element =
            orvel::ParseXmlDocument("bench", nullptr, xml.data(), uint32_t(xml.size()), false, &id);
        orvel::screenItems::AttributeDisplay::Create(element, scene.screen);
        orvel::ReleaseXmlDocument(id);
    }
    float value = 0.0f;
    for (auto _ : state) scene.Tick(value += 1.0f);
    state.SetItemsProcessed(state.iterations() * kSprites);
    benchmark::DoNotOptimize(scene.texts.back()->GetPrefixText().size());
}
BENCHMARK(BM_AttributeDisplays)->Unit(benchmark::kMicrosecond);

void BM_DirectHandler(benchmark::State& state) {
    TScene scene;
    std::unordered_map<const orvel::Sprite*, orvel::sprites::String*> shown;
    for (int i = 0; i < kDisplays; ++i) shown[scene.Watched(i)] = scene.texts[size_t(i)];
    orvel::EventConnection connection = orvel::EventConnection::Connect<orvel::EventSpriteAttributeUpdatedArgListType>(
        [&shown](const orvel::EventSpriteAttributeUpdatedArgListType& args) {
            auto it = shown.find(args.sprite.Raw());
            if (it == shown.end()) return;
            orvel::Sprite* sprite = args.sprite.Get();
            if (sprite) it->second->SetPrefixFloat(sprite->GetAttribute("v"), u",", 3, 1);
        });
    float value = 0.0f;
    for (auto _ : state) scene.Tick(value += 1.0f);
    state.SetItemsProcessed(state.iterations() * kSprites);
    benchmark::DoNotOptimize(scene.texts.back()->GetPrefixText().size());
}
BENCHMARK(BM_DirectHandler)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter(false);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto displays = reporter.times.find("BM_AttributeDisplays");
    auto direct = reporter.times.find("BM_DirectHandler");
    if (displays != reporter.times.end() && direct != reporter.times.end() && direct->second > 0.0) {
        const double ratio = displays->second / direct->second;
        std::printf("BM_AttributeDisplays against BM_DirectHandler: %.2fx the time (goal at most 2x) %s\n", ratio,
                    ratio <= 2.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
