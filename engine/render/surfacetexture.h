#pragma once
// Surface textures: textures that own pixels, loaded from an image file (PNG,
// JPEG, JPEG-2000; PVR names are refused) or created blank. Pixels and the
// device texture live in a TTextureData; this class adds the asset behaviour,
// the load options carried in the name, file probing, mask merging, drawing,
// pixel access, copying, clearing and saving.
//
// Load options (after the first "?", each keyword matched anywhere, case-
// sensitively): slow, simple, norotate, noalpha, alpha, mipmap, mask=NAME,
// noqueue.

#include <memory>

#include "engine/render/texture.h"

namespace CV50 {

class TTextureData;

class TSurfaceTexture : public TTexture {
    HV_DECLARE_ASSET_CLASS(TSurfaceTexture, TTexture)

public:
    TSurfaceTexture();
    ~TSurfaceTexture() override;

    void Release() override;
    void Restore() override;
    bool Load() override;

    void Draw(const TDrawSpec& spec) override;
    void CopyTo(int x, int y, const TRect* source, const TTexturePtr& dest) override;
    bool Lock(uint32_t** pixels, int* pitch, int mode) override;
    void Unlock() override;
    bool IsLocked() override;
    unsigned GetWidth() override;
    unsigned GetHeight() override;
    TString GetName() override;
    bool IsSlow() override;
    bool IsRenderTarget() override;
    bool HasAlpha() override;
    void Clear() override;
    bool Save(const TString& fileName, float quality) override;
    bool IsNoRotate() override;
    bool GetUvRect(float* u, float* v, float* width, float* height, bool* rotated) override;

    // The device texture's size; loads first when not loaded.
    virtual void GetTextureSize(unsigned* width, unsigned* height);
    // Called after a successful load or creation.
    virtual void OnLoaded() {}

    // The texture data (never null while the texture lives).
    TTextureData* GetTextureData() { return data_.get(); }

private:
    std::unique_ptr<TTextureData> data_;
};

// The empty texture handed out where one is required but none exists.
class TNullTexture : public TTexture {
    HV_DECLARE_ASSET_CLASS(TNullTexture, TTexture)

public:
    bool Load() override { return false; }
    void Draw(const TDrawSpec&) override {}
    void CopyTo(int, int, const TRect*, const TTexturePtr&) override {}
    bool Lock(uint32_t**, int*, int) override { return false; }
    void Unlock() override {}
    unsigned GetWidth() override { return 0; }
    unsigned GetHeight() override { return 0; }
    TString GetName() override { return TString(); }
    bool IsSlow() override { return false; }
    bool IsRenderTarget() override { return false; }
    bool HasAlpha() override { return false; }
    void Clear() override {}
    bool Save(const TString&, float) override { return false; }
    bool IsNoRotate() override { return true; }
    bool GetUvRect(float*, float*, float*, float*, bool*) override { return false; }
};

TTexturePtr GetNullTexture();
// Drops the shared null texture (engine shutdown).
void ReleaseNullTexture();

// The file a texture name leads to, options kept; empty when none matches.
TString FindTextureFile(const TString& name);
TTexturePtr CreateTextureFromFile(const TString& name, bool wait);
TTexturePtr CreateMaskedTexture(const TString& name, const TString& maskName, bool wait);
// Kinds as for CreateBlankTexture. Unregistered textures are owned by the
// caller alone.
TTexturePtr CreateSurfaceTexture(unsigned width, unsigned height, bool alpha, int kind, bool unregistered, bool clear);
// "%x:tex:r" with the texture's address.
TString MakeBlankTextureName(const TTexture* texture);
// One file into a texture data; runs where the asset loads.
bool LoadFromFile(TTextureData* data, const TString& name, const TString& maskName);
void UpdateUvScale(TTextureData* data);

}  // namespace CV50
