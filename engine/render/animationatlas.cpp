/*
 * Installs the links between animations and atlases in both directions: a table of functions that
 * take a plain texture and forward to its animated form, and a maker that gives one animation an
 * atlas of its own. Neither link exists until InstallAnimationAtlasHooks has run.
 */
#include "engine/render/animationatlas.h"

#include "engine/foundation/asset.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/atlas.h"

namespace CV50 {

namespace {

// The cast is unchecked, so the texture must have passed isAnimation first; that hook alone
// accepts null and other kinds of texture.
TAnimatedTexture* AsAnimation(TTexture* texture) { return static_cast<TAnimatedTexture*>(texture); }

// Released on the main thread, like every asset the loader thread lets go of.
void ReleaseLater(const TAssetPtr& asset) {
    if (!asset) return;
    if (TAssetManagerBase* manager = GetAssetManager()) manager->DeferRelease(asset);
}

}  // namespace

void InstallAnimationAtlasHooks() {
    TAtlasAnimationHooks hooks;
    hooks.isAnimation = [](TTexture* t) { return t != nullptr && t->IsKindOf(TAnimatedTexture::ClassId()); };
    hooks.getAnimation = [](const TString& name) -> TTexturePtr { return GetAnimatedTexture(name, false); };
    hooks.ensureLoaded = [](TTexture* t) { AsAnimation(t)->EnsureLoaded(); };
    hooks.getFrameCount = [](TTexture* t) { return int(AsAnimation(t)->GetFrameCount()); };
    hooks.setFrame = [](TTexture* t, int index) { AsAnimation(t)->SetFrame(index); };
    hooks.getFrameRect = [](TTexture* t, int index) { return AsAnimation(t)->GetFrameRect(index); };
    hooks.getSheet = [](TTexture* t) { return AsAnimation(t)->GetSheet(); };
    hooks.isNoRotate = [](TTexture* t) { return AsAnimation(t)->IsNoRotate(); };
    hooks.keepSurface = [](TTexture* t) { return AsAnimation(t)->GetKeepSurface(); };
    hooks.dropSheet = [](TTexture* t) { ReleaseLater(AsAnimation(t)->TakeSheet()); };
    hooks.buildFrameTextures = [](TTexture* t) { AsAnimation(t)->BuildFrameTextures(); };
    // An animation that made its own atlas holds it; the atlas then lets go of the animation.
    hooks.ownsAtlas = [](TTexture* t, TTextureAtlas* atlas) { return AsAnimation(t)->GetAtlas().get() == atlas; };
    SetAtlasAnimationHooks(hooks);
    SetAnimationAtlasMaker([](const TAnimatedTexturePtr& texture) -> TAssetPtr {
        // Given no name, CreateAtlas registers the atlas under one made from its address, so the
        // atlases of different animations do not collide.
        TTextureAtlasPtr atlas = CreateAtlas(TString());
        // This only queues the animation; packing waits for StartBuild.
        atlas->AddTexture(texture);
        return atlas;
    });
}

}  // namespace CV50
