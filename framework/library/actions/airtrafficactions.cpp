// The air-traffic actions.
#include "framework/library/actions/airtrafficactions.h"

#include "framework/actions/actionhelpers.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"

namespace orvel::actions {

SpawnPlane::SpawnPlane(XmlNode* element) : marker_(Attr(element, "marker")) {
    // Without a heading attribute, or without an element at all, heading_ keeps the -1 its
    // declaration gives it.
    if (element && element->HasAttribute("heading")) element->ReadFloat("heading", heading_, -1.0f);
}

int SpawnPlane::Execute(const Context* context, void**) {
    // The sprite travels as a WeakHandle, not a raw pointer, because a posted event may be handled
    // after this call, when the marker could already be destroyed. A marker that resolves to
    // nothing still spawns a plane, with an empty handle.
    EventSpawnPlane::Post(EventSpawnPlaneArgListType(WeakHandle<Sprite>(marker_.Resolve(Of(context))), heading_));
    return kActionDone;
}

SelectPlane::SelectPlane(XmlNode* element)
    : sprite_(Attr(element, "sprite")), deselectAll_(Flag(element, "deselect_all")) {}

int SelectPlane::Execute(const Context* context, void**) {
    Sprite* sprite = sprite_.Resolve(Of(context));
    // deselect_all wins over a sprite given beside it. Without the flag, a reference that resolves
    // to nothing also sends null, which receivers cannot tell from a deselect.
    EventPlaneSpriteSelected::Fire(EventPlaneSpriteSelectedArgListType(deselectAll_ ? nullptr : sprite));
    return kActionDone;
}

SetPlaneQuadrant::SetPlaneQuadrant(XmlNode* element) {
    uint32_t quadrant = 0;
    if (element) element->ReadUInt("quadrant", quadrant, 0);
    // The cast comes before the subtraction so that 0 becomes -1 in signed arithmetic; quadrant 4
    // becomes 3.
    quadrant_ = int32_t(quadrant) - 1;
}

int SetPlaneQuadrant::Execute(const Context*, void**) {
    EventSetPlaneQuadrant::Fire(EventSetPlaneQuadrantArgListType(quadrant_));
    return kActionDone;
}

SetTotalPlanes::SetTotalPlanes(XmlNode* element) {
    if (element) element->ReadUInt("amount", amount_, 0);
}

int SetTotalPlanes::Execute(const Context*, void**) {
    EventSetTotalPlanes::Post(EventSetTotalPlanesArgListType(amount_));
    return kActionDone;
}

int UpdatePlane::Execute(const Context* context, void**) {
    EventUpdatePlane::Fire(EventUpdatePlaneArgListType(Of(context).GetLayer()));
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("spawn_plane", &CreateActionOf<SpawnPlane>);
    RegisterAction("select_plane", &CreateActionOf<SelectPlane>);
    RegisterAction("set_plane_quadrant", &CreateActionOf<SetPlaneQuadrant>);
    RegisterAction("set_total_planes", &CreateActionOf<SetTotalPlanes>);
    RegisterAction("update_plane", &CreateActionOf<UpdatePlane>);
}

// The constant exists for its initialiser: the comma expression runs the registration and then
// yields true.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
