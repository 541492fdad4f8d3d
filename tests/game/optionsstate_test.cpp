// The options popup shows the state it sets, end to end on the title (the
// game's runner, SDL's offscreen driver, clicks through SDL): the sound
// button's label reads "Sound: on" as the popup opens, "Sound: off" after a
// click (the game muted) and "Sound: on" after a second; a popup opened while
// muted reads "Sound: off" from the start. Of the display pair ("Full
// screen"/"Window") the current choice is drawn selected (a gold ring round its face, the other plain); after a click on
// the other choice the selection is wherever the display is now (a change the
// display refuses leaves it), and a popup opened again shows the same. The panel's rim is the same colour all down
// its sides: nothing under the popup (the title's logo) shows through it. The popup is opaque: round
// its plate, where the title has its logo, buttons, flag and ribbon, the frame shows the popup's own
// picture; and its plate holds no empty band between its heading and Back.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/sysconfig.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/stringsprite.h"
#include "framework/sound/audio.h"
#include "tests/game/arcaderun.h"

namespace CV50::arcade {
namespace {

constexpr uint32_t kGold = 0xFFF0C850u;  // the selected face's ring (options/selected.png)
constexpr uint32_t kRim = 0xFF10141Cu;   // the panel's rim (options/back.png)
const char* const kPair[2] = {"fullscreen", "windowed"};

orvel::Layer* Options() { return LoadedScreen("options"); }

// A display button: whether it is selected, and its face's left edge at mid height (its ring when selected).
struct TFace {
    bool selected = false;
    uint32_t edge = 0;
};

struct TPopupSeen {
    std::u16string sound;
    std::string soundKey;
    bool muted = false;
    int soundInk = 0;
    bool fullscreen = false;
    // The game keeps its shape in full screen: no choice offers to stretch it.
    bool fitOffered = true;
    TFace faces[2];
    // The rim's left and right columns, at display rows down the panel's sides.
    uint32_t rim[2][6] = {};
    // Points round the plate (layer units) where the frame is not the popup's picture.
    std::vector<std::pair<int, int>> seeThrough;
    // The tallest band of the plate's rows, from the heading's top to Back's
    // bottom, showing nothing but the plate (layer units).
    int emptyBand = 0;
};

// Points round the plate over the title's ribbon, logo, flag and puzzles button, and its sky and hills.
const std::pair<int, int> kRound[] = {{770, 30}, {250, 100}, {700, 475}, {400, 495}, {40, 40}, {60, 560}};

void SeeOpacityAndBands(const Pixels& frame, orvel::Layer* options, TPopupSeen& seen) {
    const gamerun::TImage back = gamerun::ReadAssetPng("options/back.png");
    ASSERT_EQ(back.width, 800);
    for (const auto& [x, y] : kRound)
        if (Distance(ScreenAt(frame, x, y), back.At(x, y)) > 6) seen.seeThrough.emplace_back(x, y);
    orvel::IntRect heading, button;
    options->FindSprite("options_text")->GetWorldBounds(heading);
    options->FindSprite("back")->GetWorldBounds(button);
    int band = 0;
    for (int y = ToScreen(heading.top); y < ToScreen(button.bottom); ++y) {
        bool empty = true;
        for (int x = ToScreen(210); x < ToScreen(590) && empty; ++x)
            empty =
                Distance(frame[size_t(y) * kWidth + x], back.At(int(float(x) / 1.28f), int(float(y) / 1.28f))) <= 24;
        band = empty ? band + 1 : 0;
        seen.emptyBand = std::max(seen.emptyBand, int(float(band) / 1.28f));
    }
}

constexpr int kRimRows[6] = {190, 240, 300, 400, 500, 575};
constexpr int kRimColumns[2] = {257, 766};

TPopupSeen See(const Pixels& frame) {
    TPopupSeen seen;
    orvel::Layer* options = Options();
    if (options == nullptr) return seen;
    seen.muted = orvel::IsAudioMuted();
    seen.fullscreen = orvel::IsFullScreen();
    seen.fitOffered = options->FindSprite("stretch") != nullptr || options->FindSprite("letterbox") != nullptr;
    if (orvel::Sprite* label = options->FindSprite("sound_label");
        label != nullptr && label->GetTypeId() == orvel::sprites::String::TypeId()) {
        auto* string = static_cast<orvel::sprites::String*>(label);
        string->GetText(seen.sound);
        seen.soundKey = string->GetKey().CStr();
        seen.soundInk = SeeLine(frame, label).ink;
    }
    for (int i = 0; i < 2; ++i) {
        orvel::Sprite* button = options->FindSprite(kPair[i]);
        if (button == nullptr) continue;
        orvel::IntRect r;
        button->GetWorldBounds(r);
        seen.faces[i] = {button->IsSelected(), ScreenAt(frame, r.left + 2, (r.top + r.bottom) / 2)};
    }
    for (int side = 0; side < 2; ++side)
        for (int row = 0; row < 6; ++row)
            seen.rim[side][row] = frame[size_t(kRimRows[row]) * kWidth + kRimColumns[side]];
    SeeOpacityAndBands(frame, options, seen);
    return seen;
}

TStep Look(std::string what, TPopupSeen& seen) {
    return Shoot(std::move(what), [&seen](const Pixels& frame) { seen = See(frame); });
}

// Escape on the title, then the popup once it has settled.
TStep OpenOptions() {
    return {"open the options", [](int since) {
                if (since == 1) gamerun::PushEscape();
                return gamerun::Topmost("options") != nullptr && since >= 10;
            }};
}

TStep CloseOptions() {
    return {"close the options", [click = gamerun::TSpriteClick(), closed = false](int) mutable {
                closed = closed || click.Step("options", "back");
                return closed && orvel::FindLayer("options") == nullptr;
            }};
}

// The selected look is on the current choice and on it alone.
void ExpectDisplayShown(const TPopupSeen& seen, const char* what) {
    SCOPED_TRACE(what);
    const TFace& chosen = seen.faces[seen.fullscreen ? 0 : 1];
    const TFace& other = seen.faces[seen.fullscreen ? 1 : 0];
    EXPECT_TRUE(chosen.selected);
    EXPECT_FALSE(other.selected);
    EXPECT_LE(Distance(chosen.edge, kGold), 40) << std::hex << chosen.edge;
    EXPECT_GT(Distance(other.edge, kGold), 100) << std::hex << other.edge;
    EXPECT_FALSE(seen.fitOffered);
}

class GameOptionsState : public ArcadeRunTest {
protected:
    GameOptionsState() : ArcadeRunTest("hv_game_options_state_") {}
};

TEST_F(GameOptionsState, SoundLabelAndDisplayChoicesShowTheirStateAndTheRimIsWhole) {
    TPopupSeen opened, off, on, reopenedMuted, switched, reopened;
    std::vector<TStep> steps;
    steps.push_back({"through the intro", [walk = gamerun::TGameWalk()](int) mutable { return walk.ThroughIntro(); }});
    // The title fades in over its first second: the popup goes over the whole of it.
    steps.push_back(WaitFor("title", 70));
    steps.push_back(OpenOptions());
    steps.push_back(Look("opened", opened));
    steps.push_back(ClickSprite("options", "sound"));
    steps.push_back(Look("one click", off));
    steps.push_back(ClickSprite("options", "sound"));
    steps.push_back(Look("a second click", on));
    // Opened while muted.
    steps.push_back(ClickSprite("options", "sound"));
    steps.push_back(CloseOptions());
    steps.push_back(OpenOptions());
    steps.push_back(Look("opened muted", reopenedMuted));
    steps.push_back(ClickSprite("options", "sound"));
    // The other display choice, then the popup again.
    steps.push_back({"click the other display choice", [click = gamerun::TSpriteClick()](int) mutable {
                         return click.Step("options", orvel::IsFullScreen() ? "windowed" : "fullscreen");
                     }});
    steps.push_back({"let the display change", [](int since) { return since >= 10; }});
    steps.push_back(Look("switched", switched));
    steps.push_back(CloseOptions());
    steps.push_back(OpenOptions());
    steps.push_back(Look("opened again", reopened));
    steps.push_back(CloseOptions());
    if (!Play(std::move(steps))) GTEST_SKIP() << "no video driver";
    ExpectCleanRun();

    // Sound: the label follows the mute, in its text and on the screen ("off" draws more than "on").
    EXPECT_FALSE(opened.muted);
    EXPECT_EQ(opened.sound, u"Sound: on");
    EXPECT_EQ(opened.soundKey, "sound_on");
    EXPECT_TRUE(off.muted);
    EXPECT_EQ(off.sound, u"Sound: off");
    EXPECT_EQ(off.soundKey, "sound_off");
    EXPECT_FALSE(on.muted);
    EXPECT_EQ(on.sound, u"Sound: on");
    EXPECT_GT(opened.soundInk, 20);
    EXPECT_GT(off.soundInk, opened.soundInk);
    EXPECT_EQ(on.soundInk, opened.soundInk);
    EXPECT_TRUE(reopenedMuted.muted);
    EXPECT_EQ(reopenedMuted.sound, u"Sound: off");
    EXPECT_EQ(reopenedMuted.soundInk, off.soundInk);

    // Display: the current choices drawn selected, before and after the switch and on a new opening.
    ExpectDisplayShown(opened, "opened");
    ExpectDisplayShown(switched, "switched");
    // The display may refuse a window that the desktop cannot hold (the offscreen driver's is
    // the game's size), and then "Full screen" stays the one drawn selected.
    ExpectDisplayShown(reopened, "opened again");
    EXPECT_EQ(reopened.fullscreen, switched.fullscreen);

    // The rim: one colour from the top corners down, at both sides.
    for (int side = 0; side < 2; ++side)
        for (int row = 0; row < 6; ++row)
            EXPECT_LE(Distance(opened.rim[side][row], kRim), 6)
                << "x " << kRimColumns[side] << " y " << kRimRows[row] << " " << std::hex << opened.rim[side][row];

    // Opaque: nothing of the title round the plate. Laid out without a gap: no band
    // of the plate taller than the space between two rows of buttons is empty.
    for (const auto& [x, y] : opened.seeThrough) ADD_FAILURE() << "the title shows at " << x << "," << y;
    EXPECT_LE(opened.emptyBand, 40);
    EXPECT_GT(opened.emptyBand, 5);
}

}  // namespace
}  // namespace CV50::arcade
