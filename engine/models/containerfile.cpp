/*
 * Looks up the items of a 3D file by name and hands out the shared container for a file name. An
 * accessor call loads a container that has not been loaded yet; a load puts its new lists in place
 * with SetItems and then publishes them through RegisterItems. SetItems swaps the lists under one
 * mutex and the searches take the same mutex, so a reload on another thread cannot pull a list
 * away from under a search. GetContainerFile finds or creates the container and starts its load,
 * and the asset manager's builders lead back to it.
 */
#include "engine/models/containerfile.h"

#include <string_view>

#include <boost/make_shared.hpp>

#include "engine/models/daefile.h"
#include "engine/models/p3dfile.h"

namespace CV50 {

namespace {

// The list is taken (which may load the container) before the lock.
template <class T>
T FindByName(THvLinkList<T>& list, TMutex& mutex, const TString& name) {
    // The shared pointer is copied out while the lock is held, so the item stays alive for the
    // caller even if SetItems replaces the list right afterwards.
    TMutexLock lock(mutex);
    for (const T& item : list) {
        if (item && item->GetName() == name) return item;
    }
    return T();
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// ---- TContainerFile -----------------------------------------------------------------

TCameraPtr TContainerFile::FindCamera(const TString& name) { return FindByName(Cameras(), ListsMutex(), name); }

TMeshPtr TContainerFile::FindMesh(const TString& name) { return FindByName(Meshes(), ListsMutex(), name); }

TModelPtr TContainerFile::FindModel(const TString& name) { return FindByName(Models(), ListsMutex(), name); }

boost::shared_ptr<TAnimation> TContainerFile::FindAnimation(const TString& name) {
    return FindByName(Animations(), ListsMutex(), name);
}

TAssetPtr TContainerFile::FindItem(const TString& name) {
    std::string_view text = name.View();
    if (!text.empty() && text.front() == '<') text.remove_prefix(1);
    if (!text.empty() && text.back() == '>') text.remove_suffix(1);
    const TString bare = TString::FromBytes(text);
    if (TCameraPtr camera = FindCamera(bare)) return camera;
    if (TMeshPtr mesh = FindMesh(bare)) return mesh;
    if (TModelPtr model = FindModel(bare)) return model;
    return FindAnimation(bare);
}

// ---- TContainerFileImpl -------------------------------------------------------------

TContainerFileImpl::~TContainerFileImpl() {
    animations_.Clear();
    models_.Clear();
    meshes_.Clear();
    cameras_.Clear();
}

void TContainerFileImpl::LoadIfNew() {
    if (GetState() == kAssetNotLoaded) LoadNow();
}

TCameraList& TContainerFileImpl::Cameras() {
    LoadIfNew();
    return cameras_;
}

TMeshList& TContainerFileImpl::Meshes() {
    LoadIfNew();
    return meshes_;
}

TModelList& TContainerFileImpl::Models() {
    LoadIfNew();
    return models_;
}

TAnimationList& TContainerFileImpl::Animations() {
    LoadIfNew();
    return animations_;
}

void TContainerFileImpl::SetItems(TItems items) {
    // The old items (a load again after a flush) are dropped after the lock,
    // and on the main thread: an item's last owner may be this list, and
    // assets end on the main thread.
    TItems old;
    {
        TMutexLock lock(listsMutex_);
        std::swap(old.cameras, cameras_);
        std::swap(old.meshes, meshes_);
        std::swap(old.models, models_);
        std::swap(old.animations, animations_);
        cameras_ = items.cameras;
        meshes_ = items.meshes;
        models_ = items.models;
        animations_ = items.animations;
    }
    TAssetManager* manager = GetAssetManager();
    // Without a manager the old items are simply released when old goes out of scope, on the
    // calling thread.
    if (manager == nullptr) return;
    for (const auto& item : old.cameras) manager->DeferRelease(item);
    for (const auto& item : old.meshes) manager->DeferRelease(item);
    for (const auto& item : old.models) manager->DeferRelease(item);
    for (const auto& item : old.animations) manager->DeferRelease(item);
}

// Cuts the options and the item text first, so the extension stands at the end when it is tested.
// The two tests run in a row: "models/a.p3d.dae?x" gives "models/a", while "a.dae.p3d" gives
// "a.dae". With no "?" or "<", find returns npos and substr keeps the whole text.
TString TContainerFileImpl::BaseName() const {
    const TString file = GetFileName();
    std::string_view text = file.View();
    text = text.substr(0, text.find('?'));
    text = text.substr(0, text.find('<'));
    if (EndsWith(text, ".dae")) text.remove_suffix(4);
    if (EndsWith(text, ".p3d")) text.remove_suffix(4);
    return TString::FromBytes(text);
}

TString TContainerFileImpl::ItemName(const TString& name) const {
    return BaseName() + TString("<") + name + TString(">");
}

void TContainerFileImpl::RegisterItems() {
    TAssetManager* manager = GetAssetManager();
    if (manager == nullptr) {
        DebugLog(FormatArgs("ERROR: %s: no asset manager to register its items with", GetFileName()));
        return;
    }
    // Held over the four loops, so that the names registered belong to one load and not to a mix
    // of two.
    TMutexLock lock(listsMutex_);
    for (const TCameraPtr& item : cameras_) manager->RegisterAsset(ItemName(item->GetName()), item, false);
    for (const TMeshPtr& item : meshes_) manager->RegisterAsset(ItemName(item->GetName()), item, false);
    for (const TModelPtr& item : models_) manager->RegisterAsset(ItemName(item->GetName()), item, false);
    for (const auto& item : animations_) manager->RegisterAsset(ItemName(item->GetName()), item, false);
}

// ---- the getter ---------------------------------------------------------------------

TContainerFilePtr GetContainerFile(const TString& name, bool loadNow) {
    TAssetManager* manager = GetAssetManager();
    if (manager == nullptr) {
        DebugLog(FormatArgs("ERROR: GetContainerFile: no asset manager for %s", name));
        return TContainerFilePtr();
    }
    // An item's name ("file<item>") is no container's, whichever of the two the
    // registry holds under it while the container is still loading.
    if (name.View().find('<') != std::string_view::npos) return TContainerFilePtr();
    if (TAssetPtr found = manager->FindAsset(name)) {
        // Items are registered beside their containers: a hit of another kind
        // is no container.
        TContainerFilePtr container = AssetCast<TContainerFile>(found);
        // Without loadNow a registered container is returned in its present state, perhaps still
        // waiting for the loader thread.
        if (container && loadNow && container->GetState() == kAssetNotLoaded) container->LoadNow();
        return container;
    }

    const std::string_view text = name.View();
    TContainerFilePtr container;
    // Searched for anywhere in the name, since options may follow the extension; a name with both
    // extensions becomes a TP3dFile.
    if (text.find(".p3d") != std::string_view::npos) {
        container = boost::make_shared<TP3dFile>(name);
    } else if (text.find(".dae") != std::string_view::npos) {
        container = boost::make_shared<TDaeFile>(name);
    } else {
        // Built, registered and queued by the manager already.
        container = AssetCast<TContainerFile>(manager->LoadAsset(name, loadNow, false));
        if (container) manager->RegisterAsset(name, container, false);
        return container;
    }
    // Must come before the load: a lookup of this name made meanwhile then finds this container
    // instead of building a second one for the same file.
    manager->RegisterAsset(name, container, false);
    if (loadNow) {
        if (container->GetState() == kAssetNotLoaded) container->LoadNow();
    } else {
        container->QueueLoad(false);
    }
    return container;
}

void RegisterContainerAssetBuilders(TAssetManager& manager) {
    for (const char* extension : {"p3d", "dae"}) {
        // The builder passes false, so a container the manager asks for by extension is queued and
        // not loaded in the calling thread.
        manager.SetBuilder(TString(extension),
                           [](const TString& file) -> TAssetPtr { return GetContainerFile(file, false); });
    }
}

}  // namespace CV50
