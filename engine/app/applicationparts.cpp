/*
 * Forwards each of the application's hooks to the renderer, script, window or asset code that does
 * the work, and keeps no state of its own.
 */
#include "engine/app/applicationparts.h"

#include "engine/app/platformdata.h"
#include "engine/app/screenwindow.h"
#include "engine/app/script.h"
#include "engine/app/standin_gamestate.h"
#include "engine/app/textwindow.h"
#include "engine/app/windowscript.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/texture.h"

namespace CV50 {

// The returned pointer is dropped: the call is made only so that the renderer exists afterwards.
void TEngineApplicationParts::EnsureRenderer() { GetRenderer(); }

void TEngineApplicationParts::SetRendererParameter(const TString& key, const TString& value) {
    GetRenderer()->SetParameter(key, value);
}

// Swaps the top clip rectangle for the full area, so repeated resets leave the stack at the same
// depth. There must already be an entry to pop.
void TEngineApplicationParts::ResetClipRect(int32_t width, int32_t height) {
    TRenderer* renderer = GetRenderer();
    renderer->PopClipRect();
    renderer->PushClipRect(TRect(0, 0, width, height));
}

// Having no renderer implementation counts as usable, so nothing waits on a device before one
// exists.
bool TEngineApplicationParts::IsDeviceUsable() {
    TRendererImpl* impl = GetRendererImpl();
    return impl == nullptr || impl->IsDeviceOk();
}

void TEngineApplicationParts::DeleteRenderer() { ReleaseRenderer(); }

void TEngineApplicationParts::InstallWindowScript(TWindowManager* manager) {
    // The application has loaded its string tables by now: labels are looked up.
    SetLabelTranslation(true);
    // The namespace qualifier is needed: without it the name would find this method instead of the
    // free function.
    TWindowScript* script = CV50::InstallWindowScript(manager);
    if (script != nullptr) BindGameStateFunctions(script->GetMainState());
}

TWindow* TEngineApplicationParts::CreateScreenWindow(int32_t width, int32_t height) {
    TWindow* screen = TScreen::Create();
    if (screen != nullptr) screen->SetSize(width, height);
    return screen;
}

void TEngineApplicationParts::SetTextureFlipMode(bool noFlipCenter) { SetNoFlipCenter(noFlipCenter); }

void TEngineApplicationParts::RegisterAssetBuilders(TAssetManager& manager) {
    RegisterTextureAssetBuilders(manager);
    RegisterAnimationAssetBuilders(manager);
    RegisterScriptAssetBuilder(manager);
}

}  // namespace CV50
