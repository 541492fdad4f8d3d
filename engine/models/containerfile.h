#pragma once
// Container files: one asset per 3D file on disk (".p3d" or ".dae") that owns
// everything built from it (cameras, meshes and skin meshes, models and
// skeletal animations) in four lists. Items are also registered with the asset
// manager as base name + "<" + item name + ">", so "models/hero<Body>" reaches
// the mesh Body of models/hero.p3d. The lists are filled by Load (usually on
// the loader thread); the accessors load a container still in state 0 first.

#include <boost/shared_ptr.hpp>

#include "engine/models/camera.h"
#include "engine/models/mesh.h"
#include "engine/models/model.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/hvlist.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/tstring.h"
#include "engine/render/animation.h"

namespace CV50 {

using TCameraList = THvLinkList<TCameraPtr>;
using TMeshList = THvLinkList<TMeshPtr>;
using TModelList = THvLinkList<TModelPtr>;
using TAnimationList = THvLinkList<boost::shared_ptr<TAnimation>>;

class TContainerFile : public TAsset {
    HV_DECLARE_ASSET_CLASS(TContainerFile, TAsset)

public:
    virtual TString GetFileName() const = 0;
    // A container in state 0 is loaded first (the caller waits); a failed one
    // answers with what it holds.
    virtual TCameraList& Cameras() = 0;
    virtual TMeshList& Meshes() = 0;
    virtual TModelList& Models() = 0;
    virtual TAnimationList& Animations() = 0;

    // The first item of that name (case-sensitive), empty when none.
    virtual TCameraPtr FindCamera(const TString& name);
    virtual TMeshPtr FindMesh(const TString& name);
    virtual TModelPtr FindModel(const TString& name);
    virtual boost::shared_ptr<TAnimation> FindAnimation(const TString& name);
    // Camera, then mesh, model and animation. The asset manager hands over the
    // item text of a name ("<Body" or "<Body>"): a leading "<" and a trailing
    // ">" are not part of the item's name.
    TAssetPtr FindItem(const TString& name) override;
    bool HasItems() const override { return true; }

protected:
    // Lets the find operations walk a list while a reload after a flush
    // replaces it on the loader thread.
    virtual TMutex& ListsMutex() = 0;
};

using TContainerFilePtr = boost::shared_ptr<TContainerFile>;

class TContainerFileImpl : public TContainerFile {
    HV_DECLARE_ASSET_CLASS(TContainerFileImpl, TContainerFile)

public:
    TContainerFileImpl() = default;
    ~TContainerFileImpl() override;

    TCameraList& Cameras() override;
    TMeshList& Meshes() override;
    TModelList& Models() override;
    TAnimationList& Animations() override;

    // The file name without options ("?..."), item ("<...") and a final ".dae",
    // then a final ".p3d": the prefix of the item names.
    TString BaseName() const;
    // base name + "<" + name + ">".
    TString ItemName(const TString& name) const;
    // Registers every item, cameras, meshes, models, animations in that order.
    void RegisterItems();

protected:
    // What a load built, put in place of the lists at once (a load after a
    // flush starts from empty lists).
    struct TItems {
        TCameraList cameras;
        TMeshList meshes;
        TModelList models;
        TAnimationList animations;
    };
    void SetItems(TItems items);
    TMutex& ListsMutex() override { return listsMutex_; }

private:
    void LoadIfNew();

    TMutex listsMutex_;
    TCameraList cameras_;
    TMeshList meshes_;
    TModelList models_;
    TAnimationList animations_;
};

// The one container for a file name: the registered one, else a TP3dFile when
// the name contains ".p3d", else a TDaeFile when it contains ".dae", else what
// the asset manager builds for it when that is a container; empty otherwise.
// A new container is registered under the name and loaded at once (loadNow) or
// queued on the loader thread. A name with an item ("file<item>") gives empty.
TContainerFilePtr GetContainerFile(const TString& name, bool loadNow);

// The asset manager's builders for "p3d" and "dae".
void RegisterContainerAssetBuilders(TAssetManager& manager);

}  // namespace CV50
