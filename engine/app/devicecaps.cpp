/*
 * Fills the record for the acceptance check, partly from the device's capability table and partly
 * by asking the device itself.
 */
#include "engine/app/devicecaps.h"

#include "engine/render/gfx/device.h"
#include "engine/render/rendererimpl.h"

namespace CV50 {

TDeviceCaps QueryDeviceCaps(gfx::TDevice& device) {
    const gfx::TGfxCaps& gfxCaps = device.GetCaps();
    TDeviceCaps caps;
    caps.alphaTestGreaterEqual = gfxCaps.alphaTestGreaterEqual;
    // Must come before the render target check, which asks about the alpha format chosen here.
    caps.textureFormatsFound = ChooseTextureFormats(&device);
    caps.alphaBlending = gfxCaps.postShaderBlending;
    caps.wrapAndMipmap = gfxCaps.wrapAndMipmap;
    caps.renderTargetTextures =
        DevSucceeded(device.CheckDeviceFormat(gfx::kUsageRenderTarget, gfx::kRTypeTexture, GetAlphaTextureFormat()));
    caps.dynamicTextures = gfxCaps.dynamicTextures;
    caps.pixelShaderVersion = gfxCaps.pixelShaderVersion;
    caps.vertexShaderVersion = gfxCaps.vertexShaderVersion;
    gfx::TSurfacePtr backBuffer;
    // Every format but X8R8G8B8 counts as having alpha; a back buffer that cannot be fetched
    // counts as having none.
    caps.backBufferAlpha =
        DevSucceeded(device.GetBackBuffer(backBuffer)) && backBuffer->GetDesc().format != gfx::kFmtX8R8G8B8;
    return caps;
}

}  // namespace CV50
