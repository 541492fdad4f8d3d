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
#include "framework/scene/glow.h"
#include "framework/scene/spritedrawdata.h"

namespace orvel {

class Layer;
class XmlNode;

// Click modes: what a hit test reads.
enum : int32_t {
    kClickBounds = 1,
    kClickFirst = 2,
    kClickFirstLast = 3,
    kClickLast = 4,
    kClickNone = 5,
    kClickOnion = 6,
    kClickPixel = 7,
    kClickUpDown = 8,
};
// Click-mask filters applied after the masks are rebuilt.
enum : int32_t { kFilterOff = 0, kFilterNone = 1, kFilterSmooth = 2, kFilterGrow = 3 };

// Case-sensitive; empty and unknown words give onion.
int32_t ParseClickMode(std::string_view word);
// Empty gives none (1); "1" and "smooth" smooth; "grow" grow; other words off (0).
int32_t ParseClickMaskFilter(std::string_view word);
// The filters' shared parameters (the configuration's `filters` element).
void SetClickMaskFilterParameters(uint32_t smoothRange, uint32_t expandCount);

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
    virtual bool FindHit(std::string_view cursorMode, FloatPoint point, Sprite*& outSprite);
    IntPoint GetPressOffset() const { return pressOffset_; }
    // Drops a movement in progress (the layer was hidden).
    virtual void ClearPendingMovement() {}

    int32_t GetClickMode() const { return clickMode_; }
    void SetClickMode(int32_t mode) { clickMode_ = mode; }
    int32_t GetClickMaskFilter() const { return clickMaskFilter_; }
    void SetClickMaskFilter(int32_t filter) { clickMaskFilter_ = filter; }
    void SetCursorModeFilter(std::string filter) { cursorModeFilter_ = std::move(filter); }
    float GetAngle() const { return angle_; }
    void SetAngle(float angle) { angle_ = angle; }
    // Brings the angle into [0, 2 pi).
    void WrapAngle();

    // The transform of the last draw: position, up vector (its length the
    // scale) and aspect. A zero up vector or aspect means not drawn.
    void SetDrawnTransform(FloatPoint position, FloatPoint up, float aspect);
    // Local points are unscaled image pixels from the sprite position, y down.
    bool LocalToLayer(FloatPoint& p) const;
    bool LayerToLocal(FloatPoint& p) const;

    // Frees the old masks, stores the bounds and the mask rectangle (grown by
    // the expand count under the grow filter) and allocates `count` zeroed
    // masks; an empty or inverted rectangle allocates none.
    void SetMaskGeometry(const IntRect& localBounds, const IntRect& maskRect, int32_t count);
    size_t GetMaskCount() const { return masks_.size(); }
    const IntRect& GetMaskRect() const { return maskRect_; }
    const IntRect& GetLocalBounds() const { return localBounds_; }
    int32_t GetCurrentMask() const { return currentMask_; }
    void SetCurrentMask(int32_t index) { currentMask_ = index; }
    void SetMaskBit(size_t mask, int32_t x, int32_t y, bool set);
    bool GetMaskBit(size_t mask, int32_t x, int32_t y) const;
    // Applies the click-mask filter to every mask.
    void FilterMasks();
    virtual bool HitTest(FloatPoint local, int32_t clickMode) const;
    bool HitTestLayerPoint(FloatPoint layerPoint, int32_t clickMode) const;
    // The sprite whose HitTest answers for this one; null is never hit.
    void SetHitDelegate(Sprite* sprite) { hitDelegate_ = sprite; }

    // Keyboard focus: string sprites take text input; other kinds ignore it.
    virtual void BeginTextInput(bool flag) {}
    virtual void EndTextInput() {}
    virtual void OnChar(char16_t character) {}

    // The glow drawn behind the sprite when its colour's alpha is not 0.
    void SetGlow(uint32_t colour, float strength) { glow_.Set(colour, strength); }
    uint32_t GetGlowColor() const { return glow_.GetColor(); }
    float GetGlowStrength() const { return glow_.GetStrength(); }
    void SetGlowCoversSprite(bool covers) { glow_.SetCoversSprite(covers); }
    // The glow pass of a draw; offset is the image centre's from the position.
    void DrawGlow(const SpriteDrawData& d, FloatPoint offset) { glow_.Draw(*this, d, offset); }
    const SpriteGlow& GetGlow() const { return glow_; }

private:
    Layer* layer_ = nullptr;
    std::string name_;
    FloatPoint position_;
    std::vector<IntPoint> editPoints_;
    bool visible_ = true;
    bool enabled_ = true;
    int32_t clickMode_ = kClickOnion;
    int32_t clickMaskFilter_ = kFilterNone;
    std::string cursorModeFilter_;
    float angle_ = 0.0f;
    FloatPoint drawnPosition_;
    FloatPoint drawnUp_{0.0f, 0.0f};
    float drawnAspect_ = 0.0f;
    IntRect localBounds_;
    IntRect maskRect_;
    std::vector<std::vector<uint8_t>> masks_;
    int32_t currentMask_ = -1;
    Sprite* hitDelegate_ = this;
    IntPoint pressOffset_;
    SpriteGlow glow_;
};

// Builds a sprite of one kind from its layer-file element; null when the
// element does not describe one.
using SpriteFactory = std::function<Sprite*(Layer* layer, XmlNode* element, const std::string& name)>;
// Registers (or replaces) the factory of an element name.
void RegisterSpriteKind(const std::string& element, SpriteFactory factory);
// Null, with a log line, for an element name no kind has registered.
Sprite* CreateSprite(Layer* layer, XmlNode* element, const std::string& name);

}  // namespace orvel
