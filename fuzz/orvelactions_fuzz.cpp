// Action lists from hostile bytes: the input picks registered elements,
// attribute names and values (from a vocabulary that reaches the fixture's
// sprites, sets, lists and clocks, or raw text) and nests lists; the list is
// built, run for an empty context and for a sprite of a small fixture screen,
// ticked a few frames and dropped with the screen. Left out: the screen
// loaders (add_screen, cache_screen, load_screen, set_screen), which read
// screens from files the fuzz scene has none of (add_screen would wait its ten
// seconds for each), and open_url, which hands a text to the desktop's browser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/event.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/screen.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/state/profile.h"

using namespace orvel;

namespace {

// As a layer file's sprite, on the layer's (the default) clock.
class FuzzSprite : public Sprite {
public:
    explicit FuzzSprite(const char* name) {
        SetName(name);
        SetClock(orvel::GetClock(CV50::TString()));
    }
};

uint32_t gNow = 1000;
uint32_t FuzzNow() { return gNow; }

const char* const kAttributes[] = {
    "sprite",
    "target",
    "layer",
    "duration",
    "angle",
    "alpha",
    "scale",
    "mode",
    "set",
    "sprite_set",
    "wait",
    "force",
    "block",
    "always",
    "gesture",
    "name",
    "cursor_mode",
    "count",
    "context",
    "pointer",
    "all",
    "lock",
    "attach_point",
    "cross_duration",
    "easing",
    "infinite",
    "move",
    "item",
    "progress_attribute",
    "start_actions",
    "end_actions",
    "clock",
    "amount",
    "attribute",
    "value",
    "color",
    "rate",
    "link",
    "sequence",
    "flipbook",
    "aspect",
    "size",
    "red",
    "modifier",
    "invert",
    "on",
    "toggle",
    "character",
    "force_int",
};
const char* const kValues[] = {
    "a",     "b",       "f",   "room:a", "(sprite)", "(layer)", "(cursor):a", "a~x",        "both",  "list",
    "room",  "nosuch",  "0",   "1",      "-1",       "0.05",    "-0.5",       "2",          "1e30",  "nan",
    "+90",   "*2",      "=-3", "/0",     "350",      "click",   "up|down",    "any",        "match", "none",
    "apply", "pen_*|x", "in",  "hp",     "",         "255",     "*1.1",       "4294967295",
};
const char* const kLists[] = {"complete", "starting", "interrupted", "not_started", "true", "false"};

// Text safe inside a double-quoted attribute.
std::string Attribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '"' && c != '<' && c != '>' && c != '&' && c != '\0') out += c;
    }
    return out;
}

struct Reader {
    std::string_view rest;
    bool Empty() const { return rest.empty(); }
    uint8_t Byte() {
        if (rest.empty()) return 0;
        const uint8_t b = uint8_t(rest[0]);
        rest.remove_prefix(1);
        return b;
    }
    std::string_view Raw(size_t most) {
        const size_t n = std::min<size_t>(most, rest.size());
        const std::string_view out = rest.substr(0, n);
        rest.remove_prefix(n);
        return out;
    }
};

const std::vector<std::string>& ElementNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        const std::set<std::string, std::less<>> skipped = {"add_screen", "cache_screen", "load_screen", "open_url",
                                                            "set_screen"};
        for (const auto& entry : ActionFactoryTable()) {
            if (!skipped.count(entry.first)) out.push_back(entry.first);
        }
        return out;
    }();
    return names;
}

// Up to `budget` elements, children nested up to three deep.
void BuildElements(Reader& in, std::string& xml, int depth, int& budget) {
    const std::vector<std::string>& names = ElementNames();
    while (!in.Empty() && budget > 0) {
        const uint8_t op = in.Byte();
        if (op == 0xFF) return;  // closes the current level
        --budget;
        const bool named = (op & 0x80) != 0;
        const std::string element = named ? kLists[op % std::size(kLists)] : names[op % names.size()];
        xml += "<" + element;
        const uint8_t attributes = in.Byte() % 5;
        for (uint8_t i = 0; i < attributes; ++i) {
            const uint8_t a = in.Byte();
            const uint8_t v = in.Byte();
            xml += std::string(" ") + kAttributes[a % std::size(kAttributes)] + "=\"";
            xml += v < 0xF0 ? std::string(kValues[v % std::size(kValues)]) : Attribute(in.Raw(v & 0x0F));
            xml += "\"";
        }
        if (depth < 3 && (in.Byte() & 1)) {
            xml += ">";
            BuildElements(in, xml, depth + 1, budget);
            xml += "</" + element + ">";
        } else {
            xml += "/>";
        }
    }
}

struct FixtureScreen {
    FixtureScreen() {
        screen = new Screen("room", false);
        for (const char* name : {"a", "b", "c"}) {
            auto* sprite = new FuzzSprite(name);
            sprite->SetLayer(screen);
            screen->AppendSprite(sprite);
        }
        auto* flipbook = new sprites::Flipbook(GetClock(CV50::TString()));
        flipbook->SetName("f");
        flipbook->SetLayer(screen);
        screen->AppendSprite(flipbook);
        screen->SetSize(800, 600, nullptr);
        SpriteSet* set = screen->CreateSpriteSet("both");
        set->Add(screen, screen->FindSprite("a"));
        set->Add(screen, screen->FindSprite("b"));
        PushLayer(screen);
    }
    ~FixtureScreen() { ClearScene(); }
    Screen* screen;
};

void Tick() {
    gNow += 17;
    UpdateFrameDelta();
    Dispatcher::Instance().ProcessQueue();
    UpdateActionRuns();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = (SetFrameworkTimeSource(&FuzzNow), true);
    (void)once;
    Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
    std::string xml = "<l>";
    int budget = 24;
    BuildElements(in, xml, 0, budget);
    xml += "</l>";

    char* buffer = static_cast<char*>(std::malloc(xml.size() + 1));
    std::memcpy(buffer, xml.data(), xml.size());
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("fuzz", buffer, buffer, xml.size(), false, &id);
    if (!root) return 0;
    {
        FixtureScreen fixture;
        SharedPtr<ActionList> list = ActionList::Create(root, true);
        ReleaseXmlDocument(id);
        fixture.screen->SetActionList("list", list);
        ActionList::Run(list, kEmptyContext);
        ActionList::Run(list, Context(fixture.screen, fixture.screen->FindSprite("a")));
        for (int i = 0; i < 8; ++i) Tick();
    }
    StopAllActionRuns();
    UpdateActionRuns();
    Dispatcher::Instance().DropAll();
    // What profile actions made goes as at the game's shutdown.
    ShutdownProfiles();
    return 0;
}
