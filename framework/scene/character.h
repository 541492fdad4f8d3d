#pragma once
// A character: a layer kind holding one walking, animated figure (a flipbook
// named "!char sprite!") that stands on a host sprite of a screen (a node of
// its navigation network) and is drawn right after it. Animations are chosen
// by name and facing; a small velocity model with inertia moves it. What it is
// asked to do goes through four command queues (show, teleport, walk,
// animation) whose commands take turns with the timed sprite actions on the
// figure through the sprite's tickets. It can be dragged onto drop targets.
// Its definition file is "characters/%s.ols". Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/actions/referencestring.h"
#include "framework/core/layerloader.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/scene/layer.h"

namespace orvel {

class AttachedObject;
class FlipbookData;
class SpriteSet;
namespace sprites {
class Flipbook;
}

class Character : public Layer {
public:
    // The figure's facings, clockwise from north.
    static constexpr int32_t kDirectionCount = 8;
    // The queue loop's passes in one tick at most; the rest waits for the next tick.
    static constexpr int kMaxQueuePasses = 64;

    Character(std::string name, Layer* hostLayer, Sprite* hostSprite);
    ~Character() override;

    bool IsLoading() const override { return !loader_.IsDone(); }
    bool LoadStep() override { return loader_.Step(); }
    CV50::TString GetDefinitionFilePath() const override;
    void ReadRootAttributes(XmlNode* root) override;
    // The base's offset; with a duration, the time to walk it at the character's speed.
    int32_t OffsetFromSprite(const Sprite* sprite, FloatPoint point, const Layer* pointLayer, int32_t value,
                             FloatPoint& out) override;
    bool Draw() override;
    void Update() override;
    void OnLoaded() override;

    // Definition elements.
    void AddAnimation(const std::string& name, SharedPtr<FlipbookData> data);
    bool HasAnimation(std::string_view name) const { return animations_.count(std::string(name)) != 0; }
    void SetSpeed(float speed);
    float GetSpeed() const { return speed_; }
    float GetInverseSpeed() const { return inverseSpeed_; }
    void SetInertia(float inertia) { inertia_ = inertia; }
    void SetAnimationClickMode(int32_t mode) { clickMode_ = mode; }
    void SetPhysics(bool followField, float fieldScale, std::string_view fieldLayer);
    void SetBounds(float left, float right, float top, float bottom);

    // Commands, each taking a ticket from the figure; those given before it has
    // loaded are kept in order and take their tickets when OnLoaded makes it.
    void QueueShow(bool show);
    void QueueTeleport(Sprite* target, Layer* targetLayer);
    void QueueWalk(Sprite* goal, SharedPtr<ActionList> done, SharedPtr<ActionList> cancel);
    void QueueAnim(const std::string& name, Sprite* face, Layer* faceLayer);
    // Every queued walk ends at its next turn without a list; teleports too when asked.
    void CancelWalks(bool teleports);
    size_t PendingCommandCount() const;

    void SetDropTargets(SpriteSet* targets, SharedPtr<ActionList> drag, SharedPtr<ActionList> dropped,
                        SharedPtr<ActionList> canceled, SharedPtr<ActionList> dragOver, SharedPtr<ActionList> dragOut,
                        const std::string& bindName);

    void ClearMotion();
    void SetParticleControl(bool on) { particleControl_ = on; }
    bool GetParticleControl() const { return particleControl_; }
    void SetAngle(float angle);
    void SetPosition(FloatPoint p);
    FloatPoint GetPosition() const;
    FloatPoint GetDisplayPosition() const;

    // Stores the animation asked for; UpdateAnimation shows it.
    void PlayAnim(const std::string& name, bool loop);
    void UpdateAnimation();
    void PhysicsStep();

    sprites::Flipbook* GetSprite() const { return sprite_; }
    Sprite* GetHostSprite() const { return hostSprite_.Get(); }
    bool IsHidden() const { return hidden_; }
    bool IsIdle() const { return idle_; }
    bool IsStopped() const { return stopped_; }
    int32_t GetDirection() const { return direction_; }
    FloatPoint GetVelocity() const { return velocity_; }
    // The particle modifier and tests set the velocity directly.
    void SetVelocity(FloatPoint v) { velocity_ = v; }
    // The distance to a walk's target at which it has arrived: (3 inertia + 1) steps, squared.
    float ArrivalRadiusSquared() const;
    const std::string& GetAnimationName() const { return animationName_; }
    // Passes the queue loop took in the last tick.
    int GetLastQueuePasses() const { return lastPasses_; }

    static int32_t AttachedType();

private:
    struct ShowCommand {
        uint32_t ticket = 0;
        bool show = false;
        bool started = false;
    };
    struct TeleportCommand {
        uint32_t ticket = 0;
        FloatPoint target;
        WeakHandle<Layer> layer;
        int32_t phase = 0;
    };
    struct WalkCommand {
        uint32_t ticket = 0;
        FloatPoint target;
        int32_t phase = 0;
        WeakHandle<Sprite> goal;
        bool hasGoal = false;
        SharedPtr<ActionList> done;
        SharedPtr<ActionList> cancel;
        bool routePending = true;
    };
    struct AnimCommand {
        uint32_t ticket = 0;
        std::string name;
        WeakHandle<Sprite> face;
        WeakHandle<Layer> faceLayer;
        bool started = false;
    };
    struct StepResult {
        bool did = false;
        bool busy = false;
    };

    // The turn rule for a queue's front: 1 runs, 0 waits, -1 overtaken.
    int Turn(uint32_t ticket) const;
    void EndCommand();
    StepResult StepShow();
    StepResult StepTeleport();
    StepResult StepWalk();
    StepResult StepAnim();
    // The walk's done list (desired velocity cleared), its end.
    void FinishWalk(bool runDone);
    void RunList(const SharedPtr<ActionList>& list);
    bool PlayerFinished() const;
    FloatPoint FieldSample() const;
    FloatPoint HostPosition() const;
    // Takes the host layer's size; false without a host layer.
    bool TakeHostSize();
    // Moves the hook (and the bind link) from the host to another sprite.
    void MoveHost(Layer* layer, Sprite* sprite);
    void Unhook();
    void Hook();
    void OnHostDrawn(Sprite* host);
    void OnHostDetached();
    void OnDragStart();
    void OnDragMove();
    void OnDrop();

    LayerLoader<Character> loader_{this};
    sprites::Flipbook* sprite_ = nullptr;
    std::map<std::string, SharedPtr<FlipbookData>, std::less<>> animations_;
    std::string animationName_;
    bool loop_ = false;
    bool hidden_ = false;
    // The definition file was read: it gave the size.
    bool definitionRead_ = false;
    bool playingLoop_ = false;
    bool followField_ = false;
    float fieldScale_ = 1.0f;
    LayerRef fieldLayerRef_;
    WeakHandle<Layer> fieldLayer_;
    bool hasBounds_ = false;
    float bounds_[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, right, top, bottom
    bool particleControl_ = false;
    WeakHandle<Layer> hostLayer_;
    WeakHandle<Sprite> hostSprite_;
    AttachedObject* attached_ = nullptr;
    int32_t clickMode_ = 7;
    WeakHandle<SpriteSet> dropTargets_;
    SharedPtr<ActionList> dragList_;
    SharedPtr<ActionList> droppedList_;
    SharedPtr<ActionList> canceledList_;
    SharedPtr<ActionList> dragOverList_;
    SharedPtr<ActionList> dragOutList_;
    std::string bindName_;
    WeakHandle<Layer> candidateLayer_;
    WeakHandle<Sprite> candidateSprite_;
    float speed_ = 0.0f;
    float inverseSpeed_ = 0.0f;
    float inertia_ = 0.0f;
    bool stopped_ = false;
    bool idle_ = true;
    FloatPoint velocity_;
    FloatPoint desiredVelocity_;
    int32_t direction_ = 4;
    std::deque<ShowCommand> showQueue_;
    std::deque<TeleportCommand> teleportQueue_;
    std::deque<WalkCommand> walkQueue_;
    std::deque<AnimCommand> animQueue_;
    // Commands given before the figure existed, replayed in order by OnLoaded.
    std::vector<std::function<void()>> beforeLoad_;
    int lastPasses_ = 0;
};

template <>
struct NodeHandlerChain<Character> {
    using Next = Layer;
};

// The facing of a velocity (y down): 0 north, 2 east, 4 south, 6 west, odd between.
int32_t DirectionSector(FloatPoint v);
// The handler of EventAddCharacter: a new character registered and pushed.
Character* CreateCharacter(const std::string& name, Layer* hostLayer, Sprite* hostSprite);

}  // namespace orvel
