// The attach, bind and detach, flipbook loading, particle and character actions
// on the reference scene: names and their fallbacks, what the behaviours are
// handed, attribute listeners detached while their event is delivered, and
// waiting runs ended with the objects they wait on.
#include "framework/library/actions/attach.h"

#include <gtest/gtest.h>

#include <ostream>

#include "../core/logcapture.h"
#include "framework/library/actions/flipbookload.h"
#include "framework/behaviours/emitter.h"
#include "framework/behaviours/particlesystem.h"
#include "framework/behaviours/filter.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/character.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/pageplayer.h"
#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "timedfixture.h"

namespace orvel {
namespace {

// The scene has three flipbook sprites, and a_ is the context's sprite unless a test passes
// another. Run acts within the call, but attribute changes reach listeners only at a Tick.
class AttachTest : public TimedTest {
protected:
    void SetUp() override {
        TimedTest::SetUp();
        // The lists trace a letter before they detach anything, so the trace shows who was called.
        // The drop lists detach by fixed name, so drop_self removes its own caller only when that
        // listener is called "one".
        layer_ =
            Push("l", R"(<d><flipbook name="a"/><flipbook name="b"/><flipbook name="c"/>)"
                      R"(<action_list name="count"><test_trace id="n"/></action_list>)"
                      R"(<action_list name="drop_self"><test_trace id="d"/><detach_object name="one"/></action_list>)"
                      R"(<action_list name="drop_two"><test_trace id="x"/><detach_object name="two"/></action_list>)"
                      R"(<action_list name="two"><test_trace id="t"/></action_list></d>)");
        a_ = SpriteOf(layer_, "a");
    }
    // The count is taken after the base teardown, because listeners still attached at the end of a
    // test go with the scene. A leaked listener fails the test here.
    void TearDown() override {
        TimedTest::TearDown();
        EXPECT_EQ(actions::AttachAttributeListener::LiveListeners(), 0u);
    }
    void Run(const std::string& actions, Sprite* sprite = nullptr) {
        ActionList::Run(List("<l>" + actions + "</l>"), Context(layer_, sprite ? sprite : a_));
    }
    // The names of the sprite's attachments, in order.
    static std::string Names(const Sprite* sprite) {
        // An unnamed attachment still adds its separator, so it shows as two blanks in a row: "b",
        // "", "obj" gives "b  obj". An unnamed one in first place leaves no mark.
        std::string out;
        for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i) {
            out += (out.empty() ? "" : " ") + sprite->GetAttachedObject(i)->GetName();
        }
        return out;
    }
    RefLayer* layer_ = nullptr;
    Sprite* a_ = nullptr;
};

// --- attach ---

TEST_F(AttachTest, AttachSpriteAndFlipbookNames) {
    // Without a name, attach_sprite uses the sprite's name and attach_flipbook the object's; with
    // neither object nor name the attachment is unnamed. An explicit name wins over both, and
    // attach_to moves the attachment to another sprite.
    Run(R"(<attach_sprite sprite="b"/><attach_sprite sprite="b" name="named" attach_to="c"/>)"
        R"(<attach_flipbook/><attach_flipbook object="obj" path="nowhere"/><attach_flipbook object="obj" name="n"/>)");
    EXPECT_EQ(Names(a_), "b  obj n");
    EXPECT_EQ(Names(SpriteOf(layer_, "c")), "named");
    // The object whose file cannot be found must not leave a run waiting.
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    Sprite* copy = AttachedObject::GetSprite(a_->GetAttachedObject(0));
    ASSERT_NE(copy, nullptr);
    // attach_sprite attaches a copy, unlike bind_sprite, which links the sprite itself.
    EXPECT_NE(copy, SpriteOf(layer_, "b"));
}

// A sprite made by code has no clock of its own: its carried flipbook runs on
// its layer's clock (it read the missing clock before).
TEST_F(AttachTest, AHostWithoutAClockCarriesItsFlipbookOnItsLayersClock) {
    auto* plain = new Sprite();
    plain->SetName("plain");
    layer_->AppendSprite(plain);
    // The precondition of the test: with a clock of its own the sprite would not need the layer's.
    ASSERT_EQ(plain->GetClock(), nullptr);
    Run(R"(<attach_flipbook name="n"/>)", plain);
    ASSERT_EQ(Names(plain), "n");
    Sprite* carried = AttachedObject::GetSprite(plain->GetAttachedObject(0));
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->GetClock(), layer_->GetClock());
}

// A null mode leaves the attribute out, which differs from an empty one: the first loops, the
// second gives 0.
struct ModeCase {
    const char* mode;
    int32_t bits;
};
TEST_F(AttachTest, AttachFlipbookModes) {
    const ModeCase cases[] = {{nullptr, kPageLoop},        {"page", 0}, {"play_to_page", 0}, {"first", kPageFirst},
                              {"pingpong", kPagePingpong}, {"", 0}};
    for (const ModeCase& c : cases) {
        const std::string xml =
            c.mode ? std::string(R"(<attach_flipbook mode=")") + c.mode + R"("/>)" : std::string("<attach_flipbook/>");
        // The action is built but not run, so GetMode shows what was parsed from the element. The
        // cast below relies on the element being attach_flipbook.
        std::unique_ptr<Action> action(MakeTestAction(xml));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(static_cast<actions::AttachFlipbook*>(action.get())->GetMode(), c.bits) << xml;
    }
}

// Changes are delivered at the Tick. Both hp changes are made before it, yet the list runs once,
// as the listener without persist is detached by its first call.
TEST_F(AttachTest, ListenerRunsOnItsAttributeOnlyAndWithoutPersistOnce) {
    Run(R"(<attach_attribute_listener name="one" attribute="hp" actions="count" persist="0"/>)");
    a_->SetAttribute("mp", 1);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "");
    a_->SetAttribute("hp", 1);
    a_->SetAttribute("hp", 2);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "n");
    EXPECT_EQ(a_->GetAttachedObjectCount(), 0u);
}

TEST_F(AttachTest, ListenersRunInSubscriptionOrderAndOneDetachedByAListIsNeverCalledAgain) {
    // "one" detaches itself through its list, "x" detaches "two" before it is called.
    Run(R"(<attach_attribute_listener name="one" attribute="hp" actions="drop_self"/>)"
        R"(<attach_attribute_listener name="zero" attribute="hp" actions="drop_two"/>)"
        R"(<attach_attribute_listener name="two" attribute="hp" actions="two"/>)"
        R"(<attach_attribute_listener name="three" attribute="hp" actions="count"/>)");
    // "one" traces d and detaches itself, "zero" traces x and detaches "two" before its turn, and
    // "three" still runs: "d x n". Removing entries during delivery must neither skip nor repeat
    // the others.
    a_->SetAttribute("hp", 1);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "d x n");
    EXPECT_EQ(Names(a_), "zero three");
    // The second change finds "zero" and "three" only. Detaching "two" again does nothing, so the
    // trace is "x n".
    a_->SetAttribute("hp", 2);
    Tick();
    EXPECT_EQ(TakeTestTrace(), "x n");
}

// A listener's list waits; its sprite dies: the run ends although it has no layer.
TEST_F(AttachTest, ListenerRunEndsWithItsSprite) {
    // The wait with count -1 never finishes by itself, so the run can end only because its sprite
    // is gone.
    RefLayer* other = Push("o", R"(<d><sprite name="s"/>)"
                                R"(<action_list name="waits"><test_wait id="w" count="-1"/></action_list></d>)");
    Sprite* s = SpriteOf(other, "s");
    ActionList::Run(List(R"(<l><attach_attribute_listener name="w" attribute="hp" actions="o:waits"/></l>)"),
                    Context(other, s));
    s->SetAttribute("hp", 1);
    Tick();
    // Active and pending runs are added up because it does not matter here which of the two the
    // waiting run is in.
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 1u);
    // The sprite leaves its layer before it is deleted, so the layer does not keep a pointer to
    // it. The run is checked only after the Tick that follows.
    other->RemoveSprite(s);
    delete s;
    Tick();
    EXPECT_EQ(ActiveActionRunCount() + PendingActionRunCount(), 0u);
    // Empties what the wait has traced, so it does not turn up in a later test.
    TakeTestTrace();
}

// What the factory of the "glowish" kind was handed.
struct FilterCall {
    // The context is kept by value, so it can be compared after the factory call has returned.
    Context context;
    std::string extra;
    int calls = 0;
};
// The factory lambda captures nothing and reports through this global, which the test resets
// before use.
FilterCall gFilterCall;

TEST_F(AttachTest, FilterAndModifierAreHandedTheirArguments) {
    gFilterCall = FilterCall();
    // Both pointers are checked before use, and an absent element leaves extra empty. The filter
    // returned here is the one that ends up attached to a_.
    RegisterFilterFactory("glowish", [](const Context* context, const XmlNode* element) -> Filter* {
        ++gFilterCall.calls;
        gFilterCall.context = context ? *context : Context();
        gFilterCall.extra = element ? element->GetAttributeOr("extra", "") : "";
        return new Filter;
    });
    // The element copy lives with the action.
    SharedPtr<ActionList> list = List(R"(<l><attach_filter filter="glowish" name="g" extra="7"/>)"
                                      R"(<attach_filter sprite="nobody" filter="glowish"/>)"
                                      R"(<attach_modifier modifier="nonesuch" name="m"/></l>)");
    ActionList::Run(list, Context(layer_, a_));
    // Only the first filter reaches the factory: the second names a sprite that does not exist.
    // The unknown modifier attaches nothing either, so "g" is the only name.
    EXPECT_EQ(gFilterCall.calls, 1);
    EXPECT_EQ(gFilterCall.extra, "7");
    EXPECT_EQ(gFilterCall.context, Context(layer_, a_));
    EXPECT_EQ(Names(a_), "g");
    EXPECT_NE(GetFilter(a_->GetAttachedObject(0)), nullptr);
    // The factory table is shared by the whole process, so the test kind is taken out again.
    FilterFactoryTable().erase("glowish");
}

TEST_F(AttachTest, AttachEmitterNeedsADeclaredTemplateAndADisplay) {
    char declaration[] = R"(<emitter_template name="sparks" file="sparks"/>)";
    XmlNode* e = ParseText(declaration);
    std::string name;
    // The declaration is read before the documents are released, because e points into one of
    // them.
    DeclareEmitter(e, layer_, name);
    ReleaseAllXmlDocuments();
    Run(R"(<attach_emitter emitter="sparks" display="nobody" name="e1"/>)"
        R"(<attach_emitter emitter="undeclared" display="b" name="e2"/>)"
        R"(<attach_emitter emitter="sparks" display="b" name="e3" lifetime="2" active_time="1" radius="5" visible="0"/>)");
    // "e1" fails on its display and "e2" on its template, so only the third is attached. The
    // assertion guards the index used next.
    ASSERT_EQ(Names(a_), "e3");
    EmitterInstance* instance = GetEmitterInstance(a_->GetAttachedObject(0));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetDisplay(), SpriteOf(layer_, "b"));
    // Times are given in seconds and held in milliseconds: a lifetime of 2 becomes 2000 and an
    // active_time of 1 becomes 1000.
    EXPECT_EQ(instance->life, 2000u);
    EXPECT_EQ(instance->activeTime, 1000u);
    EXPECT_FALSE(instance->visible);
    EXPECT_FLOAT_EQ(instance->radius, 5.0f);
    EXPECT_TRUE(instance->active);
    // Activating an active emitter keeps its counters.
    instance->hasLastTime = instance->hasLastEmission = true;
    // Arbitrary marks, 5 and 7, that a restart of the emitter would wipe out.
    instance->lastTime = 5;
    instance->lastEmission = 7;
    Run(R"(<activate_emitter name="e3"/>)");
    EXPECT_TRUE(instance->hasLastTime);
    EXPECT_TRUE(instance->hasLastEmission);
    EXPECT_EQ(instance->lastTime, 5u);
    EXPECT_EQ(instance->lastEmission, 7u);
    // Deactivation reaches the emitter only; another kind of attachment is left alone.
    Run(R"(<attach_attribute_listener name="l" attribute="hp" actions="count"/>)"
        R"(<deactivate_emitter name="l"/><deactivate_emitter name="none"/><deactivate_emitter name="e3"/>)");
    // Deactivation stops the emitter but leaves it attached, so it can be activated again by name.
    EXPECT_FALSE(instance->active);
    EXPECT_EQ(Names(a_), "e3 l");
    Run(R"(<activate_emitter name="e3"/>)");
    EXPECT_TRUE(instance->active);
    // The emitter is detached before the definitions are deleted, so the instance made from
    // "sparks" does not outlast its template on this sprite.
    a_->DetachByName("e3");
    a_->DetachByName("l");
    DeleteEmitterDefinitions();
}

// The count is compared with its value before the run, so instances that already exist do not
// matter. An empty name and an unknown sprite each keep a system from being made.
TEST_F(AttachTest, AddParticleSystemWithAnEmptyNameCreatesNothing) {
    const size_t before = ParticleSystemInstanceCount();
    Run(R"(<add_particlesystem template="nofile" name="" sprite="a" draw_in_front="1"/>)"
        R"(<add_particlesystem template="nofile" name="n" sprite="nobody"/><activate_particlesystem name=""/>)");
    EXPECT_EQ(ParticleSystemInstanceCount(), before);
}

// --- bind and detach ---

TEST_F(AttachTest, BindNamesFallBackToTheBoundObjects) {
    // The second layer supplies a screen and a sprite set, so bindings across layers can be tested
    // from the context of layer_.
    Screen* screen = BuildLayer<Screen>("scr", R"(<d><sprite name="m"/></d>)");
    PushLayer(screen);
    screen->CreateSpriteSet("set");
    Run(R"(<bind_sprite sprite="b"/><bind_sprite sprite="c" name="cc"/><bind_layer layer="scr"/>)"
        R"(<bind_sprite_set sprite_set="scr:set"/><bind_action_list action_list="count" name="al"/>)"
        R"(<bind_sprite sprite="nobody"/><bind_layer layer="nowhere"/>)");
    // Each binding without a name takes that of its target: the sprite, the layer, or the set
    // without its "scr:" prefix. The two unresolved targets leave no attachment.
    EXPECT_EQ(Names(a_), "b cc scr set al");
    // The form "a~b" looks on sprite a for the attachment called b and yields what it is bound to,
    // whether sprite, layer or action list.
    EXPECT_EQ(ObjectRef("a~b").Resolve(Context(layer_, nullptr)), SpriteOf(layer_, "b"));
    EXPECT_EQ(ObjectRef("a~cc").Resolve(Context(layer_, nullptr)), SpriteOf(layer_, "c"));
    EXPECT_EQ(LayerRef("a~scr").Resolve(Context(layer_, nullptr)), screen);
    EXPECT_TRUE(ActionListRef("a~al", false).Run(Context(layer_, nullptr), Context(layer_, nullptr)));
    EXPECT_EQ(TakeTestTrace(), "n");
    // The bound layer goes: the binding reads null.
    RemoveLayer(screen);
    Tick();
    EXPECT_EQ(LayerRef("a~scr").Resolve(Context(layer_, nullptr)), nullptr);
}

TEST_F(AttachTest, BindActionListOnASetSharesOneList) {
    Screen* screen = BuildLayer<Screen>("scr", R"(<d><sprite name="m"/><sprite name="k"/>)"
                                               R"(<action_list name="shared"><test_trace id="s"/></action_list></d>)");
    PushLayer(screen);
    SpriteSet* set = screen->CreateSpriteSet("both");
    set->Add(screen, SpriteOf(screen, "m"));
    set->Add(screen, SpriteOf(screen, "k"));
    // The action names a set and the context has no sprite, so the binding has to reach every
    // member of the set.
    ActionList::Run(List(R"(<l><bind_action_list action_list="shared" sprite_set="both" name="x"/></l>)"),
                    Context(screen, nullptr));
    const SharedPtr<ActionList>& m = AttachedObject::GetActionList(SpriteOf(screen, "m")->FindAttachedObject("x"));
    const SharedPtr<ActionList>& k = AttachedObject::GetActionList(SpriteOf(screen, "k")->FindAttachedObject("x"));
    // Two null lists would compare equal below, so one of them has to be there first.
    ASSERT_TRUE(m);
    EXPECT_EQ(m.Get(), k.Get());
    EXPECT_EQ(m.Get(), screen->FindActionList("shared").Get());
}

TEST_F(AttachTest, DetachObjectByNameBySpriteAndByTheContextSprite) {
    Sprite* b = SpriteOf(layer_, "b");
    Sprite* c = SpriteOf(layer_, "c");
    // Builds the links x to b, x to c, y to c and z to b, in that order, so both a name and a
    // target sprite occur twice.
    Run(R"(<bind_sprite sprite="b" name="x"/><bind_sprite sprite="c" name="x"/><bind_sprite sprite="c" name="y"/>)"
        R"(<bind_sprite sprite="b" name="z"/>)");
    // Only the first attachment with the name goes: the x to b. The remaining x is the one linked
    // to c, as the next checks show.
    Run(R"(<detach_object sprite="a" name="x"/>)");
    EXPECT_EQ(Names(a_), "x y z");
    EXPECT_EQ(AttachedObject::GetSprite(a_->GetAttachedObject(0)), c);
    // By target, too, only the first match goes: x is removed, while y stays although it is linked
    // to c as well.
    Run(R"(<detach_object sprite="a" detach_sprite="c"/>)");
    EXPECT_EQ(Names(a_), "y z");
    // Neither: the context's sprite (b) is the one whose link goes.
    Run(R"(<detach_object sprite="a"/><detach_object sprite="a" name="none"/>)", b);
    // Of y and z only z is linked to b, so y remains. The unknown name removes nothing.
    EXPECT_EQ(Names(a_), "y");
}

// --- flipbook loading ---

// Data whose file cannot be had is done loading at once: both actions finish
// in their first call; set_flipbook installs it, keeps the mode without one,
// and an empty object clears the data.
TEST_F(AttachTest, SetFlipbookWithoutAndWithAnObject) {
    auto* a = static_cast<sprites::Flipbook*>(a_);
    // Pingpong is set beforehand so that a mode kept by set_flipbook can be told from one it has
    // replaced.
    a->SetMode(kPagePingpong, &EaseLinear, false);
    EXPECT_TRUE(ActionList::Run(List(R"(<l><set_flipbook object="thing" path="nowhere"/></l>)"), Context(layer_, a)));
    // The data is installed although its file cannot be found; it still carries the object's name.
    ASSERT_TRUE(a->GetData());
    EXPECT_EQ(a->GetData()->GetObject(), "thing");
    EXPECT_EQ(a->GetMode(), kPagePingpong);
    EXPECT_TRUE(ActionList::Run(List(R"(<l><set_flipbook object="thing" path="nowhere" mode="first"/></l>)"),
                                Context(layer_, a)));
    // Here the element gives a mode, so the earlier one is replaced.
    EXPECT_EQ(a->GetMode(), kPageFirst);
    EXPECT_TRUE(ActionList::Run(List(R"(<l><set_flipbook/><test_trace id="e"/></l>)"), Context(layer_, a)));
    // The empty element clears the data and the list goes on to its trace within the same call.
    EXPECT_FALSE(a->GetData());
    EXPECT_EQ(TakeTestTrace(), "e");
    // Not a flipbook: nothing.
    RefLayer* other = Push("o", R"(<d><sprite name="s"/></d>)");
    // The context's sprite is a plain one, so set_flipbook has nothing to install on. Both actions
    // must still finish at once and not hold up the list.
    EXPECT_TRUE(ActionList::Run(List(R"(<l><set_flipbook object="thing"/><cache_object object="thing" lock="1"/></l>)"),
                                Context(other, SpriteOf(other, "s"))));
}

// No scene is needed, because the warnings come while the list is built and nothing is run.
TEST(AttachActionsRequired, MissingOnesWarnOnceWhenBuilt) {
    XmlNode* root = ParseText(
        R"(<l><attach_sprite/><attach_attribute_bar/><attach_attribute_listener/><attach_filter/><attach_modifier/>)"
        R"(<attach_emitter/><attach_transformer/><attach_control/><attach_in_layer_filter/><bind_layer/>)"
        R"(<bind_sprite_set/><bind_action_list/><add_particlesystem/><add_character/><character_anim/></l>)");
    // The capture starts right before the list is created, so it sees the warnings of that step
    // alone.
    LogCapture log;
    SharedPtr<ActionList> list = ActionList::Create(root, true);
    ReleaseAllXmlDocuments();
    // All 15 elements become actions even though their attributes are missing; a warning does not
    // drop the action.
    EXPECT_EQ(list->Size(), 15u);
    for (const char* line :
         {"attach_sprite lacks sprite", "attach_attribute_bar lacks attribute", "attach_attribute_listener lacks name",
          "attach_attribute_listener lacks attribute", "attach_attribute_listener lacks actions",
          "attach_filter lacks filter", "attach_modifier lacks modifier", "attach_emitter lacks emitter",
          "attach_transformer lacks transformer", "bind_layer lacks layer", "bind_sprite_set lacks sprite_set",
          "bind_action_list lacks action_list", "bind_action_list lacks name", "add_particlesystem lacks template",
          "add_particlesystem lacks name", "add_particlesystem lacks sprite", "add_character lacks character",
          "character_anim lacks anim"}) {
        // An element lacking several attributes gives one line for each, as
        // attach_attribute_listener does with three. The count of exactly 1 also rules out
        // repeats.
        EXPECT_EQ(log.Count(std::string("Warning: ") + line), 1) << line;
    }
    EXPECT_EQ(log.Count("attach_control lacks"), 0);
}

// --- characters ---

TEST_F(AttachTest, AddCharacterFiresWithNeitherLayerNorSpriteAndTheCharacterExists) {
    // Both start out as non-null test pointers, so reading null afterwards proves that the handler
    // ran and was given null.
    Layer* seenLayer = TestLayer(1);
    Sprite* seenSprite = TestSprite(1);
    EventConnection seen =
        EventConnection::Connect<EventAddCharacterArgListType>([&](const EventAddCharacterArgListType& args) {
            seenLayer = args.layer;
            seenSprite = args.sprite;
        });
    // The context does have a layer and a sprite, but without a sprite attribute neither is passed
    // on. The event arrives within the call, with no tick in between.
    Run(R"(<add_character character="hero"/>)");
    EXPECT_EQ(seenLayer, nullptr);
    EXPECT_EQ(seenSprite, nullptr);
    Layer* hero = FindCharacter("hero");
    ASSERT_NE(hero, nullptr);
    // Naming a sprite sends it along together with its layer.
    Run(R"(<add_character character="other" sprite="b" bind_name="bound"/>)");
    EXPECT_EQ(seenLayer, layer_);
    EXPECT_EQ(seenSprite, SpriteOf(layer_, "b"));
    // Without `character`, the one named like the context's layer.
    ActionList::Run(List(R"(<l><character_physics particle="1"/></l>)"), Context(hero, nullptr));
    // The cast relies on the layer found by FindCharacter being a Character.
    EXPECT_TRUE(static_cast<Character*>(hero)->GetParticleControl());
    // The character attribute picks the hero although the context's layer is another one, and
    // leaving out particle turns the control off.
    ActionList::Run(List(R"(<l><character_physics character="hero"/></l>)"), Context(layer_, nullptr));
    EXPECT_FALSE(static_cast<Character*>(hero)->GetParticleControl());
    // Before it has loaded the command is kept for its figure, not dropped.
    LogCapture log;
    ActionList::Run(List(R"(<l><character_anim anim="wave"/></l>)"), Context(hero, nullptr));
    EXPECT_EQ(log.Count("Warning:"), 0);
    // The animation command is queued on the character without a warning, so exactly one is
    // pending.
    EXPECT_EQ(static_cast<Character*>(hero)->PendingCommandCount(), 1u);
}

}  // namespace
}  // namespace orvel
