#pragma once
// A sprite set: a named, ordered list of sprites, each with the layer it lives
// in, that actions treat as one sprite. Entries are not owned. The same sprite
// may stand in a set more than once. While an iteration runs (BeginIterate /
// EndIterate) the set is locked: the changes actions ask for are dropped.
// Entries leave by themselves when their layer or their sprite is destroyed;
// during an iteration such an entry is only nulled (GetEntry answers null for
// it, iterations skip it) and the list is compacted when the outermost
// iteration ends. Destroying the set fires EventDestroyingSpriteSet first.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/tracked.h"

namespace orvel {

class Layer;
class Sprite;
class XmlNode;

class SpriteSet : public Tracked {
public:
    explicit SpriteSet(std::string name);
    // From a sprite_set element of the screen: `sprite` children add the named
    // sprite (giving it the element's action_set when one is named), any other
    // child adds every entry of the named set.
    SpriteSet(Layer* screen, XmlNode* element);
    ~SpriteSet() override;
    SpriteSet(const SpriteSet&) = delete;
    SpriteSet& operator=(const SpriteSet&) = delete;

    const std::string& GetName() const { return name_; }
    uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }
    // index < Count(); null for an entry whose sprite or layer went during an iteration.
    Sprite* GetEntry(uint32_t index, Layer** outLayer = nullptr) const {
        const Entry& entry = entries_[index];
        if (outLayer) *outLayer = entry.layer;
        return entry.sprite;
    }
    Sprite* EntrySprite(uint32_t index) const { return GetEntry(index, nullptr); }
    bool Contains(const Sprite* sprite) const;
    bool IsLocked() const { return depth_ != 0; }
    void BeginIterate() { ++depth_; }
    // Ends one iteration; the outermost one deletes a set disposed of meanwhile.
    void EndIterate();
    // Deletes the set now, or when its outermost iteration ends while one runs
    // (an action of the walk may destroy the set it walks).
    static void Dispose(std::unique_ptr<SpriteSet> set);

    void Add(Layer* layer, Sprite* sprite);
    void AddAll(const SpriteSet* other);
    void Remove(const Sprite* sprite);
    void RemoveAllOf(const SpriteSet* other);
    void Clear();
    // Whatever the lock: the layer is going.
    void RemoveLayer(const Layer* layer);

private:
    struct Entry {
        Layer* layer;
        Sprite* sprite;
    };
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);
    void OnDestroyingSprite(const EventDestroyingSpriteArgListType& args);
    // Removes the entries the test picks; nulls them while an iteration runs.
    template <typename Pick>
    void Drop(Pick pick);

    std::vector<Entry> entries_;
    std::string name_;
    int32_t depth_ = 0;
    bool holes_ = false;
    bool disposed_ = false;
    EventConnection layerDestroyed_;
    EventConnection spriteDestroyed_;
};

}  // namespace orvel
