/*
 * Gathers vertices into one buffer and hands them to the renderer in as few draws as it can. Add
 * and AddIndexed choose the vertex kind, copy triangle lists to the end of the batch and remap
 * their texture coordinates; Flush draws what has gathered and empties the batch. Other primitives
 * flush first and are then drawn at once through the same buffer. Coordinates are remapped with
 * the texture current when a set is added, but the draw happens at the flush, so a caller must
 * flush before changing the texture. The quad builders at the end only fill vertices and do not
 * touch the cache.
 */
#include "engine/render/drawcache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/render/texture.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/texturetracker.h"

namespace CV50 {

// A result of 0 means the kind has no layout, and Add and AddIndexed use it to refuse a set.
uint32_t VertexStride(int32_t kind) {
    switch (kind) {
        case kVertexNormal: return 32;
        case kVertexLit:
        case kVertexSprite: return 24;
        case kVertexFont: return 28;
        default: return 0;
    }
}

// In each known layout (u, v) fills the last 8 bytes, e.g. 32 - 24 for kVertexNormal, so an offset
// must change together with its stride.
uint32_t VertexUvOffset(int32_t kind) {
    switch (kind) {
        case kVertexNormal: return 24;
        case kVertexLit:
        case kVertexSprite: return 16;
        case kVertexFont: return 20;
        default: return 0;
    }
}

// Unknown kinds share the default code with kVertexNormal, so unlike VertexStride the result
// cannot tell them apart.
uint32_t VertexFormatCode(int32_t kind) {
    switch (kind) {
        case kVertexLit:
        case kVertexSprite: return 0x142;
        case kVertexFont: return 0x144;
        default: return 0x112;
    }
}

TDrawCache::TDrawCache(TDrawState* drawState, TRendererImpl* impl) : drawState_(drawState), impl_(impl) {
    batch_ = TVertexSet(kVertexNone, nullptr, 0);
}

TDrawCache::~TDrawCache() = default;

// Without an implementation the count is 0: the index buffer is made but no vertex buffer, so the
// capacity stays 0 and Add drops each set.
void TDrawCache::InitCache() { InitCache(impl_ ? impl_->GetMaxPrimitiveCount() : 0); }

void TDrawCache::InitCache(uint32_t maxPrimitiveCount) {
    // Multiplied in 64 bits so that a large count reaches the cap instead of wrapping. 10000
    // primitives give 280000 bytes, room for 11666 vertices of 24 bytes; 100000 would need 2800000
    // and are cut to kMaxBufferBytes.
    const uint32_t bytes = uint32_t(std::min<uint64_t>(uint64_t(maxPrimitiveCount) * 28u, kMaxBufferBytes));
    if (bufferSize_ < bytes) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
        // A batch that waits keeps its vertices.
        if (bytesUsed_ > 0) std::memcpy(buffer.get(), vertexBuffer_.get(), bytesUsed_);
        vertexBuffer_ = std::move(buffer);
        bufferSize_ = bytes;
        // batch_ holds a plain pointer into the buffer just replaced; without this the next flush
        // would draw from freed memory.
        batch_.SetData(vertexBuffer_.get());
        // The kind may have been chosen while the buffer was smaller (or absent):
        // its capacity follows the new size.
        if (stride_ > 0) vertexCapacity_ = std::min(bufferSize_ / stride_, kMaxVertices);
    }
    if (!indexBuffer_) {
        indexBuffer_.reset(new uint16_t[kIndexCapacity]);
        indexCapacity_ = kIndexCapacity;
        indexCount_ = 0;
    }
}

// Flushes before the change because the waiting vertices must be drawn under their old kind. An
// unknown kind leaves the old stride and capacity in place, so callers test VertexStride
// themselves.
void TDrawCache::SetVertexKind(int32_t kind) {
    if (kind == batch_.GetKind()) return;
    Flush();
    batch_.SetKind(kind);
    const uint32_t stride = VertexStride(kind);
    if (stride > 0) {
        stride_ = stride;
        vertexCapacity_ = std::min(bufferSize_ / stride_, kMaxVertices);
    }
}

void TDrawCache::NoteTexture() { GetTextureTracker()->NoteTextureUse(impl_ ? impl_->GetTexture() : TTexturePtr()); }

// Scales and shifts each (u, v) into the texture's part of its page: with su 0.25 and ou 0.5, u =
// 1 becomes 0.75. It relies on batch_ and stride_ already being set for the kind of the data, and
// works on the cache's copy, so the caller's vertices stay unchanged.
void TDrawCache::RemapTexCoords(uint8_t* data, uint32_t count) {
    if (!impl_) return;
    TTexture* texture = impl_->GetTexture().get();
    if (texture == nullptr) return;
    float ou = 0, ov = 0, su = 1, sv = 1;
    bool rotated = false;
    if (!texture->GetUvRect(&ou, &ov, &su, &sv, &rotated)) return;
    const uint32_t offset = VertexUvOffset(batch_.GetKind());
    for (uint32_t i = 0; i < count; ++i) {
        float uv[2];
        uint8_t* at = data + size_t(i) * stride_ + offset;
        std::memcpy(uv, at, sizeof(uv));
        uv[0] = uv[0] * su + ou;
        uv[1] = uv[1] * sv + ov;
        std::memcpy(at, uv, sizeof(uv));
    }
}

// The caller must have made room; nothing is checked here.
void TDrawCache::AppendVertices(const TVertexSet& set) {
    uint8_t* at = vertexBuffer_.get() + bytesUsed_;
    const uint32_t bytes = set.GetCount() * stride_;
    std::memcpy(at, set.GetData(), bytes);
    RemapTexCoords(at, set.GetCount());
    bytesUsed_ += bytes;
    vertexCount_ += set.GetCount();
    pending_ = true;
}

void TDrawCache::Flush() {
    if (!pending_) return;
    batch_.SetCount(vertexCount_);
    // Cleared before drawing, so a Flush reached again during the draw returns at once.
    pending_ = false;
    NoteTexture();
    if (impl_) {
        if (indexed_)
            impl_->DrawIndexed(kPrimTriangleList, batch_, indexBuffer_.get(), indexCount_);
        else
            impl_->Draw(kPrimTriangleList, batch_);
    }
    // indexed_ itself is kept, so the next indexed set continues without another mode change.
    if (indexed_) indexCount_ = 0;
    bytesUsed_ = 0;
    vertexCount_ = 0;
}

void TDrawCache::Add(int32_t primitive, const TVertexSet& set) {
    SetVertexKind(set.GetKind());
    // Unknown kinds have no layout to copy; sets over the capacity (all of them
    // before InitCache) are dropped.
    if (VertexStride(set.GetKind()) == 0 || set.GetCount() > vertexCapacity_) return;
    // Nothing to draw: an empty batch would reach the device as a failing draw.
    if (set.GetCount() == 0 || set.GetData() == nullptr) return;

    if (primitive == kPrimTriangleFan && set.GetCount() == 4 && set.GetKind() == kVertexSprite) {
        // A sprite quad A B C D becomes the list A B C, A C D so that
        // consecutive sprites join one batch; written straight into the batch.
        if (vertexCapacity_ < 6) return;
        // Flush picks the draw call by indexed_, so it must run before the flag changes.
        if (indexed_) {
            Flush();
            indexed_ = false;
        }
        // Four vertices grow to six, which is why the capacity was tested against 6 above; after a
        // flush they are sure to fit.
        if (vertexCount_ + 6 > vertexCapacity_) Flush();
        const auto* quad = static_cast<const TSpriteVertex*>(set.GetData());
        auto* at = reinterpret_cast<TSpriteVertex*>(vertexBuffer_.get() + bytesUsed_);
        at[0] = quad[0];
        at[1] = quad[1];
        at[2] = quad[2];
        at[3] = quad[0];
        at[4] = quad[2];
        at[5] = quad[3];
        RemapTexCoords(vertexBuffer_.get() + bytesUsed_, 6);
        bytesUsed_ += 6 * stride_;
        vertexCount_ += 6;
        pending_ = true;
        return;
    }

    // A copy of the view, so trimming its count leaves the caller's set alone.
    TVertexSet list = set;

    if (primitive == kPrimTriangleList) {
        // Vertices past the last whole triangle would pair with the next set's
        // and shift every later triangle of the batch.
        const uint32_t remainder = list.GetCount() % 3;
        // 8 vertices lose 2 and keep 6; a set of 1 or 2 vertices disappears entirely.
        if (remainder != 0) {
            DebugLog(FormatArgs(TString("a triangle list of %d vertices; the last %d dropped"), int(list.GetCount()),
                                int(remainder)));
            list.SetCount(list.GetCount() - remainder);
            if (list.GetCount() == 0) return;
        }
        if (indexed_) {
            Flush();
            indexed_ = false;
        }
        if (vertexCount_ + list.GetCount() > vertexCapacity_) Flush();
        AppendVertices(list);
        return;
    }

    // Anything else is drawn at once from the start of the buffer.
    Flush();
    // Overwriting from the start is allowed only because the flush has emptied the batch.
    std::memcpy(vertexBuffer_.get(), set.GetData(), size_t(set.GetCount()) * stride_);
    RemapTexCoords(vertexBuffer_.get(), set.GetCount());
    NoteTexture();
    if (impl_) impl_->Draw(primitive, TVertexSet(set, vertexBuffer_.get()));
}

// Stops at the first bad index, and the whole call is then refused. A set of 4 vertices accepts
// indices 0 to 3.
bool TDrawCache::CheckIndices(const TVertexSet& set, const uint16_t* indices, uint32_t indexCount) const {
    if (indices == nullptr) {
        DebugLog(FormatArgs(TString("%d indices given without an index array"), int(indexCount)));
        return false;
    }
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= set.GetCount()) {
            DebugLog(FormatArgs(TString("index %d (at %d) is outside the %d vertices of the set"), int(indices[i]),
                                int(i), int(set.GetCount())));
            return false;
        }
    }
    return true;
}

void TDrawCache::AddIndexed(int32_t primitive, const TVertexSet& set, const uint16_t* indices, uint32_t indexCount) {
    SetVertexKind(set.GetKind());
    if (VertexStride(set.GetKind()) == 0 || set.GetCount() > vertexCapacity_) return;
    if (set.GetCount() == 0 || set.GetData() == nullptr || indexCount == 0) return;
    // An index past the set would make the device read beyond the vertices.
    if (!CheckIndices(set, indices, indexCount)) return;

    // The caller's index array goes straight to the draw here, so its length is not bound by
    // indexCapacity_.
    if (primitive != kPrimTriangleList || indexCount > indexCapacity_) {
        Flush();
        std::memcpy(vertexBuffer_.get(), set.GetData(), size_t(set.GetCount()) * stride_);
        RemapTexCoords(vertexBuffer_.get(), set.GetCount());
        NoteTexture();
        if (impl_) impl_->DrawIndexed(primitive, TVertexSet(set, vertexBuffer_.get()), indices, indexCount);
        return;
    }

    if (!indexed_) {
        Flush();
        indexed_ = true;
    }
    if (vertexCount_ + set.GetCount() > vertexCapacity_ || indexCount_ + indexCount > indexCapacity_) Flush();
    // Indices count from the set's own first vertex and are moved to its place in the batch: after
    // 4 batched vertices, 0 1 2 become 4 5 6. The base is read after a possible flush and before
    // AppendVertices advances the count. With at most 65535 vertices in a batch, the sum fits 16
    // bits.
    const uint16_t base = uint16_t(vertexCount_ & 0xFFFFu);
    uint16_t* out = indexBuffer_.get() + indexCount_;
    for (uint32_t i = 0; i < indexCount; ++i) out[i] = uint16_t(indices[i] + base);
    indexCount_ += indexCount;
    AppendVertices(set);
}

namespace {

// Clamps to 0..255 and drops the fraction, so 0.5 gives 127.
uint32_t AlphaByte(float alpha) {
    const float scaled = alpha * 255.0f;
    if (!(scaled > 0.0f)) return 0;  // also NaN
    if (scaled >= 255.0f) return 255;
    return uint32_t(scaled);
}

// Components are expected within 0..1; only the low 8 bits of the product are used.
uint32_t ChannelByte(float c) {
    // Unlike alpha this wraps: 1.1 gives 280, whose low byte is 24. The range test also turns NaN
    // into 0 and keeps the conversion to int32_t defined.
    const float scaled = std::trunc(c * 255.0f);
    if (!(std::fabs(scaled) < 2147483648.0f)) return 0;
    return uint32_t(int32_t(scaled)) & 0xFFu;
}

}  // namespace

// Corners must run top-left, top-right, bottom-right, bottom-left to match the texture
// coordinates. The colour is packed with alpha in the highest byte, so opaque red is 0xFFFF0000.
void BuildSpriteQuad(TSpriteVertex* vertices, const TVec2* corners, const TVec2* texRect, float alpha,
                     const TColor& color) {
    std::memset(vertices, 0, sizeof(TSpriteVertex) * 4);
    const uint32_t packed = (AlphaByte(alpha) << 24) | (ChannelByte(color.red) << 16) |
                            (ChannelByte(color.green) << 8) | ChannelByte(color.blue);
    const float us[4] = {texRect[0].x, texRect[1].x, texRect[1].x, texRect[0].x};
    const float vs[4] = {texRect[0].y, texRect[0].y, texRect[1].y, texRect[1].y};
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = corners[i].x;
        vertices[i].y = corners[i].y;
        vertices[i].z = 0.1f;
        vertices[i].color = packed;
        vertices[i].u = us[i];
        vertices[i].v = vs[i];
    }
}

// The corners are overwritten with their transformed positions, so passing the same array again
// transforms it twice. The offset is added after the matrix and is not affected by it.
void BuildTransformedSpriteQuad(const TVec2& offset, TSpriteVertex* vertices, TVec2* corners, const TVec2* texRect,
                                const TMat3& matrix, float alpha, const TColor& color) {
    for (int i = 0; i < 4; ++i) {
        const TVec2 p = matrix.TransformPoint(corners[i]);
        corners[i] = TVec2(p.x + offset.x, p.y + offset.y);
    }
    BuildSpriteQuad(vertices, corners, texRect, alpha, color);
}

}  // namespace CV50
