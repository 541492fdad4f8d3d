/*
 * Connects the air-traffic screen's controls to the selected plane. Sliders and the compass needle
 * write pending targets into the shared PlaneSelection; PlaneUI shows them and hands the changed
 * ones to the plane on each plane update event. Selecting a plane runs the other way, loading its
 * targets into the selection and then into the controls. PlaneInfo separately shows landings, best
 * score and landing limits. Both objects delete themselves when their layer is destroyed.
 */
#include "framework/puzzles/planecontrols.h"

#include <cmath>
#include <cstdio>

#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/airtraffic.h"
#include "framework/scene/drag.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/scene/radiogroup.h"
#include "framework/state/sections.h"
#include "framework/state/screenitems/screenitems.h"

namespace orvel::screenitems {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

size_t gLiveUIs = 0;
size_t gLiveInfos = 0;
// Set from the slider registration at the end of static initialisation here; OnPlaneSelected sends
// them to say which slider source has new values.
uint32_t gAltitudeBit = 0;
uint32_t gSpeedBit = 0;
WeakHandle<RadioGroup> gQuadrantGroup;

const std::u16string kSeparator = u",";

Sprite* ResolveNamedString(const char* text, const Context& context) {
    return *text ? ObjectRef(text, sprites::String::TypeId()).ResolveTyped(context) : nullptr;
}

void ShowNumber(Sprite* sprite, int32_t value) {
    // Clamped before the cast, since -1 would turn into 4294967295. A null sprite, or one that is
    // no string, is skipped.
    if (sprites::String* text = AsString(sprite)) text->SetNumber(uint32_t(std::max(value, 0)), kSeparator, 3, 1);
}

void AppendNumber(std::u16string& text, uint32_t value, uint32_t minimumDigits) {
    char digits[16];
    // Pads with zeros, so 5 with two minimum digits gives "05". A 32-bit value has at most 10
    // digits, which fits the buffer for the small widths used here.
    std::snprintf(digits, sizeof(digits), "%0*u", int(minimumDigits), value);
    for (const char* c = digits; *c; ++c) text += char16_t(*c);
}

}  // namespace

PlaneSelection& GetPlaneSelection() {
    static PlaneSelection selection;
    return selection;
}

RadioGroup* GetQuadrantGroup() { return gQuadrantGroup.Get(); }

// ---- slider sources ----

float AltitudeSourceGet() {
    const PlaneSelection& s = GetPlaneSelection();
    const Airplane* plane = s.plane.Get();
    if (plane == nullptr) return 0.0f;
    const PlaneType& type = plane->GetType();
    // The extra 1 counts both ends, giving each whole altitude an equal share of the slider. With
    // limits 10 and 19 the range is 10, so a pending 15 reads as 0.5.
    const float range = float(type.maxAlt) - float(type.minAlt) + 1.0f;
    return (float(s.pendingAltitude) - float(type.minAlt)) / range;
}

void AltitudeSourceSet(float v) {
    PlaneSelection& s = GetPlaneSelection();
    const Airplane* plane = s.plane.Get();
    if (plane != nullptr) {
        const PlaneType& type = plane->GetType();
        const float range = float(type.maxAlt) - float(type.minAlt) + 1.0f;
        // Inverse of AltitudeSourceGet, rounded down by the cast: with limits 10 and 19, 0.5 gives
        // 15 and 0.99 gives 19.
        s.pendingAltitude = int32_t(float(type.minAlt) + v * range);
    } else {
        s.pendingAltitude = 0;
    }
    // Only the pending value and its flag change here. The plane gets the target in
    // PlaneUI::OnUpdatePlane, while the event refreshes the read-outs at once.
    s.altitudeChanged = true;
    EventUpdatePlaneDisplay::Fire(EventUpdatePlaneDisplayArgListType());
}

float SpeedSourceGet() {
    const PlaneSelection& s = GetPlaneSelection();
    const Airplane* plane = s.plane.Get();
    if (plane == nullptr) return 0.0f;
    const PlaneType& type = plane->GetType();
    const float range = type.maxVel + 1.0f - type.minVel;
    // A type whose approach outruns its top speed has no range to slide over.
    if (!(range > 0.0f)) return 0.0f;
    return (float(s.pendingSpeed) - type.minVel) / range;
}

void SpeedSourceSet(float v) {
    PlaneSelection& s = GetPlaneSelection();
    const Airplane* plane = s.plane.Get();
    if (plane != nullptr) {
        const PlaneType& type = plane->GetType();
        const float range = type.maxVel + 1.0f - type.minVel;
        // Without a positive range every slider position gives the minimum speed. With limits 2
        // and 5 the range is 4, and 0.5 gives 4.
        s.pendingSpeed = int32_t(range > 0.0f ? type.minVel + v * range : type.minVel);
    } else {
        s.pendingSpeed = 0;
    }
    s.speedChanged = true;
    EventUpdatePlaneDisplay::Fire(EventUpdatePlaneDisplayArgListType());
}

uint32_t AltitudeSourceBit() { return gAltitudeBit; }
uint32_t SpeedSourceBit() { return gSpeedBit; }

void SetPlaneSourceBits(uint32_t altitude, uint32_t speed) {
    gAltitudeBit = altitude;
    gSpeedBit = speed;
}

// Appends to the text and leaves what is there, so callers can put a label first. With seconds
// shown, 3725000 ms is 3725 s: 1 hour, and 125 s left for 2 minutes and 5 seconds, giving
// "1:02:05". Under an hour and without forceHours the minutes are not padded, so 125000 ms gives
// "2:05".
void FormatClock(uint32_t ms, std::u16string& text, bool showSeconds, bool forceHours) {
    const uint32_t s = ms / 1000;
    const uint32_t r = s % 3600;
    uint32_t minutes = r / 60;
    if (!showSeconds && r % 60 >= 30) ++minutes;
    if (forceHours || s / 3600 > 0) {
        AppendNumber(text, s / 3600, 1);
        text += u':';
        AppendNumber(text, minutes, 2);
    } else {
        AppendNumber(text, minutes, 1);
    }
    if (showSeconds) {
        text += u':';
        AppendNumber(text, r % 60, 2);
    }
}

// ---- plane UI ----

size_t PlaneUI::LiveCount() { return gLiveUIs; }

// Construction is in two steps so that Build can fail. Null means a required sprite was not found,
// and the half-built object is already deleted.
PlaneUI* PlaneUI::Create(XmlNode* element, Layer* layer) {
    auto* ui = new PlaneUI();
    if (!ui->Build(element, layer)) {
        delete ui;
        return nullptr;
    }
    return ui;
}

bool PlaneUI::Build(XmlNode* element, Layer* layer) {
    // Counted before anything can fail, because the destructor lowers the count for a failed build
    // too.
    ++gLiveUIs;
    layer_ = layer;
    const Context context(layer, nullptr);
    std::string missing;
    // Passes the sprite through and collects the attribute names that found none, so one warning
    // can list them all, as in "heading, speed".
    auto note = [&](const char* attribute, Sprite* sprite) {
        if (sprite == nullptr) missing += std::string(missing.empty() ? "" : ", ") + attribute;
        return sprite;
    };
    const char* needleName = element->GetAttributeOr("compass_needle", "");
    needle_ = note("compass_needle", *needleName ? ObjectRef(needleName).Resolve(context) : nullptr);
    heading_ = note("heading", ResolveNamedString(element->GetAttributeOr("heading", ""), context));
    altitude_ = note("altitude", ResolveNamedString(element->GetAttributeOr("altitude", ""), context));
    speed_ = note("speed", ResolveNamedString(element->GetAttributeOr("speed", ""), context));
    callSign_ = note("callsign", ResolveNamedString(element->GetAttributeOr("callsign", ""), context));
    if (!missing.empty()) {
        DebugLog(FormatArgs("Warning: plane_ui in %s finds no %s", layer->GetName().c_str(), missing.c_str()));
        return false;
    }
    // Connected only once the required sprites are there, so an object about to be deleted gets no
    // events and the needle below is not null.
    update_ = EventConnection(this, &PlaneUI::OnUpdatePlane);
    layerGoing_ = EventConnection(this, &PlaneUI::OnDestroyingLayer);
    selected_ = EventConnection(this, &PlaneUI::OnPlaneSelected);
    display_ = EventConnection(this, &PlaneUI::OnUpdatePlaneDisplay);

    Sprite* needle = needle_.Get();
    // The drag callback holds this object's pointer, so the destructor has to clear it from a
    // needle that outlives the UI.
    needle->SetDraggable(
        kDragRotate, DragLimits{}, [this](Sprite* sprite) { OnNeedleDragged(sprite); }, [](Sprite*) {}, [](Sprite*) {});
    const char* compassName = element->GetAttributeOr("compass", "");
    if (*compassName) {
        compass_ = ObjectRef(compassName).Resolve(context);
        if (Sprite* compass = compass_.Get()) {
            compass->SetDragProxy(layer, needle);
        } else {
            // The compass is optional: a bad name is logged, and the needle can still be dragged
            // by itself.
            DebugLog(FormatArgs("Warning: plane_ui in %s finds no compass %s", layer->GetName().c_str(), compassName));
        }
    }
    // The first child element, when present, describes the quadrant buttons. OnPlaneSelected and
    // GetQuadrantGroup reach the group through this weak handle.
    if (XmlNode* group = element->FirstChild()) gQuadrantGroup = new RadioGroup(group, layer);
    Refresh();
    return true;
}

PlaneUI::~PlaneUI() {
    --gLiveUIs;
    // The sprites are held weakly and may be gone already. One that is still there must lose its
    // link to this UI or to the needle.
    if (Sprite* needle = needle_.Get()) needle->ClearDraggable();
    if (Sprite* compass = compass_.Get()) compass->SetDragProxy(nullptr, nullptr);
    PlaneSelection& s = GetPlaneSelection();
    // The selection is shared by the program and not owned by the UI, so it is reset here;
    // otherwise the next UI would start with this one's plane and changed flags.
    s = PlaneSelection();
    s.pendingHeading = 0;
    gQuadrantGroup = nullptr;
}

void PlaneUI::OnNeedleDragged(Sprite* needle) {
    if (needle == nullptr) return;
    // Wrapped first: a heading below 0 would be a target no turn reaches.
    PlaneSelection& s = GetPlaneSelection();
    // Radians become whole degrees, rounded down. A needle at minus a quarter turn wraps to three
    // quarters of a turn and gives 270.
    s.pendingHeading = int32_t(NormalizeAngle(needle->GetAngle()) * 360.0f / CV50::kTwoPi);
    s.headingChanged = true;
    Refresh();
}

void PlaneUI::OnPlaneSelected(const EventPlaneSelectedArgListType& args) {
    PlaneSelection& s = GetPlaneSelection();
    // The plane is stored before the slider events go out, because the source getters scale by the
    // limits of the selected plane's type.
    s.plane = args.plane;
    if (Airplane* plane = args.plane) {
        // Degrees to radians, the reverse of OnNeedleDragged: a target heading of 90 sets the
        // needle to half of pi.
        if (Sprite* needle = needle_.Get()) needle->SetAngle(plane->GetTargetHeading() * 2.0f * CV50::kPi / 360.0f);
        // Each pending value is set before its slider event, so a slider that reads its source in
        // answer gets this plane's target and not the previous one's.
        s.pendingAltitude = int32_t(plane->GetTargetAltitude());
        EventUpdateSlider::Fire(EventUpdateSliderArgListType(int(gAltitudeBit)));
        s.pendingSpeed = int32_t(plane->GetTargetSpeed());
        EventUpdateSlider::Fire(EventUpdateSliderArgListType(int(gSpeedBit)));
        s.pendingHeading = int32_t(plane->GetTargetHeading());
        if (RadioGroup* group = gQuadrantGroup.Get()) {
            if (Sprite* button = group->GetButton(plane->GetQuadrant()))
                group->Select(Context(group->GetScreen(), button));
        }
    }
    Refresh();
}

void PlaneUI::OnUpdatePlane(const EventUpdatePlaneArgListType&) {
    const PlaneSelection& s = GetPlaneSelection();
    Airplane* plane = s.plane.Get();
    if (plane == nullptr) return;
    // A target the player has not touched is left alone. The flags are not cleared here, so while
    // one is set the pending value is written again at each update.
    if (s.altitudeChanged) plane->SetTargetAltitude(float(s.pendingAltitude));
    if (s.speedChanged) plane->SetTargetSpeed(float(s.pendingSpeed));
    if (s.headingChanged) plane->SetTargetHeading(float(s.pendingHeading));
}

void PlaneUI::OnUpdatePlaneDisplay(const EventUpdatePlaneDisplayArgListType&) { Refresh(); }

void PlaneUI::Refresh() {
    const PlaneSelection& s = GetPlaneSelection();
    const Airplane* plane = s.plane.Get();
    // With no plane selected the sprites keep their last text and numbers.
    if (plane == nullptr) return;
    if (sprites::String* text = AsString(callSign_.Get())) text->SetText(plane->GetCallSign());
    ShowNumber(speed_.Get(), s.pendingSpeed);
    ShowNumber(altitude_.Get(), s.pendingAltitude);
    ShowNumber(heading_.Get(), s.pendingHeading);
}

void PlaneUI::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // Other layers send this event as well. Nothing may touch a member after the delete.
    if (args.layer == layer_) delete this;
}

// ---- plane info ----

size_t PlaneInfo::LiveCount() { return gLiveInfos; }

PlaneInfo::PlaneInfo(XmlNode* element, Layer* layer)
    : layer_(layer),
      selected_(this, &PlaneInfo::OnPlaneSelected),
      land_(this, &PlaneInfo::OnLandPlane),
      collision_(this, &PlaneInfo::OnCollisionOccurred),
      layerGoing_(this, &PlaneInfo::OnDestroyingLayer) {
    // There is no failing path as in PlaneUI: each of the three texts is optional, and a missing
    // one is skipped when it is written.
    ++gLiveInfos;
    const Context context(layer, nullptr);
    landedText_ = ResolveNamedString(element->GetAttributeOr("num_landed", ""), context);
    bestScore_ = ResolveNamedString(element->GetAttributeOr("best_score", ""), context);
    requirement_ = ResolveNamedString(element->GetAttributeOr("landing_requirement", ""), context);
    Refresh();
}

PlaneInfo::~PlaneInfo() { --gLiveInfos; }

void PlaneInfo::Refresh() {
    if (sprites::String* text = AsString(landedText_.Get())) text->SetNumber(landed_, kSeparator, 3, 1);
    if (sprites::String* text = AsString(bestScore_.Get())) {
        profilesections::HighScores* scores = GetHighScoresSection();
        std::u16string best = u"Best Score: ";
        // Without a high-score section both values count as 0 and the line reads "Best Score: 0 /
        // 0:00". With 12 landed and a time of 125000 it reads "Best Score: 12 / 2:05".
        AppendNumber(best, scores != nullptr ? scores->Get("landed") : 0, 1);
        best += u" / ";
        FormatClock(scores != nullptr ? scores->Get("time") : 0, best, true, false);
        text->SetText(best);
    }
}

void PlaneInfo::OnPlaneSelected(const EventPlaneSelectedArgListType& args) {
    sprites::String* text = AsString(requirement_.Get());
    if (text == nullptr) return;
    if (args.plane == nullptr) {
        // Deselecting clears the requirement line, unlike the read-outs of PlaneUI, which keep
        // their last values.
        text->SetText(std::u16string());
        return;
    }
    const PlaneType& type = args.plane->GetType();
    // The landing test's own bounds, rounded down: a plane at the printed values lands.
    char line[96];
    // A bound of 149.7 is printed as 149. The fixed words take 55 characters, so the 63 kept below
    // leave room for eight digits across both numbers.
    std::snprintf(line, sizeof(line), "Required Altitude: at most %d    Required Speed: at most %d",
                  int32_t(std::floor(type.LandingAltitude())), int32_t(std::floor(type.LandingSpeed())));
    // The text is held to 63 characters, as the read-out's field was.
    std::u16string wide;
    for (const char* c = line; *c && wide.size() < 63; ++c) wide += char16_t(*c);
    text->SetText(wide);
}

void PlaneInfo::OnLandPlane(const EventLandPlaneArgListType&) {
    ++landed_;
    Refresh();
}

// The landing count stays as it is; the refresh reads the best score from the high-score section
// again.
void PlaneInfo::OnCollisionOccurred(const EventCollisionOccurredArgListType&) { Refresh(); }

void PlaneInfo::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == layer_) delete this;
}

bool CreatePlaneUI(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // The slot keeps the object from being made twice for one element. A failed PlaneUI leaves it
    // null, so another call with that slot would try again.
    if (*slot == nullptr) *slot = PlaneUI::Create(element, screen);
    return false;
}

bool CreatePlaneInfo(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    if (*slot == nullptr) *slot = new PlaneInfo(element, screen);
    return false;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterScreenElement("plane_info", &CreatePlaneInfo, {}, false);
    RegisterScreenElement("plane_ui", &CreatePlaneUI, {}, false);
    const uint32_t altitude = RegisterSliderValueSource("altitude", &AltitudeSourceGet, &AltitudeSourceSet);
    const uint32_t speed = RegisterSliderValueSource("speed", &SpeedSourceGet, &SpeedSourceSet);
    // The bits exist only once both sources are registered, and OnPlaneSelected needs them to
    // address the sliders.
    SetPlaneSourceBits(altitude, speed);
}

// The comma expression is there for its side effect: initialising the constant runs the
// registration before main uses the screen elements.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::screenitems
