#pragma once
// The game-state store until the online subsystem exists: values kept in
// memory and offered to the handlers in order; plug-ins never load and the
// metrics requests answer false.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/foundation/tstring.h"

struct lua_State;

namespace CV50 {

// A handler the store offers each value to.
class TGameStateHandler {
public:
    virtual ~TGameStateHandler() = default;
    // True when the handler takes the value (later handlers are not asked).
    virtual bool OnSetState(const TString& key, const TString& value) { return false; }
};

class TGameState {
public:
    // The store, created on first use once the application object exists;
    // null without an application object.
    static TGameState* GetInstance();

    // The store owns the handler from then on. Null is ignored.
    void AddHandler(TGameStateHandler* handler);
    void SetState(const TString& key, const TString& value);
    // SetState with the integer as "%d".
    void SetStateInt(const TString& key, int value);
    // The stored value, or empty.
    TString GetState(const TString& key) const;
    size_t GetHandlerCount() const { return handlers_.size(); }

    ~TGameState();

private:
    TGameState() = default;
    friend void DestroyGameState();

    std::map<TString, TString> values_;
    std::vector<TGameStateHandler*> handlers_;
};

// Binds _SetState(key, value) (the screen library's SetState) in the Lua state:
// both arguments as text into the store; nothing without an application object.
void BindGameStateFunctions(lua_State* state);

// Deletes the store (and its handlers); the next GetInstance makes a new one.
void DestroyGameState();

// A handler that lives in a plug-in library. Plug-ins are not loaded yet.
class TDllGameState : public TGameStateHandler {
public:
    // Always false for now (the first found plug-in is logged once): the caller deletes the object.
    bool Load(const TString& name);
};

// The pre-release metrics handler; takes no values yet.
class TGlimmetHandler : public TGameStateHandler {};

// The portal's accumulated pause time in ms, which the engine time leaves out
// while the Kest or Pellor edition is on. No portal clock exists yet: 0.
uint32_t GetPortalPauseTime();

// The hiscore service: medals kept in memory, each under the game mode set
// when it was added (when mode-bound).
class THvHiscores {
public:
    explicit THvHiscores(int kind) : kind_(kind) {}
    void AddMedal(const TString& name, bool modeBound, const TString& text);
    int GetMedalCount() const { return static_cast<int>(medals_.size()); }
    // False when there is no medal at the index.
    bool GetMedal(int index, TString* name, bool* modeBound, TString* mode) const;
    // Kind 2 is the current game mode; other kinds are kept too.
    void SetText(int kind, const TString& text) { texts_[kind] = text; }
    TString GetText(int kind) const;

private:
    struct Medal {
        TString name;
        bool modeBound = false;
        TString mode;
    };
    int kind_;
    std::vector<Medal> medals_;
    std::map<int, TString> texts_;
};

// Resets the metric counters (none yet) and sets the game-state values
// ScreenName and LastScreen to "", ScreenPlayTime to 1 and VersionNumber to
// the configuration value version.
void InitScreenMetrics();

// Whether metrics are enabled (fetching the settings when asked); false here.
bool PostSettings(bool fetch);
// Posts the metrics file; false here.
bool PostMetrics();

}  // namespace CV50
