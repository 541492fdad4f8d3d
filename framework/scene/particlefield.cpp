/*
 * Simulates a grid of 2-D vectors that is pushed, smoothed and decayed over time and can be read
 * at fractional positions. Update must run first: it measures the milliseconds since the last
 * reading, and reads and pushes scale by that same frame time, so while it is 0 they have no
 * effect. Both share one lookup that turns a position into a cell and two fractions, then work on
 * the cell's four corner nodes. Optional noise lives in a second grid of the same size and is
 * added only on reading.
 */
#include "framework/scene/particlefield.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/core/clock.h"
#include "framework/core/randomstream.h"
#include "framework/core/xmlreader.h"

namespace orvel {
namespace {

// A missing attribute gives 0, a side without cells, for which Sample returns zero and Push does
// nothing.
uint32_t ReadSide(XmlNode* element, const char* name) {
    uint32_t side = 0;
    element->ReadUInt(name, side, 0);
    // The grid has side + 1 nodes: an unbounded side would wrap or exhaust memory.
    if (side > ParticleField::kMaxCells) {
        CV50::DebugLog(
            CV50::FormatArgs("Warning: particle_field %s %u cut to %u", name, side, ParticleField::kMaxCells));
        side = ParticleField::kMaxCells;
    }
    return side;
}

}  // namespace

ParticleField::ParticleField(XmlNode* element) {
    CV50::TString clockName;
    if (element) {
        width_ = ReadSide(element, "width");
        height_ = ReadSide(element, "height");
        element->ReadFloat("decay_rate", decayRate_, 0.0f);
        element->ReadFloat("smooth_rate", smoothRate_, 0.0f);
        element->ReadString("clock", clockName);
        element->ReadFloat("max_noise", maxNoise_, -1.0f);
        // Kept squared so that Update can compare it with LengthSquared: 3 is stored as 9, and the
        // default of -1 becomes 1.
        maxNoise_ *= maxNoise_;
        element->ReadFloat("min_noise", minNoise_, -1.0f);
        float magnitude = 0.0f;
        if (element->ReadFloat("force", magnitude, 0.0f)) {
            float angle = 0.0f;
            element->ReadDegrees("angle", angle, 0.0f);
            // (0, -force) turned clockwise on screen (y grows down).
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            force_ = FloatPoint(magnitude * s, -magnitude * c);
            hasForce_ = true;
        }
    }
    // A negative rate's power is NaN; NaN poisons every node it touches.
    if (!(decayRate_ >= 0.0f)) decayRate_ = 0.0f;
    // std::clamp hands NaN through, so a NaN rate would reach the nodes by way of k.
    if (!std::isfinite(smoothRate_)) smoothRate_ = 0.0f;
    clock_ = GetClock(clockName);
    // Nodes are cell corners: 4 by 3 cells need 5 * 4 = 20. A field without cells still has one
    // node.
    const size_t nodes = size_t(width_ + 1) * size_t(height_ + 1);
    grid_.assign(nodes, FloatPoint());
    // An empty noise_ means no noise; Update and Sample test for that.
    if (minNoise_ > 0.0f) noise_.assign(nodes, FloatPoint());
    lastReading_ = clock_->Elapsed();
}

void ParticleField::Update() {
    const uint32_t now = clock_->Elapsed();
    // Unsigned subtraction survives a wrap of the 32-bit reading: 5 - 0xFFFFFFFB is 10.
    frameTime_ = now - lastReading_;
    if (frameTime_ == 0) return;
    const float s = float(frameTime_) * 0.001f;
    // A hitch makes k exceed 1, which would push a node past its neighbour.
    const float k = std::clamp(smoothRate_ * s, 0.0f, 1.0f);
    lastReading_ = now;
    // The rate is the share kept after one second, so decay does not depend on frame length: 0.25
    // over 500 ms keeps 0.5. A rate of 0 empties the grid.
    const float d = std::pow(decayRate_, s);

    if (!noise_.empty()) {
        RandomStream* random = DefaultRandomStream();
        for (FloatPoint& n : noise_) {
            const float r1 = random->NextFloat();
            const float r2 = random->NextFloat();
            // The noise is a running sum of random steps; d scales the new step, not the sum
            // gathered so far.
            n.x += (2.0f * r2 - 1.0f) * minNoise_ * d;
            n.y += (2.0f * r1 - 1.0f) * minNoise_ * d;
            const float l2 = n.LengthSquared();
            if (l2 > maxNoise_) {
                // A ratio of squares, so an overlong node lands inside the limit, not on it: with
                // a limit of 3, length 6 gives 9 / 36 and ends at 1.5.
                const float scale = maxNoise_ / l2;
                n.x *= scale;
                n.y *= scale;
            }
        }
    }
    if (hasForce_) AddForce(force_);

    const uint32_t columns = width_ + 1;
    for (uint32_t i = 0; i <= height_; ++i) {
        FloatPoint* row = &grid_[size_t(i) * columns];
        // Pairs change in place, so a strong node can spread rightwards along its row in one pass.
        // The column pass then works on the rows' results.
        for (uint32_t j = 0; j < width_; ++j) SmoothPair(row[j], row[j + 1], k);
    }
    for (uint32_t i = 0; i < height_; ++i) {
        FloatPoint* row = &grid_[size_t(i) * columns];
        FloatPoint* below = row + columns;
        for (uint32_t j = 0; j <= width_; ++j) SmoothPair(row[j], below[j], k);
    }
    for (FloatPoint& n : grid_) {
        n.x *= d;
        n.y *= d;
    }
}

// Only the weaker vector moves; on a tie it is a. With k = 0.5, (4, 0) beside (0, 0) leaves the
// first alone and makes the second (2, 0).
void ParticleField::SmoothPair(FloatPoint& a, FloatPoint& b, float k) {
    if (b.LengthSquared() < a.LengthSquared()) {
        b.x += (a.x - b.x) * k;
        b.y += (a.y - b.y) * k;
    } else {
        a.x += (b.x - a.x) * k;
        a.y += (b.y - a.y) * k;
    }
}

// Both sides must be above 0, or width_ - 1 would wrap; Sample and Push check first. The far edge
// becomes the last cell with fraction 1, so column + 1 and row + 1 stay inside the grid. With 4
// columns, u = 0.6 gives column 2 and fx 0.4; u = 1 gives column 3 and fx 1.
ParticleField::Cell ParticleField::Locate(float u, float v) const {
    Cell c{};
    // Written so that NaN takes the first branch: it is never a cell index.
    const float x = float(width_) * u;
    if (!(x > 0.0f)) {
        c.column = 0;
        c.fx = 0.0f;
    } else if (x >= float(width_)) {
        c.column = width_ - 1;
        c.fx = 1.0f;
    } else {
        c.column = uint32_t(x);
        c.fx = x - float(c.column);
    }
    const float y = float(height_) * v;
    if (!(y > 0.0f)) {
        c.row = 0;
        c.fy = 0.0f;
    } else if (y >= float(height_)) {
        c.row = height_ - 1;
        c.fy = 1.0f;
    } else {
        c.row = uint32_t(y);
        c.fy = y - float(c.row);
    }
    return c;
}

FloatPoint ParticleField::Bilinear(const std::vector<FloatPoint>& grid, const Cell& c) const {
    const size_t columns = size_t(width_) + 1;
    const FloatPoint* top = &grid[size_t(c.row) * columns + c.column];
    const FloatPoint* bottom = top + columns;
    const float w00 = (1.0f - c.fx) * (1.0f - c.fy);
    const float w01 = c.fx * (1.0f - c.fy);
    const float w10 = (1.0f - c.fx) * c.fy;
    const float w11 = c.fx * c.fy;
    return FloatPoint(top[0].x * w00 + top[1].x * w01 + bottom[0].x * w10 + bottom[1].x * w11,
                      top[0].y * w00 + top[1].y * w01 + bottom[0].y * w10 + bottom[1].y * w11);
}

FloatPoint ParticleField::Sample(float u, float v) const {
    // A side of 0 has no cells to read.
    if (frameTime_ == 0 || width_ == 0 || height_ == 0) return FloatPoint();
    const Cell c = Locate(u, v);
    FloatPoint f = Bilinear(grid_, c);
    if (!noise_.empty()) {
        const FloatPoint n = Bilinear(noise_, c);
        f.x += n.x;
        f.y += n.y;
    }
    const float s = float(frameTime_) * 0.001f;
    return FloatPoint(f.x * s, f.y * s);
}

void ParticleField::Push(float u, float v, FloatPoint force) {
    if (frameTime_ == 0 || width_ == 0 || height_ == 0) return;
    const Cell c = Locate(u, v);
    const float s = float(frameTime_) * 0.001f;
    const FloatPoint g(force.x * s, force.y * s);
    const size_t columns = size_t(width_) + 1;
    FloatPoint* top = &grid_[size_t(c.row) * columns + c.column];
    FloatPoint* bottom = top + columns;
    const float w[4] = {(1.0f - c.fx) * (1.0f - c.fy), c.fx * (1.0f - c.fy), (1.0f - c.fx) * c.fy, c.fx * c.fy};
    FloatPoint* nodes[4] = {&top[0], &top[1], &bottom[0], &bottom[1]};
    // The weights add up to 1, so the push is shared out, not multiplied: 10 over 20 ms is 0.2,
    // and a hit at a cell's centre gives each corner 0.05.
    for (int i = 0; i < 4; ++i) {
        nodes[i]->x += g.x * w[i];
        nodes[i]->y += g.y * w[i];
    }
}

void ParticleField::AddForce(FloatPoint force) {
    const float s = float(frameTime_) * 0.001f;
    const FloatPoint g(force.x * s, force.y * s);
    for (FloatPoint& n : grid_) {
        n.x += g.x;
        n.y += g.y;
    }
}

}  // namespace orvel
