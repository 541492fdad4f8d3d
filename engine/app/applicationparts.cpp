#include "engine/app/applicationparts.h"

#include <memory>

#include "engine/app/platformdata.h"
#include "engine/app/screenwindow.h"
#include "engine/app/script.h"
#include "engine/app/standin_gamestate.h"
#include "engine/app/textwindow.h"
#include "engine/app/widgets.h"
#include "engine/app/windowscript.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/animationatlas.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/textgraphic.h"
#include "engine/render/texture.h"

namespace CV50 {

namespace {

// The statistics overlay's text object, made on the first overlay frame and
// released with the renderer.
std::unique_ptr<TTextGraphic> gOverlayText;

void DrawOverlayText(const TString& text) {
    if (!gOverlayText) {
        gOverlayText = std::make_unique<TTextGraphic>(TString(), 512, 512, 0, TString(), 16, TColor(1, 0, 0, 1));
    }
    gOverlayText->SetText(text);
    gOverlayText->Draw(TVec2(0, 0), 512, 1.0f, 1.0f, false);
}

}  // namespace

TEngineApplicationParts::~TEngineApplicationParts() { gOverlayText.reset(); }

void TEngineApplicationParts::EnsureRenderer() { GetRenderer()->SetOverlayTextHook(&DrawOverlayText); }

void TEngineApplicationParts::SetRendererParameter(const TString& key, const TString& value) {
    GetRenderer()->SetParameter(key, value);
}

void TEngineApplicationParts::ResetClipRect(int32_t width, int32_t height) {
    TRenderer* renderer = GetRenderer();
    renderer->PopClipRect();
    renderer->PushClipRect(TRect(0, 0, width, height));
}

bool TEngineApplicationParts::IsDeviceUsable() {
    TRendererImpl* impl = GetRendererImpl();
    return impl == nullptr || impl->IsDeviceOk();
}

void TEngineApplicationParts::DeleteRenderer() {
    gOverlayText.reset();
    ReleaseRenderer();
}

void TEngineApplicationParts::InstallWindowScript(TWindowManager* manager) {
    // The widget classes go into the script's seams before the script exists.
    InstallWidgets();
    // The application has loaded its string tables by now: labels are looked up.
    SetLabelTranslation(true);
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
    InstallAnimationAtlasHooks();
    RegisterScriptAssetBuilder(manager);
}

}  // namespace CV50
