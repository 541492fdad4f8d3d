#pragma once
// The whole path of the bundled game, from the start to the ending, for runs
// that look at what happens along it: the intro's continue, the title's play,
// the profiles screen's Play, the key taken up at a known point of the room,
// the slot clicked with it, then the hero's walk out to the ending. The run
// holds at the title, in the room and with the key taken until its test lets
// it go on. Call Step once per update.

#include <string>

#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "tests/game/gamerun.h"

namespace CV50::gamerun {

class TEndingWalk {
public:
    enum Phase { kToTitle, kOnTitle, kToRoom, kInRoom, kKeyTaken, kToEnding, kOnEnding };

    // The key's shaft and the slot beside its keyhole (layer units).
    static constexpr int kKeyX = 230, kKeyY = 300;
    static constexpr int kSlotX = 632, kSlotY = 322;

    // goOn lets a held phase (the title, the room, the taken key) move on.
    void Step(bool goOn) {
        ++since_;
        switch (phase_) {
            case kToTitle:
                if (walk_.ThroughIntro()) Enter(kOnTitle);
                break;
            case kOnTitle:
                if (goOn) clicking_ = true;
                if (clicking_ && click_.Step("title", "play")) Enter(kToRoom);
                break;
            case kToRoom:
                if (walk_.ThroughProfiles()) Enter(kInRoom);
                break;
            case kInRoom: {
                if (clicking_ || goOn) ClickAt(kKeyX, kKeyY);
                orvel::Sprite* key = RoomSprite("key");
                if (key != nullptr && !key->IsVisible()) Enter(kKeyTaken);
                break;
            }
            case kKeyTaken: {
                if (clicking_ || goOn) ClickAt(kSlotX, kSlotY);
                orvel::Sprite* slot = RoomSprite("slot");
                if (slot != nullptr && !slot->IsEnabled()) Enter(kToEnding);
                break;
            }
            case kToEnding:
                if (LoadedScreen("ending") != nullptr) Enter(kOnEnding);
                break;
            case kOnEnding: break;
        }
    }

    Phase GetPhase() const { return phase_; }
    // Updates since the phase began (1 in its first one after the change).
    int Since() const { return since_; }

private:
    void Enter(Phase phase) {
        phase_ = phase;
        since_ = 0;
        clicking_ = false;
        at_ = 0;
    }
    // Moves the pointer there, then presses and releases two updates apart.
    void ClickAt(int layerX, int layerY) {
        clicking_ = true;
        Click(at_++, layerX, layerY);
    }
    static orvel::Sprite* RoomSprite(const char* name) {
        orvel::Layer* room = LoadedScreen("room");
        return room != nullptr ? room->FindSprite(name) : nullptr;
    }

    Phase phase_ = kToTitle;
    int since_ = 0;
    bool clicking_ = false;
    int at_ = 0;
    TSpriteClick click_;
    TGameWalk walk_;
};

}  // namespace CV50::gamerun
