// block: walls along the modifier sprite's edit points. It only notes each
// physics particle's earliest contact; the emitter moves the particle back to
// it, reflects and damps it.
#include <algorithm>
#include <cmath>

#include "framework/behaviours/particlemodifierkinds.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"

namespace orvel::particlemodifiers {
namespace {

struct Box {
    float left, top, right, bottom;
};

// Touching borders count as meeting, so the box of a horizontal or vertical edge, which has no
// height or width, still meets a particle box that just reaches it.
bool Meets(const Box& a, const Box& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

Block::Block(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : ParticleModifier(owner, sprite, std::move(control), element) {
    if (!element) return;
    element->ReadFloat("decay", decay_, 0.95f);
    element->ReadFloat("vertical_decay", verticalDecay_, 1.0f);
}

void Block::Collide(const ParticleArray<PhysicsParticle>& array, float, float) {
    const Sprite* s = GetSprite();
    if (!s) return;
    const std::vector<IntPoint>& points = s->GetEditPoints();
    // A single point makes no edge.
    if (points.size() < 2) return;
    const FloatPoint at = s->GetPosition();
    IntRect world;
    s->GetWorldBounds(world);
    const Box bounds{float(world.left), float(world.top), float(world.right), float(world.bottom)};
    const float ox = at.x, oy = at.y;
    for (PhysicsParticle& p : array) {
        if (p.IsFree()) continue;
        const FloatPoint from = p.previousPosition;
        const FloatPoint to = p.position;
        const float r = p.radius;
        // Covers the whole path of this step, widened by the radius, so a fast particle cannot
        // skip over a wall between two positions.
        const Box box{std::min(from.x, to.x) - r, std::min(from.y, to.y) - r, std::max(from.x, to.x) + r,
                      std::max(from.y, to.y) + r};
        const bool flat = std::fabs(box.right - box.left) < 0.001f && std::fabs(box.bottom - box.top) < 0.001f;
        if (flat || !Meets(box, bounds)) continue;
        const FloatPoint move(to.x - from.x, to.y - from.y);
        const float reach = std::fabs(move.x) + std::fabs(move.y);

        // A point equal to its polygon's first closes it; the next one starts a new polygon.
        IntPoint first = points[0];
        IntPoint a = points[0];
        bool open = false;
        for (size_t i = 1; i < points.size(); ++i) {
            const IntPoint b = points[i];
            // This point only starts the next polygon; no edge is tested between it and the
            // closing point before it.
            if (open) {
                first = a = b;
                open = false;
                continue;
            }
            const Box edge{ox + float(std::min(a.x, b.x)), oy + float(std::min(a.y, b.y)),
                           ox + float(std::max(a.x, b.x)), oy + float(std::max(a.y, b.y))};
            if (Meets(edge, box)) {
                // The edge turned by a quarter gives the normal, so the order of the points
                // decides which side is solid. An edge from (0, 0) to (10, 0) has the normal (0,
                // -10), up the screen, and stops only particles moving down. Motion along the edge
                // or away from it gives no negative product and is ignored.
                FloatPoint n(float(b.y - a.y), float(a.x - b.x));
                const float approach = n.x * move.x + n.y * move.y;
                if (approach < 0.0f) {
                    const float length = std::sqrt(n.x * n.x + n.y * n.y);
                    n = FloatPoint(n.x / length, n.y / length);
                    const FloatPoint rel(from.x - (ox + float(a.x)), from.y - (oy + float(a.y)));
                    // Solves for the fraction of the move at which the centre is one radius from
                    // the edge's line. With radius 2, 10 above the edge and moving down 16, the
                    // gap is 2 - 10 = -8 and t is -8 / -16 = 0.5.
                    const float gap = r - (n.x * rel.x + n.y * rel.y);
                    const float t = gap / (n.x * move.x + n.y * move.y);
                    // A slightly negative fraction is a particle that already overlaps the wall at
                    // the start of the step; it is accepted back to two radii of travel. The
                    // second test keeps the earliest contact over the edges tried so far.
                    if (t >= -2.0f * r / reach && t < p.contactFraction) {
                        p.contactFraction = t;
                        p.contactNormal = n;
                        p.contactFriction = decay_;
                        p.contactBounce = verticalDecay_;
                    }
                }
            }
            // Compared with the first point of the current polygon, not of the whole list, since
            // the list can hold several polygons.
            if (b.x == first.x && b.y == first.y) open = true;
            a = b;
        }
    }
}

}  // namespace orvel::particlemodifiers
