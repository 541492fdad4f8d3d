/*
 * Simulates planes flying over a layer and keeps the types and call signs they are made from. Each
 * plane_set element fills tables shared by the whole program, through a PlaneSet that lives as
 * long as its layer, and the pick functions draw from them. An Airplane clones template sprites
 * into its layer, and an attached object on the main clone drives Update, which flies by the
 * layer's clock and then tests for collisions and landing. Those tests only raise events and leave
 * the consequences to the handlers. PlaceSprites and RefreshLabel carry the simulated state over
 * to the sprites.
 */
#include "framework/puzzles/airtraffic.h"

#include <cmath>
#include <map>
#include <memory>

#include "engine/foundation/log.h"
#include "engine/foundation/mathtypes.h"
#include "framework/actions/actionset.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/drag.h"
#include "framework/scene/layer.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/resourceitems.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// Types by set name. The transparent comparator lets FindPlaneSet look up a string_view without
// building a string, and the function-local static exists from the first call on, whatever the
// order of static initialisation.
std::map<std::string, std::vector<PlaneType>, std::less<>>& PlaneSets() {
    static std::map<std::string, std::vector<PlaneType>, std::less<>> sets;
    return sets;
}

// One pool of call signs for all sets: a sign is not tied to the set whose element listed it.
std::vector<std::u16string>& CallSigns() {
    static std::vector<std::u16string> signs;
    return signs;
}

// Factor on every rate in Fly, shared by all planes: at 2 they fly, climb, turn and accelerate
// twice as fast, at 0 they stand still.
float gRunSpeed = 1.0f;
// Half the layer's height in the unit of distance that speeds are given in; Fly derives its pixel
// scale from it.
float gFieldRadius = 60.0f;
size_t gLivePlaneSets = 0;
size_t gLivePlanes = 0;

// The element's slot: the PlaneSet deletes itself with its layer, so the slot only marks it made.
struct PlaneSetMade : ElementState {};

float Distance(FloatPoint a, FloatPoint b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Moves value toward target by at most step, never past it.
float Approach(float value, float target, float up, float down) {
    // The limit on the target stops an overshoot: from 100 toward 90 with a down step of 25,
    // max(90, 75) gives 90.
    if (value > target) return std::max(target, value - down);
    if (value < target) return std::min(target, value + up);
    return value;
}

// Drops the fraction toward zero, so 249.9 reads 249. The digits are ASCII, which is why they can
// be widened one by one into UTF-16.
void AppendInteger(std::u16string& text, float value) {
    const std::string digits = std::to_string(int64_t(value));
    text.append(digits.begin(), digits.end());
}

// The pattern with each "{name}" the plane knows replaced; other braces stay as written.
void AppendLabel(std::u16string& text, std::u16string_view pattern, const Airplane& plane) {
    size_t at = 0;
    while (at < pattern.size()) {
        const size_t open = pattern.find(u'{', at);
        const size_t close = open == std::u16string_view::npos ? open : pattern.find(u'}', open);
        // Without a closing brace there is no further name to replace, so the rest of the pattern
        // is copied as it stands. This also covers a pattern with no opening brace left.
        if (close == std::u16string_view::npos) {
            text += pattern.substr(at);
            return;
        }
        text += pattern.substr(at, open - at);
        const std::u16string_view name = pattern.substr(open + 1, close - open - 1);
        if (name == u"sign") {
            text += plane.GetCallSign();
        } else if (name == u"model") {
            text += plane.GetType().model;
        } else if (name == u"altitude") {
            AppendInteger(text, plane.GetAltitude());
        } else if (name == u"speed") {
            AppendInteger(text, plane.GetSpeed());
        } else {
            // An unknown name keeps its braces: "{sign} {foo}" for a plane called AB1 gives "AB1
            // {foo}".
            text += pattern.substr(open, close - open + 1);
        }
        at = close + 1;
    }
}

}  // namespace

PlaneType PlaneType::Read(const XmlNode& element) {
    PlaneType type;
    element.ReadWideString("model", type.model);
    element.ReadWideString("class", type.planeClass);
    element.ReadWideString("engine", type.engine);
    element.ReadUInt("cat", type.cat, 0);
    element.ReadFloat("climb", type.climb, 0.0f);
    element.ReadFloat("descend", type.descend, 0.0f);
    element.ReadFloat("turn", type.turn, 0.0f);
    element.ReadFloat("accel", type.accel, 0.0f);
    element.ReadFloat("decel", type.decel, 0.0f);
    element.ReadFloat("approach_speed", type.approachSpeed, 0.0f);
    element.ReadFloat("stall_speed", type.stallSpeed, 0.0f);
    uint32_t maxAlt = 0;
    element.ReadUInt("max_alt", maxAlt, 0);
    element.ReadFloat("max_vel", type.maxVel, 0.0f);
    element.ReadFloat("max_climb", type.maxClimb, 0.0f);
    // Altitudes count in thousands from here on, so the rates must follow: a climb of 3000 becomes
    // 3, which Fly divides by 60 into 0.05 per second.
    type.climb *= 0.001f;
    type.descend *= 0.001f;
    type.accel *= 5.0f;
    type.decel *= 5.0f;
    type.maxClimb *= 0.001f;
    // Whole thousands: the exact quotient, where a float product may fall just short.
    type.maxAlt = maxAlt / 1000;
    // Integer halves round down: a max_alt of 39000 gives 39 above and 19 here.
    type.minAlt = type.maxAlt / 2;
    type.minVel = type.approachSpeed * 0.8f;
    type.cruiseVel = type.maxVel * 0.8f;
    return type;
}

// Null means that no element ever named the set. A set whose PlaneSet has gone is still found, but
// empty, because the destructor clears the lists and keeps their entries.
std::vector<PlaneType>* FindPlaneSet(std::string_view name) {
    auto it = PlaneSets().find(name);
    return it != PlaneSets().end() ? &it->second : nullptr;
}

const std::vector<std::u16string>& GetCallSigns() { return CallSigns(); }

// Gives null for an unknown or empty set, which also keeps the modulo from dividing by zero. The
// pointer goes into the set's vector, so it holds only until the set grows or is cleared; copy the
// type to keep it longer.
const PlaneType* PickPlaneType(std::string_view set) {
    std::vector<PlaneType>* types = FindPlaneSet(set);
    if (types == nullptr || types->empty()) return nullptr;
    return &(*types)[DefaultRandomStream()->Next() % types->size()];
}

std::u16string PickCallSign(const std::vector<Airplane*>* flying) {
    const std::vector<std::u16string>& signs = CallSigns();
    if (signs.empty()) return std::u16string();
    // Two planes with one call sign could not be told apart on the radar.
    std::vector<const std::u16string*> unused;
    for (const std::u16string& sign : signs) {
        bool carried = false;
        if (flying != nullptr) {
            for (const Airplane* plane : *flying) carried = carried || plane->GetCallSign() == sign;
        }
        if (!carried) unused.push_back(&sign);
    }
    // With more planes than signs a repeat is accepted rather than a plane without a name. An
    // empty result comes only from an empty pool, or from a sign that was itself read as empty.
    if (unused.empty()) return signs[DefaultRandomStream()->Next() % signs.size()];
    return *unused[DefaultRandomStream()->Next() % unused.size()];
}

void SetRunSpeed(float speed) { gRunSpeed = speed; }
void SetFieldRadius(float radius) { gFieldRadius = radius; }

// ---- plane sets ----

namespace resourceitems {

PlaneSet::PlaneSet(XmlNode* element, Layer* layer) : layer_(layer), layerGoing_(this, &PlaneSet::OnDestroyingLayer) {
    ++gLivePlaneSets;
    Parse(element);
}

// Clears the types of every set and all call signs, not just those this element added. Airplanes
// already flying are not affected, since each holds its own copy of its type and sign.
PlaneSet::~PlaneSet() {
    --gLivePlaneSets;
    for (auto& [name, types] : PlaneSets()) types.clear();
    CallSigns().clear();
    layerGoing_.Disconnect();
}

size_t PlaneSet::LiveCount() { return gLivePlaneSets; }

// Elements with the same name add to one set. A child called "plane" contributes a call sign,
// while a child of any other name is read as a type.
void PlaneSet::Parse(XmlNode* element) {
    std::vector<PlaneType>& types = PlaneSets()[element->GetAttributeOr("name", "")];
    for (XmlNode* child : element->Children()) {
        if (std::string_view(child->GetName()) == "plane") {
            std::u16string sign;
            child->ReadWideString("sign", sign);
            CallSigns().push_back(std::move(sign));
        } else {
            types.push_back(PlaneType::Read(*child));
        }
    }
}

// The event tells of any layer, hence the comparison. Nothing may touch the object after the
// delete.
void PlaneSet::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == layer_) delete this;
}

bool HandlePlaneSet(XmlNode* element, ResourceLayer* layer, LayerLoaderBase&, ElementStatePtr& state) {
    // A filled slot means this element's set has been built; building it again would append its
    // types and signs a second time.
    if (state) return false;
    // No pointer is kept because the object owns itself and is deleted in OnDestroyingLayer.
    new PlaneSet(element, layer);
    state = std::make_unique<PlaneSetMade>();
    return false;
}

}  // namespace resourceitems

// ---- planes ----

int32_t Airplane::AttachedType() { return PlaneAttachedType(); }

size_t Airplane::LiveCount() { return gLivePlanes; }

// Clones the template sprites, so the templates stay untouched and can serve for further planes; a
// missing template leaves that part null, and later code checks for it. The type is copied, which
// frees the plane from the lifetime of its set. The heading starts on its target, and speed and
// altitude do too, so a new plane flies straight and level until it is given other targets.
Airplane::Airplane(const PlaneSpawn& spawn)
    : heading_(spawn.heading),
      targetHeading_(spawn.heading),
      simpleLanding_(spawn.simpleLanding),
      runway_(spawn.runway),
      planes_(spawn.planes),
      layer_(spawn.layer) {
    ++gLivePlanes;
    Layer* layer = spawn.layer;
    Clock* clock = layer->GetClock();
    auto cloneOf = [&](Sprite* source) -> Sprite* {
        Sprite* copy = source != nullptr ? source->Clone(clock) : nullptr;
        if (copy != nullptr) copy->SetLayer(layer);
        return copy;
    };
    Sprite* sprite = cloneOf(spawn.sprite);
    Sprite* selected = cloneOf(spawn.selected);
    Sprite* slash = cloneOf(spawn.slash);
    Sprite* label = cloneOf(spawn.status);
    if (label != nullptr) {
        label->SetEnabled(false);
        label->SetClickMode(kClickNone);
    }
    if (selected != nullptr) selected->SetCursorModeFilter("fake");
    position_ = spawn.start;
    for (Sprite* s : {sprite, selected, slash}) {
        if (s != nullptr) s->SetPosition(spawn.start);
    }
    // Right after the plane template in draw order, so what the layer file puts
    // after the template (a panel, the lines of text) draws over the planes.
    Sprite* after = spawn.sprite;
    // Each clone goes in after the one before, which fixes the order as slash, selected, sprite,
    // label. A missing one is skipped without breaking the chain.
    for (Sprite* s : {slash, selected, sprite, label}) {
        if (s == nullptr) continue;
        layer->AddSprite(s, after);
        after = s;
    }
    if (selected != nullptr) selected->SetVisible(false);
    sprite_ = sprite;
    selected_ = selected;
    slash_ = slash;
    label_ = label;

    type_ = spawn.type;
    labelPattern_ = spawn.labelPattern;
    callSign_ = PickCallSign(spawn.planes);
    speed_ = targetSpeed_ = type_.cruiseVel;
    // For altitudes 19 to 39 the range is 20 and the draw 0 to 19, so the plane starts between 19
    // and 38. A range of zero must skip the modulo.
    const uint32_t range = type_.maxAlt > type_.minAlt ? type_.maxAlt - type_.minAlt : 0;
    const uint32_t draw = range != 0 ? DefaultRandomStream()->Next() % range : 0;
    altitude_ = targetAltitude_ = float(type_.minAlt + draw);

    // The first update measures from here. Left at zero, the plane would leap by the whole time
    // the layer's clock had already run.
    lastUpdate_ = Now();
    // Without a main sprite there is nothing to attach to, so nothing set up here will call
    // Update.
    if (sprite == nullptr) return;
    attached_ = AttachedObject::Create(AttachedType(), "plane", this);
    // The callback holds the plane weakly, so a call arriving after the plane has gone does
    // nothing.
    WeakHandle<Airplane> self(this);
    attached_->SetUpdateCallback([self](Sprite*, const AttachedObject*) {
        if (Airplane* plane = self.Get()) plane->Update();
    });
    attached_->SetDetachCallback([](Sprite*, const AttachedObject*) {});
    sprite->Attach(attached_);
    sprite->SetActionSet(spawn.actions);
    PlaceSprites();
    RefreshLabel();
}

// Detaches before destroying, so the sprite is not left with a pointer to a dead attachment. The
// sprite is asked for through its handle because it may have gone first.
Airplane::~Airplane() {
    --gLivePlanes;
    if (attached_ != nullptr) {
        if (Sprite* sprite = sprite_.Get()) sprite->Detach(attached_);
        AttachedObject::Destroy(attached_);
    }
}

sprites::String* Airplane::GetLabel() const { return AsString(label_.Get()); }

// With the layer gone, time stands still: the last value comes back, and Update sees a step of
// zero.
uint32_t Airplane::Now() const {
    const Layer* layer = layer_.Get();
    return layer != nullptr ? layer->GetClock()->Elapsed() : lastUpdate_;
}

void Airplane::Update() {
    const uint32_t now = Now();
    // A clock set back (a new game's clock) is a step of no time, not of four billion ms.
    const int32_t dtMs = int32_t(now - lastUpdate_);
    if (dtMs <= 0) {
        // A backward clock gives a new base to measure from. Keeping the old one would hold the
        // plane still until the clock had caught up with it.
        if (dtMs < 0) lastUpdate_ = now;
        return;
    }
    lastUpdate_ = now;
    Fly(float(dtMs) * 0.001f);
    TestCollisions();
    TestLanding();
}

// Brings speed, altitude and heading closer to their targets, then moves the position with the new
// values. Only the numbers change here; the sprites follow in PlaceSprites.
void Airplane::Fly(float dt) {
    const float r = gRunSpeed;
    speed_ = Approach(speed_, targetSpeed_, type_.accel * dt * r, type_.decel * dt * r);
    altitude_ = Approach(altitude_, targetAltitude_, type_.climb / 60.0f * dt * r, type_.descend / 60.0f * dt * r);

    const float diff = targetHeading_ - heading_;
    const float turn = type_.turn * dt * r;
    // The last ten degrees are taken at once, so the plane settles on its heading instead of
    // swinging about it in steps that never match exactly.
    if (std::fabs(diff) < 10.0f) {
        heading_ = targetHeading_;
    } else if (diff > 180.0f) {
        // The difference is not wrapped, so more than 180 means the short way leads through zero.
        // From 10 to 300 it is 290: the heading falls below 0, goes on from 360 and reaches 300
        // after 70 degrees instead of 290.
        heading_ -= turn;
        if (heading_ < 0.0f) heading_ += 360.0f;
    } else if (-diff > 180.0f) {
        heading_ += turn;
        if (heading_ > 360.0f) heading_ -= 360.0f;
    } else if (heading_ <= targetHeading_) {
        heading_ += turn;
    } else {
        heading_ -= turn;
    }

    const Layer* layer = layer_.Get();
    int32_t width = 0;
    int32_t height = 0;
    if (layer != nullptr) layer->GetSize(width, height);
    // The layer's height spans the field's diameter: 600 pixels at radius 60 give 5 pixels per
    // unit.
    const float pixelsPerUnit = gFieldRadius > 0.0f ? float(height) / (2.0f * gFieldRadius) : 0.0f;
    const float a = heading_ * CV50::kDegToRad;
    // Speed is per hour: at 360 a plane covers 0.1 units a second, which is 0.5 pixels at 5 pixels
    // per unit and run speed 1.
    const float step = dt * (speed_ / 3600.0f) * pixelsPerUnit * r;
    // Heading 0 points to smaller y, the top of the layer, and 90 to larger x; hence sine for x
    // and the negated cosine for y.
    position_.x += std::sin(a) * step;
    position_.y += -std::cos(a) * step;
}

void Airplane::TestCollisions() {
    if (planes_ == nullptr) return;
    Sprite* sprite = sprite_.Get();
    WeakHandle<Airplane> self(this);
    // By index: a collision's handlers run here and may not keep the list as it was.
    for (size_t i = 0; i < planes_->size(); ++i) {
        Airplane* other = (*planes_)[i];
        // The cheap tests first: this runs for every pair of planes every frame.
        if (other == this) continue;
        if (Distance(position_, other->position_) > kCollisionDistance) continue;
        if (std::fabs(altitude_ - other->altitude_) > kCollisionAltitude) continue;
        Sprite* otherSprite = other->sprite_.Get();
        if (otherSprite == sprite) continue;
        // Both main sprites must be showing, so a plane whose main sprite is hidden takes no part
        // in collisions.
        if (sprite == nullptr || otherSprite == nullptr || !sprite->IsVisible() || !otherSprite->IsVisible()) continue;
        // Nothing here remembers a pair already reported: planes that stay this close raise the
        // event again on later updates.
        EventCollisionOccurred::Fire(EventCollisionOccurredArgListType(this, other));
        if (self.Get() == nullptr) return;
    }
}

void Airplane::TestLanding() {
    if (planes_ == nullptr) return;
    bool listed = false;
    for (const Airplane* plane : *planes_) listed = listed || plane == this;
    // A plane not in the list cannot land, and its approaching flag stays as it was.
    if (!listed) return;
    bool approaching = false;
    Sprite* sprite = sprite_.Get();
    Sprite* runway = runway_.Get();
    const bool low = altitude_ <= type_.LandingAltitude() && sprite != nullptr && sprite->IsVisible();
    // Simple landing waives the altitude and speed limits and leaves only the distance to the
    // runway. Otherwise the plane must be low, visible and slow enough.
    if (runway != nullptr && (simpleLanding_ || low) && (simpleLanding_ || speed_ <= type_.LandingSpeed())) {
        const float d = Distance(position_, runway->GetPosition());
        IntRect bounds;
        runway->GetWorldBounds(bounds);
        const float w = float(bounds.Width());
        // The runway's width sets both distances: at 80 pixels a plane lands within 40 of its
        // position and counts as approaching from there to 80.
        if (d <= w / 2.0f) {
            // The event carries a weak handle, so its handler must check that the plane still
            // exists.
            EventLandPlane::Post(EventLandPlaneArgListType(WeakHandle<Airplane>(this)));
        } else if (d <= w) {
            approaching = true;
        }
    }
    approaching_ = approaching;
}

// Headings are kept in degrees and sprites turn in radians. The slash moves along but is not
// turned here, since its angle depends on the label's quadrant and is set in RefreshLabel.
void Airplane::PlaceSprites() {
    const float angle = heading_ * CV50::kPi / 180.0f;
    for (Sprite* s : {sprite_.Get(), selected_.Get(), slash_.Get()}) {
        if (s != nullptr) s->SetPosition(position_);
    }
    for (Sprite* s : {sprite_.Get(), selected_.Get()}) {
        if (s == nullptr) continue;
        s->SetAngle(angle);
        s->WrapAngle();
    }
}

// Reads the main sprite's position to place the label, so PlaceSprites has to come first, as in
// the constructor; otherwise the label trails the plane by a step.
void Airplane::RefreshLabel() {
    Sprite* sprite = sprite_.Get();
    sprites::String* label = GetLabel();
    if (label != nullptr) {
        // Built in a kept buffer: the label is refreshed every frame without allocating.
        std::u16string& text = labelText_;
        text.clear();
        if (!labelPattern_.empty()) {
            AppendLabel(text, labelPattern_, *this);
        } else {
            text += callSign_;
            text += u'\n';
            AppendInteger(text, altitude_);
            text += approaching_ ? u" 3 " : u" 0 ";
            AppendInteger(text, speed_);
            text += u'\n';
            text += kTag;
            text += u' ';
            text += type_.model;
        }
        // Unchanged text is not set again. The label is measured only afterwards, so its offset
        // fits the new text.
        if (text != label->GetTrailingText()) label->SetText(text);
        if (sprite != nullptr) {
            IntRect own;
            IntRect other;
            sprite->GetLocalBounds(own);
            label->GetLocalBounds(other);
            // Half of both sizes together puts the label corner to corner with the plane: widths
            // of 40 and 60 set the centres 50 apart.
            const float ox = float(own.Width() + other.Width()) / 2.0f;
            const float oy = float(own.Height() + other.Height()) / 2.0f;
            static constexpr float kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
            // A quadrant outside 0 to 3 counts as 0, which keeps the index inside kSigns. Quadrant
            // 0 is right and below, 1 left and below, 2 left and above, 3 right and above.
            const int32_t q = quadrant_ >= 0 && quadrant_ < 4 ? quadrant_ : 0;
            const FloatPoint at = sprite->GetPosition();
            label->SetPosition(FloatPoint(at.x + kSigns[q][0] * ox, at.y + kSigns[q][1] * oy));
        }
    }
    if (Sprite* slash = slash_.Get()) {
        const int32_t q = quadrant_ >= 0 && quadrant_ < 4 ? quadrant_ : 0;
        // Points the slash along the label's diagonal: 45 degrees for quadrant 0, 135 for 1, 225
        // for 2 and 315 for 3.
        slash->SetAngle(float(2 * q + 1) * CV50::kPi / 4.0f);
    }
    // A type whose altitudes are one (a missing max_alt) draws at the lowest scale.
    const float span = float(type_.maxAlt) - float(type_.minAlt);
    const float t = span > 0.0f ? (altitude_ - float(type_.minAlt)) / span : 0.0f;
    // Higher planes look larger: between 20 and 40, an altitude of 30 gives t = 0.5 and a scale of
    // 0.75.
    const float scale = 0.5f + (1.0f - 0.5f) * t;
    for (Sprite* s : {sprite, selected_.Get()}) {
        if (s != nullptr) s->SetScale(scale);
    }
}

// The two sprites stand in for each other, so exactly one is switched on; PlaceSprites moves and
// turns both, and the swap shows no jump.
void Airplane::SetSelected(bool on) {
    if (Sprite* sprite = sprite_.Get()) sprite->SetVisible(!on);
    if (Sprite* selected = selected_.Get()) selected->SetVisible(on);
}

void Airplane::SetShown(bool on) {
    for (Sprite* s : {sprite_.Get(), selected_.Get(), label_.Get(), slash_.Get()}) {
        if (s != nullptr) s->SetVisible(on);
    }
}

// Made on the first call; the registration below makes it at start-up.
int32_t PlaneAttachedType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    ResourceItemTable("plane_set", &resourceitems::HandlePlaneSet, true);
    // Called for its effect alone: the type number is taken at start-up instead of when the first
    // plane is made.
    PlaneAttachedType();
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
