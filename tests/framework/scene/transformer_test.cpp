// Transformers declared in real screens' definition files: matching by the
// item's attributes, the rule's duration, and their end with the screen that
// declared them while sprites of other screens carry them.
#include "framework/scene/transformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/scene/attachedobject.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel {
namespace {

// Fixture that loads the kitchen screen for each test and drives its transformers through the
// attributes of one sprite, item_. The hall is written as well but pushed only by the test that
// needs a second screen.
class TransformerTest : public test::ScreenTest {
protected:
    void WriteAssets() override {
        // The kitchen declares six transformers. The last test counts on that number, so adding or
        // removing one here means changing its count too.
        WriteScreen(
            "kitchen", R"(<plain name="oven"/><plain name="item"/>)",
            R"(<transformer name="atleast"><r input="heat" input_value="3" output="done" output_value="+1"/></transformer>
<transformer name="exact"><r input="heat" input_value="3" exact="1"/></transformer>
<transformer name="star"><r input="*" output="size" input_value="2" output_value="*2" destructive="0"/></transformer>
<transformer name="first"><a input="heat" input_value="1" output="one" token_type="gold" token_modifier="+2"/><b input="heat" input_value="0" output="two"/></transformer>
<transformer name="timed"><r input="heat" time="2" time_modifier="*0.5"/><r input="cold" time="2" time_modifier="-10"/><r input="odd" time="2" time_modifier="*0"/></transformer>
<transformer name="noinput"><r input_value="0"/><r input_value="0"/></transformer>)");
        WriteScreen("hall", R"(<plain name="shelf"/>)");
    }
    // The base SetUp has to run before any screen can be pushed, and item_ is looked up only once
    // its screen is loaded.
    void SetUp() override {
        ScreenTest::SetUp();
        kitchen_ = PushLoaded("kitchen");
        item_ = kitchen_->FindSprite("item");
    }
    // Overwrites heat on item_ and leaves its other attributes as earlier calls set them. An
    // unknown transformer name records a failure and returns false, so the null pointer is not
    // used.
    bool Matches(const char* transformer, float heat, Transformation* out = nullptr) {
        item_->SetAttribute("heat", heat);
        Transformation scratch;
        Transformer* t = FindTransformer(transformer);
        EXPECT_NE(t, nullptr) << transformer;
        return t && t->Match(item_, out ? *out : scratch);
    }

    // Borrowed pointers. The last test deletes the item and removes the kitchen, after which
    // neither may be used.
    Layer* kitchen_ = nullptr;
    Sprite* item_ = nullptr;
};

TEST_F(TransformerTest, AtLeastOrExactlyTheRulesValue) {
    struct Case {
        const char* transformer;
        float heat;
        bool matches;
    };
    for (const Case& c : {Case{"atleast", 2.0f, false}, Case{"atleast", 3.0f, true}, Case{"atleast", 7.5f, true},
                          Case{"exact", 3.0f, true}, Case{"exact", 4.0f, false}, Case{"exact", 2.0f, false}})
        EXPECT_EQ(Matches(c.transformer, c.heat), c.matches) << c.transformer << " " << c.heat;
    // The rule names neither time nor destructive, so this also pins the defaults: duration 0 and
    // reset true. The "+1" modifier turns 4 into 5.
    Transformation t;
    ASSERT_TRUE(Matches("atleast", 3.0f, &t));
    EXPECT_EQ(t.tested, "heat");
    EXPECT_EQ(t.output, "done");
    EXPECT_EQ(t.outputModifier.Apply(4.0f), 5.0f);
    EXPECT_TRUE(t.reset);
    EXPECT_EQ(t.duration, 0u);
    // No match leaves the transformation as it was.
    Transformation untouched;
    untouched.output = "kept";
    EXPECT_FALSE(Matches("exact", 1.0f, &untouched));
    EXPECT_EQ(untouched.output, "kept");
}

TEST_F(TransformerTest, AStarInputTestsAndWritesTheOutput) {
    // A size of 1 is below the rule's 2, so there is no match even though heat, at 5, is above it.
    item_->SetAttribute("size", 1.0f);
    Transformation t;
    EXPECT_FALSE(Matches("star", 5.0f, &t));  // heat is not looked at
    item_->SetAttribute("size", 2.0f);
    ASSERT_TRUE(Matches("star", 0.0f, &t));
    EXPECT_EQ(t.tested, "size");
    EXPECT_EQ(t.output, "size");
    EXPECT_FALSE(t.reset);
}

TEST_F(TransformerTest, TheFirstMatchingRuleWins) {
    Transformation t;
    // Heat 5 satisfies both rules (at least 1, at least 0), so declaration order alone decides.
    ASSERT_TRUE(Matches("first", 5.0f, &t));
    EXPECT_EQ(t.output, "one");
    EXPECT_EQ(t.tokenType, "gold");
    EXPECT_EQ(t.tokenModifier.Apply(1.0f), 3.0f);
    // 0.5 misses the first rule's 1 but reaches the second's 0. The same t is reused, so the match
    // has to overwrite the earlier output.
    ASSERT_TRUE(Matches("first", 0.5f, &t));
    EXPECT_EQ(t.output, "two");
}

TEST_F(TransformerTest, TheDurationIsTheTimeScaledByTheModifiedValue) {
    Transformation t;
    // Heat 4 x 0.5 = 2, times the rule's 2 seconds = 4 seconds, reported in milliseconds.
    ASSERT_TRUE(Matches("timed", 4.0f, &t));
    EXPECT_EQ(t.duration, 4000u);
    // A negative or undefined product gives 0.
    item_->SetAttribute("heat", -1.0f);
    // With heat at -1 the first rule no longer matches and the cold rule is reached: (4 - 10) x 2
    // = -12, which is held at 0 instead of wrapping in the unsigned duration.
    item_->SetAttribute("cold", 4.0f);
    ASSERT_TRUE(FindTransformer("timed")->Match(item_, t));
    EXPECT_EQ(t.tested, "cold");
    EXPECT_EQ(t.duration, 0u);
    // Heat is still -1, so lowering cold as well leaves only the third rule to match.
    item_->SetAttribute("cold", -1.0f);
    item_->SetAttribute("odd", INFINITY);  // infinity x 0
    ASSERT_TRUE(FindTransformer("timed")->Match(item_, t));
    EXPECT_EQ(t.tested, "odd");
    EXPECT_EQ(t.duration, 0u);
}

TEST_F(TransformerTest, ARuleWithoutInputReadsEmptyAndIsReportedWhenRead) {
    Transformation t;
    // Both rules ask for at least 0, which the empty reading meets. Heat plays no part: the result
    // is the same at 0 and at 1.
    ASSERT_TRUE(Matches("noinput", 0.0f, &t));
    EXPECT_EQ(t.tested, "");
    ASSERT_TRUE(Matches("noinput", 1.0f, &t));
    EXPECT_EQ(LogCount("Warning: r lacks input"), 2);  // one per rule
}

TEST_F(TransformerTest, AttachedToASpriteItAnswersForIt) {
    Sprite* oven = kitchen_->FindSprite("oven");
    EXPECT_EQ(GetTransformer(oven), nullptr);
    EXPECT_FALSE(HasTransformation(oven, item_));
    // The transformer comes from the oven while the attributes tested are the item's. The carrier
    // refers to the declared transformer itself, hence the pointer comparison below.
    FindTransformer("atleast")->AttachTo(oven, "t");
    EXPECT_EQ(GetTransformer(oven), FindTransformer("atleast"));
    item_->SetAttribute("heat", 3.0f);
    EXPECT_TRUE(HasTransformation(oven, item_));
    item_->SetAttribute("heat", 1.0f);
    EXPECT_FALSE(HasTransformation(oven, item_));
    EXPECT_EQ(FindTransformer("none"), nullptr);
}

// Under AddressSanitizer: the transformer goes with its screen while a sprite
// of another screen still carries it.
TEST_F(TransformerTest, DestroyingTheScreenRemovesItsTransformersFromEveryCarrier) {
    // The hall is pushed before the counts are taken, so whatever its loading creates is already
    // part of them.
    Layer* hall = PushLoaded("hall");
    Sprite* shelf = hall->FindSprite("shelf");
    const size_t before = TransformerCount();
    const size_t attachedBefore = AttachedObject::LiveCount();
    FindTransformer("atleast")->AttachTo(shelf, "a");
    FindTransformer("exact")->AttachTo(kitchen_->FindSprite("oven"), "b");
    // One carrier goes first: the transformer forgets it.
    FindTransformer("first")->AttachTo(item_, "c");
    // Taking the sprite out of its layer first leaves the delete to the test; the layer must not
    // still list it when it is destroyed.
    kitchen_->RemoveSprite(item_);
    delete item_;
    RemoveLayer(kitchen_);
    EXPECT_EQ(FindTransformer("atleast"), nullptr);
    // All six kitchen transformers go, attached or not.
    EXPECT_EQ(TransformerCount(), before - 6);
    EXPECT_EQ(GetTransformer(shelf), nullptr);
    EXPECT_EQ(shelf->GetAttachedObjectCount(), 0u);
    // The three attachments end in three ways: the shelf's with the transformer, the oven's with
    // its own screen, the item's with the deleted sprite.
    EXPECT_EQ(AttachedObject::LiveCount(), attachedBefore);
}

}  // namespace
}  // namespace orvel
