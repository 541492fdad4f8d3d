// COLLADA documents over hostile bytes: the bytes are an in-memory ".dae"
// loaded by TDaeFile::Load, then every model it built is drawn once on the
// recording device with one instance per animation of the file (posing,
// skinning, the effects with their textures).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "engine/models/containerfile.h"
#include "engine/models/daefile.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/pack.h"
#include "fuzz/modelworld.h"

using namespace CV50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzModelWorld* world = new TFuzzModelWorld();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RegisterMemoryFile(TString("fuzz/model.dae"), bytes.data(), unsigned(bytes.size()));
    {
        auto file = boost::make_shared<TDaeFile>(TString("fuzz/model.dae"));
        file->Load();
        if (file->GetState() != kAssetNotLoaded) {
            world->DrawModels(*file);
        }
    }
    RegisterMemoryFile(TString("fuzz/model.dae"), nullptr, 0);
    world->manager.ReleaseAssets();
    return 0;
}
