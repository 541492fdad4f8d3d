/*
 * Fills two tables of hooks with the widget factories and small lambdas, then hands them to the
 * window script and the modal windows, which can create and drive widgets through them. The
 * lambdas cast without a check, so a caller has to test a window against the matching class token
 * first.
 */
#include "engine/app/widgets.h"

#include "engine/app/button.h"
#include "engine/app/imagewindow.h"
#include "engine/app/modalwindow.h"
#include "engine/app/script.h"
#include "engine/app/slider.h"
#include "engine/app/textedit.h"
#include "engine/app/textwindow.h"
#include "engine/app/windowscript.h"
#include "engine/render/texture.h"

namespace CV50 {

namespace {
TButton* AsButton(TWindow* w) { return static_cast<TButton*>(w); }
}  // namespace

void InstallWidgets() {
    TWindowScriptHooks hooks;
    hooks.sliderFactory = TSlider::GetFactory();
    hooks.imageFactory = TImage::GetFactory();
    hooks.buttonFactory = TButton::GetFactory();
    hooks.textFactory = TText::GetFactory();
    hooks.textEditFactory = TTextEdit::GetFactory();
    // The same function pointer as the factory serves as class token: IsKindOf compares addresses
    // up the class chain, so a text edit also passes as text.
    hooks.textToken = TText::GetFactory();
    hooks.buttonToken = TButton::GetFactory();
    hooks.imageToken = TImage::GetFactory();
    hooks.layeredToken = TLayeredWindow::GetFactory();
    // Virtual, so a text edit gives its real text, not the masked one.
    hooks.getText = [](TWindow* w) { return static_cast<TText*>(w)->GetText(); };
    hooks.setText = [](TWindow* w, const TString& v) { static_cast<TText*>(w)->SetText(v); };
    // A button's caption lives in a descendant named "label"; without one this gives an empty
    // string.
    hooks.getButtonLabel = [](TWindow* w) { return GetWindowLabel(w); };
    hooks.setButtonLabel = [](TWindow* w, const TString& v) { SetWindowLabel(w, v); };
    hooks.getToggleState = [](TWindow* w) { return AsButton(w)->GetToggleState(); };
    hooks.setToggleState = [](TWindow* w, bool on) { AsButton(w)->SetToggleState(on); };
    hooks.setLuaAction = [](TWindow* w, TLuaFunction* f) { AsButton(w)->SetAction(new TButton::LuaAction(f)); };
    hooks.setBitmap = [](TWindow* w, const TTexturePtr& texture, float mode) {
        auto* image = static_cast<TImage*>(w);
        // A mode of 0 or less keeps the image's present scale.
        image->SetTexture(texture, mode > 0.0f ? mode : image->GetScale());
    };
    hooks.imageHasTexture = [](TWindow* w) { return static_cast<bool>(static_cast<TImage*>(w)->GetTexture()); };
    hooks.selectLayer = [](TWindow* w, int32_t index) { static_cast<TLayeredWindow*>(w)->ShowLayer(index); };
    // The sound subsystem is a stand-in: nothing plays.
    hooks.playSound = [](const TString&) {};
    SetWindowScriptHooks(hooks);

    TModalButtonHooks buttons;
    buttons.buttonToken = TButton::GetFactory();
    buttons.press = [](TWindow* w) {
        AsButton(w)->Press();
        return true;
    };
    buttons.click = [](TWindow* w) { AsButton(w)->Click(); };
    SetModalButtonHooks(buttons);
}

}  // namespace CV50
