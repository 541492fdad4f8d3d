// Value strings and the reference kinds resolved on a stack of test layers.
#include "framework/actions/referencestring.h"

#include <gtest/gtest.h>

#include <ostream>

#include "framework/core/events.h"
#include "framework/scene/marker.h"
#include "framework/state/screen.h"
#include "framework/scene/spritekinds.h"
#include "refscene.h"

namespace orvel {
namespace {

// Checks how reference texts such as "(parent)", "under:u" or "name~a" turn into strings, sprites,
// layers, action lists, action sets, sprite sets and sequences. The value tests build a small
// stack for every table row and compare the evaluated text. The reference tests share a scene
// built in SetUp, where the same item names recur on several layers, so the layer that answers
// reveals the search order. Resolving can also report a layer through an out pointer, and the
// tests check it beside the result. Layers, links and the level layer must be in place before a
// reference is resolved against them.
struct ValueCase {
    const char* text;
    const char* layer;   // the context layer's name, or null
    const char* sprite;  // the context sprite's name, or null
    bool level;          // the level layer set (to "lvl")
    const char* value;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.text << " @" << (c.layer ? c.layer : "-"); }

// The stack is [bottom, mid, top] with "lvl" beside it.
const ValueCase kValueCases[] = {
    {"plain", "mid", nullptr, false, "plain"},
    {"(layer)", "mid", nullptr, false, "mid"},
    {"x(layer)y", "mid", nullptr, false, "xmidy"},
    {"((layer))", "mid", nullptr, false, "(mid)"},
    {"(other)", "mid", nullptr, false, "(other)"},
    {"(parent)", "mid", nullptr, false, "bottom"},
    {"(parent)", "bottom", nullptr, false, ""},
    {"(parent)", nullptr, nullptr, false, ""},
    {"p(parent)", "bottom", nullptr, false, "p(parent)"},
    {"p(parent)", nullptr, nullptr, false, "p(parent)"},
    {"(top)", nullptr, nullptr, false, "top"},
    {"(bottom)", nullptr, nullptr, false, "bottom"},
    {"(level)", nullptr, nullptr, true, "lvl"},
    {"(level)", nullptr, nullptr, false, ""},
    {"a(level)", nullptr, nullptr, false, "a(level)"},
    {"(sprite)", "mid", "s1", false, "s1"},
    {"a(sprite)", "mid", "s1", false, "as1"},
    {"a(sprite)", "mid", nullptr, false, "a(sprite)"},
    {"a(cursor)b", "mid", nullptr, false, "ab"},
    {"(cursor)", "mid", nullptr, false, ""},
    {"(layer)-(top)-(bottom)", "mid", nullptr, false, "mid-top-bottom"},
};

class ValueStrings : public RefSceneTest, public ::testing::WithParamInterface<ValueCase> {};

// A token that finds nothing acts differently alone and inside other text. For the layer "bottom",
// which has no parent, "(parent)" gives an empty string, but "p(parent)" stays exactly as written.
// The cursor token is the exception in the table: "a(cursor)b" becomes "ab", so there it is
// replaced by nothing.
TEST_P(ValueStrings, EvaluateForTheContext) {
    const ValueCase& c = GetParam();
    Push("bottom", R"(<d><sprite name="s1"/></d>)");
    Push("mid", R"(<d><sprite name="s1"/></d>)");
    Push("top");
    RefLayer* level = BuildLayer("lvl");
    // The layer is made resident in every row, even where it is not the level layer. The rows
    // expecting "" for "(level)" therefore show that only SetLevelLayer gives the token a value,
    // not a layer named "lvl" being present.
    AddResidentLayer(level);
    if (c.level) SetLevelLayer(level);
    Layer* layer = c.layer ? FindLayer(c.layer) : nullptr;
    // Bottom and mid both own a sprite "s1", so the lookup has to go through the context layer. A
    // row without a layer gets no sprite either.
    Sprite* sprite = c.sprite && layer ? layer->FindSprite(c.sprite) : nullptr;
    EXPECT_EQ(ValueString(c.text).Evaluate(Context(layer, sprite)), c.value);
}

INSTANTIATE_TEST_SUITE_P(Table, ValueStrings, ::testing::ValuesIn(kValueCases));

// The low bits mark a token that is the whole value, and the same bits shifted left by 8 mark
// tokens inside a longer text. In "((layer))" the outer brackets are plain text, so the token
// counts as embedded. In "(top)(level)" neither token is the whole value, so both flags are
// shifted. An unknown token such as "(other)" sets no flag.
TEST(ValueString, FlagsTellWholeValuesFromEmbeddedTokens) {
    EXPECT_EQ(ValueString("(layer)").GetFlags(), ValueString::kLayer);
    EXPECT_EQ(ValueString("((layer))").GetFlags(), ValueString::kLayer << 8);
    EXPECT_EQ(ValueString("(top)(level)").GetFlags(), (ValueString::kTop | ValueString::kLevel) << 8);
    EXPECT_EQ(ValueString("(other)").GetFlags(), 0);
    EXPECT_TRUE(ValueString("").IsEmpty());
}

TEST(ValueString, ReplaceAllNeverScansWhatItInserted) {
    std::string text = "(layer)(layer)";
    // The replacement contains the searched token itself. A scan that went back over inserted text
    // would find it again without end, so the search must go on behind each insertion; the result
    // 2 counts the tokens of the original text alone.
    EXPECT_EQ(ReplaceAll(text, "(layer)", "L(layer)"), 2u);
    EXPECT_EQ(text, "L(layer)L(layer)");
    std::string none = "abc";
    EXPECT_EQ(ReplaceAll(none, "(layer)", "x"), 0u);
}

TEST(ValueString, TheLevelLayerIsClearedWhenItIsDestroyed) {
    RefLayer* level = BuildLayer("lvl");
    SetLevelLayer(level);
    // This layer was given to neither the stack nor the resident layers, so the test deletes it
    // itself. The level pointer must not outlive it, or a later "(level)" would read freed memory.
    delete level;
    EXPECT_EQ(GetLevelLayer(), nullptr);
}

// The scene of the reference tests: stack [under, menu (a screen), over], topmost "tm",
// resident "gamedata"; the context is (menu, its sprite "name").
class References : public RefSceneTest {
protected:
    // The base class is set up first, then the layers, and the links last, because binding needs
    // the sprites that the definitions create. The list "both" exists on gamedata, under, menu and
    // over, while each "only_" list exists on a single layer. A test can thus tell from the owner
    // which place was searched first and which were searched at all.
    void SetUp() override {
        RefSceneTest::SetUp();
        AddResidentLayer(BuildLayer("gamedata", R"(<d>
            <action_list name="both"/><action_list name="only_res"/><action_set name="set1"/>
            <action_sequence name="seq"/></d>)"));
        // This layer lies directly below menu, which makes it the "(parent)" of the context. It
        // holds "set1", which menu lacks, and has no "seq", which menu has; the set and sequence
        // tests depend on those gaps.
        under = Push("under", R"(<d><sprite name="u"/><sprite name="x"/><sprite name="y"/>
            <action_list name="both"/><action_list name="only_under"/><action_set name="set1"/></d>)");
        // The sprite "under" carries the name of a layer on purpose, so that "(sprite)" can be
        // resolved to a layer through the sprite's name. Only "name" has a child element and so
        // gets an action set of its own; "other" has none.
        menu = BuildLayer<Screen>("menu", R"(<d><sprite name="name"><e gesture="up"/></sprite><sprite name="other"/>
            <marker name="mk"/><sprite name="st" kind="static"/><sprite name="under"/>
            <action_list name="both"/><action_sequence name="seq"/></d>)");
        PushLayer(menu);
        over = Push("over", R"(<d><sprite name="o"/><action_list name="both"/><action_list name="only_over"/>
            <action_set name="set1"/></d>)");
        // The topmost layer has its own slot outside the stack. Its list "only_tm" therefore shows
        // which searches look beyond the stack.
        topmost = BuildLayer("tm", R"(<d><action_list name="only_tm"/></d>)");
        SetTopmostLayer(topmost);
        name = menu->FindSprite("name");
        // name~a is x (bound with its layer), x~b is y; name~lnk is a layer link;
        // name~loose is u bound without a layer.
        name->BindSprite(under, under->FindSprite("x"), "a");
        under->FindSprite("x")->BindSprite(under, under->FindSprite("y"), "b");
        name->BindLayer(over, "lnk");
        name->BindSprite(under, under->FindSprite("u"), "b:c");
        name->BindSprite(nullptr, under->FindSprite("u"), "loose");
        static_cast<sprites::Marker*>(menu->FindSprite("mk"))->SetSprite(menu->FindSprite("st"));
        context = Context(menu, name);
    }

    RefLayer* under = nullptr;
    Screen* menu = nullptr;
    RefLayer* over = nullptr;
    RefLayer* topmost = nullptr;
    Sprite* name = nullptr;
    Context context;
};

TEST_F(References, ObjectRefForms) {
    struct Case {
        const char* text;
        Sprite* sprite;
        Layer* layer;
    };
    // The expected layer is set even where no sprite is found. "name~a~none" fails at its last
    // step and still reports under, the layer reached through "a", while "nosuch" reports menu,
    // where the lookup took place. Only an unknown layer, as in "nolayer:u", or the cursor gives
    // null for both.
    const Case cases[] = {
        {"", name, menu},
        {"(sprite)", name, menu},
        {"other", menu->FindSprite("other"), menu},
        {"under:u", under->FindSprite("u"), under},
        {"(top):o", over->FindSprite("o"), over},
        {"(parent):x", under->FindSprite("x"), under},
        {"name~a", under->FindSprite("x"), under},
        {"name~a~b", under->FindSprite("y"), under},
        {"~a", under->FindSprite("x"), under},
        {"name~a~none", nullptr, under},
        {"name~lnk", nullptr, menu},
        // A sprite link gives its own layer, even none.
        {"name~loose", under->FindSprite("u"), nullptr},
        {"nosuch", nullptr, menu},
        {"nolayer:u", nullptr, nullptr},
        // A ":" after the first "~" belongs to the attachment's name.
        {"name~b:c", under->FindSprite("u"), under},
        {"(cursor):", nullptr, nullptr},
        {"(cursor):arrow", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset is a non-null address that is never dereferenced. Rows expecting a null layer
        // would pass by accident with a null preset if Resolve left the pointer untouched.
        Layer* layer = reinterpret_cast<Layer*>(1);
        EXPECT_EQ(ObjectRef(c.text).Resolve(context, &layer), c.sprite);
        EXPECT_EQ(layer, c.layer);
    }
    EXPECT_TRUE(ObjectRef("").IsEmpty());
    EXPECT_FALSE(ObjectRef("~a").IsEmpty());
    // The text is cut at the first "~" before a scope is looked for. "a~b:c" therefore has no
    // scope, the name "a" and one path step "b:c"; cutting at the colon first would have made
    // "a~b" the scope.
    const ObjectRef colonInPath("a~b:c");
    EXPECT_TRUE(colonInPath.GetScope().IsEmpty());
    EXPECT_EQ(colonInPath.GetName().GetText(), "a");
    ASSERT_EQ(colonInPath.GetPath().size(), 1u);
    EXPECT_EQ(colonInPath.GetPath()[0].GetText(), "b:c");
}

// The found sprite is taken if it has the required type itself, and otherwise a marker's target is
// tried. With the static type "mk" leads to "st", with the region type neither fits and the result
// is null. Type 0 sets no requirement and the marker's own type already fits, so both return the
// marker and not its target.
TEST_F(References, ObjectRefTypedTakesAMarkersTargetOfTheRequiredType) {
    Sprite* st = menu->FindSprite("st");
    const int32_t staticType = GetSpriteTypeIds().staticImage;
    const int32_t regionType = GetSpriteTypeIds().region;
    EXPECT_EQ(ObjectRef("mk", staticType).ResolveTyped(context), st);
    EXPECT_EQ(ObjectRef("mk", regionType).ResolveTyped(context), nullptr);
    EXPECT_EQ(ObjectRef("st", staticType).ResolveTyped(context), st);
    EXPECT_EQ(ObjectRef("st", regionType).ResolveTyped(context), nullptr);
    EXPECT_EQ(ObjectRef("mk", 0).ResolveTyped(context), menu->FindSprite("mk"));
    EXPECT_EQ(ObjectRef("mk", sprites::Marker::TypeId()).ResolveTyped(context), menu->FindSprite("mk"));
    // A marker without a target, or whose target is gone, stands for nothing.
    static_cast<sprites::Marker*>(menu->FindSprite("mk"))->SetSprite(nullptr);
    EXPECT_EQ(ObjectRef("mk", staticType).ResolveTyped(context), nullptr);
}

TEST_F(References, ObjectRefWithoutAContext) {
    Layer* layer = nullptr;
    // This overload takes a layer and a sprite name in place of a context. An empty reference
    // falls back to that name, here "other", looked up on menu.
    EXPECT_EQ(ObjectRef("").Resolve(menu, "other", &layer), menu->FindSprite("other"));
    EXPECT_EQ(layer, menu);
    EXPECT_EQ(ObjectRef("(layer):st").Resolve(menu, "", &layer), menu->FindSprite("st"));
    EXPECT_EQ(ObjectRef("(cursor):").Resolve(menu, "", &layer), nullptr);
    // Converting to a context moves both layer and sprite to the resolved object, so what follows
    // runs for under and "u" and no longer for menu and "name".
    const Context moved = ObjectRef("under:u").ToContext(Context(menu, name, nullptr));
    EXPECT_EQ(moved, Context(under, under->FindSprite("u"), nullptr));
}

TEST_F(References, LayerRefAndCharacterForms) {
    RefLayer* level = BuildLayer("lvl");
    AddResidentLayer(level);
    SetLevelLayer(level);
    struct Case {
        const char* text;
        Context context;
        Layer* layer;
    };
    // "(sprite)" takes the context sprite's name and looks for a layer called that. After a "~"
    // only a layer link counts: "name~lnk" gives over, but "name~a" gives null, because "a" links
    // a sprite, although it was bound together with a layer.
    const Case cases[] = {
        {"", context, menu},
        {"(layer)", context, menu},
        {"(parent)", context, under},
        {"(parent)", Context(under, nullptr), nullptr},
        {"(top)", context, over},
        {"(bottom)", context, under},
        {"(level)", context, level},
        {"(sprite)", Context(menu, menu->FindSprite("under")), under},
        {"(sprite)", Context(menu, nullptr), nullptr},
        {"over", context, over},
        {"gamedata", context, FindLayer("gamedata")},
        {"name~lnk", context, over},
        {"name~a", context, nullptr},
        {"nosuch~lnk", context, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LayerRef(c.text).Resolve(c.context), c.layer);
    }
    EXPECT_EQ(LayerRef("(layer)").Resolve(menu, ""), menu);
    EXPECT_EQ(LayerRef("(sprite)").Resolve(menu, "over"), over);
    EXPECT_EQ(LayerRef("(level)").Resolve(menu, ""), level);

    // Characters: the layer named like the context's layer or sprite, or a token's layer when it is one.
    RefLayer* hero = BuildLayer("hero");
    // From here on hero is also what "(top)" finds, where the table above still got over. The
    // check that "(top)" yields a character therefore has to come after this call. Menu and under
    // are ordinary layers, so "(layer)" and "(bottom)" give null for the reference context.
    AddCharacterLayer(hero);
    EXPECT_EQ(ValueString("").ResolveCharacter(Context(hero, nullptr)), hero);
    EXPECT_EQ(ValueString("(layer)").ResolveCharacter(context), nullptr);
    EXPECT_EQ(ValueString("(layer)").ResolveCharacter(Context()), nullptr);
    EXPECT_EQ(ValueString("(top)").ResolveCharacter(context), hero);
    EXPECT_EQ(ValueString("(bottom)").ResolveCharacter(context), nullptr);
    EXPECT_EQ(ValueString("hero").ResolveCharacter(context), hero);
    EXPECT_EQ(ValueString("(sprite)").ResolveCharacter(Context(menu, nullptr)), nullptr);
}

TEST_F(References, ActionListRefSearchOrder) {
    Layer* gamedata = FindLayer("gamedata");
    // The list comes from gamedata but is attached to a sprite of menu. "~bound" must report menu
    // as owner, so for an attached list the owner is the sprite's layer and not the one that
    // declares the list.
    name->BindActionList(gamedata->FindActionList("only_res"), "bound");
    name->BindLayer(over, "notalist");
    // The global switch is on for the whole table. A row with false that still finds nothing, such
    // as "only_over", proves that the reference's own flag is needed as well.
    SetAllowDefaultGlobal(true);
    struct Case {
        const char* text;
        bool allowDefaultGlobal;
        Context context;
        Layer* owner;  // where the list was found; null for none
    };
    // A plain name is tried on the context's layer, then below it, then on the resident layers, so
    // "only_under" is found from menu but "only_over" is not. A leading ":" starts from the top
    // instead: ":both" gives over even for a context on under. A named layer or a "~" link has no
    // fallback, hence the null for "under:only_res" and "~both".
    const Case cases[] = {
        {"both", false, context, menu},
        {"both", false, Context(under, nullptr), under},
        {"only_under", false, context, under},
        {"only_over", false, context, nullptr},
        {"only_res", false, context, gamedata},
        {"both", false, Context(), gamedata},
        {":both", false, Context(under, nullptr), over},
        {":only_tm", false, context, topmost},
        {"only_tm", false, context, nullptr},
        {"under:both", false, context, under},
        {"under:only_res", false, context, nullptr},
        {"(top):only_over", false, context, over},
        {"~bound", false, context, menu},
        {"name~bound", false, Context(menu, nullptr), menu},
        {"~both", false, context, nullptr},
        {"~notalist", false, context, nullptr},
        // allow_default_global only for elements built with it.
        {"only_over", true, context, over},
        {"only_tm", true, context, topmost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Layer* owner = reinterpret_cast<Layer*>(1);
        const SharedPtr<ActionList> list = ActionListRef(c.text, c.allowDefaultGlobal).Resolve(c.context, &owner);
        EXPECT_EQ(owner, c.owner);
        EXPECT_EQ(list != nullptr, c.owner != nullptr);
    }
    SetAllowDefaultGlobal(false);
    // With the switch off again, the same reference that found over in the table finds nothing.
    // Flag and switch must both be set.
    EXPECT_FALSE(ActionListRef("only_over", true).Resolve(context));
    EXPECT_TRUE(ActionListRef("", false).IsEmpty());
    EXPECT_FALSE(ActionListRef("", false).Run(context, context));
    EXPECT_TRUE(ActionListRef("both", false).Run(context, context));
}

TEST_F(References, AllowDefaultGlobalIsReadFromTheSystemConfiguration) {
    XmlDocumentId document = 0;
    XmlNode* root = ParseText(R"(<c><actions allow_default_global="1"/></c>)", &document);
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(root));
    EXPECT_TRUE(GetAllowDefaultGlobal());
    EXPECT_TRUE(ActionListRef("x", true).IsGlobal());
    // A configuration without the actions element has to turn the switch off. The earlier value
    // must not survive a second load, which is why this one is fired while the switch is still on.
    XmlNode* bare = ParseText("<c/>");
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(bare));
    EXPECT_FALSE(GetAllowDefaultGlobal());
    ReleaseAllXmlDocuments();
}

TEST_F(References, ActionSetSpriteSetAndSequenceRefs) {
    Layer* owner = nullptr;
    EXPECT_EQ(ActionSetRef("*", false).Resolve(context, &owner), name->GetActionSet().Get());
    EXPECT_EQ(owner, menu);
    // The comparison above would also hold if both sides were null, so the set's presence is
    // checked separately.
    EXPECT_TRUE(name->GetActionSet());
    // The context has no sprite here, so the set can only come from the name behind the "*",
    // looked up on the context's layer.
    EXPECT_EQ(ActionSetRef("*name", false).Resolve(Context(menu, nullptr)), name->GetActionSet().Get());
    EXPECT_FALSE(ActionSetRef("*other", false).Resolve(context));
    EXPECT_FALSE(ActionSetRef("*nosuch:x", false).Resolve(context));
    // Menu has no "set1", so the search moves down to under. With ":" it starts at the top and
    // finds over's set, and "menu:set1" stays null because a named layer is not left.
    EXPECT_EQ(ActionSetRef("set1", false).Resolve(context, &owner), under->FindActionSetEntry("set1")->Get());
    EXPECT_EQ(owner, under);
    EXPECT_EQ(ActionSetRef(":set1", false).Resolve(context, &owner), over->FindActionSetEntry("set1")->Get());
    EXPECT_EQ(ActionSetRef("menu:set1", false).Resolve(context), nullptr);
    EXPECT_EQ(ActionSetRef("set1", false).Resolve(Context(), &owner).Get(),
              FindLayer("gamedata")->FindActionSetEntry("set1")->Get());

    // Only a layer with sprite sets (a screen) answers; others give null.
    SpriteSet* group = menu->CreateSpriteSet("group");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(SpriteSetRef("group").Resolve(context, &owner), group);
    EXPECT_EQ(owner, menu);
    EXPECT_EQ(SpriteSetRef("menu:group").Resolve(Context(under, nullptr)), group);
    EXPECT_EQ(SpriteSetRef("group").Resolve(Context(under, nullptr)), nullptr);
    // The set belongs to menu but is bound together with over, and over is what comes back as
    // owner. This differs from an attached action list, which reports the layer of the sprite it
    // hangs on.
    name->BindSpriteSet(group, over, "bound");
    EXPECT_EQ(SpriteSetRef("~bound").Resolve(context, &owner), group);
    EXPECT_EQ(SpriteSetRef("name~bound").Resolve(context, &owner), group);
    EXPECT_EQ(owner, over);

    EXPECT_EQ(ActionSequenceRef("seq").Resolve(context, &owner), menu->FindActionSequenceEntry("seq")->Get());
    // Under has no sequence of this name and is the lowest stack layer, so the resident gamedata
    // answers. With ":" the search starts at the top, passes over, which has none either, and
    // stops at menu.
    EXPECT_EQ(ActionSequenceRef("seq").Resolve(Context(under, nullptr), &owner),
              FindLayer("gamedata")->FindActionSequenceEntry("seq")->Get());
    EXPECT_EQ(ActionSequenceRef(":seq").Resolve(Context(under, nullptr), &owner),
              menu->FindActionSequenceEntry("seq")->Get());
    EXPECT_EQ(ActionSequenceRef("under:seq").Resolve(context), nullptr);
}

}  // namespace
}  // namespace orvel
