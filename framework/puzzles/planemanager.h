#pragma once
// The air-traffic game's plane manager (screen element "plane_manager"): it
// spawns planes at the edge of the radar, by time or on request, refreshes
// their blips as the radar sweep passes, draws their trails, tests them
// against a collision map, handles selections, landings and collisions,
// counts the landings and records the result once enough planes have landed.
// A plane flown off the scope is lost as a crashed one is, so a timed spawn
// can replace it. It owns its planes (landed and lost ones too, hidden) and
// deletes itself with its layer.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/puzzles/airtraffic.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class ActionSet;
class AttachedObject;
class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventCollisionOccurredArgListType;
struct EventDestroyingLayerArgListType;
struct EventLandPlaneArgListType;
struct EventPlaneSpriteSelectedArgListType;
struct EventSetPlaneQuadrantArgListType;
struct EventSetTotalPlanesArgListType;
struct EventSpawnPlaneArgListType;

namespace screenitems {

class PlaneManager {
public:
    using Airplane = ::orvel::Airplane;

    static constexpr uint32_t kMaxPlanesCap = 1024;
    static constexpr uint32_t kSweepRefreshMs = 50;
    static constexpr float kSweepDegreesPerSecond = 72.0f;
    static constexpr uint32_t kHeadingDraws = 360;
    // A plane this far outside the layer is off the scope: lost, like a crashed one.
    static constexpr float kOffScopeMargin = 24.0f;
    // The trail keeps this many points, the oldest dropped first: without a
    // trail_rate every plane adds one each frame, and every point is drawn.
    static constexpr size_t kMaxTrailPoints = 4096;

    // Null (with one warning) when a required sprite or the plane action set is not found.
    static PlaneManager* Create(XmlNode* element, Layer* layer);
    PlaneManager(const PlaneManager&) = delete;
    PlaneManager& operator=(const PlaneManager&) = delete;

    // The attached object's update: spawning, the collision map, trails and the sweep.
    void Update();
    void DrawTrails();
    // Posts a spawn without a marker and with a heading to choose.
    static void RequestSpawn();

    void OnSpawnPlane(const EventSpawnPlaneArgListType& args);
    void OnPlaneSpriteSelected(const EventPlaneSpriteSelectedArgListType& args);
    void OnSetPlaneQuadrant(const EventSetPlaneQuadrantArgListType& args);
    void OnLandPlane(const EventLandPlaneArgListType& args);
    void OnSetTotalPlanes(const EventSetTotalPlanesArgListType& args);
    void OnCollisionOccurred(const EventCollisionOccurredArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    // Whether a flying plane's heading is within 2 degrees (not round the circle).
    bool IsHeadingTaken(float heading) const;
    // Whether a point is more than kOffScopeMargin outside a layer of that size.
    static bool IsOffScope(FloatPoint p, int32_t width, int32_t height);
    // The point a plane flying on the heading enters the layer at.
    static FloatPoint BorderStart(float heading, int32_t width, int32_t height);

    const std::vector<Airplane*>& GetPlanes() const { return planes_; }
    size_t GetPlaneCount() const { return owned_.size(); }
    Airplane* GetCurrentPlane() const { return current_.Get(); }
    uint32_t GetLandedCount() const { return landed_; }
    uint32_t GetMaxPlanes() const { return maxPlanes_; }
    size_t GetReservedPlanes() const { return planes_.capacity(); }
    float GetSweepAngle() const { return sweepAngle_; }
    bool GetSweepParity() const { return sweepParity_; }
    size_t GetTrailPointCount() const { return trail_.size(); }
    const std::deque<FloatPoint>& GetTrail() const { return trail_; }
    static size_t LiveCount();

private:
    PlaneManager() = default;
    ~PlaneManager();
    bool Build(XmlNode* element, Layer* layer);
    uint32_t Now() const;
    float ChooseHeading() const;
    void Complete();
    void RunList(const ActionListRef& ref, Sprite* sprite);
    bool IsFlying(const Airplane* plane) const;
    // Takes a crashed or lost plane off the field: out of the flying list, hidden.
    void Ground(Airplane* plane);

    Layer* layer_ = nullptr;
    WeakHandle<Sprite> sprite_;
    WeakHandle<Sprite> selected_;
    WeakHandle<Sprite> slash_;
    WeakHandle<Sprite> runway_;
    WeakHandle<Sprite> collisionMap_;
    WeakHandle<Sprite> trailSprite_;
    WeakHandle<Sprite> status_;
    std::string planeSet_;
    // The string key of the planes' label wording; empty for the default label.
    std::string labelKey_;
    SharedPtr<ActionSet> planeActions_;
    ActionListRef collideActions_;
    ActionListRef landedActions_;
    ActionListRef completeActions_;
    bool radarSweep_ = true;
    bool simpleLanding_ = false;
    uint32_t maxPlanes_ = 100;
    uint32_t startPlanes_ = 1;
    uint32_t spawnInterval_ = 0;
    uint32_t trailInterval_ = 0;
    float sweepAngle_ = 0.0f;
    bool sweepParity_ = false;
    uint32_t lastSpawn_ = 0;
    uint32_t lastSweep_ = 0;
    uint32_t lastTrail_ = 0;
    uint32_t landed_ = 0;
    uint32_t totalToLand_ = 10;
    // A plane set with no types is said once: spawns are asked for every spawn_rate.
    bool warnedPlaneSet_ = false;
    // Every plane made; the flying ones are also in planes_.
    std::vector<std::unique_ptr<Airplane>> owned_;
    std::vector<Airplane*> planes_;
    WeakHandle<Airplane> current_;
    std::deque<FloatPoint> trail_;
    AttachedObject* attached_ = nullptr;
    EventConnection quadrant_;
    EventConnection layerGoing_;
    EventConnection collision_;
    EventConnection land_;
    EventConnection total_;
    EventConnection spriteSelected_;
    EventConnection spawn_;
};

// The plane_manager element's factory.
bool CreatePlaneManager(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
// The attached-object type of the plane manager.
int32_t PlaneManagerAttachedType();

}  // namespace orvel
