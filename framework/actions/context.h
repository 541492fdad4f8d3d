#pragma once
// Context: the layer, sprite and pointer an action list runs for. Passed by
// value everywhere and owns nothing; the runner only compares its pointers
// (a run is dropped when its context's layer or sprite is destroyed).

namespace orvel {

class Layer;
class Sprite;
class Pointer;

struct Context {
public:
    constexpr Context() = default;
    constexpr Context(Layer* layer, Sprite* sprite, Pointer* pointer = nullptr)
        : layer_(layer), sprite_(sprite), pointer_(pointer) {}

    Layer* GetLayer() const { return layer_; }
    Sprite* GetSprite() const { return sprite_; }
    Pointer* GetPointer() const { return pointer_; }
    bool HasLayer() const { return layer_ != nullptr; }
    bool HasSprite() const { return sprite_ != nullptr; }

    friend bool operator==(const Context&, const Context&) = default;

private:
    Layer* layer_ = nullptr;
    Sprite* sprite_ = nullptr;
    Pointer* pointer_ = nullptr;
};

// The context of lists run without one: all three null.
inline constexpr Context kEmptyContext{};

}  // namespace orvel
