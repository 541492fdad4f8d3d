// The 3D effects: building from effect messages, reading and writing every
// class's parts, and what Apply puts into the renderer implementation.
#include "engine/render/effect3d.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <string>

#include "engine/p3d/effect.pb.h"
#include "engine/render/renderer.h"
#include "tests/engine/render/spheremesh.h"
#include "tests/engine/render/testtexture.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

// A stub that reports a fixed name, so that an effect holding it can be written to a message by
// name and the message text checked, as with "skin.png" further down.
class TNamedTexture : public test::TStubTexture {
public:
    explicit TNamedTexture(const char* name) : name_(name) {}
    TString GetName() override { return name_; }

private:
    TString name_;
};

class Effect3dFixture : public test::TTextureFixture {
protected:
    Effect3dFixture() : TTextureFixture("hveffect3d-") {}
};

class Effect3dTest : public test::TWithRenderer<Effect3dFixture> {
protected:
    // A texture registered under name, as a loaded texture is.
    TTexturePtr Register(const char* name) {
        // The texture and the manager get the same name. A name written from the texture therefore
        // finds the same object again when the message is read back, and the tests can compare
        // pointers.
        auto texture = boost::make_shared<TNamedTexture>(name);
        manager_->RegisterAsset(TString(name), texture, false);
        return texture;
    }
    // Counts the places in the log where line occurs as a substring. The log grows through a test,
    // so callers compare a count taken before a step with one taken after it, not with zero.
    size_t LogCount(const std::string& line) const {
        const std::string text = Log();
        size_t n = 0;
        // The search resumes one character after the last match, so it moves forward each time and
        // ends at npos.
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    TRendererImpl* Impl() { return renderer_->GetImpl(); }
    // A reference to the renderer's own defaults, not a copy. What a test changes here stays in
    // force for the later Apply calls of the same test until it is changed again.
    TRenderState& Defaults() { return renderer_->GetDrawState()->GetDefaultRenderState(); }
    TDrawState* State() { return renderer_->GetDrawState(); }
};

constexpr const char* kBareBasicLine =
    "An un-subclassed TBasicEffect was found in the p3d file.  TBasicEffects cannot be instantiated.";

// Each row fills a message and gives the class expected from CreateEffectFromProto, the number of
// bare-basic log lines this adds, and optionally a check of the result. The rows cover messages
// with several parts, with one part, and with none that gives an effect.
TEST_F(Effect3dTest, FactoryChoosesTheClassFromTheMostDerivedPart) {
    struct Case {
        const char* what;
        std::function<void(CvProtoBuf::Effect*)> build;
        const char* className;  // null: no effect
        size_t logLines;
        // Runs only when an effect is expected and was built, so it can use the pointer without
        // testing it.
        std::function<void(const TEffectPtr&)> check;
    };
    const Case cases[] = {
        {"inking with 2D",
         [](CvProtoBuf::Effect* m) {
             // Both parts are present and the inking part must win. A factory that looked for the
             // 2D part first would return a T2dEffect here.
             m->mutable_effect_2d();
             m->mutable_inking_effect();
         },
         "TInkingEffect", 0, nullptr},
        {"toon", [](CvProtoBuf::Effect* m) { m->mutable_toon_shading_effect(); }, "TToonShadingEffect", 0, nullptr},
        {"2D", [](CvProtoBuf::Effect* m) { m->mutable_effect_2d(); }, "T2dEffect", 0, nullptr},
        {"abstract only, additive and unculled",
         [](CvProtoBuf::Effect* m) {
             // The message enums and the effect's integers are different numberings: additive must
             // arrive as blend mode 2 and no culling as cull mode 1.
             m->mutable_abstract_effect()->set_blend_mode(CvProtoBuf::BLEND_ADDITIVE);
             m->mutable_abstract_effect()->set_cull_mode(CvProtoBuf::CULL_NONE);
         },
         "TEffect", 0,
         [](const TEffectPtr& e) {
             EXPECT_EQ(e->GetBlendMode(), 2);
             EXPECT_EQ(e->GetCullMode(), 1);
         }},
        {"basic only", [](CvProtoBuf::Effect* m) { m->mutable_basic_effect(); }, nullptr, 1, nullptr},
        {"3D with a 2D next pass",
         [](CvProtoBuf::Effect* m) {
             // The next pass is a whole effect message of its own and goes through the same choice
             // of class, here giving a T2dEffect linked behind the T3dEffect.
             m->mutable_effect_3d();
             m->mutable_next_pass()->mutable_effect_2d();
         },
         "T3dEffect", 0,
         [](const TEffectPtr& e) {
             ASSERT_TRUE(e->GetNext());
             EXPECT_EQ(e->GetNext()->GetClassName(), TString("T2dEffect"));
         }},
        {"3D with a bare basic next pass",
         [](CvProtoBuf::Effect* m) {
             // A next pass that cannot be built is logged once and left out. The outer effect must
             // survive with an empty next link.
             m->mutable_effect_3d();
             m->mutable_next_pass()->mutable_basic_effect();
         },
         "T3dEffect", 1, [](const TEffectPtr& e) { EXPECT_FALSE(e->GetNext()); }},
        {"nothing", [](CvProtoBuf::Effect*) {}, nullptr, 0, nullptr},
        {"a next pass alone", [](CvProtoBuf::Effect* m) { m->mutable_next_pass()->mutable_effect_2d(); }, nullptr, 0,
         nullptr},
        {"3D only: the abstract part's defaults", [](CvProtoBuf::Effect* m) { m->mutable_effect_3d(); }, "T3dEffect", 0,
         [](const TEffectPtr& e) {
             // A new T3dEffect has cull mode 3, render mode 2 and its depth flags on. Reading a
             // message without an abstract part must replace these with the message's defaults:
             // flags off and modes -1, not the constructor's values.
             EXPECT_FALSE(e->GetColorWrite());
             EXPECT_FALSE(e->GetDepthTest());
             EXPECT_FALSE(e->GetDepthWrite());
             EXPECT_EQ(e->GetBlendMode(), -1);
             EXPECT_EQ(e->GetCullMode(), -1);
             EXPECT_EQ(static_cast<T3dEffect*>(e.get())->GetRenderMode(), -1);
         }},
    };
    for (const Case& c : cases) {
        // Lines logged by earlier rows are still in the log, so only the difference counts for
        // this row.
        const size_t before = LogCount(kBareBasicLine);
        CvProtoBuf::Effect m;
        c.build(&m);
        const TEffectPtr e = CreateEffectFromProto(TString("models/a.p3d"), m);
        if (c.className == nullptr) {
            EXPECT_FALSE(e) << c.what;
        } else {
            // ASSERT leaves the test at once on a null effect, because the next lines dereference
            // it.
            ASSERT_TRUE(e) << c.what;
            EXPECT_EQ(e->GetClassName(), TString(c.className)) << c.what;
            if (c.check) c.check(e);
        }
        EXPECT_EQ(LogCount(kBareBasicLine) - before, c.logLines) << c.what;
    }
}

// The message an effect writes, as bytes.
std::string Written(const TEffect& e) {
    CvProtoBuf::Effect m;
    e.ToProto(&m);
    return m.SerializeAsString();
}

// The four colours all differ, so two fields swapped while copying, writing or reading would show
// up in a comparison.
TMaterial SomeMaterial() {
    TMaterial m;
    m.diffuse = TColor(1, 0, 0, 1);
    m.ambient = TColor(0, 1, 0, 1);
    m.specular = TColor(0, 0, 1, 1);
    m.emissive = TColor(1, 1, 1, 0);
    m.power = 8;
    return m;
}

// Relies on a new TLight being enabled, which ConstructionEndsWithThe3dDefaults checks. The x
// value serves as a label by which PendingLights can tell lights apart; z is 1, so the direction
// is not zero even when x is 0.
TLight EnabledLight(float x) {
    TLight l;
    l.direction = {x, 0, 1};
    return l;
}

// Takes one filled-in effect of each concrete class through two copies: message to effect and back
// to message, and Clone. Fields are set away from their defaults where possible, since a field
// that was lost would otherwise still compare equal.
TEST_F(Effect3dTest, EveryClassReadsBackWhatItWritesAndClonesItsFields) {
    const TTexturePtr texture = Register("skin.png");
    const TTexturePtr ramp = Register("ramp.png");
    auto next = boost::make_shared<T2dEffect>();
    next->SetFilter(0);

    auto plain = boost::make_shared<TEffect>();
    plain->SetBlendMode(2);
    plain->SetCullMode(3);
    plain->SetDepthWrite(true);
    plain->SetNext(next);

    auto flat = boost::make_shared<T2dEffect>();
    flat->SetTexture(texture);
    flat->SetFilter(0);
    // U and V differ so that exchanging them is noticed.
    flat->SetAddressing(2, 1);
    flat->SetColorWrite(false);

    auto lit = boost::make_shared<T3dEffect>();
    lit->SetTexture(texture);
    lit->SetMaterial(SomeMaterial());
    lit->SetAmbient(TColor(0.2f, 0.4f, 0.6f, 1));
    lit->SetUseAmbient(true);
    lit->SetRenderMode(1);
    // Slot 2 and not slot 0, so the clone must keep the light's position as well as its value.
    lit->SetLight(2, EnabledLight(1));
    lit->SetNext(next);

    auto ink = boost::make_shared<TInkingEffect>();
    ink->SetMaterial(SomeMaterial());
    ink->SetInkColor(TColor(0, 0, 1, 1));
    ink->SetInkWidth(5);
    ink->SetRenderMode(2);

    auto toon = boost::make_shared<TToonShadingEffect>();
    toon->SetTexture(texture);
    toon->SetRampTexture(ramp);
    toon->SetMaterial(SomeMaterial());
    toon->SetAmbient(TColor(1, 1, 0, 1));
    toon->SetUseAmbient(true);
    toon->SetLight(1, EnabledLight(-1));
    toon->SetBlendMode(1);

    const TEffectPtr effects[] = {plain, flat, lit, ink, toon};
    for (const TEffectPtr& e : effects) {
        CvProtoBuf::Effect m;
        e->ToProto(&m);
        // The container has no folder, so for the basic textures "/skin.png" is tried first. That
        // name is not registered in this test, and the lookup goes on to "skin.png", the object
        // the effect began with.
        const TEffectPtr back = CreateEffectFromProto(TString("a.p3d"), m);
        ASSERT_TRUE(back) << e->GetClassName().CStr();
        EXPECT_EQ(back->GetClassName(), e->GetClassName());
        // The effect read back has a next pass newly built from the message, so its chain is
        // compared by content. The clone below shares the next effect, so there the pointers must
        // match.
        EXPECT_EQ(Written(*back), Written(*e)) << e->GetClassName().CStr();
        EXPECT_EQ(back->GetTexture(), e->GetTexture()) << e->GetClassName().CStr();
        EXPECT_EQ(back->GetBlendMode(), e->GetBlendMode());
        EXPECT_EQ(back->GetAlphaTest(), e->GetAlphaTest());

        const TEffectPtr clone = e->Clone();
        EXPECT_EQ(clone->GetClassName(), e->GetClassName());
        EXPECT_EQ(Written(*clone), Written(*e)) << e->GetClassName().CStr();
        EXPECT_EQ(clone->GetNext(), e->GetNext());
        EXPECT_EQ(clone->GetTexture(), e->GetTexture());
        EXPECT_EQ(clone->GetAlphaWrite(), e->GetAlphaWrite());
    }
    // What the messages do not carry, the clones do.
    const auto litClone = boost::static_pointer_cast<T3dEffect>(lit->Clone());
    // Light 2 was set and must come through enabled; light 0 was not touched and must stay
    // disabled in the clone.
    EXPECT_EQ(litClone->GetLight(2), lit->GetLight(2));
    EXPECT_TRUE(litClone->GetLight(2).enabled);
    EXPECT_FALSE(litClone->GetLight(0).enabled);
    const auto toonClone = boost::static_pointer_cast<TToonShadingEffect>(toon->Clone());
    EXPECT_EQ(toonClone->GetRampTexture(), ramp);
    EXPECT_EQ(toonClone->GetLight(1), toon->GetLight(1));
    const auto inkClone = boost::static_pointer_cast<TInkingEffect>(ink->Clone());
    EXPECT_EQ(inkClone->GetInkWidth(), 5.0f);
    EXPECT_EQ(inkClone->GetInkColor(), TColor(0, 0, 1, 1));

    // The message parts each class writes.
    CvProtoBuf::Effect m;
    toon->ToProto(&m);
    EXPECT_EQ(m.toon_shading_effect().texture_name(), "skin.png");
    EXPECT_EQ(m.toon_shading_effect().second_texture_name(), "ramp.png");
    // Toon shading keeps both texture names in its own part. It is not a kind of TBasicEffect, so
    // no basic part may appear.
    EXPECT_FALSE(m.has_basic_effect());
    // Without this, the toon part would still be in the message while the inking effect's parts
    // are checked.
    m.Clear();
    ink->ToProto(&m);
    // The 3D values belong in the message's top-level 3D part, not in the one nested in the inking
    // part. Render mode 2, set above, is written as Gouraud.
    EXPECT_FALSE(m.inking_effect().has_effect_3d());
    EXPECT_EQ(m.effect_3d().shade_mode(), CvProtoBuf::SHADE_GOURAUD);
    EXPECT_FALSE(m.basic_effect().has_texture_name());
}

// Blend modes 0 to 4 have a message value and survive the round trip. Modes 5, 6 and -1 do not:
// each is written as unset and comes back as -1, so mode 5 is lost and not replaced by a
// neighbouring mode.
TEST_F(Effect3dTest, ValuesOutsideTheMappedSetsAreWrittenAsUnset) {
    struct Case {
        int32_t blend;
        CvProtoBuf::BlendMode written;
        int32_t readBack;
    };
    const Case cases[] = {{0, CvProtoBuf::BLEND_ALPHA, 0},    {1, CvProtoBuf::BLEND_OPAQUE, 1},
                          {2, CvProtoBuf::BLEND_ADDITIVE, 2}, {3, CvProtoBuf::BLEND_INVERSE_MODULATE, 3},
                          {4, CvProtoBuf::BLEND_MODULATE, 4}, {5, CvProtoBuf::BLEND_UNSET, -1},
                          {6, CvProtoBuf::BLEND_UNSET, -1},   {-1, CvProtoBuf::BLEND_UNSET, -1}};
    for (const Case& c : cases) {
        T3dEffect e;
        e.SetBlendMode(c.blend);
        e.SetCullMode(7);
        e.SetFilter(-1);
        // Mode 3 is the one toon shading puts into the renderer. A T3dEffect has no shade mode for
        // it in the message, so it too is written as unset.
        e.SetRenderMode(3);
        CvProtoBuf::Effect m;
        e.ToProto(&m);
        EXPECT_EQ(m.abstract_effect().blend_mode(), c.written) << c.blend;
        EXPECT_EQ(m.abstract_effect().cull_mode(), CvProtoBuf::CULL_UNSET);
        EXPECT_EQ(m.basic_effect().texture_filter(), CvProtoBuf::FILTER_UNSET);
        EXPECT_EQ(m.effect_3d().shade_mode(), CvProtoBuf::SHADE_UNSET);
        // Starts with the constructor's cull mode 3 and render mode 2, so the -1 values below can
        // only come from reading the message.
        T3dEffect back;
        back.FromProto(TString("a.p3d"), m);
        EXPECT_EQ(back.GetBlendMode(), c.readBack) << c.blend;
        EXPECT_EQ(back.GetCullMode(), -1);
        EXPECT_EQ(back.GetFilter(), -1);
        EXPECT_EQ(back.GetRenderMode(), -1);
    }
}

// The names are registered in rival pairs, so that a wrong search order returns the wrong texture
// and not just none. For "skin.png" from "models/a.p3d" both "models/skin.png" and "skin.png"
// exist, and the first must win; from "other/a.p3d" only the second can be found.
TEST_F(Effect3dTest, TextureLookups) {
    const TTexturePtr beside = Register("models/skin.png");
    const TTexturePtr alone = Register("skin.png");
    const TTexturePtr rooted = Register("/rooted.png");
    const TTexturePtr bare = Register("rooted.png");
    struct Case {
        const char* container;
        const char* name;
        bool toon;
        TTexturePtr expected;
    };
    const Case cases[] = {
        {"models/a.p3d", "skin.png", false, beside},  // beside the container first
        {"other/a.p3d", "skin.png", false, alone},    // then the name alone
        {"a.p3d", "rooted.png", false, rooted},       // no folder: "/" and the name
        {"a.p3d", "missing.png", false, nullptr},     // nothing anywhere: no texture, no failure
        {"models/a.p3d", "skin.png", true, alone},    // toon textures: the name alone
    };
    for (const Case& c : cases) {
        CvProtoBuf::Effect m;
        if (c.toon) {
            // Both toon names are the same, so the texture and the ramp go through the same lookup
            // and share one expected result.
            m.mutable_toon_shading_effect()->set_texture_name(c.name);
            m.mutable_toon_shading_effect()->set_second_texture_name(c.name);
        } else {
            // The basic part alone yields no effect, so a 2D part is added to give the factory a
            // class to build.
            m.mutable_effect_2d();
            m.mutable_basic_effect()->set_texture_name(c.name);
        }
        const TEffectPtr e = CreateEffectFromProto(TString(c.container), m);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetTexture(), c.expected) << c.container << " " << c.name;
        if (c.toon) {
            EXPECT_EQ(static_cast<TToonShadingEffect*>(e.get())->GetRampTexture(), c.expected);
        }
    }
}

// A width of 0 that is present in the message must not be taken for a missing one, which would
// leave the default of 3.
TEST_F(Effect3dTest, InkWidthZeroStaysZeroAndAnAbsentNextPassKeepsTheChain) {
    CvProtoBuf::Effect m;
    m.mutable_inking_effect()->set_line_width(0);
    // The bytes are alpha, red, green, blue: FF, 00, FF, 00 gives opaque green, TColor(0, 1, 0,
    // 1).
    m.mutable_inking_effect()->mutable_ink_color()->set_argb(0xFF00FF00u);
    auto ink = boost::make_shared<TInkingEffect>();
    auto next = boost::make_shared<TEffect>();
    ink->SetNext(next);
    // Called on an effect that already has a next pass. The message holds none, and reading it
    // must leave the existing link in place.
    ink->FromProto(TString("a.p3d"), m);
    EXPECT_EQ(ink->GetInkWidth(), 0.0f);
    EXPECT_EQ(ink->GetInkColor(), TColor(0, 1, 0, 1));
    EXPECT_EQ(ink->GetNext(), next);
    // A new inking effect's own defaults.
    EXPECT_EQ(TInkingEffect().GetInkWidth(), 3.0f);
    EXPECT_EQ(TInkingEffect().GetInkColor(), TColor(0, 0, 0, 1));
}

// The constructors must end with the 3D defaults and a lowered changed flag, so that a new effect
// does not report a change nobody made.
TEST_F(Effect3dTest, ConstructionEndsWithThe3dDefaults) {
    T3dEffect lit;
    TInkingEffect ink;
    TToonShadingEffect toon;
    for (const TEffect* e :
         {static_cast<const TEffect*>(&lit), static_cast<const TEffect*>(&ink), static_cast<const TEffect*>(&toon)}) {
        EXPECT_EQ(e->GetCullMode(), 3);
        EXPECT_TRUE(e->GetDepthTest());
        EXPECT_TRUE(e->GetDepthWrite());
        EXPECT_FALSE(e->IsChanged());
    }
    EXPECT_EQ(lit.GetAddressU(), 1);
    EXPECT_EQ(lit.GetRenderMode(), 2);
    // A TLight made on its own is enabled, so the effect has to switch its slots off itself.
    // Otherwise an effect with no lights set would push the renderer's default lights out of the
    // limited slots.
    for (int i = 0; i < T3dEffect::kLights; ++i) EXPECT_FALSE(lit.GetLight(i).enabled);
    // A light of the renderer's own starts enabled.
    EXPECT_TRUE(TLight().enabled);
    EXPECT_TRUE(lit.IsKindOf(TBasicEffect::ClassId()));
    EXPECT_TRUE(ink.IsKindOf(T3dEffect::ClassId()));
    EXPECT_FALSE(toon.IsKindOf(TBasicEffect::ClassId()));
    EXPECT_FALSE(lit.IsKindOf(TInkingEffect::ClassId()));
}

// ---- Apply ----------------------------------------------------------------------------

// The directions' x of the implementation's enabled lights, in slot order;
// -100 for a disabled slot.
std::vector<float> PendingLights(TRendererImpl* impl, size_t slots) {
    std::vector<float> out;
    const auto& lights = impl->GetPendingState().lights;
    // The pending list may be shorter than the slots asked for; the size test comes before the
    // index, and a slot past the end counts as disabled.
    for (size_t i = 0; i < slots; ++i)
        out.push_back(i < lights.size() && lights[i].enabled ? lights[i].direction.x : -100);
    return out;
}

// An effect's enabled lights are packed to the front in slot order, then the enabled default
// lights fill what is left, up to four for T3dEffect and three for toon shading.
TEST_F(Effect3dTest, LightsAreTheEffectsOwnThenTheDefaultsUpToTheLimit) {
    for (int i = 0; i < 5; ++i) Defaults().lights.push_back(EnabledLight(float(10 + i)));
    TLight off = EnabledLight(99);
    off.enabled = false;
    // The defaults are now 10, 99 (off), 11, 12, 13, 14. With no lights of its own, the first
    // effect must skip 99 and stop after four: 10, 11, 12, 13.
    Defaults().lights.insert(Defaults().lights.begin() + 1, off);

    T3dEffect none;
    none.Apply(Impl(), State());
    EXPECT_EQ(PendingLights(Impl(), 4), (std::vector<float>{10, 11, 12, 13}));

    T3dEffect two;
    // Slots 1 and 3 move up to places 0 and 1, and the two places left take the first two
    // defaults, giving 1, 3, 10, 11.
    two.SetLight(1, EnabledLight(1));
    two.SetLight(3, EnabledLight(3));
    two.Apply(Impl(), State());
    EXPECT_EQ(PendingLights(Impl(), 4), (std::vector<float>{1, 3, 10, 11}));

    // After an effect that filled four slots, one with a single light of its
    // own and no defaults lights with that one alone.
    T3dEffect four;
    for (int i = 0; i < 4; ++i) four.SetLight(i, EnabledLight(float(i + 1)));
    // Fills all four slots first, so a light that the next Apply failed to switch off would show
    // as 2, 3 or 4 and not as -100.
    four.Apply(Impl(), State());
    Defaults().lights.clear();
    T3dEffect one;
    one.SetLight(2, EnabledLight(7));
    one.Apply(Impl(), State());
    EXPECT_EQ(PendingLights(Impl(), 4), (std::vector<float>{7, -100, -100, -100}));

    // Toon shading takes three.
    four.Apply(Impl(), State());
    TToonShadingEffect toon;
    for (int i = 0; i < 3; ++i) toon.SetLight(i, EnabledLight(float(20 + i)));
    // Toon shading has slots 0 to 2; an index past them is refused with false.
    EXPECT_FALSE(toon.SetLight(3, EnabledLight(23)));
    toon.Apply(Impl(), State());
    EXPECT_EQ(PendingLights(Impl(), 3), (std::vector<float>{20, 21, 22}));
    EXPECT_EQ(Impl()->GetPendingState().renderMode, 3);
    for (int i = 0; i < 5; ++i) Defaults().lights.push_back(EnabledLight(float(10 + i)));
    // With no lights of its own it takes the first three of the five defaults.
    TToonShadingEffect bare;
    bare.Apply(Impl(), State());
    EXPECT_EQ(PendingLights(Impl(), 3), (std::vector<float>{10, 11, 12}));
}

// T3dEffect writes an ambient colour on each Apply checked here, its own or the renderer's default
// depending on the flag. Toon shading writes one only when its flag is on.
TEST_F(Effect3dTest, AmbientMaterialAndRenderMode) {
    Defaults().ambient = TColor(0.1f, 0.1f, 0.1f, 1);
    const TTexturePtr ramp = Register("ramp.png");

    T3dEffect lit;
    lit.SetMaterial(SomeMaterial());
    lit.SetAmbient(TColor(0.5f, 0, 0, 1));
    lit.SetRenderMode(1);
    EXPECT_TRUE(lit.Apply(Impl(), State()));
    EXPECT_EQ(Impl()->GetPendingState().ambient, TColor(0.1f, 0.1f, 0.1f, 1));  // the flag is off
    EXPECT_EQ(Impl()->GetPendingState().material, SomeMaterial());
    EXPECT_EQ(Impl()->GetPendingState().renderMode, 1);
    EXPECT_EQ(Impl()->GetPendingState().cullMode, 3);
    lit.SetUseAmbient(true);
    lit.Apply(Impl(), State());
    EXPECT_EQ(Impl()->GetPendingState().ambient, TColor(0.5f, 0, 0, 1));

    // Toon shading leaves the ambient colour alone unless its flag is on.
    TToonShadingEffect toon;
    toon.SetAmbient(TColor(0, 0.5f, 0, 1));
    toon.SetRampTexture(ramp);
    // This value is neither the default 0.1 grey nor the effect's green, so finding it unchanged
    // proves that Apply wrote neither of them.
    Impl()->SetAmbient(TColor(0.3f, 0.3f, 0.3f, 1));
    EXPECT_TRUE(toon.Apply(Impl(), State()));
    EXPECT_EQ(Impl()->GetPendingState().ambient, TColor(0.3f, 0.3f, 0.3f, 1));
    EXPECT_EQ(Impl()->GetPendingState().rampTexture, ramp);
    toon.SetUseAmbient(true);
    toon.Apply(Impl(), State());
    EXPECT_EQ(Impl()->GetPendingState().ambient, TColor(0, 0.5f, 0, 1));
}

// Apply returns false here, where the lit and toon effects return true. The first Apply turns the
// effect's own fields into the ink state, which raises the changed flag; a second Apply finds them
// already set and must not raise it again.
TEST_F(Effect3dTest, InkingApplyMakesTheInkStateOnceAndAsksForItsOwnDraw) {
    TInkingEffect ink;
    ink.SetInkColor(TColor(1, 0, 0, 1));
    // Clears the flag after the colour was set, so the one seen after Apply comes from Apply
    // itself.
    ink.ConsumeChanged();
    EXPECT_FALSE(ink.Apply(Impl(), State()));
    EXPECT_TRUE(ink.ConsumeChanged());
    EXPECT_FALSE(ink.Apply(Impl(), State()));
    EXPECT_FALSE(ink.ConsumeChanged());
    const TRenderState& s = Impl()->GetPendingState();
    // The ink state replaces the constructor's cull mode 3 and render mode 2 with 1 and 1. The ink
    // colour goes into both the ambient and the emissive colour.
    EXPECT_EQ(s.renderMode, 1);
    EXPECT_EQ(s.cullMode, 1);
    EXPECT_EQ(s.ambient, TColor(1, 0, 0, 1));
    EXPECT_EQ(s.material.emissive, TColor(1, 0, 0, 1));
    EXPECT_EQ(s.material.power, 0.0f);

    // The same holds when no setter was called: the first Apply raises the flag, the second does
    // not.
    TInkingEffect fresh;
    EXPECT_FALSE(fresh.ConsumeChanged());
    fresh.Apply(Impl(), State());
    EXPECT_TRUE(fresh.ConsumeChanged());
    fresh.Apply(Impl(), State());
    EXPECT_FALSE(fresh.ConsumeChanged());
}

class InkDrawTest : public Effect3dTest {
protected:
    // Draws the sphere through the renderer with a chain of lit then ink, and
    // returns the recorded draws' strides.
    std::vector<uint64_t> DrawStrides(const TVertexSet& set, const uint16_t* indices, uint32_t count,
                                      const TRect& viewport) {
        auto lit = boost::make_shared<T3dEffect>();
        auto ink = boost::make_shared<TInkingEffect>();
        lit->SetNext(ink);
        EXPECT_TRUE(renderer_->BeginDraw());
        EXPECT_TRUE(renderer_->Begin3d());
        renderer_->SetViewport(viewport);
        TMat4 projection = TMat4::Identity();
        // With z = 5 from the world matrix, the mesh's origin gets z = 0.5 and w = 5, so its depth
        // after the divide is 0.1.
        projection.rows[2] = {0, 0, 0.1f, 1};  // w = z: a perspective divide
        projection.rows[3] = {0, 0, 0, 0};
        renderer_->SetProjectionMatrix(projection);
        renderer_->SetViewMatrix(TMat4::Identity());
        renderer_->SetWorldMatrix(TMat4::Translation(0, 0, 5));
        renderer_->SetEffect(lit);
        // Drops the calls made while setting up, so that the list holds what the draw below
        // causes.
        device_->ClearCalls();
        renderer_->DrawIndexedVertices(kPrimTriangleList, set, indices, count);
        renderer_->SetEffect(TEffectPtr());
        // The matrices are back as they were.
        EXPECT_EQ(renderer_->GetProjectionMatrix(), projection);
        EXPECT_EQ(renderer_->GetWorldMatrix(), TMat4::Translation(0, 0, 5));
        std::vector<uint64_t> strides;
        for (const gfx::TRecordedCall& c : device_->Calls()) {
            // Indexed draws are stored as the plain stride, the others as stride * 1000 plus the
            // primitive count. A mesh of 32-byte vertices is 32, and a band of 40 triangles with
            // 24-byte vertices would be 24040. This splits cleanly only while the count is below
            // 1000.
            if (c.name == "DrawIndexedPrimitiveUP") strides.push_back(c.args[6]);
            if (c.name == "DrawPrimitiveUP") strides.push_back(c.args[3] * 1000 + c.args[1]);
        }
        renderer_->End3d();
        renderer_->EndDraw();
        return strides;
    }
};

TEST_F(InkDrawTest, InkDrawsBandsOfNormalSetsOnly) {
    test::TSphereMesh sphere = test::MakeSphere(1, 8, 12);
    const TVertexSet normal = TVertexSet::FromNormalVertices(sphere.vertices.data(), uint32_t(sphere.vertices.size()));
    const std::vector<uint64_t> strides =
        DrawStrides(normal, sphere.indices.data(), uint32_t(sphere.indices.size()), TRect(0, 0, 1024, 768));
    // The mesh once (32-byte vertices), then the bands: 24-byte vertices, two triangles per segment.
    ASSERT_EQ(strides.size(), 2u);
    EXPECT_EQ(strides[0], 32u);
    EXPECT_EQ(strides[1] / 1000, 24u);
    EXPECT_GT(strides[1] % 1000, 0u);
    // The stride's share is a multiple of 1000 and so even; the remainder therefore tells whether
    // the triangle count is even.
    EXPECT_EQ(strides[1] % 2, 0u);

    // Lit vertices have no normals: the ink pass draws nothing over them.
    std::vector<TLitVertex> lit(sphere.vertices.size());
    // Positions and indices are the same as before, so only the vertex format can account for the
    // missing outline.
    for (size_t i = 0; i < lit.size(); ++i)
        lit[i] = {sphere.vertices[i].x, sphere.vertices[i].y, sphere.vertices[i].z, 0xFFFFFFFFu, 0, 0};
    const std::vector<uint64_t> litStrides =
        DrawStrides(TVertexSet::FromLitVertices(lit.data(), uint32_t(lit.size())), sphere.indices.data(),
                    uint32_t(sphere.indices.size()), TRect(0, 0, 1024, 768));
    // This 24 is the mesh itself, whose lit vertices are also 24 bytes. A band would have been
    // stored as 24000 or more, so the two cannot be confused.
    EXPECT_EQ(litStrides, (std::vector<uint64_t>{24u}));

    // An empty viewport shows no outline.
    const std::vector<uint64_t> empty =
        DrawStrides(normal, sphere.indices.data(), uint32_t(sphere.indices.size()), TRect(10, 10, 10, 10));
    // The mesh may or may not be drawn; the loop only demands that no band entry is among the
    // draws.
    for (uint64_t s : empty) EXPECT_EQ(s, 32u);
}

}  // namespace
}  // namespace CV50
