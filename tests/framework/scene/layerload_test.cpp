// Layers loading their files through the framework's tick with real sprite
// kinds: the order of file requests, sprite loading and hit-shape builds; the
// shared attributes read from a layer file; the layer table's elements of a
// definition file and the lookups of declared sets and sequences across the
// stack; and the scene hit test over a stack of loaded layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "framework/actions/actionsequence.h"
#include "framework/actions/actionset.h"
#include "framework/scene/button.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/static.h"
#include "framework/state/sections.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/framework/scene/scenefixture.h"

namespace orvel {
namespace {

using Trace = std::vector<std::string>;
Trace gTrace;

// A static that notes each load step still waiting, each hit-shape build (and
// whether its image had arrived by then) and each update. The image cache
// hands images over loaded; `steps` holds the sprite back for that many more
// load steps, as a slow image would.
class TracedStatic : public sprites::Static {
public:
    TracedStatic(Layer* layer, XmlNode* e, Clock* clock) : Static(layer, e, clock) { e->ReadInt("steps", steps_, 0); }
    bool LoadStep() override {
        const bool loading = Static::LoadStep() || steps_-- > 0;
        if (loading) gTrace.push_back("pending " + GetName());
        return loading;
    }
    void RebuildHitShapeFiltered() override {
        const bool ready = GetImage().image && !GetImage().image->Poll() && GetImage().image->GetTexture();
        gTrace.push_back("rebuild " + GetName() + (ready ? "" : " without image"));
        Static::RebuildHitShapeFiltered();
    }
    void Update() override {
        ++updates;
        Static::Update();
    }
    int updates = 0;

private:
    int32_t steps_ = 0;
};

// Mask bytes for a w x h image (mask scale 0) with the listed pixels opaque.
std::string MaskBytes(int w, int h, const std::vector<std::pair<int, int>>& set) {
    std::string bytes(size_t(w * h + 7) / 8, '\0');
    for (auto [x, y] : set) bytes[size_t(x + y * w) / 8] |= char(1u << ((x + y * w) % 8));
    return bytes;
}

int Count(const Trace& trace, const std::string& entry) { return int(std::count(trace.begin(), trace.end(), entry)); }
int IndexOf(const Trace& trace, const std::string& entry) {
    auto it = std::find(trace.begin(), trace.end(), entry);
    return it == trace.end() ? -1 : int(it - trace.begin());
}

class LayerLoad : public test::SceneFixture {
protected:
    LayerLoad() : SceneFixture("orvellayerload") {}
    void SetUp() override {
        gTrace.clear();
        RegisterSpriteFactory("traced_static", [](Layer* layer, XmlNode* e, const std::string&) -> Sprite* {
            return new TracedStatic(layer, e, layer->GetClock());
        });
        SceneFixture::SetUp();
    }
    void TearDown() override {
        SceneFixture::TearDown();
        SetGlobalFlags({});
        gTrace.clear();
    }
    // A w x h white image with its hit-mask companion.
    void WriteImage(const std::string& name, int w, int h, const std::vector<std::pair<int, int>>& opaque) {
        CV50::testimages::PngSpec png;
        png.width = w;
        png.height = h;
        png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        png.rows.assign(size_t(w * h * 4), 0xFF);
        std::filesystem::create_directories((Assets() / name).parent_path());
        ASSERT_TRUE(CV50::testimages::WritePngFixture((Assets() / name).string(), png));
        WriteAsset(name + ".orv", MaskBytes(w, h, opaque));
    }
    // A layer of the test kind, 800 x 600 units, pushed and loaded.
    SceneLayer* Load(const std::string& name, bool hasDataFile = false, Trace* trace = nullptr) {
        auto* layer = new SceneLayer(name, hasDataFile, trace);
        layer->SetSize(800, 600, nullptr);
        PushLayer(layer);
        FramesUntilLoaded(layer);
        Frames(1);  // drawn once: the sprites have their transforms
        return layer;
    }
};

class LoadingTrace : public LayerLoad {
protected:
    void WriteAssets() override {
        std::vector<std::pair<int, int>> quarter;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) quarter.emplace_back(x, y);
        WriteImage("trace/up.png", 10, 6, quarter);
        WriteAsset("trace/trace.orl", R"(<layer version="2">
            <traced_static name="s1" image="up.png" right="9" bottom="5" x="100" y="50" click_mode="pixel"/>
            <bogus name="b"/>
            <traced_static name="s2" image="up.png" right="9" bottom="5" x="300" y="50" steps="3"/></layer>)");
        WriteAsset("trace/trace.oed", R"(<edit><e name="s2"><p x="1" y="2"/><p x="3"/><p y="4"/></e>
            <e name="nope"><p x="9"/></e><e name="s1"/></edit>)");
    }
};

// The edit file is asked for only once no sprite waits for its image, each
// sprite's hit shape is built once, after its image arrived, in draw order; an
// element of no kind and an edit entry of no sprite are passed over quietly.
TEST_F(LoadingTrace, TheEditFileWaitsForEverySpritesImage) {
    Load("trace", false, &gTrace);  // the layer's steps and the sprites' in one list
    const std::string all = ::testing::PrintToString(gTrace);
    ASSERT_FALSE(gTrace.empty());
    EXPECT_EQ(gTrace.front(), "request orl") << all;
    EXPECT_EQ(gTrace.back(), "loaded") << all;
    EXPECT_EQ(Count(gTrace, "rebuild s1"), 1) << all;
    EXPECT_EQ(Count(gTrace, "rebuild s2"), 1) << all;
    EXPECT_EQ(Count(gTrace, "pending s2"), 3) << all;
    EXPECT_EQ(Count(gTrace, "pending s1"), 0) << all;
    const int firstRebuild = IndexOf(gTrace, "rebuild s1");
    EXPECT_EQ(IndexOf(gTrace, "rebuild s2"), firstRebuild + 1) << all;
    const int oed = IndexOf(gTrace, "request oed");
    EXPECT_GT(oed, firstRebuild + 1) << all;
    for (int i = std::max(firstRebuild, 0); i < int(gTrace.size()); ++i)
        EXPECT_NE(gTrace[size_t(i)].rfind("pending", 0), 0u) << all;

    Layer* layer = FindLayer("trace");
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->GetSprites().size(), 2u);
    EXPECT_EQ(layer->GetFileVersion(), 2u);
    const auto& points = layer->FindSprite("s2")->GetEditPoints();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(std::make_pair(points[0].x, points[0].y), std::make_pair(1, 2));
    EXPECT_EQ(std::make_pair(points[1].x, points[1].y), std::make_pair(3, 0));
    EXPECT_EQ(std::make_pair(points[2].x, points[2].y), std::make_pair(0, 4));
    EXPECT_TRUE(layer->FindSprite("s1")->GetEditPoints().empty());
    EXPECT_EQ(LogCount("Warning"), 0);
    // The mask was built from the loaded image: its opaque quarter only.
    EXPECT_TRUE(layer->FindSprite("s1")->GetMaskBit(0, 0, 0));
    EXPECT_FALSE(layer->FindSprite("s1")->GetMaskBit(0, 9, 5));
}

// Each frame runs two ticks: every sprite of a loaded layer is updated twice.
TEST_F(LoadingTrace, TwoTicksAFrame) {
    SceneLayer* layer = Load("trace");
    auto* s = static_cast<TracedStatic*>(layer->FindSprite("s1"));
    ASSERT_NE(s, nullptr);
    const int before = s->updates;
    Frames(3);
    EXPECT_EQ(s->updates - before, 6);
}

// The attributes every kind shares, read from a layer file (statics without
// images), and the definition file's root deciding the block flag.
struct AttributeCase {
    const char* attributes;
    int32_t clickMode;
    int32_t filter;
    bool visible;
    int32_t renderMode;
};
constexpr AttributeCase kAttributeCases[] = {
    {R"(click_mode="")", kClickOnion, kFilterNone, true, kRenderNormal},
    {R"(click_mode="pixel")", kClickPixel, kFilterNone, true, kRenderNormal},
    {R"(click_mode="Pixel")", kClickOnion, kFilterNone, true, kRenderNormal},
    {R"(click_mode="none")", kClickNone, kFilterNone, true, kRenderNormal},
    {R"(filter_click_mask="")", kClickOnion, kFilterNone, true, kRenderNormal},
    {R"(filter_click_mask="1")", kClickOnion, kFilterSmooth, true, kRenderNormal},
    {R"(filter_click_mask="smooth")", kClickOnion, kFilterSmooth, true, kRenderNormal},
    {R"(filter_click_mask="Smooth")", kClickOnion, kFilterOff, true, kRenderNormal},
    {R"(filter_click_mask="grow")", kClickOnion, kFilterGrow, true, kRenderNormal},
    {R"(hide="0")", kClickOnion, kFilterNone, true, kRenderNormal},
    {R"(hide="2")", kClickOnion, kFilterNone, false, kRenderNormal},
    {R"(render_mode="x")", kClickOnion, kFilterNone, true, kRenderFill},
    {R"(render_mode="")", kClickOnion, kFilterNone, true, kRenderNormal},
};

class ParsedAttributes : public LayerLoad {
protected:
    void WriteAssets() override {
        std::string orl = R"(<layer version="2">)";
        for (size_t i = 0; i < std::size(kAttributeCases); ++i)
            orl += "<static name=\"s" + std::to_string(i) + "\" " + kAttributeCases[i].attributes + "/>";
        WriteAsset("parse/parse.orl", orl + "</layer>");
        WriteAsset("parse/parse.ols", R"(<screen block_mouse="0" block_hit_test="1"/>)");
        WriteAsset("both/both.ols", R"(<screen block_hit_test="1"/>)");
    }
};

TEST_F(ParsedAttributes, ThroughALayerLoad) {
    Layer* layer = Load("parse", true);
    ASSERT_EQ(layer->GetSprites().size(), std::size(kAttributeCases));
    for (size_t i = 0; i < std::size(kAttributeCases); ++i) {
        const AttributeCase& c = kAttributeCases[i];
        const Sprite* s = layer->FindSprite("s" + std::to_string(i));
        ASSERT_NE(s, nullptr) << c.attributes;
        EXPECT_EQ(s->GetClickMode(), c.clickMode) << c.attributes;
        EXPECT_EQ(s->GetClickMaskFilter(), c.filter) << c.attributes;
        EXPECT_EQ(s->IsVisible(), c.visible) << c.attributes;
        EXPECT_EQ(s->GetRenderMode(), c.renderMode) << c.attributes;
    }
    EXPECT_FALSE(layer->GetBlockHitTest());  // block_mouse wins
    EXPECT_TRUE(Load("both", true)->GetBlockHitTest());
}

// The layer table's elements in a definition file: `if` branches by flag,
// `sprite` giving a sprite a declared or a new action set, the declarations of
// sets and sequences (a later one of a name replaces the earlier).
class LayerElements : public LayerLoad {
protected:
    void WriteAssets() override {
        WriteAsset("el/el.orl", R"(<layer version="2"><region name="a" right="9" bottom="9"/>)"
                                R"(<region name="b" right="9" bottom="9"/></layer>)");
        WriteAsset("el/el.ols", R"(<screen>
            <action_set name="set"/><action_set name="twice"/><action_set name="twice"/>
            <action_sequence name="seq"/><action_sequence name="seq2"/><action_sequence name="seq2"/>
            <if flag="on"><true><action_list name="on_true"/></true><false><action_list name="on_false"/></false></if>
            <if flag="off"><true><action_list name="off_true"/></true><false><action_list name="off_false"/></false></if>
            <if flag="on"><action_list name="on_plain1"/><action_list name="on_plain2"/></if>
            <if flag="on"><action_list name="on_single"/></if>
            <if flag="on"><false><action_list name="on_only_false"/></false></if>
            <if flag="off"><action_list name="off_plain"/></if>
            <if flag=""><false><action_list name="empty_false"/></false></if>
            <if flag="on"><true/><action_list name="on_empty_true"/></if>
            <sprite name="a" action_set="set"/>
            <sprite name="b" action_set="nothing"/>
            <sprite name="missing"/>
            <if flag="on"><true><action_set name="nested"/></true></if>
            </screen>)");
    }
    void SetUp() override {
        LayerLoad::SetUp();
        // After start-up, whose configuration load replaces the global flags.
        SetGlobalFlags({"on"});
    }
};

TEST_F(LayerElements, IfSpriteAndDeclarations) {
    Layer* layer = Load("el", true);
    for (const char* name : {"on_true", "off_false", "on_plain1", "on_plain2", "on_single", "empty_false"})
        EXPECT_TRUE(layer->FindActionList(name)) << name;
    for (const char* name : {"on_false", "off_true", "on_only_false", "off_plain", "on_empty_true"})
        EXPECT_FALSE(layer->FindActionList(name)) << name;
    ASSERT_TRUE(layer->FindActionSet("set"));
    EXPECT_TRUE(layer->FindActionSet("twice"));
    EXPECT_TRUE(layer->FindActionSet("nested"));
    EXPECT_TRUE(layer->FindActionSequence("seq"));
    EXPECT_TRUE(layer->FindActionSequence("seq2"));
    EXPECT_EQ(layer->FindSprite("a")->GetActionSet().Get(), layer->FindActionSet("set").Get());
    // No set of that name: one built from the element.
    const SharedPtr<ActionSet>& own = layer->FindSprite("b")->GetActionSet();
    EXPECT_TRUE(own);
    EXPECT_NE(own.Get(), layer->FindActionSet("set").Get());
}

// Declared sets and sequences found across layers: the start layer (or the
// top), the stack below it, then the residents, as action lists are.
class DeclarationLookups : public LayerLoad {
protected:
    void WriteAssets() override {
        WriteAsset("low/low.ols", R"(<s><action_set name="shared"/><action_sequence name="shared"/>)"
                                  R"(<action_set name="low"/><action_sequence name="low"/></s>)");
        WriteAsset("high/high.ols", R"(<s><action_set name="shared"/><action_sequence name="shared"/></s>)");
        WriteAsset("res/res.ols", R"(<s><action_set name="resident"/><action_sequence name="resident"/>)"
                                  R"(<action_set name="low"/><action_sequence name="low"/></s>)");
    }
};

TEST_F(DeclarationLookups, SetsAndSequencesAcrossTheStack) {
    Layer* low = Load("low", true);
    Layer* high = Load("high", true);
    auto* res = new SceneLayer("res", true);
    AddResidentLayer(res);
    while (res->LoadStep()) {}
    struct Case {
        const char* name;
        Layer* start;
        Layer* found;
    };
    for (const Case& c : {Case{"shared", nullptr, high}, Case{"shared", low, low}, Case{"low", high, low},
                          Case{"resident", low, res}, Case{"missing", nullptr, nullptr}}) {
        Layer* where = low;
        const SharedPtr<ActionSet> set = FindActionSetInLayers(c.name, c.start, &where);
        EXPECT_EQ(bool(set), c.found != nullptr) << c.name;
        EXPECT_EQ(where, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(set.Get(), c.found->FindActionSet(c.name).Get()) << c.name;
        }
        where = low;
        const SharedPtr<ActionSequence> sequence = FindActionSequenceInLayers(c.name, c.start, &where);
        EXPECT_EQ(bool(sequence), c.found != nullptr) << c.name;
        EXPECT_EQ(where, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(sequence.Get(), c.found->FindActionSequence(c.name).Get()) << c.name;
        }
    }
    Layer* where = nullptr;
    EXPECT_EQ(FindActionSetInResidentLayers("low", &where).Get(), res->FindActionSet("low").Get());
    EXPECT_EQ(where, res);
    EXPECT_EQ(FindActionSequenceInResidentLayers("low", &where).Get(), res->FindActionSequence("low").Get());
    EXPECT_EQ(where, res);
    EXPECT_FALSE(FindActionSequenceInResidentLayers("shared", &where));
    EXPECT_EQ(where, nullptr);
}

// The scene hit test over loaded layers of real kinds (display points; the
// 800 x 600 layers span the 1024 x 768 display, 1.28 pixels a unit).
class StackHits : public LayerLoad {
protected:
    void WriteAssets() override {
        std::vector<std::pair<int, int>> quarter;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) quarter.emplace_back(x, y);
        WriteImage("hit/up.png", 10, 6, quarter);
        WriteImage("hit/b_up.png", 10, 6, {{0, 0}});
        WriteImage("hit/b_over.png", 10, 6, {{9, 0}});
        WriteImage("hit/b_down.png", 10, 6, {{0, 5}});
        WriteImage("hit/b_off.png", 10, 6, {{9, 5}});
        // Two pixels 6 apart on a row, and one lone pixel.
        WriteImage("hit/gap.png", 8, 1, {{0, 0}, {7, 0}});
        WriteImage("hit/dot.png", 3, 3, {{1, 1}});
        WriteAsset("hit/hit.orl", R"(<layer version="2">
            <region name="none" left="600" right="699" top="400" bottom="499" click_mode="none"/>
            <static name="pixel" image="up.png" right="9" bottom="5" x="100" y="50" click_mode="pixel"/>
            <button name="onion"><up image="b_up.png" right="9" bottom="5" x="300" y="50"/>
              <over image="b_over.png" right="9" bottom="5" x="300" y="50"/>
              <down image="b_down.png" right="9" bottom="5" x="300" y="50"/>
              <disable image="b_off.png" right="9" bottom="5" x="300" y="50"/></button>
            <static name="plain" image="gap.png" right="7" bottom="0" x="100" y="200" click_mode="pixel"/>
            <static name="smooth" image="gap.png" right="7" bottom="0" x="200" y="200" click_mode="pixel"
              filter_click_mask="smooth"/>
            <static name="dot" image="dot.png" right="2" bottom="2" x="100" y="300" click_mode="pixel"/>
            <static name="grow" image="dot.png" right="2" bottom="2" x="200" y="300" click_mode="pixel"
              filter_click_mask="grow"/></layer>)");
        WriteAsset("block/block.orl", "<layer/>");
    }
    // What lies under a layer point (units) of an 800 x 600 layer.
    std::pair<Layer*, Sprite*> At(float ux, float uy, std::string_view cursor = "") {
        Layer* layer = nullptr;
        Sprite* sprite = nullptr;
        GetSpriteAt(cursor, FloatPoint(ux * 1.28f, uy * 1.28f), layer, sprite);
        return {layer, sprite};
    }
};

TEST_F(StackHits, RealKindsOnAFixtureStack) {
    Layer* hit = Load("hit");
    auto sprite = [&](const char* name) { return std::make_pair(hit, hit->FindSprite(name)); };
    const std::pair<Layer*, Sprite*> nothing(nullptr, nullptr);
    // The pixel static (centred on (100, 50)): its opaque quarter, not its transparent corner.
    EXPECT_EQ(At(95.5f, 47.5f), sprite("pixel"));
    EXPECT_EQ(At(104.2f, 52.2f), nothing);
    // A region is hit by its bounds whatever its click_mode says.
    EXPECT_EQ(At(650, 450), sprite("none"));
    // Onion: each of the button's four images answers, whatever the state shows.
    for (auto [x, y] : {std::pair{295.5f, 47.5f}, {304.5f, 47.5f}, {295.5f, 52.5f}, {304.5f, 52.5f}})
        EXPECT_EQ(At(x, y), sprite("onion")) << x << "," << y;
    EXPECT_EQ(At(300.5f, 50.5f), nothing);
    // Smooth closes the gap between two pixels of a row; grow widens a lone pixel.
    EXPECT_EQ(At(96.5f, 200.5f), sprite("plain"));
    EXPECT_EQ(At(99.5f, 200.5f), nothing);
    EXPECT_EQ(At(199.5f, 200.5f), sprite("smooth"));
    EXPECT_EQ(At(100.5f, 300.5f), sprite("dot"));
    EXPECT_EQ(At(102.5f, 300.5f), nothing);
    EXPECT_EQ(At(202.5f, 300.5f), sprite("grow"));
    EXPECT_EQ(At(200.5f, 303.5f), sprite("grow"));
    EXPECT_EQ(At(209.5f, 300.5f), nothing);
    // A cursor filter "!menu": hit in every cursor mode but "menu".
    hit->FindSprite("pixel")->SetCursorModeFilter("!menu");
    EXPECT_EQ(At(95.5f, 47.5f, "menu"), nothing);
    EXPECT_EQ(At(95.5f, 47.5f, "arrow"), sprite("pixel"));
    // x at the display width is outside; the last column is inside.
    hit->SetBlockHitTest(true);
    Layer* layer = nullptr;
    Sprite* s = nullptr;
    GetSpriteAt("", FloatPoint(float(kWidth), 10), layer, s);
    EXPECT_EQ(layer, nullptr);
    GetSpriteAt("", FloatPoint(float(kWidth) - 0.5f, 10), layer, s);
    EXPECT_EQ(layer, hit);
    hit->SetBlockHitTest(false);
    // A blocking layer above answers itself, no sprite.
    Layer* block = Load("block");
    block->SetBlockHitTest(true);
    EXPECT_EQ(At(95.5f, 47.5f), std::make_pair(block, static_cast<Sprite*>(nullptr)));
    block->SetVisible(false);
    EXPECT_EQ(At(95.5f, 47.5f), sprite("pixel"));
    // A topmost layer answers alone, hit or not.
    auto* top = new SceneLayer("top");
    top->SetSize(800, 600, nullptr);
    SetTopmostLayer(top);
    FramesUntilLoaded(top);
    EXPECT_EQ(At(95.5f, 47.5f), std::make_pair(static_cast<Layer*>(top), static_cast<Sprite*>(nullptr)));
}

// A hidden layer's sprites lose their drawn transforms: the hit tests that go
// straight to a sprite (drops, if_sprite_over) find nothing until it is drawn again.
TEST_F(StackHits, AHiddenLayersSpritesAreNotHit) {
    Layer* hit = Load("hit");
    Sprite* pixel = hit->FindSprite("pixel");
    const FloatPoint opaque(95.5f, 47.5f);
    EXPECT_TRUE(pixel->HitTestLayerPoint(opaque, pixel->GetClickMode()));
    hit->SetVisible(false);
    EXPECT_FALSE(pixel->HitTestLayerPoint(opaque, pixel->GetClickMode()));
    Frames(1);
    EXPECT_FALSE(pixel->HitTestLayerPoint(opaque, pixel->GetClickMode()));
    hit->SetVisible(true);
    Frames(1);
    EXPECT_TRUE(pixel->HitTestLayerPoint(opaque, pixel->GetClickMode()));
}

// The filters' parameters from the system configuration the framework reads
// at start: a lone pixel grows by 1, a gap of 6 stays open under a range of 6.
class FilterHits : public StackHits {
protected:
    void WriteAssets() override {
        StackHits::WriteAssets();
        WriteAsset("sysconfig.ogc", R"(<sysconfig><filters smooth_range="6" expand_count="1"/></sysconfig>)");
    }
    void TearDown() override {
        StackHits::TearDown();
        SetClickMaskFilterParameters(20, 5);
    }
};

TEST_F(FilterHits, TheSystemConfigurationsFiltersApply) {
    Layer* hit = Load("hit");
    const std::pair<Layer*, Sprite*> nothing(nullptr, nullptr);
    EXPECT_EQ(At(201.5f, 300.5f), std::make_pair(hit, hit->FindSprite("grow")));
    EXPECT_EQ(At(202.5f, 300.5f), nothing);
    EXPECT_EQ(At(200.5f, 301.5f), std::make_pair(hit, hit->FindSprite("grow")));
    EXPECT_EQ(At(200.5f, 302.5f), nothing);
    EXPECT_EQ(At(199.5f, 200.5f), nothing);
    EXPECT_EQ(At(196.5f, 200.5f), std::make_pair(hit, hit->FindSprite("smooth")));
}

// Images placed absurdly far apart (a button's down image, a flipbook frame's
// anchor at 1e9) ask for no mask of their span: the layer loads with one
// warning per sprite, the rest of it is hit as before.
class FarImages : public LayerLoad {
protected:
    void WriteAssets() override {
        WriteImage("far/dot.png", 3, 3, {{1, 1}});
        WriteAsset("far/spin.ofp", R"(<f><frame image="dot.png" right="2" bottom="2"/>
            <frame image="dot.png" right="2" bottom="2" anchorX="1e9" anchorY="1e9"/></f>)");
        WriteAsset("far/far.orl", R"(<layer version="2">
            <button name="leap"><up image="dot.png" right="2" bottom="2" x="100" y="100"/>
              <down image="dot.png" right="2" bottom="2" x="1e9" y="1e9"/></button>
            <flipbook name="spin" path="far" object="spin" x="300" y="100"/>
            <static name="dot" image="dot.png" right="2" bottom="2" x="200" y="300" click_mode="pixel"/></layer>)");
    }
};

TEST_F(FarImages, NoMaskSpansImagesFarApart) {
    Layer* far = Load("far");
    ASSERT_FALSE(far->IsLoading());
    EXPECT_EQ(LogCount("Warning: sprite leap: hit masks"), 1);
    EXPECT_EQ(LogCount("Warning: sprite spin: hit masks"), 1);
    EXPECT_EQ(LogCount("hit masks of"), 2);
    Layer* layer = nullptr;
    Sprite* sprite = nullptr;
    GetSpriteAt("", FloatPoint(200.5f * 1.28f, 300.5f * 1.28f), layer, sprite);
    EXPECT_EQ(sprite, far->FindSprite("dot"));
    GetSpriteAt("", FloatPoint(100.5f * 1.28f, 100.5f * 1.28f), layer, sprite);
    EXPECT_EQ(sprite, nullptr);
}

}  // namespace
}  // namespace orvel
