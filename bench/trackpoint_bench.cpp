// 200 sprites each following the attach point "hand" of its own looping
// flipbook through track_point, against the same work done by hand: the
// flipbook's step, GetAttachPoint and LocalToLayer, the result set as the
// follower's position. Both run in one benchmark, frame for frame, on the null
// backend; the counter "ratio" is the tracked time over the hand-written one.
// Goal: ratio at most 1.5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/app/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/actions/actionlist.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/xmlreader.h"
#include "framework/library/actions/pointeractions.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"

namespace {

namespace fs = std::filesystem;
using namespace CV50;

// Builds two layers with the same flipbooks and followers, then moves one set through track_point
// actions and the other through a plain loop. Each iteration advances a hand-driven time source
// once and times the two halves back to back, so both work from the same frame time. The sums
// become averages per frame and a ratio after the loop, once the last follower of each set has
// been compared.
constexpr int kSprites = 200;

// Stands in for the real clock, so that animation advances by the same amount each iteration
// however fast the machine is. It is not set back when the benchmark function is called again;
// BenchApp resets the frame time instead.
uint32_t g_now = 1000;
uint32_t Now() { return g_now; }

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("bench", false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// Adds nothing to Sprite, so no extra work of its own enters either timing.
class Follower : public orvel::Sprite {};

// An application over the null backend and the recording device, in a program
// folder of its own holding the bundled spinner and a copy of it whose frames
// carry the attach point "hand".
class BenchApp {
public:
    BenchApp() {
        folder_ = fs::temp_directory_path() / ("hv_trackpointbench_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "assets");
        fs::copy(fs::path(HV_SOURCE_DIR) / "assets/loading", folder_ / "assets/loading", fs::copy_options::recursive);
        std::string frames;
        for (int i = 0; i < 8; ++i) {
            // Frame 3 covers 192 to 255 of the strip, both edges included, with its point at x 9,
            // y 17. The point differs in every frame, so a flipbook that failed to step would put
            // its follower elsewhere.
            frames += "<frame image=\"spinner.png\" left=\"" + std::to_string(i * 64) + "\" right=\"" +
                      std::to_string(i * 64 + 63) + "\" top=\"0\" bottom=\"63\"><p x=\"" + std::to_string(i * 3) +
                      "\" y=\"" + std::to_string(20 - i) + "\"/></frame>";
        }
        // Written after the copy, which creates the loading folder; the stream closes with the
        // statement, before the flipbook is requested.
        std::ofstream(folder_ / "assets/loading/hands.ofp")
            << "<flipbook frame_rate=\"12\"><attach_point name=\"hand\"/>" << frames << "</flipbook>";
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetFileProgramFolder(TString(folder_.string().c_str()));
        SetLogFolder(folder_.string().c_str());
        device_ = gfx::CreateRecordingDevice(1024, 768);
        gfx::SetDevice(device_.get());
        ChooseTextureFormats(device_.get());
        platform_ = new TPlatform(&backend_, TString("game.exe"), 0, true);
        app_ = new TApplication(platform_);
        app_->SetDisplayMode(1024, 768, false, false, 0);
        // The source has to be in place before the reset, so that frame time starts from g_now.
        // The destructor removes it and resets again in the same order.
        orvel::SetFrameworkTimeSource(&Now);
        orvel::ResetFrameTime();
    }
    ~BenchApp() {
        // Cached flipbooks and clocks are dropped while the application and device still exist;
        // the device is unset globally before it is destroyed.
        orvel::PurgeFlipbookCache(true);
        orvel::SetFrameworkTimeSource(nullptr);
        orvel::ResetFrameTime();
        orvel::DeleteAllClocks();
        delete app_;
        TGameState::Destroy();
        gfx::SetDevice(nullptr);
        ChooseTextureFormats(nullptr);
        device_.reset();
        SetLogFolder(nullptr);
        ResetFileSystem();
        fs::remove_all(folder_);
    }

private:
    fs::path folder_;
    std::unique_ptr<gfx::TRecordingDevice> device_;
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
};

using Clock = std::chrono::steady_clock;

void BM_TrackPointAgainstHandWritten(benchmark::State& state) {
    // Declared first and so destroyed last: the layers and the flipbook reference below go while
    // the application is still there.
    BenchApp bench;
    orvel::SharedPtr<orvel::FlipbookData> data = orvel::GetFlipbook("loading", "hands", false);
    while (data->Load()) {}
    // The hand-written loop asks for attach point 0 by number, so "hand" must have exactly that
    // index.
    if (data->GetFrameCount() == 0 || data->FindAttachPoint("hand") != 0)
        return state.SkipWithError("the flipbook did not load");
    // Two scenes alike: the layer owns its targets and followers.
    BenchLayer tracked;
    BenchLayer byHand;
    std::vector<orvel::sprites::Flipbook*> handTargets;
    std::vector<orvel::Sprite*> trackedFollowers;
    std::vector<orvel::Sprite*> handFollowers;
    std::string list = "<l>";
    for (int i = 0; i < kSprites; ++i) {
        // Both layers use the same names; the context passed to the action list names the tracked
        // layer as the one to work on.
        for (BenchLayer* layer : {&tracked, &byHand}) {
            auto* target = new orvel::sprites::Flipbook(orvel::GetClock(""));
            target->SetName("t" + std::to_string(i));
            target->SetLayer(layer);
            target->SetFlipbook(data, orvel::kClickNone, 0);
            target->SetMode(orvel::kPageLoop, &orvel::EaseLinear, false);
            // Twenty columns, ten rows: target 27 sits at x 280, y 50 with an angle of 0.27.
            target->SetPosition(orvel::FloatPoint(float(i % 20) * 40.0f, float(i / 20) * 50.0f));
            target->SetAngle(float(i) * 0.01f);
            layer->AppendSprite(target);
            auto* follower = new Follower();
            follower->SetName("f" + std::to_string(i));
            follower->SetLayer(layer);
            layer->AppendSprite(follower);
            (layer == &tracked ? trackedFollowers : handFollowers).push_back(follower);
            // Filled in step with handFollowers, so one index finds a target and its follower.
            if (layer == &byHand) handTargets.push_back(target);
        }
        list += "<track_point sprite=\"f" + std::to_string(i) + "\" target=\"t" + std::to_string(i) +
                "\" attach_point=\"hand\"/>";
    }
    list += "</l>";
    orvel::XmlDocumentId document = 0;
    orvel::XmlNode* root = orvel::ParseXmlDocument("bench", nullptr, list.data(), list.size(), false, &document);
    orvel::ActionList::Run(orvel::ActionList::Create(root, true), orvel::Context(&tracked, nullptr));
    // The document can go only after Create has read its nodes.
    orvel::ReleaseXmlDocument(document);

    double trackedSeconds = 0.0;
    double handSeconds = 0.0;
    for (auto _ : state) {
        // Time moves before t0 and once per iteration; a second step between the halves would show
        // them different frames.
        g_now += 17;
        orvel::UpdateFrameDelta();
        const auto t0 = Clock::now();
        // Only followers are updated here, with no direct call on their targets, while the other
        // half steps each target itself.
        for (orvel::Sprite* follower : trackedFollowers) follower->Update();
        const auto t1 = Clock::now();
        for (size_t i = 0; i < handTargets.size(); ++i) {
            orvel::sprites::Flipbook* target = handTargets[i];
            // Step first, then read: the point belongs to the frame now showing. LocalToLayer
            // converts p in place, and a target without a point leaves its follower where it was.
            target->OnUpdate();
            orvel::FloatPoint p;
            if (!target->GetAttachPoint(0, p)) continue;
            target->LocalToLayer(p);
            handFollowers[i]->SetPosition(p);
        }
        const auto t2 = Clock::now();
        trackedSeconds += std::chrono::duration<double>(t1 - t0).count();
        handSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // Spot check on x of the last pair after the final frame, compared exactly, so even a rounding
    // difference between the two paths skips the result.
    if (trackedFollowers.back()->GetPosition().x != handFollowers.back()->GetPosition().x)
        return state.SkipWithError("the tracked and the hand-written positions differ");
    const double frames = double(state.iterations());
    // 0.3 seconds over 1000 frames gives 300 microseconds per frame. The benchmark's own time
    // covers both halves together, so the comparison is in these counters.
    state.counters["tracked_us"] = trackedSeconds / frames * 1e6;
    state.counters["by_hand_us"] = handSeconds / frames * 1e6;
    // Guards the division should the summed time of the second half be zero.
    state.counters["ratio"] = handSeconds > 0.0 ? trackedSeconds / handSeconds : 0.0;
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_TrackPointAgainstHandWritten)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
