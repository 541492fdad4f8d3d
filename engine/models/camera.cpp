/*
 * Marks a camera as loaded when it is built and copies its name and matrix into a protobuf
 * message.
 */
#include "engine/models/camera.h"

#include "engine/p3d/camera.pb.h"
#include "engine/p3d/protoconvert.h"

namespace CV50 {

TCamera::TCamera(const TString& name) : name_(name) { SetState(kAssetLoaded); }

void TCameraImpl::WriteProto(CvProtoBuf::Camera* message) {
    message->set_name(GetName().CStr());
    Mat4ToProto(matrix_, message->mutable_matrix());
}

}  // namespace CV50
