// The room's particles and music, played as the bundled game runs them (the
// real hooks and assets on SDL's offscreen driver with a fixed step, the play
// button clicked through SDL): the key's sparkle ring, the screen's particle
// field, the vent's dust drawn into the slot until the beacon lights, and the
// room's music cross-fading in over the title's; the motes that live out
// their base life have faded out by then. A copy of the assets without
// the room's bind_modifier is the baseline the slot's pull is measured against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/sound/sound.h"
#include "engine/sound/soundinstancedata.h"
#include "framework/behaviours/emitter.h"
#include "framework/scene/particlefield.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/sound/audio.h"
#include "game/gamehooks.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

constexpr int kGiveUpFrames = 1500;
// Frames after the room's start list ran at which each probe is taken.
constexpr int kEarlyFrame = 30;
constexpr int kFieldFrame = 60;
constexpr int kMeasureFrame = 180;
constexpr int kLastFrame = 270;

// The dust's pale green and the beacon's violet (and the sparkle's cyan, IsSpark), none of them the room's
// browns and golds.
bool IsDust(uint32_t p) { return Green(p) >= 180 && Green(p) - Blue(p) > 50 && Green(p) - Red(p) > 20; }
bool IsBeacon(uint32_t p) { return Blue(p) >= 200 && Red(p) > Green(p) + 20 && Blue(p) > Red(p) + 40; }

// Pixels of a frame inside a layer rectangle (or ring) that pass the test.
template <typename Inside, typename Test>
int Count(const Pixels& frame, int left, int top, int right, int bottom, Inside inside, Test test) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (inside(x, y) && test(ScreenAt(frame, x, y))) ++n;
    return n;
}

enum Step { kWaitTitle, kClickPlay, kWaitRoom, kInRoom, kQuitting };
enum class Shot { kNone, kEarly, kLate };

struct TRun : TStepRun<Step> {
    TShots<Shot> shots;
    orvel::FloatPoint fieldNode;
    bool hadField = false;
    float meanDustDistance = -1.0f;
    int liveDust = 0;
    float entries = 0.0f;
    // The music's output levels (hundredths of a decibel; 1 = no level) when the start list ran and after.
    int32_t roomAtStart = 1, roomAt30 = 1, titleAt30 = 1, titleAt150 = 1;
    TGameWalk walk;  // the intro before the title, the profiles screen before the room
    // Each dust record as the last update left it; the motes that ended at their base life and the
    // largest share of its alpha one of them was last drawn with.
    std::vector<orvel::DisplayParticle> lastDust;
    int dustEnded = 0;
    float dustEndAlpha = 0.0f;
};
TRun gRun;

// The title's music outlives its screen (its name leaves with the title, which the loading screen
// replaces before the room starts): once the room's loop starts it is the loop fading out.
const orvel::Stream* TitleLoop() { return orvel::GetPreviousLoop(); }

// The live dust of the vent's emitter and its mean distance from the slot.
void MeasureDust(orvel::Layer* room) {
    orvel::Sprite* vent = room->FindSprite("vent");
    orvel::Sprite* slot = room->FindSprite("slot");
    if (vent == nullptr || slot == nullptr) return;
    orvel::EmitterInstance* dust = orvel::GetEmitterInstance(vent->FindAttachedObject("dust"));
    if (dust == nullptr) return;
    const orvel::FloatPoint at = slot->GetPosition();
    double sum = 0;
    int live = 0;
    for (const orvel::DisplayParticle& p : dust->display) {
        if (p.IsFree()) continue;
        sum += std::hypot(p.position.x - at.x, p.position.y - at.y);
        ++live;
    }
    gRun.liveDust = live;
    gRun.meanDustDistance = live > 0 ? float(sum / live) : -1.0f;
}

// dust.oem's base life and fade out (ms).
constexpr uint32_t kDustLife = 3000, kDustFadeOut = 1000;

// Motes that went since the last update (freed, or their record reused) having reached their base
// life, so the emitter ended them, not the slot: the share of their alpha they were last drawn with.
void FollowDustEnds(orvel::Layer* room) {
    orvel::Sprite* vent = room->FindSprite("vent");
    orvel::EmitterInstance* dust =
        vent != nullptr ? orvel::GetEmitterInstance(vent->FindAttachedObject("dust")) : nullptr;
    if (dust == nullptr) return;
    const std::vector<orvel::DisplayParticle>& now = dust->display;
    for (size_t i = 0; i < now.size() && i < gRun.lastDust.size(); ++i) {
        const orvel::DisplayParticle& before = gRun.lastDust[i];
        if (before.IsFree() || (!now[i].IsFree() && now[i].age > before.age)) continue;
        // An update is 1000/60 ms: a mote within two of its base life ended by age.
        if (before.age + 34 < kDustLife) continue;
        ++gRun.dustEnded;
        const uint32_t left = before.lifetime > before.age ? before.lifetime - before.age : 0;
        gRun.dustEndAlpha = std::max(gRun.dustEndAlpha, std::min(1.0f, float(left) / float(kDustFadeOut)));
    }
    gRun.lastDust = now;
}

void Update(float seconds) {
    hvgame::OnAppUpdate(seconds);
    if (!gRun.Tick(kGiveUpFrames, kQuitting, &hvgame::EndGame)) return;
    const int since = gRun.Since();
    switch (gRun.step) {
        case kWaitTitle:
            if (gRun.walk.ThroughIntro()) gRun.Next(kClickPlay);
            break;
        case kClickPlay:
            // The play button's middle.
            if (since >= 8 && Click(since - 8, 400, 400)) gRun.Next(kWaitRoom);
            break;
        case kWaitRoom:
            // The room's start list has run once its music has a level.
            if (!gRun.walk.ThroughProfiles()) break;
            if (const int32_t level = StreamLevel("room_music"); level != 1) {
                gRun.Next(kInRoom);
                gRun.roomAtStart = level;
            }
            break;
        case kInRoom: {
            orvel::Layer* room = LoadedScreen("room");
            if (room == nullptr) break;
            if (orvel::Sprite* slot = room->FindSprite("slot")) gRun.entries = slot->GetAttribute("entries");
            FollowDustEnds(room);
            if (since == kEarlyFrame) {
                gRun.shots.asked = Shot::kEarly;
                gRun.roomAt30 = StreamLevel("room_music");
                gRun.titleAt30 = StreamLevel(TitleLoop());
            }
            if (since == kFieldFrame) {
                if (orvel::ParticleField* field = room->GetParticleField()) {
                    gRun.hadField = true;
                    gRun.fieldNode = field->GetNode(field->GetHeight() / 2, field->GetWidth() / 2);
                }
            }
            if (since == 150) gRun.titleAt150 = StreamLevel(TitleLoop());
            if (since == kMeasureFrame) MeasureDust(room);
            if (since == kLastFrame) gRun.shots.asked = Shot::kLate;
            if (since == kLastFrame + 2) {
                gRun.Next(kQuitting);
                hvgame::EndGame();
            }
            break;
        }
        case kQuitting: break;
    }
}

void Draw() { gRun.shots.Draw(); }

class GameRoomParticles : public TGameRunOf<TRun, gRun> {
protected:
    GameRoomParticles() : TGameRunOf("hv_game_particles_", TAssets::kEmpty) {}
    // The bundled assets, copied; without the room's bind_modifier when unbound.
    void CopyAssets(bool unbound) {
        TGameRunOf::CopyAssets();
        if (!unbound) return;
        std::string ols = ReadText(AssetsFolder() / "room" / "room.ols");
        const size_t at = ols.find("<bind_modifier");
        ASSERT_NE(at, std::string::npos);
        ols.erase(at, ols.find("/>", at) + 2 - at);
        WriteText(AssetsFolder() / "room" / "room.ols", ols);
    }
    // Runs the game into the room and out; false when there is no video driver.
    bool PlayRoom() {
        if (!Play(&Draw, &Update)) return false;
        ExpectCleanRun(gRun);
        return true;
    }
};

TEST_F(GameRoomParticles, SparkleFieldDustBeaconAndMusic) {
    CopyAssets(false);
    if (!PlayRoom()) GTEST_SKIP() << "no video driver";

    // Within 30 frames the key's sparkle shows in its ring (radius 72 to 86 round the key's middle, 200, 300).
    ASSERT_FALSE(gRun.shots[Shot::kEarly].empty());
    auto ring = [](int x, int y) {
        const float d = std::hypot(float(x - 200), float(y - 300));
        return d >= 66.0f && d <= 92.0f;
    };
    auto everywhere = [](int, int) { return true; };
    EXPECT_GE(Count(gRun.shots[Shot::kEarly], 100, 200, 300, 400, ring, IsSpark), 10);
    // Nothing spark-coloured inside the ring or away from the key.
    auto inner = [](int x, int y) { return std::hypot(float(x - 200), float(y - 300)) < 60.0f; };
    EXPECT_EQ(Count(gRun.shots[Shot::kEarly], 140, 240, 260, 360, inner, IsSpark), 0);
    EXPECT_EQ(Count(gRun.shots[Shot::kEarly], 400, 0, 799, 599, everywhere, IsSpark), 0);

    // Dust over the vent (576 to 624 across, its top at 176) within 30 frames.
    EXPECT_GE(Count(gRun.shots[Shot::kEarly], 576, 130, 624, 175, everywhere, IsDust), 4);

    // The field's middle node points right after 60 frames: the steady wind of force 20 turned by 90 degrees.
    ASSERT_TRUE(gRun.hadField);
    EXPECT_GT(gRun.fieldNode.x, 0.0f);
    EXPECT_LT(std::fabs(gRun.fieldNode.y), 0.001f);

    // The slot took the dust: twenty and more entries, and the beacon lit.
    EXPECT_GE(gRun.entries, 20.0f);
    ASSERT_FALSE(gRun.shots[Shot::kLate].empty());
    auto lamp = [](int x, int y) { return std::hypot(float(x - 600), float(y - 400)) < 14.0f; };
    EXPECT_GE(Count(gRun.shots[Shot::kLate], 586, 386, 614, 414, lamp, IsBeacon), 200);
    // The dust seen then lies about the slot, not away from it.
    EXPECT_GT(gRun.liveDust, 10);
    const float bound = gRun.meanDustDistance;
    EXPECT_GT(bound, 0.0f);

    // The room's music: silent when the start list ran, a quarter of the way up its 2 s fade 30 frames
    // later (at 200 of 255) while the title's is three quarters up; the title's stopped once the fade is over.
    // (Silent when the list ran: the first level seen, after that frame's audio update, is within its step.)
    // Both under the music volume: the game's start loads the stored players, and with none in this fresh
    // user folder the volume takes its default, 191 of 255.
    const float music = 191.0f / 255.0f;
    const float room = music * 200.0f / 255.0f;
    EXPECT_LE(gRun.roomAtStart, TSoundInstanceData::VolumeToHundredths(room * 1.1f / 120.0f));
    EXPECT_GE(gRun.roomAt30, TSoundInstanceData::VolumeToHundredths(room * 28.0f / 120.0f));
    EXPECT_LE(gRun.roomAt30, TSoundInstanceData::VolumeToHundredths(room * 32.0f / 120.0f));
    EXPECT_GE(gRun.titleAt30, TSoundInstanceData::VolumeToHundredths(music * 88.0f / 120.0f));
    EXPECT_LE(gRun.titleAt30, TSoundInstanceData::VolumeToHundredths(music * 92.0f / 120.0f));
    EXPECT_EQ(gRun.titleAt150, 1);

    // The same room without the slot bound to the vent: the dust flies off, the slot counts nothing and
    // the beacon stays dark; the bound dust's mean distance from the slot is under half of this one's.
    TearDown();
    SetUp();
    CopyAssets(true);
    ASSERT_TRUE(PlayRoom());
    EXPECT_GT(gRun.liveDust, 10);
    EXPECT_LT(bound, 0.5f * gRun.meanDustDistance) << bound << " bound, " << gRun.meanDustDistance << " unbound";
    EXPECT_EQ(gRun.entries, 0.0f);
    ASSERT_FALSE(gRun.shots[Shot::kLate].empty());
    EXPECT_EQ(Count(gRun.shots[Shot::kLate], 586, 386, 614, 414, lamp, IsBeacon), 0);
    // Unswallowed, motes live out their base life: each has faded out by then (its fade out over
    // its own lifetime ends at the base life), none goes while still drawn.
    EXPECT_GT(gRun.dustEnded, 10);
    EXPECT_LE(gRun.dustEndAlpha, 0.05f) << gRun.dustEnded << " motes ended";
}

}  // namespace
}  // namespace CV50::gamerun
