#pragma once
// A screen's particle field: a coarse grid of 2-D force vectors over the
// screen that emitters, characters and flipbook filters read and push into.
// Its layer updates it once per frame on the field's clock; the grids are
// allocated once, at construction.

#include <cstdint>
#include <vector>

#include "framework/core/spritedrawdata.h"

namespace orvel {

class Clock;
class XmlNode;

class ParticleField {
public:
    // Sides above this many cells are cut to it (logged).
    static constexpr uint32_t kMaxCells = 1024;

    // Reads the particle_field element; a null element gives an empty field on the default clock.
    explicit ParticleField(XmlNode* element);

    // Once per frame, before the layer's sprites update: noise, the constant
    // force, smoothing toward stronger neighbours, then decay.
    void Update();
    // The force at (u, v), fractions of the field's width and height, times the frame time in seconds.
    FloatPoint Sample(float u, float v) const;
    // Adds force times the frame time in seconds to the four nodes around (u, v), bilinearly.
    void Push(float u, float v, FloatPoint force);
    // Adds force times the frame time in seconds to every node.
    void AddForce(FloatPoint force);

    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    size_t GetNodeCount() const { return grid_.size(); }
    bool HasNoise() const { return !noise_.empty(); }
    // Node (row, column) of the force grid.
    FloatPoint GetNode(uint32_t row, uint32_t column) const { return grid_[row * (width_ + 1) + column]; }
    void SetNode(uint32_t row, uint32_t column, FloatPoint f) { grid_[row * (width_ + 1) + column] = f; }
    uint32_t GetFrameTime() const { return frameTime_; }

private:
    struct Cell {
        uint32_t column;
        uint32_t row;
        float fx;
        float fy;
    };
    Cell Locate(float u, float v) const;
    FloatPoint Bilinear(const std::vector<FloatPoint>& grid, const Cell& c) const;
    void SmoothPair(FloatPoint& a, FloatPoint& b, float k);

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    float decayRate_ = 0.0f;
    float smoothRate_ = 0.0f;
    Clock* clock_ = nullptr;
    float maxNoise_ = 1.0f;  // squared
    float minNoise_ = -1.0f;
    bool hasForce_ = false;
    FloatPoint force_;
    std::vector<FloatPoint> grid_;
    std::vector<FloatPoint> noise_;
    uint32_t lastReading_ = 0;
    uint32_t frameTime_ = 0;
};

}  // namespace orvel
