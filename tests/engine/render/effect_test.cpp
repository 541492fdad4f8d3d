/*
 * Exercises the base, basic and 2D effect classes without a renderer or device. The setters feed a
 * changed flag that ConsumeChanged reads and clears along the whole chain of next effects, and the
 * blend mode also decides the alpha test. Clone and ResetStates are checked against both the
 * fields and that flag. The last test applies an effect to a bare TRendererImpl and reads the
 * pending state it leaves.
 */
#include "engine/render/effect.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "engine/render/rendererimpl.h"
#include "tests/engine/render/testtexture.h"

namespace CV50 {
namespace {

TEST(TEffect, ChangedFlagRaisedOnlyByRealChangesAndConsumedOnce) {
    TEffect e;
    EXPECT_FALSE(e.ConsumeChanged());
    e.SetBlendMode(2);
    EXPECT_TRUE(e.ConsumeChanged());
    EXPECT_FALSE(e.ConsumeChanged());
    // Same values as before: no change.
    e.SetBlendMode(2);
    // These are the values a new TEffect starts with, so setting them must not raise the flag:
    // cull mode 1, colour write on, depth test off.
    e.SetCullMode(1);
    e.SetColorWrite(true);
    e.SetDepthTest(false);
    EXPECT_FALSE(e.ConsumeChanged());
    e.SetDepthWrite(true);
    EXPECT_TRUE(e.ConsumeChanged());
}

TEST(TEffect, BlendModeSwitchesAlphaTest) {
    struct Case {
        int32_t mode;
        bool alphaTest;
    };
    // Only modes 1 and 5 in this table turn the alpha test off; 6 has it on again, so a test such
    // as "mode above 4" would be wrong.
    const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, true}, {4, true}, {5, false}, {6, true}};
    for (const Case& c : cases) {
        TEffect e;
        e.SetBlendMode(c.mode);
        EXPECT_EQ(e.GetAlphaTest(), c.alphaTest) << "mode " << c.mode;
    }
    TEffect e;
    e.SetBlendMode(1);
    e.ConsumeChanged();
    e.SetBlendMode(0);
    EXPECT_TRUE(e.GetAlphaTest());
    EXPECT_TRUE(e.ConsumeChanged());
}

TEST(TEffect, ChainReportsChangesFurtherDown) {
    auto a = boost::make_shared<TEffect>();
    auto b = boost::make_shared<TEffect>();
    a->SetNext(b);
    EXPECT_TRUE(a->ConsumeChanged());  // setting the next effect is a change
    a->SetNext(b);
    EXPECT_FALSE(a->ConsumeChanged());
    b->SetCullMode(3);
    // The change was made in b but is asked for through a. Consuming it there must clear b's flag
    // too, or the same change would be reported again.
    EXPECT_TRUE(a->ConsumeChanged());
    EXPECT_FALSE(b->IsChanged());
    EXPECT_FALSE(a->ConsumeChanged());
}

TEST(TEffect, KindTestsFollowTheClassTree) {
    T2dEffect e;
    EXPECT_TRUE(e.IsKindOf(T2dEffect::ClassId()));
    EXPECT_TRUE(e.IsKindOf(TBasicEffect::ClassId()));
    EXPECT_TRUE(e.IsOfType(TEffect::ClassId()));
    TBasicEffect b;
    EXPECT_FALSE(b.IsKindOf(T2dEffect::ClassId()));
    EXPECT_EQ(e.GetClassName(), TString("T2dEffect"));
    EXPECT_EQ(b.GetClassName(), TString("TBasicEffect"));
    EXPECT_EQ(TEffect().GetClassName(), TString("TEffect"));
}

TEST(TEffect, CloneCopiesFieldsAndSharesNextAndTexture) {
    auto next = boost::make_shared<TEffect>();
    TTexturePtr texture = boost::make_shared<test::TStubTexture>();
    auto e = boost::make_shared<T2dEffect>();
    e->SetNext(next);
    e->SetBlendMode(5);
    e->SetFilter(0);
    e->SetAddressing(2, 1);
    e->SetTexture(texture);
    TEffectPtr c = e->Clone();
    ASSERT_TRUE(c->IsKindOf(T2dEffect::ClassId()));
    auto* clone = static_cast<T2dEffect*>(c.get());
    EXPECT_EQ(clone->GetNext(), next);
    EXPECT_EQ(clone->GetTexture(), texture);
    EXPECT_EQ(clone->GetBlendMode(), 5);
    EXPECT_FALSE(clone->GetAlphaTest());
    EXPECT_EQ(clone->GetFilter(), 0);
    EXPECT_EQ(clone->GetAddressU(), 2);
    EXPECT_EQ(clone->GetAddressV(), 1);
    EXPECT_TRUE(clone->IsChanged());
    EXPECT_EQ(c->shared_from_this(), c);  // its self link is its own, not the original's
    EXPECT_NE(c.get(), e.get());
}

TEST(TEffect, ResetStatesSetsThe3dDefaultsWithoutAChange) {
    TBasicEffect e;
    // This changes fields, for example cull mode from 1 to 3, yet must leave the flag down, unlike
    // the setters.
    e.ResetStates();
    EXPECT_EQ(e.GetCullMode(), 3);
    EXPECT_TRUE(e.GetDepthTest());
    EXPECT_TRUE(e.GetDepthWrite());
    EXPECT_EQ(e.GetAddressU(), 1);
    EXPECT_EQ(e.GetAddressV(), 1);
    EXPECT_FALSE(e.ConsumeChanged());
    EXPECT_FALSE(TEffect().GetTexture());
}

TEST(TEffect, ApplyWritesThePendingState) {
    TRendererImpl impl;
    T2dEffect e;
    e.SetBlendMode(1);
    e.SetColorWrite(false);
    e.SetAlphaWrite(true);
    e.SetCullMode(2);
    e.SetDepthTest(true);
    e.SetDepthWrite(false);
    e.SetFilter(0);
    e.SetAddressing(1, 2);
    // No draw state is passed: a 2D effect's Apply must work with the implementation alone.
    EXPECT_TRUE(e.Apply(&impl, nullptr));
    const TRenderState& s = impl.GetPendingState();
    EXPECT_EQ(s.blendMode, 1);
    EXPECT_EQ(s.colorWrite, 0);
    EXPECT_EQ(s.alphaWrite, 1);
    EXPECT_EQ(s.alphaReference, 0);  // opaque mode: no alpha test
    EXPECT_EQ(s.cullMode, 2);
    EXPECT_EQ(s.depthTest, 1);
    EXPECT_EQ(s.depthWrite, 0);
    EXPECT_EQ(s.filter, 0);
    EXPECT_EQ(s.addressing[0][0], 1);
    EXPECT_EQ(s.addressing[0][1], 2);

    // Going back to mode 0 turns the alpha test on again, and the pending reference must follow
    // from 0 to 1.
    e.SetBlendMode(0);
    e.Apply(&impl, nullptr);
    EXPECT_EQ(impl.GetPendingState().alphaReference, 1);
}

}  // namespace
}  // namespace CV50
