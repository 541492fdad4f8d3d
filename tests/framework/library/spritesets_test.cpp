// The sprite and sprite-set actions on the reference scene: which sprites
// enable and disable reach, draw redirects, copies, sets built, filled and
// destroyed (also while a walk holds them), and string decoration revealed
// over time, waited for and ended by its sprite's death.
#include "framework/library/actions/spritesets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "../core/frameworkapp.h"
#include "../core/logcapture.h"
#include "framework/core/stringtable.h"
#include "framework/scene/attachedobject.h"
#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/stringsprite.h"
#include "timedfixture.h"

namespace orvel {
namespace {

// Which of a, b, c are enabled, as "abc" with a dash for a disabled one.
std::string Enabled(Layer* layer) {
    // Builds the string in the fixed order a, b, c: with b disabled it reads "a-c". FindSprite's
    // result is used without a null test, so the layer must hold all three names.
    std::string out;
    for (const char* name : {"a", "b", "c"}) out += layer->FindSprite(name)->IsEnabled() ? name : "-";
    return out;
}

struct EnableCase {
    const char* name;
    // One or more elements, put inside a single list. A row with two elements shows how the second
    // works on what the first left.
    const char* list;
    // The expected result in the form that Enabled returns.
    const char* enabled;
};
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

// The scene behind the rows has a as context sprite, the set "ab" of a and b, and a set "empty"
// without members. In the last row the layer disables all three and the set brings back a and b,
// which leaves "ab-".
const EnableCase kEnableCases[] = {
    {"no attributes: the context sprite only", "<disable/>", "-bc"},
    {"a sprite", R"(<disable sprite="b"/>)", "a-c"},
    {"layer: every named sprite, sprite and sprite_set ignored", R"(<disable layer="one" sprite="x" sprite_set="ab"/>)",
     "---"},
    {"a set", R"(<disable sprite_set="ab"/>)", "--c"},
    {"an empty set: nothing", R"(<disable sprite_set="empty"/>)", "abc"},
    {"an unresolved layer: nothing (no fallback to the sprite)", R"(<disable layer="nowhere"/>)", "abc"},
    {"enable after disable", R"(<disable layer="one"/><enable sprite_set="ab"/>)", "ab-"},
};

class EnableCases : public TimedTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnableCases, EnabledSprites) {
    const EnableCase& c = GetParam();
    Screen* screen = BuildLayer<Screen>("one", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/></d>)");
    PushLayer(screen);
    SpriteSet* ab = screen->CreateSpriteSet("ab");
    ab->Add(screen, SpriteOf(screen, "a"));
    ab->Add(screen, SpriteOf(screen, "b"));
    // Created but never filled, so its row tests a set that resolves and has no members, not a
    // name that fails to resolve.
    screen->CreateSpriteSet("empty");
    // Sprite a is the context sprite, which is what a bare disable element falls back to.
    EXPECT_TRUE(ActionList::Run(List(std::string("<l>") + c.list + "</l>"), Context(screen, SpriteOf(screen, "a"))));
    EXPECT_EQ(Enabled(screen), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(SpriteSets, EnableCases, ::testing::ValuesIn(kEnableCases));

TEST_F(TimedTest, DrawWithLayerReplacesAndRemovesTheRedirect) {
    RefLayer* own = Push("own", R"(<d><sprite name="a"/></d>)");
    RefLayer* first = Push("first");
    RefLayer* second = Push("second");
    Sprite* a = SpriteOf(own, "a");
    // The elements below name no sprite, so each of them works on a through this context.
    const Context context(own, a);
    ActionList::Run(List(R"(<l><draw_with_layer layer="first"/></l>)"), context);
    EXPECT_EQ(SpriteDrawRedirectLayer(a), first);
    ActionList::Run(List(R"(<l><draw_with_layer layer="second" above="0"/></l>)"), context);
    // The second redirect takes the place of the first without a removal in between.
    EXPECT_EQ(SpriteDrawRedirectLayer(a), second);
    ActionList::Run(List(R"(<l><draw_with_layer/></l>)"), context);
    EXPECT_FALSE(HasSpriteDrawRedirect(a));
    // A layer that does not resolve also ends the redirect.
    ActionList::Run(List(R"(<l><draw_with_layer layer="first"/><draw_with_layer layer="nowhere"/></l>)"), context);
    // The list first sets a redirect to "first" again. Without that step this check would pass on
    // the state left by the removal above.
    EXPECT_FALSE(HasSpriteDrawRedirect(a));
}

TEST_F(TimedTest, CopySpriteTwiceUnderOneNameDetachesOneAtATime) {
    // The order matters for the index check below: src is 0, host is 1 and last is 2 before the
    // copies are made.
    RefLayer* layer = Push("l", R"(<d><flipbook name="src"/><flipbook name="host"/><flipbook name="last"/></d>)");
    Sprite* host = SpriteOf(layer, "host");
    SpriteOf(layer, "src")->SetPosition(FloatPoint(40, 50));
    // Three sprites here. The counts below are taken relative to it: two more after the copies,
    // then one fewer for each detach.
    const size_t before = layer->GetSprites().size();
    ActionList::Run(List(R"(<l><copy_sprite sprite="src" bind_to="host" name="c"/>)"
                         R"(<copy_sprite sprite="src" bind_to="host" name="c"/></l>)"),
                    Context(layer, nullptr));
    ASSERT_EQ(layer->GetSprites().size(), before + 2);
    // Asserted before GetAttachedObject(0) is called, which needs at least one attachment.
    ASSERT_EQ(host->GetAttachedObjectCount(), 2u);
    // Both right after the host, at the source's position, in the host's layer.
    Sprite* copy = AttachedObject::GetSprite(host->GetAttachedObject(0));
    ASSERT_NE(copy, nullptr);
    // The x of src, not the default position of a new sprite.
    EXPECT_EQ(copy->GetPosition().x, 40.0f);
    // The copies went in at 2 and 3, between host and last, which moved last from 2 to 4.
    EXPECT_EQ(layer->GetSprites()[4], SpriteOf(layer, "last"));
    // Both attachments are called c, and one call ends just one of them. Its copy leaves the layer
    // with it, as the sprite count shows.
    ActionList::Run(List(R"(<l><detach_object sprite="host" name="c"/></l>)"), Context(layer, nullptr));
    EXPECT_EQ(layer->GetSprites().size(), before + 1);
    EXPECT_EQ(host->GetAttachedObjectCount(), 1u);
    ActionList::Run(List(R"(<l><detach_object sprite="host" name="c"/></l>)"), Context(layer, nullptr));
    // Back to the number before the copies: no copy outlives its attachment.
    EXPECT_EQ(layer->GetSprites().size(), before);
    EXPECT_EQ(host->GetAttachedObjectCount(), 0u);
}

TEST_F(TimedTest, SpriteSetsAreCreatedFilledAndDestroyedOnScreensOnly) {
    Screen* screen = BuildLayer<Screen>("one", R"(<d><sprite name="a"/><sprite name="b"/></d>)");
    PushLayer(screen);
    RefLayer* plain = Push("plain", R"(<d><sprite name="p"/></d>)");
    // The add_to_sprite_set elements that name no sprite take a from this context.
    const Context context(screen, SpriteOf(screen, "a"));
    ActionList::Run(
        List(R"(<l><create_sprite_set name="s"/><create_sprite_set layer="plain" name="s"/>)"
             R"(<add_to_sprite_set add_to="s"/><add_to_sprite_set add_to="s"/>)"
             R"(<add_to_sprite_set sprite="plain:p" add_to="s"/><add_to_sprite_set sprite="b" add_to="nowhere"/>)"
             R"(</l>)"),
        context);
    // The creation aimed at the plain layer is refused; only screens take sets by this action.
    EXPECT_EQ(plain->FindSpriteSet("s"), nullptr);
    // Looked up by name because the action, not the test, created the set.
    SpriteSet* set = screen->FindSpriteSet("s");
    ASSERT_NE(set, nullptr);
    // The pair already there is added again; the other layer's sprite keeps its layer.
    ASSERT_EQ(set->Count(), 3u);
    // Entries keep the order of adding, duplicates included: 0 and 1 are a, 2 is p. The b meant
    // for "nowhere" went into no set.
    EXPECT_EQ(set->EntrySprite(1), SpriteOf(screen, "a"));
    Layer* layer = nullptr;
    // GetEntry returns the sprite and writes its layer through the pointer, so a set of one screen
    // can hold a sprite of another layer.
    EXPECT_EQ(set->GetEntry(2, &layer), SpriteOf(plain, "p"));
    EXPECT_EQ(layer, plain);
    // A set into itself doubles once.
    ActionList::Run(List(R"(<l><add_to_sprite_set sprite_set="s" add_to="s"/></l>)"), context);
    // The three entries present at the start are added once each, 3 + 3 = 6. A walk that also took
    // the entries it was adding would not end.
    EXPECT_EQ(set->Count(), 6u);
    // An empty set adds nothing, a set that does not resolve neither.
    ActionList::Run(List(R"(<l><create_sprite_set name="e"/><add_to_sprite_set sprite_set="e" add_to="s"/>)"
                         R"(<add_to_sprite_set sprite_set="none" add_to="s"/></l>)"),
                    context);
    EXPECT_EQ(set->Count(), 6u);
    ActionList::Run(List(R"(<l><destroy_sprite_set sprite_set="s"/><destroy_sprite_set sprite_set="none"/></l>)"),
                    context);
    EXPECT_EQ(screen->FindSpriteSet("s"), nullptr);
    // The set "e" is still there: destroying works by name, and the unresolved "none" touched
    // nothing.
    EXPECT_NE(screen->FindSpriteSet("e"), nullptr);
}

// A list run by an operation of the walk destroys the walked set: it leaves
// the screen at once and lives until the walk ends.
TEST_F(TimedTest, SetDestroyedDuringItsWalkLivesUntilTheWalkEnds) {
    Screen* screen = BuildLayer<Screen>("one", R"(<d><sprite name="a"/><sprite name="b"/><sprite name="c"/></d>)");
    PushLayer(screen);
    SpriteSet* set = screen->CreateSpriteSet("s");
    for (const char* name : {"a", "b", "c"}) set->Add(screen, SpriteOf(screen, name));
    int destroyed = 0;
    // The handler compares the pointer and does not read the set, because the event belongs to the
    // end of the set's life. It captures locals by reference, so the connection must not outlive
    // this function.
    EventConnection destroying = EventConnection::Connect<EventDestroyingSpriteSetArgListType>(
        [&](const EventDestroyingSpriteSetArgListType& args) { destroyed += args.spriteSet == set; });
    // Built ahead of the walk. The trace element behind the destroy shows that the list carries on
    // after the set is gone from the screen.
    SharedPtr<ActionList> destroy = List(R"(<l><destroy_sprite_set sprite_set="s"/><test_trace id="d"/></l>)");
    std::string walked;
    actions::ForEachSetMember(set, [&](Layer*, Sprite* sprite) {
        walked += sprite->GetName();
        // The destroy runs at the first member, so b and c are still to be visited and must be
        // read from the set after it.
        if (sprite->GetName() == "a") {
            ActionList::Run(destroy, Context(screen, sprite));
            EXPECT_EQ(screen->FindSpriteSet("s"), nullptr);
            // Gone by name, yet the destroying event has not fired: that step waits for the walk
            // to finish.
            EXPECT_EQ(destroyed, 0);
        }
    });
    // The remaining members were still delivered, in order, after the destroy.
    EXPECT_EQ(walked, "abc");
    // Fired once, between the end of the walk and here. From now on the set's pointer must not be
    // used.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(TakeTestTrace(), "d");
}

// A set bound to a sprite reads null through its binding once it is destroyed.
TEST_F(TimedTest, BoundSetReadsNullOnceDestroyed) {
    Screen* screen = BuildLayer<Screen>("one", R"(<d><sprite name="a"/></d>)");
    PushLayer(screen);
    screen->CreateSpriteSet("s");
    Sprite* a = SpriteOf(screen, "a");
    ActionList::Run(List(R"(<l><bind_sprite_set sprite_set="s" bind_to="a"/></l>)"), Context(screen, a));
    // The binding has to resolve first; otherwise the null read below would prove nothing.
    ASSERT_NE(a->FindBoundSpriteSet("s", nullptr), nullptr);
    // "a~s" means the set s bound to sprite a. The second element reaches for it right after the
    // destroy in the same list.
    ActionList::Run(List(R"(<l><destroy_sprite_set sprite_set="s"/><disable sprite_set="a~s"/></l>)"),
                    Context(screen, a));
    EXPECT_EQ(a->FindBoundSpriteSet("s", nullptr), nullptr);
    // The disable found no set through the binding and did not fall back to the context sprite,
    // which is a itself.
    EXPECT_TRUE(a->IsEnabled());
}

// --- decorate_string ---

// The application with the core tests' string table: "later" reads "Later text"
// (10 characters) in the font "serif", written from the bundled one.
class DecorateApp : public test::FrameworkAppTest {
protected:
    DecorateApp() : FrameworkAppTest("orveldecorate") {}
    void WriteAssets() override {
        std::filesystem::create_directories(Assets() / "fonts");
        std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec",
                                   Assets() / "fonts/serif.mvec");
    }
    // State shared by the whole process is reset first: old runs, the trace and the time source.
    // UpdateFrameDelta is called once the source is in place, so that the first Frame measures its
    // step from 1000.
    void SetUp() override {
        FrameworkAppTest::SetUp();
        StopAllActionRuns();
        TestTrace().clear();
        gTimedNow = 1000;
        SetFrameworkTimeSource(&TimedNow);
        UpdateFrameDelta();
        StringTable& table = StringTable::Instance();
        ASSERT_TRUE(table.RequestLanguage("en"));
        // At most five load steps, so a table that never finishes fails the assertion below
        // instead of hanging the test.
        for (int i = 0; i < 5 && table.LoadStep(); ++i) {}
        ASSERT_FALSE(table.IsPending());
        layer_ = BuildLayer("l", R"(<d><sprite name="plain"/></d>)");
        PushLayer(layer_);
        // A second layer, so that a list can run in a context other than the layer of the string
        // it decorates.
        other_ = BuildLayer("other", R"(<d><sprite name="x"/></d>)");
        PushLayer(other_);
    }
    // The scene goes first and the runs are stopped next; only then can the live count be expected
    // to be 0. The time source is taken away after that.
    void TearDown() override {
        ClearScene();
        StopAllActionRuns();
        EXPECT_EQ(LiveActionRunCount(), 0u);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        StringTable::Release();
        ReleaseAllXmlDocuments();
        DeleteAllClocks();
        FrameworkAppTest::TearDown();
    }
    // Makes a string sprite on layer_ that shows the key "later". The returned pointer stays
    // usable while the sprite is in the layer; a test that deletes it must remove it from the
    // layer first.
    sprites::String* AddString(const std::string& name) {
        auto* s = new sprites::String(layer_, nullptr, GetClock(CV50::TString()));
        s->SetName(name);
        s->SetLayer(layer_);
        s->SetKey(CV50::TString("later"));
        layer_->AppendSprite(s);
        return s;
    }
    // The next 60 Hz frame: the layer's sprites update, then the runs step.
    void Frame() {
        // 17 ms is a 60 Hz frame of 16.67 ms rounded up to whole milliseconds.
        gTimedNow += 17;
        UpdateFrameDelta();
        // Only layer_ is updated, and it must not be null. The reveal moves on before the runs
        // step, so a run waiting for it sees this frame's progress.
        for (Sprite* sprite : layer_->GetSprites()) sprite->Update();
        UpdateActionRuns();
    }
    static SharedPtr<ActionList> List(const std::string& xml) { return TestList(xml); }

    RefLayer* layer_ = nullptr;
    RefLayer* other_ = nullptr;
};

struct DecorateCase {
    const char* name;
    const char* attributes;
    // Characters per second; compared only in rows that expect decorating.
    float rate;
    bool decorating;
};
void PrintTo(const DecorateCase& c, std::ostream* os) { *os << c.name; }

// A speed above 0 is used as it is. Otherwise the duration sets the rate: 10 characters over 2
// seconds are 5 per second. With neither there is nothing to reveal over time.
const DecorateCase kDecorateCases[] = {
    {"speed 5 and duration 2: the speed", R"(decorate_speed="5" decorate_duration="2")", 5.0f, true},
    {"speed 0, duration 2, 10 characters: 5 per second", R"(decorate_speed="0" decorate_duration="2")", 5.0f, true},
    {"neither: shown at once", "", 0.0f, false},
};

class DecorateCases : public DecorateApp, public ::testing::WithParamInterface<DecorateCase> {};

TEST_P(DecorateCases, Rate) {
    const DecorateCase& c = GetParam();
    sprites::String* s = AddString("s");
    std::u16string text;
    s->GetText(text);
    // The rates in the table are worked out for ten characters, so a different text would make
    // them wrong.
    ASSERT_EQ(text.size(), 10u);
    ActionList::Run(List(std::string(R"(<l><decorate_string string="s" underline="1" )") + c.attributes + "/></l>"),
                    Context(layer_, nullptr));
    EXPECT_EQ(s->IsDecorating(), c.decorating);
    if (c.decorating) {
        EXPECT_FLOAT_EQ(s->GetDecorationRate(), c.rate);
    }
    // Underline is bit value 2. It is set in every row, also where the text is shown at once; the
    // mask leaves out bits that the action does not manage.
    EXPECT_EQ(s->GetStyleFlags() & actions::DecorateString::kDecorationBits, 2u);
}

INSTANTIATE_TEST_SUITE_P(SpriteSets, DecorateCases, ::testing::ValuesIn(kDecorateCases));

TEST_F(DecorateApp, DecorateStringKeepsOtherStyleBits) {
    sprites::String* s = AddString("s");
    // 4 is a style bit outside the decoration bits, 1 is one of them. The action must keep the
    // first and clear the second.
    s->SetStyleFlags(4u | 1u);
    ActionList::Run(List(R"(<l><decorate_string invert="1"/></l>)"), Context(layer_, s));
    // Decoration bits are replaced, not added to: 5 becomes 12, since 1 goes, 4 stays and invert
    // brings 8. No string is named, so the context sprite s was taken.
    EXPECT_EQ(s->GetStyleFlags(), 4u | 8u);
}

TEST_F(DecorateApp, DecorateStringWaitsForTheRevealOrNotAtAll) {
    AddString("s");
    // Unresolved, or not a string sprite: done at once.
    EXPECT_TRUE(ActionList::Run(List(R"(<l><decorate_string string="nobody" wait="1" decorate_speed="1"/>)"
                                     R"(<decorate_string string="plain" wait="1" decorate_speed="1"/></l>)"),
                                Context(layer_, nullptr)));
    // 10 characters at 60 per second: about ten frames.
    EXPECT_FALSE(ActionList::Run(
        List(R"(<l><decorate_string string="s" wait="1" decorate_speed="60"/><test_trace id="e"/></l>)"),
        Context(layer_, nullptr)));
    // Counts frames until the trace element behind the wait has run. TakeTestTrace empties the
    // trace as it reads, and the limit of 60 ends the loop if the wait never does.
    int frames = 0;
    while (TakeTestTrace().empty() && frames < 60) {
        Frame();
        ++frames;
    }
    // A frame reveals 0.017 x 60 = 1.02 characters, so ten characters take about ten frames. The
    // range leaves room for how the first and last frame count.
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 12);
}

TEST_F(DecorateApp, ANegativeDurationDecoratesAtOnce) {
    sprites::String* s = AddString("s");
    // The same string serves all three rounds, so each round also starts from a string that was
    // decorated before.
    for (const char* duration : {"-1", "-0.5", "0"}) {
        SCOPED_TRACE(duration);
        ActionList::Run(List(std::string(R"(<l><decorate_string string="s" wait="1" decorate_duration=")") + duration +
                             R"("/><test_trace id="e"/></l>)"),
                        Context(layer_, nullptr));
        Frame();
        // In spite of wait="1" the element after it has run by the end of one frame. Reading also
        // empties the trace for the next round.
        EXPECT_EQ(TakeTestTrace(), "e");
        EXPECT_FALSE(s->IsDecorating());
    }
}

// The string sprite being revealed dies: the waiting run ends (no use of the
// freed sprite), also when the list runs for another layer; a later sprite
// action on a surviving sprite still gets its turn.
TEST_F(DecorateApp, DecorateStringRunEndsWithItsString) {
    // At one character per second the ten characters need about ten seconds, so the run below is
    // surely still waiting when the sprite goes.
    sprites::String* s = AddString("s");
    EXPECT_FALSE(ActionList::Run(
        List(R"(<l><decorate_string string="l:s" wait="1" decorate_speed="1"/><test_trace id="e"/></l>)"),
        Context(other_, nullptr)));
    // Removal comes first so that the layer no longer holds the pointer when the sprite is
    // deleted.
    layer_->RemoveSprite(s);
    delete s;
    Frame();
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    // And by its layer.
    AddString("t");
    EXPECT_FALSE(ActionList::Run(List(R"(<l><decorate_string string="l:t" wait="1" decorate_speed="1"/></l>)"),
                                 Context(other_, nullptr)));
    RemoveLayer(layer_);
    // Delivers the events still queued after the removal before the runs step again.
    Dispatcher::Instance().ProcessQueue();
    // Frame would walk the sprites of layer_, so from here on the runs are stepped by
    // UpdateActionRuns alone.
    layer_ = nullptr;
    UpdateActionRuns();
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    // The trace element behind the first wait did not run: the list ended with its string and was
    // not carried on.
    EXPECT_EQ(TakeTestTrace(), "");
    EXPECT_TRUE(ActionList::Run(List(R"(<l><fade_alpha sprite="x" alpha="9"/></l>)"), Context(other_, nullptr)));
    // The top byte is the alpha, so 9 shows that the fade finished within the call.
    EXPECT_EQ(other_->FindSprite("x")->GetColor() >> 24, 9u);
}

TEST(SpriteSetActionsRequired, MissingOnesWarnOnceWhenBuilt) {
    XmlNode* root = ParseText(R"(<l><copy_sprite/><create_sprite_set/><destroy_sprite_set/><add_to_sprite_set/></l>)");
    // Starts after parsing, so the warnings counted are those given while the actions are built.
    LogCapture log;
    SharedPtr<ActionList> list = ActionList::Create(root, true);
    // The documents are released while the list is still in use; a built list must not need its
    // XML any more.
    ReleaseAllXmlDocuments();
    // A missing attribute costs a warning, not the action: all four are built.
    EXPECT_EQ(list->Size(), 4u);
    EXPECT_EQ(log.Count("Warning: copy_sprite lacks name"), 1);
    EXPECT_EQ(log.Count("Warning: create_sprite_set lacks name"), 1);
    EXPECT_EQ(log.Count("Warning: destroy_sprite_set lacks sprite_set"), 1);
    EXPECT_EQ(log.Count("Warning: add_to_sprite_set lacks add_to"), 1);
}

}  // namespace
}  // namespace orvel
