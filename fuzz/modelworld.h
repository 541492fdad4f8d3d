#pragma once
// What the model fuzz targets share: a recording device with a renderer and an
// asset manager, and the drawing of every model of a container once, with one
// instance per animation of the container (posing, skinning, the effects).

#include <memory>

#include <boost/make_shared.hpp>

#include "engine/models/containerfile.h"
#include "engine/foundation/asset.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"

namespace CV50 {

// An animation played at half its length.
class TFuzzInstance : public TAnimationInstance {
public:
    explicit TFuzzInstance(boost::shared_ptr<TAnimation> animation) : animation_(std::move(animation)) {}
    boost::shared_ptr<TAnimation> GetAnimation() override { return animation_; }
    float Weight() override { return 1.0f; }
    void Advance() override {}
    float GetTime() override { return 0.5f * animation_->GetDuration(); }

private:
    boost::shared_ptr<TAnimation> animation_;
};

struct TFuzzModelWorld {
    TFuzzModelWorld() {
        device = gfx::CreateRecordingDevice(256, 256);
        gfx::SetDevice(device.get());
        SetAssetManager(&manager);
        renderer = GetRenderer();
        renderer->GetImpl()->SetScreenSize(256, 256);
        renderer->SetParameter(TString("width"), TString("256"));
        renderer->SetParameter(TString("height"), TString("256"));
        // The draw cache: without it nothing reaches the device.
        renderer->SetParameter(TString("initcache"), TString());
        renderer->SetViewport(TRect(0, 0, 256, 256));
    }

    // Draws every model of the container in one frame and forgets the calls.
    void DrawModels(TContainerFile& file) {
        TAnimationInstanceList instances;
        for (const auto& animation : file.Animations())
            instances.push_back(boost::make_shared<TFuzzInstance>(animation));
        renderer->BeginDraw();
        if (renderer->Begin3d()) {
            for (const TModelPtr& model : file.Models())
                model->Draw(model->GetMeshData(), instances, TMat4::Translation(0, 0, 5));
            renderer->SetEffect(TEffectPtr());
            renderer->End3d();
        }
        renderer->EndDraw();
        device->ClearCalls();
    }

    std::unique_ptr<gfx::TRecordingDevice> device;
    TAssetManager manager;
    TRenderer* renderer = nullptr;
};

}  // namespace CV50
