#pragma once
// The Lua scripting core: TScript owns a Lua state (LuaJIT), prepares it, runs
// files, strings and functions in it and runs a function that a script hands
// back as a coroutine, resumed as a periodic task. Lua values are held from the
// engine through registry references (TLuaObjectWrapper and its kinds).
// Compiled script files are cached as assets (TScriptCode). Scripts read files
// only through the engine's file layer, and cannot load native code.
//
// Everything here runs on the main thread, except the script asset builder,
// which compiles in a scratch state of its own.

#include <lua.hpp>

#include <memory>
#include <thread>
#include <vector>

#include "engine/app/task.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TAssetManager;
class TLuaThread;

// The search path every script starts with.
extern const char* const kDefaultScriptPath;

// Holds one Lua value in the registry, keyed by the wrapper's own address.
class TLuaObjectWrapper {
public:
    // Takes (pops) the value on top of the stack.
    explicit TLuaObjectWrapper(lua_State* state);
    // Holds the same value as the other wrapper.
    TLuaObjectWrapper(const TLuaObjectWrapper& other);
    TLuaObjectWrapper& operator=(const TLuaObjectWrapper&) = delete;
    virtual ~TLuaObjectWrapper();

    lua_State* GetState() const { return state_; }
    // Pushes the held value (onto the wrapper's state, or onto another thread
    // of the same Lua universe).
    void Push() const { Push(state_); }
    void Push(lua_State* state) const;

protected:
    lua_State* state_;
};

// A Lua table held from the engine; getters by numeric index.
class TLuaTable : public TLuaObjectWrapper {
public:
    explicit TLuaTable(lua_State* state) : TLuaObjectWrapper(state) {}
    explicit TLuaTable(const TLuaObjectWrapper& other) : TLuaObjectWrapper(other) {}

    // Pushes table[i] (metatables honoured); a nil result is popped: false.
    bool PushIndex(int index) const;
    TString GetString(int index, const TString& fallback) const;
    double GetNumber(int index, double fallback) const;
    // A new table reference owned by the caller, null when table[i] is no table.
    TLuaTable* GetTable(int index) const;
    // Elements 1..4 of the subtable at i, each defaulting to its component.
    TVec4 GetVector4(int index, const TVec4& fallback) const;
    // Hands the table to the temporaries of the script named by "_SCRIPT",
    // deleted at the start of its next call.
    void MakeTemporary();
};

class TLuaFunction : public TLuaObjectWrapper {
public:
    explicit TLuaFunction(lua_State* state) : TLuaObjectWrapper(state) {}
    explicit TLuaFunction(const TLuaObjectWrapper& other) : TLuaObjectWrapper(other) {}
};

// The compiled bytes of a script file (LuaJIT bytecode).
class TScriptCode : public TAsset {
    HV_DECLARE_ASSET_CLASS(TScriptCode, TAsset)
public:
    explicit TScriptCode(std::vector<char> bytes);

    bool Load() override { return true; }
    const char* GetData() const { return bytes_.data(); }
    size_t GetSize() const { return bytes_.size(); }

    // The cached code of a file, compiled and registered on first use; empty
    // with the Lua error message in error when the file does not compile.
    static boost::shared_ptr<TScriptCode> Load(const TString& name, const TString& path, TString& error);
    // Compiles without looking at or touching the asset registry.
    static boost::shared_ptr<TScriptCode> Compile(const TString& name, const TString& path, TString& error);

private:
    std::vector<char> bytes_;
};

// Registers the builder of "lua" assets in the manager's builder table.
void RegisterScriptAssetBuilder(TAssetManager& manager);

// Held around each Lua call or resume the engine makes. The state's count
// hook stops a run that goes on for 5 s without returning or yielding (a Lua
// error, and one ERROR line naming the script), and any run once a
// termination signal has come, so that a script that never yields cannot hold
// the game. Nested scopes count from the outermost one.
class TLuaRunScope {
public:
    TLuaRunScope();
    ~TLuaRunScope();
    TLuaRunScope(const TLuaRunScope&) = delete;
    TLuaRunScope& operator=(const TLuaRunScope&) = delete;
};

class TScript : public TAnimTask {
public:
    // A null state: a new state of the script's own.
    explicit TScript(lua_State* state = nullptr);
    ~TScript() override;
    TScript(const TScript&) = delete;
    TScript& operator=(const TScript&) = delete;

    // Resumes the coroutine; unschedules itself when it no longer waits.
    bool Step() override;
    // Offers the function on top of the stack to a script waiting for it;
    // true when it was taken. The base pops it and answers false.
    virtual bool InjectFunction();
    // Resumes the coroutine with that many values from the stack; the Lua
    // status (1: it waits again).
    virtual int Resume(int argumentCount);
    virtual bool IsThread() const { return false; }

    // The innermost child coroutine's state when one exists, else the own state.
    lua_State* GetLuaState() const;
    // The script's own state (the coroutine for a thread).
    lua_State* GetOwnState() const { return state_; }
    // The state that runs calls while a coroutine is suspended.
    lua_State* GetMainState() const { return mainState_; }
    TLuaThread* GetChild() const { return child_; }

    // Calls the function under its arguments on the stack; the Lua status.
    int RunFunction(int argumentCount, int resultCount) {
        // The common call, inline: no results, on a main state made here (it
        // never waits), no child coroutine, no temporaries to let go first.
        if (resultCount == 0 && child_ == nullptr && ownMainState_ && handlerRef_ > 0 && state_ != nullptr &&
            (owner_ == nullptr || owner_->temporaries_.empty())) {
            lua_State* L = state_;
            TLuaRunScope running;
            lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef_);
            if (argumentCount == 0) {
                // A copy of the function goes above the handler, so nothing moves.
                lua_pushvalue(L, -2);
                const int status = lua_pcall(L, 0, 0, -2);
                if (status == 0) {
                    lua_settop(L, -3);
                    return 0;
                }
                // The message takes the function's place.
                lua_replace(L, -3);
                lua_settop(L, -2);
                return status;
            }
            lua_insert(L, -argumentCount - 2);
            const int status = lua_pcall(L, argumentCount, 0, -argumentCount - 2);
            // The handler sits on top of nothing, or under the error message.
            if (status == 0)
                lua_settop(L, -2);
            else
                lua_remove(L, -2);
            return status;
        }
        return RunFunctionFull(argumentCount, resultCount);
    }
    // Runs text (length -1: up to its NUL) as a chunk; the Lua status.
    int DoLuaString(const char* text, int length = -1, int resultCount = 0);
    // Runs a script file found through the file layer.
    bool RunScript(const TString& name);

    void SetScriptPath(const TString& path);
    bool IsScriptPathApplied() const { return pathApplied_; }
    void SetGlobalString(const char* name, const TString& value);

    TString PopString();
    double PopNumber();
    bool PopBool();

    // Deletes the temporaries of the script named by the state's "_SCRIPT"
    // (looked up once, when the script is made).
    void ReleaseObjects();
    void AddTemporary(TLuaObjectWrapper* object) { temporaries_.push_back(object); }

    // True on the system thread that made the script (engine thread indexes
    // do not tell threads apart that were not started as engine threads).
    bool IsCreatorThread() const { return creatorThread_ == std::this_thread::get_id(); }
    // True while the script exists; deferred callers keep a copy.
    const std::shared_ptr<bool>& GetAliveFlag() const { return alive_; }

    // The script named by the state's "_SCRIPT", or null.
    static TScript* FromState(lua_State* state);

protected:
    struct ThreadTag {};
    // For coroutines: no state of its own, nothing prepared.
    TScript(lua_State* mainState, ThreadTag);

    lua_State* state_ = nullptr;
    lua_State* mainState_ = nullptr;
    TLuaThread* child_ = nullptr;
    // The script named by the state's "_SCRIPT" when this one was made: the
    // keeper of the temporaries.
    TScript* owner_ = nullptr;
    // Registry reference of the protected calls' message handler.
    int handlerRef_ = 0;

private:
    void Prepare(bool ownState);
    void ApplyScriptPath();
    void StartCoroutine(lua_State* state);
    int RunFunctionFull(int argumentCount, int resultCount);
    int RunOnMainState(lua_State* state, int argumentCount, int resultCount);
    void DeleteChild();
    void PushHandler(lua_State* state) const;

    std::thread::id creatorThread_;
    std::vector<TLuaObjectWrapper*> temporaries_;
    TString path_;
    bool pathApplied_ = false;
    bool ownMainState_ = false;  // state_ is a main state this script made
    std::shared_ptr<bool> alive_;
    // A child replaced while its own resume runs; deleted when that returns.
    TLuaThread* retired_ = nullptr;
    bool resumingChild_ = false;
};

// A coroutine of a parent state. Coroutines are plain LuaJIT coroutines;
// a C stack size below 0 also switches the compiler off (nojit).
class TLuaThread : public TScript {
public:
    TLuaThread(lua_State* parent, int cStackSize);
    ~TLuaThread() override;

    bool IsThread() const override { return true; }
    int Resume(int argumentCount) override;

private:
    TLuaObjectWrapper* holder_ = nullptr;
};

// The value as text (numbers and booleans too); empty for nil and for values
// that have no text.
TString LuaToTString(lua_State* state, int index);
void PushTString(lua_State* state, const TString& text);
// Switches the JIT compiler off for the state's Lua universe.
void DisableJit(lua_State* state);
// Loads a file through the file layer as a chunk named "@" + name; the Lua
// load status (6 when the file cannot be opened or read) with the chunk or the
// error message on the stack.
int LoadLuaFile(lua_State* state, const char* name);

}  // namespace CV50
