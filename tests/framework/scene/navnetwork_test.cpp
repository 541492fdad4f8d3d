// Navigation networks built from their elements: cheapest routes with the
// declaration-order tie rule, one-way links, named links closed and opened,
// and cycles.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/scene/navnetwork.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/sprite.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

// Checks routes over links parsed from XML. A new fixture for each test holds a layer with the
// sprites a to e, and Build parses node elements into a network whose sprite names refer to that
// layer. Next and S let the tests speak of sprites by name alone. A network is a local of the test
// body, so it is gone before TearDown releases the XML documents and before the layer is
// destroyed.
class Networks : public ::testing::Test {
protected:
    void SetUp() override {
        layer_ = std::make_unique<ResourceLayer>("nav", false);
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            auto* sprite = new Sprite();
            sprite->SetName(name);
            layer_->AppendSprite(sprite);
        }
    }
    void TearDown() override { ReleaseAllXmlDocuments(); }
    std::unique_ptr<NavigationNetwork> Build(const std::string& nodes) {
        return std::make_unique<NavigationNetwork>(layer_.get(),
                                                   ParseText("<navigation_network>" + nodes + "</navigation_network>"));
    }
    Sprite* S(const char* name) const { return layer_->FindSprite(name); }
    // A null step becomes "-", which none of the five sprites is called, so "no route" can't be
    // mistaken for a step.
    std::string Next(const NavigationNetwork& net, const char* from, const char* to) const {
        Sprite* next = net.FindNextStep(S(from), S(to));
        return next ? next->GetName() : "-";
    }

    std::unique_ptr<ResourceLayer> layer_;
};

TEST_F(Networks, EqualCostRoutesTakeTheEdgeDeclaredFirst) {
    auto net = Build(R"(<n name="a"><l sprite="c" weight="2"/><l sprite="b"/></n>
        <n name="b"><l sprite="d"/></n><n name="c"><l sprite="d" weight="0"/></n>)");
    EXPECT_EQ(Next(*net, "a", "d"), "c");  // a-c-d and a-b-d both cost 2
    // Now a-c-d costs 3 + 0 = 3 against 1 + 1 = 2 through b. The cheaper route wins although its
    // link is declared second: declaration order settles only ties.
    auto cheaper = Build(R"(<n name="a"><l sprite="c" weight="3"/><l sprite="b"/></n>
        <n name="b"><l sprite="d"/></n><n name="c"><l sprite="d" weight="0"/></n>)");
    EXPECT_EQ(Next(*cheaper, "a", "d"), "b");
}

TEST_F(Networks, OneWayLinkWalksOnlyForward) {
    auto net = Build(R"(<n name="a"><l sprite="b" both_ways="0"/></n>)");
    EXPECT_EQ(Next(*net, "a", "b"), "b");
    // A link without both_ways can be walked from either end, so the attribute alone removes the
    // way back.
    EXPECT_EQ(Next(*net, "b", "a"), "-");
    EXPECT_TRUE(net->CanReach(S("a"), S("b")));
    EXPECT_FALSE(net->CanReach(S("b"), S("a")));
}

TEST_F(Networks, NamedLinksCloseAndOpen) {
    auto net = Build(R"(<n name="a"><l sprite="b" name="door" weight="4"/></n>)");
    // Enabling a connected link adds a second copy; one disable leaves the link usable.
    EXPECT_TRUE(net->EnableLink("door"));
    EXPECT_EQ(net->EdgesFrom(S("a")).size(), 2u);
    EXPECT_TRUE(net->DisableLink("door"));
    EXPECT_EQ(Next(*net, "a", "b"), "b");
    EXPECT_EQ(Next(*net, "b", "a"), "a");
    // Disabling the last copy closes both directions; enabling restores both with the weight.
    EXPECT_TRUE(net->DisableLink("door"));
    EXPECT_FALSE(net->CanReach(S("a"), S("b")));
    EXPECT_FALSE(net->CanReach(S("b"), S("a")));
    EXPECT_TRUE(net->EnableLink("door"));
    // An ASSERT, because the next line indexes the first edge and must not run on an empty list.
    ASSERT_EQ(net->EdgesFrom(S("b")).size(), 1u);
    EXPECT_EQ(net->EdgesFrom(S("b"))[0].weight, 4u);
    EXPECT_EQ(Next(*net, "b", "a"), "a");
    // A name that no link carries is reported by false from both calls.
    EXPECT_FALSE(net->EnableLink("window"));
    EXPECT_FALSE(net->DisableLink("window"));
}

TEST_F(Networks, LinkDeclaredClosedOpensLaterByName) {
    // The closed link gives no route but is still known by its name, so EnableLink finds it.
    auto net = Build(R"(<n name="a"><l sprite="b" connected="0" name="gate"/></n>)");
    EXPECT_FALSE(net->CanReach(S("a"), S("b")));
    EXPECT_TRUE(net->EnableLink("gate"));
    EXPECT_EQ(Next(*net, "a", "b"), "b");
}

TEST_F(Networks, SameNodeAndCycles) {
    auto net = Build(R"(<n name="a"><l sprite="b"/></n><n name="b"><l sprite="c"/></n><n name="c"><l sprite="a"/></n>
        <n name="d"><l sprite="d"/></n>)");
    // A sprite reaches itself, yet there is no next step to take, so "-" here does not mean
    // unreachable.
    EXPECT_EQ(Next(*net, "a", "a"), "-");
    EXPECT_TRUE(net->CanReach(S("a"), S("a")));
    EXPECT_EQ(Next(*net, "a", "c"), "c");  // both ways: a-c directly
    EXPECT_EQ(Next(*net, "a", "e"), "-");  // every cycle is walked once and given up
    EXPECT_FALSE(net->CanReach(S("a"), S("e")));
    // The only link of d leads back to d, so its search ends without leaving the node.
    EXPECT_FALSE(net->CanReach(S("d"), S("a")));
}

}  // namespace
}  // namespace orvel
