// Name lookup across the layer order, over layers on the real layer stack.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"

namespace orvel {
namespace {

// A layer without files: it holds the lists the test declares in it.
class PlainLayer : public Layer {
public:
    explicit PlainLayer(const char* name) : Layer(name, false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// The game data (resident, added first), a resource layer (resident, added later),
// a stack of three layers and a topmost one, and a layer on no list; every layer
// declares "own", and each row declares its own name in the layers it names.
class LayerLookup : public testing::Test {
protected:
    LayerLookup() {
        std::string text = "<list/>";
        element_ = ParseXmlDocument("list", nullptr, text.data(), text.size(), false, &document_);
        AddResidentLayer(gameData_);
        AddResidentLayer(resource_);
        for (Layer* l : {bottom_, middle_, top_}) PushLayer(l);
        SetTopmostLayer(topmost_);
        for (Layer* l : {gameData_, resource_, bottom_, middle_, top_, topmost_, offStack_}) Define(l, "own");
    }
    ~LayerLookup() override {
        ClearScene();
        delete offStack_;
        ReleaseXmlDocument(document_);
    }

    void Define(Layer* layer, const std::string& name) {
        SharedPtr<ActionList> list = ActionList::Create(element_, true);
        owners_[list.Get()] = layer->GetName();
        layer->SetActionList(name, list);
    }
    // The name of the layer whose list was found, "none" without one.
    std::string Find(const std::string& name, Layer* start, Layer** out) {
        SharedPtr<ActionList> found = FindActionListInLayers(name, start, out);
        return found == nullptr ? "none" : owners_[found.Get()];
    }

    XmlDocumentId document_ = 0;
    XmlNode* element_ = nullptr;
    std::map<const ActionList*, std::string> owners_;
    Layer* gameData_ = new PlainLayer("gamedata");
    Layer* resource_ = new PlainLayer("resource");
    Layer* bottom_ = new PlainLayer("bottom");
    Layer* middle_ = new PlainLayer("middle");
    Layer* top_ = new PlainLayer("top");
    Layer* topmost_ = new PlainLayer("topmost");
    Layer* offStack_ = new PlainLayer("offstack");
};

TEST_F(LayerLookup, SearchOrder) {
    struct Row {
        const char* name;
        std::vector<Layer*> definers;
        Layer* start;
        const char* found;
    };
    const Row rows[] = {
        {"no start: the topmost layer first", {topmost_, top_}, nullptr, "topmost"},
        {"the upper of two stacked layers wins", {bottom_, middle_}, nullptr, "middle"},
        {"a stacked layer beats the game data", {gameData_, bottom_}, nullptr, "bottom"},
        {"resident layers newest first", {gameData_, resource_}, nullptr, "resource"},
        {"the game data last", {gameData_}, nullptr, "gamedata"},
        {"a start layer hides the layers above it", {top_}, middle_, "none"},
        {"a start layer hides the topmost layer", {topmost_}, middle_, "none"},
        {"a start layer searches below itself", {bottom_, top_}, middle_, "bottom"},
        {"a start layer off the stack searches itself", {offStack_, top_}, offStack_, "offstack"},
        {"a start layer off the stack skips the stack", {top_, bottom_, gameData_}, offStack_, "gamedata"},
        {"nothing has it", {}, nullptr, "none"},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A name of the row's own: a declared name stays declared.
        const std::string name = "shared" + std::to_string(row++);
        for (Layer* l : r.definers) Define(l, name);
        Layer* out = bottom_;
        EXPECT_EQ(Find(name, r.start, &out), r.found);
        EXPECT_EQ(out ? out->GetName() : "none", r.found);
    }
}

TEST_F(LayerLookup, FoundReferenceSharesTheLayersObjectAndEmptyIsTheSharedNull) {
    Layer* out = nullptr;
    SharedPtr<ActionList> found = FindActionListInLayers("own", nullptr, &out);
    EXPECT_EQ(out, topmost_);
    EXPECT_EQ(found, topmost_->FindActionList("own").Get());
    SharedPtr<ActionList> missing = FindActionListInResidentLayers("absent", &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(missing, SharedPtr<ActionList>::Empty().Get());
    EXPECT_EQ(FindActionListInLayers("own", middle_, &out), middle_->FindActionList("own").Get());
    EXPECT_EQ(out, middle_);
}

}  // namespace
}  // namespace orvel
