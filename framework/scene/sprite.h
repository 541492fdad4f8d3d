#pragma once
// The sprite base: a Tracked object (a WeakHandle to it reads null once it is
// gone) owned by one layer, with its name, visibility, edit points and the
// per-tick hooks the layer calls. Its destructor fires EventDestroyingSprite.
// The sprite kinds derive from it and register a factory by element name.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/core/tracked.h"
#include "framework/scene/spritedrawdata.h"

namespace orvel {

class Layer;
class XmlNode;

class Sprite : public Tracked {
public:
    Sprite() = default;
    // Fires EventDestroyingSprite with this sprite (the kinds' state is gone by then).
    ~Sprite() override;

    Layer* GetLayer() const { return layer_; }
    void SetLayer(Layer* layer) { layer_ = layer; }
    const std::string& GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    bool IsVisible() const { return visible_; }
    virtual void SetVisible(bool visible) { visible_ = visible; }
    bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled) { enabled_ = enabled; }
    FloatPoint GetPosition() const { return position_; }
    void SetPosition(FloatPoint position) { position_ = position; }
    const std::vector<IntPoint>& GetEditPoints() const { return editPoints_; }
    void AddEditPoint(IntPoint point) { editPoints_.push_back(point); }

    // True while the sprite's resources still load (the layer waits for all).
    virtual bool LoadStep() { return false; }
    // Builds the hit shape once every sprite of the layer has loaded.
    virtual void RebuildHitShapeFiltered() {}
    virtual void Update() {}
    virtual void Draw() {}
    // Whether the point (layer units) hits this sprite; sets outSprite on a hit.
    virtual bool FindHit(std::string_view cursorMode, FloatPoint point, Sprite*& outSprite) { return false; }
    // Drops a movement in progress (the layer was hidden).
    virtual void ClearPendingMovement() {}

    // Keyboard focus: string sprites take text input; other kinds ignore it.
    virtual void BeginTextInput(bool flag) {}
    virtual void EndTextInput() {}
    virtual void OnChar(char16_t character) {}

private:
    Layer* layer_ = nullptr;
    std::string name_;
    FloatPoint position_;
    std::vector<IntPoint> editPoints_;
    bool visible_ = true;
    bool enabled_ = true;
};

// Builds a sprite of one kind from its layer-file element; null when the
// element does not describe one.
using SpriteFactory = std::function<Sprite*(Layer* layer, XmlNode* element, const std::string& name)>;
// Registers (or replaces) the factory of an element name.
void RegisterSpriteKind(const std::string& element, SpriteFactory factory);
// Null, with a log line, for an element name no kind has registered.
Sprite* CreateSprite(Layer* layer, XmlNode* element, const std::string& name);

}  // namespace orvel
