// The flag, screen, clock, hint, high-score, sprite-set and sprite-state
// sections: their operations, their saved bytes and what a load gives back.
#include <gtest/gtest.h>

#include <string>

#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "framework/state/sections.h"
#include "framework/state/spritesections.h"
#include "profiletestutil.h"
#include "tests/framework/core/logcapture.h"

namespace orvel {
namespace {

using ProfileSections = ProfileStoreTest;

// The whole text is compared, so section order, tabs, attribute order and the sections that hold
// nothing are all fixed here. A change to any section's saved form has to be matched in this text.
TEST_F(ProfileSections, AnEmptyProfileIsStoredAsTheseBytes) {
    MakeSaved(0, u"A");
    EXPECT_EQ(StoredXml(0),
              "<profile>\n"
              "\t<section name=\"card_deck\"/>\n"
              "\t<section name=\"QOLVAProfile\" site_id=\"\" subject_id=\"\" version=\"\" symbols_version=\"\" "
              "towers_version=\"\" visit_number=\"\" rater_initials=\"\" date=\"\" date_of_birth=\"\" age=\"\" "
              "sex=\"\" primary_language=\"\" education_level=\"\" handedness=\"\" colorblind=\"\" comments=\"\" "
              "token_drops=\"0\">\n"
              "\t\t<word_recall/>\n"
              "\t\t<number_sequences/>\n"
              "\t\t<symbol_coding correct=\"\" subject=\"\"/>\n"
              "\t\t<towers correct=\"\" subject=\"\"/>\n"
              "\t</section>\n"
              "\t<section name=\"charges\"/>\n"
              "\t<section name=\"current_screen\" screen=\"\"/>\n"
              "\t<section name=\"flags\"/>\n"
              "\t<section name=\"game_clock\"/>\n"
              "\t<section name=\"high_scores\"/>\n"
              "\t<section name=\"hints\" number=\"0\" max=\"0\"/>\n"
              "\t<section name=\"inventory\">\n"
              "\t\t<modifiers/>\n"
              "\t</section>\n"
              "\t<section name=\"inventory_limits\"/>\n"
              "\t<section name=\"item_list\"/>\n"
              "\t<section name=\"levels\"/>\n"
              "\t<section name=\"sprite_set\"/>\n"
              "\t<section name=\"sprite_state\"/>\n"
              "\t<section name=\"tokens\" spent=\"0\" mark_spent=\"0\"/>\n"
              "</profile>\n");
}

TEST_F(ProfileSections, TextsWithMarkupCharactersSaveLoadAndSaveAlike) {
    MakeSaved(0, u"A");
    // Holds both kinds of quote, angle brackets, an ampersand, spaces and a two-byte UTF-8 letter,
    // and goes into a flag name, a screen name and a score type.
    const std::string text = "Tom's \"<b>\" & \xC3\xA9";
    GetFlagsSection()->Set(text);
    GetCurrentScreenSection()->SetScreen(text);
    GetHighScoresSection()->Set(7, text);
    SaveProfiles();
    const std::string first = StoredXml(0);
    Restart();
    EXPECT_TRUE(GetFlagsSection()->Has(text));
    EXPECT_EQ(GetCurrentScreenSection()->GetScreen(), text);
    // Saving what was loaded must give the same bytes. Text escaped twice or unescaped too little
    // would differ here, and this is also the only check on the score's type.
    SaveProfiles();
    EXPECT_EQ(StoredXml(0), first);
}

TEST_F(ProfileSections, FlagsQueueAndTheEmptyName) {
    MakeSaved(0, u"A");
    profilesections::Flags& flags = *GetFlagsSection();
    flags.Queue("q");
    // A queued flag already counts as set, before any commit.
    EXPECT_TRUE(flags.Has("q"));
    flags.DiscardQueue();
    EXPECT_FALSE(flags.Has("q"));
    flags.Queue("c");
    flags.CommitQueue();
    // Setting the empty name is accepted but leaves no flag behind.
    flags.Set("");
    EXPECT_FALSE(flags.Has(""));
    // Left uncommitted on purpose: only committed flags reach the store, so this one is gone after
    // the restart while "c" stays.
    flags.Queue("only queued");
    SaveProfiles();
    Restart();
    EXPECT_TRUE(GetFlagsSection()->Has("c"));
    EXPECT_FALSE(GetFlagsSection()->Has("only queued"));
}

TEST_F(ProfileSections, HighScoresAndHintsSaveInOrder) {
    MakeSaved(0, u"A");
    // Set in the reverse of the order expected in the saved text, where "landed" comes before
    // "time".
    GetHighScoresSection()->Set(5, "time");
    GetHighScoresSection()->Set(3, "landed");
    EXPECT_EQ(GetHighScoresSection()->Get("unknown"), 0u);
    profilesections::Hints& hints = *GetHintsSection();
    // One hint of at most two: the first Add reaches 2 and succeeds, the second is refused at the
    // maximum, and the save then holds number 2 and max 2.
    hints.Set(1, 2, false);
    EXPECT_TRUE(hints.Add(false));
    EXPECT_FALSE(hints.Add(false));
    SaveProfiles();
    const std::string xml = StoredXml(0);
    EXPECT_NE(xml.find("<score type=\"landed\" value=\"3\"/>\n\t\t<score type=\"time\" value=\"5\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("number=\"2\" max=\"2\""), std::string::npos);
    // With no hints left, Use is refused.
    hints.Set(0, 1, false);
    EXPECT_FALSE(hints.Use(false));
    hints.SetActions(3, MakeSingleActionList(nullptr));
    EXPECT_EQ(hints.GetActionCount(), 1u);
    // A layer transition drops the hint actions, so the count goes from 1 to 0.
    EventLayerTransition::Fire(EventLayerTransitionArgListType());
    EXPECT_EQ(hints.GetActionCount(), 0u);
}

TEST_F(ProfileSections, GlobalFlagsSteerTheLoadTimeTestUntilTheProfilesLoad) {
    char config[] = "<sysconfig><flags><flag name=\"sample_build\"/></flags></sysconfig>";
    XmlDocumentId id = 0;
    // The length leaves out the array's closing null character.
    XmlNode* root = ParseXmlDocument("sysconfig", nullptr, config, sizeof(config) - 1, false, &id);
    ASSERT_NE(root, nullptr);
    // The root belongs to the parsed document, so the event is fired before the release. The flag
    // is still found afterwards, so it does not depend on the document.
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(root));
    ReleaseXmlDocument(id);
    // SetUp opened the store but loaded no profiles, so at this point the answer comes from the
    // global flags.
    EXPECT_TRUE(HasLoadTimeFlag("sample_build"));
    EXPECT_FALSE(HasLoadTimeFlag("profile_flag"));
    MakeSaved(0, u"A");
    GetFlagsSection()->Set("profile_flag");
    SaveProfiles();
    Restart();
    // After the load the active profile's flags count as well, and the global one is still found.
    EXPECT_TRUE(HasLoadTimeFlag("profile_flag"));
    EXPECT_TRUE(HasLoadTimeFlag("sample_build"));
    // A null root clears the global flags, which also keeps this one from reaching later tests in
    // the same process.
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(nullptr));
    EXPECT_FALSE(HasGlobalFlag("sample_build"));
}

// A layer that is only a name.
struct NamedLayer : Layer {
    explicit NamedLayer(std::string name) : Layer(std::move(name), false) {}
    // Reports itself loaded from the start, so the tests need no screen file or load steps.
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// Saves page names and records what it is handed back, as a flipbook would.
struct PageSprite : Sprite {
    void SaveState(SavedSpriteState& record) const override {
        record.SetString("page_path", path);
        record.SetString("page_obj", object);
        Sprite::SaveState(record);
    }
    bool RestoreState(const SavedSpriteState& record) override {
        // The record is copied before the base class uses it, so a test can see which strings were
        // handed over.
        restored = record;
        return Sprite::RestoreState(record);
    }
    std::string path, object;
    SavedSpriteState restored;
};

TEST_F(ProfileSections, SpriteStatesRestoreAllButARefusedFlipbook) {
    struct Case {
        const char* path;
        const char* object;
        bool pageKept;
    };
    // The path and object are accepted or refused together: in the second and third cases only the
    // path is bad, in the last only the object, and both strings are dropped each time.
    const Case cases[] = {
        {"flipbooks/door", "door", true},
        {"user:x", "door", false},
        {"../../etc/passwd", "door", false},
        {"flipbooks", "a/../../b", false},
    };
    NamedLayer layer("room");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        profilesections::SpriteState state;
        PageSprite saved;
        saved.SetName("door");
        saved.SetVisible(false);
        saved.SetPosition(FloatPoint(12.5f, 3.0f));
        saved.path = c.path;
        saved.object = c.object;
        state.Save(layer, saved);
        PageSprite restored;
        restored.SetName("door");
        // Made after the save, so it counts only what Restore logs: one warning for a refused
        // page, none for a kept one.
        LogCapture log;
        // Restore succeeds even when the page is refused; visibility and position still come back.
        EXPECT_TRUE(state.Restore(layer, restored));
        EXPECT_EQ(log.Count("Warning:"), c.pageKept ? 0 : 1);
        EXPECT_FALSE(restored.IsVisible());
        EXPECT_EQ(restored.GetPosition().x, 12.5f);
        EXPECT_EQ(restored.restored.strings.count("page_path"), c.pageKept ? 1u : 0u);
        EXPECT_EQ(restored.restored.strings.count("page_obj"), c.pageKept ? 1u : 0u);
        // Records are found by sprite name within the layer. Nothing was saved for "window", so
        // Restore returns false and the sprite stays visible.
        PageSprite never;
        never.SetName("window");
        EXPECT_FALSE(state.Restore(layer, never));
        EXPECT_TRUE(never.IsVisible());
    }
}

TEST_F(ProfileSections, SpriteSetsAndStatesSurviveASave) {
    MakeSaved(0, u"A");
    NamedLayer layer("room");
    PageSprite sprite;
    sprite.SetName("door");
    sprite.SetAngle(1.25f);
    sprite.path = "flipbooks/door";
    GetSpriteStateSection()->Save(layer, sprite);
    GetSpriteSetSection()->Save("room", "set", {&sprite});
    SaveProfiles();
    const std::string first = StoredXml(0);
    Restart();
    // Found by layer and sprite name alone, before any live sprite is restored from it.
    const SavedSpriteState* record = GetSpriteStateSection()->Find("room", "door");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetFloat("angle", 0.0f), 1.25f);
    EXPECT_EQ(record->GetString("page_path", ""), "flipbooks/door");
    // The sprite had no layer: its member keeps the sprite name with an empty layer name.
    const auto& sets = GetSpriteSetSection()->GetSets();
    ASSERT_EQ(sets.at("room").at("set").size(), 1u);
    EXPECT_EQ(sets.at("room").at("set")[0].sprite, "door");
    // A stored layer that is not on the stack leaves its members out.
    std::vector<Sprite*> members{&sprite};
    // The set is stored, so this returns true, but the list is replaced by the members that can be
    // found, here none. A set that was not stored returns false.
    EXPECT_TRUE(GetSpriteSetSection()->Restore("room", "set", members));
    EXPECT_TRUE(members.empty());
    EXPECT_FALSE(GetSpriteSetSection()->Restore("room", "none", members));
    // Neither the load nor the Restore calls may change the stored set, so a second save gives the
    // same bytes.
    SaveProfiles();
    EXPECT_EQ(StoredXml(0), first);
}

}  // namespace
}  // namespace orvel
