#pragma once
// Helpers for the p3d tests: an asset manager with the container builders and
// its loader, p3d bytes entered as memory files under virtual names, the engine
// log sent to a private folder, and small message builders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>

#include "engine/models/containerfile.h"
#include "engine/models/p3dfile.h"
#include "engine/p3d/p3dfile.pb.h"
#include "engine/p3d/protoconvert.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/pack.h"
#include "tools/mkp3d/p3dwriter.h"

namespace CV50::test {

inline std::string Str(const TString& text) { return std::string(text.View()); }

// Sends the engine log to a private folder while it lives.
class TP3dLog {
public:
    TP3dLog() : dir_(std::filesystem::temp_directory_path() / ("hv_p3d_log_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir_);
        SetLogFolder(dir_.string().c_str());
    }
    ~TP3dLog() {
        SetLogFolder(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Text() const {
        std::ifstream in(dir_ / "logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Count(const std::string& what) const {
        const std::string text = Text();
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

private:
    std::filesystem::path dir_;
};

// A mesh message of normal vertices on the x axis, indices 0, 1, 2.
inline void FillMesh(CvProtoBuf::Mesh* m, const char* name, int vertices = 3, int type = 1) {
    m->set_name(name);
    m->set_vertex_type(CvProtoBuf::VertexType(type));
    for (int i = 0; i < vertices; ++i) {
        CvProtoBuf::Vertex* v = m->add_vertices();
        Vec3ToProto(TVec3(float(i), float(i % 2), 0), v->mutable_position());
    }
    for (uint32_t i : {0u, 1u, 2u}) m->add_indices(i);
}

// A skeleton of one root bone.
inline void FillSkeleton(CvProtoBuf::Skeleton* s) {
    s->set_name("rig");
    CvProtoBuf::Skeleton_Bone* b = s->add_bones();
    b->set_name("root");
    b->set_node_id("rootNode");
    b->set_parent_index(-1);
}

// A manager installed as the application's, with the "p3d" and "dae"
// builders and the loader running; memory files stay while the fixture lives.
class TP3dFixture : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = std::make_unique<TAssetManager>();
        SetAssetManager(manager_.get());
        RegisterContainerAssetBuilders(*manager_);
        manager_->ServiceLoader();
    }
    void TearDown() override {
        if (TLoader* loader = manager_->GetLoader()) {
            loader->Stop();
            loader->ServiceCompleted();
        }
        manager_.reset();
        SetAssetManager(nullptr);
        for (const std::string& name : names_) RegisterMemoryFile(TString(name.c_str()), nullptr, 0);
    }

    // name must be lower case (memory files are).
    void AddFile(const std::string& name, std::string bytes) {
        blocks_.push_back(std::move(bytes));
        RegisterMemoryFile(TString(name.c_str()), blocks_.back().data(), unsigned(blocks_.back().size()));
        names_.push_back(name);
    }
    void AddFile(const std::string& name, const CvProtoBuf::P3dFile& file) {
        AddFile(name, p3dwriter::Serialize(file));
    }
    void RemoveFile(const std::string& name) { RegisterMemoryFile(TString(name.c_str()), nullptr, 0); }

    // A container loaded now, straight from its class.
    TP3dFilePtr LoadNow(const std::string& name) {
        auto file = boost::make_shared<TP3dFile>(TString(name.c_str()));
        file->LoadNow();
        return file;
    }

    std::unique_ptr<TAssetManager> manager_;
    std::list<std::string> blocks_;
    std::list<std::string> names_;
};

}  // namespace CV50::test
