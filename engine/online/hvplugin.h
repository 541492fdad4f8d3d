#pragma once
// The contract between the engine and a game-state plug-in: the one header a
// plug-in maker needs. A plug-in is a shared object whose file name contains
// ".hvmod", placed at the top level of the game's assets folder. It exports
// "CreateHandler" and "DestroyHandler" with C linkage; the engine calls the
// handler's virtual functions in the order declared here, so the order and the
// argument types are fixed. Texts are NUL-terminated UTF-8; Booleans are bool.
// Everything is called on the engine's main thread.

#ifdef __cplusplus

class THvPluginHandler {
public:
    // Slot 0: a placeholder the engine never calls. It is not a destructor,
    // which would take two slots in this ABI; "DestroyHandler" ends the object.
    virtual void Reserved() {}
    // A game-state change; true consumes it (later handlers do not see it).
    virtual bool OnSetState(const char* key, const char* value) = 0;
    // The value to report for key in place of value. The text must stay valid
    // until the next call on this handler; null counts as value unchanged.
    virtual const char* OnGetState(const char* key, const char* value) = 0;
    virtual bool QueryRestartMode() = 0;
    virtual bool QueryJumpToMenu() = 0;
    virtual bool QueryMuteGame() = 0;
    virtual bool QueryPaused() = 0;

protected:
    ~THvPluginHandler() = default;
};

extern "C" {
// Called once when the plug-in loads; null means the plug-in is not used.
typedef THvPluginHandler* (*THvCreateHandlerFn)();
// Called once with the handler at shutdown, before the library is closed.
typedef void (*THvDestroyHandlerFn)(THvPluginHandler* handler);
}

#endif
