#pragma once
// The window system's Lua script: one TScript whose state carries the engine's
// window functions, a Lua constructor per window class, the message metatable
// and the built-in screen library. Windows are built from Lua tables
// (GenericCreate); Lua code running in the script's coroutine waits for window
// messages in HandleGetMessage and is resumed by the engine with the next
// message or command, or after a time-out. Main thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/app/assetlistloader.h"
#include "engine/app/script.h"
#include "engine/app/window.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TFlashHost;
class TMessage;
class TLuaFunction;
class TWindowStyle;

// The built-in screen library, as Lua source, and its chunk name.
extern const char* const kScreenLibraryChunkName;
const char* GetScreenLibrarySource();
size_t GetScreenLibrarySize();

class TWindowScript : public TScript {
public:
    // The wait states.
    enum : int32_t { kWaitFinished = 0, kWaitNew = 1, kWaitRunning = 2, kWaitForMessage = 3 };

    TWindowScript();
    ~TWindowScript() override;

    // A function on top of the stack: handed to the script waiting in
    // HandleGetMessage, or queued on gCommandQueue. True when it was taken
    // (it then never runs anywhere else).
    bool InjectFunction() override;
    // Runs deferred commands (gDeferredCommand) outside the coroutine and
    // hands their results back in.
    int Resume(int argumentCount) override;

    // Makes the class name a Lua constructor and remembers the factory.
    void RegisterWindowClass(const TString& name, TWindowFactory factory);
    TWindowFactory FindWindowClass(const TString& name) const;
    // Either may be null; the script owns both from here. Always true.
    bool OnScriptMessage(TMessage* message, TLuaFunction* command);

    // The current-window stack: new windows become children of its last entry.
    void SetTopWindow(TWindow* window);
    void PushCurrentWindow(TWindow* window);
    TWindow* GetCurrentWindow() const { return current_.empty() ? nullptr : current_.back(); }
    const std::vector<TWindow*>& GetCurrentWindows() const { return current_; }
    void PopCurrentWindow();
    // Adds the window to the current window, initialises it from the style
    // and makes it the current window.
    void AddWindow(TWindow* window, const TWindowStyle& style);

    // Stops and deletes the movie, if any, keeping the Lua stack top; the
    // platform calls it when the main window is asked to close.
    void StopMovieOnClose();
    // The movie being played (owned), or null.
    TFlashHost* GetMovie() const { return movie_; }
    // Starts a movie for the name (null when it cannot play) and stops one.
    bool StartMovie(const TString& name, bool flashVars, bool exclusive);
    void StopMovie();

    int32_t GetWaitState() const { return waitState_; }

    // Resumes the waiting script with no values (the window's close request).
    void ResumeScript();

    // The label without its hot-key marker "&", and the key ("@" and the
    // marked character; empty when there is none or it is not ASCII).
    static TString StripKeyFromLabel(const TString& label, TString* key);
    // The first occurrence (ignoring case) of the key's last character
    // wrapped in "<u>" and "</u>"; the label unchanged otherwise.
    static TString TagHotKey(const TString& key, const TString& label);

    // Used by the Lua bindings.
    void BeginWait(lua_State* state, bool hasTimeout, int32_t timeoutMs);
    void ForgetWindow(TWindow* window);
    // The asset-list loaders by name + ":" + list, and those started since the last reset.
    void LoadList(const TString& name, const TString& list);
    void UnloadList(const TString& name, const TString& list);
    void ResetLoaders() { startedLoaders_.clear(); }
    const std::vector<TAssetLoader*>& GetStartedLoaders() const { return startedLoaders_; }

private:
    void BindFunctions();
    void BuildMessageMetatable();
    void RunScreenLibrary();
    // Pushes the message onto the state (Lua owns it from then on).
    void PushAnyMessage(lua_State* state, TMessage* message);
    // Appends the value on top of the main state to the global list (popped).
    void AppendToGlobalList(const char* listName);

    std::vector<TWindow*> current_;
    std::map<TString, TWindowFactory> classes_;
    TFlashHost* movie_ = nullptr;
    std::map<TString, std::unique_ptr<TAssetLoader>> loaders_;
    std::vector<TAssetLoader*> startedLoaders_;
    int32_t waitState_ = kWaitNew;
    int32_t waitTop_ = -1;
};

// Creates the window script and installs it in the manager (which hands it to
// the application's task list, which then owns it; without an application the
// caller owns it). The application's start-up calls it.
TWindowScript* InstallWindowScript(TWindowManager* manager);

}  // namespace CV50
