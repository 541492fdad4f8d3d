/*
 * Turns asset names into shared, loaded objects. LoadAsset splits a name into file, item and
 * options, returns the registered object while it lives, and otherwise finds the file, calls the
 * builder for its extension and registers the result. Loading goes from an asset through the
 * global manager to a loader created on demand. The registry holds weak pointers, so the callers
 * keep assets alive. One mutex guards the registry and another the builders, and LoadAsset holds
 * neither while it builds or loads.
 */
#include "engine/foundation/asset.h"

#include <atomic>
#include <string_view>
#include <vector>

#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"

namespace CV50 {

namespace {

std::atomic<TAssetManager*> gAssetManager{nullptr};

// One registry mutex for the process, created by the first manager and kept
// until the process ends (assets may still look names up during shutdown).
TMutex& RegistryMutex() {
    static TMutex* mutex = new TMutex();
    return *mutex;
}

}  // namespace

// ---------------------------------------------------------------------------
// TAsset
// ---------------------------------------------------------------------------

void TAsset::QueueLoad(bool wait) {
    // Reset before the checks, so a loaded or failed asset can be loaded again; it stays not
    // loaded when queueing fails.
    SetState(kAssetNotLoaded);
    TAssetPtr self = SharedSelf();
    TAssetManager* manager = GetAssetManager();
    if (!self || manager == nullptr) {
        DebugLog(FormatArgs("%s cannot be queued (no shared owner or no asset manager)", GetClassName()));
        return;
    }
    manager->QueueLoad(self, wait);
}

void TAsset::EnsureLoaded() {
    if (GetState() == kAssetNotLoaded) LoadNow();
}

// ---------------------------------------------------------------------------
// TAssetManager
// ---------------------------------------------------------------------------

TAssetManager* GetAssetManager() { return gAssetManager.load(std::memory_order_acquire); }

// Swaps the pointer only: neither the old manager nor the new one is deleted or owned here.
void SetAssetManager(TAssetManager* manager) { gAssetManager.store(manager, std::memory_order_release); }

TAssetManager::TAssetManager() {
    (void)RegistryMutex();
    TAssetManager* none = nullptr;
    // Succeeds only while no manager is set; a later manager leaves the installed one in place.
    gAssetManager.compare_exchange_strong(none, this);
}

// The order matters: live assets free their device data first, then the loader goes, and the names
// are cleared last, so that any a load registered until then go too.
TAssetManager::~TAssetManager() {
    ReleaseAssets();
    // Cleared before the delete, so GetLoader gives null rather than a loader being destroyed.
    TLoader* loader = loader_.exchange(nullptr);
    delete loader;
    {
        TMutexLock lock(RegistryMutex());
        registry_.clear();
    }
    TAssetManager* self = this;
    // Does nothing when SetAssetManager has installed another manager meanwhile.
    gAssetManager.compare_exchange_strong(self, nullptr);
}

// Walks names, not assets: an asset registered under three names is restored three times, so
// Restore overrides must bear repeated calls. ReleaseAssets calls Release in the same way.
void TAssetManager::RestoreAssets() {
    std::map<TString, TAssetWeakPtr> copy;
    {
        TMutexLock lock(RegistryMutex());
        copy = registry_;
    }
    // Outside the lock: a restore may load and register other assets.
    for (auto& entry : copy) {
        if (TAssetPtr asset = entry.second.lock()) asset->Restore();
    }
}

void TAssetManager::ReleaseAssets() {
    // Live assets are collected under the lock and dropped after it, so that the
    // last reference (the registry's copy here) never destroys an asset inside it.
    std::vector<TAssetPtr> alive;
    // The lock must stay declared after the vector: locals are destroyed in reverse order, so the
    // mutex is freed before the references are dropped.
    TMutexLock lock(RegistryMutex());
    for (auto it = registry_.begin(); it != registry_.end();) {
        if (TAssetPtr asset = it->second.lock()) {
            asset->Release();
            alive.push_back(std::move(asset));
            ++it;
        } else {
            // Names whose asset is gone are swept out here; erase returns the next entry, which
            // keeps the iterator valid.
            it = registry_.erase(it);
        }
    }
}

TLoader* TAssetManager::EnsureLoader() {
    TLoader* loader = loader_.load(std::memory_order_acquire);
    if (loader != nullptr) return loader;
    TMutexLock lock(loaderCreate_);
    // Checked again under the lock, because another thread may have built the loader since the
    // first look. The release store below pairs with the acquire loads, so whoever sees the
    // pointer also sees a finished TLoader.
    loader = loader_.load(std::memory_order_acquire);
    if (loader == nullptr) {
        loader = new TLoader();
        loader_.store(loader, std::memory_order_release);
    }
    return loader;
}

TLoader* TAssetManager::GetLoader() { return loader_.load(std::memory_order_acquire); }

void TAssetManager::QueueLoad(const TAssetPtr& asset, bool wait) {
    if (!asset) return;
    EnsureLoader()->Queue(asset, wait);
}

// The completed list holds the asset until ServiceLoader runs, so a last reference is dropped on
// that thread instead of the caller's.
void TAssetManager::DeferRelease(const TAssetPtr& asset) {
    if (!asset) return;
    EnsureLoader()->AddCompleted(asset);
}

void TAssetManager::ServiceLoader() { EnsureLoader()->ServiceCompleted(); }

void TAssetManager::SetBuilder(const TString& extension, TAssetBuilder builder) {
    TMutexLock lock(buildersMutex_);
    if (builder) {
        builders_[extension] = std::move(builder);
    } else {
        builders_.erase(extension);
    }
}

TAssetPtr TAssetManager::FindAsset(const TString& name) {
    TMutexLock lock(RegistryMutex());
    auto it = registry_.find(name);
    if (it == registry_.end()) return TAssetPtr();
    // A dead asset gives null just like an unknown name, so LoadAsset builds it anew and
    // overwrites the entry.
    return it->second.lock();
}

void TAssetManager::RegisterAsset(const TString& name, const TAssetPtr& asset, bool alsoShortNames) {
    TMutexLock lock(RegistryMutex());
    registry_[name] = asset;
    if (!alsoShortNames) return;
    // "pics/hero.png?mip" is also stored as "pics/hero.png" and "pics/hero". Entries are
    // overwritten without a check, so the latest registration wins a short name that two assets
    // share.
    TString shortName = StripAssetOptions(name);
    if (shortName.ByteLength() != name.ByteLength()) registry_[shortName] = asset;
    std::string_view text = shortName.View();
    if (!text.empty() && text.back() != ']') {
        size_t dot = text.rfind('.');
        if (dot != std::string_view::npos) shortName = TString::FromBytes(text.substr(0, dot));
        registry_[shortName] = asset;
    }
}

// Removes this exact name only; the short names RegisterAsset added for the asset stay.
void TAssetManager::UnregisterAsset(const TString& name) {
    TMutexLock lock(RegistryMutex());
    registry_.erase(name);
}

size_t TAssetManager::RegistryCount() {
    TMutexLock lock(RegistryMutex());
    return registry_.size();
}

TAssetPtr TAssetManager::LoadAsset(const TString& name, bool loadNow, bool quiet) {
    std::string_view full = name.View();
    // Options are cut off first, so an item has to stand before them: "box.xml<lid?big" gives the
    // file "box.xml", the item "<lid" and the options "?big".
    size_t question = full.find('?');
    std::string_view options = question == std::string_view::npos ? std::string_view() : full.substr(question);
    std::string_view rest = full.substr(0, full.size() - options.size());
    size_t angle = rest.find('<');
    std::string_view item = angle == std::string_view::npos ? std::string_view() : rest.substr(angle);
    rest = rest.substr(0, rest.size() - item.size());

    if (TAssetPtr found = FindAsset(name)) {
        // A failed asset is returned as it is, without another try.
        if (loadNow && found->GetState() == kAssetNotLoaded) found->LoadNow();
        // The name of an item is registered for its container: every request
        // for the item gets the item, not only the first.
        if (!item.empty() && found->HasItems()) return found->FindItem(TString::FromBytes(item));
        return found;
    }

    TString file = FindFileWithExtension(TString::FromBytes(rest));
    if (file.IsEmpty()) {
        if (!quiet) {
            DebugLog(
                FormatArgs("Failed to find assetName %s with any standard extension "
                           "(jpg/jp2/png/anm/xml/ogg/mod/p3d/dae)",
                           name));
        }
        return TAssetPtr();
    }
    std::string_view fileText = file.View();
    size_t dot = fileText.rfind('.');
    TString extension = dot == std::string_view::npos ? TString() : TString::FromBytes(fileText.substr(dot + 1));
    // Added back only after the extension is read: for "pics/hero.png?mip" the lookup uses "png",
    // while the builder still sees the options.
    file += TString::FromBytes(options);

    TAssetBuilder builder;
    {
        // The builder is copied under the lock and called after it, so it may itself load assets
        // or change the builders.
        TMutexLock lock(buildersMutex_);
        auto it = builders_.find(extension);
        if (it != builders_.end()) builder = it->second;
    }
    if (!builder) return TAssetPtr();
    TAssetPtr asset = builder(file);
    if (!asset) return TAssetPtr();

    // Runs before registration, so this call publishes its names only when the waited load has
    // ended. A failed asset is registered too.
    if (loadNow && asset->GetState() == kAssetNotLoaded) asset->LoadNow();
    RegisterAsset(name, asset, true);
    // Also under the file found, so that asking for it by its full name later
    // finds this object rather than building a second one.
    if (!(file == name)) RegisterAsset(file, asset, true);
    if (!item.empty()) return asset->FindItem(TString::FromBytes(item));
    return asset;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TString FindFileWithExtension(const TString& name) {
    if (FileExists(name)) return name;
    static const char* const kExtensions[] = {".xml", ".anm",  ".jpg", ".jp2", ".png", ".spx",
                                              ".ogg", ".mesh", ".lua", ".p3d", ".dae", ".pvr"};
    // The order decides between files: with both "logo.xml" and "logo.png" present, "logo" finds
    // the XML. Extensions are appended, never swapped, so a missing "logo.jpg" is tried as
    // "logo.jpg.xml".
    for (const char* extension : kExtensions) {
        TString candidate = name + TString(extension);
        if (FileExists(candidate)) return candidate;
    }
    return TString();
}

TString StripAssetOptions(const TString& name) {
    size_t question = name.View().find('?');
    if (question == std::string_view::npos) return name;
    return TString::FromBytes(name.View().substr(0, question));
}

// Adds to what the set already holds; AddAssetOptions relies on this to merge two lists.
void ParseAssetOptions(const TString& name, std::set<TString>& options) {
    std::string_view text = name.View();
    size_t question = text.find('?');
    if (question == std::string_view::npos) return;
    text.remove_prefix(question + 1);
    // Every token before a separator counts, empty ones too; what follows the
    // last separator counts only when it is not empty.
    for (;;) {
        // "a?x,,y" yields "x", an empty word and "y", while "a?x," yields just "x". A further "?"
        // separates words like a comma.
        size_t separator = text.find_first_of(",?");
        if (separator == std::string_view::npos) {
            if (!text.empty()) options.insert(TString::FromBytes(text));
            return;
        }
        options.insert(TString::FromBytes(text.substr(0, separator)));
        text.remove_prefix(separator + 1);
    }
}

// The set's order makes the text canonical: "b,a" and "a,b" both come out as "?a,b", so equal
// options give equal registry names.
TString JoinAssetOptions(const std::set<TString>& options) {
    if (options.empty()) return TString();
    TString joined("?");
    bool first = true;
    for (const TString& word : options) {
        if (!first) joined += TString(",");
        joined += word;
        first = false;
    }
    return joined;
}

// Adding "a,b" to "hero.png?b" gives "hero.png?a,b". Pass bare words: the "?" the parser needs is
// put in front here, and a second one would add an empty word.
TString AddAssetOptions(const TString& name, const TString& options) {
    std::set<TString> words;
    ParseAssetOptions(name, words);
    ParseAssetOptions(TString("?") + options, words);
    return StripAssetOptions(name) + JoinAssetOptions(words);
}

// Removing "a" from "hero.png?a,b" leaves "hero.png?b"; removing both words leaves "hero.png"
// without a "?". Words the name lacks are ignored.
TString RemoveAssetOptions(const TString& name, const TString& options) {
    std::set<TString> words;
    ParseAssetOptions(name, words);
    std::set<TString> removed;
    ParseAssetOptions(TString("?") + options, removed);
    for (const TString& word : removed) words.erase(word);
    return StripAssetOptions(name) + JoinAssetOptions(words);
}

}  // namespace CV50
