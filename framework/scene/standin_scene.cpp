#include "framework/scene/standin_scene.h"

#include "framework/actions/actionlist.h"
#include "framework/core/events.h"

#include <map>
#include <string>
#include <vector>

namespace orvel {

namespace {

std::map<std::string, CV50::TColor32>& ColorTable() {
    static std::map<std::string, CV50::TColor32> table;
    return table;
}

int gInvalidateCount = 0;

enum class BindingKind { kSprite, kActionList, kLayer, kSpriteSet };

struct StandInBinding {
    std::string name;
    BindingKind kind;
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    SpriteSet* set = nullptr;
    SharedPtr<ActionList> list;
};

struct StandInTables {
    std::map<const Sprite*, std::vector<StandInBinding>> bindings;
    std::map<const Sprite*, Sprite*> markers;
    EventConnection destroying = EventConnection::Connect<EventDestroyingSpriteArgListType>(
        [this](const EventDestroyingSpriteArgListType& args) {
            bindings.erase(args.sprite);
            markers.erase(args.sprite);
            for (auto& [marker, target] : markers) {
                if (target == args.sprite) target = nullptr;
            }
        });
};

StandInTables& Tables() {
    static StandInTables tables;
    return tables;
}

const StandInBinding* FindBinding(const Sprite* host, std::string_view name) {
    if (!host) return nullptr;
    auto it = Tables().bindings.find(host);
    if (it == Tables().bindings.end()) return nullptr;
    for (const StandInBinding& b : it->second) {
        if (b.name == name) return &b;
    }
    return nullptr;
}

void AddBinding(Sprite* host, StandInBinding binding) { Tables().bindings[host].push_back(std::move(binding)); }

}  // namespace

CV50::TColor32 GetGameDataColor(const CV50::TString& name) {
    return ColorTable().try_emplace(std::string(name.View())).first->second;
}

void SetGameDataColor(const CV50::TString& name, CV50::TColor32 color) {
    ColorTable()[std::string(name.View())] = color;
}

bool HasGameDataColor(const CV50::TString& name) { return ColorTable().count(std::string(name.View())) != 0; }

SharedPtr<FontEntry> GetFont(const CV50::TString& name, uint32_t size) { return SharedPtr<FontEntry>(); }

void TempTexture::InvalidateAll() { ++gInvalidateCount; }

int TempTexture::GetInvalidateCount() { return gInvalidateCount; }

void TempTexture::Reset() {}

void RefreshStringSprites() {}

Pointer* AcquirePointer(const CV50::TString& /*name*/, bool /*flag*/) { return nullptr; }
void UpdatePointers() {}
void UpdateCursors() {}
void DrawPointerCursors() {}

Sprite* GetAttachedSprite(const Sprite* host, std::string_view name, Layer** outLayer) {
    const StandInBinding* b = FindBinding(host, name);
    if (!b || b->kind != BindingKind::kSprite) return nullptr;
    if (outLayer && b->layer) *outLayer = b->layer;
    return b->sprite;
}

SharedPtr<ActionList> GetAttachedActionList(const Sprite* host, std::string_view name) {
    const StandInBinding* b = FindBinding(host, name);
    return b && b->kind == BindingKind::kActionList ? b->list : SharedPtr<ActionList>::Empty();
}

Layer* FindBoundLayer(const Sprite* host, std::string_view name) {
    const StandInBinding* b = FindBinding(host, name);
    return b && b->kind == BindingKind::kLayer ? b->layer : nullptr;
}

SpriteSet* FindBoundSpriteSet(const Sprite* host, std::string_view name, Layer** outLayer) {
    const StandInBinding* b = FindBinding(host, name);
    if (!b || b->kind != BindingKind::kSpriteSet) return nullptr;
    if (outLayer) *outLayer = b->layer;
    return b->set;
}

Sprite* GetMarkerTarget(const Sprite* marker) {
    auto it = Tables().markers.find(marker);
    return it != Tables().markers.end() ? it->second : nullptr;
}

void BindStandInSprite(Sprite* host, const std::string& name, Layer* layer, Sprite* sprite) {
    AddBinding(host, {name, BindingKind::kSprite, layer, sprite, nullptr, {}});
}

void BindStandInActionList(Sprite* host, const std::string& name, SharedPtr<ActionList> list) {
    AddBinding(host, {name, BindingKind::kActionList, nullptr, nullptr, nullptr, std::move(list)});
}

void BindStandInLayer(Sprite* host, const std::string& name, Layer* layer) {
    AddBinding(host, {name, BindingKind::kLayer, layer, nullptr, nullptr, {}});
}

void BindStandInSpriteSet(Sprite* host, const std::string& name, Layer* layer, SpriteSet* set) {
    AddBinding(host, {name, BindingKind::kSpriteSet, layer, nullptr, set, {}});
}

void SetStandInMarkerTarget(Sprite* marker, Sprite* target) { Tables().markers[marker] = target; }

}  // namespace orvel
