/*
 * Shares cursor definitions by name and lets each cursor choose its picture from them. A request
 * by name either joins a live definition or starts a file load, which the per-tick file step later
 * turns into a sprite. The name cache only observes; definitions live through the two cached sets,
 * a cursor's slots or its pickup entries, and erase their own cache entry when they die. A mode
 * set before its sprite exists waits in a name slot until the cursor's update moves it to the
 * picture slot. Pickup cursors hang on scene sprites through one attached record per cursor, whose
 * callbacks load, draw and forget them.
 */
#include "framework/scene/cursor.h"

#include <set>
#include <vector>

#include "engine/foundation/log.h"
#include "framework/actions/referencestring.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/display.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteimage.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// Non-owning links: a definition lives while a slot, a pickup entry or a
// cached set owns it.
std::map<std::string, CursorDefinitionPtr, std::less<>>& Cache() {
    static std::map<std::string, CursorDefinitionPtr, std::less<>> cache;
    return cache;
}

// The sets' definitions leave the cache as they die, at exit too: the cache is
// made first, so it is destroyed after the sets.
std::map<std::string, CursorDefinitionPtr, std::less<>>& LockedSet() {
    // The comma expression runs Cache() before the set is constructed, and statics are destroyed
    // in reverse order of construction. Without it a definition dying at exit could reach a map
    // that is already gone.
    static std::map<std::string, CursorDefinitionPtr, std::less<>> set = (Cache(), decltype(set)());
    return set;
}

std::map<std::string, CursorDefinitionPtr, std::less<>>& UnlockedSet() {
    static std::map<std::string, CursorDefinitionPtr, std::less<>> set = (Cache(), decltype(set)());
    return set;
}

// Moved out before clearing: a dying definition erases its own cache entry.
void EmptySet(std::map<std::string, CursorDefinitionPtr, std::less<>>& set) {
    std::map<std::string, CursorDefinitionPtr, std::less<>> doomed;
    doomed.swap(set);
    doomed.clear();
}

// Only the set's ownership ends here. A definition that a cursor slot or pickup entry also holds
// survives the transition and stays in the cache.
void OnCursorTransition(const EventLayerTransitionArgListType&) { EmptySet(UnlockedSet()); }
void OnCursorShutdown(const EventShutdownArgListType&) {
    EmptySet(UnlockedSet());
    EmptySet(LockedSet());
}

EventConnection gCursorTransition(&OnCursorTransition);
EventConnection gCursorShutdown(&OnCursorShutdown);

// Hooked into every sprite that has a pickup cursor.
const int32_t kCursorAttachedType = NewAttachedObjectType();

// Cursor copies of sprites run on the default clock.
Sprite* CursorCopy(const Sprite& source) { return source.Clone(GetClock(CV50::TString())); }

}  // namespace

// ---- definitions -------------------------------------------------------------------------------

CursorDefinition::~CursorDefinition() {
    if (fromFile) {
        // The entry is erased only if it points here or has already lost its target. A newer
        // definition may have taken over the same name, and its link must stay.
        auto it = Cache().find(name);
        if (it != Cache().end() && (it->second.Get() == this || it->second.Get() == nullptr)) Cache().erase(it);
    }
    if (request) CancelFileRequest(request);
    delete sprite;
}

// Handles the file once, then passes each later call on to the sprite's own loading. The return
// value is false both for a finished sprite and for a name-only definition, so callers test sprite
// to tell them apart.
bool CursorDefinition::FileStep() {
    if (loading) {
        loading = false;
        void* raw = nullptr;
        char* data = nullptr;
        uint32_t size = 0;
        // The id moves to a local and the member is zeroed before the poll, so the destructor will
        // not cancel a request that has already been consumed.
        const FileRequestId id = request;
        request = 0;
        XmlDocumentId document = 0;
        XmlNode* root = nullptr;
        const CV50::TString path(FormatArgs("cursors/%s.ocu", name.c_str()));
        if (PollFileRequest(id, &raw, &data, &size) == kFileDelivered) {
            root = ParseXmlFile(path.CStr(), raw, data, size, &document);
        }
        if (root) {
            // A missing attribute reads as 0. A layer size of 0 in either direction makes
            // Cursor::Draw work in display pixels instead of layer units.
            root->ReadInt("anchorX", anchor.x, 0);
            root->ReadInt("anchorY", anchor.y, 0);
            root->ReadUInt("layer_width", layerWidth, 0);
            root->ReadUInt("layer_height", layerHeight, 0);
            // The reference wins over an inline child element. If it does not resolve, the child
            // is not tried and the definition stays name-only. The scene sprite is copied because
            // the definition deletes its sprite.
            const std::string_view reference = root->GetAttributeOr("sprite", "");
            if (!reference.empty()) {
                if (Sprite* source = ObjectRef(reference).Resolve(kEmptyContext)) sprite = CursorCopy(*source);
            } else if (XmlNode* child = root->FirstChild()) {
                const ScopedSpriteFolder folder("cursors");
                sprite = CreateSprite(nullptr, child, name);
                if (sprite) sprite->SetClock(GetClock(CV50::TString()));
            }
        }
        // Released only after the last read of root and its child, and tested by itself rather
        // than through root, so an id handed out without a usable root is released too.
        if (document) ReleaseXmlDocument(document);
    }
    return sprite ? sprite->LoadStep() : false;
}

CursorDefinitionPtr GetCursorDefinition(std::string_view name) {
    if (name.empty()) return CursorDefinitionPtr();
    auto it = Cache().find(name);
    // The second argument makes an owning pointer from the observing link. An entry whose target
    // has died counts as a miss, and the new definition replaces its link below.
    if (it != Cache().end() && it->second) return CursorDefinitionPtr(it->second, true);
    auto* definition = new CursorDefinition();
    definition->name = std::string(name);
    definition->fromFile = true;
    definition->request =
        RequestFile(CV50::TString(FormatArgs("cursors/%s.ocu", definition->name.c_str())), &AllocateFileBuffer, 0, 4);
    // A request that fails leaves a name-only definition.
    definition->loading = definition->request != 0;
    CursorDefinitionPtr owner(definition);
    // The map gets a non-owning link, so the returned pointer is the sole owner at first. A caller
    // that drops it destroys the definition and cancels its request.
    Cache()[definition->name] = CursorDefinitionPtr(owner, false);
    return owner;
}

void CacheCursorDefinition(std::string_view name, bool lock) {
    const std::string key(name);
    // A locked name stays locked: a later unlocked request does not demote it. Locking a name from
    // the unlocked set moves it over, so a name sits in one set at most.
    if (LockedSet().count(key)) return;
    CursorDefinitionPtr definition = GetCursorDefinition(name);
    if (!definition) return;
    if (lock) {
        LockedSet()[key] = definition;
        UnlockedSet().erase(key);
    } else {
        UnlockedSet()[key] = definition;
    }
}

void UpdateCursorDefinitions() {
    // Works on a copy of the links because a file step creates sprites and may change the cache,
    // which would upset iteration over the map. The copies own nothing, so each is tested again
    // before its step.
    std::vector<CursorDefinitionPtr> live;
    for (auto& [name, link] : Cache()) {
        if (link) live.emplace_back(link, false);
    }
    for (CursorDefinitionPtr& definition : live) {
        if (definition) definition->FileStep();
    }
}

void UpdateCursors() {
    for (auto* set : {&LockedSet(), &UnlockedSet()}) {
        for (auto& [name, definition] : *set) Cursor::LoadStep(definition.Get());
    }
}

size_t CursorDefinitionCacheSize() { return Cache().size(); }

// ---- cursor ------------------------------------------------------------------------------------

Cursor::Cursor() : attached_(AttachedObject::Create(kCursorAttachedType, std::string(), nullptr)) {
    attached_->SetUpdateCallback([this](Sprite* host, const AttachedObject*) {
        auto it = pickups_.find(host);
        if (it != pickups_.end()) LoadStep(it->second.Get());
    });
    attached_->SetPostDrawCallback([this](Sprite* host, const AttachedObject*) { DrawPickupOver(host); });
    // The record is the cursor's, shared by every sprite it hooks: a detach
    // (a dying sprite's included) only forgets that sprite.
    attached_->SetDetachCallback([this](Sprite* host, const AttachedObject*) { DetachPickup(host); });
}

Cursor::~Cursor() {
    while (!pickups_.empty()) RemovePickupCursor(pickups_.begin()->first);
    AttachedObject::Destroy(attached_);
}

bool Cursor::LoadStep(CursorDefinition* definition) {
    if (!definition) return false;
    if (definition->FileStep()) return true;
    return definition->sprite && definition->sprite->LoadStep();
}

Sprite* Cursor::FindModeSprite(std::string_view name) {
    auto it = Cache().find(name);
    return it != Cache().end() && it->second ? it->second->sprite : nullptr;
}

// With a sprite at hand the picture changes at once and any temporary mode ends. Otherwise only
// the name slot is filled: GetModeName reports the new name immediately while the old picture
// stays up until Update promotes the new one. A name-only definition therefore changes the mode
// and never the picture.
void Cursor::SetMode(std::string_view name) {
    CursorDefinitionPtr definition = GetCursorDefinition(name);
    if (!definition) {
        ClearModes();
    } else if (definition->sprite) {
        modePicture_ = definition;
        modeName_.Reset();
        tempPicture_.Reset();
        tempName_.Reset();
    } else {
        modeName_ = definition;
    }
}

// Follows the same two slots as SetMode but leaves the lasting mode alone, so an empty name or
// RestoreMode brings that back.
void Cursor::SetTempMode(std::string_view name) {
    CursorDefinitionPtr definition = GetCursorDefinition(name);
    if (!definition) {
        RestoreMode();
    } else if (definition->sprite) {
        tempPicture_ = definition;
        tempName_.Reset();
    } else {
        tempName_ = definition;
    }
}

void Cursor::RestoreMode() {
    tempPicture_.Reset();
    tempName_.Reset();
}

void Cursor::ClearModes() {
    modePicture_.Reset();
    modeName_.Reset();
    RestoreMode();
}

void Cursor::SetSprite(Sprite* sprite, Layer* layer, bool takeLayerSize) {
    if (!sprite) return;
    // This definition keeps fromFile false, so its destruction leaves the cache alone even if a
    // cursor file has the same name. The mode slot is its only owner.
    auto* definition = new CursorDefinition();
    definition->name = sprite->GetName();
    definition->sprite = CursorCopy(*sprite);
    if (takeLayerSize && layer) {
        int32_t w = 0, h = 0;
        layer->GetSize(w, h);
        // Negative sizes are raised to 0 first, since the unsigned conversion would turn them into
        // huge widths.
        definition->layerWidth = uint32_t(std::max(w, 0));
        definition->layerHeight = uint32_t(std::max(h, 0));
    }
    modePicture_ = CursorDefinitionPtr(definition);
    modeName_.Reset();
    RestoreMode();
}

void Cursor::SetGlow(uint32_t color, const ValueModifier<float>& size) {
    glowColor_ = color;
    // The modifier works on the current strength, so the result can depend on earlier calls, while
    // the colour is simply replaced.
    glowStrength_ = size.Apply(glowStrength_);
}

void Cursor::SetPickupCursor(std::string_view name, Sprite* sprite) {
    CursorDefinitionPtr definition = GetCursorDefinition(name);
    if (!definition || !sprite) return;
    auto it = pickups_.find(sprite);
    if (it == pickups_.end()) {
        pickups_.emplace(sprite, definition);
        // The record is hooked once per sprite, when its entry is made. A later call for the same
        // sprite only swaps the definition.
        sprite->Attach(attached_);
    } else {
        it->second = definition;
    }
}

void Cursor::RemovePickupCursor(Sprite* sprite) {
    auto it = pickups_.find(sprite);
    if (it == pickups_.end()) return;
    if (pickup_ && pickup_.Get() == it->second.Get()) pickup_.Reset();
    // Its detach callback removes the entry; a sprite that lost the record
    // some other way (DetachByName) still loses the entry.
    if (!sprite->Detach(attached_)) DetachPickup(sprite);
}

void Cursor::DetachPickup(Sprite* sprite) {
    auto it = pickups_.find(sprite);
    if (it == pickups_.end()) return;
    if (pickup_ && pickup_.Get() == it->second.Get()) pickup_.Reset();
    pickups_.erase(it);
}

void Cursor::OnPress(Sprite* sprite) {
    auto it = pickups_.find(sprite);
    if (it != pickups_.end()) {
        pickup_ = it->second;
    } else {
        pickup_.Reset();
    }
}

void Cursor::OnRelease() { pickup_.Reset(); }

const std::string& Cursor::GetModeName() const {
    static const std::string empty;
    if (modeName_) return modeName_->name;
    if (modePicture_) return modePicture_->name;
    return empty;
}

// Pickup beats temporary mode, which beats mode. The first filled slot wins even if its definition
// has no sprite yet, in which case nothing is drawn rather than falling back to the next slot.
const CursorDefinition* Cursor::GetPicture() const {
    if (pickup_) return pickup_.Get();
    if (tempPicture_) return tempPicture_.Get();
    if (modePicture_) return modePicture_.Get();
    return nullptr;
}

bool Cursor::HasPicture() const {
    const CursorDefinition* picture = GetPicture();
    return visible_ && picture && picture->sprite;
}

// Promotes waiting names whose sprites now exist. Both the name and picture slots own their
// definition, so it stays alive through the handover.
void Cursor::Update() {
    if (tempName_ && tempName_->sprite) {
        tempPicture_ = tempName_;
        tempName_.Reset();
    }
    if (modeName_ && modeName_->sprite) {
        modePicture_ = modeName_;
        modeName_.Reset();
    }
    if (pickup_) LoadStep(pickup_.Get());
}

namespace {

void DrawWithGlow(Sprite* sprite, uint32_t glowColor, float glowStrength) {
    const uint32_t savedColor = sprite->GetGlowColor();
    const float savedStrength = sprite->GetGlowStrength();
    // The glow is applied only if the colour's top byte is non-zero: 0x00FFFFFF leaves the
    // sprite's own glow, 0x01000000 replaces it. The old values are put back after drawing because
    // the sprite belongs to a definition others may share.
    if (glowColor > 0x00FFFFFFu) sprite->SetGlow(glowColor, glowStrength);
    sprite->Draw();
    sprite->SetGlow(savedColor, savedStrength);
}

}  // namespace

void Cursor::Draw() {
    const CursorDefinition* picture = GetPicture();
    if (!visible_ || !picture || !picture->sprite) return;
    int32_t w = 0, h = 0;
    GetDisplaySize(&w, &h);
    // Before the game area is placed there is nothing to scale by.
    if (w <= 0 || h <= 0) return;
    Sprite* sprite = picture->sprite;
    if (picture->layerWidth != 0 && picture->layerHeight != 0) {
        SetOrthoProjection(float(picture->layerWidth), float(picture->layerHeight));
        // Maps display pixels to layer units, then adds the anchor in layer units. With a display
        // width of 800 and a layer width of 1600, x 400 becomes 800 plus the anchor. The 64-bit
        // product keeps large sizes from overflowing.
        sprite->SetPosition(FloatPoint(float(int64_t(position_.x) * picture->layerWidth / w + picture->anchor.x),
                                       float(int64_t(position_.y) * picture->layerHeight / h + picture->anchor.y)));
    } else {
        SetOrthoProjection(float(w), float(h));
        sprite->SetPosition(FloatPoint(float(position_.x + picture->anchor.x), float(position_.y + picture->anchor.y)));
    }
    DrawWithGlow(sprite, glowColor_, glowStrength_);
}

void Cursor::DrawPickupOver(Sprite* sprite) {
    auto it = pickups_.find(sprite);
    if (it == pickups_.end() || !it->second->sprite) return;
    if (pickup_ && pickup_.Get() == it->second.Get()) return;
    Sprite* picture = it->second->sprite;
    const FloatPoint p = sprite->GetPosition();
    // The host's position loses its fraction before the anchor is added: 10.7 with an anchor of 3
    // gives 13.
    picture->SetPosition(
        FloatPoint(float(int32_t(p.x) + it->second->anchor.x), float(int32_t(p.y) + it->second->anchor.y)));
    picture->Draw();
}

}  // namespace orvel
