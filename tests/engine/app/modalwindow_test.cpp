/*
 * Exercises a modal window's keyboard, message, focus and child bookkeeping without an application
 * object. The fixture pushes a recording modal window onto a real window manager, and the tests
 * call its handlers directly or feed it engine events. Results are read from three places: what
 * the recorder noted, the messages waiting in the manager's queue, and the log file in a scratch
 * folder. Nothing drains the queue between steps, so button presses add up over a test.
 */
#include "engine/app/modalwindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/app/button.h"
#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Records what reaches the modal window itself; messages it records are
// handled (and so deleted by the sender).
class RecordingModal : public TModalWindow {
public:
    // Recorded before the base class acts, so a character counts as arrived whatever the base
    // answers. One swallowed earlier, in HandleEvent, never gets here.
    bool OnChar(const TString& text) override {
        chars.push_back(text);
        return TModalWindow::OnChar(text);
    }
    // The base class goes first, so only messages it declines are recorded. Type and name are
    // copied because the message itself does not outlive the call once it is reported as handled.
    bool OnMessage(TMessage* message) override {
        if (TModalWindow::OnMessage(message)) return true;
        messages.emplace_back(message->GetType(), message->GetName());
        return true;
    }
    std::vector<TString> chars;
    std::vector<std::pair<int32_t, TString>> messages;
};

// A button action that removes its own button: the press is then finished
// with (TButton::Press answers true).
class RemoveButtonAction : public TButton::Action {
public:
    // The button is still in the middle of its own press here, so it is detached first and then
    // handed to the manager instead of being deleted on the spot.
    void Run(TWindow* window) override {
        window->GetParent()->RemoveChild(window);
        GetWindowManager()->SafeDestroyWindow(window);
    }
};

class ModalWindow : public ::testing::Test {
protected:
    // The process id keeps runs going on at the same time apart, and remove_all clears what an
    // earlier run with the same id may have left. The log folder is set before the manager exists,
    // so whatever it logs lands there.
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("hvmodal_test_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetLogFolder(folder_.string().c_str());
        manager_ = new TWindowManager();
        modal_ = new RecordingModal();
        manager_->PushModal(modal_);
    }
    // modal_ dies with the manager and must not be touched afterwards. The log is pointed away
    // from the folder before the folder is removed.
    void TearDown() override {
        delete manager_;  // pops and deletes the modal stack
        SetLogFolder(nullptr);
        fs::remove_all(folder_);
    }
    // A log file that was never written reads as empty text.
    std::string LogText() const {
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The flags are added to the button's defaults, not put in their place, so a new button keeps
    // the visible flag it needs to count as active.
    TButton* AddButton(const char* name, uint32_t flags) {
        auto* b = new TButton();
        b->SetName(TString(name));
        b->SetFlags(b->GetFlags() | flags);
        modal_->AddChild(b, false);
        return b;
    }
    static EngineEvent Event(int32_t type, int32_t param, int32_t flags = 0) {
        EngineEvent e;
        e.type = type;
        e.param = param;
        e.flags = flags;
        return e;
    }
    // The kButtonPress messages queued in the manager, by button name.
    std::vector<TString> Presses() const {
        std::vector<TString> names;
        // Only looks at the queue and leaves the messages in it, so repeated calls also return the
        // earlier presses.
        for (TMessage* m : manager_->GetQueuedMessages())
            if (m->GetType() == kButtonPress) names.push_back(m->GetName());
        return names;
    }

    fs::path folder_;
    TWindowManager* manager_ = nullptr;
    RecordingModal* modal_ = nullptr;
};

TEST(ModalHotKeyText, Normalises) {
    // Modifiers come out in the fixed order shift, ctrl, alt, whatever order they were written in,
    // and "Control" is shortened to "ctrl". A single-character key becomes upper case and a longer
    // key name lower case. Only the last part is the key, so in "ctrl--" the key is the minus sign
    // itself. A lone "@" and empty text stay as they are.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Control-x", "ctrl-X"},
        {"ctrl-X", "ctrl-X"},
        {"Ctrl-S", "ctrl-S"},
        {"@s", "@S"},
        {"@F5", "@f5"},
        {"Shift-Enter", "shift-enter"},
        {"alt-Shift-CONTROL-a", "shift-ctrl-alt-A"},
        {"x", "X"},
        {"@", "@"},
        {"ctrl--", "ctrl--"},
        {"F10", "f10"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TModalWindow::NormalizeHotKey(c.in), TString(c.out)) << c.in;
}

TEST_F(ModalWindow, HotKeysMatchModifiersOrAnyWithAt) {
    // No button has any of these names. OnKeyDown still answers true for a match, because a bound
    // key is used up whether or not its button exists.
    modal_->SetHotKey("Control-x", "cut");
    modal_->SetHotKey("@f", "find");
    modal_->SetHotKey("F2", "rename");
    struct Case {
        int key;
        int32_t flags;
        bool fires;
    } cases[] = {
        {'X', kEventFlagCtrl, true},
        {'X', 0, false},
        {'X', kEventFlagCtrl | kEventFlagShift, false},
        {'F', 0, true},
        {'F', kEventFlagShift | kEventFlagAlt, true},
        {kKeyF1 + 1, 0, true},
        {'G', kEventFlagCtrl, false},
    };
    for (const Case& c : cases) {
        // A hot key that fires leaves this flag set, so it is cleared before each case; otherwise
        // a case that must not fire would read the previous one's value.
        manager_->SetSwallowNextChar(false);
        EXPECT_EQ(modal_->OnKeyDown(static_cast<int8_t>(c.key), c.flags), c.fires) << c.key << "/" << c.flags;
        EXPECT_EQ(manager_->GetSwallowNextChar(), c.fires);
    }
    // "@F" and the earlier "@f" normalise to the same text, so the empty button name removes that
    // binding and two of the three remain.
    modal_->SetHotKey("@F", "");  // unbinds the same normalised text
    EXPECT_FALSE(modal_->OnKeyDown('F', 0));
    EXPECT_EQ(modal_->GetHotKeys().size(), 2u);
}

TEST_F(ModalWindow, MissingHotKeyButtonIsLoggedAndItsCharacterSwallowed) {
    // Two ways to miss: "ok" names no window at all, while "plain" names a child that is not a
    // button.
    modal_->SetHotKey("ctrl-x", "ok");
    TWindow* notAButton = new TWindow();
    notAButton->SetName("plain");
    modal_->AddChild(notAButton, false);
    modal_->SetHotKey("@p", "plain");

    // The key press arms the swallowing, which takes the one character event that follows it.
    // Without that, the letter of a hot key would also arrive as typed text.
    EXPECT_TRUE(modal_->HandleEvent(Event(kEventKeyDown, 'X', kEventFlagCtrl), false));
    EXPECT_TRUE(modal_->HandleEvent(Event(kEventChar, 'x'), false));  // swallowed
    EXPECT_TRUE(modal_->chars.empty());
    modal_->HandleEvent(Event(kEventChar, 'y'), false);  // only the one
    ASSERT_EQ(modal_->chars.size(), 1u);
    EXPECT_EQ(modal_->chars[0], TString("y"));

    EXPECT_TRUE(modal_->OnKeyDown('P', 0));  // a window that is no button counts as missing
    const std::string log = LogText();
    EXPECT_NE(log.find("ERROR: Hot key button not found. Button:'ok'"), std::string::npos);
    EXPECT_NE(log.find("ERROR: Hot key button not found. Button:'plain'"), std::string::npos);
}

TEST_F(ModalWindow, HotKeyClicksItsButton) {
    TButton* ok = AddButton("ok", 0);
    // A toggle button shows that a real click took place: its state flips, besides the press
    // message being queued.
    ok->SetType(TButton::kToggle);
    modal_->SetHotKey("alt-o", "ok");
    EXPECT_TRUE(modal_->OnKeyDown('O', kEventFlagAlt));
    EXPECT_TRUE(ok->GetToggleState());
    EXPECT_EQ(Presses(), std::vector<TString>{TString("ok")});
}

TEST_F(ModalWindow, EnterAndEscapePressDefaultAndCancelButtonsAndSendDefaultActionUnlessFinished) {
    const TString enter = TString::FromChar(13), escape = TString::FromChar(27);
    // An ordinary character is not handled here and produces no default action.
    EXPECT_FALSE(modal_->OnChar("a"));
    EXPECT_TRUE(modal_->messages.empty());

    // No buttons at all.
    EXPECT_TRUE(modal_->OnChar(enter));
    ASSERT_EQ(modal_->messages.size(), 1u);
    EXPECT_EQ(modal_->messages[0].first, kDefaultAction);
    EXPECT_TRUE(modal_->messages[0].second.IsEmpty());

    // Active buttons whose press is not finished with (a plain press answers
    // false): the press, and the dialog still hears kDefaultAction.
    TButton* ok = AddButton("ok", kWindowDefault);
    TButton* cancel = AddButton("cancel", kWindowCancel);
    modal_->messages.clear();
    // Enter looks for the button flagged kWindowDefault and Escape for the one flagged
    // kWindowCancel. The follow-up message is kDefaultAction for both keys, so only the queued
    // presses tell them apart.
    EXPECT_TRUE(modal_->OnChar(enter));
    EXPECT_TRUE(modal_->OnChar(escape));
    EXPECT_EQ(Presses(), (std::vector<TString>{TString("ok"), TString("cancel")}));
    ASSERT_EQ(modal_->messages.size(), 2u);
    EXPECT_EQ(modal_->messages[0].first, kDefaultAction);
    EXPECT_EQ(modal_->messages[1].first, kDefaultAction);

    // A hidden default button is not active: no press, kDefaultAction.
    ok->SetFlags(ok->GetFlags() & ~kWindowVisible);
    modal_->messages.clear();
    EXPECT_TRUE(modal_->OnChar(enter));
    // Still the two presses from the step before, so the hidden button added none.
    EXPECT_EQ(Presses().size(), 2u);
    ASSERT_EQ(modal_->messages.size(), 1u);
    EXPECT_EQ(modal_->messages[0].first, kDefaultAction);

    // A press that removes its button is finished with: nothing more.
    cancel->SetAction(new RemoveButtonAction());
    modal_->messages.clear();
    EXPECT_TRUE(modal_->OnChar(escape));
    EXPECT_TRUE(modal_->messages.empty());
    EXPECT_EQ(modal_->FindByName(TString("cancel")), nullptr);
}

TEST_F(ModalWindow, MessagesCloseByNameAndFollowLinks) {
    // These messages live on the stack and go straight to OnMessage, so no sender deletes them.
    // The calls name TModalWindow explicitly to get past the recorder's override, which would
    // answer true to everything.
    TMessage closeUnnamed(kCloseWindow, TString());
    TMessage link(kGeneric, TString("http=example.invalid/page"));
    TMessage emptyLink(kButtonPress, TString("http="));
    TMessage other(kButtonPress, TString("ok"));
    EXPECT_FALSE(static_cast<TModalWindow*>(modal_)->TModalWindow::OnMessage(&closeUnnamed));  // left to the script
    EXPECT_TRUE(modal_->TModalWindow::OnMessage(&link));  // no application here: nothing opens
    EXPECT_TRUE(modal_->TModalWindow::OnMessage(&emptyLink));
    EXPECT_FALSE(modal_->TModalWindow::OnMessage(&other));

    // Closing by id text pops that window and everything above it, and each
    // popped window announces itself once deleted.
    auto* middle = new TModalWindow();
    auto* top = new TModalWindow();
    manager_->PushModal(middle);
    manager_->PushModal(top);
    // The ids are copied while the windows still exist; DeleteGivenUp destroys both further down.
    const TString middleId = middle->GetIdText(), topId = top->GetIdText();
    TMessage close(kCloseWindow, middleId);
    // The message goes to the top window but names the one below it, so a window can close
    // another. Both leave the stack at once, and modal_ is on top again with its clock running.
    EXPECT_TRUE(top->OnMessage(&close));
    EXPECT_EQ(manager_->GetTopModal(), modal_);
    EXPECT_FALSE(modal_->GetClock()->IsPaused());
    // Counted after the close but before the deletion, so the difference is exactly the two
    // closing notices. Their order is left open, which is why each id is searched for.
    const size_t before = manager_->GetQueuedMessageCount();
    manager_->DeleteGivenUp();
    std::vector<TString> closed;
    for (TMessage* m : manager_->GetQueuedMessages())
        if (m->GetType() == kModalClosed) closed.push_back(m->GetName());
    EXPECT_EQ(manager_->GetQueuedMessageCount(), before + 2);
    EXPECT_NE(std::find(closed.begin(), closed.end(), middleId), closed.end());
    EXPECT_NE(std::find(closed.begin(), closed.end(), topId), closed.end());
}

TEST_F(ModalWindow, TrackedCoveringAndFocusBookkeeping) {
    TWindow* a = new TWindow();
    TWindow* b = new TWindow();
    modal_->AddChild(a, false);
    modal_->AddChild(b, false);

    modal_->AddTracked(a);
    // Adding the same window twice keeps one entry, so two windows make a size of 2.
    modal_->AddTracked(a);
    modal_->AddTracked(b);
    EXPECT_EQ(modal_->GetTracked().size(), 2u);
    // Cleared first, so that the flag seen below can only come from the removal.
    modal_->SetTrackedChanged(false);
    modal_->RemoveTracked(a);
    EXPECT_TRUE(modal_->IsTrackedChanged());
    EXPECT_FALSE(modal_->IsTracked(a));

    // The covering flag on the modal window stands for all its covering children: it stays while b
    // still covers and goes only with the last one.
    modal_->SetCovering(a, true);
    modal_->SetCovering(b, true);
    EXPECT_NE(modal_->GetFlags() & kWindowCovering, 0u);
    modal_->SetCovering(a, false);
    EXPECT_NE(modal_->GetFlags() & kWindowCovering, 0u);
    modal_->SetCovering(b, false);
    EXPECT_EQ(modal_->GetFlags() & kWindowCovering, 0u);

    // The focus is in this modal window (it was pushed): the remembered
    // window takes it at once; a press moves it back there.
    modal_->SetFocusWindow(a);
    EXPECT_EQ(manager_->GetFocus(), a);
    manager_->SetFocus(b);
    EXPECT_TRUE(modal_->OnMouseDown({0, 0}));
    EXPECT_EQ(manager_->GetFocus(), a);
    EXPECT_FALSE(modal_->OnMouseDown({0, 0}));  // already there
}

TEST_F(ModalWindow, ClassIdentityAndDestructionOfTrackedChildren) {
    // The factory function makes no object for this class, yet its class identity still works for
    // the kind tests below.
    EXPECT_EQ(TModalWindow::Create(), nullptr);
    EXPECT_TRUE(modal_->IsKindOf(TModalWindow::GetFactory()));
    EXPECT_TRUE(modal_->IsKindOf(TWindow::GetFactory()));
    EXPECT_TRUE(modal_->IsOfType(TWindow::GetFactory()));
    EXPECT_NE(modal_->GetFlags() & kWindowModal, 0u);
    // The recorder does not override the class name, so it reports its base class.
    EXPECT_EQ(modal_->GetClassName(), TString("TModalWindow"));

    // A modal window deleted with tracked and covering children.
    auto* lone = new TModalWindow();
    // The grandchild is tracked by the modal window but owned through the child, so destroying the
    // tree has to cope with tracked windows at both depths.
    TWindow* child = new TWindow();
    TWindow* grandchild = new TWindow();
    lone->AddChild(child, false);
    child->AddChild(grandchild, false);
    lone->AddTracked(child);
    lone->AddTracked(grandchild);
    lone->SetCovering(child, true);
    delete lone;  // sanitizers report any use of freed state
    // This window was never pushed, so its closing notice comes from the deletion alone. modal_ is
    // still alive and cannot be the source.
    bool posted = false;
    for (TMessage* m : manager_->GetQueuedMessages()) posted |= m->GetType() == kModalClosed;
    EXPECT_TRUE(posted);
}

}  // namespace
}  // namespace CV50
