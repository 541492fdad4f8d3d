// The visibility and layer-property actions on a fixture screen.
#include "framework/library/actions/visibility.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/scene/layerstack.h"
#include "libraryfixture.h"

namespace orvel {
namespace {

// Declared in the order s1 to s5, which is the order of the characters in the strings that
// Visible() returns.
const char* const kFive =
    R"(<d><sprite name="s1"/><sprite name="s2"/><sprite name="s3"/><sprite name="s4"/><sprite name="s5"/></d>)";

// One character per sprite in the layer's own order, '1' for visible. With kFive, "00010" means
// that only s4 is shown. The layer's own visibility is not part of it, so the tests check that
// separately.
std::string Visible(Layer* layer) {
    std::string out;
    for (Sprite* sprite : layer->GetSprites()) out += sprite->IsVisible() ? '1' : '0';
    return out;
}

TEST_F(LibraryTest, ShowAndHideChooseTheirTarget) {
    Screen* screen = PushScreen("s", kFive);
    MakeSet(screen, "odd", {"s1", "s3", "s5"});
    const Context context(screen, nullptr);
    // With a layer, only the layer.
    ActionList::Run(List(R"(<l><hide layer="s" sprite="s1"/></l>)"), context);
    // The hide named both a layer and a sprite. The layer went, and s1 keeps its own flag, hence
    // five ones.
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_EQ(Visible(screen), "11111");
    // The steps add up in list order: the layer comes back, s2 goes (10111), then the set takes
    // s1, s3 and s5, which leaves 00010.
    ActionList::Run(List(R"(<l><show layer="s"/><hide sprite="s2"/><hide sprite_set="odd"/></l>)"), context);
    EXPECT_TRUE(screen->IsVisible());
    EXPECT_EQ(Visible(screen), "00010");
    // No sprite is called "nobody", so that hide changes no sprite. The set returns s1, s3 and s5,
    // while s2 stays hidden from the step before: 10111.
    ActionList::Run(List(R"(<l><show_set set="odd"/><hide sprite="nobody"/></l>)"), context);
    EXPECT_EQ(Visible(screen), "10111");
    // hide_layer names no layer here and so falls back to the context's.
    ActionList::Run(List(R"(<l><hide_set set="odd"/><hide_layer/></l>)"), context);
    EXPECT_EQ(Visible(screen), "00010");
    EXPECT_FALSE(screen->IsVisible());
    ActionList::Run(List(R"(<l><show_layer layer="s"/></l>)"), context);
    EXPECT_TRUE(screen->IsVisible());
}

// All but the first sprite the layer holds.
TEST_F(LibraryTest, HideAllSpritesSparesTheFirst) {
    Screen* screen = PushScreen("s", kFive);
    ActionList::Run(List(R"(<l><hide_all_sprites/></l>)"), Context(screen, nullptr));
    EXPECT_EQ(Visible(screen), "10000");
    // s1 is hidden by hand so that the next action can show that it spares the first sprite too:
    // s1 stays 0 while the other four return, giving 01111.
    screen->FindSprite("s1")->SetVisible(false);
    // The context is empty, so the layer can only be found by its name.
    ActionList::Run(List(R"(<l><show_all_sprites layer="s"/></l>)"), Context());
    EXPECT_EQ(Visible(screen), "01111");
}

TEST_F(LibraryTest, LayerColorsFlagsAndName) {
    Screen* screen = PushScreen("s");
    const Context context(screen, nullptr);
    ActionList::Run(List(R"(<l><set_layer_background red="10" alpha="128"/><set_layer_foreground green="5"/>)"
                         R"(<set_layer_color blue="7"/></l>)"),
                    context);
    // The colours are packed as alpha, red, green, blue: alpha 128 is 0x80 and red 10 is 0x0A.
    // Once one component is given, the missing ones count as 0 and a missing alpha as 255, as the
    // next two values show.
    EXPECT_EQ(screen->GetBackgroundColor(), 0x800A0000u);
    EXPECT_EQ(screen->GetForegroundColor(), 0xFF000500u);
    EXPECT_EQ(screen->GetTintColor(), 0xFF000007u);
    // Without a colour the fills go (alpha 0) and the tint is white.
    ActionList::Run(List(R"(<l><set_layer_background/><set_layer_foreground/><set_layer_color/></l>)"), context);
    EXPECT_EQ(screen->GetBackgroundColor(), 0x00FFFFFFu);
    EXPECT_EQ(screen->GetForegroundColor(), 0x00FFFFFFu);
    EXPECT_EQ(screen->GetTintColor(), 0xFFFFFFFFu);
    // Clearing a flag that was never set is harmless, and setting one twice is the same as setting
    // it once: the single clear below removes it.
    ActionList::Run(
        List(R"(<l><clear_layer_flag flag="never"/><set_layer_flag flag="f"/><set_layer_flag flag="f"/></l>)"),
        context);
    EXPECT_TRUE(screen->HasFlag("f"));
    EXPECT_FALSE(screen->HasFlag("never"));
    ActionList::Run(List(R"(<l><clear_layer_flag layer="s" flag="f"/></l>)"), context);
    EXPECT_FALSE(screen->HasFlag("f"));
    ActionList::Run(List(R"(<l><set_layer_name current="s" new="renamed"/></l>)"), Context());
    EXPECT_EQ(screen->GetName(), "renamed");
    EXPECT_EQ(FindLayer("renamed"), screen);
    EXPECT_EQ(FindLayer("s"), nullptr);
}

// A sprite whose enabled-changed hook destroys the set it stands in.
class SetBreaker : public Sprite {
public:
    explicit SetBreaker(const char* name) { SetName(name); }
    // The hook runs inside the action's walk over the set, so the set vanishes while it is being
    // iterated. The pointer is reset afterwards so that a later change does not destroy the same
    // set again. GetLayer() must be valid by then.
    void OnStateChanged() override {
        ++changes;
        if (set) GetLayer()->DestroySpriteSet(set);
        set = nullptr;
    }
    SpriteSet* set = nullptr;
    // Shared by all instances, so it counts the hook calls of the three sprites together.
    static inline int changes = 0;
};

TEST_F(LibraryTest, EnableAndDisableSetWalkTheSet) {
    Screen* screen = PushScreen("s", kFive);
    MakeSet(screen, "all", {"s1", "s2", "s3"});
    ActionList::Run(List(R"(<l><disable_set set="all"/></l>)"), Context(screen, nullptr));
    for (const char* name : {"s1", "s2", "s3"}) EXPECT_FALSE(screen->FindSprite(name)->IsEnabled()) << name;
    EXPECT_TRUE(screen->FindSprite("s4")->IsEnabled());
    ActionList::Run(List(R"(<l><enable_set set="all"/></l>)"), Context(screen, nullptr));
    EXPECT_TRUE(screen->FindSprite("s2")->IsEnabled());
}

// The first member's hook destroys the set: the walk stops there.
TEST_F(LibraryTest, DisableSetStopsWhenTheSetIsDestroyed) {
    Screen* screen = PushScreen("s");
    SpriteSet* set = screen->CreateSpriteSet("doomed");
    // The counter is static and outlives a test, so it has to start from zero here.
    SetBreaker::changes = 0;
    for (const char* name : {"first", "second", "third"}) {
        auto* sprite = new SetBreaker(name);
        sprite->SetLayer(screen);
        screen->AppendSprite(sprite);
        set->Add(screen, sprite);
    }
    // Only the first member is armed. The cast holds because this test created each sprite of the
    // layer as a SetBreaker.
    static_cast<SetBreaker*>(screen->FindSprite("first"))->set = set;
    ActionList::Run(List(R"(<l><disable_set set="doomed"/><test_trace id="after"/></l>)"), Context(screen, nullptr));
    EXPECT_EQ(TakeTestTrace(), "after");
    // One call means that the walk never reached the second and third sprites. The trace above
    // shows that the list itself still went on to its next action.
    EXPECT_EQ(SetBreaker::changes, 1);
    EXPECT_EQ(screen->FindSpriteSet("doomed"), nullptr);
    EXPECT_TRUE(screen->FindSprite("second")->IsEnabled());
}

}  // namespace
}  // namespace orvel
