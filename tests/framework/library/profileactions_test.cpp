// The flag and profile actions and conditions, and the saved screens, sprite
// sets and sprite states, over the real profile manager and store in the
// test's user folder and screens read from an assets folder (with the fixture
// string table, so string sprites show their keys' texts).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/prefs.h"
#include "framework/actions/actionlist.h"
#include "framework/core/stringtable.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/profilestore.h"
#include "framework/state/spritesections.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel::test {
namespace {

using sprites::String;

class ProfileActions : public ScreenTest {
protected:
    void WriteAssets() override {
        std::filesystem::create_directories(Assets() / "fonts");
        for (const char* face : {"serif", "bold"})
            std::filesystem::copy_file(std::filesystem::path(HV_SOURCE_DIR) / "assets/fonts/default.mvec",
                                       Assets() / (std::string("fonts/") + face + ".mvec"));
        const char* room = R"(<plain name="a"/><plain name="b"/><plain name="c"/><string name="text" key="later"/>)";
        for (const char* name : {"room", "other", "plain"}) WriteScreen(name, room);
        WriteAsset("gamedata.ols", "<gamedata/>");
    }
    void SetUp() override {
        ScreenTest::SetUp();
        StringTable& table = StringTable::Instance();
        ASSERT_TRUE(table.RequestLanguage("en"));
        for (int i = 0; i < 5 && table.LoadStep(); ++i) {}
        ASSERT_FALSE(table.IsPending());
        screen_ = PushLoaded("room");
        text_ = static_cast<String*>(screen_->FindSprite("text"));
        ASSERT_TRUE(text_ && text_->GetTypeId() == String::TypeId());
    }
    void TearDown() override {
        StringTable::Release();
        ScreenTest::TearDown();
    }
    static void Tick() {
        Dispatcher::Instance().ProcessQueue();
        UpdateAllLayers();
        UpdateActionRuns();
    }
    bool Run(const std::string& xml) {
        return ActionList::Run(TestList("<l>" + xml + "</l>"), Context(screen_, nullptr));
    }
    // "t" or "f": the branch the condition ran, "" for none.
    std::string Branch(const std::string& condition) {
        const std::string name = condition.substr(1, condition.find_first_of(" />") - 1);
        Run(condition.substr(0, condition.size() - 2) +
            R"(><true><test_trace id="t"/></true><false><test_trace id="f"/></false></)" + name + ">");
        return TakeTestTrace();
    }
    // Profiles in the slots (0-based), none active but the guest.
    static void Make(std::initializer_list<int32_t> slots) {
        for (int32_t slot : slots) ASSERT_TRUE(CreateProfile(slot, u"P" + std::u16string(1, char16_t(u'0' + slot))));
    }
    static std::vector<int32_t> Slots() {
        std::vector<int32_t> slots;
        for (const Profile* profile : GetProfileList()) slots.push_back(profile->GetSlot());
        return slots;
    }
    static std::u16string NameOf(int32_t slot) {
        const Profile* profile = GetProfileBySlot(slot);
        return profile ? profile->GetName() : u"(none)";
    }
    static int Records() { return GetUserPrefs()->GetUserCount(); }
    std::vector<std::string> StackNames() const {
        std::vector<std::string> names;
        for (Layer* layer : GetLayerStack()) names.push_back(layer->GetName());
        return names;
    }

    Screen* screen_ = nullptr;
    String* text_ = nullptr;
};

// ---- flags --------------------------------------------------------------------------------------

TEST_F(ProfileActions, FlagsSetClearQueueAndCommit) {
    profilesections::Flags* flags = GetFlagsSection();
    ASSERT_NE(flags, nullptr);
    Run(R"(<set_flag flag="a"/><queue_flag flag="q"/><set_flag flag="q"/><clear_flag flag="q"/>)");
    EXPECT_TRUE(flags->Has("a"));
    EXPECT_EQ(flags->GetFlags().count("q"), 0u);
    EXPECT_TRUE(flags->Has("q")) << "cleared, but still queued";
    EXPECT_EQ(Branch(R"(<if_flag flag="q"/>)"), "t");
    Run("<clear_flag_queue/>");
    EXPECT_EQ(Branch(R"(<if_flag flag="q"/>)"), "f");
    Run(R"(<queue_flag flag="k"/><commit_flag_queue/><commit_flag_queue/>)");
    EXPECT_EQ(flags->GetFlags(), (std::set<std::string, std::less<>>{"a", "k"}));
    // Names are evaluated against the context; the empty name is never set.
    Run(R"(<set_flag flag="(layer)_seen"/><set_flag flag=""/>)");
    EXPECT_TRUE(flags->Has("room_seen"));
    EXPECT_EQ(flags->GetFlags().count(""), 0u);
    EXPECT_EQ(Branch(R"(<if_flag flag=""/>)"), "f");
    // The active profile's flags: another profile does not see them.
    Make({0});
    ASSERT_TRUE(ActivateProfile(0));
    EXPECT_EQ(Branch(R"(<if_flag flag="a"/>)"), "f");
}

TEST_F(ProfileActions, MissingRequiredAttributesAreReportedAsTheListIsRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"set_flag", "flag"},  {"clear_flag", "flag"},           {"queue_flag", "flag"},
        {"if_flag", "flag"},   {"set_profile_name", "string"},   {"if_has_award", "award"},
        {"add_award", "name"}, {"set_current_screen", "string"},
    };
    for (const auto& [element, attribute] : cases) {
        Action* action = MakeTestAction(std::string("<") + element + "/>");
        EXPECT_NE(action, nullptr) << element;
        delete action;
        EXPECT_EQ(LogCount(std::string("Warning: ") + element + " lacks " + attribute), 1) << element;
    }
    // Run anyway, they change nothing.
    Run("<set_flag/><queue_flag/><set_profile_name/><set_current_screen/>");
    EXPECT_TRUE(GetFlagsSection()->GetFlags().empty());
}

// ---- profiles -----------------------------------------------------------------------------------

// A held slot keeps its profile and its one stored record; the activation still happens.
TEST_F(ProfileActions, NewProfileNeverCreatesASecondProfileOfASlot) {
    Make({0, 1});
    const int records = Records();
    ASSERT_TRUE(Run(R"(<new_profile key="later" slot="2"/>)"));
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_EQ(NameOf(1), u"P1");
    EXPECT_EQ(Records(), records);
    EXPECT_EQ(GetActiveProfileIndex(), 1);
    EXPECT_EQ(LogCount("Warning: new_profile: slot 2 already holds a profile"), 1);
    // An empty selector at start is the selected guest's slot -1, never stored.
    ASSERT_TRUE(ActivateProfile(-1));
    ASSERT_EQ(GetSelectedProfileIndex(), -1);
    ASSERT_TRUE(Run(R"(<new_profile key="later"/>)"));
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_EQ(Records(), records);
    EXPECT_EQ(GetActiveProfileIndex(), -1);
    EXPECT_EQ(NameOf(-1), u"Player");
    // The warning names the guest, not a slot 0 that holds another profile.
    EXPECT_EQ(LogCount("Warning: new_profile: the guest already has a profile"), 1);
    EXPECT_EQ(LogCount("Warning: new_profile: slot 0 already holds a profile"), 0);
}

TEST_F(ProfileActions, NewProfileTakesItsNameAndSlot) {
    Make({0, 1, 3});
    struct Case {
        const char* xml;
        const char16_t* spriteText;  // the text sprite's suffix
        int32_t slot;
        const char16_t* name;
        int32_t active;  // after the run
    };
    const Case cases[] = {
        // The key wins over the string sprite.
        {R"(<new_profile string="text" key="later" first_available="1" then_select="0"/>)", u"x", 2, u"Later text", -1},
        // Without a key: the sprite's displayed text less trailing spaces and tabs.
        {R"(<new_profile string="text" slot="5"/>)", u" Ann \t ", 4, u"Later text Ann", 4},
        {R"(<new_profile string="text" slot="6" then_select="1"/>)", u"", 5, u"Later text", 5},
        // No key and no text sprite: the empty name.
        {R"(<new_profile string="nobody" slot="7"/>)", u"", 6, u"", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        text_->SetText(c.spriteText);
        ASSERT_TRUE(Run(c.xml));
        EXPECT_EQ(NameOf(c.slot), c.name);
        EXPECT_EQ(GetActiveProfileIndex(), c.active);
    }
    // A name of blanks only stays as it is.
    text_->SetText(u" \t");
    text_->SetShowKeyText(false);
    Run(R"(<new_profile string="text" slot="9"/>)");
    EXPECT_EQ(NameOf(8), u" \t");
}

TEST_F(ProfileActions, RenameResetSelectAndActivate) {
    Make({0, 1});
    ASSERT_TRUE(ActivateProfile(0));
    Run(R"(<select_profile slot="2"/><rename_profile key="later"/>)");
    EXPECT_EQ(GetSelectedProfileIndex(), 1);
    EXPECT_EQ(NameOf(1), u"Later text");
    // No key and no text sprite: the name stays.
    Run(R"(<rename_profile string="nobody"/>)");
    EXPECT_EQ(NameOf(1), u"Later text");
    EXPECT_EQ(LogCount("Warning: rename_profile"), 1);
    // select_profile without a slot takes the active profile; activate_profile the selected one.
    Run("<select_profile/>");
    EXPECT_EQ(GetSelectedProfileIndex(), 0);
    Run(R"(<select_profile slot="2"/><activate_profile/>)");
    EXPECT_EQ(GetActiveProfileIndex(), 1);
    Run(R"(<activate_profile slot="1"/>)");
    EXPECT_EQ(GetActiveProfileIndex(), 0);
    // reset_profile (the selected one) empties its sections.
    Run(R"(<set_flag flag="f"/><activate_profile slot="2"/><set_flag flag="f"/><reset_profile/>)");
    EXPECT_FALSE(GetFlagsSection()->Has("f"));
    ASSERT_TRUE(ActivateProfile(0));
    EXPECT_TRUE(GetFlagsSection()->Has("f"));
    // A slot without a profile changes nothing.
    Run(R"(<rename_profile key="title" slot="9"/><reset_profile slot="9"/>)");
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0, 1}));
}

TEST_F(ProfileActions, DeleteWithCompressKeepsTheSelectionOnItsProfile) {
    Make({0, 1, 4});
    ASSERT_TRUE(SelectProfile(4));
    Run(R"(<delete_profile slot="2" compress="1"/>)");
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_EQ(NameOf(1), u"P4");
    EXPECT_EQ(GetSelectedProfileIndex(), 1);
    // Without compress the gap stays until compress_profile_slots.
    Make({5});
    Run(R"(<delete_profile slot="1"/>)");
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 1, 5}));
    Run("<compress_profile_slots/>");
    EXPECT_EQ(Slots(), (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_EQ(NameOf(1), u"P5");
}

TEST_F(ProfileActions, SaveWritesTheTouchedProfilesAndLoadReadsThemBack) {
    Run(R"(<new_profile key="later" slot="1"/><set_flag flag="kept"/><save_screen/>)");
    ASSERT_EQ(GetActiveProfileIndex(), 0);
    const int records = Records();
    EXPECT_TRUE(Run("<save_profile/>"));  // done within the first call here
    EXPECT_EQ(Records(), records) << "the guest is never written";
    EXPECT_TRUE(GetActiveProfile()->IsTouched());
    Run(R"(<set_flag flag="lost"/>)");
    EXPECT_TRUE(Run("<load_profile/>"));
    ASSERT_EQ(GetActiveProfileIndex(), 0);
    EXPECT_EQ(NameOf(0), u"Later text");
    EXPECT_TRUE(GetFlagsSection()->Has("kept"));
    EXPECT_FALSE(GetFlagsSection()->Has("lost"));
    EXPECT_EQ(GetCurrentScreenSection()->GetScreen(), "room");
}

TEST_F(ProfileActions, SetProfileNameShowsTheNameOrTheOwnText) {
    Make({0});
    ASSERT_TRUE(SelectProfile(0));
    GetProfileBySlot(0)->SetName(u"<b>\\x");
    Run(R"(<set_profile_name string="text"/>)");
    // The name as typed: the layout escapes markup characters for the engine.
    EXPECT_EQ(text_->GetTrailingText(), u"<b>\\x");
    EXPECT_FALSE(text_->IsKeyTextShown());
    std::u16string shown;
    text_->GetText(shown);
    EXPECT_EQ(shown, u"<b>\\x");
    Run(R"(<set_profile_name string="text" slot="1" append="1"/>)");
    text_->GetText(shown);
    EXPECT_EQ(shown, u"Later text<b>\\x");
    // An empty slot: the own text and an empty suffix.
    Run(R"(<set_profile_name string="text" slot="4"/>)");
    EXPECT_EQ(text_->GetTrailingText(), u"");
    EXPECT_TRUE(text_->IsKeyTextShown());
    // No text sprite: nothing.
    Run(R"(<set_profile_name string="a"/><set_profile_name string="nobody"/>)");
    EXPECT_EQ(LogCount("ERROR"), 0);
}

// ---- conditions ---------------------------------------------------------------------------------

TEST_F(ProfileActions, ProfileConditions) {
    EXPECT_EQ(Branch("<if_has_profile/>"), "f") << "the guest alone";
    EXPECT_EQ(Branch("<if_profile_active/>"), "t") << "slot 0: no stored profile active";
    Make({0, 2});
    ASSERT_TRUE(ActivateProfile(0));
    ASSERT_TRUE(SelectProfile(2));
    text_->SetText(u"P2");
    text_->SetShowKeyText(false);  // the sprite shows "P2"
    struct Case {
        const char* condition;
        const char* branch;
    };
    const Case cases[] = {
        {"<if_has_profile/>", "t"},
        {R"(<if_has_profile slot="selected"/>)", "t"},
        {R"(<if_has_profile slot="2"/>)", "f"},
        {R"(<if_has_profile slot="3"/>)", "t"},
        {R"(<if_has_profile string="text"/>)", "t"},
        {R"(<if_has_profile string="text" ignore_selected="1"/>)", "f"},
        {R"(<if_has_profile string="nobody"/>)", ""},
        {R"(<if_has_profile string="a"/>)", ""},
        {R"(<if_profile_active slot="1"/>)", "t"},
        {R"(<if_profile_active slot="0"/>)", "f"},
        {R"(<if_profile_selected slot="3"/>)", "t"},
        {R"(<if_profile_selected slot="1"/>)", "f"},
    };
    for (const Case& c : cases) EXPECT_EQ(Branch(c.condition), c.branch) << c.condition;
}

// ---- saved screens ------------------------------------------------------------------------------

TEST_F(ProfileActions, RestoreScreenSwitchesToAnAcceptedSavedName) {
    Run("<save_screen/>");
    EXPECT_EQ(GetCurrentScreenSection()->GetScreen(), "room");
    GetCurrentScreenSection()->SetScreen("other");
    Run("<restore_screen/>");
    Tick();
    EXPECT_EQ(StackNames(), std::vector<std::string>{"other"});
    // save_screen of a slot without a profile stores nothing.
    Run(R"(<save_screen slot="3"/>)");
    EXPECT_EQ(GetCurrentScreenSection()->GetScreen(), "other");
}

// Names read back from the preferences file never reach a path.
TEST_F(ProfileActions, RefusedSavedScreenNames) {
    // Files a name would reach were it taken as a path.
    std::filesystem::create_directories(folder_ / "x");
    std::ofstream(folder_ / "x" / "x.orl") << R"(<layer><plain name="s"/></layer>)";
    std::filesystem::create_directories(folder_ / "user" / "x");
    std::ofstream(folder_ / "user" / "x" / "x.orl") << R"(<layer><plain name="s"/></layer>)";
    for (const char* name : {"../x", "user:x", "a::b"}) {
        SCOPED_TRACE(name);
        GetCurrentScreenSection()->SetScreen(name);
        const std::string warning = std::string("Warning: saved screen name ") + name + " refused";
        Run("<restore_screen/>");
        EXPECT_EQ(Dispatcher::Instance().PendingCount(), 0u);
        Tick();
        EXPECT_EQ(StackNames(), std::vector<std::string>{"room"});
        EXPECT_EQ(LogCount(warning), 1);
        // set_screen's restore falls back on its screen attribute.
        Run(R"(<set_screen restore="1" screen="plain"/>)");
        for (int i = 0; i < 10; ++i) Tick();
        EXPECT_EQ(StackNames(), std::vector<std::string>{"plain"});
        EXPECT_EQ(LogCount(warning), 2);
        Run(R"(<set_screen screen="room"/>)");
        for (int i = 0; i < 10; ++i) Tick();
        screen_ = static_cast<Screen*>(FindLayer("room"));
        ASSERT_NE(screen_, nullptr);
    }
}

TEST_F(ProfileActions, SetCurrentScreenShowsTheSavedScreensKey) {
    Make({0});
    struct Case {
        const char* saved;  // nullptr: the slot holds no profile
        const char* xml;
        const char* key;
        bool ownText;
    };
    const Case cases[] = {
        {"room", R"(<set_current_screen string="text" slot="1" default_key="title"/>)", "room", false},
        {"room", R"(<set_current_screen string="text" slot="1" append="1"/>)", "room", true},
        {"", R"(<set_current_screen string="text" slot="1" default_key="title"/>)", "title", false},
        {"", R"(<set_current_screen string="text" slot="1"/>)", "", true},
        {nullptr, R"(<set_current_screen string="text" slot="2" default_key="title"/>)", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        if (c.saved)
            static_cast<profilesections::CurrentScreen*>(
                GetProfileBySlot(0)->GetSection(profilesections::CurrentScreen::typeId))
                ->SetScreen(c.saved);
        text_->SetText(u"old");
        text_->SetShowKeyText(!c.ownText);
        Run(c.xml);
        EXPECT_EQ(text_->GetTrailingKey().View(), c.key);
        EXPECT_EQ(text_->GetTrailingText(), u"");
        EXPECT_EQ(text_->IsKeyTextShown(), c.ownText);
    }
    std::u16string shown;
    Run(R"(<set_current_screen string="text" slot="1" default_key="title"/>)");
    text_->GetText(shown);
    EXPECT_EQ(shown, u"Hello & welcome");
}

// ---- saved sprite sets and states -----------------------------------------------------------------

TEST_F(ProfileActions, SpriteSetsComeBackOnANewInstanceOfTheScreen) {
    SpriteSet* set = screen_->CreateSpriteSet("picked");
    for (const char* name : {"c", "a", "b"}) set->Add(screen_, screen_->FindSprite(name));
    Run(R"(<save_sprite_set sprite_set="picked"/>)");
    // A new instance of the screen, its set holding something else.
    Run(R"(<set_screen screen="room"/>)");
    for (int i = 0; i < 10; ++i) Tick();
    screen_ = static_cast<Screen*>(FindLayer("room"));
    ASSERT_NE(screen_, nullptr);
    set = screen_->CreateSpriteSet("picked");
    set->Add(screen_, screen_->FindSprite("a"));
    Run(R"(<restore_sprite_set sprite_set="picked"/>)");
    std::vector<std::string> names;
    for (uint32_t i = 0; i < set->Count(); ++i) names.push_back(set->EntrySprite(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
    // A recorded sprite that is gone is skipped.
    Sprite* b = screen_->FindSprite("b");
    screen_->RemoveSprite(b);
    delete b;
    Run(R"(<restore_sprite_set sprite_set="picked"/>)");
    ASSERT_EQ(set->Count(), 2u);
    EXPECT_EQ(set->EntrySprite(1)->GetName(), "a");
    // Without a record the set stays as it is.
    SpriteSet* other = screen_->CreateSpriteSet("other");
    other->Add(screen_, screen_->FindSprite("c"));
    Run(R"(<restore_sprite_set sprite_set="other"/>)");
    EXPECT_EQ(other->Count(), 1u);
}

TEST_F(ProfileActions, SaveStateAndRestoreState) {
    Sprite* a = screen_->FindSprite("a");
    a->SetVisible(false);
    a->SetAngle(0.5f);
    Run(R"(<save_state sprite="a"/>)");
    a->SetAngle(1.5f);
    Run(R"(<save_state sprite="a"/>)");  // the second state replaces the first
    a->SetVisible(true);
    a->SetAngle(0.0f);
    Run(R"(<restore_state sprite="a"/><restore_state sprite="b"/>)");
    EXPECT_FALSE(a->IsVisible());
    EXPECT_EQ(a->GetAngle(), 1.5f);
    EXPECT_TRUE(screen_->FindSprite("b")->IsVisible()) << "no record: unchanged";
    // A set's members, and a slot without a profile (nothing).
    SpriteSet* ab = screen_->CreateSpriteSet("ab");
    for (const char* name : {"a", "b"}) ab->Add(screen_, screen_->FindSprite(name));
    screen_->FindSprite("b")->SetEnabled(false);
    Run(R"(<save_state sprite_set="ab"/>)");
    screen_->FindSprite("b")->SetEnabled(true);
    Run(R"(<restore_state sprite_set="ab" slot="4"/>)");
    EXPECT_TRUE(screen_->FindSprite("b")->IsEnabled());
    Run(R"(<restore_state sprite_set="ab"/>)");
    EXPECT_FALSE(screen_->FindSprite("b")->IsEnabled());
}

// A stored record whose numbers are not finite floats (hand-edited, or
// written by a faulty build): the load leaves them out with one warning, and
// the sprite keeps its own place and angle.
TEST_F(ProfileActions, RestoreStateKeepsTheSpritesOwnValuesForNonFiniteSavedNumbers) {
    Sprite* a = screen_->FindSprite("a");
    Make({0});
    ASSERT_TRUE(ActivateProfile(0));
    a->SetPosition(FloatPoint{10.0f, 20.0f});
    a->SetAngle(0.5f);
    a->SetVisible(false);
    Run(R"(<save_state sprite="a"/>)");
    SaveProfiles();
    CV50::TPrefsDB& db = *GetUserPrefs();
    const CV50::TString key("orvelxml");
    int record = -1;
    std::string xml;
    for (int i = 0; i < db.GetUserCount() && record < 0; ++i) {
        const int n = db.GetBytes(key, nullptr, 0, i);
        if (n <= 0) continue;
        xml.assign(size_t(n), '\0');
        db.GetBytes(key, xml.data(), n, i);
        if (xml.find(R"(name="sprite_state")") != std::string::npos) record = i;
    }
    ASSERT_GE(record, 0);
    for (const auto& [name, text] : {std::pair{"loc_x", "nan"}, {"loc_y", "-inf"}, {"angle", "1e39"}}) {
        const std::string from = std::string("name=\"") + name + "\" value=\"";
        const size_t at = xml.find(from);
        ASSERT_NE(at, std::string::npos) << name << " in " << xml;
        const size_t start = at + from.size();
        xml.replace(start, xml.find('"', start) - start, text);
    }
    const size_t close = xml.find("</sprite>");
    ASSERT_NE(close, std::string::npos);
    xml.insert(close, R"(<attribute name="glow" value="inf"/>)");
    db.SetBytes(key, xml.data(), int(xml.size()), record, true);

    const int warnings = LogCount("Warning:");
    EXPECT_TRUE(Run("<load_profile/>"));
    // The reader refuses each value no float holds, with its own warning.
    EXPECT_EQ(LogCount("Warning:"), warnings + 4);
    for (const char* text : {"nan", "-inf", "1e39"})
        EXPECT_EQ(LogCount(std::string("Warning: cannot parse number value=") + text + " in <float>"), 1) << text;
    EXPECT_EQ(LogCount("Warning: cannot parse number value=inf in <attribute>"), 1);
    const SavedSpriteState* saved = GetSpriteStateSection()->Find("room", "a");
    ASSERT_NE(saved, nullptr);
    for (const char* name : {"loc_x", "loc_y", "angle"}) EXPECT_EQ(saved->floats.count(name), 0u) << name;
    EXPECT_EQ(saved->attributes.count("glow"), 0u);
    a->SetPosition(FloatPoint{3.0f, 4.0f});
    a->SetAngle(0.25f);
    a->SetVisible(true);
    Run(R"(<restore_state sprite="a"/>)");
    EXPECT_EQ(a->GetPosition().x, 3.0f);
    EXPECT_EQ(a->GetPosition().y, 4.0f);
    EXPECT_EQ(a->GetAngle(), 0.25f);
    EXPECT_FALSE(a->IsVisible()) << "the finite values still come back";
}

// Scale, aspect and the named attributes go into the sprite_state record and
// come back from the store after a restart, each attribute posting its update.
TEST_F(ProfileActions, ScaleAspectAndAttributesSurviveAProfileSaveAndLoad) {
    Make({0});
    ASSERT_TRUE(ActivateProfile(0));
    Sprite* a = screen_->FindSprite("a");
    a->SetScale(2.0f);
    a->SetAspect(0.5f);
    a->SetAttribute("heat", 3.0f);
    Run(R"(<save_state sprite="a"/>)");
    EXPECT_FALSE(SaveProfiles());
    ShutdownProfiles();
    ASSERT_TRUE(InitProfiles());
    LoadProfiles();
    ASSERT_TRUE(ActivateProfile(0));
    // A new instance of the screen: its sprite starts at the defaults.
    Run(R"(<set_screen screen="room"/>)");
    for (int i = 0; i < 10; ++i) Tick();
    screen_ = static_cast<Screen*>(FindLayer("room"));
    ASSERT_NE(screen_, nullptr);
    a = screen_->FindSprite("a");
    ASSERT_EQ(a->GetScale(), 1.0f);
    std::vector<std::string> updated;
    EventConnection listen = EventConnection::Connect<EventSpriteAttributeUpdatedArgListType>(
        [&](const EventSpriteAttributeUpdatedArgListType& args) {
            if (args.sprite.Get() == a) updated.push_back(std::string(args.attribute.View()));
        });
    Run(R"(<restore_state sprite="a"/>)");
    EXPECT_EQ(a->GetScale(), 2.0f);
    EXPECT_EQ(a->GetAspect(), 0.5f);
    EXPECT_EQ(a->GetAttribute("heat"), 3.0f);
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(updated, std::vector<std::string>{"heat"});
}

// A sprite whose state change destroys the set it stands in.
class SetBreaker : public Sprite {
public:
    explicit SetBreaker(const char* name) { SetName(name); }
    void OnStateChanged() override {
        if (set) GetLayer()->DestroySpriteSet(set);
        set = nullptr;
    }
    SpriteSet* set = nullptr;
};

TEST_F(ProfileActions, RestoreStateOverASetItsMembersDestroy) {
    SpriteSet* set = screen_->CreateSpriteSet("doomed");
    for (const char* name : {"first", "second"}) {
        auto* sprite = new SetBreaker(name);
        sprite->SetLayer(screen_);
        screen_->AppendSprite(sprite);
        set->Add(screen_, sprite);
    }
    Run(R"(<save_state sprite_set="doomed"/>)");
    for (const char* name : {"first", "second"}) screen_->FindSprite(name)->SetEnabled(false);
    static_cast<SetBreaker*>(screen_->FindSprite("first"))->set = set;
    Run(R"(<restore_state sprite_set="doomed"/><test_trace id="after"/>)");
    EXPECT_EQ(TakeTestTrace(), "after");
    EXPECT_EQ(screen_->FindSpriteSet("doomed"), nullptr);
    EXPECT_TRUE(screen_->FindSprite("first")->IsEnabled());
}

// Saves page names as a flipbook does.
class PageSprite : public Sprite {
public:
    void SaveState(SavedSpriteState& record) const override {
        record.SetString("page_path", "user:x");
        record.SetString("page_obj", "door");
        Sprite::SaveState(record);
    }
    bool RestoreState(const SavedSpriteState& record) override {
        pageRestored = record.strings.count("page_path") + record.strings.count("page_obj");
        return Sprite::RestoreState(record);
    }
    size_t pageRestored = 0;
};

TEST_F(ProfileActions, RestoreStateDropsARefusedFlipbookPath) {
    auto* door = new PageSprite();
    door->SetName("door");
    door->SetLayer(screen_);
    screen_->AppendSprite(door);
    door->SetVisible(false);
    door->SetAngle(2.0f);
    Run(R"(<save_state sprite="door"/>)");
    door->SetVisible(true);
    door->SetAngle(0.0f);
    const int warnings = LogCount("Warning:");
    Run(R"(<restore_state sprite="door"/>)");
    EXPECT_FALSE(door->IsVisible());
    EXPECT_EQ(door->GetAngle(), 2.0f);
    EXPECT_EQ(door->pageRestored, 0u);
    EXPECT_EQ(LogCount("Warning:"), warnings + 1);
}

}  // namespace
}  // namespace orvel::test
