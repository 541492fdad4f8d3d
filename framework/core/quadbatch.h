#pragma once
// The batcher of the framework's quads. A quad (four lit vertices of the unit
// square, in triangle-strip order) is placed here, on the CPU, by its own
// transform and handed to the renderer as a list of two triangles under an
// identity view transform. The renderer's draw cache then joins consecutive
// quads that share texture, blend mode and shader state into one draw, in the
// order they came, so the picture is the same as with one draw per quad: with
// batching off each quad is flushed as its own draw (the plain form the
// differential tests and benchmarks compare with). Main thread, inside Begin2d.

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/vertextypes.h"

namespace CV50 {
class TRenderer;
}

namespace orvel {

class QuadBatcher {
public:
    // Draws quad placed by place, a 2D transform for row vectors: a corner
    // (x, y) goes to x * row 0 + y * row 1 + row 3 (z is kept). In 2D the world
    // transform is the identity, so placing the corners here and leaving the
    // view at the identity draws them where the quad placed as view would be.
    void Draw(CV50::TRenderer* renderer, const CV50::TLitVertex (&quad)[4], const CV50::TMat4& place);

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }

private:
    bool enabled_ = true;
    // The last quad's triangles: the renderer copies them into its batch.
    CV50::TLitVertex triangles_[6] = {};
};

}  // namespace orvel
