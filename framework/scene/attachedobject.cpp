// Attached-object records, their pools, the sprite's attached list and the
// creators of the scene's own attachment kinds.
#include "framework/scene/attachedobject.h"

#include <algorithm>

#include "framework/actions/actionlist.h"
#include "framework/core/runrecordpool.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel {

namespace {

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

int32_t gTypeCounter = 0;

// The scene's kinds take their ids at static initialisation, in this order.
const int32_t kSpriteLink = NewAttachedObjectType();
const int32_t kSpriteSetLink = NewAttachedObjectType();
const int32_t kLayerLink = NewAttachedObjectType();
const int32_t kActionListLink = NewAttachedObjectType();
const int32_t kSpriteCopy = NewAttachedObjectType();
const int32_t kAttachedSprite = NewAttachedObjectType();

SpriteLinkRecord* LinkOf(const AttachedObject* object) { return static_cast<SpriteLinkRecord*>(object->GetData()); }

// The detach of the kinds whose record is a sprite link and that own nothing more.
void FreeLinkRecord(Sprite*, const AttachedObject* object) {
    GiveSpriteLinkRecord(LinkOf(object));
    AttachedObject::Destroy(const_cast<AttachedObject*>(object));
}

}  // namespace

int32_t NewAttachedObjectType() { return ++gTypeCounter; }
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
bool AttachedObject::BeforeHitTest(Sprite* host, std::string_view mode, FloatPoint p, Sprite*& out) const {
    return beforeHit_ ? beforeHit_(host, this, mode, p, out) : false;
}
bool AttachedObject::AfterHitTest(Sprite* host, std::string_view mode, FloatPoint p, Sprite*& out) const {
    return afterHit_ ? afterHit_(host, this, mode, p, out) : false;
}
void AttachedObject::Detached(Sprite* host) const {
    // The callback may destroy this record: copy it first.
    if (AttachedCallback f = detach_) f(host, this);
}

Sprite* AttachedObject::GetSprite(const AttachedObject* object, Layer** outLayer) {
    if (!object) return nullptr;
    const int32_t type = object->GetType();
    if (type != kSpriteLink && type != kSpriteCopy && type != kAttachedSprite) return nullptr;
    SpriteLinkRecord* link = LinkOf(object);
    if (type == kSpriteLink && outLayer) *outLayer = link->layer.Get();
    return link->sprite.Get();
}

SpriteSet* AttachedObject::GetSpriteSet(const AttachedObject* object, Layer** outLayer) {
    if (!object || object->GetType() != kSpriteSetLink) return nullptr;
    auto* link = static_cast<SpriteSetLinkRecord*>(object->GetData());
    if (outLayer) *outLayer = link->layer.Get();
    return link->set.Get();
}

Layer* AttachedObject::GetLayer(const AttachedObject* object) {
    if (!object || object->GetType() != kLayerLink) return nullptr;
    return LinkOf(object)->layer.Get();
}

const SharedPtr<ActionList>& AttachedObject::GetActionList(const AttachedObject* object) {
    if (!object || object->GetType() != kActionListLink) return SharedPtr<ActionList>::Empty();
    return *static_cast<SharedPtr<ActionList>*>(object->GetData());
}

// ---- the sprite's list ----

void Sprite::Attach(AttachedObject* object) { attached_.push_back(object); }

bool Sprite::IsAttached(const AttachedObject* object) const {
    return std::find(attached_.begin(), attached_.end(), object) != attached_.end();
}

AttachedObject* Sprite::FindAttachedObject(std::string_view name) const {
    for (AttachedObject* object : attached_) {
        if (object->GetName() == name) return object;
    }
    return nullptr;
}

bool Sprite::RenameAttachedObject(std::string_view oldName, const std::string& newName) {
    AttachedObject* object = FindAttachedObject(oldName);
    if (!object) return false;
    object->SetName(newName);
    return true;
}

void Sprite::DetachAt(size_t index) {
    AttachedObject* object = attached_[index];
    attached_.erase(attached_.begin() + static_cast<std::ptrdiff_t>(index));
    object->Detached(this);
}

bool Sprite::Detach(AttachedObject* object) {
    const auto it = std::find(attached_.begin(), attached_.end(), object);
    if (it == attached_.end()) return false;
    DetachAt(static_cast<size_t>(it - attached_.begin()));
    return true;
}

bool Sprite::DetachByData(const Sprite* sprite) {
    for (size_t i = 0; i < attached_.size(); ++i) {
        // Compares the link as it was set: a sprite that is gone still matches its own link.
        const int32_t type = attached_[i]->GetType();
        if (type != kSpriteLink && type != kSpriteCopy && type != kAttachedSprite) continue;
        if (LinkOf(attached_[i])->sprite.Raw() == sprite) {
            DetachAt(i);
            return true;
        }
    }
    return false;
}

bool Sprite::DetachByName(std::string_view name) {
    for (size_t i = 0; i < attached_.size(); ++i) {
        if (attached_[i]->GetName() == name) {
            DetachAt(i);
            return true;
        }
    }
    return false;
}

Layer* Sprite::FindBoundLayer(std::string_view name) const {
    return AttachedObject::GetLayer(FindAttachedObject(name));
}

SpriteSet* Sprite::FindBoundSpriteSet(std::string_view name, Layer** outLayer) const {
    return AttachedObject::GetSpriteSet(FindAttachedObject(name), outLayer);
}

// ---- creators ----

AttachedObject* Sprite::BindSprite(Layer* layer, Sprite* sprite, const std::string& name) {
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->layer = layer;
    link->sprite = sprite;
    AttachedObject* object = AttachedObject::Create(kSpriteLink, name, link);
    object->SetDetachCallback(&FreeLinkRecord);
    Attach(object);
    return object;
}

AttachedObject* Sprite::BindSpriteSet(SpriteSet* set, Layer* layer, const std::string& name) {
    SpriteSetLinkRecord* link = TakeSpriteSetLinkRecord();
    link->layer = layer;
    link->set = set;
    AttachedObject* object = AttachedObject::Create(kSpriteSetLink, name, link);
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        GiveSpriteSetLinkRecord(static_cast<SpriteSetLinkRecord*>(o->GetData()));
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    Attach(object);
    return object;
}

AttachedObject* Sprite::BindLayer(Layer* layer, const std::string& name) {
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->layer = layer;
    AttachedObject* object = AttachedObject::Create(kLayerLink, name, link);
    object->SetDetachCallback(&FreeLinkRecord);
    Attach(object);
    return object;
}

AttachedObject* Sprite::BindActionList(const SharedPtr<ActionList>& list, const std::string& name) {
    AttachedObject* object = AttachedObject::Create(kActionListLink, name, new SharedPtr<ActionList>(list));
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        delete static_cast<SharedPtr<ActionList>*>(o->GetData());
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    Attach(object);
    return object;
}

AttachedObject* Sprite::AttachLayerCopy(const Sprite* source, Layer* layer, const std::string& name, bool follow) {
    if (!source || !layer) return nullptr;
    Sprite* copy = source->Clone(GetClock());
    if (!copy) return nullptr;
    copy->SetLayer(layer);
    copy->SetPosition(source->GetPosition());
    layer->AddSprite(copy, this);
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->layer = layer;
    link->sprite = copy;
    AttachedObject* object = AttachedObject::Create(kSpriteCopy, name, link);
    if (follow) {
        object->SetUpdateCallback([](Sprite* host, const AttachedObject* o) {
            host->OnUpdate();
            if (Sprite* c = LinkOf(o)->sprite.Get()) c->SetPosition(host->GetPosition());
        });
    }
    // The copy is deleted only while its layer still holds it: when the layer
    // is tearing down (or an action removed the copy) it is not ours to delete.
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        SpriteLinkRecord* l = LinkOf(o);
        Layer* owner = l->layer.Get();
        Sprite* c = l->sprite.Get();
        if (owner && c && owner->RemoveSprite(c)) delete c;
        FreeLinkRecord(nullptr, o);
    });
    Attach(object);
    return object;
}

AttachedObject* Sprite::AttachChildSprite(Sprite* child, const std::string& name, bool drawAfter) {
    if (!child) return nullptr;
    SpriteLinkRecord* link = TakeSpriteLinkRecord();
    link->sprite = child;
    AttachedObject* object = AttachedObject::Create(kAttachedSprite, name, link);
    object->SetUpdateCallback([](Sprite* host, const AttachedObject* o) {
        if (Sprite* c = LinkOf(o)->sprite.Get()) {
            c->SetPosition(host->GetPosition());
            c->Update();
        }
    });
    if (drawAfter) {
        object->SetDrawAfterCallback([](Sprite*, const AttachedObject* o, SpriteDrawData& d) {
            if (Sprite* c = LinkOf(o)->sprite.Get()) c->DrawInside(d);
        });
    } else {
        object->SetPostDrawCallback([](Sprite*, const AttachedObject* o) {
            if (Sprite* c = LinkOf(o)->sprite.Get()) c->Draw();
        });
    }
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        delete LinkOf(o)->sprite.Get();
        FreeLinkRecord(nullptr, o);
    });
    Attach(object);
    return object;
}

AttachedObject* Sprite::AttachSpriteCopy(const Sprite* source, const std::string& name, bool drawAfter) {
    if (!source) return nullptr;
    return AttachChildSprite(source->Clone(GetClock()), name, drawAfter);
}

}  // namespace orvel
