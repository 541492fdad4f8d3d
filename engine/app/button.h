#pragma once
// TButton: push, toggle and radio buttons. A button is a layered window whose
// layers hold one image per visual state; a press posts kButtonPress, may
// close its dialog, act as the dialog's default or cancel button, switch the
// other radio buttons of its group off and run a Lua command.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/app/screenwindow.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TLuaFunction;
class TSound;

// Button flag bits in the window flag word.
enum : uint32_t {
    kButtonBeginGroup = 0x8,
    kButtonSendToParent = 0x10000,
    kButtonClose = 0x20000,
    kButtonDefault = kWindowDefault,  // what Enter and Escape look for in the dialog
    kButtonCancel = kWindowCancel,
};

class TButton : public TLayeredWindow {
public:
    enum : int32_t { kPush = 0, kToggle = 1, kRadio = 2 };
    enum : int32_t { kNormal = 0, kPressed = 1, kHover = 2 };

    class Action {
    public:
        virtual ~Action() = default;
        virtual void Run(TWindow* window) = 0;
    };
    // Runs a Lua function through the window manager's script.
    class LuaAction : public Action {
    public:
        explicit LuaAction(TLuaFunction* function);
        ~LuaAction() override;
        void Run(TWindow* window) override;

    private:
        TLuaFunction* function_;
    };

    TButton();
    ~TButton() override;

    static TWindow* Create();
    static TWindowFactory GetFactory() { return &TButton::Create; }

    TString GetClassName() const override { return TString("TButton"); }
    bool IsKindOf(TWindowFactory token) const override {
        return token == GetFactory() || TLayeredWindow::IsKindOf(token);
    }
    bool OnActivate() override;
    void Init(const TWindowStyle& style) override;
    void PostChildrenInit(const TWindowStyle& style) override;
    bool OnMouseDown(TWindowPoint point) override;
    bool OnMouseUp(TWindowPoint point) override;
    bool OnMouseMove(TWindowPoint point) override;
    bool OnMouseLeave() override;

    // The user's click; true while the button stays hot.
    virtual bool Click();
    virtual void ShowState(int32_t state, int32_t oldState);
    virtual void SetState(int32_t state);

    // True when the press is finished with (the action removed the button).
    bool Press();
    void Toggle() { SetToggleState(!on_); }
    void SetToggleState(bool on);
    bool GetToggleState() const { return on_; }
    void SetType(int32_t type) { type_ = static_cast<int8_t>(((type & 0xf) ^ 8) - 8); }
    int32_t GetType() const { return type_; }
    int32_t GetState() const { return state_; }
    // Takes ownership.
    void SetAction(Action* action);
    // Slot 1 the click sound, slot 2 the rollover sound; empty for none.
    void LoadSound(int slot, const TString& name);
    // Copies the texture's pixels; a texture that cannot be locked leaves no mask.
    void LoadMask(const boost::shared_ptr<class TTexture>& texture);
    // The mask itself (pixels as blue, green, red, alpha bytes).
    void SetMask(std::vector<uint32_t> pixels, int32_t width, int32_t height);
    // The point (button coordinates) is in the rectangle and on the mask.
    bool HitTest(TWindowPoint point) const;

private:
    bool Hit(TWindowPoint point);

    int8_t type_ = kPush;
    int8_t state_ = kNormal;
    bool on_ = false;
    std::unique_ptr<Action> action_;
    boost::shared_ptr<TSound> sounds_[3];
    std::vector<uint32_t> mask_;
    int32_t maskWidth_ = 0;
    int32_t maskHeight_ = 0;
};

// Switches the other members of a radio group off.
class TRadioButtonSpider : public TWindowSpider {
    friend class TButton;

public:
    explicit TRadioButtonSpider(TButton* button) : button_(button) {}
    bool Visit(TWindow* window) override;
    int pass = 0;

private:
    TWindow* groupStart_ = nullptr;
    TButton* button_;
    bool inGroup_ = false;
};

}  // namespace CV50
