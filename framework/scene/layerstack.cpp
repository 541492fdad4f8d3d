/*
 * Holds the scene's layers in one shared state and updates, draws and hit tests them. The stack
 * runs from bottom to top; one topmost layer may be held outside it, and cached and resident
 * layers sit in lists of their own. Event handlers and direct callers change the same state, and a
 * removal takes the layer out of its list before deleting it. Sprites drawn by another layer than
 * their own are kept in a redirect table, which the layers walk through a visitor.
 */
#include "framework/scene/layerstack.h"

#include <algorithm>
#include <map>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/display.h"
#include "framework/core/quad.h"
#include "framework/core/tracked.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

// Weak handles, because a redirect owns neither its layers nor its sprite; the readers test each
// handle before use.
struct Redirect {
    WeakHandle<Layer> ownLayer;
    WeakHandle<Layer> drawingLayer;
    WeakHandle<Sprite> sprite;
    bool over = false;
};

struct StackState {
    // Front is the bottom and back is the top. Drawing goes forwards through it and hit testing
    // backwards.
    std::vector<Layer*> stack;
    // Not in the stack while held here, so stack searches such as GetLayerBelow do not find it.
    Layer* topmost = nullptr;
    // While set, the back of the stack keeps its place: pushes and RemoveTopLayer act just beneath
    // it.
    bool floating = false;
    // A second index by name; these layers also stand in the stack, which holds them for deletion.
    std::map<std::string, Layer*, std::less<>> characters;
    // Layers stepped through loading each tick, but neither updated nor drawn from here.
    std::vector<Layer*> cached;
    std::vector<Layer*> resident;
    // Ordered by sprite serial: a fixed order that does not depend on addresses.
    std::map<uint64_t, Redirect> redirects;
    Layer* updating = nullptr;
};

StackState& State() {
    // Built on the first call, so code run during static initialization also finds it constructed.
    static StackState state;
    return state;
}

void FireItemListUpdate() { EventUpdateItemList::Fire(EventUpdateItemListArgListType(0)); }

// The caller has already taken the layer out of its list. The event fires before the delete, so
// listeners can still use the layer.
void DestroyLayerEntry(Layer* layer) {
    StackState& s = State();
    auto character = s.characters.find(layer->GetName());
    if (character != s.characters.end()) s.characters.erase(character);
    EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(layer));
    delete layer;
}

void PopLayer(std::vector<Layer*>& list) {
    if (!list.empty()) {
        Layer* layer = list.back();
        list.pop_back();
        DestroyLayerEntry(layer);
    }
    // Fired for an empty list too, so a request to remove is answered by an update even when
    // nothing was there.
    FireItemListUpdate();
}

// Goes from the back to the front, so upper layers are destroyed before those beneath them. Three
// layers give three item list updates, an empty list none.
void DestroyAllLayers(std::vector<Layer*>& list) {
    State().floating = false;
    while (!list.empty()) PopLayer(list);
}

// A redirect of a sprite or a layer that is gone is dropped.
void OnSpriteDestroyed(const EventDestroyingSpriteArgListType& args) {
    auto& redirects = State().redirects;
    std::erase_if(redirects, [&](const auto& e) { return e.second.sprite.Raw() == args.sprite; });
}
void OnRemoveTopLayer(const EventRemoveTopLayerArgListType&) { RemoveTopLayer(); }
void OnLockTopmostLayer(const EventLockTopmostLayerArgListType&) { LockTopmostLayer(); }
void OnRemoveLayer(const EventRemoveLayerArgListType& args) {
    // The handle may have outlived its layer; the item list is then still refreshed.
    if (Layer* layer = args.layer.Get()) {
        RemoveLayer(layer);
    } else {
        FireItemListUpdate();
    }
}
void OnRemoveTopmostLayer(const EventRemoveTopmostLayerArgListType&) { DestroyTopmostLayer(); }
void OnRemoveAllLayers(const EventRemoveAllLayersArgListType&) { RemoveAllLayers(); }

EventConnection gSpriteDestroyed(&OnSpriteDestroyed);
EventConnection gRemoveTopLayer(&OnRemoveTopLayer);
EventConnection gLockTopmostLayer(&OnLockTopmostLayer);
EventConnection gRemoveLayer(&OnRemoveLayer);
EventConnection gRemoveTopmostLayer(&OnRemoveTopmostLayer);
EventConnection gRemoveAllLayers(&OnRemoveAllLayers);

}  // namespace

Layer* GetTopLayer() { return State().stack.empty() ? nullptr : State().stack.back(); }
Layer* GetBottomLayer() { return State().stack.empty() ? nullptr : State().stack.front(); }

Layer* GetLayerBelow(const Layer* layer) {
    auto& stack = State().stack;
    auto it = std::find(stack.begin(), stack.end(), layer);
    return (it == stack.end() || it == stack.begin()) ? nullptr : *(it - 1);
}

Layer* GetLayerAbove(const Layer* layer) {
    auto& stack = State().stack;
    auto it = std::find(stack.begin(), stack.end(), layer);
    return (it == stack.end() || it + 1 == stack.end()) ? nullptr : *(it + 1);
}

std::string GetLayerNameAt(size_t index) {
    auto& stack = State().stack;
    return index < stack.size() ? stack[index]->GetName() : std::string();
}

// Looks at the topmost layer, then the resident ones, then the stack from the bottom, and the
// first match wins. Cached layers are left out; IsPendingLayer covers those.
Layer* FindLayer(std::string_view name) {
    StackState& s = State();
    if (s.topmost && s.topmost->GetName() == name) return s.topmost;
    for (Layer* layer : s.resident) {
        if (layer->GetName() == name) return layer;
    }
    for (Layer* layer : s.stack) {
        if (layer->GetName() == name) return layer;
    }
    return nullptr;
}

Layer* GetTopmostLayer() { return State().topmost; }
void SetTopmostLayer(Layer* layer) { State().topmost = layer; }

bool IsPendingLayer(std::string_view name) {
    auto& cached = State().cached;
    return std::any_of(cached.begin(), cached.end(), [&](Layer* l) { return l->GetName() == name; });
}

Layer* FindCharacter(std::string_view name) {
    auto& characters = State().characters;
    auto it = characters.find(name);
    return it != characters.end() ? it->second : nullptr;
}

bool IsCharacter(const Layer* layer) {
    auto& characters = State().characters;
    return std::any_of(characters.begin(), characters.end(), [&](const auto& e) { return e.second == layer; });
}

const std::vector<Layer*>& GetLayerStack() { return State().stack; }
const std::vector<Layer*>& GetResidentLayers() { return State().resident; }
const std::vector<Layer*>& GetCachedLayers() { return State().cached; }
bool IsTopLayerFloating() { return State().floating; }

void PushLayer(Layer* layer) {
    auto& stack = State().stack;
    if (State().floating && !stack.empty()) {
        // With A, B and B floating, pushing C gives A, C, B.
        stack.insert(stack.end() - 1, layer);
    } else {
        stack.push_back(layer);
    }
}

void AddCharacterLayer(Layer* layer) {
    // A later character of the same name takes over the entry, while the earlier layer stays in
    // the stack.
    State().characters[layer->GetName()] = layer;
    PushLayer(layer);
}

void AddCachedLayer(Layer* layer) { State().cached.push_back(layer); }
void AddResidentLayer(Layer* layer) { State().resident.push_back(layer); }

// An empty stack cannot float, otherwise the next layer pushed would take on the flag.
void FloatTopLayer(bool floating) { State().floating = floating && !State().stack.empty(); }

void RemoveTopLayer() {
    StackState& s = State();
    if (!s.floating || s.stack.empty()) {
        PopLayer(s.stack);
        return;
    }
    // The floating layer is set aside while the one beneath is removed: A, B, C with C floating
    // becomes A, C. If it stands alone, nothing is destroyed and it goes back.
    Layer* top = s.stack.back();
    s.stack.pop_back();
    PopLayer(s.stack);
    s.stack.push_back(top);
}

void RemoveLayer(Layer* layer) {
    StackState& s = State();
    if (layer && layer == s.topmost) {
        DestroyTopmostLayer();
    } else {
        // The flag belongs to the top position, not to a layer, so it must go with the floating
        // layer or the one beneath would inherit it.
        if (s.floating && !s.stack.empty() && s.stack.back() == layer) s.floating = false;
        // A layer that is only cached or resident is not found here and is left alive.
        auto it = std::find(s.stack.begin(), s.stack.end(), layer);
        if (it != s.stack.end()) {
            s.stack.erase(it);
            DestroyLayerEntry(layer);
        }
    }
    FireItemListUpdate();
}

void DestroyTopmostLayer() {
    StackState& s = State();
    if (Layer* layer = s.topmost) {
        // Cleared first, so listeners called during the destruction do not find the dying layer as
        // topmost.
        s.topmost = nullptr;
        DestroyLayerEntry(layer);
    }
    FireItemListUpdate();
}

// Moves the top of the stack into the topmost place, destroying any layer already there. From then
// on hit tests go to it alone, though the stack is still updated and drawn.
void LockTopmostLayer() {
    StackState& s = State();
    if (s.topmost) DestroyTopmostLayer();
    if (!s.stack.empty()) {
        s.topmost = s.stack.back();
        s.stack.pop_back();
    }
    s.floating = false;
}

void UnlockTopmostLayer() {
    StackState& s = State();
    if (!s.topmost) return;
    // Appended directly rather than through PushLayer, so it returns to the very top.
    s.stack.push_back(s.topmost);
    s.topmost = nullptr;
}

// Empties the stack only; the topmost, resident and cached layers stay. The transition event fires
// while the layers still exist.
void RemoveAllLayers() {
    FireLayerTransition();
    DestroyAllLayers(State().stack);
}

void FireLayerTransition() { EventLayerTransition::Fire(EventLayerTransitionArgListType(0)); }

void ClearScene() {
    StackState& s = State();
    FireLayerTransition();
    if (s.topmost) DestroyTopmostLayer();
    DestroyAllLayers(s.stack);
    DestroyAllLayers(s.resident);
    DestroyAllLayers(s.cached);
    s.redirects.clear();
}

void SetSpriteDrawRedirect(Layer* ownLayer, Sprite* sprite, Layer* drawingLayer, bool over) {
    auto& redirects = State().redirects;
    if (!sprite) return;
    if (!drawingLayer) {
        // A null drawing layer ends the redirect. A sprite has at most one, so a new one replaces
        // the old.
        redirects.erase(sprite->Serial());
        return;
    }
    redirects[sprite->Serial()] = Redirect{ownLayer, drawingLayer, sprite, over};
}

// Drops the redirects in which the layer plays either part, as owner of the sprite or as the one
// drawing it.
void ForgetLayerRedirects(const Layer* layer) {
    std::erase_if(State().redirects, [&](const auto& e) {
        return e.second.drawingLayer.Raw() == layer || e.second.ownLayer.Raw() == layer;
    });
}

bool HasSpriteDrawRedirect(const Sprite* sprite) {
    auto& redirects = State().redirects;
    if (redirects.empty()) return false;
    auto it = redirects.find(sprite->Serial());
    // An entry whose drawing layer is gone counts as no redirect.
    return it != redirects.end() && it->second.drawingLayer.Get() != nullptr;
}

Layer* SpriteDrawRedirectLayer(const Sprite* sprite) {
    auto& redirects = State().redirects;
    auto it = sprite ? redirects.find(sprite->Serial()) : redirects.end();
    return it != redirects.end() ? it->second.drawingLayer.Get() : nullptr;
}

Layer* GetLayerBeingUpdated() { return State().updating; }
void SetLayerBeingUpdated(Layer* layer) { State().updating = layer; }

// The visitor answers true to stop the walk, and that is passed on. It must not remove the
// redirect being visited, since the loop still stands on that entry.
bool ForEachSpriteRedirectedTo(const Layer* drawingLayer, bool over, const RedirectVisitor& visit) {
    for (auto& [serial, redirect] : State().redirects) {
        if (redirect.drawingLayer.Get() != drawingLayer || redirect.over != over) continue;
        Sprite* sprite = redirect.sprite.Get();
        Layer* own = redirect.ownLayer.Get();
        if (!sprite || !own) continue;
        if (visit(sprite, own)) return true;
    }
    return false;
}

void GetSpriteAt(std::string_view cursorMode, FloatPoint point, Layer*& outLayer, Sprite*& outSprite) {
    outLayer = nullptr;
    outSprite = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    GetDisplaySize(&width, &height);
    // The point is in display pixels. At a width of 800, x = 799.5 truncates to 799 and passes,
    // while 800 is outside.
    if (point.x < 0.0f || point.y < 0.0f || int32_t(point.x) >= width || int32_t(point.y) >= height) return;
    StackState& s = State();
    if (s.topmost) {
        // Set whether or not a sprite is hit: a topmost layer keeps the point from the stack
        // below.
        outLayer = s.topmost;
        s.topmost->GetSpriteAt(cursorMode, ToLayerUnits(point, *s.topmost), outSprite);
        return;
    }
    for (auto it = s.stack.rbegin(); it != s.stack.rend(); ++it) {
        Sprite* sprite = nullptr;
        // A true answer ends the search even with a null sprite, so a layer can block those
        // beneath it.
        if ((*it)->GetSpriteAt(cursorMode, ToLayerUnits(point, **it), sprite)) {
            outLayer = *it;
            outSprite = sprite;
            return;
        }
    }
}

void UpdateAllLayers() {
    StackState& s = State();
    // Walked by index with the size read each time, so a layer added during a load step does not
    // break the loop.
    for (size_t i = 0; i < s.cached.size(); ++i) s.cached[i]->LoadStep();
    if (s.topmost) s.topmost->Update();
    // A layer pushed during the pass is first updated in the next tick.
    std::vector<Layer*> copy = s.stack;
    for (Layer* layer : copy) layer->Update();
    if (GameData* data = GameData::Existing()) {
        if (Layer* loading = data->GetLoadingScreen()) loading->Update();
    }
    s.updating = nullptr;
}

void DrawAllLayers() {
    StackState& s = State();
    bool anyReady = false;
    bool allReady = true;
    for (Layer* layer : s.stack) {
        // Drawn before the flags are combined, so a layer that is not ready does not keep the
        // later ones from drawing.
        const bool ready = layer->Draw();
        anyReady = anyReady || ready;
        allReady = allReady && ready;
    }
    if (s.topmost) {
        const bool ready = s.topmost->Draw();
        // Assigned, not combined: with a topmost layer, its readiness alone decides about the
        // loading screen, even if the stack is still loading.
        anyReady = ready;
        allReady = ready;
    }
    GameData* data = GameData::Existing();
    Layer* loading = data ? data->GetLoadingScreen() : nullptr;
    if (!loading) return;
    // Shown while anything shown still loads, and over an empty scene.
    if (anyReady && allReady) {
        loading->SetVisible(false);
    } else {
        loading->SetVisible(true);
        loading->Draw();
    }
}

}  // namespace orvel
