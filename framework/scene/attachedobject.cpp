// Attached-object records, their pools and the scene's own attachment kinds.
#include "framework/scene/attachedobject.h"

#include <algorithm>

#include "framework/actions/actionlist.h"
#include "framework/core/runrecordpool.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

// The pools are function statics, built at first use, so a static initialiser elsewhere can take a
// record before this file's own statics are set up.
RunRecordPool<AttachedObject>& ObjectPool() {
    static RunRecordPool<AttachedObject> pool;
    return pool;
}
RunRecordPool<SpriteLinkRecord>& SpriteLinkPool() {
    static RunRecordPool<SpriteLinkRecord> pool;
    return pool;
}
RunRecordPool<SpriteSetLinkRecord>& SpriteSetLinkPool() {
    static RunRecordPool<SpriteSetLinkRecord> pool;
    return pool;
}

// This zero is in place before any dynamic initialiser runs, so kinds made in other files' static
// initialisers also get distinct ids. Those may come first, so the scene's kinds need not be 1 to
// 6.
int32_t gTypeCounter = 0;

// The scene's kinds take their ids at static initialisation, in this order.
const int32_t kSpriteLink = NewAttachedObjectType();
const int32_t kSpriteSetLink = NewAttachedObjectType();
const int32_t kLayerLink = NewAttachedObjectType();
const int32_t kActionListLink = NewAttachedObjectType();
const int32_t kSpriteCopy = NewAttachedObjectType();
const int32_t kAttachedSprite = NewAttachedObjectType();

}  // namespace

// Unchecked cast: the caller must know that the object's kind carries a SpriteLinkRecord.
SpriteLinkRecord* SpriteLinkOf(const AttachedObject* object) {
    return static_cast<SpriteLinkRecord*>(object->GetData());
}

// The link record goes back first because its pointer is read from the object. Callbacks receive
// the object as const, hence the const_cast.
void FreeSpriteLink(Sprite*, const AttachedObject* object) {
    GiveSpriteLinkRecord(SpriteLinkOf(object));
    AttachedObject::Destroy(const_cast<AttachedObject*>(object));
}

int32_t NewAttachedObjectType() { return ++gTypeCounter; }
// Like its siblings below, this reads 0 until this file's static initialisation has run, so do not
// store the result from another file's static initialiser.
int32_t SpriteLinkType() { return kSpriteLink; }
int32_t SpriteSetLinkType() { return kSpriteSetLink; }
int32_t LayerLinkType() { return kLayerLink; }
int32_t ActionListLinkType() { return kActionListLink; }
int32_t SpriteCopyType() { return kSpriteCopy; }
int32_t AttachedSpriteType() { return kAttachedSprite; }

SpriteLinkRecord* TakeSpriteLinkRecord() { return SpriteLinkPool().Take(); }
void GiveSpriteLinkRecord(SpriteLinkRecord* record) { SpriteLinkPool().Give(record); }
SpriteSetLinkRecord* TakeSpriteSetLinkRecord() { return SpriteSetLinkPool().Take(); }
void GiveSpriteSetLinkRecord(SpriteSetLinkRecord* record) { SpriteSetLinkPool().Give(record); }

AttachedObject* AttachedObject::Create(int32_t type, std::string name, void* data) {
    return ObjectPool().Take(type, std::move(name), data);
}

// Does not run the detach callback. An object destroyed without Detached leaves its data behind,
// for instance a link record that never returns to its pool.
void AttachedObject::Destroy(AttachedObject* object) { ObjectPool().Give(object); }

size_t AttachedObject::LiveCount() { return ObjectPool().LiveCount(); }

void AttachedObject::Update(Sprite* host) const {
    if (update_) update_(host, this);
}
void AttachedObject::PreDraw(Sprite* host) const {
    if (preDraw_) preDraw_(host, this);
}
void AttachedObject::DrawCallback(Sprite* host, SpriteDrawData& d) const {
    if (draw_) draw_(host, this, d);
}
void AttachedObject::DrawAfter(Sprite* host, SpriteDrawData& d) const {
    if (drawAfter_) drawAfter_(host, this, d);
}
void AttachedObject::PostDraw(Sprite* host) const {
    if (postDraw_) postDraw_(host, this);
}
// An empty slot leaves out as the caller set it.
bool AttachedObject::BeforeHitTest(Sprite* host, std::string_view mode, FloatPoint p, Sprite*& out) const {
    return beforeHit_ ? beforeHit_(host, this, mode, p, out) : false;
}
bool AttachedObject::AfterHitTest(Sprite* host, std::string_view mode, FloatPoint p, Sprite*& out) const {
    return afterHit_ ? afterHit_(host, this, mode, p, out) : false;
}
// With FreeSpriteLink as the callback this object no longer exists on return, so read nothing of
// it afterwards.
void AttachedObject::Detached(Sprite* host) const {
    // The callback may destroy this record: copy it first.
    if (AttachedCallback f = detach_) f(host, this);
}

Sprite* AttachedObject::GetSprite(const AttachedObject* object, Layer** outLayer) {
    if (!object) return nullptr;
    const int32_t type = object->GetType();
    if (type != kSpriteLink && type != kSpriteCopy && type != kAttachedSprite) return nullptr;
    SpriteLinkRecord* link = SpriteLinkOf(object);
    // Only a sprite link writes outLayer. For a copy or an attached sprite it keeps its old value,
    // so callers should set it beforehand. A link whose sprite is gone can still report a layer
    // while the result is null.
    if (type == kSpriteLink && outLayer) *outLayer = link->layer.Get();
    return link->sprite.Get();
}

Layer* AttachedObject::GetLayer(const AttachedObject* object) {
    if (!object || object->GetType() != kLayerLink) return nullptr;
    // Layer links use the same record type as sprite links and are read through its layer handle.
    return SpriteLinkOf(object)->layer.Get();
}

const SharedPtr<ActionList>& AttachedObject::GetActionList(const AttachedObject* object) {
    if (!object || object->GetType() != kActionListLink) return SharedPtr<ActionList>::Empty();
    // The data is itself a SharedPtr and the result refers to it in place; copy it if the list
    // must outlive the attachment.
    return *static_cast<SharedPtr<ActionList>*>(object->GetData());
}

}  // namespace orvel
