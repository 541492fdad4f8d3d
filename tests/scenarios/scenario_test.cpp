// Runs every scenario under tests/scenarios/actions/<family>/<case>/, one test
// each: the bundled game in this process (its hooks, SDL's offscreen driver, a
// fixed step) on a copy of the bundled assets with the case's own files laid
// over them and its screen first in the screen sequence, the profile store in
// a scratch user folder. Input goes in through SDL at the frames the scenario
// names; its checks run after the update of their frame (a pixel check on the
// frame drawn after it). A failure names the scenario file, the line and what
// was found. The reader of the files has its own table of malformed lines.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/urlopener.h"
#include "engine/foundation/vpath.h"
#include "engine/online/hiscores.h"
#include "engine/online/gamestate.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/xmlwriter.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/sound/audio.h"
#include "framework/state/assessment.h"
#include "framework/state/profile.h"
#include "framework/state/sections.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"
#include "tests/scenarios/scenarioassets.h"
#include "tests/scenarios/scenariofile.h"
#include "tests/xvfb.h"

namespace CV50::scenarios {
namespace {

namespace fs = std::filesystem;
using namespace CV50::gamerun;

// Updates the start screen is given to load.
constexpr int kLoadFrames = 600;
// A pixel check's default allowance per colour channel.
constexpr int kPixelTolerance = 16;
// A position check's allowance, in layer units.
constexpr float kPositionTolerance = 0.5f;
constexpr int kAlphaTolerance = 8;
constexpr int kVolumeTolerance = 2;

fs::path ScenarioRoot() { return fs::path(HV_SOURCE_DIR) / "tests" / "scenarios"; }

struct TCase {
    std::string kind, family, name;  // kind: "actions" or "elements"
    fs::path dir;
    // The scenario's text when it does not come from the folder's scenario.txt.
    std::string text;
    std::string File() const {
        if (kind.empty()) return name;
        return "tests/scenarios/" + kind + "/" + family + "/" + name + "/scenario.txt";
    }
};

// Every case folder that holds a scenario.txt, in name order: the actions'
// cases by family, the other elements' by area.
std::vector<TCase> FindCases() {
    std::vector<TCase> cases;
    for (const char* kind : {"actions", "elements"}) {
        const fs::path root = ScenarioRoot() / kind;
        if (!fs::is_directory(root)) continue;
        for (const auto& family : fs::directory_iterator(root)) {
            if (!family.is_directory()) continue;
            for (const auto& dir : fs::directory_iterator(family.path()))
                if (fs::is_regular_file(dir.path() / "scenario.txt"))
                    cases.push_back(
                        {kind, family.path().filename().string(), dir.path().filename().string(), dir.path(), {}});
        }
    }
    std::sort(cases.begin(), cases.end(), [](const TCase& a, const TCase& b) { return a.dir < b.dir; });
    return cases;
}

// How a failure names the case's parameter.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.File(); }

// family_case for an action's case, elements_area_case for another element's.
std::string TestName(const testing::TestParamInfo<TCase>& info) {
    std::string name = info.param.family + "_" + info.param.name;
    if (info.param.kind != "actions") name = info.param.kind + "_" + name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// An input of the run at one update: pushed after the update before it, so
// that the platform hands it over before its own update.
struct TInput {
    enum Kind { kMove, kPress, kRelease, kKey, kText, kClose, kFocus, kUnfocus, kTerminate } kind;
    int x = 0, y = 0;
    std::string text;
};

std::string Hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof(text), "#%06X", rgb & 0xFFFFFFu);
    return text;
}

class TScenarioRun;

struct TState {
    TScenarioRun* test = nullptr;
    TScenario scenario;
    std::string file;
    std::multimap<int, TInput> inputs;
    bool started = false, ended = false;
    int waited = 0, frame = 0;
    // Every instance each wave has started since the run began.
    std::map<std::string, std::vector<orvel::SoundInstancePtr>> plays;
    // The addresses handed to the system's opener, which the run never starts.
    std::vector<std::string> urls;
    // The process's resident memory when the start screen had loaded, in kB.
    long startRssKb = -1;
};
TState gState;

class TScenarioRun : public TGameRunTest, public testing::WithParamInterface<TCase> {
protected:
    TScenarioRun() : TGameRunTest("hvscenario", TAssets::kEmpty) {}
    void TearDown() override {
        // The configuration outlives the run: the next case starts without this one's keys.
        for (const auto& [key, value] : gState.scenario.config) SetConfig(TString(key.c_str()), TString(""));
        SetUrlSpawner(nullptr);
        gState = TState();
        TGameRunTest::TearDown();
    }

    // Plays the case; its failures are the test's.
    void RunCase(const TCase& c);

public:
    void Fail(const TScenarioLine& line, const std::string& found) {
        ADD_FAILURE() << gState.file << ":" << line.line << ": " << line.text << "\n  " << found;
    }
    std::string Log() const { return LogText(); }
};

// --- the run's hooks ---

orvel::Sprite* ResolveSprite(const std::string& ref) {
    orvel::Layer* layer = orvel::FindLayer(gState.scenario.screen);
    const orvel::Context context(layer, nullptr, nullptr);
    return orvel::ObjectRef(ref).Resolve(context);
}

// The newest sound of the declared wave, or the declared stream's, that plays now.
orvel::SoundInstancePtr PlayingSound(const std::string& name) {
    if (const orvel::Wave* wave = orvel::FindWave(name)) {
        const std::vector<orvel::SoundInstancePtr>& instances = wave->Instances();
        for (auto it = instances.rbegin(); it != instances.rend(); ++it)
            if (*it && !(*it)->IsStopped()) return *it;
        return {};
    }
    const orvel::SoundInstancePtr instance = StreamInstance(orvel::FindStream(name));
    return instance && !instance->IsStopped() ? instance : orvel::SoundInstancePtr();
}

// Whether text is the pattern, where each "*" stands for any run of characters.
bool TextMatches(std::string_view text, std::string_view pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string_view::npos) return text == pattern;
    if (text.substr(0, star) != pattern.substr(0, star)) return false;
    for (size_t from = star; from <= text.size(); ++from)
        if (TextMatches(text.substr(from), pattern.substr(star + 1))) return true;
    return false;
}

// A "VmRSS" or "VmHWM" figure of /proc/self/status, in kB; -1 when unreadable.
long ProcessMemoryKb(const std::string& field) {
    std::istringstream status(ReadText("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Makes the process's peak resident memory (VmHWM) start over from what it holds now,
// which is kept: a memory check measures the peak's growth from here, so that what
// the sanitizers and the earlier cases of this process hold does not count.
void StartMemoryPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    gState.startRssKb = ProcessMemoryKb("VmRSS");
}

// The section of the saved profile a saved check names (name='...'), or the
// whole text when it names none: what a failure shows.
std::string SavedSection(const std::string& saved, const std::string& check) {
    const size_t named = check.find("<section name='");
    if (named == std::string::npos) return saved;
    const size_t nameEnd = check.find('\'', named + 15);
    const std::string head =
        check.substr(named, nameEnd == std::string::npos ? std::string::npos : nameEnd + 1 - named);
    const size_t from = saved.find(head);
    if (from == std::string::npos) return saved;
    return saved.substr(from, saved.find("<section ", from + 1) - from);
}

bool RecordUrl(const TString&, const TString& url) {
    gState.urls.emplace_back(url.View());
    return true;
}

// What a check found that it did not expect; empty when it holds.
std::string Check(const TScenarioLine& line) {
    const std::string& c = line.command;
    const std::vector<std::string>& a = line.args;
    if (c == "log" && a.size() == 2) {
        const std::string log = gState.test->Log();
        int count = 0;
        for (size_t at = log.find(a[0]); at != std::string::npos; at = log.find(a[0], at + 1)) ++count;
        if (count == std::stoi(a[1])) return "";
        return "the log holds it " + std::to_string(count) + " times";
    }
    if (c == "log" || c == "nolog") {
        const bool present = gState.test->Log().find(a[0]) != std::string::npos;
        if (present == (c == "log")) return "";
        return present ? "the log holds it" : "no log line holds it";
    }
    if (c == "flag" || c == "noflag") {
        const orvel::profilesections::Flags* flags = orvel::GetFlagsSection();
        if (flags == nullptr) return "no profile is active";
        const bool set = flags->Has(a[0]);
        if (set == (c == "flag")) return "";
        return set ? "the flag is set" : "the flag is not set";
    }
    if (c == "top") {
        orvel::Layer* top = orvel::GetTopLayer();
        const std::string name = top != nullptr ? top->GetName() : std::string("(none)");
        return name == a[0] ? "" : "the top layer is " + name;
    }
    if (c == "layers") {
        const std::vector<std::string> names = StackNames();
        if (names == a) return "";
        std::string found = "the stack is";
        for (const std::string& name : names) found += " " + name;
        return found;
    }
    if (c == "wave" || c == "nowave") {
        const bool played = !gState.plays[a[0]].empty();
        if (played == (c == "wave")) return "";
        return played ? "the wave played" : "the wave did not play";
    }
    if (c == "voices") {
        // Counted over every sound the wave started, not the wave's own list:
        // a sound dropped from the list but left playing is still heard.
        const std::vector<orvel::SoundInstancePtr>& plays = gState.plays[a[0]];
        const long playing = std::count_if(plays.begin(), plays.end(), [](const orvel::SoundInstancePtr& instance) {
            return instance && !instance->IsStopped();
        });
        if (playing == line.Int(1)) return "";
        return std::to_string(playing) + " sounds of it play";
    }
    if (c == "medal" || c == "nomedal") {
        // The file as the next start reads it, not the running service's lists.
        const CV50::THvHiscores stored(false);
        bool held = false;
        for (const auto& [user, medals] : stored.Medals())
            for (const CV50::THvHiscores::Medal& medal : medals) held = held || medal.medalname.View() == a[0];
        if (held == (c == "medal")) return "";
        return held ? "the hiscore file holds the medal" : "the hiscore file does not hold the medal";
    }
    if (c == "incache") {
        for (const orvel::Layer* layer : orvel::GetCachedLayers()) {
            if (layer->GetName() != a[0]) continue;
            return layer->IsLoading() ? "the screen is cached but still loading" : "";
        }
        return "no cached screen has the name";
    }
    if (c == "url") {
        const bool opened = std::find(gState.urls.begin(), gState.urls.end(), a[0]) != gState.urls.end();
        return opened ? "" : "the address was not opened (" + std::to_string(gState.urls.size()) + " others were)";
    }
    if (c == "cached" || c == "nocached") {
        const bool cached = bool(orvel::GetFlipbook(a[0], a[1], true));
        if (cached == (c == "cached")) return "";
        return cached ? "the flipbook is cached" : "the flipbook is not cached";
    }
    if (c == "stream" || c == "nostream") {
        const orvel::SoundInstancePtr instance = StreamInstance(orvel::FindStream(a[0]));
        const bool playing = instance && !instance->IsStopped();
        if (playing == (c == "stream")) return "";
        return playing ? "the stream plays" : "the stream does not play";
    }
    if (c == "volume" || c == "stopped") {
        const orvel::SoundInstancePtr instance = PlayingSound(a[0]);
        if (c == "stopped") return instance ? "a sound of it plays" : "";
        if (!instance) return "no sound of it plays";
        const int32_t level = Level(instance);
        if (level == kNoLevel) return "its sound has no output";
        // The output's level back to the volume it was set from, 0-255.
        const int heard = level <= -5000 ? 0 : int(std::lround(255.0 * (1.0 + level / 5000.0)));
        const int tolerance = a.size() > 2 ? line.Int(2) : kVolumeTolerance;
        if (std::abs(heard - line.Int(1)) <= tolerance) return "";
        return "it is heard at " + std::to_string(heard);
    }
    if (c == "state") {
        CV50::TGameState* store = CV50::TGameState::GetInstance();
        if (store == nullptr) return "there is no game state";
        const std::string value(store->GetState(TString(a[0].c_str())).View());
        return value == a[1] ? "" : "the value is \"" + value + "\"";
    }
    if (c == "memory") {
        const long peak = ProcessMemoryKb("VmHWM");
        if (gState.startRssKb < 0 || peak < 0) return "the process's memory cannot be read";
        const long grownMb = (peak - gState.startRssKb) / 1024;
        if (grownMb < line.Int(0)) return "";
        return "the peak grew by " + std::to_string(grownMb) + " MB";
    }
    if (c == "drops") {
        const orvel::profilesections::QOLVAProfile* record = orvel::GetQOLVAProfileSection();
        if (record == nullptr) return "no profile is active";
        const uint32_t drops = record->GetTokenDrops();
        return drops == uint32_t(line.Int(0)) ? "" : "the token drops are " + std::to_string(drops);
    }
    if (c == "saved") {
        orvel::Profile* profile = orvel::GetActiveProfile();
        if (profile == nullptr) return "no profile is active";
        // As the store saves: the sections first store what they keep elsewhere.
        profile->BeforeSave();
        // Unindented, on one line: a check can hold a section's name and what it holds.
        orvel::XmlWriter writer("", "", "");
        profile->WriteProfileSections(writer);
        // Quoted text cannot hold a double quote: the saved one reads as a single one.
        std::string saved = writer.GetBuffer()->ToString();
        std::replace(saved.begin(), saved.end(), '"', '\'');
        if (saved.find(a[0]) != std::string::npos) return "";
        return "the saved profile does not hold it; it holds\n  " + SavedSection(saved, a[0]);
    }
    // The sprite checks.
    orvel::Sprite* sprite = ResolveSprite(a[0]);
    if (c == "gone") return sprite == nullptr ? "" : "the sprite exists";
    if (sprite == nullptr) return "no such sprite";
    if (c == "exists") return "";
    if (c == "visible") return sprite->IsVisible() ? "" : "the sprite is hidden";
    if (c == "hidden") return sprite->IsVisible() ? "the sprite is shown" : "";
    if (c == "position") {
        const orvel::FloatPoint p = sprite->GetPosition();
        if (std::fabs(p.x - line.Int(1)) <= kPositionTolerance && std::fabs(p.y - line.Int(2)) <= kPositionTolerance)
            return "";
        std::ostringstream found;
        found << "the sprite is at " << p.x << " " << p.y;
        return found.str();
    }
    if (c == "alpha") {
        const int alpha = int(sprite->GetColor() >> 24);
        const int tolerance = line.args.size() > 2 ? line.Int(2) : kAlphaTolerance;
        if (std::abs(alpha - line.Int(1)) <= tolerance) return "";
        return "the sprite's alpha is " + std::to_string(alpha);
    }
    if (c == "string") {
        orvel::sprites::String* text = orvel::AsString(sprite);
        if (text == nullptr) return "the sprite is no text sprite";
        std::u16string shown;
        text->GetText(shown);
        const std::string utf8(WideToUtf8(shown).View());
        return TextMatches(utf8, a[1]) ? "" : "the text is \"" + utf8 + "\"";
    }
    return "unknown check";
}

void PushInput(const TInput& input) {
    switch (input.kind) {
        case TInput::kMove: PushMotion(input.x, input.y); break;
        // The game reads the pointer's place from the mouse state, not from the
        // button's event: the pointer goes there first.
        case TInput::kPress:
        case TInput::kRelease:
            PushMotion(input.x, input.y);
            PushButton(input.kind == TInput::kPress, input.x, input.y);
            break;
        case TInput::kText: PushText(input.text.c_str()); break;
        case TInput::kClose: PushClose(); break;
        case TInput::kFocus: PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); break;
        case TInput::kUnfocus: PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST); break;
        // As from kill: the game's own handler takes it.
        case TInput::kTerminate: kill(getpid(), SIGTERM); break;
        case TInput::kKey:
            for (bool down : {true, false}) {
                SDL_Event e{};
                e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
                e.key.keysym.scancode = SDL_GetScancodeFromName(input.text.c_str());
                e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
                SDL_PushEvent(&e);
            }
            break;
    }
}

void PushInputsFor(int frame) {
    const auto range = gState.inputs.equal_range(frame);
    for (auto it = range.first; it != range.second; ++it) PushInput(it->second);
}

void RecordAllPlays() {
    for (auto& [name, seen] : gState.plays) RecordPlays(name, seen);
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (gState.ended) return;
    if (!gState.started) {
        if (Topmost(gState.scenario.screen.c_str()) != nullptr || LoadedScreen(gState.scenario.screen.c_str())) {
            gState.started = true;
            StartMemoryPeak();
            PushInputsFor(1);
        } else if (++gState.waited > kLoadFrames) {
            ADD_FAILURE() << gState.file << ": the screen \"" << gState.scenario.screen << "\" did not load within "
                          << kLoadFrames << " updates";
            gState.ended = true;
            hvgame::EndGame();
        }
        return;
    }
    // The update after the last frame's draw ends the run.
    if (gState.frame >= gState.scenario.frames) {
        gState.ended = true;
        hvgame::EndGame();
        return;
    }
    ++gState.frame;
    RecordAllPlays();
    for (const TScenarioLine& line : gState.scenario.lines) {
        if (line.frame != gState.frame || line.IsInput() || line.IsPixelCheck() || line.command == "quit") continue;
        const std::string found = Check(line);
        if (!found.empty()) gState.test->Fail(line, found);
    }
    PushInputsFor(gState.frame + 1);
}

void Draw() {
    std::vector<const TScenarioLine*> checks;
    if (gState.started && !gState.ended)
        for (const TScenarioLine& line : gState.scenario.lines)
            if (line.frame == gState.frame && line.IsPixelCheck()) checks.push_back(&line);
    Pixels frame;
    const bool taken = DrawFrame(!checks.empty(), frame);
    for (const TScenarioLine* line : checks) {
        if (!taken) {
            gState.test->Fail(*line, "the frame could not be read back");
            continue;
        }
        unsigned expected = 0;
        ParseColor(line->args[2], expected);
        const int tolerance = line->args.size() > 3 ? line->Int(3) : kPixelTolerance;
        const int x = line->Int(0), y = line->Int(1);
        if (x < 0 || y < 0 || x >= 800 || y >= 600) {
            gState.test->Fail(*line, "the point is outside the 800 x 600 layer");
            continue;
        }
        const uint32_t found = ScreenAt(frame, x, y);
        if (Distance(found, expected) > tolerance) gState.test->Fail(*line, "the pixel is " + Hex(found));
    }
}

// The inputs of the scenario's lines by the update they go in before; a click
// is a move, then the press two updates later and the release two after that.
void PlanInputs() {
    for (const TScenarioLine& line : gState.scenario.lines) {
        if (!line.IsInput()) continue;
        const std::string& c = line.command;
        if (c == "key" || c == "text") {
            gState.inputs.emplace(line.frame, TInput{c == "key" ? TInput::kKey : TInput::kText, 0, 0, line.args[0]});
            continue;
        }
        if (c == "close" || c == "focus" || c == "unfocus" || c == "terminate") {
            const TInput::Kind kind = c == "close"     ? TInput::kClose
                                      : c == "focus"   ? TInput::kFocus
                                      : c == "unfocus" ? TInput::kUnfocus
                                                       : TInput::kTerminate;
            gState.inputs.emplace(line.frame, TInput{kind, 0, 0, ""});
            continue;
        }
        const int x = line.Int(0), y = line.Int(1);
        if (c == "move" || c == "click") gState.inputs.emplace(line.frame, TInput{TInput::kMove, x, y, ""});
        if (c == "press") gState.inputs.emplace(line.frame, TInput{TInput::kPress, x, y, ""});
        if (c == "release") gState.inputs.emplace(line.frame, TInput{TInput::kRelease, x, y, ""});
        if (c == "click") {
            gState.inputs.emplace(line.frame + 2, TInput{TInput::kPress, x, y, ""});
            gState.inputs.emplace(line.frame + 4, TInput{TInput::kRelease, x, y, ""});
        }
    }
}

void TScenarioRun::RunCase(const TCase& c) {
    gState = TState();
    gState.test = this;
    gState.file = c.File();
    std::string error;
    ASSERT_TRUE(ParseScenario(c.text.empty() ? ReadText(c.dir / "scenario.txt") : c.text, gState.scenario, error))
        << gState.file << ": " << error;
    for (const TScenarioLine& line : gState.scenario.lines)
        if (line.command == "wave" || line.command == "nowave" || line.command == "voices") gState.plays[line.args[0]];
    PlanInputs();
    ASSERT_TRUE(LayOutScenarioAssets(AssetsFolder(), c.dir, gState.scenario.screen))
        << "the bundled screen sequence has no intro step";
    for (const auto& [key, value] : gState.scenario.config) SetConfig(TString(key.c_str()), TString(value.c_str()));
    // A desktop of its own: an X server of that size, SDL's x11 driver on it.
    std::optional<test::TXvfb> xvfb;
    test::TX11Environment x11;
    if (!gState.scenario.desktop.empty()) {
        xvfb.emplace(gState.scenario.desktop + "x24");
        if (!xvfb->Start()) GTEST_SKIP() << "Xvfb cannot start for the desktop " << gState.scenario.desktop;
        x11.Use(xvfb->Name());
    }
    SetUrlSpawner(&RecordUrl);
    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    EXPECT_EQ(exitCode_, 0) << gState.file << ": the game's exit code\n" << log_;
    // The game quit by itself when the run did not end it.
    const bool quit = !gState.ended;
    bool quitExpected = false;
    for (const TScenarioLine& line : gState.scenario.lines) {
        if (line.command == "quit") {
            quitExpected = true;
            if (!quit)
                Fail(line, "the game did not quit");
            else if (gState.frame > line.frame)
                Fail(line, "the game quit after frame " + std::to_string(gState.frame));
        } else if (line.frame > gState.frame && line.command != "terminate") {
            // A signal goes in after the update before its frame: the game may quit before that frame.
            Fail(line, "the run ended at frame " + std::to_string(gState.frame) + " before this check");
        }
    }
    if (quit && !quitExpected) ADD_FAILURE() << gState.file << ": the game quit by itself after frame " << gState.frame;
    if (gState.scenario.allowWarnings) return;
    std::istringstream log(log_);
    for (std::string line; std::getline(log, line);)
        if (line.find("ERROR") != std::string::npos || line.find("Warning") != std::string::npos ||
            line.find("No file") != std::string::npos)
            ADD_FAILURE() << gState.file << ": the log holds (write \"allow warnings\" if it is meant):\n  " << line;
}

TEST_P(TScenarioRun, Passes) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, TScenarioRun, testing::ValuesIn(FindCases()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TScenarioRun);

// --- the walk-through docs/second-room.md ---

// A code block of a page with the label line before it: "`PATH`:" (the whole
// file), "`PATH`, before `TEXT`:" (added to the bundled file before its last
// TEXT) or "`PATH`, in place of `TEXT`:" (replacing TEXT in the bundled file).
struct TPageBlock {
    std::string path, how, text, block;
};

std::vector<TPageBlock> LabelledBlocks(const std::string& page) {
    std::vector<TPageBlock> blocks;
    std::istringstream lines(page);
    std::string label;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("```", 0) != 0) {
            if (!line.empty()) label = line;
            continue;
        }
        std::string block;
        for (std::string inner; std::getline(lines, inner) && inner.rfind("```", 0) != 0;) block += inner + "\n";
        // `PATH`[, before|in place of `TEXT`]:
        if (label.size() < 4 || label[0] != '`' || label.back() != ':') continue;
        const size_t pathEnd = label.find('`', 1);
        TPageBlock b{label.substr(1, pathEnd - 1), "", "", block};
        const std::string rest = label.substr(pathEnd + 1, label.size() - pathEnd - 2);
        for (const char* how : {"before", "in place of"}) {
            const std::string head = std::string(", ") + how + " `";
            if (rest.rfind(head, 0) == 0 && rest.back() == '`') {
                b.how = how;
                b.text = rest.substr(head.size(), rest.size() - head.size() - 1);
            }
        }
        if (b.how.empty() && !rest.empty()) continue;
        blocks.push_back(b);
        label.clear();
    }
    return blocks;
}

class TSecondRoomPage : public TScenarioRun {
protected:
    // The page's files and snippets applied to the bundled files, in a case
    // folder of their own; the scenario and the game data's first step apart.
    void Apply(const fs::path& dir) {
        const fs::path bundled = fs::path(HV_SOURCE_DIR) / "assets";
        for (const TPageBlock& b : LabelledBlocks(ReadText(fs::path(HV_SOURCE_DIR) / "docs" / "second-room.md"))) {
            if (b.path == "scenario.txt") {
                scenario_ = b.block;
                continue;
            }
            if (b.path == "gamedata.ols") {
                firstStep_ = b;
                continue;
            }
            std::string text = b.block;
            if (b.how == "before") {
                text = ReadText(bundled / b.path);
                const size_t at = text.rfind(b.text);
                ASSERT_NE(at, std::string::npos) << b.path << " does not hold " << b.text;
                text.insert(at, b.block);
            }
            ASSERT_TRUE(b.how.empty() || b.how == "before") << b.path << ": " << b.how;
            fs::create_directories((dir / b.path).parent_path());
            WriteText(dir / b.path, text);
            files_.push_back(b.path);
        }
    }
    std::string scenario_;
    TPageBlock firstStep_;
    std::vector<std::string> files_;
};

// The page's steps on a copy of the sample: the room's new door, the second
// room solved (the door opens, one star), the way back, and a second visit
// that pays nothing more.
TEST_F(TSecondRoomPage, PlaysOnTheSample) {
    const fs::path dir = fs::path(testing::TempDir()) / ("second_room_" + std::to_string(getpid()));
    fs::remove_all(dir);
    Apply(dir);
    ASSERT_FALSE(scenario_.empty()) << "the page has no scenario.txt block";
    EXPECT_EQ(files_, (std::vector<std::string>{"room/room.orl", "room/room.ols", "second/second.orl",
                                                "second/door.ofp", "second/second.ols"}));
    // The tutorial scenario plays the very same second room.
    const fs::path tutorial = ScenarioRoot() / "elements" / "tutorial" / "second_room";
    for (const char* file : {"second/second.orl", "second/door.ofp", "second/second.ols"})
        EXPECT_EQ(ReadText(tutorial / file), ReadText(dir / file)) << file << " differs from the page's";
    RunCase({"", "", "docs/second-room.md (scenario.txt)", dir, scenario_});
    fs::remove_all(dir);
}

// The page's headless check: the game data's first step becomes the new
// room, which loads without a missing file, a warning or an error.
TEST_F(TSecondRoomPage, StartsInTheNewRoom) {
    const fs::path dir = fs::path(testing::TempDir()) / ("second_room_start_" + std::to_string(getpid()));
    fs::remove_all(dir);
    Apply(dir);
    ASSERT_EQ(firstStep_.how, "in place of") << "the page has no first step for gamedata.ols";
    std::string data = ReadText(fs::path(HV_SOURCE_DIR) / "assets" / "gamedata.ols");
    const size_t at = data.find(firstStep_.text);
    ASSERT_NE(at, std::string::npos) << "gamedata.ols does not hold " << firstStep_.text;
    std::string step = firstStep_.block;
    if (!step.empty() && step.back() == '\n') step.pop_back();
    data.replace(at, firstStep_.text.size(), step);
    WriteText(dir / "gamedata.ols", data);
    RunCase({"", "", "docs/second-room.md (the headless check)", dir,
             "screen second\nframes 30\nat 30 top second\nat 30 pixel 700 300 #ff0000\n"});
    fs::remove_all(dir);
}

// --- the reader ---

TEST(ScenarioFile, ReadsHeaderAndTimedLines) {
    TScenario s;
    std::string error;
    ASSERT_TRUE(
        ParseScenario("# a comment\nscreen stage\nframes 30\n"
                      "at 1 click 400 300   # the lever\n"
                      "at 30 pixel 10 20 #FF8000 4\n"
                      "at 30 log \"fade done\"\n"
                      "at 2 layers stage popup\n"
                      "at 3 string label \"1,234 tokens\"\n",
                      s, error))
        << error;
    EXPECT_EQ(s.screen, "stage");
    EXPECT_EQ(s.frames, 30);
    ASSERT_EQ(s.lines.size(), 5u);
    EXPECT_EQ(s.lines[0].command, "click");
    EXPECT_EQ(s.lines[0].args, (std::vector<std::string>{"400", "300"}));
    EXPECT_EQ(s.lines[1].args, (std::vector<std::string>{"10", "20", "#FF8000", "4"}));
    EXPECT_EQ(s.lines[2].args, (std::vector<std::string>{"fade done"}));
    EXPECT_EQ(s.lines[2].line, 6);
    EXPECT_EQ(s.lines[3].args, (std::vector<std::string>{"stage", "popup"}));
    EXPECT_EQ(s.lines[4].args, (std::vector<std::string>{"label", "1,234 tokens"}));
}

TEST(ScenarioFile, ReadsConfigLinesAndStateTexts) {
    TScenario s;
    std::string error;
    ASSERT_TRUE(
        ParseScenario("screen a\nconfig glimmet 1\nconfig version \"1.0 beta\"\nframes 5\n"
                      "at 2 state Level \"two words\"\nat 3 state Level \"\"\n",
                      s, error))
        << error;
    EXPECT_EQ(s.config, (std::vector<std::pair<std::string, std::string>>{{"glimmet", "1"}, {"version", "1.0 beta"}}));
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0].args, (std::vector<std::string>{"Level", "two words"}));
    EXPECT_EQ(s.lines[1].args, (std::vector<std::string>{"Level", ""}));
}

TEST(ScenarioFile, MalformedLinesNameTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"frames 10\n", "line 1: no screen line"},
        {"screen a\n", "line 1: no frames line"},
        {"screen a\nscreen b\n", "line 2: a second screen line"},
        {"screen a\nframes 0\n", "line 2: frames takes a number of updates, at least 1"},
        {"screen a\nat 1 click 1 1\nframes 5\n", "line 2: frames must come before the first at line"},
        {"screen a\nframes 5\nat 6 top a\n", "line 3: frame 6 is past the last frame, 5"},
        {"screen a\nframes 5\nat 0 top a\n", "line 3: frames are counted from 1"},
        {"screen a\nframes 5\nconfig glimmet\n", "line 3: config takes a key and a value"},
        {"screen a\nframes 5\nwait 3\n",
         "line 3: unknown line \"wait\" (screen, frames, config, desktop, allow warnings or at)"},
        {"screen a\nframes 5\nat 2 clack 1 2\n", "line 3: unknown command \"clack\""},
        {"screen a\nframes 5\nat 2 click 1\n", "line 3: click lacks an argument"},
        {"screen a\nframes 5\nat 2 click 1 2 3\n", "line 3: click has too many arguments"},
        {"screen a\nframes 5\nat 2 click x 2\n", "line 3: click: \"x\" is not a whole number"},
        {"screen a\nframes 5\nat 2 pixel 1 2 red\n", "line 3: pixel: \"red\" is not a colour #RRGGBB"},
        {"screen a\nframes 5\nat 2 log \"open\n", "line 3: a quote is not closed"},
        {"screen a\nframes 5\nat 2 flag \"a b\"\n", "line 3: flag: a name is wanted, not quoted text"},
        {"screen a\nframes 5\nat 2 key Nokey\n", "line 3: key: no key is named \"Nokey\""},
        {"screen a\nframes 5\nat two top a\n", "line 3: at takes a frame number and a command"},
        {"screen a\nframes 5\nat 2 layers\n", "line 3: layers lacks an argument"},
        {"screen a\nframes 5\nat 2 volume hum loud\n", "line 3: volume: \"loud\" is not a whole number"},
        {"screen a\nframes 5\nat 2 state Visits\n", "line 3: state lacks an argument"},
        {"screen a\nframes 5\nat 2 string \"a b\" c\n", "line 3: string: a name is wanted, not quoted text"},
        {"screen a\nframes 5\nat 2 drops many\n", "line 3: drops: \"many\" is not a whole number"},
        {"screen a\nframes 5\nat 2 voices many\n", "line 3: voices lacks an argument"},
        {"screen a\nframes 5\nat 2 close now\n", "line 3: close has too many arguments"},
        {"screen a\nframes 5\nat 2 terminate now\n", "line 3: terminate has too many arguments"},
        {"screen a\nframes 5\nat 2 log\n", "line 3: log lacks an argument"},
        {"screen a\nframes 5\nat 2 log Warning many\n", "line 3: log: \"many\" is not a whole number"},
        {"screen a\nframes 5\nat 2 string label\n", "line 3: string lacks an argument"},
        {"screen a\nframes 5\nat 2 cached objects\n", "line 3: cached lacks an argument"},
        {"screen a\ndesktop 1600\nframes 5\n", "line 2: desktop takes a size, WIDTHxHEIGHT"},
        {"screen a\ndesktop x900\nframes 5\n", "line 2: desktop takes a size, WIDTHxHEIGHT"},
        {"screen a\ndesktop -5x900\nframes 5\n", "line 2: desktop takes a size, WIDTHxHEIGHT"},
    };
    for (const auto& c : cases) {
        TScenario s;
        std::string error;
        EXPECT_FALSE(ParseScenario(c.text, s, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A string check names a sprite, then its text; a saved check takes the text alone.
TEST(ScenarioFile, ReadsTextChecks) {
    TScenario s;
    std::string error;
    ASSERT_TRUE(
        ParseScenario("screen a\nframes 5\nat 2 string label \"a b\"\nat 3 saved \"towers correct='1'\"\n", s, error))
        << error;
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0].args, (std::vector<std::string>{"label", "a b"}));
    EXPECT_EQ(s.lines[1].args, (std::vector<std::string>{"towers correct='1'"}));
    EXPECT_FALSE(ParseScenario("screen a\nframes 5\nat 2 string \"a b\" x\n", s, error));
    EXPECT_EQ(error, "line 3: string: a name is wanted, not quoted text");
    EXPECT_FALSE(ParseScenario("screen a\nframes 5\nat 2 saved\n", s, error));
    EXPECT_EQ(error, "line 3: saved lacks an argument");
}

TEST(ScenarioFile, ReadsWindowAndServiceLines) {
    TScenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario(
        "screen stage\ndesktop 1600x900\nframes 30\nat 2 close\nat 3 unfocus\nat 4 string label \"Version *\"\n"
        "at 5 cached objects book\nat 6 url \"https://example.com/a b\"\nat 30 quit\n",
        s, error))
        << error;
    EXPECT_EQ(s.desktop, "1600x900");
    ASSERT_EQ(s.lines.size(), 6u);
    EXPECT_TRUE(s.lines[0].IsInput());
    EXPECT_TRUE(s.lines[1].IsInput());
    EXPECT_FALSE(s.lines[5].IsInput());
    EXPECT_EQ(s.lines[2].args, (std::vector<std::string>{"label", "Version *"}));
    EXPECT_EQ(s.lines[3].args, (std::vector<std::string>{"objects", "book"}));
    EXPECT_EQ(s.lines[4].args, (std::vector<std::string>{"https://example.com/a b"}));
}

TEST(ScenarioFile, TextPatternStarStandsForAnyRun) {
    const struct {
        const char* text;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"Version 0.1", "Version *", true},
        {"Version ", "Version *", true},
        {"0.1.0.0", "*.*.*.*", true},
        {"0.1", "*.*.*.*", false},
        {"Versions", "Version", false},
        {"", "", true},
        {"a", "", false},
        {"abc", "a*c", true},
        {"abd", "a*c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TextMatches(c.text, c.pattern), c.matches) << c.text << " " << c.pattern;
}

}  // namespace
}  // namespace CV50::scenarios
