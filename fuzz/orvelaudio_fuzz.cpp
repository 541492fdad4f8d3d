// The audio elements of a layer file over hostile bytes: the input is parsed
// as a layer's definition file whose wave, stream and wave_set elements go
// through the layer table; every name it holds is played, looped, stopped and
// faded on a moving clock, a layer transition comes, and the layer is
// destroyed. Sounds are the bundled click under a few file names, on the
// null output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

#include "engine/sys/clock.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/sounddatasource.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/layerloader.h"
#include "framework/core/nodehandler.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/sound/audio.h"

using namespace orvel;

namespace {

// The single time value behind both the engine's and the framework's clocks. It moves only in Step
// and is not reset between inputs, so a later input in the same process starts at a later time.
uint32_t gNow = 1000;

class FuzzLayer : public Layer {
public:
    FuzzLayer() : Layer("fuzz", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// Turns down every element it is offered, so nothing is taken through this loader.
struct Loader : LayerLoaderBase {
    bool OfferAlongChain(XmlNode*) override { return false; }
};

void SetUpOnce() {
    namespace fs = std::filesystem;
    // The process id in the name keeps fuzz processes running side by side out of each other's
    // folder.
    const fs::path folder = fs::temp_directory_path() / ("hvaudiofuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder / "assets" / "waves");
    fs::create_directories(folder / "assets" / "streams");
    const fs::path click = fs::path(HV_SOURCE_DIR) / "assets" / "waves" / "click.ogg";
    // The same four names exist under both waves and streams, so an input that uses one of them
    // can reach a real file by either route.
    for (const char* name : {"a", "b", "c", "door"}) {
        fs::copy_file(click, folder / "assets" / "waves" / (std::string(name) + ".ogg"),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(click, folder / "assets" / "streams" / (std::string(name) + ".ogg"),
                      fs::copy_options::overwrite_existing);
    }
    CV50::SetLogFolder(folder.string().c_str());
    CV50::SetFileProgramFolder(CV50::TString(folder.string().c_str()));
    CV50::ResetFileSystem();
    CV50::InitFileSystem();
    CV50::RegisterOggBuilder();
    CV50::SetEngineTimeSource([] { return gNow; });
    // The factory is in place before the sound manager is created, so the manager has the null
    // device to use from its start.
    CV50::SetSoundDeviceFactory(&CV50::snd::TNullSoundDevice::Create);
    CV50::SetAssetManager(new CV50::TAssetManager());
    new CV50::TSoundManager();
    SetFrameworkTimeSource([] { return gNow; });
}

// Time moves first, then the frame delta, then audio, so AudioUpdate works with the step just
// taken.
void Step(uint32_t ms) {
    gNow += ms;
    UpdateFrameDelta();
    AudioUpdate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs SetUpOnce for the first input only; later inputs reuse its
    // folders, file system and managers.
    static bool ready = (SetUpOnce(), true);
    (void)ready;
    AudioInit();
    char* buffer = static_cast<char*>(std::malloc(size + 1));
    // The guard is for empty input, where data may be null; the extra byte in the allocation keeps
    // it from being zero-sized.
    if (size) std::memcpy(buffer, data, size);
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("fuzz", buffer, buffer, size, false, &id);
    if (root) {
        auto layer = std::make_unique<FuzzLayer>();
        Loader loader;
        std::set<std::string> names;
        for (XmlNode* e = root->FirstChild(); e; e = e->NextSibling()) {
            const std::string kind = e->GetName();
            if (kind != "wave" && kind != "stream" && kind != "wave_set") continue;
            ElementStatePtr state;
            bool serial = false;
            if (NodeHandler<Layer>::Instance().BeginElement(e, layer.get(), &serial))
                NodeHandler<Layer>::Instance().HandleElement(e, layer.get(), loader, state);
            // Names are collected even if BeginElement refused the element, and a missing one
            // counts as "", so unknown and empty names are played too. The set drops duplicates.
            names.insert(e->GetAttributeOr("name", ""));
            for (XmlNode* child = e->FirstChild(); child; child = child->NextSibling())
                names.insert(child->GetAttributeOr("name", ""));
        }
        Clock* clock = GetClock("fuzz");
        uint32_t fade = 0;
        for (const std::string& name : names) {
            const CV50::TString text(name.c_str());
            PlayWave(text);
            // The second play comes with no time passed since the first.
            PlayWave(text);
            PlayWaveSet(text);
            PlayLoop(name, fade, clock);
            Step(7);
            SetWaveItemVolume(0.5f, name);
            SetStreamItemVolume(0.25f, name);
            StopWave(text);
            StopStreams(name);
            // The fades run 0, 40, 160, 520 and so on, so the first name loops with none. With
            // many names the unsigned value simply wraps.
            fade = fade * 3 + 40;
        }
        SetWaveVolume(0.5f, false);
        SetStreamVolume(0.5f, false);
        SetLoopedVolume(0.5f, false);
        Step(100);
        EventLayerTransition::Fire(EventLayerTransitionArgListType());
        Step(1000);
        // Fired while the layer is still alive, since the event carries its raw pointer; reset
        // comes after.
        EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(layer.get()));
        layer.reset();
        // Audio is updated once more with the layer gone, which would expose a sound or fade still
        // relying on it.
        Step(5000);
        for (const std::string& name : names) {
            if (HasWave(name) || HasStream(name) || HasWaveSet(name)) __builtin_trap();  // went with the layer
        }
    }
    // Outside the root check, so a document that got an id is released even if no root came back.
    if (id != 0) ReleaseXmlDocument(id);
    AudioShutdown();
    ResetAudioVolumes();
    DeleteAllClocks();
    return 0;
}
