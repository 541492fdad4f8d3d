/*
 * Loads a p3d container in one go: Load reads the file into memory, ParseP3dMessage decodes it
 * under size and depth limits, and Build turns the message into item lists. The asset state guards
 * this, so a file is read at most once, whether it loads or fails. Nothing is built until the
 * whole message has parsed.
 */
#include "engine/models/p3dfile.h"

#include <memory>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/common.h>

#include "engine/models/p3dbuilders.h"
#include "engine/p3d/p3dfile.pb.h"
#include "engine/foundation/file.h"

namespace CV50 {

bool ParseP3dMessage(const uint8_t* data, size_t size, CvProtoBuf::P3dFile* message) {
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // Must stay ahead of the casts to int below, which a larger size might not fit.
    if (int64_t(size) > kP3dMaxBytes) return false;
    google::protobuf::io::CodedInputStream input(data, int(size));
    input.SetTotalBytesLimit(int(kP3dMaxBytes));
    input.SetRecursionLimit(kP3dMaxDepth);
    // Parsing alone can succeed after stopping early at an end-group tag; the second test turns
    // such input down.
    return message->ParseFromCodedStream(&input) && input.ConsumedEntireMessage();
}

bool TP3dFile::Load() {
    const int state = GetState();
    if (state != kAssetNotLoaded) return state == kAssetLoaded;
    if (fileName_.IsEmpty()) return false;

    // Declared outside the block so that the bytes outlive the TFile, which is gone before parsing
    // starts.
    std::unique_ptr<uint8_t[]> buffer;
    int64_t size = 0;
    {
        TFile file;
        if (!file.Open(fileName_, kFileRead)) {
            SetState(kAssetFailed);
            return false;
        }
        size = int64_t(file.Length());
        // Past the parser's limit the file fails as a malformed one would.
        if (size < 0 || size > kP3dMaxBytes) {
            SetState(kAssetFailed);
            return false;
        }
        buffer.reset(new uint8_t[size_t(size) + 1]);
        // A short read fails the load, so truncated data does not reach the parser.
        if (int64_t(file.Read(buffer.get(), unsigned(size))) < size) {
            SetState(kAssetFailed);
            return false;
        }
    }

    CvProtoBuf::P3dFile message;
    if (!ParseP3dMessage(buffer.get(), size_t(size), &message)) {
        SetState(kAssetFailed);
        return false;
    }
    // The message holds its own copies, so the raw bytes can go before Build allocates the
    // objects.
    buffer.reset();
    Build(message);
    SetState(kAssetLoaded);
    return true;
}

void TP3dFile::Build(const CvProtoBuf::P3dFile& message) {
    const TString base = BaseName();
    TItems items;
    for (const auto& m : message.skeletal_animations()) {
        if (auto animation = SkeletalAnimationFromProto(base, m)) items.animations.PushBack(animation);
    }
    for (const auto& m : message.cameras()) {
        if (auto camera = CameraFromProto(base, m)) items.cameras.PushBack(camera);
    }
    for (const auto& m : message.meshes()) {
        if (auto mesh = MeshFromProto(base, m)) items.meshes.PushBack(mesh);
    }
    // Skins join the same list as plain meshes, after them.
    for (const auto& m : message.skins()) {
        if (auto skin = SkinMeshFromProto(base, m)) items.meshes.PushBack(skin);
    }
    for (const auto& m : message.models()) {
        TModelPtr model = m.has_skeleton() ? SkinnedModelFromProto(base, m) : ModelFromProto(base, m);
        if (model) items.models.PushBack(model);
    }
    SetItems(std::move(items));
}

}  // namespace CV50
