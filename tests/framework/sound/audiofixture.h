#pragma once
// The audio module over the engine's real sound: a temporary program folder
// whose assets hold Ogg tones under "waves" and "streams", an asset manager,
// a sound manager on the null output (its buffers read back), and a framework
// clock set by hand. Layer elements go through the layer table as a loaded
// file's would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/sys/clock.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/sound.h"
#include "engine/sound/sounddatasource.h"
#include "engine/sound/soundinstancedata.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/layerloader.h"
#include "framework/core/nodehandler.h"
#include "framework/core/randomstream.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/sound/audio.h"
#include "tests/engine/sound/oggtone.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel::test {

// A layer that declares what it is given; it has no file of its own.
class AudioLayer : public Layer {
public:
    explicit AudioLayer(std::string name) : Layer(std::move(name), false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        folder_ = fs::temp_directory_path() / ("hvaudio-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "assets" / "waves");
        fs::create_directories(folder_ / "assets" / "streams");
        for (const char* name : {"door_open", "click", "hum"}) WriteTone(std::string("waves/") + name, 0.2);
        for (const char* name : {"a", "b", "c", "x", "voice"}) WriteTone(std::string("streams/") + name, 0.5);
        CV50::SetLogFolder(folder_.string().c_str());
        savedProgramFolder_ = CV50::FileProgramFolder();
        CV50::SetFileProgramFolder(CV50::TString(folder_.string().c_str()));
        CV50::ResetFileSystem();
        CV50::InitFileSystem();
        CV50::RegisterOggBuilder();
        gEngineNow = 1000;
        CV50::SetEngineTimeSource([] { return gEngineNow; });
        CV50::SetSoundDeviceFactory(&CV50::snd::TNullSoundDevice::Create);
        assets_ = std::make_unique<CV50::TAssetManager>();
        CV50::SetAssetManager(assets_.get());
        manager_ = std::make_unique<CV50::TSoundManager>();
        device_ = static_cast<CV50::snd::TNullSoundDevice*>(CV50::GetDirectSound());
        ASSERT_NE(device_, nullptr);
        SetFrameworkTimeSource([] { return gFrameworkNow; });
        ResetFrameTime();
        DeleteAllClocks();
        Tick(0);
        ResetAudioVolumes();
        AudioInit();
    }
    void TearDown() override {
        for (auto& layer : layers_) RemoveLayerAudio(layer.get());
        layers_.clear();
        AudioShutdown();
        ResetAudioVolumes();
        manager_.reset();
        if (CV50::TLoader* loader = assets_->GetLoader()) loader->Stop();
        CV50::SetAssetManager(nullptr);
        assets_.reset();
        CV50::SetSoundDeviceFactory(nullptr);
        CV50::SetEngineTimeSource(nullptr);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
        ReleaseAllXmlDocuments();
        CV50::SetLogFolder(nullptr);
        CV50::SetFileProgramFolder(savedProgramFolder_);
        CV50::ResetFileSystem();
        std::filesystem::remove_all(folder_);
    }

    void WriteTone(const std::string& name, double seconds) {
        std::vector<uint8_t> bytes = CV50::soundtest::EncodeTone(CV50::soundtest::TTone{seconds, 44100, 2});
        std::ofstream(folder_ / "assets" / (name + ".ogg"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The framework's frame time t (ms from the first tick), then the audio step.
    static void Tick(uint32_t frameTime) {
        gFrameworkNow = 1000 + frameTime;
        UpdateFrameDelta();
    }
    static void Step(uint32_t frameTime) {
        Tick(frameTime);
        AudioUpdate();
    }

    AudioLayer* NewLayer(const std::string& name) {
        layers_.push_back(std::make_unique<AudioLayer>(name));
        return layers_.back().get();
    }
    // Each element of the text's root goes through the layer table for the layer.
    void Declare(Layer* layer, const std::string& xml) {
        XmlNode* root = ParseText(xml);
        ASSERT_NE(root, nullptr) << xml;
        struct Loader : LayerLoaderBase {
            bool OfferAlongChain(XmlNode*) override { return false; }
        } loader;
        for (XmlNode* e = root->FirstChild(); e; e = e->NextSibling()) {
            ElementStatePtr state;
            bool serial = true;
            ASSERT_TRUE(NodeHandler<Layer>::Instance().BeginElement(e, layer, &serial)) << e->GetName();
            EXPECT_FALSE(serial);
            EXPECT_FALSE(NodeHandler<Layer>::Instance().HandleElement(e, layer, loader, state)) << e->GetName();
        }
    }
    // The layer goes as the layer stack lets layers go.
    void DestroyLayer(Layer* layer) {
        EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(layer));
        std::erase_if(layers_, [layer](const auto& l) { return l.get() == layer; });
    }

    // How often the text occurs in the log so far.
    int LogCount(const std::string& needle) const {
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    // The null buffer of an instance, and its level in hundredths of a decibel.
    static CV50::snd::TNullSoundBuffer* Buffer(const SoundInstancePtr& instance) {
        if (!instance || !instance->GetOutput()) return nullptr;
        return static_cast<CV50::snd::TNullSoundBuffer*>(instance->GetOutput()->GetBuffer().get());
    }
    static int32_t Level(const SoundInstancePtr& instance) {
        CV50::snd::TNullSoundBuffer* buffer = Buffer(instance);
        return buffer ? buffer->Volume() : 1;
    }
    static int32_t Law(float volume) { return CV50::TSoundInstanceData::VolumeToHundredths(volume); }
    // A playing stream's buffer level; 1 (never a level) when it has no sound.
    static int32_t StreamLevel(const Stream* stream) {
        if (!stream || !stream->Instance() || stream->Instance()->IsStopped()) return 1;
        return Level(stream->Instance());
    }
    static bool Sounding(const Stream* stream) {
        return stream && stream->Instance() && !stream->Instance()->IsStopped();
    }

    static inline uint32_t gEngineNow = 0;
    static inline uint32_t gFrameworkNow = 0;
    std::filesystem::path folder_;
    CV50::TString savedProgramFolder_;
    std::unique_ptr<CV50::TAssetManager> assets_;
    std::unique_ptr<CV50::TSoundManager> manager_;
    CV50::snd::TNullSoundDevice* device_ = nullptr;
    std::vector<std::unique_ptr<AudioLayer>> layers_;
};

}  // namespace orvel::test
