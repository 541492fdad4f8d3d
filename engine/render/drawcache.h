#pragma once
// Vertex layouts, vertex sets and the draw cache that batches consecutive
// triangle lists sharing one device state into a single user-pointer draw.

#include <cstdint>
#include <memory>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/vertextypes.h"

namespace CV50 {

class TDrawState;
class TRendererImpl;

// Bytes per vertex of a kind (0 for kVertexNone and unknown kinds).
uint32_t VertexStride(int32_t kind);
// Byte offset of (u, v) inside a vertex of a kind (0 for unknown kinds).
uint32_t VertexUvOffset(int32_t kind);
// Device vertex format of a kind: 0x112, 0x142 or 0x144.
uint32_t VertexFormatCode(int32_t kind);

// A non-owning view of a vertex array: kind, first vertex, count.
class TVertexSet {
public:
    TVertexSet() = default;
    TVertexSet(int32_t kind, void* data, uint32_t count) : kind_(kind), data_(data), count_(count) {}
    // Same kind and count as other, over different data.
    TVertexSet(const TVertexSet& other, void* data) : kind_(other.kind_), data_(data), count_(other.count_) {}
    TVertexSet(const TVertexSet&) = default;
    TVertexSet& operator=(const TVertexSet&) = default;

    static TVertexSet FromNormalVertices(TNormalVertex* v, uint32_t count) { return {kVertexNormal, v, count}; }
    static TVertexSet FromLitVertices(TLitVertex* v, uint32_t count) { return {kVertexLit, v, count}; }
    static TVertexSet FromSpriteVertices(TSpriteVertex* v, uint32_t count) { return {kVertexSprite, v, count}; }
    static TVertexSet FromFontVertices(TFontVertex* v, uint32_t count) { return {kVertexFont, v, count}; }

    int32_t GetKind() const { return kind_; }
    void* GetData() const { return data_; }
    uint32_t GetCount() const { return count_; }

    void SetKind(int32_t kind) { kind_ = kind; }
    void SetData(void* data) { data_ = data; }
    void SetCount(uint32_t count) { count_ = count; }

private:
    int32_t kind_ = kVertexNone;
    void* data_ = nullptr;
    uint32_t count_ = 0;
};

// Batches triangle lists (and sprite fans rewritten as lists) until a state
// change flushes them; everything else is drawn at once.
class TDrawCache {
public:
    static constexpr uint32_t kMaxBufferBytes = 2097152;
    static constexpr uint32_t kMaxVertices = 65535;
    static constexpr uint32_t kIndexCapacity = 65535;

    TDrawCache(TDrawState* drawState, TRendererImpl* impl);
    virtual ~TDrawCache();
    TDrawCache(const TDrawCache&) = delete;
    TDrawCache& operator=(const TDrawCache&) = delete;

    // Sizes the buffers from the implementation's maximum primitive count.
    void InitCache();
    // The same for a given maximum primitive count.
    void InitCache(uint32_t maxPrimitiveCount);

    void Add(int32_t primitive, const TVertexSet& set);
    // Indices are checked against the set's vertex count; a call with an index
    // outside it is refused (logged).
    void AddIndexed(int32_t primitive, const TVertexSet& set, const uint16_t* indices, uint32_t indexCount);
    void Flush();
    void SetVertexKind(int32_t kind);

    bool IsPending() const { return pending_; }
    bool IsIndexed() const { return indexed_; }
    uint32_t GetVertexCount() const { return vertexCount_; }
    uint32_t GetIndexCount() const { return indexCount_; }
    uint32_t GetVertexCapacity() const { return vertexCapacity_; }
    uint32_t GetBufferSize() const { return bufferSize_; }
    // The batched vertices and indices (valid until the next flush).
    const uint8_t* GetVertexData() const { return vertexBuffer_.get(); }
    const uint16_t* GetIndexData() const { return indexBuffer_.get(); }

private:
    // Remaps the (u, v) of count vertices at data into the current texture's
    // UV rectangle.
    void RemapTexCoords(uint8_t* data, uint32_t count);
    void AppendVertices(const TVertexSet& set);
    void NoteTexture();
    bool CheckIndices(const TVertexSet& set, const uint16_t* indices, uint32_t indexCount) const;

    TDrawState* drawState_;
    TRendererImpl* impl_;
    std::unique_ptr<uint8_t[]> vertexBuffer_;
    uint32_t bufferSize_ = 0;
    uint32_t stride_ = 0;
    uint32_t vertexCapacity_ = 0;
    uint32_t bytesUsed_ = 0;
    bool pending_ = false;
    uint32_t vertexCount_ = 0;
    std::unique_ptr<uint16_t[]> indexBuffer_;
    uint32_t indexCapacity_ = 0;
    uint32_t indexCount_ = 0;
    bool indexed_ = false;
    TVertexSet batch_;
};

// Fills four kind-2 vertices from four corners (drawing order) and the texture
// rectangle given as its top-left and bottom-right points.
void BuildSpriteQuad(TSpriteVertex* vertices, const TVec2* corners, const TVec2* texRect, float alpha,
                     const TColor& color);
// As BuildSpriteQuad, after transforming each corner in place by matrix and
// adding offset.
void BuildTransformedSpriteQuad(const TVec2& offset, TSpriteVertex* vertices, TVec2* corners, const TVec2* texRect,
                                const TMat3& matrix, float alpha, const TColor& color);

}  // namespace CV50
