#pragma once
// Proxy textures: a rectangle of an atlas page registered under an image's own
// name. A proxy draws through its page; the renderer binds the page once for
// every proxy on it. An image may be stored turned a quarter turn
// counter-clockwise on its page; the proxy turns it back when drawn.

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/mathtypes.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/texture.h"

namespace CV50 {

class TProxyTexture;
using TProxyTexturePtr = boost::shared_ptr<TProxyTexture>;

class TProxyTexture : public TTexture {
    HV_DECLARE_ASSET_CLASS(TProxyTexture, TTexture)

public:
    TProxyTexture() = default;
    ~TProxyTexture() override = default;

    // The page restores itself.
    void Release() override {}
    void Restore() override {}

    void Draw(const TDrawSpec& spec) override;
    // The TDrawSpec Draw hands to the page: the source rectangle in page
    // texels (flag 4) and, for a turned image, the turned flag.
    TDrawSpec MapToPage(const TDrawSpec& spec) const;
    void CopyTo(int, int, const TRect*, const TTexturePtr&) override {}
    bool Lock(uint32_t**, int*, int) override { return false; }
    void Unlock() override {}
    bool IsLocked() override { return false; }
    unsigned GetWidth() override;
    unsigned GetHeight() override;
    TString GetName() override { return name_; }
    bool IsSlow() override;
    bool IsRenderTarget() override;
    bool HasAlpha() override;
    void Clear() override {}
    bool Save(const TString&, float) override { return false; }
    void BuildQuad(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) override;
    bool IsRotated() override { return rotated_ != 0; }
    bool IsNoRotate() override { return noRotate_ != 0; }
    bool GetUvRect(float* u, float* v, float* width, float* height, bool* rotated) override;

    // The page this proxy shows a part of (empty when the page was not a
    // surface texture). The renderer binds it in place of the proxy and the
    // texture tracker counts it.
    const boost::shared_ptr<TSurfaceTexture>& GetBaseTexture() const { return base_; }
    // The page as a plain texture pointer.
    TTexturePtr GetPage() const { return base_; }
    // The part of the page in texels, as placed.
    const TRect& GetRect() const { return rect_; }

private:
    friend TProxyTexturePtr CreateProxyTexture(const TString& name, const TRect& rect, bool rotated,
                                               const TTexturePtr& page);

    boost::shared_ptr<TSurfaceTexture> base_;
    float u_ = 0, v_ = 0, uvWidth_ = 0, uvHeight_ = 0;
    TRect rect_;
    uint8_t rotated_ = 0;
    uint8_t noRotate_ = 0;
    TString name_;
};

// A proxy for rect of page, registered (with short names) under name and
// loaded; empty without a page. The option norotate in the name marks it.
TProxyTexturePtr CreateProxyTexture(const TString& name, const TRect& rect, bool rotated, const TTexturePtr& page);
// The asset registered under name when it is a proxy texture, else empty.
TProxyTexturePtr FindProxyTexture(const TString& name);
// The page behind a proxy texture; any other texture is its own page.
TTexturePtr GetProxyPageOrSelf(const TTexturePtr& texture);

}  // namespace CV50
