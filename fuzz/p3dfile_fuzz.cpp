// p3d files over hostile bytes: the bytes are a memory file loaded by
// TP3dFile::Load, then every model it built is drawn once on the recording
// device, with one instance per animation of the file (posing, skinning, the
// effects with their ink passes). Texture names are dropped from a file that
// parses (the lookups would reach the file layer with made-up names); bytes
// that do not parse go through as they are.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "engine/models/containerfile.h"
#include "engine/p3d/model.pb.h"
#include "engine/models/p3dfile.h"
#include "engine/p3d/p3dfile.pb.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/pack.h"
#include "fuzz/modelworld.h"

using namespace CV50;

namespace {

void DropTextureNames(CvProtoBuf::Effect* m) {
    if (m->has_basic_effect()) m->mutable_basic_effect()->clear_texture_name();
    if (m->has_toon_shading_effect()) {
        m->mutable_toon_shading_effect()->clear_texture_name();
        m->mutable_toon_shading_effect()->clear_second_texture_name();
    }
    if (m->has_next_pass()) DropTextureNames(m->mutable_next_pass());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzModelWorld* world = new TFuzzModelWorld();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CvProtoBuf::P3dFile parsed;
    if (ParseP3dMessage(data, size, &parsed)) {
        for (CvProtoBuf::Model& model : *parsed.mutable_models())
            for (CvProtoBuf::Model_MeshData& entry : *model.mutable_mesh_data())
                if (entry.has_effect()) DropTextureNames(entry.mutable_effect());
        bytes = parsed.SerializePartialAsString();
    }
    RegisterMemoryFile(TString("fuzz/model.p3d"), bytes.data(), unsigned(bytes.size()));
    {
        auto file = boost::make_shared<TP3dFile>(TString("fuzz/model.p3d"));
        if (file->Load()) {
            file->SetState(kAssetLoaded);
            world->DrawModels(*file);
        }
    }
    RegisterMemoryFile(TString("fuzz/model.p3d"), nullptr, 0);
    world->manager.ReleaseAssets();
    return 0;
}
