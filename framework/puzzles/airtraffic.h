#pragma once
// The air-traffic game's model: aircraft types read from plane_set resource
// elements (with the program's call-sign list), and the planes themselves:
// four sprites cloned into the radar's layer, flown each frame toward the
// heading, speed and altitude the player sets, tested for collisions and
// for landing on the runway, and labelled with their call sign and readings.
// The plane manager owns the planes. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/nodehandler.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class ActionSet;
class AttachedObject;
class Layer;
class LayerLoaderBase;
class ResourceLayer;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
namespace sprites {
class String;
}

// One aircraft type; copied into every plane of the type. Altitudes are in
// thousands (35000 in the file is 35), rates per second or per minute.
struct PlaneType {
    std::u16string model;
    std::u16string planeClass;
    std::u16string engine;
    uint32_t cat = 0;
    float climb = 0.0f;    // altitude units per minute
    float descend = 0.0f;  // altitude units per minute
    float turn = 0.0f;     // degrees per second
    float accel = 0.0f;    // speed units per second
    float decel = 0.0f;
    float approachSpeed = 0.0f;
    float stallSpeed = 0.0f;
    uint32_t maxAlt = 0;
    uint32_t minAlt = 0;
    float maxVel = 0.0f;
    float minVel = 0.0f;
    float maxClimb = 0.0f;
    float cruiseVel = 0.0f;

    static PlaneType Read(const XmlNode& element);

    // The landing test's bounds: a plane over the runway lands at or below
    // both. The radar's requirement line prints these, so the two cannot differ.
    float LandingAltitude() const { return float(minAlt) + 1.0f; }
    float LandingSpeed() const { return approachSpeed; }
};

// The program's plane sets by name, and its call signs.
std::vector<PlaneType>* FindPlaneSet(std::string_view name);
const std::vector<std::u16string>& GetCallSigns();
// A random type of the set (the default random stream); null for a set without types.
const PlaneType* PickPlaneType(std::string_view set);
class Airplane;
// A random call sign that none of the flying planes carries (any, once all
// are carried); empty when there are none.
std::u16string PickCallSign(const std::vector<Airplane*>* flying);

// Program-wide flight settings (the last plane manager read sets them): every
// rate is multiplied by the run speed; half the layer's height sets the field radius.
void SetRunSpeed(float speed);
void SetFieldRadius(float radius);

namespace resourceitems {

// A plane_set element: its children read into the program's tables. Deleted
// with its resource layer; then every set loses its types and the call signs go.
class PlaneSet {
public:
    PlaneSet(XmlNode* element, Layer* layer);
    ~PlaneSet();
    PlaneSet(const PlaneSet&) = delete;
    PlaneSet& operator=(const PlaneSet&) = delete;

    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);
    static size_t LiveCount();

private:
    void Parse(XmlNode* element);

    Layer* layer_;
    EventConnection layerGoing_;
};

// The plane_set resource element's handler: one PlaneSet per element; children not walked.
bool HandlePlaneSet(XmlNode* element, ResourceLayer* layer, LayerLoaderBase& loader, ElementStatePtr& state);

}  // namespace resourceitems

class Airplane;

// What a plane is made from: the plane manager's templates and settings.
struct PlaneSpawn {
    Sprite* sprite = nullptr;
    Sprite* selected = nullptr;
    Sprite* slash = nullptr;
    Sprite* runway = nullptr;
    sprites::String* status = nullptr;
    Layer* layer = nullptr;
    // The manager's flying planes: the collision test's partners, and a plane
    // lands only while it is in the list.
    const std::vector<Airplane*>* planes = nullptr;
    SharedPtr<ActionSet> actions;
    bool simpleLanding = false;
    FloatPoint start;
    float heading = 0.0f;
    PlaneType type;
    // The label's wording (see Airplane::RefreshLabel); empty for the default.
    std::u16string labelPattern;
};

// One plane (PlaneManager::Airplane).
class Airplane : public Tracked {
public:
    static constexpr float kCollisionDistance = 30.0f;
    static constexpr float kCollisionAltitude = 1.0f;
    // The label's tag, first word of its third line.
    static constexpr const char16_t* kTag = u"ISP";

    explicit Airplane(const PlaneSpawn& spawn);
    // Detaches the plane's attached object; its sprites stay in the layer.
    ~Airplane() override;
    Airplane(const Airplane&) = delete;
    Airplane& operator=(const Airplane&) = delete;

    // False when the plane's own sprite could not be cloned (it cannot fly).
    bool IsValid() const { return sprite_.Get() != nullptr; }

    // One step on the layer's clock: no time passed (or the clock went back) does nothing.
    void Update();
    // The model position and heading onto the sprites.
    void PlaceSprites();
    // The label's text, place and the slash's turn for the quadrant; the plane's scale for its altitude.
    // With a label pattern, its "{sign}", "{model}", "{altitude}" and "{speed}"
    // become the plane's; without one, the call sign, altitude, approach mark
    // (" 3 " near the runway, else " 0 "), speed, tag and model.
    void RefreshLabel();
    // A selected plane shows its selected image instead of its sprite.
    void SetSelected(bool on);
    void SetShown(bool on);

    const PlaneType& GetType() const { return type_; }
    const std::u16string& GetCallSign() const { return callSign_; }
    float GetHeading() const { return heading_; }
    float GetTargetHeading() const { return targetHeading_; }
    void SetTargetHeading(float heading) { targetHeading_ = heading; }
    float GetSpeed() const { return speed_; }
    float GetTargetSpeed() const { return targetSpeed_; }
    void SetTargetSpeed(float speed) { targetSpeed_ = speed; }
    float GetAltitude() const { return altitude_; }
    float GetTargetAltitude() const { return targetAltitude_; }
    void SetTargetAltitude(float altitude) { targetAltitude_ = altitude; }
    FloatPoint GetPosition() const { return position_; }
    void SetPosition(FloatPoint position) { position_ = position; }
    void SetSpeed(float speed) { speed_ = speed; }
    void SetAltitude(float altitude) { altitude_ = altitude; }
    int32_t GetQuadrant() const { return quadrant_; }
    void SetQuadrant(int32_t quadrant) { quadrant_ = quadrant; }
    bool IsApproaching() const { return approaching_; }
    bool GetSweepParity() const { return sweepParity_; }
    void SetSweepParity(bool parity) { sweepParity_ = parity; }

    // Null once gone.
    Sprite* GetSprite() const { return sprite_.Get(); }
    Sprite* GetSelectedImage() const { return selected_.Get(); }
    Sprite* GetSlash() const { return slash_.Get(); }
    sprites::String* GetLabel() const;

    // The attachment type of planes.
    static int32_t AttachedType();
    static size_t LiveCount();

private:
    uint32_t Now() const;
    void Fly(float dt);
    void TestCollisions();
    void TestLanding();

    PlaneType type_;
    std::u16string callSign_;
    float heading_;
    float targetHeading_;
    float speed_ = 0.0f;
    float targetSpeed_ = 0.0f;
    float altitude_ = 0.0f;
    float targetAltitude_ = 0.0f;
    FloatPoint position_;
    int32_t quadrant_ = 0;
    bool approaching_ = false;
    bool sweepParity_ = true;
    bool simpleLanding_;
    WeakHandle<Sprite> sprite_;
    WeakHandle<Sprite> selected_;
    WeakHandle<Sprite> slash_;
    WeakHandle<Sprite> label_;
    WeakHandle<Sprite> runway_;
    const std::vector<Airplane*>* planes_;
    WeakHandle<Layer> layer_;
    uint32_t lastUpdate_ = 0;
    AttachedObject* attached_ = nullptr;
    std::u16string labelPattern_;
    std::u16string labelText_;
};

// The attached-object type of the planes.
int32_t PlaneAttachedType();

}  // namespace orvel
