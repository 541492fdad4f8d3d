// 100 string sprites whose texts do not change, drawn frame after frame
// through the layer pass (the refresh before the scene included), against 100
// statics of the same sizes, in the same run on the null backend with the
// recording device (a text that has not changed is neither laid out nor
// uploaded again).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/render/gfx/device.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/static.h"
#include "framework/scene/stringsprite.h"
#include "framework/core/temptexture.h"
#include "tests/framework/core/xmltestutil.h"

namespace {

namespace fs = std::filesystem;
using namespace CV50;

// Fills a layer with a hundred sprites inside a throwaway application and times whole frames of
// it. Both benchmarks use the same BenchApp setup and the same Frame, so what differs between
// their times comes from the sprites on the layer. Loading the string table and the first text
// layout happen before the timed loop. Setup failures end up in a flag or an empty vector, which
// the benchmarks check before timing and turn into a skip.
constexpr int kSprites = 100;

class BenchLayer : public orvel::Layer {
public:
    BenchLayer() : Layer("bench", false) {}
    // Never loading, with no load steps to run, so the layer counts as ready from the first frame.
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// An application over the null backend and a recording device whose assets
// hold a string table of ten numbers in the bundled font.
class BenchApp {
public:
    BenchApp() {
        // The process id keeps concurrent runs apart; the wipe that follows clears what an earlier
        // run with the same id may have left.
        folder_ = fs::temp_directory_path() / ("hv_stringbench_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "assets" / "fonts");
        fs::copy_file(fs::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec", folder_ / "assets/fonts/default.mvec");
        std::string table = "<languages><language code=\"en\" font=\"default\" size=\"20\">";
        std::string texts =
            "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
            "<Worksheet><Table>\n";
        // The table entry and the worksheet row must carry the same key. For i = 3 that is "n3"
        // with the text 1411; the texts run from 1000 to 2233, so all ten have four digits.
        for (int i = 0; i < 10; ++i) {
            table += "<entry key=\"n" + std::to_string(i) + "\"/>";
            texts += "<Row><Cell><Data ss:Type=\"String\">n" + std::to_string(i) +
                     "</Data></Cell><Cell><Data ss:Type=\"String\">" + std::to_string(1000 + i * 137) +
                     "</Data></Cell></Row>\n";
        }
        Write("strTable.ost", table + "</language></languages>");
        Write("strings.xml", texts + "</Table></Worksheet></Workbook>\n");
        SetConfig(TString("programdir"), TString((folder_.string() + "/").c_str()));
        SetFileProgramFolder(TString(folder_.string().c_str()));
        SetLogFolder(folder_.string().c_str());
        device_ = gfx::CreateRecordingDevice(1024, 768);
        // The global device is a borrowed pointer; device_ keeps the ownership, so the destructor
        // has to unset it before the reset.
        gfx::SetDevice(device_.get());
        ChooseTextureFormats(device_.get());
        platform_ = new TPlatform(&backend_, TString("game.exe"), 0, true);
        app_ = new TApplication(platform_);
        app_->SetDisplayMode(1024, 768, false, false, 0);
        ok_ = orvel::SetupQuadGeometry() && orvel::CreateTextTarget();
        orvel::TempTexture::Reset();
        orvel::StringTable& strings = orvel::StringTable::Instance();
        ok_ = ok_ && strings.RequestLanguage("en");
        // Runs the load to its end here, outside the timing; the cap of 50 steps stops a table
        // that never finishes from hanging the benchmark.
        for (int i = 0; i < 50 && strings.LoadStep(); ++i) {}
        layer_ = new BenchLayer();
        layer_->SetSize(1024, 768, nullptr);
        orvel::PushLayer(layer_);
    }
    // Takes things down in dependency order: scene and framework resources while the device still
    // exists, then the application, then the device. backend_ is a member, so it outlives the
    // application deleted here. The folder goes last, after the log folder is unset.
    ~BenchApp() {
        orvel::ClearScene();
        orvel::StringTable::Release();
        orvel::ReleaseAllXmlDocuments();
        orvel::ReleaseTempTexture();
        orvel::ReleaseTextTarget();
        orvel::ForgetBoundTexture();
        orvel::TempTexture::Reset();
        delete app_;
        TGameState::Destroy();
        gfx::SetDevice(nullptr);
        ChooseTextureFormats(nullptr);
        device_.reset();
        SetLogFolder(nullptr);
        ResetFileSystem();
        fs::remove_all(folder_);
    }
    bool Ok() const { return ok_; }
    BenchLayer* Layer() const { return layer_; }

    // 100 strings in a 10 x 10 grid, one of the ten texts each, laid out once.
    std::vector<orvel::sprites::String*> AddStrings() {
        std::vector<orvel::sprites::String*> out;
        for (int i = 0; i < kSprites; ++i) {
            // Sprite 37 lands in column 7, row 3: key n7, left 710, right 800, top 220, bottom
            // 260.
            const int x = 10 + (i % 10) * 100, y = 10 + (i / 10) * 70;
            const std::string xml = "<string key=\"n" + std::to_string(i % 10) + "\" left=\"" + std::to_string(x) +
                                    "\" right=\"" + std::to_string(x + 90) + "\" top=\"" + std::to_string(y) +
                                    "\" bottom=\"" + std::to_string(y + 40) + "\"/>";
            orvel::XmlNode* e = orvel::ParseText(xml);
            orvel::Sprite* s = e ? orvel::CreateSprite(layer_, e, std::string("s").append(std::to_string(i))) : nullptr;
            orvel::ReleaseAllXmlDocuments();
            // Sprites appended so far stay on the layer, but the empty result fails the callers'
            // size check.
            if (s == nullptr) return {};
            layer_->AppendSprite(s);
            out.push_back(static_cast<orvel::sprites::String*>(s));
        }
        // Callers read the image sizes as soon as this returns, so the layout has to be done by
        // now; it also keeps that cost out of the first timed frame.
        orvel::RefreshStringSprites();
        return out;
    }
    // One frame as the framework window draws it; the recording device's call list is emptied after it.
    void Frame() {
        TRenderer* renderer = FindRenderer();
        orvel::RefreshStringSprites();
        // A refused frame leaves before Begin2d, so no End call is owed.
        if (!renderer->BeginDraw()) return;
        renderer->Begin2d();
        orvel::ForgetBoundTexture();
        orvel::DrawAllLayers();
        renderer->End2d();
        renderer->EndDraw();
        // Without this the recorded calls would pile up over the iterations and memory would grow
        // with the length of the run.
        device_->ClearCalls();
    }

private:
    void Write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(folder_ / "assets" / name, std::ios::binary) << text;
    }
    fs::path folder_;
    std::unique_ptr<gfx::TRecordingDevice> device_;
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
    BenchLayer* layer_ = nullptr;
    bool ok_ = false;
};

void BM_StringSprites(benchmark::State& state) {
    BenchApp bench;
    const std::vector<orvel::sprites::String*> strings = bench.AddStrings();
    // The size test comes before strings[0], which would be out of bounds on the empty vector of a
    // failed AddStrings.
    if (!bench.Ok() || strings.size() != size_t(kSprites) || strings[0]->GetImageWidth() <= 0)
        return state.SkipWithError("no string sprites");
    for (auto _ : state) bench.Frame();
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_StringSprites)->Unit(benchmark::kMicrosecond);

void BM_StaticSprites(benchmark::State& state) {
    BenchApp bench;
    // The strings give the sizes, then make way for statics of those sizes.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (orvel::sprites::String* s : bench.AddStrings()) sizes.emplace_back(s->GetImageWidth(), s->GetImageHeight());
    // The sizes were copied out as plain numbers, so nothing below needs the string sprites any
    // more.
    orvel::ClearScene();
    if (!bench.Ok() || sizes.size() != size_t(kSprites)) return state.SkipWithError("no string sprites");
    auto* layer = new BenchLayer();
    layer->SetSize(1024, 768, nullptr);
    orvel::PushLayer(layer);
    TTexturePtr texture = CreateBlankTexture(128, 64, true, kTextureDynamic);
    const orvel::SharedPtr<orvel::CachedImage> image(new orvel::CachedImage(TString(), texture));
    for (int i = 0; i < kSprites; ++i) {
        auto* s = new orvel::sprites::Static(layer, nullptr, nullptr);
        orvel::SpriteImage record;
        record.image = image;
        // The edges are inclusive: a text 40 wide and 20 high gives 0 to 39 and 0 to 19. All
        // statics share one texture and differ only in this rectangle and their position.
        record.source = orvel::IntRect{0, sizes[size_t(i)].first - 1, 0, sizes[size_t(i)].second - 1};
        s->SetImage(record);
        // 55 and 30 are the midpoints of the first string's box, 10 to 100 across and 10 to 50
        // down; the grid steps of 100 and 70 match AddStrings.
        s->SetPosition(orvel::FloatPoint(float(55 + (i % 10) * 100), float(30 + (i / 10) * 70)));
        layer->AppendSprite(s);
    }
    for (auto _ : state) bench.Frame();
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_StaticSprites)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
