/*
 * Runs Lua scripts for the engine: it prepares a Lua state, loads source or bytecode through the
 * file layer, and calls functions under an error handler and a time limit. A call that returns one
 * function turns that function into a coroutine, held as a child TLuaThread and carried on by Step
 * and Resume. While a child exists, GetLuaState answers with the child's state, so calls and pops
 * go there; a waiting coroutine cannot run calls, so these detour to the main state. Wrapped Lua
 * values live in the registry and must be released before the state closes.
 */
#include "engine/app/script.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "engine/app/endsignals.h"
#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

// Templates are separated by semicolons and tried from left to right, with the module name in
// place of the question mark. For require("ui.menu") the searcher tries ui/menu.lua, then
// scripts/ui/menu.lua, then ../ui/menu.lua, then ../../ui/menu.lua.
const char* const kDefaultScriptPath = "?.lua;scripts/?.lua;../?.lua;../../?.lua";

namespace {

// Registry key of the state's main thread: calls made while a coroutine waits
// run there.
const char kMainStateKey[] = "hvMainState";
// Registry key (its address) of the message handler, pushed without making a
// new closure on every call.
const char kHandlerKey = 0;
constexpr int kCoroutineCStackSize = 50000;

// ---------------------------------------------------------------------------
// Built-in Lua sources
// ---------------------------------------------------------------------------

const char kDumpTableSource[] = R"lua(
function _Internal_DumpEntry(key, value, indent)
  local pad = string.rep(" ", indent)
  if type(value) == "table" then
    _accumulated_table_data = _accumulated_table_data .. pad .. tostring(key) .. " -> {\n"
    _Internal_DumpTable(value, indent + 2)
    _accumulated_table_data = _accumulated_table_data .. pad .. "}\n"
  else
    _accumulated_table_data = _accumulated_table_data .. pad .. tostring(key) .. " -> " .. tostring(value) .. "\n"
  end
end
function _Internal_DumpTable(t, indent)
  indent = indent or 0
  if _accumulated_table_data == nil then _accumulated_table_data = "" end
  if indent > 10 then
    _accumulated_table_data = _accumulated_table_data .. string.rep(" ", indent) .. "...\n"
    return
  end
  for key, value in pairs(t) do
    _Internal_DumpEntry(key, value, indent)
  end
end
function Dumptable(t)
  _accumulated_table_data = ""
  _Internal_DumpTable(t, 2)
  DebugOut("Dump Table: \n" .. _accumulated_table_data)
  _accumulated_table_data = ""
end
DumpTable = Dumptable
)lua";

// The arguments live in the global args on purpose: each closure reads them
// when it is called, and the engine calls it right after making it.
const char kGetClosureSource[] = R"lua(
function GetClosure(f, ...)
  args = {...}
  return function() return f(toparams(args)) end
end
)lua";

// dofile and require in Lua, so that a file they run may wait (yield) at its
// top level; the file loader is the engine's (first argument of the chunk).
const char kLoadersSource[] = R"lua(
local loadfile, error, type, tostring = ...
local package = package
function dofile(name)
  local f, message = loadfile(name)
  if not f then error(message, 0) end
  return f()
end
local sentinel = {}
function require(name)
  name = tostring(name)
  local loaded = package.loaded
  local value = loaded[name]
  if value then
    if value == sentinel then
      error("loop or previous error loading module '" .. name .. "'", 2)
    end
    return value
  end
  local loaders = package.loaders
  if type(loaders) ~= "table" then error("'package.loaders' must be a table", 2) end
  local message = ""
  local i = 1
  while true do
    local loader = loaders[i]
    if loader == nil then error("module '" .. name .. "' not found:" .. message, 2) end
    local f = loader(name)
    if type(f) == "function" then
      loaded[name] = sentinel
      local result = f(name)
      if result ~= nil then loaded[name] = result end
      if loaded[name] == sentinel then loaded[name] = true end
      return loaded[name]
    elseif type(f) == "string" then
      message = message .. f
    end
    i = i + 1
  end
end
)lua";

// ---------------------------------------------------------------------------
// Runs that never yield
// ---------------------------------------------------------------------------

// Instructions between two looks at the clock and the signal flag.
constexpr int kHookInstructions = 10000;
// The messages in RunHook spell this limit out as "5 s", so change them together.
constexpr auto kLongestRun = std::chrono::seconds(5);

// The outermost call or resume running on this thread (a state runs on one
// thread at a time).
struct TLuaRun {
    // Number of TLuaRunScope objects alive on this thread. Only the step from 0 to 1 starts the
    // clock, so a nested call shares the time limit of the outermost one.
    int depth = 0;
    std::chrono::steady_clock::time_point start;
    bool reported = false;
};
thread_local TLuaRun tRun;

// The script's file and line where the hook found it.
TString RunningPlace(lua_State* state, lua_Debug* where) {
    // "S" fills in short_src and "l" fills in currentline; without this query the two fields hold
    // nothing usable.
    if (lua_getinfo(state, "Sl", where) == 0) return TString("?");
    return FormatArgs(TString("%s:%d"), TString(where->short_src), where->currentline);
}

// Called by Lua after each kHookInstructions instructions. It stops a script by raising a Lua
// error, which unwinds to the nearest protected call or resume, so the engine gets control back
// through its normal error path.
void RunHook(lua_State* state, lua_Debug* where) {
    if (EndSignalPending()) {
        // The frame loop takes the signal once the engine has control back.
        luaL_error(state, "stopped by a termination signal");
        return;
    }
    // With no TLuaRunScope alive the start time is stale, so such a run is not timed. The signal
    // check above still applies to it.
    if (tRun.depth == 0 || std::chrono::steady_clock::now() - tRun.start < kLongestRun) return;
    if (!tRun.reported) {
        // A script that catches the error is stopped again at the next look,
        // but said once.
        tRun.reported = true;
        DebugLog(
            FormatArgs(TString("ERROR: Lua script %s ran 5 s without yielding; stopped"), RunningPlace(state, where)));
    }
    luaL_error(state, "ran 5 s without yielding");
}

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

bool IsSuspended(lua_State* state) { return state != nullptr && lua_status(state) == LUA_YIELD; }

// Reports a message through the state's "_ALERT" (the log when it has none).
void Alert(lua_State* state, const TString& text) {
    // The top is saved because three different leftovers are possible: a value that is no
    // function, the error message of a failed alert, or nothing. Restoring it covers them all.
    int top = lua_gettop(state);
    lua_getglobal(state, "_ALERT");
    if (lua_isfunction(state, -1)) {
        PushTString(state, text);
        TLuaRunScope running;
        lua_pcall(state, 1, 0, 0);
    } else {
        DebugLog(FormatArgs(TString("Lua error: %s"), text));
    }
    lua_settop(state, top);
}

void SetPackagePath(lua_State* state, const TString& path) {
    // Same effect as running "package.path='<path>' ;", without letting the
    // path text become code.
    lua_getglobal(state, "package");
    // Without the package library the global is no table, and the path is silently left alone.
    if (lua_istable(state, -1)) {
        PushTString(state, path);
        lua_setfield(state, -2, "path");
    }
    lua_pop(state, 1);
}

// An opener expects to run as a Lua function with the library name as its argument, so it is
// pushed and called through Lua instead of directly from C.
void OpenLibrary(lua_State* state, lua_CFunction open, const char* name) {
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// Runs one of the Lua sources above and drops its results. The caller pushes the arguments first;
// they are consumed whether the chunk loads, fails to load or fails to run, so the stack ends up
// as it was before they were pushed.
int RunBuiltIn(lua_State* state, const char* source, const char* chunkName, int argumentCount = 0) {
    int status = luaL_loadbuffer(state, source, std::strlen(source), chunkName);
    if (status != 0) {
        DebugLog(FormatArgs(TString("Lua error: %s"), LuaToTString(state, -1)));
        lua_pop(state, 1 + argumentCount);
        return status;
    }
    // The chunk was loaded on top of its arguments, but a call needs the function below them. With
    // 4 arguments the index is -5, which turns a b c d chunk into chunk a b c d.
    if (argumentCount > 0) lua_insert(state, -1 - argumentCount);
    TLuaRunScope running;
    status = lua_pcall(state, argumentCount, 0, 0);
    if (status != 0) {
        DebugLog(FormatArgs(TString("Lua error: %s"), LuaToTString(state, -1)));
        lua_pop(state, 1);
    }
    return status;
}

// --- C functions bound as globals ---------------------------------------

int LuaAlert(lua_State* state) {
    DebugLog(FormatArgs(TString("Lua error: %s"), LuaToTString(state, 1)));
    return 0;
}

// Takes whatever it is given and returns nothing, so scripts can call DebugOut without producing
// output.
int LuaDebugOut(lua_State*) { return 0; }

// Spreads a table into separate return values: {7, 8, 9} returns 7, 8, 9. GetClosure uses it to
// hand the stored arguments to the function. The length is Lua's own table length, so a list with
// nil holes may come out shorter than it was written.
int LuaToParams(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    int n = static_cast<int>(lua_objlen(state, 1));
    // C functions are guaranteed only a small number of free stack slots, so a long table needs
    // room reserved first. A stack that cannot grow raises a Lua error here.
    luaL_checkstack(state, n, "too many parameters");
    for (int i = 1; i <= n; ++i) lua_rawgeti(state, 1, i);
    return n;
}

// Message handler of the engine's protected calls: reports through "_ALERT"
// and keeps the message, so that callers can still pass it on.
int AlertHandler(lua_State* state) {
    lua_getglobal(state, "_ALERT");
    if (lua_isfunction(state, -1)) {
        lua_pushvalue(state, 1);
        lua_call(state, 1, 0);
    } else {
        lua_pop(state, 1);
        DebugLog(FormatArgs(TString("Lua error: %s"), LuaToTString(state, 1)));
    }
    // Cuts the stack back to the original message, which becomes the value that the failed
    // lua_pcall leaves for its caller.
    lua_settop(state, 1);
    return 1;
}

// The address of kHandlerKey serves as the registry key, so it cannot collide with string keys or
// with luaL_ref's integers. PushHandler falls back on this when a script object has no reference
// number of its own.
void PushAlertHandler(lua_State* state) {
    lua_pushlightuserdata(state, const_cast<char*>(&kHandlerKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
}

// Follows the convention of Lua's loadfile: the compiled function on success, or nil and the
// message on failure. A missing name arrives in LoadLuaFile as null and comes back as an error
// message.
int LuaLoadFileFunction(lua_State* state) {
    const char* name = luaL_optstring(state, 1, nullptr);
    if (LoadLuaFile(state, name) == 0) return 1;
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// package.loaders[2]: module files are found and read through the file layer.
int LuaModuleSearcher(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    lua_getglobal(state, "package");
    if (lua_istable(state, -1))
        lua_getfield(state, -1, "path");
    else
        lua_pushnil(state);
    const char* path = lua_tostring(state, -1);
    if (path == nullptr || lua_type(state, -1) != LUA_TSTRING) luaL_error(state, "'package.path' must be a string");
    // Dots in a module name stand for directories. The converted string stays on the Lua stack for
    // the whole search, which keeps the pointer in name valid.
    name = luaL_gsub(state, name, ".", "/");
    luaL_Buffer message;
    luaL_buffinit(state, &message);
    std::string_view rest(path);
    while (!rest.empty()) {
        size_t semicolon = rest.find(';');
        std::string_view entry = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        if (entry.empty()) continue;
        std::string templ(entry);
        const char* file = luaL_gsub(state, templ.c_str(), "?", name);
        if (FileExistsByText(file)) {
            if (LoadLuaFile(state, file) != 0) {
                luaL_error(state, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(state, 1), file,
                           lua_tostring(state, -1));
            }
            return 1;
        }
        lua_pushfstring(state, "\n\tno file '%s'", file);
        // A luaL_Buffer may keep pieces of its own on the stack, so between its calls the stack
        // must be balanced. Removing the expanded file name from below the message leaves just the
        // one value that luaL_addvalue takes.
        lua_remove(state, -2);
        luaL_addvalue(&message);
    }
    luaL_pushresult(&message);
    return 1;
}

// --- the file reader -------------------------------------------------------

struct FileChunkReader {
    TFile* file = nullptr;
    std::string prefix;
    bool prefixGiven = false;
    char buffer[512];
};

// Reader callback for lua_load, called until it reports no more data. LoadLuaFile has already
// taken bytes from the file to inspect its start, so those come first as the prefix, and the rest
// follows in blocks of up to 512 bytes.
const char* ReadFileChunk(lua_State*, void* data, size_t* size) {
    auto* reader = static_cast<FileChunkReader*>(data);
    if (!reader->prefixGiven) {
        reader->prefixGiven = true;
        if (!reader->prefix.empty()) {
            *size = reader->prefix.size();
            return reader->prefix.data();
        }
    }
    unsigned n = FileRead(reader->file, reader->buffer, sizeof(reader->buffer));
    *size = n;
    // A null pointer tells lua_load that the chunk has ended.
    return n > 0 ? reader->buffer : nullptr;
}

// Leaves the message as the one new value on the stack by removing the chunk name that LoadLuaFile
// pushed at nameIndex. When errno was not set, the text is that of a missing file, so the message
// still gives a reason.
int FileFailure(lua_State* state, const char* what, const char* name, int nameIndex, int error) {
    lua_pushfstring(state, "cannot %s %s: %s", what, name, std::strerror(error != 0 ? error : ENOENT));
    lua_remove(state, nameIndex);
    return LUA_ERRFILE;
}

// Coroutines are plain LuaJIT coroutines; without nojit the compiler stays on
// for them, as compiled code yields like any other.
int ThreadStackSize() { return GetConfigFlag(TString("nojit")) ? -1 : kCoroutineCStackSize; }

}  // namespace

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

TLuaRunScope::TLuaRunScope() {
    // An inner scope leaves the clock alone; otherwise a script could extend its time by calling
    // back into the engine.
    if (tRun.depth++ == 0) {
        tRun.start = std::chrono::steady_clock::now();
        tRun.reported = false;
    }
}

TLuaRunScope::~TLuaRunScope() { --tRun.depth; }

// Turns a stack value into text without popping it. Strings and numbers give their text, booleans
// "true" or "false", and other types, nil and tables among them, an empty string.
TString LuaToTString(lua_State* state, int index) {
    switch (lua_type(state, index)) {
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            size_t length = 0;
            // For a number, lua_tolstring changes the stack slot itself into a string. Do not use
            // this on a key during a lua_next traversal, which that change would confuse.
            const char* text = lua_tolstring(state, index, &length);
            return TString::FromBytes(text, length);
        }
        case LUA_TBOOLEAN: return TString(lua_toboolean(state, index) ? "true" : "false");
        default: return TString();
    }
}

void PushTString(lua_State* state, const TString& text) {
    std::string_view view = text.View();
    lua_pushlstring(state, view.data(), view.size());
}

// Uses the jit library when the state has one and the C interface otherwise, since a state opened
// without that library has no jit.off to call. Either way the stack is left as it was.
void DisableJit(lua_State* state) {
    lua_getglobal(state, "jit");
    bool haveLibrary = lua_istable(state, -1);
    lua_pop(state, 1);
    if (haveLibrary) {
        static const char kText[] = "jit.off()";
        if (luaL_loadbuffer(state, kText, sizeof(kText) - 1, "Disabling LuaJIT because I don't trust it") == 0) {
            if (lua_pcall(state, 0, 0, 0) != 0) lua_pop(state, 1);
        } else {
            lua_pop(state, 1);
        }
    } else {
        luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    }
}

// Pushes one value, the compiled function or an error message, and returns 0 or an error code,
// like luaL_loadfile, but reads through the engine's file functions. It looks at the first byte to
// skip a leading # line and to recognise a binary chunk, then gives the bytes it took back through
// the reader's prefix.
int LoadLuaFile(lua_State* state, const char* name) {
    if (name == nullptr) {
        lua_pushstring(state, "can't open NULL filename");
        return LUA_ERRFILE;
    }
    int nameIndex = lua_gettop(state) + 1;
    // The leading @ tells Lua that the chunk name is a file name, so error messages show it as
    // file and line. It sits at nameIndex until the load is over and is removed on each way out.
    lua_pushfstring(state, "@%s", name);
    errno = 0;
    TFile* file = OpenFileByText(name, kFileRead);
    if (file == nullptr) return FileFailure(state, "open", name, nameIndex, errno);

    FileChunkReader reader;
    int c = FileGetc(file);
    if (c == '#') {
        // The first line is dropped; a new line stands in for it so that the
        // line numbers stay right.
        reader.prefix.assign(1, '\n');
        while ((c = FileGetc(file)) != -1 && c != '\n') {}
        if (c == '\n') c = FileGetc(file);
    }
    if (c == 27) {
        // A binary chunk: read again from its first byte.
        FileClose(file);
        errno = 0;
        file = OpenFileByText(name, kFileRead);
        if (file == nullptr) return FileFailure(state, "reopen", name, nameIndex, errno);
        while ((c = FileGetc(file)) != -1 && c != 27) {}
        reader.prefix.clear();
    }
    if (c != -1) reader.prefix.push_back(static_cast<char>(c));
    reader.file = file;
    int status = lua_load(state, ReadFileChunk, &reader, lua_tostring(state, nameIndex));
    FileClose(file);
    lua_remove(state, nameIndex);
    return status;
}

void RegisterScriptAssetBuilder(TAssetManager& manager) {
    // The builder returns an empty pointer for a file that does not compile and logs the reason
    // here, since the error text does not travel with the asset.
    manager.SetBuilder(TString("lua"), [](const TString& file) -> TAssetPtr {
        TString error;
        boost::shared_ptr<TScriptCode> code = TScriptCode::Compile(file, TString(), error);
        if (!code && error.NotEmpty()) DebugLog(FormatArgs(TString("Lua error: %s"), error));
        return code;
    });
}

// ---------------------------------------------------------------------------
// TLuaObjectWrapper and kinds
// ---------------------------------------------------------------------------

TLuaObjectWrapper::TLuaObjectWrapper(lua_State* state) : state_(state) {
    lua_pushlightuserdata(state_, this);
    // lua_rawset wants the key below the value, but the value was there first.
    lua_insert(state_, -2);
    lua_rawset(state_, LUA_REGISTRYINDEX);
}

// A copy needs its own registry entry, since the key is the object's address. Both entries refer
// to the same Lua value, and either wrapper may be destroyed first.
TLuaObjectWrapper::TLuaObjectWrapper(const TLuaObjectWrapper& other) : state_(other.state_) {
    lua_pushlightuserdata(state_, this);
    other.Push(state_);
    lua_rawset(state_, LUA_REGISTRYINDEX);
}

TLuaObjectWrapper::~TLuaObjectWrapper() {
    // Setting the entry to nil lets Lua collect the value. The state must still be open at this
    // point, which is why temporaries and child threads are deleted before lua_close.
    lua_pushlightuserdata(state_, this);
    lua_pushnil(state_);
    lua_rawset(state_, LUA_REGISTRYINDEX);
}

// The given state may be another coroutine of the same Lua state, as they share one registry. A
// separately created state would find nothing under this key.
void TLuaObjectWrapper::Push(lua_State* state) const {
    lua_pushlightuserdata(state, const_cast<TLuaObjectWrapper*>(this));
    lua_rawget(state, LUA_REGISTRYINDEX);
}

// On true the element is on the stack and the caller must pop it; on false the stack is unchanged.
// The lookup goes through lua_gettable, so an __index metamethod can supply elements.
bool TLuaTable::PushIndex(int index) const {
    Push();
    lua_pushinteger(state_, index);
    lua_gettable(state_, -2);
    lua_remove(state_, -2);
    if (lua_isnil(state_, -1)) {
        lua_pop(state_, 1);
        return false;
    }
    return true;
}

// The fallback is for a missing element only. An element that is there but has no text form, such
// as a table, gives an empty string.
TString TLuaTable::GetString(int index, const TString& fallback) const {
    if (!PushIndex(index)) return fallback;
    TString text = LuaToTString(state_, -1);
    lua_pop(state_, 1);
    return text;
}

double TLuaTable::GetNumber(int index, double fallback) const {
    if (!PushIndex(index)) return fallback;
    // lua_isnumber also accepts strings that read as numbers, so "12" gives 12. Other types give
    // the fallback.
    double value = lua_isnumber(state_, -1) ? lua_tonumber(state_, -1) : fallback;
    lua_pop(state_, 1);
    return value;
}

// The caller owns the returned object and must delete it, as GetVector4 does, or pass it on with
// MakeTemporary. Null means the element is missing or is no table.
TLuaTable* TLuaTable::GetTable(int index) const {
    if (!PushIndex(index)) return nullptr;
    if (!lua_istable(state_, -1)) {
        lua_pop(state_, 1);
        return nullptr;
    }
    return new TLuaTable(state_);
}

// Each component falls back by itself: {1, 2} with a fallback of (0, 0, 0, 1) gives (1, 2, 0, 1).
TVec4 TLuaTable::GetVector4(int index, const TVec4& fallback) const {
    TLuaTable* sub = GetTable(index);
    if (sub == nullptr) return fallback;
    TVec4 v(static_cast<float>(sub->GetNumber(1, fallback.x)), static_cast<float>(sub->GetNumber(2, fallback.y)),
            static_cast<float>(sub->GetNumber(3, fallback.z)), static_cast<float>(sub->GetNumber(4, fallback.w)));
    delete sub;
    return v;
}

// Hands the object to the script found through the state's _SCRIPT global, whose next function
// call or resume deletes it. Without such a script nothing happens and the caller still owns it.
void TLuaTable::MakeTemporary() {
    if (TScript* script = TScript::FromState(state_)) script->AddTemporary(this);
}

// ---------------------------------------------------------------------------
// TScriptCode
// ---------------------------------------------------------------------------

TScriptCode::TScriptCode(std::vector<char> bytes) : bytes_(std::move(bytes)) { SetState(kAssetLoaded); }

// Looks for compiled code under the name before compiling and registers a fresh result, so later
// loads skip the file. The name alone is the key; the path matters only when compiling. An empty
// name gives an empty pointer and leaves error untouched.
boost::shared_ptr<TScriptCode> TScriptCode::Load(const TString& name, const TString& path, TString& error) {
    if (name.IsEmpty()) return {};
    TAssetManager* manager = GetAssetManager();
    if (manager != nullptr) {
        if (auto code = AssetCast<TScriptCode>(manager->FindAsset(name))) return code;
    }
    boost::shared_ptr<TScriptCode> code = Compile(name, path, error);
    if (code && manager != nullptr) manager->RegisterAsset(name, code, false);
    return code;
}

// Compiles in a short-lived Lua state of its own, so neither the stack nor the globals of a
// running script are touched. The result is bytecode, which RunScript can load into another state.
boost::shared_ptr<TScriptCode> TScriptCode::Compile(const TString& name, const TString& path, TString& error) {
    if (name.IsEmpty()) return {};
    lua_State* state = luaL_newstate();
    if (state == nullptr) {
        error = TString("not enough memory for a Lua state");
        return {};
    }
    OpenLibrary(state, luaopen_package, LUA_LOADLIBNAME);
    SetPackagePath(state, path.NotEmpty() ? path : TString(kDefaultScriptPath));
    TString file = name;
    int question = file.FindChar('?');
    // Opens only the part before a question mark: "menu.lua?2" reads menu.lua. Load still caches
    // under the full name.
    if (question >= 0) file = file.Mid(0, question);

    boost::shared_ptr<TScriptCode> code;
    if (LoadLuaFile(state, file.CStr()) != 0) {
        error = LuaToTString(state, -1);
    } else {
        std::vector<char> bytes;
        lua_dump(
            state,
            [](lua_State*, const void* p, size_t size, void* out) {
                auto* target = static_cast<std::vector<char>*>(out);
                target->insert(target->end(), static_cast<const char*>(p), static_cast<const char*>(p) + size);
                // Zero tells lua_dump to go on; another value would stop the dump early.
                return 0;
            },
            &bytes);
        code = boost::make_shared<TScriptCode>(std::move(bytes));
    }
    lua_close(state);
    return code;
}

// ---------------------------------------------------------------------------
// TScript
// ---------------------------------------------------------------------------

TScript::TScript(lua_State* state) : creatorThread_(std::this_thread::get_id()), alive_(std::make_shared<bool>(true)) {
    Unschedule();
    const bool nojit = GetConfigFlag(TString("nojit"));
    const bool own = state == nullptr;
    if (own) {
        state = luaL_newstate();
        if (state == nullptr) {
            DebugLog(FormatArgs("could not create a Lua state"));
            return;
        }
    }
    state_ = mainState_ = state;
    ownMainState_ = own;
    if (own) {
        lua_pushlightuserdata(state_, this);
        lua_setglobal(state_, "_SCRIPT");
        if (TAssetManager* manager = GetAssetManager()) RegisterScriptAssetBuilder(*manager);
    }
    Prepare(nojit);
    owner_ = FromState(state_);
}

// Used by TLuaThread, which fills in state_ itself. Prepare is not run, because a coroutine shares
// the globals and the registry of the state it comes from.
TScript::TScript(lua_State* mainState, ThreadTag)
    : mainState_(mainState), creatorThread_(std::this_thread::get_id()), alive_(std::make_shared<bool>(true)) {
    Unschedule();
}

// Sets up a state in an order that matters: the error handler, the libraries, the instruction
// hook, the changes to package, the C functions, and finally the built-in Lua sources that rely on
// them.
void TScript::Prepare(bool nojit) {
    lua_State* L = state_;
    lua_pushthread(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kMainStateKey);
    lua_pushlightuserdata(L, const_cast<char*>(&kHandlerKey));
    lua_pushcfunction(L, AlertHandler);
    // The handler is stored twice: luaL_ref takes the copy and gives the number that PushHandler
    // uses, and lua_rawset files the original under kHandlerKey for code that has no number.
    lua_pushvalue(L, -1);
    handlerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawset(L, LUA_REGISTRYINDEX);

    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_package, LUA_LOADLIBNAME);
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    if (!nojit) OpenLibrary(L, luaopen_jit, LUA_JITLIBNAME);
    if (nojit) DisableJit(L);
    // Compiled traces never call the count hook, so a loop the JIT took would
    // escape it: the interpreter runs everything, and the hook sees every run
    // (coroutines made from this state share it).
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(L, RunHook, LUA_MASKCOUNT, kHookInstructions);

    // Scripts load Lua files through the file layer only, and no native code.
    lua_getglobal(L, "package");
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
        // Slot 1, the searcher for package.preload, stays in place. Slot 2, Lua's own file
        // searcher, gives way to the engine's.
        lua_pushcfunction(L, LuaModuleSearcher);
        lua_rawseti(L, -2, 2);
        // The C searchers would follow package.cpath, which a script can set.
        for (int i = static_cast<int>(lua_objlen(L, -1)); i >= 3; --i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
    }
    lua_pop(L, 2);

    lua_register(L, "_ALERT", LuaAlert);
    lua_register(L, "DebugOut", LuaDebugOut);
    lua_register(L, "toparams", LuaToParams);
    lua_register(L, "loadfile", LuaLoadFileFunction);

    RunBuiltIn(L, kDumpTableSource, "DumpTable");
    RunBuiltIn(L, kGetClosureSource, "GetClosure");
    // The order must match the line "local loadfile, error, type, tostring = ..." at the top of
    // kLoadersSource. That chunk keeps them as locals, so a script that later replaces one of
    // these globals does not change how require and dofile work.
    lua_pushcfunction(L, LuaLoadFileFunction);
    lua_getglobal(L, "error");
    lua_getglobal(L, "type");
    lua_getglobal(L, "tostring");
    RunBuiltIn(L, kLoadersSource, "=loaders", 4);

    SetScriptPath(TString(kDefaultScriptPath));
}

TScript::~TScript() {
    // Code that holds a copy of this shared flag can tell after the destructor that the script is
    // gone, as the bool outlives the object.
    if (alive_) *alive_ = false;
    // The child goes first, since deleting it clears a registry entry in the state that is closed
    // below. The same holds for the temporaries that ReleaseObjects deletes.
    DeleteChild();
    if (state_ != nullptr) {
        ReleaseObjects();
        if (!IsThread()) {
            lua_gc(state_, LUA_GCCOLLECT, 0);
            lua_close(state_);
        }
    }
    state_ = nullptr;
    alive_.reset();
}

void TScript::DeleteChild() {
    // child_ is cleared before the delete, so GetLuaState no longer leads to a thread that is
    // being destroyed.
    TLuaThread* child = child_;
    child_ = nullptr;
    if (child != nullptr && child == retired_) return;  // still running: deleted when its resume returns
    delete child;
}

// With a child this is the child's state, so the result can change across a call that starts or
// ends a coroutine. Callers that keep the old pointer have to compare it again afterwards.
lua_State* TScript::GetLuaState() const { return child_ != nullptr ? child_->GetLuaState() : state_; }

TScript* TScript::FromState(lua_State* state) {
    if (state == nullptr) return nullptr;
    lua_getglobal(state, "_SCRIPT");
    // lua_touserdata gives null for a value that is no userdata, so a state without _SCRIPT yields
    // null.
    auto* script = static_cast<TScript*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return script;
}

// Deletes the temporaries collected by the owner, whose list a script and its coroutines share. It
// runs before each new call and resume, so a temporary table must not be kept beyond the next one.
void TScript::ReleaseObjects() {
    TScript* owner = owner_;
    if (owner == nullptr || owner->temporaries_.empty()) return;
    std::vector<TLuaObjectWrapper*> objects;
    // The list is emptied before the objects are deleted, so the loop walks a private copy that
    // nothing else can change.
    objects.swap(owner->temporaries_);
    for (TLuaObjectWrapper* object : objects) delete object;
}

void TScript::SetScriptPath(const TString& path) {
    // pathApplied_ lets the first call through even if the new path equals the initial value of
    // path_.
    if (path == path_ && pathApplied_) return;
    path_ = path;
    ApplyScriptPath();
    if (child_ != nullptr) child_->SetScriptPath(path);
    pathApplied_ = true;
}

void TScript::ApplyScriptPath() {
    if (mainState_ != nullptr) SetPackagePath(mainState_, path_);
}

void TScript::SetGlobalString(const char* name, const TString& value) {
    lua_State* L = GetLuaState();
    if (L == nullptr) return;
    PushTString(L, value);
    lua_setglobal(L, name);
}

TString TScript::PopString() {
    lua_State* L = GetLuaState();
    if (L == nullptr || lua_gettop(L) == 0) return TString();
    TString text = LuaToTString(L, -1);
    lua_pop(L, 1);
    return text;
}

double TScript::PopNumber() {
    lua_State* L = GetLuaState();
    if (L == nullptr || lua_gettop(L) == 0) return 0.0;
    // A value that cannot be read as a number counts as 0 and is popped all the same.
    double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// Differs from Lua's own truth rules: the number 0 is false here, and strings and other types are
// false with a log entry. The value is popped in each case.
bool TScript::PopBool() {
    lua_State* L = GetLuaState();
    if (L == nullptr || lua_gettop(L) == 0) return false;
    bool result = false;
    int type = lua_type(L, -1);
    switch (type) {
        case LUA_TNIL: break;
        case LUA_TBOOLEAN: result = lua_toboolean(L, -1) != 0; break;
        case LUA_TNUMBER: result = lua_tonumber(L, -1) != 0.0; break;
        case LUA_TSTRING: DebugLog(FormatArgs(TString("PopBool used on lua string %s"), LuaToTString(L, -1))); break;
        default:
            DebugLog(
                FormatArgs(TString("PopBool used on a type that isn't a number, a boolean, or nil. (type: %d)"), type));
            break;
    }
    lua_pop(L, 1);
    return result;
}

// Drops the closure copy that RunOnMainState has just moved over and answers that nothing took it.
// An answer of true would make RunOnMainState stop there and report success without running the
// closure itself.
bool TScript::InjectFunction() {
    lua_pop(GetLuaState(), 1);
    return false;
}

void TScript::PushHandler(lua_State* state) const {
    if (handlerRef_ > 0)
        lua_rawgeti(state, LUA_REGISTRYINDEX, handlerRef_);
    else
        PushAlertHandler(state);
}

namespace {

void LogTooManyResults(int resultCount, int status) {
    DebugLog(FormatArgs(TString("script function failed. Too many return results? (%d, FAILURE CODE %d)"), resultCount,
                        status));
}

}  // namespace

// A waiting coroutine cannot run calls: they run on the main state and their
// results move over.
int TScript::RunOnMainState(lua_State* L, int argumentCount, int resultCount) {
    lua_State* M = mainState_;
    TLuaRunScope running;
    const int base = lua_gettop(M);
    PushHandler(M);
    lua_getglobal(M, "GetClosure");
    // Moves the function together with its arguments. With 2 arguments M then holds the handler at
    // base + 1, GetClosure at base + 2, and f, a, b above, so GetClosure is called with 3
    // arguments.
    lua_xmove(L, M, argumentCount + 1);
    int status = lua_pcall(M, argumentCount + 1, 1, base + 1);
    if (status != 0) {
        lua_xmove(M, L, 1);
        lua_settop(M, base);
        return status;
    }
    lua_remove(M, base + 1);
    lua_pushvalue(M, -1);
    lua_xmove(M, L, 1);
    if (InjectFunction()) {
        lua_settop(M, base);
        return 0;
    }
    // M: the closure. Run it here; the caller's state may have changed.
    PushHandler(M);
    // Puts the handler below the closure again, at the index the next call names.
    lua_insert(M, base + 1);
    status = lua_pcall(M, 0, resultCount, base + 1);
    lua_remove(M, base + 1);
    lua_State* target = GetLuaState();
    // Counts what the call left above base: the results on success, or the single message on
    // failure.
    const int moved = lua_gettop(M) - base;
    if (target != M) lua_xmove(M, target, moved);
    if (status != 0 && resultCount > 1) LogTooManyResults(resultCount, status);
    return status;
}

// Expects the function and then its arguments on the current state, and replaces them with the
// results or one error message. Temporaries from the previous call are released first. A single
// result that is a function is also started as a coroutine.
int TScript::RunFunctionFull(int argumentCount, int resultCount) {
    if (owner_ != nullptr && !owner_->temporaries_.empty()) ReleaseObjects();
    lua_State* L = child_ == nullptr ? state_ : GetLuaState();
    if (L == nullptr) return LUA_ERRRUN;
    // A main state made here never yields; any other may be a waiting coroutine.
    const bool mayWait = child_ != nullptr || !ownMainState_;

    if (resultCount <= 1 && mayWait && lua_status(L) == LUA_YIELD) return RunOnMainState(L, argumentCount, resultCount);

    TLuaRunScope running;
    PushHandler(L);
    int status;
    if (resultCount >= 0) {
        // Indexes from the top spare the stack-size query: the handler sits
        // below the function, and after the call below the results or the message.
        lua_insert(L, -argumentCount - 2);
        status = lua_pcall(L, argumentCount, resultCount, -argumentCount - 2);
        lua_remove(L, status == 0 ? -resultCount - 1 : -2);
    } else {
        // A negative count asks for however many results there are, so the handler's place cannot
        // be counted from the top afterwards. Its absolute index is worked out beforehand: with f
        // a b h at slots 1 to 4 it is 4 - 2 - 1 = 1.
        const int handler = lua_gettop(L) - argumentCount - 1;
        lua_insert(L, handler);
        status = lua_pcall(L, argumentCount, resultCount, handler);
        lua_remove(L, handler);
    }
    if (status != 0) {
        if (resultCount > 1) LogTooManyResults(resultCount, status);
        return status;
    }
    // Only a request for exactly one result is examined. Callers with no interest in results, such
    // as DoLuaString with a count of 0, ask for one so that a returned function still gets
    // started.
    if (resultCount == 1 && !(mayWait && IsSuspended(L)) && lua_isfunction(L, -1)) StartCoroutine(L);
    return 0;
}

// Makes the function on top of L the script's new coroutine and runs it at once up to its first
// wait. It replaces an earlier child, and the function itself stays on L.
void TScript::StartCoroutine(lua_State* L) {
    if (!IsScheduled()) SetPeriod(0, kPeriodFromNow);
    if (child_ != nullptr) {
        if (resumingChild_) {
            // The child is running this very call: it goes when its resume returns.
            retired_ = child_;
            child_ = nullptr;
        } else {
            DeleteChild();
        }
    }
    if (IsThread()) return;
    auto* thread = new TLuaThread(L, ThreadStackSize());
    thread->handlerRef_ = handlerRef_;
    // The caller still finds the function as the call's one result.
    lua_pushvalue(L, -1);
    // The constructor has taken the new thread value off L again, so the top here is the copied
    // function. It becomes the coroutine's body, at the bottom of its own stack.
    lua_xmove(L, thread->GetOwnState(), 1);
    // Has to be set before Resume, which picks the child's state through this member.
    child_ = thread;
    Resume(0);
}

// With a child, passes the call on and tidies up once it returns; without one, resumes this
// object's own coroutine. Returns LUA_YIELD while there is more to run, 0 when finished, or an
// error code.
int TScript::Resume(int argumentCount) {
    ReleaseObjects();
    if (child_ != nullptr) {
        TLuaThread* child = child_;
        // Resumes can nest when a script calls back into the engine, so the old value is restored
        // instead of simply clearing the flag.
        const bool wasResuming = resumingChild_;
        resumingChild_ = true;
        int status = child->Resume(argumentCount);
        resumingChild_ = wasResuming;
        if (retired_ == child) {
            // It started a new coroutine while it ran, which now carries on.
            retired_ = nullptr;
            delete child;
            return child_ != nullptr ? LUA_YIELD : status;
        }
        // A finished or failed child is of no more use. The comparison guards against a child_
        // that was changed during the resume, in which case the old pointer must not be touched.
        if (status != LUA_YIELD && child_ == child) DeleteChild();
        return status;
    }

    lua_State* L = state_;
    if (L == nullptr) return LUA_ERRRUN;
    // LUA_YIELD means waiting. 0 on a thread means not yet started or already finished; the stack
    // tells them apart, as an unstarted coroutine still has its function below the arguments,
    // hence the test for argumentCount + 1 values.
    const int status = lua_status(L);
    if (status == LUA_YIELD) {
        // Values it yielded last time are not resume arguments.
        for (int extra = lua_gettop(L) - argumentCount; extra > 0; --extra) lua_remove(L, 1);
    } else if (!IsThread()) {
        return 0;  // a main state never waits
    } else if (status != 0 || lua_gettop(L) < argumentCount + 1) {
        return LUA_ERRRUN;  // finished or dead
    }
    int result;
    {
        TLuaRunScope running;
        result = lua_resume(L, argumentCount);
    }
    if (result != 0 && result != LUA_YIELD) {
        // The coroutine is dead; nobody else would hear of the error.
        TString message = LuaToTString(L, -1);
        // The message is taken off because it is reported right here; callers get just the status.
        lua_pop(L, 1);
        if (mainState_ != nullptr && mainState_ != L)
            Alert(mainState_, message);
        else
            DebugLog(FormatArgs(TString("Lua error: %s"), message));
    }
    return result;
}

// Carries the coroutine on by one stretch, up to its next wait. Once nothing is suspended any
// more, the script is taken off the schedule and its child is dropped. The return value is true in
// both cases.
bool TScript::Step() {
    int status = Resume(0);
    if (status != LUA_YIELD || !IsSuspended(GetLuaState())) {
        Unschedule();
        DeleteChild();
    }
    return true;
}

// Runs a piece of Lua text; a negative length means it ends at its zero byte. On failure the
// message goes to the log and to the script's LuaErrorMessage function if there is one, then
// leaves the stack, so the caller gets only the status.
int TScript::DoLuaString(const char* text, int length, int resultCount) {
    lua_State* L = GetLuaState();
    if (L == nullptr || text == nullptr) return LUA_ERRRUN;
    const int before = lua_gettop(L);
    const size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const TString code = TString::FromBytes(text, size);
    // The text doubles as the chunk name, so Lua's messages quote the code that failed.
    int status = luaL_loadbuffer(L, text, size, code.CStr());
    const char* phase = "parsing";
    if (status == 0) {
        phase = "running";
        // A count of 0 is raised to 1 so that RunFunctionFull can see a returned function; that
        // extra value is dropped again below.
        status = RunFunction(0, resultCount == 0 ? 1 : resultCount);
        if (status == 0) {
            if (resultCount == 0 && GetLuaState() == L) lua_settop(L, before);
            return 0;
        }
    }
    lua_State* E = GetLuaState();  // where the error message is
    if (lua_type(E, -1) == LUA_TSTRING) {
        const TString message = FormatArgs(TString("Lua Error: %s\n\twhen %s"), LuaToTString(E, -1), TString(phase));
        DebugLog(FormatArgs(TString("DoLuaString %s %s"), code, message));
        // A suspended coroutine cannot run the LuaErrorMessage call, so it goes to the main state
        // instead.
        lua_State* M = IsSuspended(E) ? mainState_ : E;
        const int top = lua_gettop(M);
        lua_getglobal(M, "LuaErrorMessage");
        if (!lua_isnil(M, -1)) {
            PushTString(M, message);
            if (lua_pcall(M, 1, 0, 0) != 0) Alert(M, LuaToTString(M, -1));
        }
        lua_settop(M, top);
    }
    // Nothing of a failed call stays behind: repeated failures must not fill
    // the stack.
    if (E == L)
        lua_settop(L, before);
    else
        lua_pop(E, 1);
    return status;
}

// Runs a script file from cached or freshly compiled bytecode and drops its result, though a
// function it returns is started as a coroutine. False means the file is missing, did not compile
// or failed while running.
bool TScript::RunScript(const TString& name) {
    if (name.IsEmpty() || !FileExists(name)) return false;
    lua_State* L = GetLuaState();
    if (L == nullptr) return false;
    const int top = lua_gettop(L);
    TString error;
    boost::shared_ptr<TScriptCode> code = TScriptCode::Load(name, path_, error);
    int status = LUA_ERRFILE;
    if (code) status = luaL_loadbuffer(L, code->GetData(), code->GetSize(), name.CStr());
    if (!code || status != 0) {
        TString message = error.NotEmpty() ? error : (status != 0 && code ? LuaToTString(L, -1) : TString());
        lua_settop(L, top);
        Alert(IsSuspended(L) ? mainState_ : L, message);
        return false;
    }
    status = RunFunction(0, 1);
    // The run may have ended the coroutine that L belonged to, and its stack must then not be
    // touched. L is still usable if it is the current state or this object's own.
    const bool same = GetLuaState() == L || L == state_;
    if (status != 0) {
        DebugLog(FormatArgs(TString("Failed to run script %s: %d"), name, status));
        if (same) lua_settop(L, top);
        return false;
    }
    if (same) lua_settop(L, top);
    return true;
}

// ---------------------------------------------------------------------------
// TLuaThread
// ---------------------------------------------------------------------------

namespace {
// Reads the thread that Prepare stored in the registry, which coroutines share with their parent.
// A state that was never prepared counts as its own main state.
lua_State* MainStateOf(lua_State* state) {
    lua_getfield(state, LUA_REGISTRYINDEX, kMainStateKey);
    lua_State* main = lua_tothread(state, -1);
    lua_pop(state, 1);
    return main != nullptr ? main : state;
}
}  // namespace

TLuaThread::TLuaThread(lua_State* parent, int cStackSize) : TScript(MainStateOf(parent), ThreadTag{}) {
    state_ = lua_newthread(parent);
    // lua_newthread leaves the thread on the parent's stack; the wrapper pops it and keeps it in
    // the registry. Without that reference Lua could collect the coroutine while it waits.
    holder_ = new TLuaObjectWrapper(parent);
    owner_ = FromState(state_);
    if (cStackSize < 0) DisableJit(state_);
}

TLuaThread::~TLuaThread() {
    // The coroutine belongs to the parent state: only the reference goes.
    state_ = nullptr;
    delete holder_;
}

int TLuaThread::Resume(int argumentCount) { return TScript::Resume(argumentCount); }

}  // namespace CV50
