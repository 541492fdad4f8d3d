// The lerp filter's outputs outside the sprite: the speed of the emitter the
// carrier holds (found again once replaced) and the item volumes of waves and
// streams on the null sound output.
#include <gtest/gtest.h>

#include "emitterfixture.h"
#include "framework/actions/context.h"
#include "framework/behaviours/filter.h"
#include "tests/framework/sound/audiofixture.h"

namespace orvel {
namespace {

XmlNode* Settings(const std::string& xml) {
    XmlNode* e = ParseText(xml);
    EXPECT_NE(e, nullptr) << xml;
    return e;
}

class LerpEmitterSpeed : public test::EmitterFixture {
protected:
    void WriteAssets() override {
        WriteAsset("emitters/steady.oem", R"(<e><particles max="4"/><emit speed="40"/></e>)");
    }
};

TEST_F(LerpEmitterSpeed, SpeedsResolveOncePerInstanceFound) {
    // Before any emitter: the filter keeps looking and changes nothing.
    ASSERT_NE(AttachFilterToSprite(emitting_, "lerp",
                                   Settings(R"(<f attribute="v" min_emit_speed="*0.5" max_emit_speed="*2"/>)"), "l",
                                   Context(layer_.get(), emitting_)),
              nullptr);
    emitting_->SetAttribute("v", 0.5f);
    emitting_->Draw();
    EmitterInstance* first = Attach("steady");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->baseSpeed, 40.0f);
    emitting_->Draw();
    EXPECT_FLOAT_EQ(first->baseSpeed, 50.0f);  // 20 + (80 - 20) / 2
    // The speeds stay those of the instance as found, not of its changed speed.
    emitting_->SetAttribute("v", 1.0f);
    emitting_->Draw();
    EXPECT_FLOAT_EQ(first->baseSpeed, 80.0f);
    // The emitter is replaced: the new one is found and its speed read afresh.
    ASSERT_TRUE(emitting_->DetachByName("emitter"));
    EmitterInstance* second = Attach("steady");
    ASSERT_NE(second, nullptr);
    emitting_->SetAttribute("v", 0.0f);
    emitting_->Draw();
    EXPECT_FLOAT_EQ(second->baseSpeed, 20.0f);
    // The held emitter goes first; the filter only looks again.
    ASSERT_TRUE(emitting_->DetachByName("emitter"));
    emitting_->Draw();
    ReleaseAllXmlDocuments();
}

class LerpVolumes : public test::AudioFixture {};

TEST_F(LerpVolumes, TheItemVolumesFollowTheAttribute) {
    Layer* layer = NewLayer("l");
    Declare(layer, R"(<l><wave name="hum" file="hum" loop="1"/><stream name="voice" file="voice" loop="1"/></l>)");
    ASSERT_TRUE(PlayWave(CV50::TString("hum")));
    SharedPtr<Stream> voice = PlayLoop("voice", 0, nullptr);
    Sprite sprite;
    ASSERT_NE(
        AttachFilterToSprite(&sprite, "lerp",
                             Settings(R"(<f attribute="v" max="10" wave="hum" stream="voice" start_volume="51"/>)"),
                             "l", Context(layer, &sprite)),
        nullptr);
    struct Row {
        float value;
        float volume;
    } rows[] = {{0.0f, 51.0f / 255.0f}, {10.0f, 1.0f}, {5.0f, 153.0f / 255.0f}};
    for (const Row& row : rows) {
        sprite.SetAttribute("v", row.value);
        sprite.Draw();
        EXPECT_EQ(Level(FindWave("hum")->Instances()[0]), Law(row.volume)) << row.value;
        EXPECT_EQ(StreamLevel(FindStream("voice")), Law(row.volume)) << row.value;
    }
    ReleaseAllXmlDocuments();
}

}  // namespace
}  // namespace orvel
