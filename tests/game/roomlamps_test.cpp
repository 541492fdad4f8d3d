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
const uint32_t kBirdColor[3] = {0xFFD83A3Au, 0xFF3A6ED8u, 0xFF3AB04Au};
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
TRun gRun;
TImage gRoomBack;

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
    if (since == 12) gRun.capture = true;
    return since >= 14;
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (gRun.roomFrame >= 0 && gRun.step < kClickKey) gRun.birds.push_back(VisibleBird());
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &PushClose)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitTitle:
            if (gRun.walk.ThroughIntro()) gRun.Next(kClickPlay);
            break;
        case kClickPlay:
            if (since >= 10 && Click(since - 10, 400, 400)) gRun.Next(kWaitRoom);
            break;
        case kWaitRoom:
            if (!gRun.walk.ThroughProfiles()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                gRun.roomFrame = gRun.frames;
                gRun.capture = true;
                gRun.Next(kLeverOff);
            }
            break;
        case kLeverOff:
            if (LeverClick(since)) gRun.Next(kLeverOn);
            break;
        case kLeverOn:
            if (LeverClick(since)) gRun.Next(kWatchBirds);
            break;
        case kWatchBirds:
            // Probes at fixed frames: the bird drawn is the one the scene shows.
            if (since % kBirdFrames == 0) gRun.capture = true;
            if (since == 6 * kBirdFrames) gRun.Next(kNestHold);
            break;
        case kNestHold:
            if (Click(since - 1, kNestX, kNestY)) {
                gRun.holdFrame = gRun.frames;
                gRun.Next(kHolding);
            }
            break;
        case kHolding:
            if (since == kHoldFrames) gRun.Next(kNestGo);
            break;
        case kNestGo:
            if (Click(since - 1, kNestX, kNestY)) {
                gRun.goFrame = gRun.frames;
                gRun.Next(kGoingOn);
            }
            break;
        case kGoingOn:
            if (since == 3 * kBirdFrames) gRun.Next(kClickKey);
            break;
        case kClickKey:
            // The key's shaft.
            if (Click(since - 1, 230, 300)) gRun.Next(kClickSlot);
            break;
        case kClickSlot:
            // Past the last sparkle's life (0.8 s and half again) after the key was taken, the spot is
            // looked at; then the key, carried as the cursor, goes into the slot (beside its keyhole).
            if (since == 90) gRun.capture = true;
            if (since >= 92 && Click(since - 92, 632, 322)) {
                gRun.captureEveryFrame = true;
                gRun.Next(kLeaving);
            }
            break;
        case kLeaving:
            if (LoadedScreen("ending") != nullptr) gRun.Next(kWaitEnding);
            break;
        case kWaitEnding:
            // Every frame until the quit button has shown for a few frames.
            gRun.captureEveryFrame = true;
            if (!QuitShown()) {
                gRun.stepFrame = gRun.frames;
            } else if (since == 5) {
                gRun.captureEveryFrame = false;
                gRun.Next(kClickQuit);
            }
            break;
        case kClickQuit:
            if (Click(since - 1, 290, 300)) gRun.Next(kConfirmQuit);
            break;
        case kConfirmQuit:
            // The quit button asks first; Yes ends the game.
            if (gRun.yes.Step("confirm", "yes")) gRun.Next(kQuitting);
            break;
        case kQuitting: break;
    }
}

Lamps ReadLamps(const Pixels& frame) {
    int lit = 0, off = 0;
    for (int x : kLampX) {
        if (Distance(ScreenAt(frame, x, kLampY), kLampLit) <= 16) ++lit;
        const uint32_t bulb = ScreenAt(frame, x, kLampY);
        if (Distance(bulb, kLampUnlit) <= 16 && Distance(bulb, gRoomBack.At(x, kLampY)) > 40) ++off;
    }
    return lit == 3 ? Lamps::kLit : off == 3 ? Lamps::kOff : Lamps::kMixed;
}

void Draw() {
    const bool capture = gRun.capture || gRun.captureEveryFrame;
    const bool lampShot = gRun.capture && (gRun.step == kLeverOff || gRun.step == kLeverOn);
    const bool birdShot = gRun.capture && gRun.step == kWatchBirds;
    gRun.capture = false;
    Pixels frame;
    if (!DrawFrame(capture, frame)) return;
    if (lampShot && gRun.lampShots < 3) gRun.lamps[gRun.lampShots++] = ReadLamps(frame);
    if (gRun.step == kClickSlot) {
        gRun.sparksAfterKey = 0;
        for (int y = 180; y <= 420; ++y)
            for (int x = 80; x <= 320; ++x)
                if (IsSpark(ScreenAt(frame, x, y))) ++gRun.sparksAfterKey;
    }
    if (birdShot) {
        const int bird = VisibleBird();
        uint32_t seen = 0;
        if (bird >= 0 && bird < 3) seen = ScreenAt(frame, kBirdX[bird] - 2, 474);
        gRun.birdProbes.emplace_back(bird, seen);
    }
    if (gRun.step == kWaitEnding) {
        orvel::Layer* ending = LoadedScreen("ending");
        TEndingShot shot;
        shot.page = ending != nullptr ? int(ending->GetBackgroundPage()) : -1;
        shot.quit = QuitShown();
        for (int i = 0; i < 3; ++i) shot.sky[i] = ScreenAt(frame, kSkyProbes[i][0], kSkyProbes[i][1]);
        shot.button = ScreenAt(frame, 330, 300);
        gRun.ending.push_back(shot);
    } else if (gRun.captureEveryFrame) {
        const uint32_t door = ScreenAt(frame, kDoorX, kDoorY);
        const bool open = Distance(door, kDoorway) <= 16;
        const bool dark = Distance(ScreenAt(frame, kWallX, kWallY), gRoomBack.At(kWallX, kWallY)) > 12;
        if (open && gRun.doorOpenFrame < 0) gRun.doorOpenFrame = gRun.frames;
        if (!open && gRun.doorOpenFrame >= 0 && gRun.darkFrame < 0) gRun.doorClosedAfterOpen = true;
        if (dark && gRun.darkFrame < 0) gRun.darkFrame = gRun.frames;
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

class GameRoomLamps : public TGameRunOf<TRun, gRun> {
protected:
    GameRoomLamps() : TGameRunOf("hv_game_lamps_") {}
};

TEST_F(GameRoomLamps, LeverBirdsNestAndDoor) {
    gRoomBack = ReadAssetPng("room/back.png");
    ASSERT_EQ(gRoomBack.width, 800);
    // The doorway and the closed door's wood are what the door's pages show.
    const TImage door = ReadAssetPng("room/door.png");
    ASSERT_EQ(door.width, 240);
    ASSERT_LE(Distance(door.At(50, 110), kDoorWood), 40);
    ASSERT_LE(Distance(door.At(170, 110), kDoorway), 4);

    if (!Play(&Draw, &Update)) GTEST_SKIP() << "no video driver";
    ExpectCleanRun(gRun);

    // Lit at first, off after the first lever click, lit again after the second.
    EXPECT_EQ(gRun.lamps[0], Lamps::kLit);
    EXPECT_EQ(gRun.lamps[1], Lamps::kOff);
    EXPECT_EQ(gRun.lamps[2], Lamps::kLit);

    // The key taken, its sparkle has died away: nothing twinkles round the empty spot.
    EXPECT_EQ(gRun.sparksAfterKey, 0);

    // Never two birds at once; once the first showed, always one.
    const std::vector<int>& birds = gRun.birds;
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
    const int hold = gRun.holdFrame - gRun.roomFrame;
    const int go = gRun.goFrame - gRun.roomFrame;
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
    ASSERT_GE(gRun.birdProbes.size(), 5u);
    for (const auto& [bird, seen] : gRun.birdProbes) {
        ASSERT_GE(bird, 0);
        ASSERT_LT(bird, 3);
        EXPECT_LE(Distance(seen, kBirdColor[bird]), 24) << bird;
    }

    // The door opened, and stayed open, before the room began to darken.
    ASSERT_GE(gRun.doorOpenFrame, 0);
    ASSERT_GE(gRun.darkFrame, 0);
    EXPECT_LT(gRun.doorOpenFrame, gRun.darkFrame);
    EXPECT_FALSE(gRun.doorClosedAfterOpen);

    // The ending: its sky starts at dusk, plays to its last page, the night of
    // the ending's backdrop, and only then shows the quit button.
    const TImage endingBack = ReadAssetPng("ending/back.png");
    const TImage quit = ReadAssetPng("ending/quit.png");
    ASSERT_EQ(endingBack.width, 800);
    ASSERT_EQ(quit.width, 200);
    auto night = [&](int i) { return endingBack.At(kSkyProbes[i][0], kSkyProbes[i][1]); };
    const std::vector<TEndingShot>& ending = gRun.ending;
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
