#pragma once
// The container of a ".p3d" file: one CvProtoBuf.P3dFile message, read whole
// and built into animations, cameras, meshes, skin meshes and skinned models
// (in that order, so models find their meshes in the registry).

#include <cstddef>
#include <cstdint>

#include "engine/models/containerfile.h"

namespace CvProtoBuf {
class P3dFile;
}

namespace CV50 {

// The parser's limits: 64 MiB of input and a message nesting depth of 64.
inline constexpr int64_t kP3dMaxBytes = int64_t(64) << 20;
inline constexpr int kP3dMaxDepth = 64;

// Parses bytes as one P3dFile under those limits; false on malformed data, a
// missing required field or a limit reached.
bool ParseP3dMessage(const uint8_t* data, size_t size, CvProtoBuf::P3dFile* message);

class TP3dFile : public TContainerFileImpl {
    HV_DECLARE_ASSET_CLASS(TP3dFile, TContainerFileImpl)

public:
    explicit TP3dFile(const TString& fileName) : fileName_(fileName) {}

    // Only in state 0: reads, parses and builds the file (state 1), or fails
    // as a whole (state 2, nothing built). An empty name answers false and
    // leaves the state alone. Other states answer at once.
    bool Load() override;
    TString GetFileName() const override { return fileName_; }

    // Builds the items of a parsed file into the lists (replacing what they
    // held) and registers them.
    void Build(const CvProtoBuf::P3dFile& message);

private:
    TString fileName_;
};

using TP3dFilePtr = boost::shared_ptr<TP3dFile>;

}  // namespace CV50
