#pragma once
// The air-traffic game's controls and read-outs. The plane UI (screen element
// "plane_ui") is the selected plane's panel: a compass needle for the
// heading, the "altitude" and "speed" slider sources, read-outs of call sign,
// heading, altitude and speed and a radio group of label quadrants; changes
// stay pending until update_plane applies them. The plane info (element
// "plane_info") shows the landed count, the best score and the selected
// plane's landing requirement. Both delete themselves with their layer.

#include <cstdint>
#include <string>

#include "framework/core/event.h"
#include "framework/core/tracked.h"

namespace orvel {

class Airplane;
class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventCollisionOccurredArgListType;
struct EventDestroyingLayerArgListType;
struct EventLandPlaneArgListType;
struct EventPlaneSelectedArgListType;
struct EventUpdatePlaneArgListType;
struct EventUpdatePlaneDisplayArgListType;
namespace sprites {
class String;
}

namespace screenitems {

class RadioGroup;

// The program's selection: the plane the controls edit and the values they
// will give it. Shared by the plane UI and the two slider sources.
struct PlaneSelection {
    WeakHandle<Airplane> plane;
    int32_t pendingAltitude = 0;
    int32_t pendingSpeed = 0;
    int32_t pendingHeading = 360;
    bool altitudeChanged = false;
    bool speedChanged = false;
    bool headingChanged = false;
};
PlaneSelection& GetPlaneSelection();
// The quadrant group of the live plane UI; null without one.
RadioGroup* GetQuadrantGroup();

// The slider sources; their bits are set when they are registered.
float AltitudeSourceGet();
void AltitudeSourceSet(float v);
float SpeedSourceGet();
void SpeedSourceSet(float v);
uint32_t AltitudeSourceBit();
uint32_t SpeedSourceBit();
void SetPlaneSourceBits(uint32_t altitude, uint32_t speed);

// Appends "[h:]m[:ss]": hours when forced or not zero, seconds when shown
// (without them the minutes are rounded).
void FormatClock(uint32_t ms, std::u16string& text, bool showSeconds, bool forceHours);

class PlaneUI {
public:
    // Null (with one warning) when the needle or a read-out is not found.
    static PlaneUI* Create(XmlNode* element, Layer* layer);
    PlaneUI(const PlaneUI&) = delete;
    PlaneUI& operator=(const PlaneUI&) = delete;

    void OnPlaneSelected(const EventPlaneSelectedArgListType& args);
    void OnUpdatePlane(const EventUpdatePlaneArgListType& args);
    void OnUpdatePlaneDisplay(const EventUpdatePlaneDisplayArgListType& args);
    void OnNeedleDragged(Sprite* needle);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);
    void Refresh();
    static size_t LiveCount();

private:
    PlaneUI() = default;
    // Resets the selection and drops the quadrant group.
    ~PlaneUI();
    bool Build(XmlNode* element, Layer* layer);

    Layer* layer_ = nullptr;
    WeakHandle<Sprite> compass_;
    WeakHandle<Sprite> needle_;
    WeakHandle<Sprite> heading_;
    WeakHandle<Sprite> altitude_;
    WeakHandle<Sprite> speed_;
    WeakHandle<Sprite> callSign_;
    EventConnection update_;
    EventConnection layerGoing_;
    EventConnection selected_;
    EventConnection display_;
};

class PlaneInfo {
public:
    PlaneInfo(XmlNode* element, Layer* layer);
    PlaneInfo(const PlaneInfo&) = delete;
    PlaneInfo& operator=(const PlaneInfo&) = delete;

    void OnPlaneSelected(const EventPlaneSelectedArgListType& args);
    void OnLandPlane(const EventLandPlaneArgListType& args);
    void OnCollisionOccurred(const EventCollisionOccurredArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);
    void Refresh();
    uint32_t GetLandedCount() const { return landed_; }
    static size_t LiveCount();

private:
    ~PlaneInfo();

    Layer* layer_;
    WeakHandle<Sprite> landedText_;
    WeakHandle<Sprite> bestScore_;
    WeakHandle<Sprite> requirement_;
    uint32_t landed_ = 0;
    EventConnection selected_;
    EventConnection land_;
    EventConnection collision_;
    EventConnection layerGoing_;
};

bool CreatePlaneUI(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);
bool CreatePlaneInfo(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
