#pragma once
// The game time display screen item: shows the game timer in up to five
// sprites of a screen (digits, a clock hand, a flipbook page, a sprite moved
// along a line, a fixed mark for the fast time) and runs lists when the time
// limit or the fast time is reached and when the clock is unfrozen. It draws
// nothing itself: each carrying sprite gets an attached object named
// "game_time_display" of its own, whose update and pre-draw steps drive it.
// Deleted with its screen; a carrier that goes is forgotten.

#include <cstdint>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class ActionList;
class AttachedObject;
class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventUnfreezeClockArgListType;

namespace screenitems {

class GameTimeDisplay : public Tracked {
public:
    GameTimeDisplay(XmlNode* element, Layer* screen);
    ~GameTimeDisplay() override;
    GameTimeDisplay(const GameTimeDisplay&) = delete;
    GameTimeDisplay& operator=(const GameTimeDisplay&) = delete;

    // The attached objects' steps.
    void Update();
    void PreDraw(Sprite* sprite);
    void Forget(const Sprite* sprite);

    static size_t LiveCount();

private:
    struct Carrier {
        WeakHandle<Sprite> sprite;
        AttachedObject* object;
    };
    Sprite* ContextSprite() const;
    void RunList(const SharedPtr<ActionList>& list);
    void OnUnfreeze(const EventUnfreezeClockArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    Layer* screen_;
    WeakHandle<Sprite> digital_;
    WeakHandle<Sprite> analog_;
    WeakHandle<Sprite> fastTime_;
    WeakHandle<Sprite> flipbook_;
    WeakHandle<Sprite> linearDisplay_;
    WeakHandle<Sprite> linearStart_;
    WeakHandle<Sprite> linearEnd_;
    bool countDown_ = false;
    SharedPtr<ActionList> timeExpired_;
    bool timeExpiredFired_ = false;
    SharedPtr<ActionList> fastTimeExpired_;
    bool fastTimeExpiredFired_ = false;
    SharedPtr<ActionList> unfreeze_;
    std::vector<Carrier> carriers_;
    EventConnection unfreezeConnection_;
    EventConnection layerConnection_;
};

bool CreateGameTimeDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
