#pragma once
// The layer stack: the shown layers bottom first, the one topmost layer above
// them, the cached layers loading ahead, the resident layers, and the sprites
// drawn inside another layer than their own. It owns every layer on its lists:
// taking one off deletes it (EventDestroyingLayer first, EventUpdateItemList
// after each removal). Runs the per-tick update and per-frame draw passes and
// the scene's hit test. Main thread only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/sharedptr.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class ActionList;
class Layer;
class Sprite;

Layer* GetTopLayer();
Layer* GetBottomLayer();
Layer* GetLayerBelow(const Layer* layer);
Layer* GetLayerAbove(const Layer* layer);
std::string GetLayerNameAt(size_t index);
Layer* FindLayer(std::string_view name);
Layer* GetTopmostLayer();
// Stores the layer in the topmost slot; a previous one is left alone.
void SetTopmostLayer(Layer* layer);
bool IsPendingLayer(std::string_view name);
Layer* FindCharacter(std::string_view name);
bool IsCharacter(const Layer* layer);
const std::vector<Layer*>& GetLayerStack();
const std::vector<Layer*>& GetResidentLayers();
const std::vector<Layer*>& GetCachedLayers();
bool IsTopLayerFloating();

void PushLayer(Layer* layer);
void AddCharacterLayer(Layer* layer);
void AddCachedLayer(Layer* layer);
void AddResidentLayer(Layer* layer);
void FloatTopLayer(bool floating);
// Removes the last layer of the stack (the one under the floating top while it floats).
void RemoveTopLayer();
void RemoveLayer(Layer* layer);
void DestroyTopmostLayer();
void LockTopmostLayer();
void UnlockTopmostLayer();
void RemoveAllLayers();
void FireLayerTransition();

// Draws and hit-tests the sprite in drawingLayer instead of its own; a null
// drawing layer removes the redirect. A redirect whose drawing layer dies is removed.
void SetSpriteDrawRedirect(Layer* ownLayer, Sprite* sprite, Layer* drawingLayer, bool over);
bool HasSpriteDrawRedirect(const Sprite* sprite);
// The layer the sprite is drawn with instead of its own; null without a redirect.
Layer* SpriteDrawRedirectLayer(const Sprite* sprite);
// Calls visit(sprite, its own layer) for each live redirect drawn by the
// layer under (over = false) or over its own sprites, in sprite serial order;
// stops, answering true, at the first visit that answers true.
using RedirectVisitor = std::function<bool(Sprite* sprite, Layer* ownLayer)>;
bool ForEachSpriteRedirectedTo(const Layer* drawingLayer, bool over, const RedirectVisitor& visit);
// Drops the redirects drawn by or belonging to a layer (its destructor).
void ForgetLayerRedirects(const Layer* layer);
// The layer whose Update runs; null outside UpdateAllLayers.
Layer* GetLayerBeingUpdated();
void SetLayerBeingUpdated(Layer* layer);

// What lies under a point in display pixels: the layer that ended the search
// (possibly without a sprite) and the sprite hit.
void GetSpriteAt(std::string_view cursorMode, FloatPoint point, Layer*& outLayer, Sprite*& outSprite);

void UpdateAllLayers();
void DrawAllLayers();
// The scene's teardown: the transition, then the topmost layer, the stack, the
// resident and the cached layers.
void ClearScene();

}  // namespace orvel
