/*
 * Runs an asset list as a Lua script and turns the names it gives into loaded assets and texture
 * atlases. The functions bound into the Lua state carry the loader with them, so calls from the
 * script land in AddFiles, SetFlags, StartAtlas and the other methods. While an atlas group is
 * open names go to the atlas set, otherwise to the plain set. Closing the outermost group builds
 * an atlas from the first; LoadBatch, usually through Start, loads the second and keeps the
 * assets.
 */
#include "engine/app/assetlistloader.h"

#include <cstring>
#include <string_view>

#include "engine/app/script.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/render/atlas.h"

namespace CV50 {
namespace {

// The loader is a light userdata upvalue that Lua does not own, so it must outlive the state.
// RunSupportScript ensures this by keeping the script as a local.
TAssetLoader* LoaderOf(lua_State* L) { return static_cast<TAssetLoader*>(lua_touserdata(L, lua_upvalueindex(1))); }

TString ArgText(lua_State* L, int index) { return LuaToTString(L, index); }

int LuaAddFiles(lua_State* L) {
    LoaderOf(L)->AddFiles(ArgText(L, 1), lua_toboolean(L, 2) != 0, lua_toboolean(L, 3) != 0);
    lua_pushnumber(L, 0);
    return 1;
}
int LuaSetFlags(lua_State* L) {
    LoaderOf(L)->SetFlags(ArgText(L, 1), ArgText(L, 2));
    return 0;
}
int LuaStart(lua_State* L) {
    LoaderOf(L)->Start();
    return 0;
}
int LuaGetNextFile(lua_State* L) {
    PushTString(L, LoaderOf(L)->GetNextFile(ArgText(L, 1), ArgText(L, 2), lua_toboolean(L, 3) != 0));
    return 1;
}
int LuaStartAtlas(lua_State* L) {
    LoaderOf(L)->StartAtlas(ArgText(L, 1));
    return 0;
}
int LuaEndAtlas(lua_State* L) {
    LoaderOf(L)->EndAtlas();
    return 0;
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// ending.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TAssetLoader::TAssetLoader() = default;
TAssetLoader::~TAssetLoader() = default;

// NextMappedFile advances the key in place, so it gets a copy of the previous name. An empty
// previous name starts the walk.
TString TAssetLoader::GetNextFile(const TString& prefix, const TString& previous, bool allDepths) {
    TString key = previous;
    return NextMappedFile(prefix, key, allDepths) ? key : TString();
}

void TAssetLoader::BindFunctions(lua_State* L) {
    static const struct {
        const char* name;
        lua_CFunction function;
    } kFunctions[] = {{"_AddFiles", LuaAddFiles},      {"SetFlags", LuaSetFlags},      {"Start", LuaStart},
                      {"GetNextFile", LuaGetNextFile}, {"_StartAtlas", LuaStartAtlas}, {"_EndAtlas", LuaEndAtlas}};
    for (const auto& f : kFunctions) {
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, f.function, 1);
        lua_setglobal(L, f.name);
    }
}

bool TAssetLoader::RunSupportScript(const TString& listFile, const TString& tableName) {
    TScript script;
    lua_State* L = script.GetOwnState();
    if (L == nullptr) return false;
    BindFunctions(L);
    if (luaL_loadbuffer(L, kAssetLoaderSupportSource, std::strlen(kAssetLoaderSupportSource),
                        "assetloadersupport.lua") != 0 ||
        lua_pcall(L, 0, 0, 0) != 0) {
        DebugLog(FormatArgs(TString("assetloadersupport.lua: %s"), LuaToTString(L, -1)));
        lua_pop(L, 1);
    }
    // The list runs after the support source because it may already call functions such as AsAtlas
    // while building its tables.
    if (!script.RunScript(listFile)) return false;
    if (tableName.IsEmpty()) return true;

    // Remembering the stack top lets one lua_settop clean up on every outcome. With base 0, _ALERT
    // sits at 1, Load at 2 and the table at 3; a handler index of 0 means none.
    const int base = lua_gettop(L);
    lua_getglobal(L, "_ALERT");
    const int handler = lua_isfunction(L, -1) ? base + 1 : 0;
    lua_getglobal(L, "Load");
    lua_getglobal(L, tableName.CStr());
    bool isTable = lua_istable(L, -1);
    if (isTable) {
        TLuaRunScope running;
        if (lua_pcall(L, 1, 0, handler) != 0) lua_pop(L, 1);
    }
    lua_settop(L, base);
    return isTable;
}

void TAssetLoader::Start() {
    if (atlasDepth_ > 0) EndAtlas();
    LoadBatch();
}

// Each name found is the starting point for the next search. Exclusion erases from the set in use
// at that moment, so it can only affect names added earlier, and inside an atlas group it leaves
// the plain names alone.
void TAssetLoader::AddFiles(const TString& prefix, bool exclude, bool allDepths) {
    std::set<TString>& current = atlasDepth_ > 0 ? atlasNames_ : names_;
    TString key;
    for (;;) {
        key = GetNextFile(prefix, key, allDepths);
        if (key.IsEmpty()) break;
        if (exclude) {
            current.erase(key);
        } else if (current.find(key) == current.end()) {
            current.insert(AppendFlags(key));
        }
    }
}

void TAssetLoader::SetFlags(const TString& prefix, const TString& options) { flags_[prefix] = options; }

// Walks backwards from the name's place in the sorted map, so longer prefixes come first. With
// "img/" set to "a" and "img/ui/" to "b", "img/ui/x.png" becomes "img/ui/x.png?b,a". A key equal
// to the whole name is not applied.
TString TAssetLoader::AppendFlags(const TString& name) const {
    TString out = name;
    if (flags_.empty()) return out;
    auto it = flags_.lower_bound(name);
    while (it != flags_.begin()) {
        --it;
        const std::string_view key = it->first.View();
        if (name.View().substr(0, key.size()) != key) break;
        out += TString(out.View().find('?') == std::string_view::npos ? "?" : ",");
        out += it->second;
    }
    return out;
}

// Nested groups merge into the outermost one. The first non-empty name wins, so an inner group can
// name an atlas whose outer group has none.
void TAssetLoader::StartAtlas(const TString& name) {
    ++atlasDepth_;
    if (name.NotEmpty() && atlasName_.IsEmpty()) atlasName_ = name;
}

// Only the call that brings the depth to zero builds. The stored name is cleared on each way out
// from there, else the next group would inherit it.
void TAssetLoader::EndAtlas() {
    if (atlasDepth_ > 0) --atlasDepth_;
    if (atlasDepth_ > 0) return;
    DropXmlCompanions(atlasNames_);
    if (atlasNames_.empty()) {
        atlasName_ = TString();
        return;
    }
    TTextureAtlasPtr atlas = CreateAtlas(atlasName_);
    if (atlas) {
        atlases_.push_back(atlas);
        for (const TString& name : atlasNames_) atlas->AddImage(name);
    }
    atlasNames_.clear();
    if (atlas) atlas->StartBuild(false);
    atlasName_ = TString();
}

void TAssetLoader::DropXmlCompanions(std::set<TString>& names) {
    std::vector<TString> xmlNames;
    // A folder's flags put options behind a name ("walk.xml?slow"): the kind is
    // judged without them, else the sheet would join the atlas and take the
    // animation's short name.
    auto withoutOptions = [](const TString& name) {
        const std::string_view view = name.View();
        return view.substr(0, view.find('?'));
    };
    // The names are copied out first because the second loop erases from the set.
    for (const TString& name : names) {
        if (EndsWith(withoutOptions(name), ".xml")) xmlNames.push_back(name);
    }
    for (const TString& xml : xmlNames) {
        const std::string_view view = withoutOptions(xml);
        const TString base = TString::FromBytes(view.substr(0, view.size() - 4));
        // The set is sorted, so the names starting with the base follow each other from here. For
        // "walk.xml" the base is "walk": "walk.png" goes and "walk.xml" itself stays.
        auto it = names.lower_bound(base);
        while (it != names.end() && it->View().substr(0, base.View().size()) == base.View()) {
            if (*it == xml) {
                ++it;
            } else {
                it = names.erase(it);
            }
        }
    }
}

void TAssetLoader::LoadBatch() {
    DropXmlCompanions(names_);
    TAssetManager* manager = GetAssetManager();
    for (const TString& name : names_) {
        TAssetPtr asset = manager != nullptr ? manager->LoadAsset(name, false, false) : TAssetPtr();
        if (asset) {
            loaded_.push_back(asset);
        } else {
            DebugLog(FormatArgs(TString("Failed to load %s"), name));
        }
    }
    // Emptied so that a later batch does not load the same names again.
    names_.clear();
}

}  // namespace CV50
