#pragma once
// The air-traffic actions, which drive a screen's air-traffic game through
// typed events (spawn, select, quadrant, total, update). None keeps run state;
// each finishes at once.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

// Posts EventSpawnPlane with the marker (may be none) and the heading, -1 without one.
class SpawnPlane : public Action {
public:
    explicit SpawnPlane(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef marker_;
    float heading_ = -1.0f;
};

// Fires EventPlaneSpriteSelected with the sprite, or null with deselect_all.
class SelectPlane : public Action {
public:
    explicit SelectPlane(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
    bool deselectAll_ = false;
};

// Fires EventSetPlaneQuadrant: the 1-based quadrant less one (-1 for 0 or none).
class SetPlaneQuadrant : public Action {
public:
    explicit SetPlaneQuadrant(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    int32_t quadrant_ = -1;
};

// Posts EventSetTotalPlanes.
class SetTotalPlanes : public Action {
public:
    explicit SetTotalPlanes(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    uint32_t amount_ = 0;
};

// Fires EventUpdatePlane with the context's layer.
class UpdatePlane : public Action {
public:
    explicit UpdatePlane(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

}  // namespace orvel::actions
