// Sprite sets: order and duplicates, the lock of an iteration, entries leaving
// with their layer or sprite, and sets built from sprite_set elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/actions/actionset.h"
#include "framework/core/events.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/resourcelayer.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

// Layers are created with new and left to the stack: RemoveLayer or ClearScene disposes of them,
// so a test must not delete one itself. Sets declared as locals are gone before TearDown clears
// the layers.
class SpriteSets : public ::testing::Test {
protected:
    void TearDown() override {
        ClearScene();
        ReleaseAllXmlDocuments();
    }
    // A layer on the stack with sprites of those names.
    Layer* MakeLayer(const std::string& name, const std::vector<std::string>& sprites) {
        auto* layer = new ResourceLayer(name, false);
        for (const std::string& s : sprites) {
            auto* sprite = new Sprite();
            sprite->SetName(s);
            sprite->SetLayer(layer);
            layer->AppendSprite(sprite);
        }
        PushLayer(layer);
        return layer;
    }
    // An entry whose sprite is gone shows as "-", so a hole left in the set makes a comparison
    // fail.
    static std::string Names(const SpriteSet& set) {
        std::string names;
        for (uint32_t i = 0; i < set.Count(); ++i) {
            Sprite* sprite = set.GetEntry(i);
            names += (names.empty() ? "" : " ") + (sprite ? sprite->GetName() : std::string("-"));
        }
        return names;
    }
};

TEST_F(SpriteSets, DuplicatesStandTwiceAndLeaveTogether) {
    Layer* l = MakeLayer("l", {"a", "b"});
    SpriteSet set("s");
    set.Add(l, l->FindSprite("a"));
    set.Add(l, l->FindSprite("b"));
    set.Add(l, l->FindSprite("a"));
    set.Add(l, nullptr);
    EXPECT_EQ(Names(set), "a b a");
    Layer* found = nullptr;
    EXPECT_EQ(set.GetEntry(1, &found), l->FindSprite("b"));
    EXPECT_EQ(found, l);
    // One call removes both entries for a, at positions 0 and 2. The null sprite added above made
    // no entry.
    set.Remove(l->FindSprite("a"));
    EXPECT_EQ(Names(set), "b");
    EXPECT_FALSE(set.Contains(l->FindSprite("a")));
}

TEST_F(SpriteSets, ChangesDuringAnIterationAreDropped) {
    Layer* l = MakeLayer("l", {"a", "b", "c"});
    SpriteSet other("o");
    other.Add(l, l->FindSprite("c"));
    SpriteSet set("s");
    set.Add(l, l->FindSprite("a"));
    set.Add(l, l->FindSprite("b"));
    set.BeginIterate();
    // The lock counts its holders: two BeginIterate calls need two EndIterate calls, so the first
    // one below still leaves the set locked.
    set.BeginIterate();
    // Lambdas without captures convert to plain function pointers, so the sets and the layer come
    // in as arguments. RemoveAllOf is given the set itself, which would empty it if the lock did
    // not hold.
    const std::vector<void (*)(SpriteSet&, Layer*, SpriteSet&)> changes = {
        [](SpriteSet& s, Layer* l, SpriteSet&) { s.Add(l, l->FindSprite("c")); },
        [](SpriteSet& s, Layer* l, SpriteSet&) { s.Remove(l->FindSprite("a")); },
        [](SpriteSet& s, Layer*, SpriteSet& o) { s.AddAll(&o); },
        [](SpriteSet& s, Layer*, SpriteSet&) { s.RemoveAllOf(&s); },
        [](SpriteSet& s, Layer*, SpriteSet&) { s.Clear(); },
    };
    for (auto change : changes) {
        change(set, l, other);
        EXPECT_EQ(Names(set), "a b");
    }
    set.EndIterate();
    EXPECT_TRUE(set.IsLocked());
    set.EndIterate();
    EXPECT_FALSE(set.IsLocked());
    // Shows that the refused changes were not queued either: replayed in order they would end with
    // Clear, and adding c would then give "c" instead of "a b c".
    set.AddAll(&other);
    EXPECT_EQ(Names(set), "a b c");
    set.RemoveAllOf(&other);
    EXPECT_EQ(Names(set), "a b");
    set.Clear();
    EXPECT_TRUE(set.IsEmpty());
}

TEST_F(SpriteSets, DestroyedLayerLeavesTheOthersInOrder) {
    Layer* l1 = MakeLayer("l1", {"a", "b"});
    Layer* l2 = MakeLayer("l2", {"c"});
    SpriteSet set("s");
    set.Add(l1, l1->FindSprite("a"));
    set.Add(l2, l2->FindSprite("c"));
    set.Add(l1, l1->FindSprite("b"));
    set.Add(l2, l2->FindSprite("c"));
    // The entries are a, c, b, c. Those of l1 sit at positions 0 and 2, so the removal has to
    // close gaps between entries that stay, and the duplicate c is kept.
    RemoveLayer(l1);
    EXPECT_EQ(Names(set), "c c");
}

// Under AddressSanitizer: no entry is read after its sprite or layer is gone.
TEST_F(SpriteSets, SpriteDestroyedOnItsOwnLeavesTheSet) {
    Layer* l = MakeLayer("l", {"a", "b"});
    SpriteSet set("s");
    set.Add(l, l->FindSprite("a"));
    set.Add(l, l->FindSprite("b"));
    Sprite* a = l->FindSprite("a");
    // RemoveSprite detaches the sprite without destroying it, which leaves the delete to the test.
    // The layer lives on, so the entry goes on account of the sprite alone.
    l->RemoveSprite(a);
    delete a;
    EXPECT_EQ(Names(set), "b");
}

TEST_F(SpriteSets, LayerDestroyedDuringAnIterationIsSkippedThenCompacted) {
    Layer* l1 = MakeLayer("l1", {"a"});
    Layer* l2 = MakeLayer("l2", {"b"});
    SpriteSet set("s");
    set.Add(l1, l1->FindSprite("a"));
    set.Add(l2, l2->FindSprite("b"));
    set.BeginIterate();
    std::vector<std::string> visited;
    for (uint32_t i = 0; i < set.Count(); ++i) {
        Sprite* sprite = set.EntrySprite(i);
        if (!sprite) continue;
        visited.push_back(sprite->GetName());
        // The sprite of l2 is at index 1. During an iteration its slot is emptied, not erased, so
        // Count stays 2 and the indices keep their meaning; EntrySprite(1) then gives null.
        // EndIterate removes the empty slot.
        if (i == 0) RemoveLayer(l2);  // the entry not yet visited goes
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"a"}));
    EXPECT_EQ(set.Count(), 2u);
    set.EndIterate();
    EXPECT_EQ(Names(set), "a");
}

TEST_F(SpriteSets, DestroyingTheSetFiresFirst) {
    std::vector<SpriteSet*> destroyed;
    // Declared after the vector its callback writes to, so the connection is destroyed before that
    // vector.
    EventConnection watching = EventConnection::Connect<EventDestroyingSpriteSetArgListType>(
        [&](const EventDestroyingSpriteSetArgListType& a) { destroyed.push_back(a.spriteSet); });
    auto* set = new SpriteSet("s");
    WeakHandle<SpriteSet> handle(set);
    delete set;
    // The set is gone by now, so its address is compared but not read through. One event is
    // expected, no more.
    EXPECT_EQ(destroyed, (std::vector<SpriteSet*>{set}));
    EXPECT_EQ(handle.Get(), nullptr);
}

// The element's action set goes to its listed sprites; the sprites of nested sets keep theirs.
TEST_F(SpriteSets, ElementGivesItsListedSpritesItsActionSet) {
    auto* screen = new Screen("scr", false);
    PushLayer(screen);
    for (const char* name : {"a", "b", "c"}) {
        auto* sprite = new Sprite();
        sprite->SetName(name);
        screen->AppendSprite(sprite);
    }
    SpriteSet* inner = screen->CreateSpriteSet("inner");
    inner->Add(screen, screen->FindSprite("c"));
    // Both action sets are built without an element, so the checks at the end tell them apart by
    // address.
    const SharedPtr<ActionSet> hover = ActionSet::Create(nullptr, Context(screen, nullptr));
    const SharedPtr<ActionSet> own = ActionSet::Create(nullptr, Context(screen, nullptr));
    // This has to come before the set is built, since its constructor resolves the name "hover"
    // and hands the result to the sprites.
    screen->DeclareActionSet("hover", hover);
    screen->FindSprite("c")->SetActionSet(own);
    // Entries follow the order of the element, with inner expanded in place: a, then c, then b.
    // The unknown names "nobody" and "none" add nothing.
    SpriteSet set(screen, ParseText(R"(<sprite_set name="outer" action_set="hover">
        <sprite name="a"/><sprite name="nobody"/><set name="inner"/><set name="none"/><sprite name="b"/>
    </sprite_set>)"));
    EXPECT_EQ(set.GetName(), "outer");
    EXPECT_EQ(Names(set), "a c b");
    Layer* layer = nullptr;
    set.GetEntry(1, &layer);
    EXPECT_EQ(layer, screen);
    EXPECT_EQ(screen->FindSprite("a")->GetActionSet().Get(), hover.Get());
    EXPECT_EQ(screen->FindSprite("b")->GetActionSet().Get(), hover.Get());
    EXPECT_EQ(screen->FindSprite("c")->GetActionSet().Get(), own.Get());
}

}  // namespace
}  // namespace orvel
