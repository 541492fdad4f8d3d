#include "framework/core/quadbatch.h"

#include "engine/render/renderer.h"

namespace orvel {

void QuadBatcher::Draw(CV50::TRenderer* renderer, const CV50::TLitVertex (&quad)[4], const CV50::TMat4& place) {
    // Another drawing (text, a 3D view) may have left a view transform of its own.
    const CV50::TMat4 identity = CV50::TMat4::Identity();
    if (!(renderer->GetViewMatrix() == identity)) renderer->SetViewMatrix(identity);

    // The strip A B C D as the list A B C, C B D: the two triangles the strip
    // draws, with the same winding.
    constexpr int kStripToList[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
        CV50::TLitVertex v = quad[kStripToList[i]];
        const float x = v.x, y = v.y;
        v.x = x * place.rows[0].x + y * place.rows[1].x + place.rows[3].x;
        v.y = x * place.rows[0].y + y * place.rows[1].y + place.rows[3].y;
        triangles_[i] = v;
    }
    renderer->DrawVertices(CV50::kPrimTriangleList, CV50::TVertexSet::FromLitVertices(triangles_, 6));
    // Unbatched: this quad is its own draw.
    if (!enabled_) {
        if (CV50::TDrawCache* cache = renderer->GetDrawCache()) cache->Flush();
    }
}

}  // namespace orvel
