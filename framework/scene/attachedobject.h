#pragma once
// Attached objects: the records through which behaviours, links and child
// sprites hook into a sprite's update, draw, hit test and teardown. Records
// and the link records of the scene's own kinds come from block pools. Links
// hold WeakHandles, so a linked layer or sprite that is gone reads null.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class ActionList;
class AttachedObject;
class Layer;
class Sprite;
class SpriteSet;

using AttachedCallback = std::function<void(Sprite*, const AttachedObject*)>;
using AttachedDrawCallback = std::function<void(Sprite*, const AttachedObject*, SpriteDrawData&)>;
using AttachedHitCallback =
    std::function<bool(Sprite*, const AttachedObject*, std::string_view cursorMode, FloatPoint, Sprite*& out)>;

// A new attachment kind's id: 1 for the first caller, then counting up.
int32_t NewAttachedObjectType();

// The scene's own attachment kinds.
int32_t SpriteLinkType();
int32_t SpriteSetLinkType();
int32_t LayerLinkType();
int32_t ActionListLinkType();
int32_t SpriteCopyType();
// Attached sprites and attribute bars share it.
int32_t AttachedSpriteType();

// {layer, sprite, extra}: sprite links, copies and attached sprites.
struct SpriteLinkRecord {
    WeakHandle<Layer> layer;
    WeakHandle<Sprite> sprite;
    void* extra = nullptr;
};
// {layer, set}: sprite-set links.
struct SpriteSetLinkRecord {
    WeakHandle<Layer> layer;
    WeakHandle<SpriteSet> set;
};

class AttachedObject {
public:
    // Null, with a log line, only when the heap is exhausted.
    static AttachedObject* Create(int32_t type, std::string name, void* data);
    // Destroys the record (its name and callbacks); the data is the detach callback's matter.
    static void Destroy(AttachedObject* object);
    static size_t LiveCount();

    int32_t GetType() const { return type_; }
    const std::string& GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    void* GetData() const { return data_; }
    // The holder changes what the record carries (a card taking another attribute).
    void SetData(void* data) { data_ = data; }

    void SetUpdateCallback(AttachedCallback f) { update_ = std::move(f); }
    void SetPreDrawCallback(AttachedCallback f) { preDraw_ = std::move(f); }
    void SetDrawCallback(AttachedDrawCallback f) { draw_ = std::move(f); }
    void SetDrawAfterCallback(AttachedDrawCallback f) { drawAfter_ = std::move(f); }
    void SetPostDrawCallback(AttachedCallback f) { postDraw_ = std::move(f); }
    void SetBeforeHitTestCallback(AttachedHitCallback f) { beforeHit_ = std::move(f); }
    void SetDetachCallback(AttachedCallback f) { detach_ = std::move(f); }

    // Each runs its slot only when set; the hit tests answer false for an empty slot.
    void Update(Sprite* host) const;
    void PreDraw(Sprite* host) const;
    void DrawCallback(Sprite* host, SpriteDrawData& d) const;
    void DrawAfter(Sprite* host, SpriteDrawData& d) const;
    void PostDraw(Sprite* host) const;
    bool BeforeHitTest(Sprite* host, std::string_view cursorMode, FloatPoint p, Sprite*& out) const;
    bool AfterHitTest(Sprite* host, std::string_view cursorMode, FloatPoint p, Sprite*& out) const;
    void Detached(Sprite* host) const;

    // The linked sprite of sprite links, copies and attached sprites (the
    // layer too for a sprite link); null for other kinds or a sprite that is gone.
    static Sprite* GetSprite(const AttachedObject* object, Layer** outLayer = nullptr);
    // The set of a sprite-set link (and its layer); defined in spriteset.cpp, with the set.
    static SpriteSet* GetSpriteSet(const AttachedObject* object, Layer** outLayer = nullptr);
    // The layer of a layer link; null otherwise or once the layer is gone.
    static Layer* GetLayer(const AttachedObject* object);
    // The list of an action-list link; empty otherwise.
    static const SharedPtr<ActionList>& GetActionList(const AttachedObject* object);

    AttachedObject(int32_t type, std::string name, void* data) : type_(type), name_(std::move(name)), data_(data) {}
    AttachedObject(const AttachedObject&) = delete;
    AttachedObject& operator=(const AttachedObject&) = delete;

private:
    int32_t type_;
    std::string name_;
    void* data_;
    AttachedCallback update_;
    AttachedCallback preDraw_;
    AttachedDrawCallback draw_;
    AttachedDrawCallback drawAfter_;
    AttachedCallback postDraw_;
    AttachedHitCallback beforeHit_;
    AttachedHitCallback afterHit_;
    AttachedCallback detach_;
};

// The link-record pools of the scene's kinds.
SpriteLinkRecord* TakeSpriteLinkRecord();
void GiveSpriteLinkRecord(SpriteLinkRecord* record);
// The record of a kind that carries a sprite link.
SpriteLinkRecord* SpriteLinkOf(const AttachedObject* object);
// The detach of the kinds whose record is a sprite link and that own nothing
// more: gives the record back and destroys the object.
void FreeSpriteLink(Sprite*, const AttachedObject* object);
SpriteSetLinkRecord* TakeSpriteSetLinkRecord();
void GiveSpriteSetLinkRecord(SpriteSetLinkRecord* record);

}  // namespace orvel
