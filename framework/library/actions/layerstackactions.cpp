// The layer-stack actions.
#include "framework/library/actions/layerstackactions.h"

#include "framework/actions/actionhelpers.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"

namespace orvel::actions {

namespace {

// What lock_top_layer keeps in its slot for the one tick it waits.
int gLockMarker = 0;

}  // namespace

RemoveLayer::RemoveLayer(XmlNode* element) {
    if (element) layer_.Parse(element->GetAttributeOr("layer", ""));
}

int RemoveLayer::Execute(const Context* context, void**) {
    if (Layer* layer = layer_.Resolve(Of(context))) {
        EventRemoveLayer::Post(EventRemoveLayerArgListType(WeakHandle<Layer>(layer)));
    }
    return kActionDone;
}

int RemoveTopLayer::Execute(const Context*, void**) {
    EventRemoveTopLayer::Post(EventRemoveTopLayerArgListType(0));
    return kActionDone;
}

LockTopLayer::LockTopLayer(XmlNode* element) {
    if (element) layer_.Parse(element->GetAttributeOr("layer", ""));
}

int LockTopLayer::Execute(const Context* context, void** state) {
    if (*state) {
        *state = nullptr;
        return kActionDone;
    }
    if (!layer_.IsEmpty()) {
        Layer* target = layer_.Resolve(Of(context));
        // Locked already: nothing to do.
        if (target && target == GetTopmostLayer()) return kActionDone;
        // A target off the stack (a resource layer of the popup's name) has no
        // layers above it to remove.
        bool onStack = false;
        for (Layer* layer = GetTopLayer(); layer && target && !onStack; layer = GetLayerBelow(layer)) {
            onStack = layer == target;
        }
        if (onStack) {
            // Each layer passed is named: an anonymous "remove the top" would,
            // under a floating top, take the layer under it, the target too.
            for (Layer* layer = GetTopLayer(); layer && layer != target; layer = GetLayerBelow(layer)) {
                EventRemoveLayer::Post(EventRemoveLayerArgListType(WeakHandle<Layer>(layer)));
            }
        }
    }
    EventLockTopmostLayer::Post(EventLockTopmostLayerArgListType(0));
    *state = &gLockMarker;
    return kActionWait;
}

int UnlockTopLayer::Execute(const Context*, void**) {
    UnlockTopmostLayer();
    return kActionDone;
}

int FloatTopLayer::Execute(const Context*, void**) {
    orvel::FloatTopLayer(floating_);
    return kActionDone;
}

SetLevelLayer::SetLevelLayer(XmlNode* element) {
    if (element) layer_.Parse(element->GetAttributeOr("layer", ""));
}

int SetLevelLayer::Execute(const Context* context, void**) {
    orvel::SetLevelLayer(layer_.IsEmpty() ? nullptr : layer_.Resolve(Of(context)));
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("remove_layer", &CreateActionOf<RemoveLayer>);
    RegisterAction("remove_top_layer", &CreateActionOf<RemoveTopLayer>);
    RegisterAction("lock_top_layer", &CreateActionOf<LockTopLayer>);
    RegisterAction("unlock_top_layer", &CreateActionOf<UnlockTopLayer>);
    RegisterAction("float_top_layer", &CreatePairedAction<FloatTopLayer, true>);
    RegisterAction("unfloat_top_layer", &CreatePairedAction<FloatTopLayer, false>);
    RegisterAction("set_level_layer", &CreateActionOf<SetLevelLayer>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace
}  // namespace orvel::actions
