// Loading p3d files: the whole file or nothing, states and repeated loads,
// items dropped by their builders, the parser's limits, and (Threads) many
// containers loading on the loader thread while the main thread looks items up,
// with a flush in between.
#include "engine/models/p3dfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "engine/p3d/camera.pb.h"
#include "engine/p3d/model.pb.h"
#include "engine/p3d/skeleton.pb.h"
#include "tests/engine/models/p3dtestkit.h"

namespace CV50 {
namespace {

using test::FillMesh;
using test::FillSkeleton;

class P3dLoad : public test::TP3dFixture {};

TEST_F(P3dLoad, EmptyFileLoadsEmpty) {
    AddFile("l/empty.p3d", std::string());
    TP3dFilePtr file = LoadNow("l/empty.p3d");
    EXPECT_EQ(file->GetState(), kAssetLoaded);
    EXPECT_TRUE(file->Cameras().IsEmpty());
    EXPECT_TRUE(file->Meshes().IsEmpty());
    EXPECT_TRUE(file->Models().IsEmpty());
    EXPECT_TRUE(file->Animations().IsEmpty());
    EXPECT_TRUE(file->Load());
}

TEST_F(P3dLoad, MissingRequiredFieldDeepInsideFailsTheWholeFile) {
    CvProtoBuf::P3dFile f;
    f.add_cameras()->set_name("Cam");
    FillMesh(f.add_meshes(), "Body");
    CvProtoBuf::Model* model = f.add_models();
    FillSkeleton(model->mutable_skeleton());
    model->mutable_skeleton()->add_bones()->set_name("no node id");
    AddFile("l/deep.p3d", f);
    TP3dFilePtr file = LoadNow("l/deep.p3d");
    EXPECT_EQ(file->GetState(), kAssetFailed);
    EXPECT_TRUE(file->Cameras().IsEmpty());
    EXPECT_TRUE(file->Meshes().IsEmpty());
    EXPECT_FALSE(manager_->FindAsset(TString("l/deep<Body>")));
}

TEST_F(P3dLoad, StatesAndRepeatedLoads) {
    // An empty name: false, and the state stays 0.
    TP3dFile unnamed{TString()};
    EXPECT_FALSE(unnamed.Load());
    EXPECT_EQ(unnamed.GetState(), kAssetNotLoaded);

    TP3dFile missing{TString("l/missing.p3d")};
    EXPECT_FALSE(missing.Load());
    EXPECT_EQ(missing.GetState(), kAssetFailed);

    // After a failure or a success, Load answers without reading the file,
    // which is gone meanwhile.
    AddFile("l/bad.p3d", std::string("\x0a\x05", 2));
    TP3dFile bad{TString("l/bad.p3d")};
    EXPECT_FALSE(bad.Load());
    EXPECT_EQ(bad.GetState(), kAssetFailed);
    CvProtoBuf::P3dFile f;
    FillMesh(f.add_meshes(), "Body");
    AddFile("l/good.p3d", f);
    TP3dFilePtr good = LoadNow("l/good.p3d");
    EXPECT_EQ(good->GetState(), kAssetLoaded);
    RemoveFile("l/bad.p3d");
    RemoveFile("l/good.p3d");
    EXPECT_FALSE(bad.Load());
    EXPECT_TRUE(good->Load());
    EXPECT_EQ(good->Meshes().Size(), 1u);
}

TEST_F(P3dLoad, RefusedItemsAreDroppedAlone) {
    test::TP3dLog log;
    CvProtoBuf::P3dFile f;
    FillMesh(f.add_meshes(), "One", 3, 1);
    FillMesh(f.add_meshes(), "Three", 3, 3);
    FillMesh(f.add_meshes(), "Static", 3, 2);
    f.add_cameras()->set_name("Cam");
    CvProtoBuf::Model* skinned = f.add_models();
    skinned->set_name("Skinned");
    FillSkeleton(skinned->mutable_skeleton());
    skinned->add_mesh_data()->set_mesh_name("One");
    CvProtoBuf::Model* still = f.add_models();
    still->set_name("Still");
    still->add_mesh_data()->set_mesh_name("Static");
    AddFile("l/mixed.p3d", f);
    TP3dFilePtr file = LoadNow("l/mixed.p3d");
    EXPECT_EQ(file->GetState(), kAssetLoaded);
    ASSERT_EQ(file->Meshes().Size(), 2u);
    EXPECT_TRUE(file->FindMesh(TString("One")));
    EXPECT_TRUE(file->FindMesh(TString("Static")));
    EXPECT_EQ(log.Count("cannot create a mesh with unknown vertex type 3"), 1) << log.Text();
    ASSERT_EQ(file->Models().Size(), 1u);
    EXPECT_TRUE(file->FindModel(TString("Skinned")));
    // Cameras are listed, not registered.
    EXPECT_TRUE(file->FindCamera(TString("Cam")));
    EXPECT_FALSE(manager_->FindAsset(TString("l/mixed<Cam>")));
    EXPECT_TRUE(manager_->FindAsset(TString("l/mixed<Skinned>")));
}

// An effect chain of depth next passes inside one model entry.
CvProtoBuf::P3dFile NestedEffects(int depth) {
    CvProtoBuf::P3dFile f;
    FillMesh(f.add_meshes(), "Body");
    CvProtoBuf::Model* model = f.add_models();
    FillSkeleton(model->mutable_skeleton());
    CvProtoBuf::Model_MeshData* entry = model->add_mesh_data();
    entry->set_mesh_name("Body");
    CvProtoBuf::Effect* effect = entry->mutable_effect();
    for (int i = 0; i < depth; ++i) effect = effect->mutable_next_pass();
    effect->mutable_abstract_effect();
    return f;
}

TEST_F(P3dLoad, ParserLimits) {
    // Nesting: P3dFile, Model, MeshData and the effects count against 64.
    AddFile("l/deepok.p3d", NestedEffects(40));
    EXPECT_EQ(LoadNow("l/deepok.p3d")->GetState(), kAssetLoaded);
    AddFile("l/toodeep.p3d", NestedEffects(80));
    EXPECT_EQ(LoadNow("l/toodeep.p3d")->GetState(), kAssetFailed);

    // Past 64 MiB a well-formed file fails too: one unknown length-delimited
    // field (number 15) that fills it.
    const uint32_t payload = uint32_t(kP3dMaxBytes) - 2;
    std::string big;
    big.push_back(char(15 << 3 | 2));
    for (uint32_t v = payload;; v >>= 7) {
        if (v < 0x80) {
            big.push_back(char(v));
            break;
        }
        big.push_back(char((v & 0x7F) | 0x80));
    }
    big.resize(big.size() + payload, '\0');
    ASSERT_GT(int64_t(big.size()), kP3dMaxBytes);
    AddFile("l/big.p3d", std::move(big));
    EXPECT_EQ(LoadNow("l/big.p3d")->GetState(), kAssetFailed);
}

// Twenty containers, each with a mesh, a skin, a model and an animation.
class P3dLoadThreads : public test::TP3dFixture {
protected:
    static constexpr int kFiles = 20;

    void SetUp() override {
        TP3dFixture::SetUp();
        const CvProtoBuf::P3dFile arm = p3dwriter::SkinnedArmSample();
        for (int i = 0; i < kFiles; ++i) AddFile(Name(i) + ".p3d", arm);
    }
    static std::string Name(int i) { return "threads/arm" + std::to_string(i); }

    // Every list without doubles, and every registered item the listed one.
    void ExpectEachItemOnce(const TContainerFilePtr& c, const std::string& name) {
        ASSERT_EQ(c->GetState(), kAssetLoaded) << name;
        std::set<TMesh*> meshes;
        for (const TMeshPtr& m : c->Meshes()) meshes.insert(m.get());
        EXPECT_EQ(meshes.size(), 2u) << name;
        EXPECT_EQ(c->Meshes().Size(), 2u) << name;
        EXPECT_EQ(c->Models().Size(), 1u) << name;
        EXPECT_EQ(c->Animations().Size(), 1u) << name;
        EXPECT_EQ(c->Cameras().Size(), 1u) << name;
        for (const char* item : {"hung", "arm"}) {
            const TString key((name + "<" + item + ">").c_str());
            EXPECT_EQ(manager_->FindAsset(key).get(), c->FindMesh(TString(item)).get()) << key.CStr();
        }
        EXPECT_EQ(manager_->FindAsset(TString((name + "<Arm>").c_str())).get(), c->FindModel(TString("Arm")).get());
    }

    bool WaitLoaded(const std::vector<TContainerFilePtr>& all) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            manager_->ServiceLoader();
            bool done = true;
            for (const auto& c : all) done = done && c->GetState() != kAssetNotLoaded;
            if (done) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(P3dLoadThreads, ManyContainersOnTheLoaderThread) {
    std::vector<TAssetPtr> requested;
    for (int i = 0; i < kFiles; ++i) requested.push_back(manager_->LoadAsset(TString(Name(i).c_str()), false, false));
    std::vector<TContainerFilePtr> all;
    for (int i = 0; i < kFiles; ++i) {
        all.push_back(AssetCast<TContainerFile>(requested[size_t(i)]));
        ASSERT_TRUE(all.back()) << i;
    }
    // Meanwhile the main thread waits on some and looks items up by name.
    for (int i = kFiles - 1; i >= 0; i -= 3) {
        EXPECT_TRUE(all[size_t(i)]->FindMesh(TString("arm"))) << i;
        TAssetPtr item = manager_->LoadAsset(TString((Name(i) + "<Arm>").c_str()), false, false);
        ASSERT_TRUE(item) << i;
        EXPECT_TRUE(item->IsKindOf(TSkinnedModel::ClassId())) << i;
    }
    ASSERT_TRUE(WaitLoaded(all));
    for (int i = 0; i < kFiles; ++i) ExpectEachItemOnce(all[size_t(i)], Name(i));
}

TEST_F(P3dLoadThreads, FlushDuringTheLoadsLeavesNoDoubles) {
    TLoader* loader = manager_->GetLoader();
    ASSERT_NE(loader, nullptr);
    // Everything is queued while the loader is paused, then loads while
    // flushed: each load ends, goes back to the queue and loads again.
    loader->Pause();
    std::vector<TContainerFilePtr> all;
    for (int i = 0; i < kFiles; ++i) {
        all.push_back(AssetCast<TContainerFile>(manager_->LoadAsset(TString(Name(i).c_str()), false, false)));
        ASSERT_TRUE(all.back()) << i;
    }
    loader->Flush();
    loader->Resume();
    // Every container has loaded once when its items are registered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < kFiles; ++i) {
        const TString item((Name(i) + "<arm>").c_str());
        while (!manager_->FindAsset(item)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    loader->EndFlush();
    EXPECT_TRUE(all[1]->FindMesh(TString("hung")));
    ASSERT_TRUE(WaitLoaded(all));
    for (int i = 0; i < kFiles; ++i) ExpectEachItemOnce(all[size_t(i)], Name(i));
}

}  // namespace
}  // namespace CV50
