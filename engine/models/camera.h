#pragma once
// Cameras: named assets holding one 4x4 matrix read from a 3D file. Nothing
// here interprets the matrix; users read it and apply it themselves.

#include <boost/shared_ptr.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"

namespace CvProtoBuf {
class Camera;
}

namespace CV50 {

class TCamera : public TAsset {
    HV_DECLARE_ASSET_CLASS(TCamera, TAsset)

public:
    // Loaded at once.
    explicit TCamera(const TString& name);

    bool Load() override = 0;
    virtual TMat4 GetMatrix() = 0;
    virtual void SetMatrix(const TMat4& m) = 0;
    virtual void WriteProto(CvProtoBuf::Camera* message) = 0;

    const TString& GetName() const { return name_; }

private:
    TString name_;
};

using TCameraPtr = boost::shared_ptr<TCamera>;

class TCameraImpl : public TCamera {
    HV_DECLARE_ASSET_CLASS(TCameraImpl, TCamera)

public:
    // The identity matrix until SetMatrix.
    explicit TCameraImpl(const TString& name) : TCamera(name) {}

    bool Load() override { return GetState() == kAssetLoaded; }
    TMat4 GetMatrix() override { return matrix_; }
    void SetMatrix(const TMat4& m) override { matrix_ = m; }
    void WriteProto(CvProtoBuf::Camera* message) override;

private:
    TMat4 matrix_ = TMat4::Identity();
};

using TCameraImplPtr = boost::shared_ptr<TCameraImpl>;

}  // namespace CV50
