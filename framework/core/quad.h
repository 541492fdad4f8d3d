#pragma once
// The framework's drawing layer over the engine renderer: every sprite, fill,
// particle and filter is one unit quad (four lit vertices) placed by its own
// transform and drawn through the quad batcher (quadbatch.h), which joins
// consecutive quads of one texture and blend mode into one draw; the draw modes and their blend
// states, the global tint, the 2D projection, the remembered texture binding,
// and the framework's two private render targets: the 1024 x 256 text target
// and the lockable temporary texture. The drawing calls run on the main thread
// between TRenderer::BeginDraw and EndDraw, inside Begin2d; SetOrthoProjection
// goes after Begin2d (which sets the renderer's own projection).

#include <cstdint>

#include "engine/app/task.h"
#include "engine/render/drawcache.h"
#include "engine/render/texture.h"

namespace orvel {

struct SpriteDrawData;

// Writes the quad's positions, creates the temporary texture, selects draw
// mode 0 and gives a RefreshTextureTask to the application's device-reset
// tasks. False (logged) when the texture or the application is missing.
bool SetupQuadGeometry();

// Draws one sprite quad: binds the texture of the draw data's mode, sets the
// mode's blending and the texture coordinates of the source rectangle, then
// DrawTintedQuad. Nothing is drawn (and the next DrawTintedQuad sets the
// texture up again) when the colour or the tint has alpha 0, or when a
// textured mode has no image, no texture or a texture of width or height 0.
void SetQuadTexture(const SpriteDrawData& d);
// Draws the quad with the texture set up by the last SetQuadTexture: colour
// (tint x colour / 256 per channel) and the view transform of the draw data.
void DrawTintedQuad(const SpriteDrawData& d);

// Sets the blend state of the renderer's 2D effect when the mode changes:
// 0, 3, 4 normal blending, 1 additive, 2 none; other modes are stored only.
void SetDrawMode(int32_t mode);
int32_t GetDrawMode();
// Makes the texture the 2D effect's texture unless it is already the one
// bound through here. ForgetBoundTexture (before every scene) makes the next
// bind and the next draw mode apply: Begin2d resets the effect's blend mode.
void BindQuadTexture(const CV50::TTexturePtr& texture);
void BindTempTexture();
void ForgetBoundTexture();

void SetGlobalTint(uint32_t argb);

// x 0..w maps to -1..1 and y 0..h to 1..-1. A side of 0 (or not a finite
// positive size) keeps the previous projection (logged).
void SetOrthoProjection(float width, float height);
void GetProjectionSize(float* width, float* height);

// The text target of the string sprites, replaced by each call; false (logged)
// when it cannot be made, false without a log line before the device exists.
bool CreateTextTarget();
void ReleaseTextTarget();
const CV50::TTexturePtr& GetTextTarget();

// The temporary texture: 1024 x 512 unless the system configuration says otherwise.
void DefaultTempTextureSize();
void SetTempTextureSize(uint32_t width, uint32_t height);
bool CreateTempTexture();
void ReleaseTempTexture();
const CV50::TTexturePtr& GetTempTexture();
uint32_t GetTempTextureWidth();
uint32_t GetTempTextureHeight();
// Locks the temporary texture: its pixels, with the row pitch in bytes; null
// and a pitch of 0 when there is no texture or it cannot be locked.
uint32_t* LockTempTexture(int* pitchBytes);
void UnlockTempTexture();

// The four vertices as the last draw left them, before placing (diagnostics and tests).
const CV50::TLitVertex* GetQuadVertices();
// The last quad's placement: a 2D transform for row vectors (row 0 the quad's
// width axis, row 1 its height axis, row 3 its centre).
const CV50::TMat4& GetQuadPlacement();

// Batching on (the default) joins consecutive quads into one draw; off, each
// quad is its own draw (the plain form: same vertices, same order).
void SetQuadBatching(bool enabled);

// Device-reset task: the temporary texture's pixels are gone after a reset.
class RefreshTextureTask : public CV50::TTask {
public:
    bool Run() override;
};

}  // namespace orvel
