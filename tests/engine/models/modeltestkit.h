#pragma once
// Helpers for the model tests: an effect that records each draw it is asked
// for (its id, the renderer's world matrix, the vertices) instead of drawing,
// a plain animation instance, box meshes, a translation matrix in the
// skeleton's column convention, and a model drawn into a render target and read back.

#include <boost/make_shared.hpp>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/models/mesh.h"
#include "engine/models/model.h"
#include "engine/models/skeleton.h"
#include "engine/render/effect.h"
#include "engine/render/renderer.h"

namespace CV50::test {

struct TProbeDraw {
    int effect = 0;
    TMat4 world;
    int32_t primitive = 0;
    std::vector<TNormalVertex> normal;
    std::vector<TLitVertex> lit;
    std::vector<uint16_t> indices;
};

class TProbeEffect : public TEffect {
public:
    TProbeEffect(int id, std::vector<TProbeDraw>* draws) : id_(id), draws_(draws) {}
    bool Apply(TRendererImpl*, TDrawState*) override { return false; }
    void CustomDraw(TDrawState*, int32_t primitive, const TVertexSet& set, const uint16_t* indices,
                    uint32_t indexCount) override {
        TProbeDraw d;
        d.effect = id_;
        d.world = GetRenderer()->GetWorldMatrix();
        d.primitive = primitive;
        if (set.GetKind() == kVertexNormal) {
            auto* v = static_cast<const TNormalVertex*>(set.GetData());
            d.normal.assign(v, v + set.GetCount());
        } else {
            auto* v = static_cast<const TLitVertex*>(set.GetData());
            d.lit.assign(v, v + set.GetCount());
        }
        d.indices.assign(indices, indices + indexCount);
        draws_->push_back(d);
    }

private:
    int id_;
    std::vector<TProbeDraw>* draws_;
};

// An instance whose time the test sets; counts its Advance calls.
class TPlainInstance : public TAnimationInstance {
public:
    TPlainInstance(boost::shared_ptr<TAnimation> animation, float weight, float time = 0.0f)
        : animation(std::move(animation)), weight(weight), time(time) {}
    boost::shared_ptr<TAnimation> GetAnimation() override { return animation; }
    float Weight() override { return weight; }
    void Advance() override { ++advances; }
    float GetTime() override { return time; }

    boost::shared_ptr<TAnimation> animation;
    float weight;
    float time;
    int advances = 0;
};

// Translation in the fourth column (the skeleton's convention).
inline TMat4 ColumnTranslation(float x, float y, float z) {
    TMat4 m = TMat4::Identity();
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

// The eight corners of an axis-aligned box.
inline std::vector<TVec3> BoxCorners(const TVec3& lo, const TVec3& hi) {
    std::vector<TVec3> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    return c;
}

// A closed box of normal vertices (eight corners, twelve triangles), normals generated.
inline boost::shared_ptr<TMeshImpl> BoxMesh(const char* name, const TVec3& lo, const TVec3& hi) {
    std::vector<TNormalVertex> v;
    for (const TVec3& p : BoxCorners(lo, hi)) v.push_back({p.x, p.y, p.z, 0, 0, 0, 0, 0});
    const std::vector<uint16_t> indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return boost::make_shared<TMeshImpl>(TString(name), std::move(v), indices, kPrimTriangleList);
}

// Draws the model's entries into a size x size target (black, depth cleared)
// under the projection, at the world matrix, and reads its pixels back
// (0xAARRGGBB, row by row).
inline std::vector<uint32_t> DrawToTarget(TRenderer* renderer, const TTexturePtr& target, int size, TModel& model,
                                          const TModel::TMeshDataList& entries, const TAnimationInstanceList& instances,
                                          const TMat4& projection, const TMat4& world) {
    EXPECT_TRUE(renderer->BeginRenderTarget(target));
    renderer->FillRect(TRect(0, 0, size, size), TColor(0, 0, 0, 1));
    renderer->ClearDepth(1.0f);
    EXPECT_TRUE(renderer->Begin3d());
    renderer->SetProjectionMatrix(projection);
    renderer->SetViewMatrix(TMat4::Identity());
    model.Draw(entries, instances, world);
    renderer->SetEffect(TEffectPtr());
    renderer->End3d();
    renderer->EndRenderTarget();
    std::vector<uint32_t> out(size_t(size) * size);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    if (!target->Lock(&pixels, &pitch, kLockReadOnly)) {
        ADD_FAILURE() << "no read-back";
        return out;
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) out[size_t(y) * size + x] = pixels[y * pitch + x];
    target->Unlock();
    return out;
}

}  // namespace CV50::test
