/*
 * Runs the radar field of the air-traffic game from a per-frame callback and a set of event
 * handlers. Build reads the element, connects the handlers and attaches an object to the plane
 * sprite, whose callbacks drive Update and DrawTrails. Spawns and wall hits are sent as events and
 * come back to handlers of this class, so a timed spawn and one requested elsewhere take the same
 * path. planes_ lists the planes in flight by raw pointer, while owned_ keeps each one alive until
 * the destructor; landing, crashing or leaving the scope only shortens planes_. landed_ against
 * totalToLand_ decides both when timed spawning pauses and when Complete records the result.
 */
#include "framework/puzzles/planemanager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/foundation/log.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/vpath.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/quad.h"
#include "framework/core/randomstream.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/crashrecord.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/levels.h"
#include "framework/state/screenitems/screenitems.h"
#include "framework/state/sections.h"
#include "framework/core/gametimer.h"

namespace orvel::screenitems {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// Raised at the start of Build and lowered in the destructor, so a manager whose Build fails still
// balances.
size_t gLiveManagers = 0;

using CV50::kPi;

// Zero counts as positive, so BorderStart always gets a definite side of the layer.
float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }

// The text is copied into a string because the conversion result is a temporary that ends with
// this statement.
std::string Utf8(const std::u16string& text) { return std::string(CV50::WideToUtf8(text).View()); }

}  // namespace

size_t PlaneManager::LiveCount() { return gLiveManagers; }

// Build fails only before it connects events or attaches its object, so deleting the half-built
// manager leaves nothing to detach.
PlaneManager* PlaneManager::Create(XmlNode* element, Layer* layer) {
    auto* manager = new PlaneManager();
    if (!manager->Build(element, layer)) {
        delete manager;
        return nullptr;
    }
    return manager;
}

bool PlaneManager::Build(XmlNode* element, Layer* layer) {
    ++gLiveManagers;
    layer_ = layer;
    const Context context(layer, nullptr);
    std::string missing;
    // Notes each attribute that is empty or not found, so that one warning can name them all.
    auto resolve = [&](const char* attribute, int32_t type = 0) -> Sprite* {
        const char* text = element->GetAttributeOr(attribute, "");
        Sprite* sprite = *text ? ObjectRef(text, type).ResolveTyped(context) : nullptr;
        if (sprite == nullptr) missing += std::string(missing.empty() ? "" : ", ") + attribute;
        return sprite;
    };
    sprite_ = resolve("sprite");
    // Optional, but only by leaving it out: a trail sprite that is named and not found fails the
    // build like the required ones.
    if (*element->GetAttributeOr("trail_sprite", "")) trailSprite_ = resolve("trail_sprite");
    runway_ = resolve("runway");
    // The type asked for here is what the static_cast in OnSpawnPlane relies on.
    status_ = resolve("status", sprites::String::TypeId());
    selected_ = resolve("selected");
    slash_ = resolve("slash");
    planeSet_ = ValueString(element->GetAttributeOr("plane_set", "")).Evaluate(context);
    labelKey_ = element->GetAttributeOr("label_key", "");
    const char* actions = element->GetAttributeOr("plane_actions", "");
    if (*actions) planeActions_ = ActionSetRef(actions, true).Resolve(context);
    if (!planeActions_) missing += std::string(missing.empty() ? "" : ", ") + "plane_actions";
    if (!missing.empty()) {
        DebugLog(FormatArgs("Warning: plane_manager in %s finds no %s", layer->GetName().c_str(), missing.c_str()));
        return false;
    }
    const char* map = element->GetAttributeOr("collision_map", "");
    if (*map) {
        collisionMap_ = ObjectRef(map).Resolve(context);
        if (collisionMap_.Raw() == nullptr)
            DebugLog(FormatArgs("Warning: plane_manager in %s finds no collision_map %s; no collisions with it",
                                layer->GetName().c_str(), map));
    }
    collideActions_.Parse(element->GetAttributeOr("collide_actions", ""), true);
    landedActions_.Parse(element->GetAttributeOr("landed_actions", ""), true);
    completeActions_.Parse(element->GetAttributeOr("complete_actions", ""), true);
    radarSweep_ = element->GetBool("radar_sweep", true);
    simpleLanding_ = element->GetBool("simple_landing", false);
    float radius = 60.0f;
    element->ReadFloat("field_radius", radius, 60.0f);
    SetFieldRadius(radius);
    float run = 1.0f;
    element->ReadFloat("run_speed", run, 1.0f);
    SetRunSpeed(run);
    element->ReadUInt("max_planes", maxPlanes_, 100);
    // The cap also bounds the memory reserved below: an element that asks for 5000 planes gets
    // room for 1024.
    if (maxPlanes_ > kMaxPlanesCap) {
        DebugLog(FormatArgs("Warning: plane_manager in %s: max_planes %u is more than %u; %u it is",
                            layer->GetName().c_str(), maxPlanes_, kMaxPlanesCap, kMaxPlanesCap));
        maxPlanes_ = kMaxPlanesCap;
    }
    element->ReadUInt("start_planes", startPlanes_, 1);
    int32_t ms = 0;
    element->ReadMilliseconds("spawn_rate", ms, 0);
    // A negative rate becomes 0, and 0 turns timed spawning off in Update.
    spawnInterval_ = uint32_t(std::max(ms, 0));
    if (element->HasAttribute("trail_rate")) {
        element->ReadMilliseconds("trail_rate", ms, 0);
        trailInterval_ = uint32_t(std::max(ms, 0));
    }
    // All timers start from the build, so the first timed spawn comes one full interval later and
    // not at once.
    lastSpawn_ = lastSweep_ = lastTrail_ = Now();

    // Connected after the last early return: a manager that failed to build receives no events.
    quadrant_ = EventConnection(this, &PlaneManager::OnSetPlaneQuadrant);
    layerGoing_ = EventConnection(this, &PlaneManager::OnDestroyingLayer);
    collision_ = EventConnection(this, &PlaneManager::OnCollisionOccurred);
    land_ = EventConnection(this, &PlaneManager::OnLandPlane);
    total_ = EventConnection(this, &PlaneManager::OnSetTotalPlanes);
    spriteSelected_ = EventConnection(this, &PlaneManager::OnPlaneSpriteSelected);
    spawn_ = EventConnection(this, &PlaneManager::OnSpawnPlane);
    // Flying planes stay within this size as long as spawns come from the timer; owned_ can
    // outgrow it, since landed and lost planes stay there.
    planes_.reserve(maxPlanes_);
    owned_.reserve(maxPlanes_);

    // These requests need the spawn handler connected above. They are held to maxPlanes_, but not
    // to the total to land.
    for (uint32_t i = 0; i < std::min(startPlanes_, maxPlanes_); ++i) RequestSpawn();

    attached_ = AttachedObject::Create(PlaneManagerAttachedType(), "plane_manager", this);
    attached_->SetUpdateCallback([this](Sprite*, const AttachedObject*) { Update(); });
    attached_->SetPostDrawCallback([this](Sprite*, const AttachedObject*) { DrawTrails(); });
    // Nothing to do on detaching: the destructor destroys the attached object itself.
    attached_->SetDetachCallback([](Sprite*, const AttachedObject*) {});
    sprite_.Get()->Attach(attached_);
    return true;
}

PlaneManager::~PlaneManager() {
    --gLiveManagers;
    if (attached_ != nullptr) {
        // The sprite may be gone before the manager; the attached object is destroyed either way.
        if (Sprite* sprite = sprite_.Get()) sprite->Detach(attached_);
        AttachedObject::Destroy(attached_);
    }
    // Emptied before owned_, so the list never holds pointers to destroyed planes. The planes were
    // given the address of this list.
    planes_.clear();
    owned_.clear();
    ClearAirTrafficCrash();
    trail_.clear();
}

uint32_t PlaneManager::Now() const { return layer_->GetClock()->Elapsed(); }

// OnSpawnPlane reads the empty handle as "start at the border" and a negative heading as "choose
// one".
void PlaneManager::RequestSpawn() { EventSpawnPlane::Post(EventSpawnPlaneArgListType(WeakHandle<Sprite>(), -1.0f)); }

void PlaneManager::Update() {
    const uint32_t now = Now();
    // Planes in the air count towards the total: with 10 to land, 7 landed and 3 flying, no more
    // are asked for; if one of the three is lost, 9 is below 10 and a replacement comes. The
    // signed difference keeps the interval right when the 32-bit clock wraps round.
    if (planes_.size() + landed_ < totalToLand_ && planes_.size() < maxPlanes_ && spawnInterval_ != 0 &&
        int32_t(now - lastSpawn_) > int32_t(spawnInterval_)) {
        // Until the posted spawn is handled, the next frame would ask again.
        lastSpawn_ = now;
        RequestSpawn();
    }
    if (Sprite* map = collisionMap_.Get()) {
        // A copy: a plane that hits the wall leaves the list.
        const std::vector<Airplane*> flying = planes_;
        for (Airplane* plane : flying) {
            // Checked again for each plane, because handling an earlier hit in this loop may have
            // taken it off the list. The null second plane stands for the wall.
            if (IsFlying(plane) && map->HitTestLayerPoint(plane->GetPosition(), map->GetClickMode()))
                EventCollisionOccurred::Fire(EventCollisionOccurredArgListType(plane, nullptr));
        }
    }
    int32_t width = 0;
    int32_t height = 0;
    layer_->GetSize(width, height);
    // Nobody can see or select a plane off the scope: it would fly on for ever
    // and hold its place against the total, so no plane would come instead.
    const std::vector<Airplane*> listed = planes_;
    for (Airplane* plane : listed) {
        // No event is fired: a plane lost this way counts as neither a landing nor a crash, and no
        // action list runs.
        if (IsOffScope(plane->GetPosition(), width, height)) Ground(plane);
    }
    if (trailSprite_.Get() != nullptr && int32_t(now - lastTrail_) > int32_t(trailInterval_)) {
        lastTrail_ = now;
        for (Airplane* plane : planes_) {
            // The point is where the sprite stands, not the plane's own position, so the trail
            // follows the blips as drawn.
            if (Sprite* sprite = plane->GetSprite()) trail_.push_back(sprite->GetPosition());
        }
        while (trail_.size() > kMaxTrailPoints) trail_.pop_front();
    }
    const int32_t sinceSweep = int32_t(now - lastSweep_);
    // With the radar sweep on, the rest runs only when more than 50 ms have passed; without it,
    // every frame.
    if (radarSweep_ && sinceSweep <= int32_t(kSweepRefreshMs)) return;

    const float cx = float(width) / 2.0f;
    const float cy = float(height) / 2.0f;
    for (Airplane* plane : planes_) {
        const FloatPoint p = plane->GetPosition();
        // atan2 gives -180 to 180 degrees; the shift brings it to the 0 to 360 range of
        // sweepAngle_. A plane straight above the centre gives -90 and so 270.
        float bearing = std::atan2(p.y - cy, p.x - cx);
        if (bearing < 0.0f) bearing += 2.0f * kPi;
        bearing *= 180.0f / kPi;
        // A plane keeps the parity of the sweep that last refreshed it, so it is placed at most
        // once a turn: with the sweep at 90, a plane at 80 is placed when its parity differs and
        // then left alone until the parity flips.
        if (!radarSweep_ || (bearing < sweepAngle_ && plane->GetSweepParity() != sweepParity_)) {
            plane->SetSweepParity(sweepParity_);
            plane->PlaceSprites();
        }
        // Labels are refreshed for planes the sweep has not reached, too.
        plane->RefreshLabel();
    }
    // Moves by the time really passed, so a slow frame does not slow the sweep: 50 ms turn it 3.6
    // degrees, five seconds a full circle.
    sweepAngle_ += float(std::max(sinceSweep, 0)) * kSweepDegreesPerSecond * 0.001f;
    if (sweepAngle_ > 360.0f) {
        // Subtracting keeps the overshoot, 361 becoming 1, and the flipped parity makes the blips
        // due again.
        sweepAngle_ -= 360.0f;
        sweepParity_ = !sweepParity_;
    }
    lastSweep_ = now;
}

// Prepares the draw data once from the trail sprite, then stamps that image at each stored point.
void PlaneManager::DrawTrails() {
    Sprite* trail = trailSprite_.Get();
    if (trail == nullptr || trail_.empty()) return;
    SpriteDrawData d;
    d.color = trail->GetColor();
    d.renderMode = trail->GetRenderMode();
    FloatPoint offset;
    if (trail->PrepareDraw(d, offset) != 2) return;
    const float c = std::cos(trail->GetAngle());
    const float s = std::sin(trail->GetAngle());
    const float scale = trail->GetScale() * trail->GetXmlScale();
    // The length of the up vector carries the scale: angle 0 and scale 2 give (0, -2).
    d.up = FloatPoint(s * scale, -c * scale);
    d.aspect = trail->GetAspect() * trail->GetXmlAspect();
    for (size_t i = 0; i < trail_.size(); ++i) {
        // A fresh copy for each point, since Translate shifts the position and must not add up
        // from point to point.
        SpriteDrawData at = d;
        at.position = trail_[i];
        at.Translate(offset);
        // The first quad binds the texture (and draws); the rest reuse it.
        if (i == 0) {
            SetQuadTexture(at);
        } else {
            DrawTintedQuad(at);
        }
    }
}

bool PlaneManager::IsHeadingTaken(float heading) const {
    for (const Airplane* plane : planes_) {
        // With a plane flying on 90, a heading of 91 is taken and 92 is free.
        if (std::fabs(plane->GetHeading() - heading) < 2.0f) return true;
    }
    return false;
}

// Draws whole degrees from 0 to 359 until one is free among the planes now in flight.
float PlaneManager::ChooseHeading() const {
    float heading = 0.0f;
    // Planes spread over every heading may leave none free: the last draw stands.
    for (uint32_t draw = 0; draw < kHeadingDraws; ++draw) {
        heading = float(DefaultRandomStream()->Next() % 360);
        if (!IsHeadingTaken(heading)) break;
    }
    return heading;
}

// Turns the heading round and follows that direction from the centre to the edge, so that the
// plane flies in across the middle. On an 800 by 600 layer, heading 0 starts at (400, 600), the
// bottom, and heading 90 at (0, 300), the left side.
FloatPoint PlaneManager::BorderStart(float heading, int32_t width, int32_t height) {
    const float d = float((int32_t(std::lround(heading)) + 180) % 360) * kPi / 180.0f;
    const float s = std::sin(d);
    const float c = -std::cos(d);
    const float w = float(width) / 2.0f;
    const float h = float(height) / 2.0f;
    // The ray meets the top or bottom edge if its sideways reach there stays within half the
    // width; otherwise it meets a side. The division by s below is never by zero, because s is
    // zero only for a vertical ray, which returns here.
    if (c != 0.0f && std::fabs(h / c * s) <= w) return FloatPoint(h / std::fabs(c) * s + w, Sign(c) * h + h);
    return FloatPoint(Sign(s) * w + w, w / std::fabs(s) * c + h);
}

// The limits on the number of planes are applied where Build and Update ask for spawns, not here:
// an event from elsewhere is met whatever the count.
void PlaneManager::OnSpawnPlane(const EventSpawnPlaneArgListType& args) {
    const uint32_t now = Now();
    // Set before anything can fail, so the timer also waits a full interval after a spawn that
    // came to nothing.
    lastSpawn_ = now;
    const PlaneType* type = PickPlaneType(planeSet_);
    if (type == nullptr) {
        if (warnedPlaneSet_) return;
        warnedPlaneSet_ = true;
        DebugLog(FormatArgs("Warning: plane_manager in %s: plane set \"%s\" has no plane types; no plane spawns",
                            layer_->GetName().c_str(), planeSet_.c_str()));
        return;
    }
    const float heading = args.heading < 0.0f ? ChooseHeading() : args.heading;
    FloatPoint start;
    if (Sprite* marker = args.sprite.Get()) {
        start = marker->GetPosition();
    } else {
        int32_t width = 0;
        int32_t height = 0;
        layer_->GetSize(width, height);
        start = BorderStart(heading, width, height);
    }
    PlaneSpawn spawn;
    spawn.sprite = sprite_.Get();
    spawn.selected = selected_.Get();
    spawn.slash = slash_.Get();
    spawn.runway = runway_.Get();
    Sprite* status = status_.Get();
    spawn.status = status != nullptr ? static_cast<sprites::String*>(status) : nullptr;
    spawn.layer = layer_;
    spawn.planes = &planes_;
    spawn.actions = planeActions_;
    spawn.simpleLanding = simpleLanding_;
    spawn.start = start;
    spawn.heading = heading;
    spawn.type = *type;
    // Read at each spawn, so the label speaks the language in use.
    if (!labelKey_.empty()) spawn.labelPattern = StringTable::Instance().Get(labelKey_.c_str()).text;
    auto plane = std::make_unique<Airplane>(spawn);
    // A plane that could not be made is destroyed on return and enters neither list.
    if (!plane->IsValid()) {
        DebugLog(FormatArgs("Warning: plane_manager in %s cannot copy its plane sprite; no plane spawns",
                            layer_->GetName().c_str()));
        return;
    }
    // The raw pointer is taken first, because the move below empties the local one.
    planes_.push_back(plane.get());
    owned_.push_back(std::move(plane));
}

// Marks the plane whose sprite or selected image was picked and unmarks all others; a null sprite
// unmarks every plane and announces an empty selection.
void PlaneManager::OnPlaneSpriteSelected(const EventPlaneSpriteSelectedArgListType& args) {
    if (args.sprite == nullptr) EventPlaneSelected::Fire(EventPlaneSelectedArgListType(nullptr));
    // Goes by index, which stays usable should a handler of the event fired inside the loop change
    // the list.
    for (size_t i = 0; i < planes_.size(); ++i) {
        Airplane* plane = planes_[i];
        if (args.sprite != nullptr && (args.sprite == plane->GetSprite() || args.sprite == plane->GetSelectedImage())) {
            current_ = plane;
            plane->SetSelected(true);
            EventPlaneSelected::Fire(EventPlaneSelectedArgListType(plane));
        } else {
            plane->SetSelected(false);
        }
    }
    // Fired last, when the new selection is already in place.
    EventUpdateSlider::Fire(EventUpdateSliderArgListType(-1));
}

void PlaneManager::OnSetPlaneQuadrant(const EventSetPlaneQuadrantArgListType& args) {
    Airplane* plane = current_.Get();
    if (plane == nullptr || args.quadrant < 0 || args.quadrant > 3) return;
    plane->SetQuadrant(args.quadrant);
    // Shows the new label position at once instead of at the next sweep step.
    plane->RefreshLabel();
}

void PlaneManager::OnLandPlane(const EventLandPlaneArgListType& args) {
    Airplane* plane = args.plane.Get();
    auto it = std::find(planes_.begin(), planes_.end(), plane);
    // A plane no longer in flight is ignored, so a repeated landing event counts once.
    if (plane == nullptr || it == planes_.end()) return;
    planes_.erase(it);
    plane->SetShown(false);
    // The plane moves from one side of the spawn sum to the other: 3 flying and 7 landed become 2
    // and 8, and no extra plane is asked for.
    ++landed_;
    if (landed_ >= totalToLand_) Complete();
    RunList(landedActions_, nullptr);
}

void PlaneManager::OnSetTotalPlanes(const EventSetTotalPlanesArgListType& args) {
    totalToLand_ = args.value;
    // Lowering the total can finish the game without another landing: 4 landed meet a new total of
    // 4.
    if (landed_ >= totalToLand_) Complete();
}

void PlaneManager::Complete() {
    const ClockTimer* timer = GetGameTimer();
    const uint32_t elapsed = timer != nullptr ? timer->Elapsed() : 0;
    if (profilesections::HighScores* scores = GetHighScoresSection()) {
        // An equal count is written as well, so the stored time is that of the latest game with
        // that count.
        if (landed_ >= scores->Get("landed")) {
            scores->Set(landed_, "landed");
            scores->Set(elapsed, "time");
        }
    }
    if (profilesections::Levels* levels = GetLevelsSection()) {
        profilesections::Levels::Record record;
        record.index = levels->GetCurrentLevel();
        record.passed = true;
        record.time = elapsed;
        record.score = 0;
        levels->RecordResult(record);
    }
    // Run last, so the result is already recorded if the list leads away from the screen.
    RunList(completeActions_, nullptr);
}

// The margin leaves room for planes starting right on the border: x = -24 is still on the scope,
// -25 is off.
bool PlaneManager::IsOffScope(FloatPoint p, int32_t width, int32_t height) {
    return p.x < -kOffScopeMargin || p.y < -kOffScopeMargin || p.x > float(width) + kOffScopeMargin ||
           p.y > float(height) + kOffScopeMargin;
}

// Only compares pointers and never looks into the plane.
bool PlaneManager::IsFlying(const Airplane* plane) const {
    return std::find(planes_.begin(), planes_.end(), plane) != planes_.end();
}

// Does nothing for null or for a plane already off the list, so callers need not check. The plane
// itself lives on in owned_.
void PlaneManager::Ground(Airplane* plane) {
    auto it = std::find(planes_.begin(), planes_.end(), plane);
    if (plane == nullptr || it == planes_.end()) return;
    planes_.erase(it);
    plane->SetShown(false);
}

void PlaneManager::OnCollisionOccurred(const EventCollisionOccurredArgListType& args) {
    // A crashed plane flies no further, in the frame its crash is reported.
    Ground(args.plane);
    Ground(args.other);
    // Only the first crash is recorded and runs the list; later ones just ground their planes
    // until the record is cleared.
    if (GetAirTrafficCrashRecord().collided || args.plane == nullptr) return;
    // The call signs can still be read after grounding because owned_ keeps the planes. Without a
    // second plane the wall's name is recorded.
    RecordAirTrafficCrash(Utf8(args.plane->GetCallSign()),
                          args.other != nullptr ? Utf8(args.other->GetCallSign()) : std::string(kCrashWallName));
    RunList(collideActions_, args.plane->GetSprite());
}

void PlaneManager::RunList(const ActionListRef& ref, Sprite* sprite) {
    if (ref.IsEmpty()) return;
    const Context context(layer_, sprite);
    // The local pointer holds the list while it runs.
    if (SharedPtr<ActionList> list = ref.Resolve(context)) ActionList::Run(list, context);
}

void PlaneManager::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // Other layers' events are ignored. After the delete no member may be touched.
    if (args.layer == layer_) delete this;
}

bool CreatePlaneManager(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // An occupied slot is left alone, so a second element of this kind makes no second manager.
    if (*slot == nullptr) *slot = PlaneManager::Create(element, screen);
    return false;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterScreenElement("plane_manager", &CreatePlaneManager, {}, false);
    PlaneManagerAttachedType();
}

// The comma expression runs the registration as a side effect of initialising the constant.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::screenitems

namespace orvel {

// Made on the first call; the registration makes it at start-up.
int32_t PlaneManagerAttachedType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

}  // namespace orvel
