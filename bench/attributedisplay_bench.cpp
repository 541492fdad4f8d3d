// Attribute displays: 50 displays, each watching one of 200 sprites that post
// one attribute update per tick.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/screen.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/screenitems/displays.h"

namespace {

constexpr int kSprites = 200;
constexpr int kDisplays = 50;

// Builds the sprites to watch and the texts to write to, named s0, s1 and so on and t0, t1 and so
// on, because the displays' XML refers to them by name.
struct TScene {
    TScene() : screen(new orvel::Screen("bench", false)) {
        for (int i = 0; i < kSprites; ++i) {
            auto* sprite = new orvel::Sprite();
            sprite->SetName(std::string("s").append(std::to_string(i)));
            screen->AppendSprite(sprite);
            sprites.push_back(sprite);
        }
        for (int i = 0; i < kDisplays; ++i) {
            auto* text = new orvel::sprites::String(screen, nullptr, nullptr);
            text->SetName(std::string("t").append(std::to_string(i)));
            screen->AppendSprite(text);
            texts.push_back(text);
        }
    }
    ~TScene() {
        // Fired while the screen still exists, so that listeners can let go of it before the
        // delete; events still queued are dropped last.
        orvel::EventDestroyingLayer::Fire(orvel::EventDestroyingLayerArgListType(screen));
        delete screen;
        orvel::Dispatcher::Instance().DropAll();
    }
    void Tick(float value) {
        // Setting the attribute queues the updates and ProcessQueue delivers them, so a timed tick
        // covers both posting and handling.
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
        std::string xml = "<attribute_display attribute=\"v\" string=\"t";
        // Spreads the displays over the sprites with a step of 200 / 50 = 4: display 3 writes to
        // t3 and watches s12.
        xml += std::to_string(i) + "\" sprite=\"s" + std::to_string(i * (kSprites / kDisplays)) + "\"/>";
        orvel::XmlDocumentId id = 0;
        orvel::XmlNode* element =
            orvel::ParseXmlDocument("bench", nullptr, xml.data(), uint32_t(xml.size()), false, &id);
        orvel::screenitems::AttributeDisplay::Create(element, scene.screen);
        // Released before the local string holding the parsed text goes out of scope.
        orvel::ReleaseXmlDocument(id);
    }
    float value = 0.0f;
    for (auto _ : state) scene.Tick(value += 1.0f);
    // Counts posted updates, 200 a tick, though only 50 of the sprites have a display.
    state.SetItemsProcessed(state.iterations() * kSprites);
    benchmark::DoNotOptimize(scene.texts.back()->GetPrefixText().size());
}
BENCHMARK(BM_AttributeDisplays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
