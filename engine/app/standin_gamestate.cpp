/*
 * Holds named text values in one process-wide store and offers each write to the registered
 * handlers in turn. Script calls, integer writes and the start values of InitScreenMetrics all go
 * through SetState, so handlers see them the same way. GetInstance builds the store on demand and
 * may answer null, which is why its callers here test the result. Medals are kept apart from the
 * store, in each THvHiscores object.
 */
#include "engine/app/standin_gamestate.h"

#include <atomic>

#include "engine/app/application.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

#include <lua.hpp>

namespace CV50 {

namespace {
TGameState* g_gameState = nullptr;
}

uint32_t GetPortalPauseTime() { return 0; }

TGameState* TGameState::GetInstance() {
    if (g_gameState == nullptr && GetApplication() != nullptr) g_gameState = new TGameState();
    return g_gameState;
}

TGameState::~TGameState() {
    for (TGameStateHandler* handler : handlers_) delete handler;
}

void TGameState::AddHandler(TGameStateHandler* handler) {
    if (handler != nullptr) handlers_.push_back(handler);
}

// The value is stored before the handlers are asked, so a handler that takes it ends the loop but
// does not keep it out of the store.
void TGameState::SetState(const TString& key, const TString& value) {
    values_[key] = value;
    for (TGameStateHandler* handler : handlers_) {
        if (handler->OnSetState(key, value)) break;
    }
}

void TGameState::SetStateInt(const TString& key, int value) { SetState(key, FormatArgs("%d", value)); }

TString TGameState::GetState(const TString& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? TString() : it->second;
}

namespace {

int LuaSetState(lua_State* L) {
    // Lua converts numbers to text here, so _SetState("lives", 3) stores "3". A nil value is
    // stored as empty text, while a nil key drops the call.
    const char* key = lua_tostring(L, 1);
    const char* value = lua_tostring(L, 2);
    if (key == nullptr) return 0;
    if (TGameState* state = TGameState::GetInstance())
        state->SetState(TString(key), TString(value != nullptr ? value : ""));
    return 0;
}

}  // namespace

void BindGameStateFunctions(lua_State* state) {
    if (state == nullptr) return;
    lua_register(state, "_SetState", &LuaSetState);
}

void DestroyGameState() {
    delete g_gameState;
    g_gameState = nullptr;
}

bool TDllGameState::Load(const TString& name) {
    // Said once a run, so that a game maker who ships a plug-in is not left guessing.
    static std::atomic<bool> told{false};
    // exchange returns the earlier value, so just the first call logs, even if several threads
    // arrive together.
    if (!told.exchange(true)) DebugLog(FormatArgs("Plug-in %s found; plug-ins are not loaded yet", name));
    return false;
}

bool PostSettings(bool) { return false; }
bool PostMetrics() { return false; }

void THvHiscores::AddMedal(const TString& name, bool modeBound, const TString& /*text*/) {
    // The mode text is copied now, so a later SetText(2) leaves medals already added unchanged.
    medals_.push_back(Medal{name, modeBound, modeBound ? GetText(2) : TString()});
}

bool THvHiscores::GetMedal(int index, TString* name, bool* modeBound, TString* mode) const {
    // Checked while still signed: -1 cast to size_t would become a huge index.
    if (index < 0 || index >= GetMedalCount()) return false;
    const Medal& m = medals_[size_t(index)];
    if (name) *name = m.name;
    if (modeBound) *modeBound = m.modeBound;
    if (mode) *mode = m.mode;
    return true;
}

TString THvHiscores::GetText(int kind) const {
    auto it = texts_.find(kind);
    return it != texts_.end() ? it->second : TString();
}

void InitScreenMetrics() {
    TGameState* state = TGameState::GetInstance();
    if (state == nullptr) {
        DebugLog(FormatArgs("ERROR: no game state for the screen metrics"));
        return;
    }
    state->SetState("ScreenName", TString());
    state->SetState("LastScreen", TString());
    state->SetStateInt("ScreenPlayTime", 1);
    state->SetState("VersionNumber", GetConfig("version"));
}

}  // namespace CV50
