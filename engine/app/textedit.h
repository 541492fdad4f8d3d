#pragma once
// TTextEdit: a one-line text entry over a text window, with a blinking cursor,
// an optional password mask, a maximum length and characters it swallows. The
// edits of one dialog form a tab ring.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sys/clock.h"
#include "engine/app/textwindow.h"

namespace CV50 {

class TTextEdit;
using TTextEditRing = std::vector<TTextEdit*>;

class TTextEdit : public TText {
public:
    // Kinds of Allow.
    enum : int32_t { kInsert = 0, kRemoveOrMove = 1, kEnter = 2, kTab = 3, kPaste = 4, kRefused = 5 };

    TTextEdit();
    ~TTextEdit() override;

    static TWindow* Create();
    static TWindowFactory GetFactory() { return &TTextEdit::Create; }

    TString GetClassName() const override { return TString("TTextEdit"); }
    bool IsKindOf(TWindowFactory token) const override { return token == GetFactory() || TText::IsKindOf(token); }
    bool OnActivate() override;
    void Init(const TWindowStyle& style) override;
    void Draw() override;
    bool OnAnimate() override;
    bool OnChar(const TString& text) override;
    bool OnKeyDown(int8_t key, int32_t flags) override;
    void SetText(const TString& text) override;
    TString GetText() const override { return text_; }

    virtual bool Allow(int32_t kind, uint32_t character);

    void SetPassword(bool on);
    void SetIgnore(const TString& characters) { ignore_ = characters; }
    void SetMaxLength(int32_t length) { maxLength_ = length; }
    void SetUtf8(bool on) { utf8_ = on ? 1 : 0; }
    int32_t GetCursor() const { return cursor_; }
    void Backspace();
    void UpdateDisplay();
    void Register();
    // Pastes this text as if it came from the clipboard.
    bool PasteText(const TString& clip);
    const std::shared_ptr<TTextEditRing>& GetRing() const { return ring_; }
    // The text as shown (masked, with the cursor tag).
    TString GetShownText() const { return shown_; }

private:
    void Post();
    bool InsertChar(uint32_t character);
    friend class TTextSpider;

    int32_t maxLength_ = 10;
    std::shared_ptr<TTextEditRing> ring_;
    TString text_;
    int32_t cursor_ = 0;
    uint8_t utf8_ = 1;
    uint8_t password_ = 0;
    uint8_t cursorShown_ = 0;
    TString ignore_;
    TClockPtr clock_;
    TString shown_;
};

// Looks for a ring to join in a dialog's subtree.
class TTextSpider : public TWindowSpider {
public:
    explicit TTextSpider(TTextEdit* edit) : edit_(edit) {}
    bool Visit(TWindow* window) override;
    bool found = false;

private:
    TTextEdit* edit_;
};

}  // namespace CV50
