// Container files through the asset manager: one object per name, the kind by
// the name, item lookups by name (plain and through LoadAsset's item form),
// base names, and lists loaded on first use.
#include "engine/models/containerfile.h"

#include <gtest/gtest.h>

#include "engine/p3d/camera.pb.h"
#include "engine/models/daefile.h"
#include "tests/engine/models/p3dtestkit.h"

namespace CV50 {
namespace {

using test::FillMesh;
using test::FillSkeleton;
using test::Str;

class ContainerFile : public test::TP3dFixture {};

// A mesh "Body", a camera and a mesh both named "Same", and a model "Arm".
CvProtoBuf::P3dFile HeroFile() {
    CvProtoBuf::P3dFile f;
    FillMesh(f.add_meshes(), "Body");
    FillMesh(f.add_meshes(), "Same");
    f.add_cameras()->set_name("Same");
    CvProtoBuf::Model* model = f.add_models();
    model->set_name("Arm");
    FillSkeleton(model->mutable_skeleton());
    model->add_mesh_data()->set_mesh_name("Body");
    return f;
}

TEST_F(ContainerFile, OneNameGivesOneObjectQueuedOnce) {
    AddFile("c/hero.p3d", HeroFile());
    TContainerFilePtr first = GetContainerFile(TString("c/hero.p3d"), false);
    ASSERT_TRUE(first);
    first->EnsureLoaded();
    ASSERT_EQ(first->GetState(), kAssetLoaded);
    // A second request neither builds nor queues again (a queue would reset the state).
    TContainerFilePtr second = GetContainerFile(TString("c/hero.p3d"), false);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->GetState(), kAssetLoaded);
    EXPECT_EQ(first->Meshes().Size(), 2u);
}

TEST_F(ContainerFile, TheNameChoosesTheKind) {
    test::TP3dLog log;
    AddFile("c/both.dae.p3d", HeroFile());
    AddFile("c/room.dae", std::string("<COLLADA/>"));
    AddFile("c/caps.p3d", HeroFile());

    TContainerFilePtr both = GetContainerFile(TString("c/both.dae.p3d"), true);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->IsKindOf(TP3dFile::ClassId()));
    EXPECT_EQ(both->GetState(), kAssetLoaded);

    // An empty COLLADA document loads, with nothing in it.
    TContainerFilePtr room = GetContainerFile(TString("c/room.dae"), true);
    ASSERT_TRUE(room);
    EXPECT_TRUE(room->IsKindOf(TDaeFile::ClassId()));
    EXPECT_EQ(room->GetState(), kAssetLoaded);
    EXPECT_TRUE(room->Meshes().IsEmpty());

    // ".P3D" is neither kind: the asset manager finds no builder for it.
    EXPECT_FALSE(GetContainerFile(TString("c/CAPS.P3D"), false));
    EXPECT_FALSE(manager_->FindAsset(TString("c/CAPS.P3D")));
    EXPECT_FALSE(manager_->LoadAsset(TString("c/CAPS.P3D"), false, true));
}

TEST_F(ContainerFile, FindOperations) {
    AddFile("c/hero.p3d", HeroFile());
    TContainerFilePtr hero = GetContainerFile(TString("c/hero.p3d"), false);
    ASSERT_TRUE(hero);
    // Only queued: the find loads it first.
    TMeshPtr body = hero->FindMesh(TString("Body"));
    ASSERT_TRUE(body);
    EXPECT_EQ(hero->GetState(), kAssetLoaded);
    EXPECT_FALSE(hero->FindMesh(TString("body")));

    // The camera wins over the mesh of the same name; "<" and ">" around the
    // name are the item form's, not the name's.
    for (const char* name : {"Same", "<Same", "<Same>"}) {
        TAssetPtr same = hero->FindItem(TString(name));
        ASSERT_TRUE(same) << name;
        EXPECT_TRUE(same->IsKindOf(TCamera::ClassId())) << name;
    }
    EXPECT_EQ(hero->FindItem(TString("<Body>")).get(), body.get());
    EXPECT_TRUE(hero->FindItem(TString("Arm"))->IsKindOf(TModel::ClassId()));
    EXPECT_FALSE(hero->FindItem(TString("Nobody")));
}

TEST_F(ContainerFile, BaseNames) {
    const struct {
        const char* file;
        const char* base;
    } cases[] = {
        {"models/hero.p3d", "models/hero"},
        {"scenes/room.dae?fast", "scenes/room"},
        {"x.obj", "x.obj"},
        {"models/hero.p3d<Body>", "models/hero"},
        {"a.dae.p3d", "a.dae"},
        {"a.p3d.dae", "a"},
        {"a.P3D", "a.P3D"},
    };
    for (const auto& c : cases) {
        TP3dFile file{TString(c.file)};
        EXPECT_EQ(Str(file.BaseName()), c.base) << c.file;
    }
}

TEST_F(ContainerFile, ItemsByNameThroughTheAssetManager) {
    AddFile("models/hero.p3d", HeroFile());
    // Before the container has loaded: the manager builds it and asks it.
    TAssetPtr body = manager_->LoadAsset(TString("models/hero<Body>"), false, false);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->IsKindOf(TMesh::ClassId()));
    TContainerFilePtr hero = GetContainerFile(TString("models/hero.p3d"), false);
    ASSERT_TRUE(hero);
    EXPECT_EQ(body.get(), hero->FindMesh(TString("Body")).get());

    // After: the registry holds the item (or the container) under that name;
    // both answer the item, with or without the closing ">".
    for (const char* name : {"models/hero<Body>", "models/hero<Body", "models/hero.p3d<Body>"}) {
        TAssetPtr again = manager_->LoadAsset(TString(name), false, false);
        EXPECT_EQ(again.get(), body.get()) << name;
    }
    TAssetPtr arm = manager_->LoadAsset(TString("models/hero<Arm>"), false, false);
    ASSERT_TRUE(arm);
    EXPECT_TRUE(arm->IsKindOf(TSkinnedModel::ClassId()));

    // An item's name is no container's.
    EXPECT_FALSE(GetContainerFile(TString("models/hero<Body>"), false));
}

TEST_F(ContainerFile, FailedContainerAnswersWithoutRetrying) {
    AddFile("c/bad.p3d", std::string("\xff\xff\xff", 3));
    TContainerFilePtr bad = GetContainerFile(TString("c/bad.p3d"), true);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->GetState(), kAssetFailed);
    EXPECT_TRUE(bad->Meshes().IsEmpty());
    EXPECT_FALSE(bad->FindItem(TString("Body")));
    EXPECT_EQ(bad->GetState(), kAssetFailed);
}

}  // namespace
}  // namespace CV50
