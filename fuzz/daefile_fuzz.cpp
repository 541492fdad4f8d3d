// COLLADA documents over hostile bytes: the bytes are an in-memory ".dae"
// loaded by TDaeFile::Load, then every model it built is drawn once on the
// recording device with one instance per animation of the file (posing,
// skinning, the effects with their textures).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "core/containerfile.h"
#include "core/daefile.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/pack.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"

using namespace CV50;

namespace {

class TInstance : public TAnimationInstance {
public:
    explicit TInstance(boost::shared_ptr<TAnimation> animation) : animation_(std::move(animation)) {}
    boost::shared_ptr<TAnimation> GetAnimation() override { return animation_; }
    float Weight() override { return 1.0f; }
    void Advance() override {}
    float GetTime() override { return 0.5f * animation_->GetDuration(); }

private:
    boost::shared_ptr<TAnimation> animation_;
};

struct TWorld {
    TWorld() {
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
    std::unique_ptr<gfx::TRecordingDevice> device;
    TAssetManager manager;
    TRenderer* renderer = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TWorld* world = new TWorld();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RegisterMemoryFile(TString("fuzz/model.dae"), bytes.data(), unsigned(bytes.size()));
    {
        auto file = boost::make_shared<TDaeFile>(TString("fuzz/model.dae"));
        file->Load();
        if (file->GetState() != kAssetNotLoaded) {
            TAnimationInstanceList instances;
            for (const auto& animation : file->Animations())
                instances.push_back(boost::make_shared<TInstance>(animation));
            world->renderer->BeginDraw();
            if (world->renderer->Begin3d()) {
                for (const TModelPtr& model : file->Models())
                    model->Draw(model->GetMeshData(), instances, TMat4::Translation(0, 0, 5));
                world->renderer->SetEffect(TEffectPtr());
                world->renderer->End3d();
            }
            world->renderer->EndDraw();
            world->device->ClearCalls();
        }
    }
    RegisterMemoryFile(TString("fuzz/model.dae"), nullptr, 0);
    world->manager.ReleaseAssets();
    return 0;
}
