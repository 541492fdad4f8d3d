#pragma once
// Assets and the asset manager.
//
// Everything the engine loads from files is a TAsset, shared through
// boost::shared_ptr. The asset manager keeps a registry from name to a weak
// pointer, so that every request for one name returns the same object while
// somebody holds it, builds new assets by file extension through builders that
// the owning subsystems register, and hands assets to the loader thread.
//
// Asset names: a virtual file name with an optional extension, then optional
// options ("?" followed by words separated by ",") and an optional item ("<"
// followed by the name of a part inside a container asset).

#include <atomic>
#include <functional>
#include <map>
#include <set>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/foundation/thread.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TAsset;
class TLoader;

using TAssetPtr = boost::shared_ptr<TAsset>;
using TAssetWeakPtr = boost::weak_ptr<TAsset>;

// A class tag: the address of the class's own ClassId function.
using TClassTag = const void*;

// Declares the class-tag operations of an asset class derived from Base.
#define HV_DECLARE_ASSET_CLASS(Class, Base)                                                                 \
public:                                                                                                     \
    static ::CV50::TClassTag ClassId() { return reinterpret_cast<::CV50::TClassTag>(&Class::ClassId); }     \
    ::CV50::TString GetClassName() const override { return ::CV50::TString(#Class); }                       \
    bool IsKindOf(::CV50::TClassTag tag) const override { return tag == ClassId() || Base::IsKindOf(tag); } \
    bool IsOfType(::CV50::TClassTag tag) const override { return IsKindOf(tag); }

// Load states.
enum : int {
    kAssetNotLoaded = 0,
    kAssetLoaded = 1,
    kAssetFailed = 2,
};

class TAsset : public boost::enable_shared_from_this<TAsset> {
public:
    TAsset() = default;
    virtual ~TAsset() = default;
    TAsset(const TAsset&) = delete;
    TAsset& operator=(const TAsset&) = delete;

    static TClassTag ClassId() { return reinterpret_cast<TClassTag>(&TAsset::ClassId); }
    virtual TString GetClassName() const { return TString("TAsset"); }
    // True for this class's tag and its bases' tags.
    virtual bool IsKindOf(TClassTag tag) const { return tag == ClassId(); }
    virtual bool IsOfType(TClassTag tag) const { return IsKindOf(tag); }
    // Free and rebuild device-dependent data around a graphics device reset.
    virtual void Release() {}
    virtual void Restore() {}
    // Runs on the loader thread; true when the asset is usable.
    virtual bool Load() { return false; }
    // The part named by an item text ("<" included); only containers have items.
    virtual TAssetPtr FindItem(const TString& item) { return TAssetPtr(); }
    // True for containers; a registry hit that has no items (an item
    // registered by its container) is itself what an item request asked for.
    virtual bool HasItems() const { return false; }

    // The state crosses threads: the loader writes it, the main thread reads it.
    int GetState() const { return state_.load(std::memory_order_acquire); }
    void SetState(int state) { state_.store(state, std::memory_order_release); }

    // State 0, then queued on the asset manager's loader; with wait, the caller
    // waits until the load ends. The asset must be owned by a shared pointer.
    void QueueLoad(bool wait);
    void LoadNow() { QueueLoad(true); }
    // LoadNow when not loaded yet; a failed asset is not tried again.
    void EnsureLoaded();

    // A shared pointer to this asset, null when no shared pointer owns it.
    TAssetPtr SharedSelf() { return weak_from_this().lock(); }

private:
    std::atomic<int> state_{kAssetNotLoaded};
};

// The asset as T when it is of T's kind (class tags, no run-time type
// information), else null.
template <class T>
boost::shared_ptr<T> AssetCast(TAsset* asset) {
    if (asset == nullptr || !asset->IsKindOf(T::ClassId())) return boost::shared_ptr<T>();
    return boost::static_pointer_cast<T>(asset->SharedSelf());
}
template <class T>
boost::shared_ptr<T> AssetCast(const TAssetPtr& asset) {
    return AssetCast<T>(asset.get());
}

class TAssetManagerBase {
public:
    virtual ~TAssetManagerBase() = default;
    virtual void RestoreAssets() = 0;
    virtual void ReleaseAssets() = 0;
    virtual void QueueLoad(const TAssetPtr& asset, bool wait) = 0;
    virtual void DeferRelease(const TAssetPtr& asset) = 0;
};

// Builds an asset for a file name (options included, item excluded); null when
// it cannot. Called on the loading thread, which may be the loader thread.
using TAssetBuilder = std::function<TAssetPtr(const TString& file)>;

class TAssetManager : public TAssetManagerBase {
public:
    // Becomes the one returned by GetAssetManager when none is set.
    TAssetManager();
    ~TAssetManager() override;
    TAssetManager(const TAssetManager&) = delete;
    TAssetManager& operator=(const TAssetManager&) = delete;

    void RestoreAssets() override;
    void ReleaseAssets() override;
    void QueueLoad(const TAssetPtr& asset, bool wait) override;
    void DeferRelease(const TAssetPtr& asset) override;

    // The asset for a name, built on first request; null when no file or no
    // builder fits. Logs a failure to find a file unless quiet.
    TAssetPtr LoadAsset(const TString& name, bool loadNow, bool quiet);
    TAssetPtr FindAsset(const TString& name);
    void RegisterAsset(const TString& name, const TAssetPtr& asset, bool alsoShortNames);
    void UnregisterAsset(const TString& name);
    // Creates the loader on first use, then drops the references of finished
    // loads on the calling thread.
    void ServiceLoader();

    // Builders by extension (without the dot, compared exactly); the subsystem
    // that owns a kind of asset registers it. A null builder removes the entry.
    void SetBuilder(const TString& extension, TAssetBuilder builder);

    // The loader, null until first needed.
    TLoader* GetLoader();
    // Registered names (tests, diagnostics), expired ones included.
    size_t RegistryCount();

private:
    TLoader* EnsureLoader();

    std::map<TString, TAssetWeakPtr> registry_;
    std::atomic<TLoader*> loader_{nullptr};
    // Held while the loader is built (which starts its thread) and while a
    // builder is copied or replaced (a replaced one is destroyed under it).
    TMutex loaderCreate_;
    TMutex buildersMutex_;
    std::map<TString, TAssetBuilder> builders_;
};

// The application's asset manager (the platform's), null when there is none.
TAssetManager* GetAssetManager();
// Installs the manager GetAssetManager returns (null clears it).
void SetAssetManager(TAssetManager* manager);

// The name when it exists, else the first of name + ".xml", ".anm", ".jpg",
// ".jp2", ".png", ".spx", ".ogg", ".mesh", ".lua", ".p3d", ".dae", ".pvr"
// that exists, else empty.
TString FindFileWithExtension(const TString& name);

// Options over names. The set keeps each word once, sorted.
TString StripAssetOptions(const TString& name);
void ParseAssetOptions(const TString& name, std::set<TString>& options);
TString JoinAssetOptions(const std::set<TString>& options);
TString AddAssetOptions(const TString& name, const TString& options);
TString RemoveAssetOptions(const TString& name, const TString& options);

}  // namespace CV50
