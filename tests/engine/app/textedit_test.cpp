/*
 * Types, pastes and moves through text edits inside a 400 x 300 modal dialog, and checks the
 * resulting text, the caret's timing and the focus. The fixture pushes the dialog onto a window
 * manager before a test adds its edits. The tests call OnChar, OnKeyDown and PasteText directly;
 * their result tells whether the edit took the input, which is not the same as whether the text
 * changed.
 */
#include "engine/app/textedit.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/sys/clock.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/windowmanager.h"

namespace CV50 {
namespace {

class TextEdit : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = std::make_unique<TWindowManager>();
        dialog_ = new TModalWindow();
        dialog_->SetSize(400, 300);
        manager_->PushModal(dialog_);
    }
    // Without a parent the edit goes into the fixture's dialog. Register follows AddChild, so the
    // edit already sits in the dialog whose tab ring it shares.
    TTextEdit* Add(TWindow* parent = nullptr) {
        auto* e = new TTextEdit();
        (parent != nullptr ? parent : dialog_)->AddChild(e, false);
        e->Register();
        return e;
    }
    static TString U(uint32_t c) { return TString::FromChar(c); }
    std::unique_ptr<TWindowManager> manager_;
    TModalWindow* dialog_ = nullptr;
};

// No maximum is set here, so ten is the default. Each accepted character queues one message and
// the refused one none, hence the count of 10.
TEST_F(TextEdit, EleventhCharacterRefusedAtLengthTen) {
    TTextEdit* e = Add();
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(e->OnChar(TString("a")));
    EXPECT_FALSE(e->OnChar(TString("b")));
    EXPECT_EQ(e->GetText(), TString("aaaaaaaaaa"));
    EXPECT_EQ(manager_->GetQueuedMessageCount(), 10u);
}

TEST_F(TextEdit, NonAsciiNeedsUtf8OrPassword) {
    TTextEdit* e = Add();
    e->SetUtf8(false);
    EXPECT_FALSE(e->OnChar(U(0xe9)));
    // One character that is not allowed refuses the whole paste; the harmless "x" does not get in
    // either.
    EXPECT_FALSE(e->PasteText(U(0xe9) + TString("x")));
    EXPECT_EQ(e->GetText(), TString());
    e->SetPassword(true);
    EXPECT_TRUE(e->OnChar(U(0xe9)));
    EXPECT_TRUE(e->OnChar(TString("z")));
    EXPECT_EQ(e->GetText(), U(0xe9) + TString("z"));
    // One star for each character, not for each byte of its encoding.
    EXPECT_EQ(e->GetShownText(), TString("**"));
}

// A paste replaces the old text and leaves the cursor behind the new one. From "ab\tc" the ignored
// b and the tab are dropped, which leaves "ac" and cursor 2.
TEST_F(TextEdit, PasteDropsIgnoredAndControlCharactersAndReplaces) {
    TTextEdit* e = Add();
    e->SetIgnore(TString("b"));
    e->SetText(TString("old"));
    EXPECT_TRUE(e->PasteText(TString("ab\tc")));
    EXPECT_EQ(e->GetText(), TString("ac"));
    EXPECT_EQ(e->GetCursor(), 2);
    EXPECT_TRUE(e->OnChar(TString("b")));  // swallowed, still answered
    EXPECT_EQ(e->GetText(), TString("ac"));
    e->SetMaxLength(3);
    // A paste that is too long is cut to the maximum and still succeeds, while a typed character
    // at the limit is refused.
    EXPECT_TRUE(e->PasteText(TString("12345")));
    EXPECT_EQ(e->GetText(), TString("123"));
}

// SetText leaves the cursor at the end. One step left puts it at 2, backspace takes the b and
// moves it to 1, and delete then takes the c.
TEST_F(TextEdit, CursorKeysBackspaceAndDelete) {
    TTextEdit* e = Add();
    e->SetText(TString("abc"));
    EXPECT_TRUE(e->OnKeyDown(-126, 0));  // left
    EXPECT_TRUE(e->OnChar(TString("\b")));
    EXPECT_EQ(e->GetText(), TString("ac"));
    EXPECT_TRUE(e->OnKeyDown(-1, 0));  // delete at the cursor
    EXPECT_EQ(e->GetText(), TString("a"));
    EXPECT_TRUE(e->OnKeyDown(-1, 0));  // at the end: refused, still handled
    EXPECT_EQ(e->GetText(), TString("a"));
    e->SetText(TString());
    // With nothing to erase, backspace is not taken; return and escape are not taken either.
    EXPECT_FALSE(e->OnChar(TString("\b")));
    EXPECT_FALSE(e->OnChar(TString("\r")));
    EXPECT_FALSE(e->OnChar(TString("\x1b")));
}

TEST_F(TextEdit, CaretBlinkRunsEvery200Ms) {
    // Engine time stands still, so only the clock's own time moves the blink.
    SetEngineTimeSource([]() -> uint32_t { return 5000; });
    // A destructor resets the time source even if the ASSERT below leaves the test early.
    struct Restore {
        ~Restore() { SetEngineTimeSource(nullptr); }
    } restore;
    TTextEdit* e = Add();
    const TClockPtr& clock = dialog_->GetClock();
    clock->SetTime(1000);
    TAnimTask* anim = e->GetAnim();
    ASSERT_TRUE(anim->IsReady(0));
    // The run at clock time 1000 sets the next one for 1200: 1199 is too soon, 1200 is already
    // due.
    dialog_->RunTasks(0);
    EXPECT_FALSE(anim->IsReady(0));  // not again in the next pass
    clock->SetTime(1199);
    EXPECT_FALSE(anim->IsReady(0));
    clock->SetTime(1200);
    EXPECT_TRUE(anim->IsReady(0));
}

// The edits of one dialog share a single ring object. The inner dialog has its own, although it is
// a child of the first, so the ring here holds three edits and not four.
TEST_F(TextEdit, TabRingWrapsAndKeepsToItsDialog) {
    TTextEdit* a = Add();
    TTextEdit* b = Add();
    TTextEdit* c = Add();
    auto* other = new TModalWindow();
    dialog_->AddChild(other, false);
    TTextEdit* elsewhere = Add(other);
    ASSERT_EQ(a->GetRing(), b->GetRing());
    ASSERT_EQ(a->GetRing(), c->GetRing());
    EXPECT_NE(a->GetRing(), elsewhere->GetRing());
    EXPECT_EQ(a->GetRing()->size(), 3u);
    manager_->SetFocus(a);
    a->OnChar(TString("\t"));
    EXPECT_EQ(manager_->GetFocus(), b);
    b->SetFlags(b->GetFlags() & ~kWindowVisible);  // inactive edits are skipped
    a->OnChar(TString("\t"));
    EXPECT_EQ(manager_->GetFocus(), c);
    // The last edit wraps round to the first.
    c->OnChar(TString("\t"));
    EXPECT_EQ(manager_->GetFocus(), a);
}

}  // namespace
}  // namespace CV50
