#pragma once
// The game-state store: text keys mapped to text values, every change and every
// read offered to an ordered chain of handlers (portal bridges, the metrics
// recorder, plug-ins). The store exists once the application object does; the
// handler list exists on its own, so handlers can be added before that. The
// list owns its handlers: Destroy shuts them down and deletes them.
// Main thread only.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/foundation/tstring.h"

class THvPluginHandler;  // the plug-in makers' header, hvplugin.h

namespace CV50 {

// A value read the way the C library's atoi reads it (spaces, a sign, the
// leading digits; 0 when there are none), saturated to the int range.
int GameStateInt(const TString& value);

class TGameStateHandler {
public:
    virtual ~TGameStateHandler() = default;
    // True when the handler consumed the change, so that no later handler sees it.
    virtual bool OnSetState(const TString& key, const TString& value) = 0;
    // The value to report in place of the given one.
    virtual TString OnGetState(const TString& key, const TString& value) { return value; }
    virtual bool QueryRestartMode() { return false; }
    virtual bool QueryJumpToMenu() { return false; }
    virtual bool QueryMuteGame() { return false; }
    virtual bool QueryPaused() { return false; }
    // Called once before the handler is deleted.
    virtual void Shutdown() { shutDown_ = true; }

private:
    bool shutDown_ = false;
};

class TGameState {
public:
    // Null while the application object does not exist; otherwise the store,
    // made on the first call. A store already made stays until Destroy.
    static TGameState* GetInstance();
    // The application object allows the store for its lifetime.
    static void AllowStore(bool allowed);
    // Appends to the handler list, which then owns the handler. Null and a
    // handler already listed are refused with a log line (it would be deleted twice).
    static void AddHandler(TGameStateHandler* handler);
    static const std::vector<TGameStateHandler*>& GetHandlers();
    // Shuts down and deletes every handler in list order, then the store.
    static void Destroy();

    // "++key" stores GetState(key) + 1 (saturating) whatever the value; "mute"
    // mutes and restores the master volume unless a handler consumed it.
    void SetState(const TString& key, const TString& value);
    void SetStateInt(const TString& key, int value);
    // The stored value (empty when absent) passed through every handler's OnGetState.
    TString GetState(const TString& key);

    // The first handler that answers true wins; later handlers are not asked.
    bool QueryRestartMode();
    bool QueryJumpToMenu();
    // A handler's true, else whether "mute" holds a non-zero value.
    bool QueryMuteGame();

    virtual ~TGameState();

private:
    TGameState() = default;
    TGameState(const TGameState&) = delete;
    TGameState& operator=(const TGameState&) = delete;

    std::map<TString, TString> values_;
    float mutedVolume_ = 0.0f;  // master volume before "mute"; 0 when nothing is remembered
};

// A handler that lives in a plug-in library (see hvplugin.h).
class TDllGameState : public TGameStateHandler {
public:
    TDllGameState() = default;
    // Calls "DestroyHandler" with the plug-in's handler, then closes the library.
    ~TDllGameState() override;
    TDllGameState(const TDllGameState&) = delete;
    TDllGameState& operator=(const TDllGameState&) = delete;

    // Opens the named plug-in (a disk file at the top of the assets folder, by
    // its absolute path), finds both exports and creates its handler. False
    // (with a log line) on any failure; the caller then deletes the object.
    bool Load(const TString& name);

    bool OnSetState(const TString& key, const TString& value) override;
    TString OnGetState(const TString& key, const TString& value) override;
    bool QueryRestartMode() override;
    bool QueryJumpToMenu() override;
    bool QueryMuteGame() override;
    bool QueryPaused() override;

private:
    void* module_ = nullptr;
    void* create_ = nullptr;
    void* destroy_ = nullptr;
    THvPluginHandler* handler_ = nullptr;
};

// The start-up scan: every top-level name of the assets map that contains
// ".hvmod" (except "glimmet.hvmod") becomes a TDllGameState handler when it
// loads. Returns the number added.
int LoadPluginHandlers();

}  // namespace CV50
