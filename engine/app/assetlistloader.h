#pragma once
// Asset lists: Lua files whose global table names files by masks (a trailing
// "*" for a folder, a leading "-" to leave files out), nests tables, sets load
// options by prefix and groups images into atlases. A TAssetLoader runs one
// list through the built-in support script "assetloadersupport.lua", builds an
// atlas per group and queues every other file; it keeps what it started alive
// until it is dropped. Main thread only.

#include <set>
#include <map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/tstring.h"

struct lua_State;

namespace CV50 {

class TTextureAtlas;

// The support script's Lua source.
extern const char* const kAssetLoaderSupportSource;

class TAssetLoader {
public:
    TAssetLoader();
    virtual ~TAssetLoader();
    TAssetLoader(const TAssetLoader&) = delete;
    TAssetLoader& operator=(const TAssetLoader&) = delete;

    // The mapped name after previous under prefix; empty when none is left.
    virtual TString GetNextFile(const TString& prefix, const TString& previous, bool allDepths);

    // Runs the list file in a fresh Lua state and walks its global table
    // (none when tableName is empty). False when the list fails or the name
    // gives no table.
    bool RunSupportScript(const TString& listFile, const TString& tableName);
    // Closes an open atlas group, then queues the collected names.
    void Start();

    void AddFiles(const TString& prefix, bool exclude, bool allDepths);
    void SetFlags(const TString& prefix, const TString& options);
    // The name with the options of every flag prefix that leads up to it.
    TString AppendFlags(const TString& name) const;
    void StartAtlas(const TString& name);
    void EndAtlas();
    void LoadBatch();
    // Removes the names that share the base of an ".xml" name in the set.
    static void DropXmlCompanions(std::set<TString>& names);

    // State (window script, tests).
    const std::set<TString>& GetNameSet() const { return names_; }
    const std::vector<boost::shared_ptr<TTextureAtlas>>& GetAtlases() const { return atlases_; }
    const std::vector<TAssetPtr>& GetLoadedAssets() const { return loaded_; }
    int GetAtlasDepth() const { return atlasDepth_; }

private:
    void BindFunctions(lua_State* state);

    std::map<TString, TString> flags_;
    std::set<TString> names_;
    std::set<TString> atlasNames_;
    std::vector<boost::shared_ptr<TTextureAtlas>> atlases_;
    std::vector<TAssetPtr> loaded_;
    int atlasDepth_ = 0;
    TString atlasName_;
};

}  // namespace CV50
