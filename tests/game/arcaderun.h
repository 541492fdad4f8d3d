#pragma once
// The bundled game's arcade played end to end: the real hooks and assets on
// SDL's offscreen driver with a fixed step, driven by a script of steps, each
// called once a frame with the frames since it began until it answers true.
// Clicks go in through SDL as a player's would; a step may ask for the next
// drawn frame, read back through the renderer. The script starts on the title,
// (past the intro) clicks its puzzles button and waits for the arcade; past its last step the
// run ends through hvgame::EndGame.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/application.h"
#include "engine/foundation/stringtable.h"
#include "engine/foundation/vpath.h"
#include "framework/scene/stringsprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::arcade {

using gamerun::Click;
using gamerun::Distance;
using gamerun::kHeight;
using gamerun::kWidth;
using gamerun::LoadedScreen;
using gamerun::Pixels;
using gamerun::PushButton;
using gamerun::PushMotion;
using gamerun::ScreenAt;
using gamerun::TAssetXml;
using gamerun::Tinted;
using gamerun::ToScreen;

struct TStep {
    std::string what;
    std::function<bool(int since)> run;
};

struct TScript {
    std::vector<TStep> steps;
    size_t index = 0;
    int frames = 0, stepFrame = 0, giveUpFrames = 6000;
    bool gaveUp = false, ended = false;
    // A capture asked for and the frame it took.
    bool wantShot = false, shotTaken = false;
    Pixels shot;

    std::string StuckAt() const { return index < steps.size() ? steps[index].what : "the end"; }
};

inline TScript& Script() {
    static TScript script;
    return script;
}

// A step that waits until the screen has loaded, then lets it settle.
inline TStep WaitFor(const char* screen, int settle = 10) {
    int seen = -1;
    return {std::string("wait for ") + screen, [screen, settle, seen](int since) mutable {
                if (LoadedScreen(screen) == nullptr) {
                    seen = -1;
                    return false;
                }
                if (seen < 0) seen = since;
                return since - seen >= settle;
            }};
}

// A click on a place of the screen, then frames to let it act.
inline TStep ClickAt(std::string what, int x, int y, int after = 2) {
    return {std::move(what), [x, y, after](int since) { return Click(since, x, y) && since >= 4 + after; }};
}

// Asks for the next drawn frame; then calls probe with it.
inline TStep Shoot(std::string what, std::function<void(const Pixels&)> probe) {
    return {std::move(what), [probe = std::move(probe)](int since) {
                TScript& s = Script();
                if (since == 0) {
                    s.wantShot = true;
                    s.shotTaken = false;
                    return false;
                }
                if (!s.shotTaken) return false;
                s.shotTaken = false;
                probe(s.shot);
                return true;
            }};
}

// A step that waits until ready() (at most limit frames), then runs done().
inline TStep Until(std::string what, std::function<bool()> ready, std::function<void()> done, int limit = 300) {
    return {std::move(what), [ready = std::move(ready), done = std::move(done), limit](int since) {
                if (!ready() && since < limit) return false;
                done();
                return true;
            }};
}

// A click on a shown sprite of a loaded screen, then frames to let it act.
inline TStep ClickSprite(const char* screen, const char* sprite, int after = 2) {
    return {std::string("click ") + sprite,
            [screen, sprite, after, click = gamerun::TSpriteClick(), released = -1](int since) mutable {
                if (released < 0 && click.Step(screen, sprite)) released = since;
                return released >= 0 && since >= released + after;
            }};
}

// The intro's continue, the title, its puzzles button, the arcade.
inline std::vector<TStep> ToTheArcade() {
    TStep intro{"through the intro", [walk = gamerun::TGameWalk()](int) mutable { return walk.ThroughIntro(); }};
    return {std::move(intro), WaitFor("title", 70), ClickAt("click puzzles", 400, 480), WaitFor("arcade")};
}

// From the arcade into one of its games (a literal: the wait keeps the pointer):
// whether its tick showed before (no tick counts as shown), the click on its
// tile, the game's screen.
inline void IntoGame(std::vector<TStep>& steps, const char* game, int x, int y, bool& tickBefore) {
    steps.push_back(Shoot("the arcade before", [game, &tickBefore](const Pixels&) {
        orvel::Sprite* tick = LoadedScreen("arcade")->FindSprite(std::string(game) + "_tick");
        tickBefore = tick == nullptr || tick->IsVisible();
    }));
    steps.push_back(ClickAt(std::string("click ") + game, x, y));
    steps.push_back(WaitFor(game));
}

// A line of text a game screen draws at its top, as a player sees it: its
// text and key, the game's string table's text for that key, whether the whole
// line fits its box (a line too wide is cut at the box's edges), and its glyph
// pixels (those of the sprite's colour inside its box).
struct TLineSeen {
    std::u16string text, tableText;
    std::string key;
    bool inTable = false, fits = false;
    int ink = 0;
};

// A game screen's heading (its arcade tile's name) and its line of what to do.
struct TInstructionSeen {
    TLineSeen heading, instruction;
};

inline TLineSeen SeeLine(const Pixels& frame, orvel::Sprite* sprite) {
    TLineSeen line;
    if (sprite == nullptr || sprite->GetTypeId() != orvel::sprites::String::TypeId() || !sprite->IsVisible())
        return line;
    auto* string = static_cast<orvel::sprites::String*>(sprite);
    string->GetText(line.text);
    line.key = string->GetKey().CStr();
    if (const TString* text = GetApplication()->GetStringTable()->Find(string->GetKey())) {
        line.inTable = true;
        line.tableText = Utf8ToWide(*text);
    }
    orvel::IntRect box;
    sprite->GetWorldBounds(box);
    line.fits = string->GetImageWidth() > 0 && string->GetImageWidth() < box.right - box.left - 1;
    for (int y = ToScreen(box.top); y < ToScreen(box.bottom); ++y)
        for (int x = ToScreen(box.left); x < ToScreen(box.right); ++x)
            if (Distance(frame[size_t(y) * kWidth + x], sprite->GetColor()) <= 40) ++line.ink;
    return line;
}

// Reads the screen's heading and line of what to do from the next drawn frame.
inline TStep ReadInstruction(const char* screen, TInstructionSeen& seen) {
    return Shoot(std::string("the top lines of ") + screen, [screen, &seen](const Pixels& frame) {
        orvel::Layer* layer = LoadedScreen(screen);
        if (layer == nullptr) return;
        seen.heading = SeeLine(frame, layer->FindSprite("game_name"));
        seen.instruction = SeeLine(frame, layer->FindSprite("instruction"));
    });
}

// The heading shows the arcade tile's name for the game; the line under it
// shows its key's text from the string table, holding words, drawn whole.
inline void ExpectInstruction(const TInstructionSeen& seen, const std::string& game, const std::u16string& name,
                              const std::u16string& words) {
    SCOPED_TRACE(game);
    EXPECT_EQ(seen.heading.key, "arcade_" + game);
    EXPECT_EQ(seen.heading.text, name);
    EXPECT_EQ(seen.instruction.key, game + "_help");
    EXPECT_EQ(seen.instruction.text, seen.instruction.tableText);
    EXPECT_NE(seen.instruction.text.find(words), std::u16string::npos);
    for (const TLineSeen* line : {&seen.heading, &seen.instruction}) {
        EXPECT_TRUE(line->inTable) << line->key;
        EXPECT_TRUE(line->fits) << line->key;
        // At least a glyph pixel a character.
        EXPECT_GT(line->ink, int(line->text.size())) << line->key;
    }
}

// The moment a solved game shows before it leaves: its "Solved!" line as
// drawn, and the frames it stays on the screen from the line's first frame.
struct TSolvedSeen {
    TLineSeen line;
    int frames = 0;
};

// Waits for the screen's solved line (a while at most), reads it from the next
// drawn frame, then counts the frames until the screen has gone.
inline void SeeSolvedMoment(std::vector<TStep>& steps, const char* screen, TSolvedSeen& seen) {
    auto line = [screen]() -> orvel::Sprite* {
        orvel::Layer* layer = LoadedScreen(screen);
        orvel::Sprite* sprite = layer != nullptr ? layer->FindSprite("solved_text") : nullptr;
        return sprite != nullptr && sprite->GetName() == "solved_text" ? sprite : nullptr;
    };
    auto shown = std::make_shared<int>(-1);
    steps.push_back({std::string("the solved line of ") + screen, [line, shown](int since) {
                         if (line() != nullptr && line()->IsVisible()) {
                             *shown = Script().frames;
                             return true;
                         }
                         return since >= 300;
                     }});
    steps.push_back(
        Shoot("the solved moment", [line, &seen](const Pixels& frame) { seen.line = SeeLine(frame, line()); }));
    steps.push_back({std::string("until ") + screen + " has gone", [screen, shown, &seen](int) {
                         if (LoadedScreen(screen) != nullptr) return false;
                         if (*shown >= 0) seen.frames = Script().frames - *shown;
                         return true;
                     }});
}

// The line says the game is solved, drawn whole, and stays long enough to be
// read (two seconds at the runs' sixty frames a second) before the arcade returns.
inline void ExpectSolvedMoment(const TSolvedSeen& seen) {
    EXPECT_EQ(seen.line.key, "puzzle_solved");
    EXPECT_EQ(seen.line.text, u"Solved!");
    EXPECT_TRUE(seen.line.inTable);
    EXPECT_TRUE(seen.line.fits);
    EXPECT_GT(seen.line.ink, int(seen.line.text.size()));
    EXPECT_GE(seen.frames, 120);
}

inline void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    TScript& s = Script();
    ++s.frames;
    if (s.ended) return;
    if (s.frames >= s.giveUpFrames || s.index >= s.steps.size()) {
        s.gaveUp = s.index < s.steps.size();
        s.ended = true;
        hvgame::EndGame();
        return;
    }
    if (s.steps[s.index].run(s.frames - s.stepFrame)) {
        ++s.index;
        s.stepFrame = s.frames + 1;
    }
}

inline void Draw() {
    TScript& s = Script();
    if (!gamerun::DrawFrame(s.wantShot, s.shot)) return;
    s.wantShot = false;
    s.shotTaken = true;
}

class ArcadeRunTest : public gamerun::TGameRunTest {
protected:
    explicit ArcadeRunTest(std::string prefix, TAssets assets = TAssets::kBundled)
        : TGameRunTest(std::move(prefix), assets) {}
    void SetUp() override {
        TGameRunTest::SetUp();
        Script() = TScript();
    }
    void TearDown() override {
        Script() = TScript();
        TGameRunTest::TearDown();
    }
    // Runs the game through the steps; false (the test skipped) without a video driver.
    bool Play(std::vector<TStep> steps) {
        Script().steps = std::move(steps);
        return TGameRunTest::Play(&Draw, &Update);
    }
    // The run went through every step and ended cleanly, without errors or warnings.
    void ExpectCleanRun() const { TGameRunTest::ExpectCleanRun(Script().gaveUp, Script().StuckAt()); }
};

}  // namespace CV50::arcade
