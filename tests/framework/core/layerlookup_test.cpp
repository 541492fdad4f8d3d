// Name lookup across the layer order, over test layers.
#include "framework/core/layerlookup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvel {
namespace {

struct List {
    std::string where;
};

struct TestLayer {
    explicit TestLayer(const char* n) : name(n) {}
    std::string name;
    // The transparent std::less<> lets find take a string_view without building a std::string
    // first.
    std::map<std::string, SharedPtr<List>, std::less<>> lists;

    void Define(const std::string& list) { lists[list] = SharedPtr<List>(new List{name}); }
};

// What the lookup templates need to know about a kind of item: its value type and how to find one
// in a single layer. Find returns a pointer to the layer's own slot, or null when the name is
// absent; the pointer is good until that entry is erased.
struct ListKind {
    using Value = List;
    static const SharedPtr<List>* Find(const TestLayer& layer, std::string_view name) {
        auto it = layer.lists.find(name);
        return it == layer.lists.end() ? nullptr : &it->second;
    }
};

// The game data (resident, added first), a resource layer (resident, added later),
// a stack of three layers and a topmost one; every layer defines "own", and the
// shared names as each row needs.
class LayerLookup : public testing::Test {
protected:
    LayerLookup() {
        for (TestLayer* l : {&gameData_, &resource_, &bottom_, &middle_, &top_, &topmost_, &offStack_}) {
            l->Define("own");
        }
        // Both vectors run from lowest priority to highest, so the search takes them from the
        // back: middle_ beats bottom_, and resource_ beats gameData_.
        stack_ = {&bottom_, &middle_, &top_};
        resident_ = {&gameData_, &resource_};
        order_.topmost = &topmost_;
        order_.stack = stack_;
        order_.resident = resident_;
    }
    // Turns an empty result into "none", so a row can state a hit and a miss in the same column.
    std::string Find(const char* list, TestLayer* start, TestLayer** out) {
        SharedPtr<List> found = FindInLayers<ListKind>(order_, list, start, out);
        return found == nullptr ? "none" : found->where;
    }

    TestLayer gameData_{"gamedata"}, resource_{"resource"}, bottom_{"bottom"}, middle_{"middle"}, top_{"top"},
        topmost_{"topmost"}, offStack_{"offstack"};
    std::vector<TestLayer*> stack_, resident_;
    LayerSearchOrder<TestLayer> order_;
};

TEST_F(LayerLookup, SearchOrder) {
    struct Row {
        const char* name;
        std::vector<TestLayer*> definers;
        TestLayer* start;
        const char* found;
    };
    const Row rows[] = {
        {"no start: the topmost layer first", {&topmost_, &top_}, nullptr, "topmost"},
        {"the upper of two stacked layers wins", {&bottom_, &middle_}, nullptr, "middle"},
        {"a stacked layer beats the game data", {&gameData_, &bottom_}, nullptr, "bottom"},
        {"resident layers newest first", {&gameData_, &resource_}, nullptr, "resource"},
        {"the game data last", {&gameData_}, nullptr, "gamedata"},
        {"a start layer hides the layers above it", {&top_}, &middle_, "none"},
        {"a start layer hides the topmost layer", {&topmost_}, &middle_, "none"},
        {"a start layer searches below itself", {&bottom_, &top_}, &middle_, "bottom"},
        {"a start layer off the stack searches itself", {&offStack_, &top_}, &offStack_, "offstack"},
        {"a start layer off the stack skips the stack", {&top_, &bottom_, &gameData_}, &offStack_, "gamedata"},
        {"nothing has it", {}, nullptr, "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (TestLayer* l : row.definers) l->Define("shared");
        // Starts at a real layer so that a miss must write null to it; left untouched, it would
        // read "bottom" instead of "none".
        TestLayer* out = &bottom_;
        EXPECT_EQ(Find("shared", row.start, &out), row.found);
        EXPECT_EQ(out ? out->name : "none", row.found);
        // The layers live through the whole loop, so a list left behind would answer in a later
        // row.
        for (TestLayer* l : row.definers) l->lists.erase("shared");
    }
}

TEST_F(LayerLookup, FoundReferenceSharesTheLayersObjectAndEmptyIsTheSharedNull) {
    TestLayer* out = nullptr;
    SharedPtr<List> found = FindInLayers<ListKind>(order_, "own", nullptr, &out);
    EXPECT_EQ(out, &topmost_);
    // Compares addresses, not contents: the result has to be the very object the layer holds.
    EXPECT_EQ(found, topmost_.lists["own"].Get());
    // out still points to topmost_ from the lookup above, so the null checked next must come from
    // this call.
    SharedPtr<List> missing = FindInResidentLayers<ListKind>(order_, "absent", &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(missing, SharedPtr<List>::Empty().Get());
    EXPECT_EQ(FindInLayer<ListKind>(&middle_, "own")->where, "middle");
}

}  // namespace
}  // namespace orvel
