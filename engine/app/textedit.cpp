/*
 * Keeps the real text and a cursor index apart from the string on screen. OnChar takes typed
 * characters, OnKeyDown takes moves, deletes and pastes, and a change to the text ends in
 * UpdateDisplay, which adds the mask and the cursor tag and hands the result to the base text
 * window. Allow is the virtual hook through which a subclass can veto or observe input. Register
 * needs a modal parent, so several entry points repeat it until the edit sits in a tab ring.
 */
#include "engine/app/textedit.h"

#include <algorithm>

#include "engine/app/application.h"
#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowstyle.h"
#include "engine/foundation/configload.h"
#include "engine/render/textgraphic.h"

namespace CV50 {

namespace {
// With these held a key is a command, not typing.
constexpr int32_t kModBlocking = kEventFlagCtrl | kEventFlagAlt | kEventFlagExtended;
}  // namespace

TTextEdit::TTextEdit() : clock_(TClock::Create()) {
    clock_->Resume();
    SetFocusable(true);
}

TTextEdit::~TTextEdit() {
    // The ring is shared and holds plain pointers, so a dying edit takes itself out; otherwise Tab
    // in a sibling could reach a deleted window.
    if (ring_) ring_->erase(std::remove(ring_->begin(), ring_->end(), this), ring_->end());
}

TWindow* TTextEdit::Create() { return new TTextEdit(); }

bool TTextEdit::OnActivate() {
    Register();
    return TText::OnActivate();
}

void TTextEdit::Init(const TWindowStyle& style) {
    Register();
    const bool password = style.GetBool("password", false);
    const int length = style.GetInt("length", 10);
    const TString ignore = style.GetString("ignore", TString());
    utf8_ = style.GetBool("utf8", true) ? 1 : 0;
    const bool translate = GetLabelTranslation();
    // The switch is global, so it is off just for the base Init and then restored. An initial text
    // "#5" stays "#5" instead of becoming "5".
    SetLabelTranslation(false);
    if (password) SetPassword(true);
    TText::Init(style);
    // The label is the first text.
    SetText(label_);
    SetLabelTranslation(translate);
    // Set after the initial text, and SetText does not check it, so a longer label is kept whole
    // and the limit applies to later input.
    maxLength_ = length;
    ignore_ = ignore;
}

void TTextEdit::Draw() {
    Register();
    TText::Draw();
}

bool TTextEdit::OnAnimate() {
    UpdateDisplay();
    return true;
}

bool TTextEdit::Allow(int32_t kind, uint32_t character) {
    switch (kind) {
        case kInsert: {
            const bool glyph = graphic_ == nullptr || graphic_->HasGlyph(character, true);
            if (text_.Length() < maxLength_ && glyph) return true;
            // Reports the refusal to an override through the virtual call; this base version
            // answers kRefused with false, so it nests one level.
            Allow(kRefused, character);
            return false;
        }
        case kRemoveOrMove:
        case kPaste: return true;
        default: return false;
    }
}

void TTextEdit::SetText(const TString& text) {
    text_ = text;
    cursor_ = text_.Length();
    UpdateDisplay();
}

void TTextEdit::SetPassword(bool on) {
    password_ = on ? 1 : 0;
    UpdateDisplay();
}

void TTextEdit::Backspace() {
    if (cursor_ <= 0) return;
    text_.Erase(cursor_ - 1, 1);
    --cursor_;
    UpdateDisplay();
}

void TTextEdit::UpdateDisplay() {
    TString shown;
    if (password_ != 0)
        for (int i = 0; i < text_.Length(); ++i) shown += TString("*");
    else
        shown = text_;
    TWindowManager* manager = GetWindowManager();
    if (manager != nullptr && manager->GetFocus() == this) {
        // Hidden for the first 401 units of each 800, shown for the rest: time 1000 leaves 200,
        // hidden; time 1300 leaves 500, shown.
        const uint8_t visible = (clock_->GetTime() % 800) < 401 ? 0 : 1;
        if (visible != cursorShown_) {
            cursorShown_ = visible;
            manager->Invalidate();
        }
        if (visible != 0) shown = shown.Mid(0, cursor_) + TString("<cursor>") + shown.Mid(cursor_);
    }
    shown_ = shown;
    // Must be the base version: this class's SetText would store the decorated string as the text
    // and call back here without end.
    TText::SetText(shown);
}

bool TTextSpider::Visit(TWindow* window) {
    if (TTextEdit* other = WindowCast<TTextEdit>(window); other != nullptr && other != edit_) {
        if (other->ring_ && std::find(other->ring_->begin(), other->ring_->end(), edit_) != other->ring_->end())
            return true;
        // An edit without a ring starts one with itself, then the newcomer is appended, so Tab
        // follows the order of joining. Returning false, here and at each level above, ends the
        // search at the first match.
        if (!other->ring_) other->ring_ = std::make_shared<TTextEditRing>(TTextEditRing{other});
        edit_->ring_ = other->ring_;
        edit_->ring_->push_back(edit_);
        found = true;
        return false;
    }
    window->Visit(*this);
    return !found;
}

void TTextEdit::Register() {
    if (ring_) return;
    TModalWindow* modal = GetModalParent();
    // ring_ stays null here, which is what makes the next Register try again.
    if (modal == nullptr) return;
    SetAnimPeriod(200, TAnimTask::kPeriodFromNow);
    TTextSpider spider(this);
    modal->Visit(spider);
    if (!spider.found) ring_ = std::make_shared<TTextEditRing>(TTextEditRing{this});
}

void TTextEdit::Post() {
    if (TWindowManager* manager = GetWindowManager()) manager->PostMessage(new TMessage(kTextEditChanged, GetName()));
}

bool TTextEdit::InsertChar(uint32_t c) {
    if (ignore_.FindChar(c) >= 0) {
        // An ignored character counts as handled, so HandleEvent does not offer it to the parent;
        // the message goes out although the text is unchanged.
        Post();
        return true;
    }
    if (!Allow(kInsert, c)) return false;
    text_.Insert(cursor_, TString::FromChar(c));
    ++cursor_;
    UpdateDisplay();
    Post();
    return true;
}

bool TTextEdit::OnChar(const TString& text) {
    Register();
    if (text.IsEmpty()) return false;
    const uint32_t c = text.CharAt(0);
    switch (c) {
        case kKeyEscape: return false;
        case kKeyEnter:
            if (Allow(kEnter, c)) {
                Post();
                return true;
            }
            return false;
        case kKeyTab: {
            if (Allow(kTab, c)) {
                Post();
                return true;
            }
            if (!ring_ || ring_->empty()) return false;
            const auto self = std::find(ring_->begin(), ring_->end(), this);
            const size_t n = ring_->size();
            // An edit missing from the ring counts as index 0. In a ring of three, index 2 tries
            // 0, then 1, then itself, skipping inactive edits.
            size_t at = self == ring_->end() ? 0 : static_cast<size_t>(self - ring_->begin());
            for (size_t i = 0; i < n; ++i) {
                at = (at + 1) % n;
                TTextEdit* next = (*ring_)[at];
                if (next->IsActive()) {
                    if (TWindowManager* manager = GetWindowManager()) manager->SetFocus(next);
                    break;
                }
            }
            return false;
        }
        case kKeyBackspace:
            if (cursor_ == 0) {
                Allow(kRefused, c);
                return false;
            }
            if (!Allow(kRemoveOrMove, c)) return false;
            Backspace();
            Post();
            return true;
        default: break;
    }
    if (c > 127 && utf8_ == 0 && password_ == 0) return false;
    if (c >= 32) return InsertChar(c);
    Post();
    return true;
}

bool TTextEdit::PasteText(const TString& clip) {
    if (!Allow(kPaste, 0) || clip.IsEmpty() || (utf8_ == 0 && !clip.IsAscii())) return false;
    TString result = clip.Mid(0, maxLength_);
    for (int i = 0; i < ignore_.Length(); ++i) {
        const uint32_t c = ignore_.CharAt(i);
        for (int at = result.FindChar(c); at >= 0; at = result.FindChar(c)) result.Erase(at, 1);
    }
    // Backwards, so that an erase does not shift the characters still to be checked.
    for (int i = result.Length() - 1; i >= 0; --i)
        if (result.CharAt(i) < 32) result.Erase(i, 1);
    // A paste replaces the whole text instead of inserting at the cursor.
    SetText(TString());
    if (result.NotEmpty()) SetText(result);
    return true;
}

bool TTextEdit::OnKeyDown(int8_t key, int32_t flags) {
    Register();
    const bool blocked = (flags & kModBlocking) != 0;
    switch (key) {
        case kKeyLeft:
        case kKeyRight: {
            const bool left = key == kKeyLeft;
            if (left ? cursor_ == 0 : cursor_ >= text_.Length()) {
                Allow(kRefused, 0);
                return !blocked;
            }
            if (!Allow(kRemoveOrMove, 0)) return !blocked;
            cursor_ += left ? -1 : 1;
            UpdateDisplay();
            return true;
        }
        case kKeyDelete:
            if (cursor_ >= text_.Length()) {
                Allow(kRefused, 0);
                return true;
            }
            text_.Erase(cursor_, 1);
            UpdateDisplay();
            return true;
        case kKeyPaste:
            return PasteText(GetApplication() != nullptr ? GetApplication()->GetClipboardText() : TString());
        default: break;
    }
    if ((key == 'V' || key == 'v') && (flags & kEventFlagCtrl) != 0)
        return PasteText(GetApplication() != nullptr ? GetApplication()->GetClipboardText() : TString());
    if (key > 90) return false;
    // Plain keys up to 90 are claimed here so that parents do not act on typing; with a modifier
    // they go on as commands.
    return !blocked;
}

}  // namespace CV50
