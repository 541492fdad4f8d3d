// The waits.
#include "framework/library/actions/waits.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/tracked.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"

namespace orvel::actions {

namespace {

// What a wait waits on: a sprite with its layer, or a layer alone.
struct WaitRecord {
    // The constructor and destructor keep the count of live records, which LiveRuns reports.
    WaitRecord(Sprite* sprite, Layer* layer) : sprite(sprite), layer(layer) { ++live; }
    ~WaitRecord() { --live; }
    // One counter for all waits in this file, so it includes the records of background waits as
    // well as sprite waits.
    static inline size_t live = 0;
    // The handles are weak: a record does not keep its target alive, and Get gives null once the
    // target is gone. The sprite is null for a background wait.
    WeakHandle<Sprite> sprite;
    WeakHandle<Layer> layer;
};

// May be called before a wait has begun, since deleting null does nothing. Clearing the state
// prevents a second delete and lets the next run start afresh.
void Release(void** state) {
    delete static_cast<WaitRecord*>(*state);
    *state = nullptr;
}

bool RecordRefersTo(void** state, const ActionRefKey& key) {
    auto* record = static_cast<WaitRecord*>(*state);
    if (!record) return false;
    // The null test keeps a record without a sprite from matching a key whose sprite is null.
    if (key.IsSprite()) return record->sprite.Raw() && record->sprite.Raw() == key.GetSprite();
    // A sprite wait also answers to its layer here, because its record holds both.
    return record->layer.Raw() == key.GetLayer();
}

}  // namespace

// --- the sprite waits ---

SpriteWait::SpriteWait(XmlNode* element, const char* attribute, int32_t requiredType)
    : sprite_(std::string_view(), requiredType) {
    // Each subclass names the attribute that carries its reference.
    if (element) sprite_.Parse(element->GetAttributeOr(attribute, ""));
}

// The first run resolves the sprite and tests it; later runs test the recorded sprite without
// resolving again, so the wait stays with the sprite it began on even if the reference would now
// lead elsewhere.
int SpriteWait::Execute(const Context* context, void** state) {
    const Context& c = Of(context);
    auto* record = static_cast<WaitRecord*>(*state);
    Sprite* sprite = nullptr;
    if (record) {
        sprite = record->sprite.Get();
        // Gone without the runner hearing of it: nothing to wait for any more.
        if (!sprite) {
            Release(state);
            return kActionDone;
        }
    } else {
        Layer* layer = nullptr;
        // A required type of 0 means that any sprite will do; the flipbook and string waits pass a
        // real type id.
        sprite = sprite_.GetRequiredType() != 0 ? sprite_.ResolveTyped(c, &layer) : sprite_.Resolve(c, &layer);
        if (!sprite) return kActionDone;
        // A condition that already holds ends the action before a record is allocated, so there is
        // nothing to release.
        if (Holds(c, sprite)) return kActionDone;
        // The sprite's own layer is preferred; the layer found while resolving is the substitute
        // when the sprite reports none.
        record = new WaitRecord(sprite, sprite->GetLayer() ? sprite->GetLayer() : layer);
        *state = record;
        return kActionWait;
    }
    if (!Holds(c, sprite)) return kActionWait;
    // The record must go before the action reports done, or it would leak and a later run with the
    // same state would take it for a wait in progress.
    Release(state);
    return kActionDone;
}

void SpriteWait::Stop(const Context*, void** state) { Release(state); }

bool SpriteWait::RefersTo(const Context*, void** state, const ActionRefKey& key) { return RecordRefersTo(state, key); }

size_t SpriteWait::LiveRuns() { return WaitRecord::live; }

WaitForSprite::WaitForSprite(XmlNode* element) : SpriteWait(element, "sprite", 0) {}

bool WaitForSprite::Holds(const Context&, Sprite* sprite) const {
    // No ticket handed out that the sprite has not served yet.
    return Sprite::TurnBefore(sprite->GetLastTicket(), sprite->GetActionSerial());
}

void ModeTest::Read(XmlNode* element) {
    if (!element) return;
    const char* text = RequiredAttribute(element, "mode");
    // The result is a bit mask, so one element can wait for several modes.
    modes = ParseFlipbookModes(text, true);
    // 0xFFFFFFFF stands for no page given, and Holds then skips the page test.
    element->ReadUInt("page", page, 0xFFFFFFFFu);
    name.Parse(element->GetAttributeOr("name", ""));
}

// The mode must be in the mask. Page and name count only in kPageIndex, where each one given must
// match: with page 3 and no name, current page 3 passes and page 4 does not.
bool ModeTest::Holds(const Context&, int32_t mode, uint32_t current, uint32_t namedPage) const {
    if ((mode & modes) == 0) return false;
    if (mode != kPageIndex) return true;
    if (page != 0xFFFFFFFFu && current != page) return false;
    return name.IsEmpty() || current == namedPage;
}

WaitFlipbookMode::WaitFlipbookMode(XmlNode* element) : SpriteWait(element, "flipbook", sprites::Flipbook::TypeId()) {
    test_.Read(element);
}

bool WaitFlipbookMode::Holds(const Context& context, Sprite* sprite) const {
    // A sprite of another type counts as satisfied, so the wait ends instead of hanging, and the
    // cast below is reached only for a flipbook.
    if (sprite->GetTypeId() != sprites::Flipbook::TypeId()) return true;
    auto* flipbook = static_cast<sprites::Flipbook*>(sprite);
    uint32_t named = 0;
    // The name is looked up again on each test. Without a name the 0 is a mere filler, which
    // ModeTest ignores.
    if (!test_.name.IsEmpty()) {
        std::string scratch;
        named = flipbook->GetPageIndex(test_.name.View(context, scratch));
    }
    return test_.Holds(context, flipbook->GetMode(), flipbook->GetPage(), named);
}

WaitDoneTyping::WaitDoneTyping(XmlNode* element) : SpriteWait(element, "string", sprites::String::TypeId()) {}

bool WaitDoneTyping::Holds(const Context&, Sprite* sprite) const {
    // The type test comes first, so the cast is evaluated only for a string sprite; any other type
    // ends the wait.
    return sprite->GetTypeId() != sprites::String::TypeId() || !static_cast<sprites::String*>(sprite)->IsRevealing();
}

// --- wait_background_mode ---

WaitBackgroundMode::WaitBackgroundMode(XmlNode* element) {
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    test_.Read(element);
}

// Unlike SpriteWait, first and later runs share one path: only the source of the layer differs,
// and a record is made only if the test fails.
int WaitBackgroundMode::Execute(const Context* context, void** state) {
    const Context& c = Of(context);
    auto* record = static_cast<WaitRecord*>(*state);
    Layer* layer = record ? record->layer.Get() : layer_.Resolve(c);
    // Covers a reference that does not resolve on the first run and a layer that has gone since;
    // Release accepts the empty state of the first case.
    if (!layer) {
        Release(state);
        return kActionDone;
    }
    uint32_t named = 0;
    if (!test_.name.IsEmpty()) {
        std::string scratch;
        named = layer->FindBackgroundPage(test_.name.View(c, scratch));
    }
    if (test_.Holds(c, layer->GetBackgroundMode(), layer->GetBackgroundPage(), named)) {
        Release(state);
        return kActionDone;
    }
    if (!record) {
        // The sprite is left null, so RefersTo can match this wait by its layer only.
        record = new WaitRecord(nullptr, layer);
        *state = record;
    }
    return kActionWait;
}

// Frees the record when the wait is cut short; a wait that already finished has left the state
// null.
void WaitBackgroundMode::Stop(const Context*, void** state) { Release(state); }

bool WaitBackgroundMode::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    return RecordRefersTo(state, key);
}

// --- registration ---

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("wait_for_sprite", &CreateActionOf<WaitForSprite>);
    RegisterAction("wait_flipbook_mode", &CreateActionOf<WaitFlipbookMode>);
    RegisterAction("wait_background_mode", &CreateActionOf<WaitBackgroundMode>);
    RegisterAction("wait_done_typing", &CreateActionOf<WaitDoneTyping>);
}

// Initialising this constant performs the registration, so the element names are known without any
// explicit call.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
