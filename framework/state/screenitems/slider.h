#pragma once
// The slider screen item: a thumb sprite dragged along a track turns its place
// into a value in (0, 1) written into named value sources (the volumes) and
// optionally into a float attribute of the thumb; an optional fill sprite is
// cropped at the thumb. The value lives in the sources: the thumb is placed
// from the first one at creation, when a source reports a change and when the
// track moves. Deleted with the screen, the track's or the thumb's layer.

#include <cstdint>
#include <string>

#include "framework/core/event.h"
#include "framework/core/tracked.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class AttachedObject;
class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventUpdateSliderArgListType;

namespace screenitems {

class Slider : public Tracked {
public:
    // The values never reach 0 or 1.
    static constexpr float kLowest = 1e-6f;
    static constexpr float kHighest = 0.999999f;

    // Null (with a warning) when the element lacks tick or value, or when the
    // thumb, or both track and fill, resolve to nothing.
    static Slider* Create(XmlNode* element, Layer* screen);
    ~Slider() override;
    Slider(const Slider&) = delete;
    Slider& operator=(const Slider&) = delete;

    void PlaceThumb();
    void OnDrag(Sprite* thumb);
    void FollowTrack();
    void CropFill();

    static size_t LiveCount();

private:
    Slider() = default;
    bool Build(XmlNode* element, Layer* screen);
    void OnUpdateSlider(const EventUpdateSliderArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    Layer* screen_ = nullptr;
    WeakHandle<Layer> trackLayer_;
    WeakHandle<Sprite> track_;
    IntRect range_;
    IntPoint cornerOffset_;
    WeakHandle<Layer> thumbLayer_;
    WeakHandle<Sprite> thumb_;
    WeakHandle<Sprite> fill_;
    WeakHandle<Layer> fillLayer_;
    uint32_t sources_ = 0;
    bool vertical_ = false;
    bool invert_ = false;
    std::string attribute_;
    AttachedObject* attached_ = nullptr;
    EventConnection sliderConnection_;
    EventConnection layerConnection_;
};

// The slider element's factory.
bool CreateSlider(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
