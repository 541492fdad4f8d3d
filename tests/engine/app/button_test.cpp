/*
 * Builds buttons from Lua creation tables, presses them through the mouse, keys or direct calls,
 * and checks the outcome. Results are read from the toggle state, the current layer, the window
 * manager's message queue, the live sounds and the messages that the waiting script took. One Lua
 * state serves the creation tables, the button commands and the checks, so globals set by a
 * command can be read back in C++. The fixture has to install the window script before a button is
 * made, because L_ comes from it.
 */
#include "engine/app/button.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/engineevent.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/script.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/app/windowstyle.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "tests/engine/app/nullapp.h"

namespace CV50 {
namespace {

// A captureless lambda is all that converts to a lua_CFunction, so the window to destroy is passed
// through this global. It must be set before the command runs.
TWindow* gDestroyTarget = nullptr;

// A null-backend application whose window script waits in a message loop
// (commands run there, the types of other messages are kept in "taken"), with
// a dialog over the screen.
class Button : public TNullAppTest {
protected:
    Button() : TNullAppTest("hvbutton_test_") {}

    void SetUp() override {
        StartApplication();
        ASSERT_NE(manager_, nullptr);
        screen_ = new TScreen();
        screen_->SetSize(800, 600);
        manager_->SetRoot(screen_);
        dialog_ = new TModalWindow();
        dialog_->SetSize(400, 300);
        screen_->AddChild(dialog_, false);
        // Being a child of the screen does not make the dialog modal; it has to be pushed as well.
        manager_->PushModal(dialog_);
        script_ = InstallWindowScript(manager_);
        ASSERT_EQ(manager_->GetScript(), script_);
        L_ = script_->GetMainState();
        // The chunk only creates the table and returns the function that loops for good on
        // WaitForMessage. The table is a global so that Taken can read it, and appending at #taken
        // + 1 keeps the order of arrival.
        ASSERT_EQ(script_->DoLuaString(
                      "taken = {}; return function() while true do taken[#taken + 1] = WaitForMessage().type end end"),
                  0);
    }
    // The types of the messages that reached the script.
    std::vector<int32_t> Taken() {
        std::vector<int32_t> out;
        lua_getglobal(L_, "taken");
        // Lua arrays count from 1. Each value is popped before the next turn, so the table is back
        // at index -1 whenever the length or an element is read.
        for (int i = 1; i <= static_cast<int>(lua_objlen(L_, -1)); ++i) {
            lua_rawgeti(L_, -1, i);
            out.push_back(static_cast<int32_t>(lua_tointeger(L_, -1)));
            lua_pop(L_, 1);
        }
        lua_pop(L_, 1);
        return out;
    }
    // A button from a Lua creation table, added to the parent.
    TButton* Make(const std::string& table, TWindow* parent = nullptr) {
        // The table goes through the global "win", which the next call overwrites, so the style is
        // read from it at once. A Lua error leaves its text on the stack, where the failure
        // message picks it up.
        EXPECT_EQ(luaL_dostring(L_, ("win = " + table).c_str()), 0) << lua_tostring(L_, -1);
        lua_getglobal(L_, "win");
        TLuaTable t(L_);
        TWindowStyle style(&t);
        auto* b = new TButton();
        (parent != nullptr ? parent : dialog_)->AddChild(b, false);
        b->Init(style);
        // At least 40 by 20, so that a point such as (5, 5) lies inside a button whose table gives
        // no size.
        b->SetSize(std::max(b->GetWidth(), 40), std::max(b->GetHeight(), 20));
        b->PostChildrenInit(style);
        return b;
    }
    // Only looks at the queue and takes nothing out, so a test can compare the messages in the
    // order they were posted.
    std::vector<std::pair<int32_t, std::string>> Queue() const {
        std::vector<std::pair<int32_t, std::string>> out;
        for (TMessage* m : manager_->GetQueuedMessages()) out.emplace_back(m->GetType(), m->GetName().CStr());
        return out;
    }
    static EngineEvent Char(int32_t c) {
        EngineEvent e;
        e.type = kEventChar;
        e.param = c;
        return e;
    }

    lua_State* L_ = nullptr;
    TWindowScript* script_ = nullptr;
    TScreen* screen_ = nullptr;
    TModalWindow* dialog_ = nullptr;
};

// A group runs from a button with beginGroup to the next one that has it, so the order of the Make
// calls decides who belongs together: a1 and a2, then b1 and b2. SetToggleState and Click both
// have to respect that border.
TEST_F(Button, RadioSwitchesOffOnlyItsOwnGroup) {
    TButton* a1 = Make("{name='a1', type=2, beginGroup=true, on=true}");
    TButton* a2 = Make("{name='a2', type=2}");
    TButton* b1 = Make("{name='b1', type=2, beginGroup=true, on=true}");
    TButton* b2 = Make("{name='b2', type=2}");
    a2->SetToggleState(true);
    EXPECT_FALSE(a1->GetToggleState());
    EXPECT_TRUE(a2->GetToggleState());
    EXPECT_TRUE(b1->GetToggleState());
    b2->Click();
    EXPECT_TRUE(b2->GetToggleState());
    EXPECT_FALSE(b1->GetToggleState());
    EXPECT_TRUE(a2->GetToggleState());
}

TEST_F(Button, RadioWithoutGroupStartSwitchesNothingOff) {
    TButton* a = Make("{name='a', type=2, on=true}");
    TButton* b = Make("{name='b', type=2}");
    b->SetToggleState(true);
    // Neither button starts a group, so both end up switched on.
    EXPECT_TRUE(a->GetToggleState());
}

TEST_F(Button, LayersFollowTypeStateAndOn) {
    TButton* push = Make("{name='p'}");
    TButton* toggle = Make("{name='t', type=1}");
    const struct {
        TButton* button;
        bool on;
        int32_t state;
        int32_t layer;
    } cases[] =
        {
            {push, false, TButton::kNormal, 0},    {push, false, TButton::kPressed, 1},
            {push, false, TButton::kHover, 2},     {toggle, false, TButton::kNormal, 0},
            {toggle, false, TButton::kPressed, 1},  // shows the state it will switch to
            {toggle, true, TButton::kPressed, 0},  {toggle, true, TButton::kNormal, 1},
            {toggle, true, TButton::kHover, 3},    {toggle, false, TButton::kHover, 2},
        };
    for (const auto& c : cases) {
        // A push button has no lasting state, so its "on" column is not used.
        if (c.button == toggle) c.button->SetToggleState(c.on);
        c.button->SetState(c.state);
        EXPECT_EQ(c.button->GetCurrentLayer(), c.layer) << c.button->GetName().CStr() << " " << c.state;
    }
}

TEST_F(Button, ToggleClickFlipsAndPostsPress) {
    TButton* t = Make("{name='t', type=1}");
    EXPECT_TRUE(t->OnMouseDown({5, 5}));
    // Off and pressed gives layer 1, while on and pressed would give 0, so the state has not
    // flipped yet; the flip comes with the release. The pointer is still over the button then,
    // hence kHover.
    EXPECT_EQ(t->GetCurrentLayer(), 1);
    t->OnMouseUp({5, 5});
    EXPECT_TRUE(t->GetToggleState());
    EXPECT_EQ(t->GetState(), TButton::kHover);
    EXPECT_EQ(Queue(), (std::vector<std::pair<int32_t, std::string>>{{kButtonPress, "t"}}));
}

// The click sound is fetched in memory and played on each click while the
// button is active; a hidden button clicks silently.
TEST_F(Button, ClickPlaysTheInMemoryClickSound) {
    auto* sound = new TSoundManager();  // the application deletes it
    const std::string click = "::" HV_SOURCE_DIR "/assets/waves/click";
    TButton* t = Make("{name='t', type=1, sound='" + click + "'}");
    TSoundPtr asset = TSound::Get(TString(click.c_str()) + TString("?inmemory"), false);
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(asset->IsInMemory());
    // Making the button and fetching its sound play nothing. Each click adds one live sound
    // without replacing the last, so the count goes to 1 and then 2.
    EXPECT_EQ(sound->GetLiveCount(), 0u);
    t->Click();
    EXPECT_EQ(sound->GetLiveCount(), 1u);
    t->Click();
    EXPECT_EQ(sound->GetLiveCount(), 2u);
    // Clears the visible bit alone and leaves the other flags as they were. The third click adds
    // no sound, so the device also ends with two buffers.
    t->SetFlags(t->GetFlags() & ~kWindowVisible);
    t->Click();
    EXPECT_EQ(sound->GetLiveCount(), 2u);
    auto* device = dynamic_cast<snd::TNullSoundDevice*>(GetDirectSound());  // the null platform's output
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Buffers().size(), 2u);
}

TEST_F(Button, CloseButtonPostsCloseBeforePressAndSetsReturnValue) {
    TButton* ok = Make("{name='ok', close=true}");
    ok->Press();
    const auto queue = Queue();
    ASSERT_EQ(queue.size(), 2u);
    // The close message is addressed by the dialog's id text, whereas the press carries the
    // button's name.
    EXPECT_EQ(queue[0], std::make_pair(int32_t(kCloseWindow), std::string(dialog_->GetIdText().CStr())));
    EXPECT_EQ(queue[1], std::make_pair(int32_t(kButtonPress), std::string("ok")));
    lua_getglobal(L_, "gReturnValue");
    EXPECT_STREQ(lua_tostring(L_, -1), "ok");
    lua_pop(L_, 1);
}

TEST_F(Button, MaskThreshold) {
    TButton* b = Make("{name='m'}");
    // Button columns 0 and 1 fall on mask column 0, columns 2 and 3 on column 1. A point hits when
    // at least one colour channel reaches 20 (0x14): three channels of 19 miss. (3, 0) gives 3 * 2
    // / 4 = 1, the black pixel.
    b->SetSize(4, 2);
    // 2x1 mask stretched over 4x2: left half, right half.
    const struct {
        uint32_t pixel;
        bool hits;
    } cases[] = {
        {0xff140000u, true},   // red 20
        {0xff131313u, false},  // every channel 19
        {0xff000014u, true},   // blue 20
        {0x00001400u, true},   // green 20, alpha ignored
    };
    for (const auto& c : cases) {
        b->SetMask({c.pixel, 0xff000000u}, 2, 1);
        EXPECT_EQ(b->HitTest({1, 1}), c.hits) << std::hex << c.pixel;
        EXPECT_FALSE(b->HitTest({3, 0}));
    }
    // The width itself is already outside: valid x values here are 0 to 3.
    EXPECT_FALSE(b->HitTest({4, 0}));
    EXPECT_FALSE(b->HitTest({-1, 0}));
}

TEST_F(Button, MaskLargerThanButtonNeedsNoDivisor) {
    // A mask wider than the button: the old ratio (width / mask width) is 0.
    TButton* b = Make("{name='m'}");
    // Multiplying before dividing keeps the scale exact: x = 1 gives 1 * 8 / 2 = 4, the one
    // coloured pixel. (1, 1) falls on row 4, index 4 * 8 + 4 = 36, which is 0.
    b->SetSize(2, 2);
    std::vector<uint32_t> mask(8 * 8, 0);
    mask[4] = 0xffff0000u;  // (4, 0)
    b->SetMask(mask, 8, 8);
    EXPECT_TRUE(b->HitTest({1, 0}));
    EXPECT_FALSE(b->HitTest({0, 0}));
    EXPECT_FALSE(b->HitTest({1, 1}));
}

TEST_F(Button, CommandThatDestroysItsButtonPostsNothing) {
    TButton* b = Make("{name='gone', command=function() DestroyMe() end}");
    gDestroyTarget = b;
    lua_register(L_, "DestroyMe", [](lua_State*) -> int {
        TWindow* w = gDestroyTarget;
        w->GetParent()->RemoveChild(w);
        GetWindowManager()->SafeDestroyWindow(w);
        return 0;
    });
    // The button has been taken from its parent and handed over for destruction when the command
    // returns. Press still reports true but must not post kButtonPress for it.
    EXPECT_TRUE(b->Press());
    EXPECT_TRUE(Queue().empty());
}

TEST_F(Button, CommandSeesButtonNameAsPlainString) {
    // Were the name pasted into Lua source between [[ and ]], its "]]" would end the string and
    // "evil=1" would run as code. GetButtonName has to return it unchanged, and evil has to stay
    // nil.
    Make("{name='x]]; evil=1; --', command=function() seen = GetButtonName() end}")->Press();
    lua_getglobal(L_, "seen");
    EXPECT_STREQ(lua_tostring(L_, -1), "x]]; evil=1; --");
    lua_getglobal(L_, "evil");
    EXPECT_TRUE(lua_isnil(L_, -1));
    lua_pop(L_, 2);
}

TEST_F(Button, EnterEscapeAndHotKeyReachButtons) {
    TButton* ok = Make("{name='ok', default=true}");
    TButton* cancel = Make("{name='cancel', cancel=true}");
    TButton* help = Make("{name='help', type=1}");
    (void)ok;
    (void)cancel;
    EXPECT_TRUE(dialog_->OnChar(TString("\r")));
    EXPECT_TRUE(dialog_->OnChar(TString("\x1b")));
    // The presses are not finished with: the script hears kDefaultAction too.
    EXPECT_EQ(Taken(), (std::vector<int32_t>{kDefaultAction, kDefaultAction}));
    dialog_->SetHotKey(TString("ctrl-H"), TString("help"));
    // PressHotKey takes the name that SetHotKey tied to the key, not the key itself. It works like
    // a click: help toggles and posts its press behind those of ok and cancel.
    dialog_->PressHotKey(TString("help"));
    EXPECT_TRUE(help->GetToggleState());
    EXPECT_EQ(Queue(), (std::vector<std::pair<int32_t, std::string>>{
                           {kButtonPress, "ok"}, {kButtonPress, "cancel"}, {kButtonPress, "help"}}));
}

}  // namespace
}  // namespace CV50
