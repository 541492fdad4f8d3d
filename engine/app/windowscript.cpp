/*
 * Binds the engine functions that Lua screen scripts call and runs the script coroutine that waits
 * for window messages. The bound functions reach their TWindowScript through a closure upvalue and
 * act mostly on the top modal window or the current window. GenericCreate builds a window from a
 * table, AddWindow attaches it and makes it current, and PopWindow steps back out.
 * HandleGetMessage yields the coroutine; OnScriptMessage and InjectFunction wake it through
 * Resume, or append to gMessageQueue and gCommandQueue when it is not waiting. Lua values that
 * must outlast a coroutine go through the main state.
 */
#include "engine/app/windowscript.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/app/application.h"
#include "engine/app/button.h"
#include "engine/app/imagewindow.h"
#include "engine/app/layout.h"
#include "engine/app/message.h"
#include "engine/app/modalwindow.h"
#include "engine/app/screenwindow.h"
#include "engine/app/slider.h"
#include "engine/app/textedit.h"
#include "engine/app/textwindow.h"
#include "engine/app/windowstyle.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/online/flashhost.h"
#include "engine/foundation/stringtable.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/sound/sound.h"

namespace CV50 {

namespace {

// ---------------------------------------------------------------------------
// Argument conversions (by position; a missing argument reads as nil)
// ---------------------------------------------------------------------------

TString ArgText(lua_State* L, int index) {
    size_t size = 0;
    // The type is tested first, so nil, booleans and tables read as an empty text. For a number,
    // lua_tolstring turns the stack slot itself into a string, so the argument is a string
    // afterwards.
    const char* text = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tolstring(L, index, &size)
                           : nullptr;
    return text != nullptr ? TString::FromBytes(text, size) : TString();
}

// Saturates instead of casting blindly, because converting an out-of-range double to int32_t is
// undefined in C++. 3e9 gives INT32_MAX, NaN and nil give 0, and fractions are cut toward zero:
// 2.9 gives 2 and -2.9 gives -2.
int32_t ArgInt(lua_State* L, int index) {
    const double value = lua_tonumber(L, index);
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

float ArgFloat(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

// Lua truth applies: nil, false and a missing argument are false, while the number 0 and an empty
// string are true.
bool ArgBool(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// Upvalue 1 is the light userdata that BindFunctions attaches. A C function pushed without it,
// such as the message metatable's two, cannot call this.
TWindowScript* Self(lua_State* L) { return static_cast<TWindowScript*>(lua_touserdata(L, lua_upvalueindex(1))); }

TModalWindow* TopModal() {
    TWindowManager* manager = GetWindowManager();
    return manager != nullptr ? manager->GetTopModal() : nullptr;
}

// The window found (unlimited depth) in the top modal window.
TWindow* FindInTop(const TString& name) {
    TModalWindow* top = TopModal();
    return top != nullptr ? top->FindByName(name, -1) : nullptr;
}

// From the top modal window up its ancestors: the first window found.
TWindow* FindUpward(const TString& name) {
    // Each level is searched in full before its parent is tried, so a match in the top modal
    // window wins over one with the same name further up.
    for (TWindow* level = TopModal(); level != nullptr; level = level->GetParent())
        if (TWindow* found = level->FindByName(name, -1)) return found;
    return nullptr;
}

// Moves the value on top of one thread's stack to the main state (top).
void MoveToMain(lua_State* L, lua_State* M, int index) {
    // The value is copied before it is moved, so the caller's argument stays in its slot. When L
    // is the main state already, the copy on top is the result and nothing needs moving.
    lua_pushvalue(L, index);
    if (L != M) lua_xmove(L, M, 1);
}

// ---------------------------------------------------------------------------
// The Lua functions
// ---------------------------------------------------------------------------

int LuaRandRange(lua_State* L) {
    const int32_t low = ArgInt(L, 1);
    const int32_t high = ArgInt(L, 2);
    TApplication* app = GetApplication();
    // Without an application the answer is the low end of the range, so the script still gets a
    // number within it.
    const int value = app != nullptr ? app->RandRange(low, high) : low;
    // Signed: a range below zero must give negative numbers in Lua.
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}

int LuaRandFloat(lua_State* L) {
    TApplication* app = GetApplication();
    lua_pushnumber(L, app != nullptr ? app->RandFloat() : 0.0f);
    return 1;
}

int LuaLoaderReset(lua_State* L) {
    Self(L)->ResetLoaders();
    return 0;
}

int LuaLoad(lua_State* L) {
    Self(L)->LoadList(ArgText(L, 1), ArgText(L, 2));
    return 0;
}

int LuaUnload(lua_State* L) {
    Self(L)->UnloadList(ArgText(L, 1), ArgText(L, 2));
    return 0;
}

int LuaPostCreate(lua_State* L) {
    TWindowScript* self = Self(L);
    TWindow* current = self->GetCurrentWindow();
    if (current == nullptr || !lua_istable(L, 1)) return 0;
    lua_State* M = self->GetMainState();
    // The table is copied to the main state first because TLuaTable is built on M, not on the
    // calling coroutine.
    MoveToMain(L, M, 1);
    TLuaTable table(M);
    TWindowStyle style(&table);
    current->PostChildrenInit(style);
    return 0;
}

int LuaGetLabel(lua_State* L) {
    const TString name = ArgText(L, 1);
    // No modal window gives an empty text, whereas a failed lookup gives a readable one: asking
    // for "ok" when there is no such window returns "ok_is_not_found".
    if (TopModal() == nullptr) {
        lua_pushstring(L, "");
        return 1;
    }
    TWindow* w = FindInTop(name);
    TString answer;
    if (w == nullptr) {
        answer = FormatArgs(TString("%s_is_not_found"), name);
    } else if (TText* text = WindowCast<TText>(w)) {
        answer = text->GetText();
    } else if (WindowCast<TButton>(w) != nullptr) {
        answer = GetWindowLabel(w);
    } else {
        answer = FormatArgs(TString("%s_is_not_a_TText_window_or_TButton"), name);
    }
    PushTString(L, answer);
    return 1;
}

int LuaRegisterHotkey(lua_State* L) {
    const TString key = ArgText(L, 1);
    TModalWindow* top = TopModal();
    // An empty key or a missing modal window makes the call do nothing, and the script is not
    // told.
    if (key.NotEmpty() && top != nullptr) top->SetHotKey(key, ArgText(L, 2));
    return 0;
}

int LuaSetLabel(lua_State* L) {
    // The window may be null here and goes to the casts untested, so WindowCast has to answer null
    // for a null window. A window that is neither a text nor a button is left as it is.
    TWindow* w = FindInTop(ArgText(L, 1));
    const TString text = ArgText(L, 2);
    if (TText* textWindow = WindowCast<TText>(w))
        textWindow->SetText(text);
    else if (WindowCast<TButton>(w) != nullptr)
        SetWindowLabel(w, text);
    return 0;
}

int LuaTagHotKey(lua_State* L) {
    PushTString(L, TWindowScript::TagHotKey(ArgText(L, 1), ArgText(L, 2)));
    return 1;
}

int LuaSetBitmap(lua_State* L) {
    if (TImage* image = WindowCast<TImage>(FindInTop(ArgText(L, 1))))
        image->ShowTexture(GetTexture(ArgText(L, 2)), ArgFloat(L, 3));
    return 0;
}

int LuaSetPosition(lua_State* L) {
    TWindow* w = FindInTop(ArgText(L, 1));
    if (w == nullptr) return 0;
    int32_t x = ArgInt(L, 2);
    int32_t y = ArgInt(L, 3);
    TWindow* parent = w->GetParent();
    // Width and height are local copies that ResolveLayout needs for its work. Only x and y go
    // back to the window, so its size does not change here.
    int32_t width = w->GetWidth();
    int32_t height = w->GetHeight();
    ResolveLayout(x, width, parent != nullptr ? parent->GetWidth() : 0, parent != nullptr, false, false);
    ResolveLayout(y, height, parent != nullptr ? parent->GetHeight() : 0, parent != nullptr, false, false);
    w->SetPosition(x, y);
    return 0;
}

int LuaPlaySound(lua_State* L) {
    const TString name = ArgText(L, 1);
    TSoundPtr sound = TSound::Get(name, false);
    if (!sound) {
        DebugLog(FormatArgs("no sound file for %s", name));
        return 0;
    }
    sound->Play(false, 0.0f);
    return 0;
}

int LuaSetCommand(lua_State* L) {
    TWindowScript* self = Self(L);
    TButton* button = WindowCast<TButton>(FindInTop(ArgText(L, 1)));
    if (button == nullptr || !lua_isfunction(L, 2)) return 0;
    lua_State* M = self->GetMainState();
    // The function is handed over through the main state because the button can outlive the
    // coroutine that set the command.
    MoveToMain(L, M, 2);
    button->SetAction(new TButton::LuaAction(new TLuaFunction(M)));
    return 0;
}

// Returns two values, the label first and the key second: "&Quit" gives "Quit" and "@Q". The key
// is empty when the label marks none.
int LuaStripKeyFromLabel(lua_State* L) {
    TString key;
    const TString label = TWindowScript::StripKeyFromLabel(ArgText(L, 1), &key);
    PushTString(L, label);
    PushTString(L, key);
    return 2;
}

int LuaSetWindowName(lua_State* L) {
    if (TWindow* current = Self(L)->GetCurrentWindow()) current->SetName(ArgText(L, 1));
    return 0;
}

int LuaFillRect(lua_State* L) {
    if (!lua_istable(L, 1) || !lua_istable(L, 2)) return 0;
    TRenderer* renderer = FindRenderer();
    TWindowManager* manager = GetWindowManager();
    TWindow* root = manager != nullptr ? manager->GetRoot() : nullptr;
    if (renderer == nullptr || root == nullptr) return 0;
    int32_t r[4];
    float c[4];
    // Lua arrays start at 1, hence i + 1. Each round pushes one value from either table, reads it
    // from the top at once and pops both, so the stack is level again. A missing element reads as
    // 0.
    for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, 1, i + 1);
        r[i] = ArgInt(L, -1);
        lua_rawgeti(L, 2, i + 1);
        c[i] = ArgFloat(L, -1);
        lua_pop(L, 2);
    }
    const TRect bounds = root->GetRect();
    // The rectangle is cut to the root's bounds. With a root of 0, 0, 800, 600, the table {-10,
    // 20, 900, 50} becomes 0, 20, 800, 50; one lying wholly outside ends up with right <= left or
    // bottom <= top and draws nothing.
    const TRect rect(std::max(r[0], bounds.left), std::max(r[1], bounds.top), std::min(r[2], bounds.right),
                     std::min(r[3], bounds.bottom));
    if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;
    renderer->PushClipRect(bounds);
    renderer->FillRect(rect, TColor(c[0], c[1], c[2], c[3]));
    renderer->PopClipRect();
    return 0;
}

int LuaGetTimer(lua_State* L) {
    TApplication* app = GetApplication();
    lua_pushnumber(L, app != nullptr ? app->GetTime() : 0);
    return 1;
}

int LuaGetConfig(lua_State* L) {
    PushTString(L, GetConfig(ArgText(L, 1), ArgText(L, 2)));
    return 1;
}

int LuaIsEnabled(lua_State* L) {
    lua_pushboolean(L, GetConfigFlag(ArgText(L, 1)));
    return 1;
}

int LuaDoSelectLayer(lua_State* L) {
    if (TLayeredWindow* layered = WindowCast<TLayeredWindow>(Self(L)->GetCurrentWindow()))
        layered->ShowLayer(ArgInt(L, 1));
    return 0;
}

int LuaSetWindowVisible(lua_State* L) {
    TWindow* w = FindUpward(ArgText(L, 1));
    if (w == nullptr) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool visible = ArgBool(L, 2);
    w->SetFlags(visible ? (w->GetFlags() | kWindowVisible) : (w->GetFlags() & ~static_cast<uint32_t>(kWindowVisible)));
    // A button being hidden gets the leave call in the same step, whether or not the mouse was
    // over it.
    if (!visible && WindowCast<TButton>(w) != nullptr) w->OnMouseLeave();
    InvalidateScreen();
    lua_pushboolean(L, 1);
    return 1;
}

int LuaGetButtonToggleState(lua_State* L) {
    // The search stops at the first window with this name even if it is not a button, and the
    // answer is then false.
    const TButton* button = WindowCast<TButton>(FindUpward(ArgText(L, 1)));
    lua_pushboolean(L, button != nullptr && button->GetToggleState());
    return 1;
}

int LuaSetButtonToggleState(lua_State* L) {
    const TString name = ArgText(L, 1);
    const bool state = ArgBool(L, 2);
    // Unlike the getter, this does not stop at the first match: the walk goes on through all the
    // ancestors and sets the button found from each level. A match that is not a button is passed
    // over.
    for (TWindow* level = TopModal(); level != nullptr; level = level->GetParent()) {
        if (TButton* button = WindowCast<TButton>(level->FindByName(name, -1))) button->SetToggleState(state);
    }
    return 0;
}

int LuaPopWindow(lua_State* L) {
    Self(L)->PopCurrentWindow();
    return 0;
}

int LuaRealSetFocus(lua_State* L) {
    TWindowManager* manager = GetWindowManager();
    if (manager == nullptr) return 0;
    TWindow* current = Self(L)->GetCurrentWindow();
    // With no current window, or no window of that name in it, null is passed on and the focus is
    // cleared.
    manager->SetFocus(current != nullptr ? current->FindByName(ArgText(L, 1), -1) : nullptr);
    return 0;
}

int LuaStringToClipboard(lua_State* L) {
    TApplication* app = GetApplication();
    lua_pushboolean(L, app != nullptr && app->SetClipboardText(ArgText(L, 1)));
    return 1;
}

int LuaUpdateWindow(lua_State*) {
    InvalidateScreen();
    return 0;
}

int LuaPushModal(lua_State* L) {
    TWindowManager* manager = GetWindowManager();
    // The manager is tested before the window is made, so no window is created that nobody would
    // take.
    if (manager == nullptr) {
        lua_pushstring(L, "");
        return 1;
    }
    auto* modal = new TModalWindow();
    modal->SetName(ArgText(L, 1));
    manager->PushModal(modal);
    // The id text is one of the two texts CloseModal compares, so a script can keep it and pass it
    // to DoPopModal later, even for a window with an empty name.
    PushTString(L, modal->GetIdText());
    return 1;
}

int LuaClearModalChildren(lua_State* L) {
    TModalWindow* top = TopModal();
    if (top == nullptr) return 0;
    TWindowScript* self = Self(L);
    // The script's stack of current windows holds plain pointers, so the children must be
    // forgotten before DeleteChildren. Afterwards those pointers would name deleted windows, and
    // the ancestry test in ForgetWindow could not run.
    for (TWindow* child : std::vector<TWindow*>(top->GetChildren().begin(), top->GetChildren().end()))
        self->ForgetWindow(child);
    top->ClearTasks();
    top->DeleteChildren();
    top->SetSize(0, 0);
    top->SetPosition(0, 0);
    return 0;
}

// Counts the top modal window and all its ancestors: 0 without a modal window, 2 for one whose
// parent is the root.
int LuaGetWindowDepth(lua_State* L) {
    int depth = 0;
    for (TWindow* w = TopModal(); w != nullptr; w = w->GetParent()) ++depth;
    lua_pushnumber(L, depth);
    return 1;
}

int LuaDoPopModal(lua_State* L) {
    if (TWindowManager* manager = GetWindowManager()) manager->CloseModal(ArgText(L, 1));
    return 0;
}

int LuaHandleGetMessage(lua_State* L) {
    // lua_pushthread answers true on the main state, which cannot yield; the call then ends in a
    // Lua error before any wait state is touched.
    if (lua_pushthread(L)) {
        lua_pop(L, 1);
        return luaL_error(L, "HandleGetMessage must run inside a coroutine");
    }
    // The thread must leave the stack before the arguments are counted. Left there, a call without
    // arguments would show a top of 1 with a value that is not nil, and would read as a time-out
    // of 0.
    lua_pop(L, 1);
    // A nil time-out (as WaitForMessage passes it on) waits without one.
    const bool hasTimeout = lua_gettop(L) == 1 && !lua_isnil(L, 1);
    Self(L)->BeginWait(L, hasTimeout, hasTimeout ? ArgInt(L, 1) : 0);
    lua_getglobal(L, "gYieldResult");
    return lua_yield(L, 1);
}

int LuaGenericCreate(lua_State* L) {
    TWindowScript* self = Self(L);
    if (!lua_istable(L, 1)) return 0;
    lua_State* M = self->GetMainState();
    MoveToMain(L, M, 1);
    TLuaTable table(M);
    TWindowStyle style(&table);
    const TString typeName = style.GetString("typename", TString());
    TWindowFactory factory = self->FindWindowClass(typeName);
    if (factory == nullptr) return 0;
    TWindow* window = factory();
    if (window == nullptr) return 0;
    // The pending flags go on before AddWindow, so they are already set when the window is
    // attached and initialised. From that call on, AddWindow decides what becomes of the window.
    window->SetFlags(window->GetFlags() | kWindowInitPending | kWindowChildrenPending);
    self->AddWindow(window, style);
    return 0;
}

int LuaCreateNamedMessage(lua_State* L) {
    PushMessage(L, new TMessage(ArgInt(L, 1), ArgText(L, 2)));
    return 1;
}

int LuaCreateCloseMessage(lua_State* L) {
    // The close message carries the id text of the window being filled as its name, or an empty
    // name when there is none.
    TWindow* current = Self(L)->GetCurrentWindow();
    PushMessage(L, new TMessage(kCloseWindow, current != nullptr ? current->GetIdText() : TString()));
    return 1;
}

int PostFromLua(lua_State* L, bool toParent) {
    TWindowManager* manager = GetWindowManager();
    // The userdata owns its message and deletes it when collected, so the queue is given a wrapper
    // around the Lua value and not the message itself. Anything that is not a message is logged
    // and dropped.
    if (ToMessage(L, 1) == nullptr || manager == nullptr) {
        DebugLog(FormatArgs("the argument is not a message; nothing posted"));
        return 0;
    }
    // The wrapper keeps the value through the main state: a coroutine may end
    // before the message comes back.
    lua_State* M = Self(L)->GetMainState();
    MoveToMain(L, M, 1);
    auto* wrapper = new TLuaMessageWrapper(M);
    if (toParent) {
        TModalWindow* top = manager->GetTopModal();
        // The target is the parent of the modal window that is on top at the time of posting, not
        // at the time of delivery. It is null when there is no modal window.
        wrapper->SetTarget(top != nullptr ? top->GetParent() : nullptr);
    }
    manager->PostMessage(wrapper);
    return 0;
}

int LuaPostMessage(lua_State* L) { return PostFromLua(L, false); }
int LuaPostMessageToParent(lua_State* L) { return PostFromLua(L, true); }

int LuaGetString(lua_State* L) {
    const TString key = ArgText(L, 1);
    // A leading '#' marks literal text that skips the string table: "#Play" gives "Play". Without
    // a table the key itself is the answer, so the screen still shows something.
    if (!key.View().empty() && key.View()[0] == '#') {
        PushTString(L, TString::FromBytes(key.View().substr(1)));
        return 1;
    }
    TApplication* app = GetApplication();
    TStringTable* table = app != nullptr ? app->GetStringTable() : nullptr;
    if (table == nullptr) {
        PushTString(L, key);
        return 1;
    }
    PushTString(L, table->GetFormatted(key, ArgText(L, 2), ArgText(L, 3), ArgText(L, 4), ArgText(L, 5), ArgText(L, 6)));
    return 1;
}

// The movie functions: without a movie player the screen library takes its no-movie path.
int LuaStartMovie(lua_State* L) {
    const TString name = ArgText(L, 1);
    // An empty name answers false without reaching StartMovie, so a movie already running goes on.
    lua_pushboolean(L,
                    name.NotEmpty() && Self(L)->StartMovie(name, lua_toboolean(L, 2) != 0, lua_toboolean(L, 3) != 0));
    return 1;
}

int LuaIsMoviePlaying(lua_State* L) {
    TFlashHost* movie = Self(L)->GetMovie();
    lua_pushboolean(L, movie != nullptr && movie->IsPlaying());
    return 1;
}

int LuaIsMovieReady(lua_State* L) {
    // Asks only whether a movie host exists. It can therefore be true while IsMoviePlaying is
    // false, for a movie that has ended but has not been stopped.
    lua_pushboolean(L, Self(L)->GetMovie() != nullptr);
    return 1;
}

int LuaStopMovie(lua_State* L) {
    Self(L)->StopMovie();
    return 0;
}

int LuaGetMovieVariable(lua_State* L) {
    const TString name = ArgText(L, 1);
    const TString fallback = ArgText(L, 2);
    TFlashHost* movie = Self(L)->GetMovie();
    // The script's fallback is returned both without a movie and with one that is no longer
    // playing.
    PushTString(L, movie != nullptr && movie->IsPlaying() ? movie->GetVariable(name, fallback) : fallback);
    return 1;
}

int LuaSetMovieVariable(lua_State* L) {
    TFlashHost* movie = Self(L)->GetMovie();
    const bool playing = movie != nullptr && movie->IsPlaying();
    if (playing) movie->SetVariable(ArgText(L, 1), ArgText(L, 2));
    lua_pushboolean(L, playing);
    return 1;
}

int LuaImageLoaded(lua_State* L) {
    const TImage* image = WindowCast<TImage>(FindInTop(ArgText(L, 1)));
    lua_pushboolean(L, image != nullptr && image->GetTexture());
    return 1;
}

int LuaDestroyWindow(lua_State* L) {
    TWindowScript* self = Self(L);
    TWindow* current = self->GetCurrentWindow();
    TWindowManager* manager = GetWindowManager();
    TWindow* w = current != nullptr ? current->FindByName(ArgText(L, 1), -1) : nullptr;
    if (w == nullptr || w->GetParent() == nullptr || manager == nullptr) return 0;
    // The order matters: ForgetWindow tests ancestry and needs the parent links, and
    // SafeDestroyWindow requires a window already removed from its parent. The deletion itself
    // waits for the manager's deferred pass, so a command of this window that is still running can
    // finish first.
    self->ForgetWindow(w);
    w->GetParent()->RemoveChild(w);
    manager->SafeDestroyWindow(w);
    return 0;
}

int LuaDoFitToChildren(lua_State* L) {
    if (TWindow* current = Self(L)->GetCurrentWindow()) current->FitToChildren();
    return 0;
}

// The message metatable.
int LuaMessageGc(lua_State* L) {
    auto** slot = static_cast<TMessage**>(lua_touserdata(L, 1));
    // The userdata holds a pointer to the message, and collecting it deletes the message too. The
    // size is tested before the slot is read, and the slot is cleared afterwards, so a second run
    // finds nothing to delete.
    if (slot != nullptr && lua_objlen(L, 1) >= sizeof(TMessage*) && *slot != nullptr) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

int LuaMessageIndex(lua_State* L) {
    TMessage* message = ToMessage(L, 1);
    // The key's type is tested before lua_tostring, which would turn a number into a string in
    // place. Besides "type" and "name", string keys read as nil.
    if (message == nullptr || lua_type(L, 2) != LUA_TSTRING) return 0;
    const char* key = lua_tostring(L, 2);
    if (std::strcmp(key, "type") == 0) {
        lua_pushnumber(L, message->GetType());
        return 1;
    }
    if (std::strcmp(key, "name") == 0) {
        PushTString(L, message->GetName());
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// One entry of the table BindFunctions walks: the global name a script uses and the C function
// behind it.
struct Binding {
    const char* name;
    lua_CFunction function;
};

// In the order of the engine's table.
const Binding kBindings[] = {
    {"RandRange", LuaRandRange},
    {"RandFloat", LuaRandFloat},
    {"LoaderReset", LuaLoaderReset},
    {"_Load", LuaLoad},
    {"_Unload", LuaUnload},
    {"PostCreate", LuaPostCreate},
    {"GetLabel", LuaGetLabel},
    {"_RegisterHotkey", LuaRegisterHotkey},
    {"SetLabel", LuaSetLabel},
    {"TagHotKey", LuaTagHotKey},
    {"_SetBitmap", LuaSetBitmap},
    {"SetPosition", LuaSetPosition},
    {"PlaySound", LuaPlaySound},
    {"SetCommand", LuaSetCommand},
    {"StripKeyFromLabel", LuaStripKeyFromLabel},
    {"SetWindowName", LuaSetWindowName},
    {"FillRect", LuaFillRect},
    {"GetTimer", LuaGetTimer},
    {"GetConfig", LuaGetConfig},
    {"IsEnabled", LuaIsEnabled},
    {"DoSelectLayer", LuaDoSelectLayer},
    {"SetWindowVisible", LuaSetWindowVisible},
    {"GetButtonToggleState", LuaGetButtonToggleState},
    {"SetButtonToggleState", LuaSetButtonToggleState},
    {"PopWindow", LuaPopWindow},
    {"RealSetFocus", LuaRealSetFocus},
    {"StringToClipboard", LuaStringToClipboard},
    {"UpdateWindow", LuaUpdateWindow},
    {"PushModal", LuaPushModal},
    {"ClearModalChildren", LuaClearModalChildren},
    {"GetWindowDepth", LuaGetWindowDepth},
    {"DoPopModal", LuaDoPopModal},
    {"HandleGetMessage", LuaHandleGetMessage},
    {"GenericCreate", LuaGenericCreate},
    {"CreateNamedMessage", LuaCreateNamedMessage},
    {"CreateCloseMessage", LuaCreateCloseMessage},
    {"PostMessage", LuaPostMessage},
    {"PostMessageToParent", LuaPostMessageToParent},
    {"_GetString", LuaGetString},
    {"_StartMovie", LuaStartMovie},
    {"_IsMoviePlaying", LuaIsMoviePlaying},
    {"IsMovieReady", LuaIsMovieReady},
    {"StopMovie", LuaStopMovie},
    {"_GetMovieVariable", LuaGetMovieVariable},
    {"_SetMovieVariable", LuaSetMovieVariable},
    {"ImageLoaded", LuaImageLoaded},
    {"DestroyWindow", LuaDestroyWindow},
    {"DoFitToChildren", LuaDoFitToChildren},
};

// Guards RegisterWindowClass, which pastes the name into Lua source both as a function name and
// inside quotes. "Button2" passes; an empty name, "2Button" and "my-button" do not. The casts to
// unsigned char are needed because the ctype functions are undefined for negative values.
bool IsIdentifier(const TString& name) {
    const std::string_view text = name.View();
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Decodes one UTF-8 sequence at i (advancing i); malformed bytes read as
// themselves.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xC3 shifted right by 5 is 6, so two bytes are
    // read, and C3 A9 gives U+00E9. A stray continuation byte, or a sequence cut off by the end of
    // the text, counts as one byte. So i moves on by at least 1 and the callers' loops end; it
    // must be below text.size() on entry.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size()) length = 1;
    const uint32_t value = length == 1 ? lead : Utf8Decode(std::string(text.substr(i, length)).c_str());
    i += length;
    return value;
}

// Folds ASCII letters only; an accented capital and its small letter stay different.
uint32_t FoldAscii(uint32_t c) { return c < 0x80 ? static_cast<uint32_t>(std::tolower(static_cast<int>(c))) : c; }

}  // namespace

// ---------------------------------------------------------------------------
// TWindowScript
// ---------------------------------------------------------------------------

TWindowScript::TWindowScript() : TScript(nullptr) {
    // Without a Lua state of its own the script stays empty: nothing is bound and no class is
    // registered.
    if (GetOwnState() == nullptr) return;
    BindFunctions();
    RegisterWindowClass(TString("Slider"), TSlider::GetFactory());
    RegisterWindowClass(TString("Bitmap"), TImage::GetFactory());
    RegisterWindowClass(TString("Button"), TButton::GetFactory());
    RegisterWindowClass(TString("Text"), TText::GetFactory());
    RegisterWindowClass(TString("TextEdit"), TTextEdit::GetFactory());
    RegisterWindowClass(TString("Window"), &TWindow::Create);
    BuildMessageMetatable();
    // The screen library runs last, so its top-level code finds the bound functions, the class
    // constructors and the message metatable in place. The constructors can be defined earlier
    // because Lua looks up the globals they call, Creating and DoWindow, only when they run.
    RunScreenLibrary();
}

void TWindowScript::LoadList(const TString& name, const TString& list) {
    const TString key = FormatArgs(TString("%s:%s"), name, list);
    // There is one loader for each pair of name and list, so "menu" and "images" share the key
    // "menu:images". A repeated call reuses the loader and adds no second entry to
    // startedLoaders_, but it does run the support script again.
    std::unique_ptr<TAssetLoader>& loader = loaders_[key];
    if (!loader) {
        loader = std::make_unique<TAssetLoader>();
        startedLoaders_.push_back(loader.get());
    }
    if (loader->RunSupportScript(name, list)) loader->Start();
}

void TWindowScript::UnloadList(const TString& name, const TString& list) {
    auto it = loaders_.find(FormatArgs(TString("%s:%s"), name, list));
    if (it == loaders_.end()) return;
    // startedLoaders_ holds plain pointers to loaders owned by loaders_, so the pointer is taken
    // out before the erase destroys the loader.
    startedLoaders_.erase(std::remove(startedLoaders_.begin(), startedLoaders_.end(), it->second.get()),
                          startedLoaders_.end());
    loaders_.erase(it);
}

TWindowScript::~TWindowScript() {
    StopMovie();
    if (TWindowManager* manager = GetWindowManager()) {
        // The manager may hold another script by now; its pointer is cleared only if it still
        // names this one.
        if (manager->GetScript() == this) manager->SetScript(nullptr);
    }
    // Messages still held by Lua go now, while everything they name exists.
    if (lua_State* M = GetMainState()) lua_gc(M, LUA_GCCOLLECT, 0);
    current_.clear();
    classes_.clear();
}

bool TWindowScript::StartMovie(const TString& name, bool flashVars, bool exclusive) {
    StopMovie();
    // The host is stored before it starts, so GetMovie already answers it during Start. If the
    // start fails, StopMovie deletes it and the script is back to having no movie.
    movie_ = new TFlashHost(name);
    if (movie_->Start(false, flashVars, exclusive)) return true;
    StopMovie();
    return false;
}

void TWindowScript::StopMovie() {
    TFlashHost* movie = movie_;
    // The member is cleared before the host is stopped, so anything Stop calls back into sees no
    // movie, and a nested StopMovie cannot delete the host twice.
    movie_ = nullptr;
    if (movie == nullptr) return;
    movie->Stop();
    delete movie;
}

void TWindowScript::StopMovieOnClose() {
    if (movie_ == nullptr) return;
    lua_State* L = GetLuaState();
    // The stack depth is kept level across the stop because InjectFunction compares it with
    // waitTop_. A value left behind would make a waiting coroutine look as if it were not waiting.
    const int top = L != nullptr ? lua_gettop(L) : 0;
    StopMovie();
    if (L != nullptr) lua_settop(L, top);
}

void TWindowScript::BindFunctions() {
    lua_State* M = GetMainState();
    for (const Binding& binding : kBindings) {
        // The closure takes this pointer off the stack as its upvalue 1, where Self reads it. It
        // is a plain pointer that does not keep the script alive.
        lua_pushlightuserdata(M, this);
        lua_pushcclosure(M, binding.function, 1);
        lua_setglobal(M, binding.name);
    }
}

void TWindowScript::BuildMessageMetatable() {
    lua_State* M = GetMainState();
    luaL_newmetatable(M, kMessageMetatableName);
    // Both handlers are pushed without upvalues and work from their arguments alone. The metatable
    // stays in the registry under its name after the pop.
    lua_pushcfunction(M, LuaMessageGc);
    lua_setfield(M, -2, "__gc");
    lua_pushcfunction(M, LuaMessageIndex);
    lua_setfield(M, -2, "__index");
    lua_pop(M, 1);
}

void TWindowScript::RunScreenLibrary() {
    lua_State* M = GetMainState();
    const int top = lua_gettop(M);
    if (luaL_loadbuffer(M, GetScreenLibrarySource(), GetScreenLibrarySize(), kScreenLibraryChunkName) == 0)
        lua_pcall(M, 0, LUA_MULTRET, 0);
    // Load errors and run errors both leave a text above the old top, so one test covers them; a
    // text returned by the library itself is logged as well. The constructor carries on either
    // way.
    if (lua_gettop(M) > top && lua_type(M, -1) == LUA_TSTRING)
        DebugLog(FormatArgs(TString("gScreenInit: %s"), LuaToTString(M, -1)));
    lua_settop(M, top);
}

void TWindowScript::RegisterWindowClass(const TString& name, TWindowFactory factory) {
    lua_State* M = GetMainState();
    if (M == nullptr) return;
    if (!IsIdentifier(name)) {
        DebugLog(FormatArgs(TString("RegisterWindowClass refuses the class name \"%s\""), name));
        return;
    }
    const std::string n = name.CStr();
    // For "Button" this defines a global function Button( table ) that calls Creating, writes
    // 'Button' into table.typename and returns a function that runs DoWindow( table ).
    // LuaGenericCreate later reads typename to find the factory stored under the same name below.
    const std::string code = "function " + n + "( table )\tCreating( '" + n + "', table );\ttable.typename='" + n +
                             "';\n\treturn function() DoWindow( table ) end end;";
    const int top = lua_gettop(M);
    if (luaL_loadbuffer(M, code.data(), code.size(), code.c_str()) == 0) lua_pcall(M, 0, 0, 0);
    lua_settop(M, top);
    classes_[name] = factory;
}

TWindowFactory TWindowScript::FindWindowClass(const TString& name) const {
    auto it = classes_.find(name);
    return it != classes_.end() ? it->second : nullptr;
}

// Starts a new fill with the given window as the bottom entry. Null leaves the stack empty, and
// AddWindow then deletes whatever it is given.
void TWindowScript::SetTopWindow(TWindow* window) {
    current_.clear();
    if (window != nullptr) current_.push_back(window);
}

void TWindowScript::PushCurrentWindow(TWindow* window) {
    if (window != nullptr) current_.push_back(window);
}

void TWindowScript::PopCurrentWindow() {
    // The bottom entry (the modal window being filled) always stays.
    if (current_.size() > 1) current_.pop_back();
}

void TWindowScript::ForgetWindow(TWindow* window) {
    // Drops the window and everything inside it, wherever it stands in the stack. The parent links
    // must still be intact, so this runs before a window is removed or deleted.
    const auto inside = [window](const TWindow* w) { return w->IsWithin(window); };
    current_.erase(std::remove_if(current_.begin(), current_.end(), inside), current_.end());
}

void TWindowScript::AddWindow(TWindow* window, const TWindowStyle& style) {
    TWindow* parent = GetCurrentWindow();
    if (parent == nullptr) {
        DebugLog(FormatArgs(TString("no current window for a %s; not created"), window->GetClassName()));
        delete window;
        return;
    }
    // The window is attached before Init, so Init can already reach its parent. It then becomes
    // the current window, and windows created next go into it until the script calls PopWindow.
    // The two globals are set after Init and so hold the size it settled on.
    if (parent->AddChild(window, true)) {
        window->Init(style);
        current_.push_back(window);
        lua_State* M = GetMainState();
        lua_pushnumber(M, window->GetWidth());
        lua_setglobal(M, "gDialogWidth");
        lua_pushnumber(M, window->GetHeight());
        lua_setglobal(M, "gDialogHeight");
        return;
    }
    // Refused (the parent has given it up): a plain window takes its place so
    // that the table's children still find a parent.
    const uint32_t pending = kWindowInitPending | kWindowChildrenPending;
    window->SetFlags(window->GetFlags() & ~pending);
    if (window->IsOfType(TWindow::GetFactory())) return;  // a plain window refused too: give up
    TWindow* plain = TWindow::Create();
    plain->SetFlags(plain->GetFlags() | pending);
    // This goes one level deep at most: if the plain window is refused too, the type test above
    // ends the call.
    AddWindow(plain, style);
}

// A negative time-out counts as 0. Without a time-out the task is unscheduled, and the script
// sleeps until a message or command resumes it.
void TWindowScript::BeginWait(lua_State* state, bool hasTimeout, int32_t timeoutMs) {
    if (hasTimeout)
        SetPeriod(std::max<int32_t>(timeoutMs, 0), kPeriodFromNow);
    else
        Unschedule();
    waitState_ = kWaitForMessage;
    waitTop_ = lua_gettop(state);
}

int TWindowScript::Resume(int argumentCount) {
    // A wait ends however it ends (message, command, time-out): the script
    // runs on every pass again until it waits anew. The wait left the task
    // unscheduled or on its time-out period.
    if (waitState_ == kWaitForMessage) SetPeriod(0, kPeriodFromNow);
    // This must come before the resume, because the script may call HandleGetMessage while it runs
    // and set kWaitForMessage again. A finished script keeps its state.
    if (waitState_ != kWaitFinished) waitState_ = kWaitRunning;
    int status = TScript::Resume(argumentCount);
    lua_State* M = GetMainState();
    // A coroutine that yields with a function in gDeferredCommand has that function run on the
    // main state, outside the coroutine. Its single result goes back in as the value of the yield.
    // The loop then looks again, so a script can defer several commands in one pass.
    while (status == LUA_YIELD && M != nullptr) {
        lua_getglobal(M, "gDeferredCommand");
        if (!lua_isfunction(M, -1)) {
            lua_pop(M, 1);
            break;
        }
        // The global is cleared before the call, so the command does not run twice and may itself
        // leave a new one there.
        lua_pushnil(M);
        lua_setglobal(M, "gDeferredCommand");
        const int base = lua_gettop(M);  // the command
        lua_getglobal(M, "_ALERT");
        // _ALERT is moved below the command to serve as the error handler at index base. After the
        // call the stack holds the handler and one result; a failed command has its error value
        // replaced by nil, so the coroutine gets exactly one value either way.
        lua_insert(M, base);
        TLuaRunScope running;
        if (lua_pcall(M, 0, 1, base) != 0) {
            lua_pop(M, 1);
            lua_pushnil(M);
        }
        lua_remove(M, base);
        // The state is asked for after the command has run. If there is no coroutine to take the
        // result, it is popped to keep the main stack level.
        lua_State* C = GetLuaState();
        if (C == M) {
            lua_pop(M, 1);
            break;
        }
        lua_xmove(M, C, 1);
        status = TScript::Resume(1);
    }
    if (status == LUA_YIELD) {
        // The stack top the waiting coroutine shows to the engine.
        if (waitState_ == kWaitForMessage) waitTop_ = lua_gettop(GetLuaState());
    } else {
        // An error ends the script just as a normal return does; the status returned tells the two
        // apart.
        waitState_ = kWaitFinished;
    }
    return status;
}

void TWindowScript::ResumeScript() {
    // Resumes with no values, so a script held in HandleGetMessage gets nothing back from it. A
    // coroutine that is not yielded is left alone.
    lua_State* L = GetLuaState();
    if (L != GetMainState() && lua_status(L) == LUA_YIELD) Resume(0);
}

bool TWindowScript::InjectFunction() {
    lua_State* L = GetLuaState();
    lua_State* M = GetMainState();
    // The caller must have pushed the function on the script's stack, which then stands exactly
    // one above the top recorded at the yield.
    if (waitState_ == kWaitForMessage && L != M && lua_status(L) == LUA_YIELD && lua_gettop(L) == waitTop_ + 1) {
        // Nil goes in below the function, so the wait returns nil as its message and the function
        // as its command.
        lua_pushnil(L);
        lua_insert(L, -2);
        Resume(2);
        // Taken either way: the caller must not run the function again.
        return true;
    }
    // Not waiting: queued for the script's next WaitForMessage.
    lua_xmove(L, M, 1);
    AppendToGlobalList("gCommandQueue");
    return true;
}

// Takes the value on top of the main stack, whether or not the list exists. The caller pushes it
// first and has nothing to clean up.
void TWindowScript::AppendToGlobalList(const char* listName) {
    lua_State* M = GetMainState();
    lua_getglobal(M, listName);
    if (!lua_istable(M, -1)) {
        DebugLog(FormatArgs(TString("%s is not a table; value dropped"), TString(listName)));
        // Two slots go here: whatever the global held, and the value that was to be appended.
        lua_pop(M, 2);
        return;
    }
    lua_insert(M, -2);
    // The new index is the list's length plus one, so a list of two gets the value at 3.
    // lua_rawseti also pops the value, which leaves only the list for the pop below.
    lua_rawseti(M, -2, static_cast<int>(lua_objlen(M, -2)) + 1);
    lua_pop(M, 1);
}

void TWindowScript::PushAnyMessage(lua_State* state, TMessage* message) {
    // The message belongs to this method. A wrapper gives back the Lua value the script posted and
    // is then deleted; a message made by the engine goes to PushMessage for a userdata of its own.
    if (message->IsKindOf(TLuaMessageWrapper::GetFactory())) {
        auto* wrapper = static_cast<TLuaMessageWrapper*>(message);
        lua_State* M = GetMainState();
        wrapper->PushValue();  // onto the main state, where PostMessage made it
        if (state != M) lua_xmove(M, state, 1);
        delete wrapper;
        return;
    }
    PushMessage(state, message);
}

// Takes over both arguments, either of which may be null. A waiting script is resumed with them at
// once; otherwise they go to the two Lua queues for a later wait. Without a Lua state both are
// deleted.
bool TWindowScript::OnScriptMessage(TMessage* message, TLuaFunction* command) {
    lua_State* L = GetLuaState();
    lua_State* M = GetMainState();
    if (M == nullptr) {
        delete message;
        delete command;
        return true;
    }
    if (L != M && lua_status(L) == LUA_YIELD && waitState_ == kWaitForMessage) {
        // The first result of a wait is the message and the second the command, so a command that
        // comes alone is given a kCommandOnly message to hold the first place.
        PushAnyMessage(L, message != nullptr ? message : new TMessage(kCommandOnly, TString()));
        int count = 1;
        if (command != nullptr) {
            command->Push(L);
            // The C++ holder can go before the resume, since the function is by then on the
            // coroutine's stack, which keeps it alive.
            delete command;
            ++count;
        }
        Resume(count);
        return true;
    }
    if (message != nullptr) {
        PushAnyMessage(M, message);
        AppendToGlobalList("gMessageQueue");
    }
    if (command != nullptr) {
        command->Push(M);
        delete command;
        AppendToGlobalList("gCommandQueue");
    }
    return true;
}

TString TWindowScript::StripKeyFromLabel(const TString& label, TString* key) {
    // The key is cleared first, so it is empty on every path that finds no usable marker.
    if (key != nullptr) *key = TString();
    const std::string_view text = label.View();
    const size_t at = text.find('&');
    if (at == std::string_view::npos) return label;
    std::string stripped(text.substr(0, at));
    // Only the first '&' is taken out: "E&xit" gives "Exit", and "A && B" gives "A & B". For a
    // trailing one, substr starts at the very end and adds nothing.
    stripped.append(text.substr(at + 1));
    // A trailing "&" marks nothing.
    if (at + 1 < text.size() && key != nullptr) {
        const auto c = static_cast<unsigned char>(text[at + 1]);
        // The character keeps its case, so "E&xit" gives the key "@x". Before a non-ASCII
        // character the '&' is still removed, but the key stays empty.
        if (c < 0x80) *key = TString::FromBytes(std::string("@") + static_cast<char>(c));
    }
    return TString::FromBytes(stripped);
}

TString TWindowScript::TagHotKey(const TString& key, const TString& label) {
    const std::string_view keyText = key.View();
    if (keyText.empty()) return label;
    uint32_t wanted = 0;
    // Each round overwrites the last, so the final character of the key is the one kept: "@x"
    // looks for x.
    for (size_t i = 0; i < keyText.size();) wanted = NextCodePoint(keyText, i);
    wanted = FoldAscii(wanted);
    const std::string_view text = label.View();
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // The first match wins, and ASCII case does not count: "@X" with "Exit" gives
        // "E<u>x</u>it". Cutting from start to i puts all bytes of a multi-byte character inside
        // the tags. Without a match the label comes back unchanged.
        if (FoldAscii(NextCodePoint(text, i)) == wanted) {
            std::string tagged(text.substr(0, start));
            tagged += "<u>";
            tagged.append(text.substr(start, i - start));
            tagged += "</u>";
            tagged.append(text.substr(i));
            return TString::FromBytes(tagged);
        }
    }
    return label;
}

TWindowScript* InstallWindowScript(TWindowManager* manager) {
    auto* script = new TWindowScript();
    // Once set, the script belongs to the application's task list. Without a manager no one else
    // holds it, and the returned pointer is the only one.
    if (manager != nullptr) manager->SetScript(script);
    return script;
}

}  // namespace CV50
