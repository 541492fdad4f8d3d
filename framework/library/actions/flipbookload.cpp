// The flipbook loading actions.
#include "framework/library/actions/flipbookload.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/library/actions/spritesets.h"
#include "framework/core/sharedptr.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/pageplayer.h"

namespace orvel::actions {

namespace {

// Loads flipbook data over several calls: one action only pins and loads it, the other then
// assigns it to a flipbook sprite. Load() returns true while there is more to do, so Execute
// answers kActionWait and calls it again next time until it returns false. A run that has to wait
// keeps a record in state with a shared reference to the data, and Stop frees that record on a
// normal end as well as on an early one.
struct CacheWait {
    SharedPtr<FlipbookData> data;
};

struct FlipbookSetWait {
    sprites::Flipbook* flipbook;  // the run is dropped before it dies (RefersTo)
    SharedPtr<FlipbookData> data;
};

}  // namespace

CacheObject::CacheObject(XmlNode* element) {
    path_.Parse(Attr(element, "path", "objects"));
    object_.Parse(Attr(element, "object"));
    if (element) element->ReadBool("lock", lock_, false);
}

int CacheObject::Execute(const Context* context, void** state) {
    auto* wait = static_cast<CacheWait*>(*state);
    if (!wait) {
        const Context& c = Of(context);
        const std::string path = path_.Evaluate(c);
        const std::string object = object_.Evaluate(c);
        // Pinning happens only on the first call, so a waiting run does not repeat it, and Stop
        // does not undo it.
        PinFlipbook(path, object, lock_);
        SharedPtr<FlipbookData> data = GetFlipbook(path, object, false);
        // Data that is missing or already loaded ends the action in this call, without allocating
        // a record.
        if (!data || !data->Load()) return kActionDone;
        *state = new CacheWait{data};
        return kActionWait;
    }
    if (wait->data->Load()) return kActionWait;
    Stop(context, state);
    return kActionDone;
}

void CacheObject::Stop(const Context*, void** state) {
    delete static_cast<CacheWait*>(*state);
    *state = nullptr;
}

SetFlipbook::SetFlipbook(XmlNode* element) {
    sprite_.SetRequiredType(sprites::Flipbook::TypeId());
    sprite_.Parse(Attr(element, "flipbook"));
    path_.Parse(Attr(element, "path", "objects"));
    object_.Parse(Attr(element, "object"));
    easing_ = &EaseLinear;
    if (!element) return;
    mode_ = ParseFlipbookMode(Attr(element, "mode"), 0, true, true, false);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

int SetFlipbook::Execute(const Context* context, void** state) {
    auto* wait = static_cast<FlipbookSetWait*>(*state);
    sprites::Flipbook* flipbook = nullptr;
    SharedPtr<FlipbookData> data;
    if (!wait) {
        const Context& c = Of(context);
        Sprite* sprite = sprite_.ResolveTyped(c);
        // The exact type is checked before the cast below, which has no check of its own.
        if (!sprite || sprite->GetTypeId() != sprites::Flipbook::TypeId()) return kActionDone;
        flipbook = static_cast<sprites::Flipbook*>(sprite);
        // An empty object clears the flipbook; the path is not evaluated and the mode is left
        // alone.
        if (object_.IsEmpty()) {
            flipbook->SetFlipbook(SharedPtr<FlipbookData>(), 0, 0);
            return kActionDone;
        }
        data = GetFlipbook(path_.Evaluate(c), object_.Evaluate(c), false);
        // Missing data does not wait either: the null reference is assigned below, and the mode is
        // still applied.
        if (data && data->Load()) {
            *state = new FlipbookSetWait{flipbook, data};
            return kActionWait;
        }
    } else {
        if (wait->data->Load()) return kActionWait;
        // Both values are copied out first, because Stop deletes the record they are read from.
        flipbook = wait->flipbook;
        data = wait->data;
        Stop(context, state);
    }
    flipbook->SetFlipbook(data, 0, 0);
    // Mode 0 means no change, so the flipbook keeps the mode it has.
    if (mode_ != 0) flipbook->SetMode(mode_, easing_, false);
    return kActionDone;
}

void SetFlipbook::Stop(const Context*, void** state) {
    delete static_cast<FlipbookSetWait*>(*state);
    *state = nullptr;
}

// Only a waiting run refers to anything: to its flipbook, or to a layer that holds it.
bool SetFlipbook::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    const auto* wait = static_cast<const FlipbookSetWait*>(*state);
    if (!wait) return false;
    return key.IsSprite() ? key.GetSprite() == wait->flipbook : LayerHoldsSprite(key.GetLayer(), wait->flipbook);
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("cache_object", &CreateActionOf<CacheObject>);
    RegisterAction("set_flipbook", &CreateActionOf<SetFlipbook>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
