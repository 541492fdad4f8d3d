/*
 * Runs a figure that is a layer of its own with one flipbook sprite, which can stand on a host
 * sprite in another layer. Show, teleport, walk and animation commands wait in four queues but
 * draw tickets from one sequence on the sprite, so they are carried out in the order given. Update
 * serves the queues, then moves the sprite, then applies the requested animation. Commands given
 * before the sprite exists are stored and replayed by OnLoaded. A hosted figure is drawn from its
 * host's draw callback, except while it is dragged.
 */
#include "framework/scene/character.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/scene/particlefield.h"
#include "framework/core/clock.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/quad.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/sysconfig.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/navnetwork.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

const int32_t kCharacterType = NewAttachedObjectType();
// In the order of DirectionSector's results, clockwise from north: sector 3 is "_se". The two have
// to change together.
const char* const kSuffixes[Character::kDirectionCount] = {"_n", "_ne", "_e", "_se", "_s", "_sw", "_w", "_nw"};

FloatPoint Plus(FloatPoint a, FloatPoint b) { return FloatPoint(a.x + b.x, a.y + b.y); }
FloatPoint Minus(FloatPoint a, FloatPoint b) { return FloatPoint(a.x - b.x, a.y - b.y); }
FloatPoint Times(FloatPoint a, float k) { return FloatPoint(a.x * k, a.y * k); }

// A point in one layer's units carried into another's.
FloatPoint Convert(FloatPoint p, const Layer* from, const Layer* to) {
    // A null layer leaves the point unscaled.
    if (!from || !to || from == to) return p;
    // Layers differ by scale alone here, with no shift: a scale of 0.5 carries (400, 300) to (200,
    // 150).
    const FloatPoint scale = ScaleBetweenLayers(*from, *to);
    return FloatPoint(p.x * scale.x, p.y * scale.y);
}

// ---- definition elements -------------------------------------------------------------------------

struct AnimState : ElementState {
    SharedPtr<FlipbookData> data;
};

// Waits until the flipbook has loaded.
bool HandleAnim(XmlNode* e, Character* c, LayerLoaderBase&, ElementStatePtr& state) {
    // state is null only on the first call, which registers the animation; later calls for the
    // same element just ask whether the data is still loading. Null data ends the wait.
    if (!state) {
        const std::string object = ReadRequiredAttribute(*e, "object");
        const std::string path = e->GetAttributeOr("path", c->GetName().c_str());
        const std::string name = ReadRequiredAttribute(*e, "name");
        auto* anim = new AnimState;
        anim->data = GetFlipbook(path, object, false);
        state.reset(anim);
        c->AddAnimation(name, anim->data);
    }
    const SharedPtr<FlipbookData>& data = static_cast<AnimState*>(state.get())->data;
    return data && data->Load();
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    auto& table = NodeHandler<Character>::Instance();
    table.Register("anim", &HandleAnim);
    // The handlers from here on finish in one call, so they keep no state and return false.
    table.Register("clock", [](XmlNode* e, Character* c, LayerLoaderBase&, ElementStatePtr&) {
        c->SetClock(GetClock(CV50::TString(ReadRequiredAttribute(*e, "name"))));
        return false;
    });
    table.Register("speed", [](XmlNode* e, Character* c, LayerLoaderBase&, ElementStatePtr&) {
        float amount = 0.0f;
        e->ReadFloat("amount", amount, 0.0f);
        c->SetSpeed(amount);
        return false;
    });
    table.Register("inertia", [](XmlNode* e, Character* c, LayerLoaderBase&, ElementStatePtr&) {
        float amount = 0.0f;
        e->ReadFloat("amount", amount, 0.0f);
        c->SetInertia(amount);
        return false;
    });
    table.Register("click_mode", [](XmlNode* e, Character* c, LayerLoaderBase&, ElementStatePtr&) {
        c->SetAnimationClickMode(ParseClickMode(ReadRequiredAttribute(*e, "mode")));
        return false;
    });
    table.Register("physics", [](XmlNode* e, Character* c, LayerLoaderBase&, ElementStatePtr&) {
        bool follow = false;
        float scale = 1.0f;
        e->ReadBool("follow_field", follow, false);
        e->ReadFloat("field_scale", scale, 1.0f);
        c->SetPhysics(follow, scale, e->GetAttributeOr("field_layer", ""));
        return false;
    });
    // A missing edge counts as 0, and the element turns the limits on even when it has no
    // attributes.
    table.Register("bounds", [](XmlNode* e, Character* c, LayerLoaderBase&, ElementStatePtr&) {
        float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        e->ReadFloat("left", b[0], 0.0f);
        e->ReadFloat("right", b[1], 0.0f);
        e->ReadFloat("top", b[2], 0.0f);
        e->ReadFloat("bottom", b[3], 0.0f);
        c->SetBounds(b[0], b[1], b[2], b[3]);
        return false;
    });
}

// The comma expression exists for its side effect: initialising this constant runs
// RegisterElements before main.
const bool gRegistered = (RegisterElements(), true);

void OnAddCharacter(const EventAddCharacterArgListType& args) {
    CreateCharacter(std::string(args.name.View()), args.layer, args.sprite);
}

EventConnection gAddCharacter(&OnAddCharacter);

}  // namespace

// Comparing squares with a factor of 4 puts the border at a slope of 1 to 2, with y growing
// downwards. (3, 1) is east, 2, since 9 > 4; (1, -1) is north-east, 1. A zero vector passes every
// test and ends as 5, so callers that may have no direction check first or accept that.
int32_t DirectionSector(FloatPoint v) {
    const float x2 = v.x * v.x;
    const float y2 = v.y * v.y;
    if (x2 > 4.0f * y2) return v.x > 0.0f ? 2 : 6;
    if (y2 > 4.0f * x2) return v.y < 0.0f ? 0 : 4;
    if (v.y < 0.0f) return v.x > 0.0f ? 1 : 7;
    return v.x > 0.0f ? 3 : 5;
}

// The figure has no sprite until it has loaded; commands given to the returned character before
// that are stored.
Character* CreateCharacter(const std::string& name, Layer* hostLayer, Sprite* hostSprite) {
    auto* character = new Character(name, hostLayer, hostSprite);
    AddCharacterLayer(character);
    return character;
}

int32_t Character::AttachedType() { return kCharacterType; }

Character::Character(std::string name, Layer* hostLayer, Sprite* hostSprite)
    : Layer(std::move(name), true), hostLayer_(hostLayer), hostSprite_(hostSprite) {
    // No layer file and no edit file: the definition file is all.
    preloadState_ = kPreloadDone;
    // The character is stored as the object's data, which is how the two callbacks below find
    // their way back to it.
    attached_ = AttachedObject::Create(kCharacterType, GetName(), this);
    attached_->SetPostDrawCallback(
        [](Sprite* host, const AttachedObject* o) { static_cast<Character*>(o->GetData())->OnHostDrawn(host); });
    attached_->SetDetachCallback(
        [](Sprite*, const AttachedObject* o) { static_cast<Character*>(o->GetData())->OnHostDetached(); });
}

// Unhooked first, because the host still refers to the attached object until it is detached.
Character::~Character() {
    Unhook();
    AttachedObject::Destroy(attached_);
    attached_ = nullptr;
}

CV50::TString Character::GetDefinitionFilePath() const {
    return CV50::TString::Format("characters/%s.ols", GetName().c_str());
}

void Character::ReadRootAttributes(XmlNode* root) {
    Layer::ReadRootAttributes(root);
    // Tells OnLoaded that the definition file was really read, so that it does not take the host's
    // size over the one given here.
    definitionRead_ = true;
    uint32_t width = 0;
    uint32_t height = 0;
    root->ReadUInt("width", width, 0);
    root->ReadUInt("height", height, 0);
    // An unsized character works in its host layer's units: with no size of its
    // own its figure would be placed and projected against nothing.
    if ((width == 0 || height == 0) && TakeHostSize()) return;
    SetSize(int32_t(width), int32_t(height), nullptr);
}

// Copies the size once. Later changes of the host layer's size, or a move to a host in another
// layer, do not alter it; positions are converted between the layers instead.
bool Character::TakeHostSize() {
    Layer* host = hostLayer_.Get();
    if (!host) return false;
    int32_t width = 0;
    int32_t height = 0;
    host->GetSize(width, height);
    SetSize(width, height, nullptr);
    return true;
}

// A name used twice keeps the later data. Names may carry a direction suffix, which
// UpdateAnimation looks for first.
void Character::AddAnimation(const std::string& name, SharedPtr<FlipbookData> data) {
    animations_[name] = std::move(data);
}

void Character::SetSpeed(float speed) {
    speed_ = speed;
    // A speed of 0 never walks; its inverse is 0, not infinite, so times stay 0.
    const float inverse = speed != 0.0f ? 1.0f / speed : 0.0f;
    // A tiny speed can overflow the division to infinity, which counts as 0 as well.
    inverseSpeed_ = std::isfinite(inverse) ? inverse : 0.0f;
}

void Character::SetPhysics(bool followField, float fieldScale, std::string_view fieldLayer) {
    followField_ = followField;
    fieldScale_ = fieldScale;
    fieldLayerRef_.Parse(fieldLayer);
}

void Character::SetBounds(float left, float right, float top, float bottom) {
    hasBounds_ = true;
    bounds_[0] = left;
    bounds_[1] = right;
    bounds_[2] = top;
    bounds_[3] = bottom;
}

// Adds the walking time to the base's offset: 200 units at speed 100 give 2000 ms. The negated
// test also catches a NaN, and the cap is needed because converting a larger double to int32_t is
// undefined.
int32_t Character::OffsetFromSprite(const Sprite* sprite, FloatPoint point, const Layer* pointLayer, int32_t value,
                                    FloatPoint& out) {
    Layer::OffsetFromSprite(sprite, point, pointLayer, value, out);
    if (value == 0) return 0;
    const double ms = std::sqrt(double(out.LengthSquared())) * 1000.0 * double(inverseSpeed_);
    if (!(ms > 0.0)) return 0;
    return ms >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(ms);
}

// ---- loading and the host -----------------------------------------------------------------------

void Character::OnLoaded() {
    // A missing or cut file (the loader has said so once): the figure has no
    // animation, but it stands on its host in the host layer's units. Without
    // a host layer it stays unsized and OnHostDrawn draws nothing.
    if (!definitionRead_) TakeHostSize();
    // From here on sprite_ is set, so the queue functions act directly instead of storing their
    // commands.
    sprite_ = new sprites::Flipbook(GetClock());
    sprite_->SetName("!char sprite!");
    sprite_->SetLayer(this);
    if (hostSprite_.Get()) {
        Hook();
        sprite_->SetPosition(HostPosition());
    } else {
        int32_t width = 0;
        int32_t height = 0;
        GetSize(width, height);
        sprite_->SetPosition(FloatPoint(float(width) / 2.0f, float(height) / 2.0f));
    }
    fieldLayer_ = fieldLayerRef_.Resolve(Context(hostLayer_.Get(), hostSprite_.Get()));
    // Requested and applied at once, so the sprite has its flipbook before the first tick.
    PlayAnim("idle", true);
    UpdateAnimation();
    AppendSprite(sprite_);
    SetDefaultSprite(sprite_);
    // Targets given before loading were only stored; calling again with the stored values now
    // makes the sprite draggable.
    if (dropTargets_.Get()) {
        SetDropTargets(dropTargets_.Get(), dragList_, droppedList_, canceledList_, dragOverList_, dragOutList_,
                       bindName_);
    }
    // Moved into a local list, so nothing a command does to beforeLoad_ can disturb the loop.
    std::vector<std::function<void()>> commands = std::move(beforeLoad_);
    beforeLoad_.clear();
    for (const std::function<void()>& command : commands) command();
}

FloatPoint Character::HostPosition() const {
    Sprite* host = hostSprite_.Get();
    return host ? Convert(host->GetPosition(), hostLayer_.Get(), this) : FloatPoint();
}

// Does nothing until there is both a host and a sprite, which is why OnLoaded calls it again for a
// host given at construction.
void Character::Hook() {
    Sprite* host = hostSprite_.Get();
    if (!host || !sprite_) return;
    host->Attach(attached_);
    if (!bindName_.empty()) sprite_->BindSprite(hostLayer_.Get(), host, bindName_);
}

void Character::Unhook() {
    if (Sprite* host = hostSprite_.Get()) {
        // Detach runs OnHostDetached, which forgets the host; keep it for the caller.
        const WeakHandle<Layer> layer = hostLayer_;
        const WeakHandle<Sprite> sprite = hostSprite_;
        host->Detach(attached_);
        hostLayer_ = layer;
        hostSprite_ = sprite;
    }
    // The binding belongs to the figure's sprite, so it is removed even when the host has already
    // gone.
    if (sprite_ && !bindName_.empty()) sprite_->DetachByName(bindName_);
}

// The old host has to be left while the handles still name it; the new one is set only then. The
// figure's position stays as it is.
void Character::MoveHost(Layer* layer, Sprite* sprite) {
    Unhook();
    hostLayer_ = layer;
    hostSprite_ = sprite;
    Hook();
}

void Character::OnHostDetached() {
    hostLayer_ = WeakHandle<Layer>();
    hostSprite_ = WeakHandle<Sprite>();
}

// ---- drawing ------------------------------------------------------------------------------------

bool Character::Draw() {
    if (IsLoading()) return false;
    if (hidden_) return true;
    const bool dragged = sprite_ && sprite_->IsBeingDragged();
    // A resting figure is drawn by OnHostDrawn, right after its host, so the layer reports success
    // and draws nothing. A dragged one has left its host and is drawn here.
    if (hostSprite_.Get() && !dragged) return true;
    if (Layer* host = hostLayer_.Get(); host && !host->IsVisible()) return true;
    return Layer::Draw();
}

void Character::OnHostDrawn(Sprite* host) {
    if (!sprite_ || hidden_ || sprite_->IsBeingDragged()) return;
    int32_t width = 0;
    int32_t height = 0;
    GetSize(width, height);
    // Unsized (no host layer to take a size from): nothing to project onto.
    if (width <= 0 || height <= 0) return;
    // The host is being drawn in its own layer's units, so the projection is switched to the
    // figure's for one sprite and then set back for whatever the host layer draws next.
    SetOrthoProjection(float(width), float(height));
    sprite_->Draw();
    if (Layer* layer = hostLayer_.Get() ? hostLayer_.Get() : host->GetLayer()) {
        layer->GetSize(width, height);
        SetOrthoProjection(float(width), float(height));
    }
}

// ---- animation and physics ----------------------------------------------------------------------

void Character::PlayAnim(const std::string& name, bool loop) {
    // Only records the request. UpdateAnimation applies it at the end of the tick, so until then
    // PlayerFinished still speaks of the previous animation.
    animationName_ = name;
    loop_ = loop;
}

// Looks for the animation of the current direction first, such as "move_e", then for the plain
// name. A loop that is missing under both names leaves the previous flipbook playing.
void Character::UpdateAnimation() {
    if (!sprite_) return;
    auto it = animations_.find(animationName_ + kSuffixes[direction_ & 7]);
    if (it == animations_.end()) it = animations_.find(animationName_);
    if (it == animations_.end()) {
        // A play-once animation the figure lacks is over at once: its command
        // does not wait for ever, and a missing "stop" ends the move loop.
        if (!loop_) {
            playingLoop_ = false;
            sprite_->SetMode(kPageLast, &EaseLinear, false);
        }
        return;
    }
    // Set only when it differs, as this runs on every tick.
    if (sprite_->GetData().Get() != it->second.Get()) sprite_->SetFlipbook(it->second, clickMode_, 0);
    // A running loop keeps its mode, so a turn swaps the flipbook without starting the mode over.
    if (!loop_ || !playingLoop_) {
        playingLoop_ = loop_;
        sprite_->SetMode(loop_ ? kPageLoop : kPagePlay, &EaseLinear, false);
    }
}

// Blends the old velocity with the desired one, moves by the result and keeps the figure within
// its bounds. Velocities are distances per tick: speed 120 at 60 frames a second is a step of 2.
// Inertia 0 follows the desired velocity at once; 0.8 keeps four fifths of the old one.
void Character::PhysicsStep() {
    if (!sprite_) return;
    const float step = speed_ / float(GetFrameRate());
    velocity_ = Plus(Times(velocity_, inertia_), Times(desiredVelocity_, 1.0f - inertia_));
    FloatPoint p = Plus(sprite_->GetPosition(), velocity_);
    // The figure turns only above about a third of its walking step, so slow drift, as in a weak
    // field, does not make it spin.
    if (velocity_.LengthSquared() > 0.1f * step * step) direction_ = DirectionSector(velocity_);
    if (hasBounds_) {
        // std::clamp needs its low limit not to exceed the high one; max guarantees that when
        // right lies left of left, and the figure is then pinned to the left edge. Positions
        // become whole units as well.
        p.x = std::clamp(std::trunc(p.x), std::trunc(bounds_[0]),
                         std::max(std::trunc(bounds_[0]), std::trunc(bounds_[1])));
        p.y = std::clamp(std::trunc(p.y), std::trunc(bounds_[2]),
                         std::max(std::trunc(bounds_[2]), std::trunc(bounds_[3])));
    }
    sprite_->SetPosition(p);
}

// Marks the figure as already idle, so Update does not play "stop" after a show or teleport. If
// the command is still busy, Update clears idle_ again in the same tick.
void Character::ClearMotion() {
    velocity_ = FloatPoint();
    desiredVelocity_ = FloatPoint();
    stopped_ = false;
    idle_ = true;
}

void Character::SetAngle(float angle) {
    if (sprite_) sprite_->SetAngle(angle);
}

void Character::SetPosition(FloatPoint p) {
    if (sprite_) sprite_->SetPosition(p);
}

FloatPoint Character::GetPosition() const { return sprite_ ? sprite_->GetPosition() : FloatPoint(); }

FloatPoint Character::GetDisplayPosition() const {
    const FloatPoint p = GetPosition();
    const FloatPoint scale = GetDisplayPerLayer();
    return FloatPoint(p.x * scale.x, p.y * scale.y);
}

// The position goes from the figure's units through display units to the field layer's, then to a
// fraction of its size: x 200 in a layer 800 wide samples at 0.25. Without a field to follow the
// result is zero, so callers add it unconditionally.
FloatPoint Character::FieldSample() const {
    Layer* layer = fieldLayer_.Get();
    if (!followField_ || !layer) return FloatPoint();
    ParticleField* field = layer->GetParticleField();
    int32_t width = 0;
    int32_t height = 0;
    layer->GetSize(width, height);
    if (!field || width <= 0 || height <= 0) return FloatPoint();
    const FloatPoint p = ToLayerUnits(GetDisplayPosition(), *layer);
    return Times(field->Sample(p.x / float(width), p.y / float(height)), fieldScale_);
}

// Inertia carries the figure past its target, so the radius grows with it. With a step of 2,
// inertia 0 gives 4, a radius of one step; inertia 0.8 gives 13.6, about 3.7 units.
float Character::ArrivalRadiusSquared() const {
    const float step = speed_ / float(GetFrameRate());
    return (3.0f * inertia_ + 1.0f) * step * step;
}

// kPageLast stands for a finished animation. UpdateAnimation and StepWalk set that mode themselves
// when there is nothing to wait for.
bool Character::PlayerFinished() const { return sprite_ && sprite_->GetMode() == kPageLast; }

// ---- the tick -----------------------------------------------------------------------------------

void Character::Update() {
    Layer::Update();
    if (IsLoading() || !sprite_ || sprite_->GetClock()->IsPaused()) return;
    // Rebuilt from zero on every tick; a walk in progress has to set it again.
    desiredVelocity_ = FloatPoint();
    bool busy = false;
    int passes = 0;
    // Two co-located nodes joined by weight-0 links could hand a walk back and
    // forth for ever: the passes of one tick are bounded, the rest go on next tick.
    for (;;) {
        ++passes;
        bool did = false;
        // The braces run all four steps, in this order, before the first result is read. A command
        // that ends without being busy lets the next ticket start in a further pass of the same
        // tick.
        for (StepResult r : {StepShow(), StepTeleport(), StepWalk(), StepAnim()}) {
            did = did || r.did;
            busy = busy || r.busy;
        }
        if (busy || !did || passes >= kMaxQueuePasses) break;
    }
    lastPasses_ = passes;
    desiredVelocity_ = Plus(desiredVelocity_, FieldSample());
    if (busy) {
        stopped_ = false;
        // On the first tick without work "stop" is requested and stopped_ set; once it has
        // finished, "idle" loops. New work in between clears both flags and starts the sequence
        // over.
        idle_ = false;
    } else if (stopped_) {
        if (PlayerFinished()) {
            idle_ = true;
            PlayAnim("idle", true);
        }
    } else if (!idle_) {
        stopped_ = true;
        PlayAnim("stop", false);
    }
    // Runs before UpdateAnimation because it sets direction_, which picks the suffix.
    PhysicsStep();
    UpdateAnimation();
}

// Returns 1 for the ticket being served, 0 for one that must wait and -1 for one already passed:
// while 7 is served, 8 waits and 6 is dropped by its queue.
int Character::Turn(uint32_t ticket) const {
    const uint32_t serving = sprite_->GetActionSerial();
    if (ticket == serving) return 1;
    return Sprite::TurnBefore(ticket, serving) ? -1 : 0;
}

// To be called exactly once for each command that was served. Without it every queue would wait
// for ever; for a dropped command the number has already moved on.
void Character::EndCommand() { sprite_->BumpActionSerial(); }

void Character::RunList(const SharedPtr<ActionList>& list) {
    if (list) ActionList::Run(SharedPtr<ActionList>(list), Context(this, sprite_));
}

Character::StepResult Character::StepShow() {
    StepResult r;
    while (!showQueue_.empty()) {
        ShowCommand& c = showQueue_.front();
        const int turn = Turn(c.ticket);
        if (turn == 0) return r;
        r.did = true;
        if (turn < 0) {
            showQueue_.pop_front();
            continue;
        }
        if (sprite_->IsBeingDragged()) {
            desiredVelocity_ = FloatPoint();
            showQueue_.pop_front();
            EndCommand();
            return r;
        }
        if (!c.started) {
            // Already in the wanted state, so the command ends without an animation.
            if (c.show == !hidden_) {
                showQueue_.pop_front();
                EndCommand();
                return r;
            }
            r.busy = true;
            // Visible for both animations; a hide takes effect only when its animation has
            // finished.
            hidden_ = false;
            c.started = true;
            if (c.show) {
                PlayAnim("show", false);
                ClearMotion();
            } else {
                PlayAnim("hide", false);
            }
            return r;
        }
        if (!PlayerFinished()) {
            r.busy = true;
            return r;
        }
        // Copied out because c refers into the queue and is gone after pop_front.
        const bool show = c.show;
        showQueue_.pop_front();
        EndCommand();
        hidden_ = !show;
        ClearMotion();
        PlayAnim("idle", true);
        return r;
    }
    return r;
}

// Phase 0 has no target and takes the current position, 1 is ready, 2 plays "hide" at the old
// place, 3 plays "show" at the new one, and 4 is cancelled. Each animation is judged from the tick
// after its request.
Character::StepResult Character::StepTeleport() {
    StepResult r;
    while (!teleportQueue_.empty()) {
        TeleportCommand& c = teleportQueue_.front();
        const int turn = Turn(c.ticket);
        if (turn == 0) return r;
        r.did = true;
        if (turn < 0) {
            teleportQueue_.pop_front();
            continue;
        }
        if (sprite_->IsBeingDragged() || c.phase == 4) {
            if (c.phase != 4) desiredVelocity_ = FloatPoint();
            teleportQueue_.pop_front();
            EndCommand();
            return r;
        }
        r.busy = true;
        if (c.phase == 0) {
            c.target = GetPosition();
            c.phase = 1;
        }
        if (c.phase == 1) {
            // A hidden figure has nothing to hide and goes straight to "show" at the target.
            if (hidden_) {
                c.phase = 3;
                PlayAnim("show", false);
                sprite_->SetPosition(c.target);
                hidden_ = false;
                ClearMotion();
            } else {
                c.phase = 2;
                PlayAnim("hide", false);
            }
        } else if (c.phase == 2) {
            if (PlayerFinished()) {
                c.phase = 3;
                sprite_->SetPosition(c.target);
                PlayAnim("show", false);
                ClearMotion();
            }
        } else if (c.phase == 3) {
            if (PlayerFinished()) {
                teleportQueue_.pop_front();
                EndCommand();
                // Cleared so that the next command can start within this tick.
                r.busy = false;
                ClearMotion();
                PlayAnim("idle", true);
            }
        }
        return r;
    }
    return r;
}

// The command leaves the queue and its turn is passed on before the list runs, since the list's
// actions may queue new commands on this character.
void Character::FinishWalk(bool runDone) {
    WalkCommand c = std::move(walkQueue_.front());
    walkQueue_.pop_front();
    desiredVelocity_ = FloatPoint();
    EndCommand();
    if (runDone) RunList(c.done);
}

Character::StepResult Character::StepWalk() {
    StepResult r;
    while (!walkQueue_.empty()) {
        WalkCommand& c = walkQueue_.front();
        const int turn = Turn(c.ticket);
        if (turn == 0) return r;
        r.did = true;
        if (turn < 0) {
            // Copied before the entry is removed, since c refers into the queue.
            SharedPtr<ActionList> cancel = c.cancel;
            walkQueue_.pop_front();
            RunList(cancel);
            continue;
        }
        if (sprite_->IsBeingDragged()) {
            SharedPtr<ActionList> cancel = c.cancel;
            FinishWalk(false);
            RunList(cancel);
            return r;
        }
        // The route is found one node at a time. No next step means the walk is done, as does a
        // lost host; without a network it ends and runs no list.
        if (c.routePending) {
            Layer* hostLayer = hostLayer_.Get();
            Sprite* host = hostSprite_.Get();
            if (!hostLayer || !host) {
                FinishWalk(true);
                return r;
            }
            NavigationNetwork* network = hostLayer->GetNavigationNetwork();
            if (!network) {
                FinishWalk(false);
                return r;
            }
            Sprite* next = network->FindNextStep(host, c.goal.Get());
            if (!next) {
                FinishWalk(true);
                return r;
            }
            c.target = Convert(next->GetPosition(), hostLayer, this);
            // The host changes as soon as the figure sets out, so on the way it is already drawn
            // with the node ahead, and the next search starts from there.
            MoveHost(hostLayer, next);
            c.routePending = false;
        }
        const float d2 = Minus(c.target, GetPosition()).LengthSquared();
        const float step = speed_ / float(GetFrameRate());
        const bool hasGoal = c.goal.Get() != nullptr;
        if (c.phase == 0) {
            // Within about 1.4 steps of the target counts as being there: a walk without a goal is
            // done, one with a goal asks for its next node.
            if (d2 < 2.0f * step * step) {
                if (!hasGoal) {
                    FinishWalk(true);
                    return r;
                }
                c.routePending = true;
            }
            c.phase = 1;
            if (HasAnimation("start")) {
                // The player still reports the animation before as finished:
                // "start" is judged from the next tick, once it plays.
                PlayAnim("start", false);
                r.busy = true;
                return r;
            }
            // Without a "start" animation the player is marked as finished, so phase 1 passes
            // below and "move" begins in this tick.
            sprite_->SetMode(kPageLast, &EaseLinear, false);
        }
        if (c.phase == 1) {
            if (PlayerFinished()) {
                c.phase = 2;
                PlayAnim("move", true);
            }
        } else if (c.phase == 2) {
            velocity_ = Plus(velocity_, FieldSample());
        } else if (c.phase == 3) {
            // Phase 3 comes from CancelWalks; such a walk runs neither of its lists here.
            FinishWalk(false);
            return r;
        }
        if (d2 < ArrivalRadiusSquared()) {
            if (hasGoal) {
                // Did something without being busy: the loop runs again and routes on from this node.
                c.routePending = true;
            } else {
                FinishWalk(true);
            }
            return r;
        }
        r.busy = true;
        const FloatPoint toward = Minus(c.target, GetPosition());
        const float length = std::sqrt(toward.LengthSquared());
        // Scales the way to the target to one step: (30, 40) is 50 long, so a step of 2 gives
        // (1.2, 1.6). At length 0 the division is skipped.
        if (length > 0.0f) desiredVelocity_ = Times(toward, step / length);
        return r;
    }
    return r;
}

Character::StepResult Character::StepAnim() {
    StepResult r;
    while (!animQueue_.empty()) {
        AnimCommand& c = animQueue_.front();
        const int turn = Turn(c.ticket);
        if (turn == 0) return r;
        r.did = true;
        if (turn < 0) {
            animQueue_.pop_front();
            continue;
        }
        if (sprite_->IsBeingDragged()) {
            desiredVelocity_ = FloatPoint();
            animQueue_.pop_front();
            EndCommand();
            return r;
        }
        if (!c.started) {
            ClearMotion();
            if (Sprite* face = c.face.Get()) {
                // The other sprite's position is converted first, so that both points are in the
                // figure's units.
                const FloatPoint at = Convert(face->GetPosition(), c.faceLayer.Get(), this);
                direction_ = DirectionSector(Minus(at, GetPosition()));
            }
            PlayAnim(c.name, false);
            c.started = true;
            r.busy = true;
            return r;
        }
        if (!PlayerFinished()) {
            r.busy = true;
            return r;
        }
        animQueue_.pop_front();
        // Unlike a show or teleport, this leaves idle_ false, so with nothing else queued Update
        // goes on to "stop" and then "idle".
        EndCommand();
        return r;
    }
    return r;
}

// ---- commands -----------------------------------------------------------------------------------

void Character::QueueShow(bool show) {
    if (!sprite_) {
        beforeLoad_.push_back([this, show] { QueueShow(show); });
        return;
    }
    if (!showQueue_.empty()) {
        // If the last show has not begun and no other command has taken a ticket since, it is
        // changed in place: a show followed at once by a hide leaves one hide. After a walk in
        // between, a new entry is needed to keep the order.
        ShowCommand& last = showQueue_.back();
        if (!last.started && last.ticket == sprite_->GetLastTicket()) {
            last.show = show;
            return;
        }
    }
    showQueue_.push_back(ShowCommand{sprite_->TakeTicket(), show, false});
}

void Character::QueueTeleport(Sprite* target, Layer* targetLayer) {
    if (!sprite_) {
        // A target gone before the figure loaded takes the teleport with it.
        beforeLoad_.push_back([this, hadTarget = target != nullptr, target = WeakHandle<Sprite>(target),
                               layer = WeakHandle<Layer>(targetLayer)] {
            if (!hadTarget || target.Get()) QueueTeleport(target.Get(), layer.Get());
        });
        return;
    }
    // Without a target the point is a filler; phase 0 replaces it with the figure's position when
    // the command starts.
    const FloatPoint at = target ? Convert(target->GetPosition(), targetLayer, this) : FloatPoint();
    if (!teleportQueue_.empty()) {
        TeleportCommand& last = teleportQueue_.back();
        // A newer teleport redirects the last one while it has the latest ticket and is not yet in
        // "show". If "hide" is already playing, only the destination changes and phase 2 goes on.
        if (last.phase != 3 && last.ticket == sprite_->GetLastTicket()) {
            last.layer = targetLayer;
            if (target) {
                last.target = at;
                if (last.phase != 2) last.phase = 1;
            } else if (last.phase == 2) {
                last.target = GetPosition();
            } else {
                last.phase = 0;
            }
            return;
        }
    }
    TeleportCommand c;
    c.ticket = sprite_->TakeTicket();
    c.target = at;
    c.phase = target ? 1 : 0;
    c.layer = targetLayer;
    teleportQueue_.push_back(c);
}

// Walks are not merged: each takes its own ticket and keeps its own lists.
void Character::QueueWalk(Sprite* goal, SharedPtr<ActionList> done, SharedPtr<ActionList> cancel) {
    if (!sprite_) {
        // A goal gone before the figure loaded cancels the walk.
        beforeLoad_.push_back([this, hadGoal = goal != nullptr, goal = WeakHandle<Sprite>(goal), done, cancel] {
            if (hadGoal && !goal.Get()) {
                RunList(cancel);
                return;
            }
            QueueWalk(goal.Get(), done, cancel);
        });
        return;
    }
    WalkCommand c;
    c.ticket = sprite_->TakeTicket();
    c.goal = goal;
    c.done = std::move(done);
    c.cancel = std::move(cancel);
    walkQueue_.push_back(std::move(c));
}

void Character::QueueAnim(const std::string& name, Sprite* face, Layer* faceLayer) {
    if (!sprite_) {
        // The sprites are held weakly while waiting; if the one to face has gone, the animation
        // plays without turning.
        beforeLoad_.push_back([this, name, face = WeakHandle<Sprite>(face), faceLayer = WeakHandle<Layer>(faceLayer)] {
            QueueAnim(name, face.Get(), faceLayer.Get());
        });
        return;
    }
    AnimCommand c;
    c.ticket = sprite_->TakeTicket();
    c.name = name;
    c.face = face;
    c.faceLayer = faceLayer;
    animQueue_.push_back(std::move(c));
}

// Entries are only marked, not removed, because each holds a ticket. If one were erased, nobody
// would pass its turn on and all later commands would wait; the step functions end it when its
// number comes up.
void Character::CancelWalks(bool teleports) {
    if (!sprite_) {
        beforeLoad_.push_back([this, teleports] { CancelWalks(teleports); });
        return;
    }
    for (WalkCommand& c : walkQueue_) c.phase = 3;
    if (teleports) {
        for (TeleportCommand& c : teleportQueue_) c.phase = 4;
    }
}

size_t Character::PendingCommandCount() const {
    return beforeLoad_.size() + showQueue_.size() + teleportQueue_.size() + walkQueue_.size() + animQueue_.size();
}

// ---- drag and drop ------------------------------------------------------------------------------

void Character::SetDropTargets(SpriteSet* targets, SharedPtr<ActionList> drag, SharedPtr<ActionList> dropped,
                               SharedPtr<ActionList> canceled, SharedPtr<ActionList> dragOver,
                               SharedPtr<ActionList> dragOut, const std::string& bindName) {
    dropTargets_ = targets;
    dragList_ = std::move(drag);
    droppedList_ = std::move(dropped);
    canceledList_ = std::move(canceled);
    dragOverList_ = std::move(dragOver);
    dragOutList_ = std::move(dragOut);
    bindName_ = bindName;
    // Before loading the values are just kept; OnLoaded passes them in again.
    if (!sprite_) return;
    if (!targets) {
        sprite_->ClearDraggable();
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    GetSize(width, height);
    // The drag is limited to the character layer's own area, 0 to width and 0 to height.
    sprite_->SetDraggable(
        kDragMove, DragLimits{IntRect{0, width, 0, height}}, [this](Sprite*) { OnDragMove(); },
        [this](Sprite*) { OnDragStart(); }, [this](Sprite*) { OnDrop(); });
}

void Character::OnDragStart() {
    candidateLayer_ = WeakHandle<Layer>();
    candidateSprite_ = WeakHandle<Sprite>();
    RunList(dragList_);
}

// Takes the first target in set order that contains the figure's position, tested in that target's
// layer units and by its own click mode. The lists run only when the candidate changes, with the
// target and its layer as their context.
void Character::OnDragMove() {
    SpriteSet* targets = dropTargets_.Get();
    if (!targets || !sprite_) return;
    Layer* foundLayer = nullptr;
    Sprite* found = nullptr;
    for (uint32_t i = 0; i < targets->Count() && !found; ++i) {
        Layer* layer = nullptr;
        Sprite* target = targets->GetEntry(i, &layer);
        if (!target) continue;
        if (target->HitTestLayerPoint(Convert(GetPosition(), this, layer), target->GetClickMode())) {
            found = target;
            foundLayer = layer;
        }
    }
    if (found == candidateSprite_.Get()) return;
    if (Sprite* old = candidateSprite_.Get()) {
        Layer* oldLayer = candidateLayer_.Get();
        // The old candidate is forgotten before its list runs, so the list's actions do not find
        // it still set.
        candidateLayer_ = WeakHandle<Layer>();
        candidateSprite_ = WeakHandle<Sprite>();
        if (dragOutList_) ActionList::Run(SharedPtr<ActionList>(dragOutList_), Context(oldLayer, old));
    }
    if (found) {
        candidateLayer_ = foundLayer;
        candidateSprite_ = found;
        if (dragOverList_) ActionList::Run(SharedPtr<ActionList>(dragOverList_), Context(foundLayer, found));
    }
}

// A drop on nothing, or on the present host, is a cancel: the figure goes back to its host if it
// has one and otherwise stays where it was let go. A real drop changes the host first, so the
// dropped list finds the figure in its new place.
void Character::OnDrop() {
    Sprite* candidate = candidateSprite_.Get();
    Layer* candidateLayer = candidateLayer_.Get();
    candidateLayer_ = WeakHandle<Layer>();
    candidateSprite_ = WeakHandle<Sprite>();
    if (!candidate || candidate == hostSprite_.Get()) {
        if (hostSprite_.Get()) sprite_->SetPosition(HostPosition());
        RunList(canceledList_);
        return;
    }
    Unhook();
    hostLayer_ = candidateLayer;
    hostSprite_ = candidate;
    sprite_->SetPosition(HostPosition());
    Hook();
    RunList(droppedList_);
}

}  // namespace orvel
