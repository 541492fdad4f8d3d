// The room's lamps, lever, birds, nest and door played end to end, as the
// room test runs the game (the real hooks and assets on SDL's offscreen
// driver with a fixed step, clicks injected through SDL): each lever click
// turns the three lamps off (their unlit pictures show), then on; once the key
// is taken no sparkle rings its spot; one bird shows at a time, in the order
// the stream "birds" seeded with 7 draws, another every half second; a click
// on the nest holds the birds, the next lets them go on; the door shows its
// "open" page before the room fades; the ending's sky plays from dusk to its
// last page, the night, and then the quit button shows (it asks; Yes ends the game).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/randomstream.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 2400;
// Half a second of the clock "birds" between two birds.
constexpr int kBirdFrames = 30;
// How long the birds are held by the nest before it is clicked again.
constexpr int kHoldFrames = 120;
constexpr uint32_t kLampLit = 0xFFFFF4B0u;
constexpr uint32_t kLampUnlit = 0xFFB4B8C0u;  // the unlit bulb (room/lamp_off.png)
constexpr uint32_t kDoorway = 0xFF0C0A10u;
constexpr uint32_t kDoorWood = 0xFF8A5C30u;
const int kBirdX[3] = {300, 400, 500};
const uint32_t kBirdColour[3] = {0xFFD83A3Au, 0xFF3A6ED8u, 0xFF3AB04Au};
// A lamp's bulb, the lever's plate, the nest, the door's middle, a corner of the wall.
constexpr int kLampX[3] = {115, 305, 495};
constexpr int kLampY = 108;
constexpr int kLeverX = 685, kLeverY = 125;
constexpr int kNestX = 120, kNestY = 530;
constexpr int kDoorX = 700, kDoorY = 320;
constexpr int kWallX = 40, kWallY = 40;

enum Step {
    kWaitTitle,
    kClickPlay,
    kWaitRoom,
    kLeverOff,
    kLeverOn,
    kWatchBirds,
    kNestHold,
    kHolding,
    kNestGo,
    kGoingOn,
    kClickKey,
    kClickSlot,
    kLeaving,
    kWaitEnding,
    kClickQuit,
    kConfirmQuit,
    kQuitting,
};

// The lamps in a frame captured after each lever click (none: not captured).
enum class Lamps { kNone, kLit, kOff, kMixed };

// Sky probes of the ending: its top left, right, and bottom left (drawn from a strip of the page).
// Clear of the thanks card, which lies low on the left (40 to 400 across, from y 495).
constexpr int kSkyProbes[3][2] = {{40, 40}, {760, 200}, {20, 560}};

struct TEndingShot {
    int page = -1;
    bool quit = false;
    uint32_t sky[3] = {};
    uint32_t button = 0;
};

struct TRun : TStepRun<Step> {
    TSpriteClick yes;  // the close question's Yes, after the ending's quit
    bool capture = false;
    bool captureEveryFrame = false;
    Pixels latest;
    // The lamps before any click, after the first and after the second lever click.
    Lamps lamps[3] = {Lamps::kNone, Lamps::kNone, Lamps::kNone};
    int lampShots = 0;
    // The visible bird at every frame since the room loaded (-1 none, 3 more than one).
    std::vector<int> birds;
    int roomFrame = -1;
    // Frames of the nest's two clicks (the button's release).
    int holdFrame = -1, goFrame = -1;
    // Captured frames while the key leaves: the first with the door open and the first darkened.
    int doorOpenFrame = -1, darkFrame = -1;
    bool doorClosedAfterOpen = false;
    // Sparkle pixels around the key's spot once the key has been taken (-1: not looked at).
    int sparksAfterKey = -1;
    // The bird colour seen at a probe, and which bird was visible then.
    std::vector<std::pair<int, uint32_t>> birdProbes;
    // The ending's frames until the quit button has shown.
    std::vector<TEndingShot> ending;
    TGameWalk walk;  // the intro before the title, the profiles screen before the room
};
TRun g_run;
TImage g_roomBack;

int VisibleBird() {
    orvel::Layer* room = orvel::FindLayer("room");
    if (room == nullptr) return -1;
    int visible = -1;
    for (int i = 0; i < 3; ++i) {
        orvel::Sprite* bird = room->FindSprite("bird_" + std::to_string(i + 1));
        if (bird != nullptr && bird->IsVisible()) visible = visible == -1 ? i : 3;
    }
    return visible;
}

bool QuitShown() {
    orvel::Layer* ending = LoadedScreen("ending");
    orvel::Sprite* quit = ending != nullptr ? ending->FindSprite("quit") : nullptr;
    return quit != nullptr && quit->IsVisible();
}

// A lever click, then a capture of the lamps a few frames later.
bool LeverClick(int since) {
    if (since >= 2 && since < 7) Click(since - 2, kLeverX, kLeverY);
    if (since == 12) g_run.capture = true;
    return since >= 14;
}

void Update(float seconds) {
    HvGame::OnAppUpdate(seconds);
    if (g_run.roomFrame >= 0 && g_run.step < kClickKey) g_run.birds.push_back(VisibleBird());
    if (!g_run.Tick(kGiveUpFrames, kQuitting, &PushClose)) return;
    const int since = g_run.Since();
    switch (g_run.step) {
        case kWaitTitle:
            if (g_run.walk.ThroughIntro()) g_run.Next(kClickPlay);
            break;
        case kClickPlay:
            if (since >= 10 && Click(since - 10, 400, 400)) g_run.Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!g_run.walk.ThroughProfiles()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.roomFrame = g_run.frames;
                g_run.capture = true;
                g_run.Next(kLeverOff);
            }
            break;
        case kLeverOff:
            if (LeverClick(since)) g_run.Next(kLeverOn);
            break;
        case kLeverOn:
            if (LeverClick(since)) g_run.Next(kWatchBirds);
            break;
        case kWatchBirds:
            // Probes at fixed frames: the bird drawn is the one the scene shows.
            if (since % kBirdFrames == 0) g_run.capture = true;
            if (since == 6 * kBirdFrames) g_run.Next(kNestHold);
            break;
        case kNestHold:
            if (Click(since - 1, kNestX, kNestY)) {
                g_run.holdFrame = g_run.frames;
                g_run.Next(kHolding);
            }
            break;
        case kHolding:
            if (since == kHoldFrames) g_run.Next(kNestGo);
            break;
        case kNestGo:
            if (Click(since - 1, kNestX, kNestY)) {
                g_run.goFrame = g_run.frames;
                g_run.Next(kGoingOn);
            }
            break;
        case kGoingOn:
            if (since == 3 * kBirdFrames) g_run.Next(kClickKey);
            break;
        case kClickKey:
            // The key's shaft.
            if (Click(since - 1, 230, 300)) g_run.Next(kClickSlot);
            break;
        case kClickSlot:
            // Past the last sparkle's life (0.8 s and half again) after the key was taken, the spot is
            // looked at; then the key, carried as the cursor, goes into the slot (beside its keyhole).
            if (since == 90) g_run.capture = true;
            if (since >= 92 && Click(since - 92, 632, 322)) {
                g_run.captureEveryFrame = true;
                g_run.Next(kLeaving);
            }
            break;
        case kLeaving:
            if (LoadedScreen("ending") != nullptr) g_run.Next(kWaitEnding);
            break;
        case kWaitEnding:
            // Every frame until the quit button has shown for a few frames.
            g_run.captureEveryFrame = true;
            if (!QuitShown()) {
                g_run.stepFrame = g_run.frames;
            } else if (since == 5) {
                g_run.captureEveryFrame = false;
                g_run.Next(kClickQuit);
            }
            break;
        case kClickQuit:
            if (Click(since - 1, 400, 300)) g_run.Next(kConfirmQuit);
            break;
        case kConfirmQuit:
            // The quit button asks first; Yes ends the game.
            if (g_run.yes.Step("confirm", "yes")) g_run.Next(kQuitting);
            break;
        case kQuitting: break;
    }
}

Lamps ReadLamps(const Pixels& frame) {
    int lit = 0, off = 0;
    for (int x : kLampX) {
        if (Distance(ScreenAt(frame, x, kLampY), kLampLit) <= 16) ++lit;
        const uint32_t bulb = ScreenAt(frame, x, kLampY);
        if (Distance(bulb, kLampUnlit) <= 16 && Distance(bulb, g_roomBack.At(x, kLampY)) > 40) ++off;
    }
    return lit == 3 ? Lamps::kLit : off == 3 ? Lamps::kOff : Lamps::kMixed;
}

void Draw() {
    const bool capture = g_run.capture || g_run.captureEveryFrame;
    const bool lampShot = g_run.capture && (g_run.step == kLeverOff || g_run.step == kLeverOn);
    const bool birdShot = g_run.capture && g_run.step == kWatchBirds;
    g_run.capture = false;
    Pixels frame;
    if (!DrawFrame(capture, frame)) return;
    if (lampShot && g_run.lampShots < 3) g_run.lamps[g_run.lampShots++] = ReadLamps(frame);
    if (g_run.step == kClickSlot) {
        g_run.sparksAfterKey = 0;
        for (int y = 180; y <= 420; ++y)
            for (int x = 80; x <= 320; ++x)
                if (IsSpark(ScreenAt(frame, x, y))) ++g_run.sparksAfterKey;
    }
    if (birdShot) {
        const int bird = VisibleBird();
        uint32_t seen = 0;
        if (bird >= 0 && bird < 3) seen = ScreenAt(frame, kBirdX[bird] - 2, 474);
        g_run.birdProbes.emplace_back(bird, seen);
    }
    if (g_run.step == kWaitEnding) {
        orvel::Layer* ending = LoadedScreen("ending");
        TEndingShot shot;
        shot.page = ending != nullptr ? int(ending->GetBackgroundPage()) : -1;
        shot.quit = QuitShown();
        for (int i = 0; i < 3; ++i) shot.sky[i] = ScreenAt(frame, kSkyProbes[i][0], kSkyProbes[i][1]);
        shot.button = ScreenAt(frame, 330, 300);
        g_run.ending.push_back(shot);
    } else if (g_run.captureEveryFrame) {
        const uint32_t door = ScreenAt(frame, kDoorX, kDoorY);
        const bool open = Distance(door, kDoorway) <= 16;
        const bool dark = Distance(ScreenAt(frame, kWallX, kWallY), g_roomBack.At(kWallX, kWallY)) > 12;
        if (open && g_run.doorOpenFrame < 0) g_run.doorOpenFrame = g_run.frames;
        if (!open && g_run.doorOpenFrame >= 0 && g_run.darkFrame < 0) g_run.doorClosedAfterOpen = true;
        if (dark && g_run.darkFrame < 0) g_run.darkFrame = g_run.frames;
    }
}

// The birds random_actions shows: three choices of weight 1, never the last pick again.
std::vector<int> ExpectedBirds(size_t count) {
    orvel::RandomStream stream(7);
    stream.Reseed(7);
    std::vector<int> out;
    int last = -1;
    while (out.size() < count) {
        uint32_t r = stream.Next() % uint32_t(last < 0 ? 3 : 2);
        int pick = -1;
        for (int i = 0; i < 3 && pick < 0; ++i) {
            if (i == last) continue;
            if (r < 1)
                pick = i;
            else
                r -= 1;
        }
        out.push_back(pick);
        last = pick;
    }
    return out;
}

class GameRoomLamps : public TGameRunOf<TRun, g_run> {
protected:
    GameRoomLamps() : TGameRunOf("hv_game_lamps_") {}
};

TEST_F(GameRoomLamps, LeverBirdsNestAndDoor) {
    g_roomBack = ReadAssetPng("room/back.png");
    ASSERT_EQ(g_roomBack.width, 800);
    // The doorway and the closed door's wood are what the door's pages show.
    const TImage door = ReadAssetPng("room/door.png");
    ASSERT_EQ(door.width, 240);
    ASSERT_LE(Distance(door.At(50, 110), kDoorWood), 40);
    ASSERT_LE(Distance(door.At(170, 110), kDoorway), 4);

    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(g_run);

    // Lit at first, off after the first lever click, lit again after the second.
    EXPECT_EQ(g_run.lamps[0], Lamps::kLit);
    EXPECT_EQ(g_run.lamps[1], Lamps::kOff);
    EXPECT_EQ(g_run.lamps[2], Lamps::kLit);

    // The key taken, its sparkle has died away: nothing twinkles round the empty spot.
    EXPECT_EQ(g_run.sparksAfterKey, 0);

    // Never two birds at once; once the first showed, always one.
    const std::vector<int>& birds = g_run.birds;
    ASSERT_FALSE(birds.empty());
    const auto first = std::find_if(birds.begin(), birds.end(), [](int b) { return b >= 0; });
    ASSERT_NE(first, birds.end());
    EXPECT_TRUE(std::all_of(first, birds.end(), [](int b) { return b >= 0 && b < 3; }));
    // The birds in the order they showed, and the frames (since the room) of each change.
    std::vector<int> shown;
    std::vector<int> changes;
    for (auto it = first; it != birds.end(); ++it) {
        if (shown.empty() || shown.back() != *it) {
            shown.push_back(*it);
            changes.push_back(int(it - birds.begin()));
        }
    }
    ASSERT_GE(shown.size(), 9u);
    EXPECT_EQ(shown, ExpectedBirds(shown.size()));

    // Away from the nest's hold, a bird every half second.
    const int hold = g_run.holdFrame - g_run.roomFrame;
    const int go = g_run.goFrame - g_run.roomFrame;
    ASSERT_GT(hold, 0);
    ASSERT_GT(go, hold + kHoldFrames - 1);
    // (The first bird showed while the room loaded, before the record began.)
    for (size_t i = 2; i < changes.size(); ++i) {
        if (changes[i] > hold && changes[i - 1] < go) continue;
        EXPECT_NEAR(changes[i] - changes[i - 1], kBirdFrames, 1) << "change " << i;
    }
    // Held: no change from the click on the nest until the next one; then on again within half a second.
    const auto afterHold = std::find_if(changes.begin(), changes.end(), [&](int c) { return c > hold + 2; });
    ASSERT_NE(afterHold, changes.end());
    EXPECT_GT(*afterHold, go);
    EXPECT_LE(*afterHold, go + kBirdFrames + 2);
    EXPECT_GE(changes.back(), go + kBirdFrames);

    // At fixed frames the bird on screen is the visible one, in its own colour.
    ASSERT_GE(g_run.birdProbes.size(), 5u);
    for (const auto& [bird, seen] : g_run.birdProbes) {
        ASSERT_GE(bird, 0);
        ASSERT_LT(bird, 3);
        EXPECT_LE(Distance(seen, kBirdColour[bird]), 24) << bird;
    }

    // The door opened, and stayed open, before the room began to darken.
    ASSERT_GE(g_run.doorOpenFrame, 0);
    ASSERT_GE(g_run.darkFrame, 0);
    EXPECT_LT(g_run.doorOpenFrame, g_run.darkFrame);
    EXPECT_FALSE(g_run.doorClosedAfterOpen);

    // The ending: its sky starts at dusk, plays to its last page, the night of
    // the ending's backdrop, and only then shows the quit button.
    const TImage endingBack = ReadAssetPng("ending/back.png");
    const TImage quit = ReadAssetPng("ending/quit.png");
    ASSERT_EQ(endingBack.width, 800);
    ASSERT_EQ(quit.width, 200);
    auto night = [&](int i) { return endingBack.At(kSkyProbes[i][0], kSkyProbes[i][1]); };
    const std::vector<TEndingShot>& ending = g_run.ending;
    ASSERT_FALSE(ending.empty());
    // The ending comes through set_screen, so its first drawn frame may be a
    // tick into the sky's play: dusk or the page after it.
    EXPECT_LE(ending.front().page, 1);
    EXPECT_GT(Distance(ending.front().sky[0], night(0)), 40);
    const auto quitShown = std::find_if(ending.begin(), ending.end(), [](const TEndingShot& s) { return s.quit; });
    ASSERT_NE(quitShown, ending.end());
    EXPECT_TRUE(std::all_of(ending.begin(), quitShown, [](const TEndingShot& s) { return s.page < 3; }));
    EXPECT_TRUE(std::any_of(ending.begin(), quitShown, [](const TEndingShot& s) { return s.page == 2; }));
    for (auto it = quitShown; it != ending.end(); ++it) {
        EXPECT_EQ(it->page, 3);
        for (int i = 0; i < 3; ++i) EXPECT_LE(Distance(it->sky[i], night(i)), 12) << i;
        EXPECT_LE(Distance(it->button, quit.At(30, 32)), 16);
    }
}

}  // namespace
}  // namespace CV50::gamerun
