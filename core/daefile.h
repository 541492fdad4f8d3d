#pragma once
// The container of a COLLADA (".dae") file. Its reader lives in
// core/standin_dae.cpp until the COLLADA reader replaces it.

#include "core/containerfile.h"

namespace CV50 {

class TDaeFile : public TContainerFileImpl {
    HV_DECLARE_ASSET_CLASS(TDaeFile, TContainerFileImpl)

public:
    explicit TDaeFile(const TString& fileName) : fileName_(fileName) {}

    // Fills the lists and registers the items; false when the file cannot be read.
    bool Load() override;
    TString GetFileName() const override { return fileName_; }

private:
    TString fileName_;
};

}  // namespace CV50
