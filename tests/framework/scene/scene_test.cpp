// Layers loading their files over ticks through a test kind, the layer stack's
// structural operations and events, the per-frame passes, hit testing by layer
// and the redirect table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

// Sprites and layers write to one shared log, so a test can compare the order of their calls. The
// fixture empties it before each test.
std::vector<std::string> gTrace;

// A sprite that loads for `steps` calls and is hit inside its rectangle.
class TraceSprite : public Sprite {
public:
    explicit TraceSprite(int steps = 0, IntRect rect = {}) : steps_(steps), rect_(rect) {}
    // Answers whether more steps remain, so steps = 2 gives true and then false, with an entry for
    // both calls. A sprite with no steps answers false at once and leaves no "load" entry.
    bool LoadStep() override {
        if (steps_ == 0) return false;
        --steps_;
        gTrace.push_back("load " + GetName());
        return steps_ > 0;
    }
    void RebuildHitShapeFiltered() override { gTrace.push_back("rebuild " + GetName()); }
    void Update() override { ++updates; }
    void Draw() override { ++draws; }
    bool FindHit(std::string_view, FloatPoint p, Sprite*& out) override {
        // The edges count as inside, and out is left untouched on a miss.
        if (!IsVisible() || p.x < rect_.left || p.x > rect_.right || p.y < rect_.top || p.y > rect_.bottom)
            return false;
        out = this;
        return true;
    }
    int updates = 0;
    int draws = 0;

private:
    int steps_;
    IntRect rect_;
};

}  // namespace

// A layer kind with no definition file of its own, reading its layer and edit
// files from the test folder.
class TestKind : public Layer {
public:
    TestKind(std::string name, std::string folder) : Layer(std::move(name), false), folder_(std::move(folder)) {}
    // Loading ends when OnLoaded sets the flag, not when LoadStep answers false.
    bool IsLoading() const override { return !loaded_; }
    bool LoadStep() override { return loader_.Step(); }
    // The entry marks each time the path is asked for, not each file read, which is why an
    // existing file shows up twice in the expected traces.
    CV50::TString GetLayerFilePath() const override {
        gTrace.push_back("request orl");
        return CV50::TString(("::" + folder_ + "/" + GetName() + ".orl").c_str());
    }
    CV50::TString GetEditFilePath() const override {
        gTrace.push_back("request oed");
        return CV50::TString(("::" + folder_ + "/" + GetName() + ".oed").c_str());
    }
    void OnLoaded() override {
        loaded_ = true;
        gTrace.push_back("loaded");
    }
    // The loader's hooks not provided by the base.
    bool PreloadStep() { return Layer::PreloadStep(); }

private:
    std::string folder_;
    bool loaded_ = false;
    // Declared last, so that folder_ and loaded_ are already initialized when the loader is built
    // with this.
    LayerLoader<TestKind> loader_{this};
};

// A layer kind with a definition file and no layer file, ending in the layer table.
class DefKind : public Layer {
public:
    DefKind(std::string name, std::string folder) : Layer(std::move(name), true), folder_(std::move(folder)) {
        // Marks the preload stage as done from the start, since this kind has no layer file to go
        // through it with.
        preloadState_ = kPreloadDone;
    }
    bool IsLoading() const override { return !loaded_; }
    bool LoadStep() override { return loader_.Step(); }
    CV50::TString GetDefinitionFilePath() const override {
        return CV50::TString(("::" + folder_ + "/" + GetName() + ".ols").c_str());
    }
    void OnLoaded() override {
        // The flag is set before the base runs, so IsLoading already answers false inside the
        // base's OnLoaded. TestKind, in contrast, does not call the base.
        loaded_ = true;
        Layer::OnLoaded();
    }
    bool PreloadStep() { return Layer::PreloadStep(); }

private:
    std::string folder_;
    bool loaded_ = false;
    LayerLoader<DefKind> loader_{this};
};
// A specialization must stand in a namespace that encloses its template, so it cannot go into the
// unnamed one, and it must come before the first use that would instantiate the template for
// DefKind.
template <>
struct NodeHandlerChain<DefKind> {
    using Next = Layer;
};

namespace {

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        folder_ = std::filesystem::temp_directory_path() / ("orvelscene" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        gTrace.clear();
        // The factory reads just the step count. The name is set by the code that calls it, as the
        // tests find these sprites by name.
        RegisterSpriteFactory("trace", [](Layer*, XmlNode* e, const std::string&) -> Sprite* {
            int32_t steps = 0;
            e->ReadInt("steps", steps, 0);
            return new TraceSprite(steps);
        });
        destroyed_ = EventDestroyingLayer::Subscribe(
            [this](const EventDestroyingLayerArgListType& a) { destroyedNames_.push_back(a.layer->GetName()); });
        updated_ = EventUpdateItemList::Subscribe([this](const EventUpdateItemListArgListType&) { ++itemUpdates_; });
    }
    void TearDown() override {
        // The scene goes first, while the handlers and the lists they fill still exist. The
        // handlers capture this fixture, so they must be unsubscribed before it is destroyed.
        ClearScene();
        EventDestroyingLayer::Unsubscribe(destroyed_);
        EventUpdateItemList::Unsubscribe(updated_);
        std::filesystem::remove_all(folder_);
    }
    void Write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a layer reads it.
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    TestKind* Make(const std::string& name) { return new TestKind(name, folder_.string()); }
    // Counts the calls that answered true, so the last call, which answers false, is not included.
    // The limit of 100 keeps a load that does not finish from hanging the test.
    int LoadAll(TestKind* layer) {
        int steps = 0;
        while (layer->LoadStep() && steps < 100) ++steps;
        return steps;
    }
    std::vector<std::string> Names(const std::vector<Layer*>& list) {
        std::vector<std::string> names;
        for (Layer* l : list) names.push_back(l->GetName());
        return names;
    }

    std::filesystem::path folder_;
    int destroyed_ = 0;
    int updated_ = 0;
    std::vector<std::string> destroyedNames_;
    int itemUpdates_ = 0;
};

using Trace = std::vector<std::string>;

TEST_F(SceneTest, LoadingWithoutLayerFileRequestsNoEditFile) {
    std::unique_ptr<TestKind> layer(Make("none"));
    LoadAll(layer.get());
    // One request is enough to learn that the file is missing, and loading then ends without
    // asking for the edit file.
    EXPECT_EQ(gTrace, (Trace{"request orl", "loaded"}));
    EXPECT_TRUE(layer->GetSprites().empty());
}

TEST_F(SceneTest, EditFileRequestedOnlyOnceEverySpriteHasLoaded) {
    Write("a.orl", R"(<layer version="2"><trace name="s1" steps="2"/><bogus name="x"/><trace name="s2"/></layer>)");
    Write("a.oed", R"(<edit><e name="s2"><p x="1" y="2"/><p x="3"/></e><e name="nope"><p x="9"/></e></edit>)");
    std::unique_ptr<TestKind> layer(Make("a"));
    LoadAll(layer.get());
    // s1 logs two loads for its two steps, s2 has none to log, and both hit shapes are rebuilt
    // before the edit path is first asked for.
    EXPECT_EQ(gTrace, (Trace{"request orl", "request orl", "load s1", "load s1", "rebuild s1", "rebuild s2",
                             "request oed", "request oed", "loaded"}));
    // The element with no registered factory, "bogus", is passed over without stopping the parse,
    // so s1 and s2 remain.
    ASSERT_EQ(layer->GetSprites().size(), 2u);
    EXPECT_EQ(layer->GetFileVersion(), 2u);
    const auto& points = layer->FindSprite("s2")->GetEditPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 1);
    EXPECT_EQ(points[0].y, 2);
    EXPECT_EQ(points[1].x, 3);
    // The second point has no y attribute and gets 0. The edit entry for "nope" matches no sprite
    // and has no effect.
    EXPECT_EQ(points[1].y, 0);
}

TEST_F(SceneTest, EmptyRootParsesInOneStep) {
    Write("e.orl", "<layer/>");
    std::unique_ptr<TestKind> layer(Make("e"));
    EXPECT_TRUE(layer->PreloadStep());   // the layer file is requested
    EXPECT_FALSE(layer->PreloadStep());  // parsed; no edit file to request
    // The second call asks for the layer path again, parses the file and goes on to the edit path
    // in the same step. There is no "loaded" entry because PreloadStep alone does not finish the
    // layer.
    EXPECT_EQ(gTrace, (Trace{"request orl", "request orl", "request oed"}));
}

// A file that does not parse counts as missing: no sprites, loading ends.
TEST_F(SceneTest, UnparsableFilesCountAsMissing) {
    // Both broken files stop inside a tag. Layer u has a broken layer file, while v has a good one
    // and a broken edit file, so v keeps its sprite but gets no edit points.
    Write("u.orl", "<layer><trace name=");
    Write("v.orl", "<layer><trace name=\"s\"/></layer>");
    Write("v.oed", "<edit><e name=");
    std::unique_ptr<TestKind> u(Make("u"));
    // A count well below LoadAll's limit of 100 shows that loading ended by itself.
    EXPECT_LT(LoadAll(u.get()), 10);
    EXPECT_TRUE(u->GetSprites().empty());
    std::unique_ptr<TestKind> v(Make("v"));
    EXPECT_LT(LoadAll(v.get()), 10);
    EXPECT_EQ(v->GetSprites().size(), 1u);
    EXPECT_TRUE(v->GetSprites()[0]->GetEditPoints().empty());
}

TEST_F(SceneTest, RootAttributes) {
    struct Case {
        const char* root;
        bool block;
    };
    // Either attribute turns blocking on, but block_mouse wins when both are present: in the first
    // case its 0 overrides the 1 of block_hit_test.
    for (const Case& c : {Case{R"(<r block_mouse="0" block_hit_test="1"/>)", false},
                          Case{R"(<r block_hit_test="1"/>)", true}, Case{R"(<r block_mouse="1"/>)", true}}) {
        std::string text = c.root;
        XmlDocumentId id = 0;
        XmlNode* root = ParseXmlDocument("root", nullptr, text.data(), text.size(), false, &id);
        ASSERT_NE(root, nullptr);
        TestKind layer("r", folder_.string());
        layer.ReadRootAttributes(root);
        EXPECT_EQ(layer.GetBlockHitTest(), c.block) << c.root;
        EXPECT_EQ(layer.GetBackgroundColor(), 0u);
        ReleaseXmlDocument(id);
    }
}

TEST_F(SceneTest, FloatingStackTable) {
    PushLayer(Make("A"));
    PushLayer(Make("B"));
    FloatTopLayer(true);
    PushLayer(Make("C"));
    // B is floating, so C is put in below it instead of on top.
    EXPECT_EQ(Names(GetLayerStack()), (std::vector<std::string>{"A", "C", "B"}));
    // While the top layer floats, this event removes the layer under it, so C is destroyed and B
    // stays.
    EventRemoveTopLayer::Fire(EventRemoveTopLayerArgListType());
    EXPECT_EQ(Names(GetLayerStack()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(destroyedNames_, (std::vector<std::string>{"C"}));
    EXPECT_EQ(itemUpdates_, 1);
    // Removing the floating layer itself also ends the floating state.
    RemoveLayer(GetTopLayer());
    EXPECT_FALSE(IsTopLayerFloating());
    EXPECT_EQ(Names(GetLayerStack()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(itemUpdates_, 2);
    // A floating single layer: lifted, nothing popped, put back.
    FloatTopLayer(true);
    RemoveTopLayer();
    EXPECT_EQ(Names(GetLayerStack()), (std::vector<std::string>{"A"}));
    // The item-list event fires even though nothing was popped. The destroyed names stay at two, C
    // and B.
    EXPECT_EQ(itemUpdates_, 3);
    EXPECT_EQ(destroyedNames_.size(), 2u);
}

TEST_F(SceneTest, TopmostLockAndUnlock) {
    PushLayer(Make("A"));
    PushLayer(Make("B"));
    SetTopmostLayer(Make("T"));
    // Locking destroys T, which held the topmost place, and moves the stack's top layer B into it.
    // FindLayer still finds B there.
    LockTopmostLayer();
    EXPECT_EQ(destroyedNames_, (std::vector<std::string>{"T"}));
    ASSERT_NE(GetTopmostLayer(), nullptr);
    EXPECT_EQ(GetTopmostLayer()->GetName(), "B");
    EXPECT_EQ(FindLayer("B"), GetTopmostLayer());
    PushLayer(Make("C"));
    FloatTopLayer(true);
    // Unlocking puts B back on top of the stack, above C even though C was set to float.
    UnlockTopmostLayer();
    EXPECT_EQ(Names(GetLayerStack()), (std::vector<std::string>{"A", "C", "B"}));
    // Removing the topmost layer fires the item-list event twice.
    SetTopmostLayer(Make("U"));
    // Set back to zero so that the count covers just the removal below.
    itemUpdates_ = 0;
    RemoveLayer(GetTopmostLayer());
    EXPECT_EQ(itemUpdates_, 2);
    EXPECT_EQ(GetTopmostLayer(), nullptr);
    ClearScene();
    EXPECT_TRUE(GetLayerStack().empty());
}

TEST_F(SceneTest, VisibilityAndSpriteLists) {
    TestKind layer("v", folder_.string());
    auto* first = new TraceSprite();
    auto* second = new TraceSprite();
    first->SetName("first");
    second->SetName("second");
    layer.AppendSprite(first);
    layer.AppendSprite(second);
    // The first sprite in the list is left out of this call and stays visible; the second is
    // hidden.
    layer.SetAllSpritesVisible(false);
    EXPECT_TRUE(first->IsVisible());
    EXPECT_FALSE(second->IsVisible());
    // The answer tells whether the state changed. The second call changes nothing, so it answers
    // false and fires no event, and the count stays at one.
    EXPECT_TRUE(layer.SetVisible(false));
    EXPECT_FALSE(layer.SetVisible(false));
    EXPECT_EQ(itemUpdates_, 1);
    // The stray was not appended to the layer, so removing it is refused. It lives on the stack,
    // and the layer must not come to own it.
    TraceSprite stray;
    EXPECT_FALSE(layer.RemoveSprite(&stray));
    // Renaming through the layer keeps its lookup by name in step, so the old name stops matching
    // at once.
    layer.RenameSprite(second, "renamed");
    EXPECT_EQ(layer.FindSprite("second"), nullptr);
    EXPECT_EQ(layer.FindSprite("renamed"), second);
}

// The layer's destructor takes each sprite out of its lists first: a handler of
// the sprite's destroying event never finds the dying sprite in its layer.
TEST_F(SceneTest, DestroyedSpriteIsOutOfItsLayersLists) {
    auto* layer = Make("d");
    auto* sprite = new TraceSprite();
    sprite->SetName("s");
    // The handler below reaches the layer through the sprite, so the link must be set as well as
    // the list entry.
    sprite->SetLayer(layer);
    layer->AppendSprite(sprite);
    // Counts a match by name and a match in the sprite list, so zero means the sprite was gone
    // from both.
    int found = 0;
    int id = EventDestroyingSprite::Subscribe([&](const EventDestroyingSpriteArgListType& a) {
        Layer* owner = a.sprite->GetLayer();
        if (owner->FindSprite("s") == a.sprite) ++found;
        for (Sprite* s : owner->GetSprites()) found += s == a.sprite;
    });
    delete layer;
    // The handler holds references to locals of this test and must not stay subscribed after it.
    EventDestroyingSprite::Unsubscribe(id);
    EXPECT_EQ(found, 0);
}

TEST_F(SceneTest, LayerHitTestOrderAndBlocking) {
    TestKind layer("h", folder_.string());
    // The values are left, right, top and bottom, so the two rectangles overlap from 50 to 100 on
    // both axes. At (60, 60) the sprite appended later wins; at (10, 10) just the first one is
    // there.
    auto* under = new TraceSprite(0, IntRect{0, 100, 0, 100});
    auto* over = new TraceSprite(0, IntRect{50, 150, 50, 150});
    layer.AppendSprite(under);
    layer.AppendSprite(over);
    Sprite* hit = nullptr;
    EXPECT_TRUE(layer.GetSpriteAt("", FloatPoint(60, 60), hit));
    EXPECT_EQ(hit, over);
    EXPECT_TRUE(layer.GetSpriteAt("", FloatPoint(10, 10), hit));
    EXPECT_EQ(hit, under);
    EXPECT_FALSE(layer.GetSpriteAt("", FloatPoint(400, 400), hit));
    layer.SetBlockHitTest(true);
    // A blocking layer answers true even where no sprite is hit, and sets the sprite to null, so a
    // caller has to check both.
    EXPECT_TRUE(layer.GetSpriteAt("", FloatPoint(400, 400), hit));
    EXPECT_EQ(hit, nullptr);
    layer.SetVisible(false);
    // The point lies inside a sprite and blocking is still on, but a hidden layer takes no hits.
    EXPECT_FALSE(layer.GetSpriteAt("", FloatPoint(10, 10), hit));
}

// A redirect whose drawing layer dies is removed: the sprite is hit (and drawn)
// by its own layer again.
TEST_F(SceneTest, RedirectDiesWithItsDrawingLayer) {
    TestKind own("own", folder_.string());
    auto* sprite = new TraceSprite(0, IntRect{0, 10, 0, 10});
    own.AppendSprite(sprite);
    // Allocated on the heap so that the test can destroy it while "own" and its sprite live on.
    auto* drawing = Make("drawing");
    SetSpriteDrawRedirect(&own, sprite, drawing, true);
    Sprite* hit = nullptr;
    // During the redirect the sprite is still in the list of "own", but is hit through the drawing
    // layer instead. Deleting that layer does not delete the sprite.
    EXPECT_FALSE(own.GetSpriteAt("", FloatPoint(5, 5), hit));
    EXPECT_TRUE(drawing->GetSpriteAt("", FloatPoint(5, 5), hit));
    EXPECT_EQ(hit, sprite);
    delete drawing;
    EXPECT_FALSE(HasSpriteDrawRedirect(sprite));
    EXPECT_TRUE(own.GetSpriteAt("", FloatPoint(5, 5), hit));
    EXPECT_EQ(hit, sprite);
}

TEST_F(SceneTest, UpdatePassLoadsThenUpdatesSprites) {
    Write("p.orl", R"(<layer><trace name="s"/></layer>)");
    auto* layer = Make("p");
    PushLayer(layer);
    // Loading is spread over the passes, and ten leave room for it to finish and for at least one
    // sprite update after it.
    for (int i = 0; i < 10; ++i) UpdateAllLayers();
    EXPECT_FALSE(layer->IsLoading());
    // The cast holds because the fixture's factory makes a TraceSprite for each "trace" element.
    auto* sprite = static_cast<TraceSprite*>(layer->FindSprite("s"));
    ASSERT_NE(sprite, nullptr);
    EXPECT_GT(sprite->updates, 0);
    // The pass must clear its current layer when it ends, or later code would take that layer to
    // be still updating.
    EXPECT_EQ(GetLayerBeingUpdated(), nullptr);
}

// The layer table takes the declarations of every kind's definition file; a
// name is found in the start layer, then the stack below it, then the residents.
TEST_F(SceneTest, DefinitionFilesDeclareListsFoundAcrossLayers) {
    Write("low.ols", R"(<screen color="0" block_mouse="1"><action_list name="shared"/><action_list name="low"/>)"
                     R"(<stream name="s"/><unknown/><start_actions/></screen>)");
    Write("high.ols", R"(<screen><action_list name="shared"/></screen>)");
    Write("res.ols", R"(<data><action_list name="resident"/><action_list name="low"/></data>)");
    auto* low = new DefKind("low", folder_.string());
    auto* high = new DefKind("high", folder_.string());
    auto* res = new DefKind("res", folder_.string());
    // The layers are loaded by hand before they join the scene, so the searches below do not
    // depend on update passes.
    for (DefKind* layer : {low, high, res}) {
        int steps = 0;
        while (layer->LoadStep() && steps < 100) ++steps;
        EXPECT_FALSE(layer->IsLoading()) << layer->GetName();
    }
    // The block_mouse attribute on the root of a definition file reaches the same flag as the one
    // in a layer file.
    EXPECT_TRUE(low->GetBlockHitTest());
    PushLayer(low);
    PushLayer(high);
    AddResidentLayer(res);
    Layer* where = nullptr;
    // A null start layer means the top of the stack, so "shared" is found in high before the one
    // in low.
    EXPECT_TRUE(FindActionListInLayers("shared", nullptr, &where));
    EXPECT_EQ(where, high);
    // high has no such list, so the search goes down to low, which comes before the resident layer
    // that declares the same name.
    EXPECT_TRUE(FindActionListInLayers("low", high, &where));
    EXPECT_EQ(where, low);
    EXPECT_TRUE(FindActionListInLayers("resident", low, &where));
    EXPECT_EQ(where, res);
    EXPECT_FALSE(FindActionListInLayers("missing", nullptr, &where));
    // A failed search sets the out value to null, so the layer of the search before it does not
    // remain.
    EXPECT_EQ(where, nullptr);
    // This search leaves the stack out, so "low" is now found in the resident layer although the
    // layer low declares it too.
    EXPECT_TRUE(FindActionListInResidentLayers("low", &where));
    EXPECT_EQ(where, res);
}

}  // namespace

}  // namespace orvel
