// Profile displays on a real screen and the real profiles: the values "name",
// "tokens" and "lifetime_tokens" in string sprites, the one list a refresh runs, and the display's end with its screen.
#include "framework/state/screenitems/profiledisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/tokensections.h"
#include "tests/framework/scene/screenfixture.h"

namespace orvel {
namespace {

class ProfileDisplayTest : public test::ScreenTest {
protected:
    void WriteAssets() override {
        WriteScreen("pd", R"(<plain name="p"/>)");
        WriteScreen("other", R"(<plain name="p"/>)");
    }
    void SetUp() override {
        ScreenTest::SetUp();
        screen_ = PushLoaded("pd");
        name_ = AddString("name");
        TakeTestTrace();
    }
    sprites::String* AddString(const std::string& name) {
        auto* string = new sprites::String(screen_, nullptr, screen_->GetClock());
        string->SetName(name);
        string->SetKey(CV50::TString("NAME_KEY"));
        screen_->AppendSprite(string);
        return string;
    }
    // A display of the slot with the "name" binding and the lists named in `lists`
    // (any of "valid", "invalid", "active", "selected"), each tracing its name.
    screenitems::ProfileDisplay* Make(const char* slot, const std::string& lists) {
        auto* display = new screenitems::ProfileDisplay(screen_, ProfileSelector::Parse(slot, false));
        EXPECT_TRUE(display->AddBinding("name", name_, nullptr));
        auto list = [&](const char* id) {
            return lists.find(id) != std::string::npos
                       ? TestList(std::string(R"(<l><test_trace id=")") + id + R"("/></l>)")
                       : SharedPtr<ActionList>();
        };
        display->SetValidActions(list("valid"));
        display->SetInvalidActions(list("invalid"));
        display->SetActiveActions(list("active"));
        display->SetSelectedActions(list("selected"));
        display->Refresh();
        return display;
    }
    std::u16string Shown() const { return name_->GetTrailingText(); }

    Screen* screen_ = nullptr;
    sprites::String* name_ = nullptr;
};

TEST_F(ProfileDisplayTest, AnEmptySlotShowsTheKeyTextAndRunsTheInvalidList) {
    name_->SetText(u"stale");
    name_->SetShowKeyText(false);
    Make("5", "valid invalid active selected");
    EXPECT_EQ(Shown(), u"");
    EXPECT_TRUE(name_->IsKeyTextShown());
    EXPECT_EQ(TakeTestTrace(), "invalid");
    // Without the invalid list, nothing runs.
    Make("6", "valid active selected");
    EXPECT_EQ(TakeTestTrace(), "");
}

TEST_F(ProfileDisplayTest, OneListRunsBySelectedThenActiveThenValid) {
    ASSERT_TRUE(CreateProfile(0, u"Ann"));
    ASSERT_TRUE(CreateProfile(1, u"Bob"));
    ASSERT_TRUE(ActivateProfile(0));
    ASSERT_TRUE(SelectProfile(0));
    TakeTestTrace();
    struct Case {
        const char* slot;
        const char* lists;
        const char* ran;
        const char16_t* shown;
    };
    const Case cases[] = {
        {"1", "valid invalid active selected", "selected", u"Ann"},  // selected and active
        {"1", "valid invalid active", "active", u"Ann"},             // selected without its list
        {"1", "valid invalid", "valid", u"Ann"},
        {"2", "valid invalid active selected", "valid", u"Bob"},
        {"active", "valid active selected", "selected", u"Ann"},
        {"2", "", "", u"Bob"},
    };
    for (const Case& c : cases) {
        Make(c.slot, c.lists);
        EXPECT_EQ(TakeTestTrace(), c.ran) << c.slot << " " << c.lists;
        EXPECT_EQ(Shown(), c.shown) << c.slot << " " << c.lists;
        EXPECT_FALSE(name_->IsKeyTextShown());
    }
}

TEST_F(ProfileDisplayTest, BeforeAnySelectionTheGuestIsShown) {
    Make("selected", "valid active selected");
    EXPECT_EQ(TakeTestTrace(), "selected");
    EXPECT_EQ(Shown(), u"Player");
    Make("active", "valid active");
    EXPECT_EQ(TakeTestTrace(), "active");
}

TEST_F(ProfileDisplayTest, EveryProfileChangeRefreshesADisplayWithoutLists) {
    Make("2", "");
    EXPECT_TRUE(name_->IsKeyTextShown());
    ASSERT_TRUE(CreateProfile(1, u"Bob"));  // fires EventUpdateProfiles
    EXPECT_EQ(Shown(), u"Bob");
    ASSERT_TRUE(DeleteProfile(1, false));
    EXPECT_EQ(Shown(), u"");
    EXPECT_TRUE(name_->IsKeyTextShown());
}

// The token values of the slot's profile, grouped by ",", in a display built in
// code; lifetime_tokens reads its element's type.
TEST_F(ProfileDisplayTest, TokenValuesShowTheSlotsCountsOrTheKeyText) {
    auto* display = new screenitems::ProfileDisplay(screen_, ProfileSelector::Parse("1", false));
    struct Binding {
        const char* value;
        const char* element;  // null: bound without one
        sprites::String* sprite = nullptr;
    };
    Binding bindings[] = {
        {"tokens", nullptr},
        {"lifetime_tokens", R"(<value name="lifetime_tokens"/>)"},
        {"lifetime_tokens", R"(<value name="lifetime_tokens" type="gold"/>)"},
        {"lifetime_tokens", R"(<value name="lifetime_tokens" type="lead"/>)"},
        {"lifetime_tokens", nullptr},
    };
    for (Binding& b : bindings) {
        b.sprite = AddString(b.value);
        XmlDocumentId id = 0;
        std::string copy(b.element ? b.element : "");
        XmlNode* element =
            b.element ? ParseXmlDocument("value", nullptr, copy.data(), uint32_t(copy.size()), false, &id) : nullptr;
        ASSERT_EQ(element != nullptr, b.element != nullptr);
        EXPECT_TRUE(display->AddBinding(b.value, b.sprite, element));
        if (element) ReleaseXmlDocument(id);
    }
    auto shown = [&] {
        std::vector<std::u16string> texts;
        for (const Binding& b : bindings)
            texts.push_back(b.sprite->IsKeyTextShown() ? u"KEY" : b.sprite->GetTrailingText());
        return texts;
    };
    using Texts = std::vector<std::u16string>;
    display->Refresh();
    EXPECT_EQ(shown(), (Texts{u"KEY", u"KEY", u"KEY", u"KEY", u"KEY"}));  // no profile

    ASSERT_TRUE(CreateProfile(0, u"Ann"));
    ASSERT_TRUE(ActivateProfile(0));
    EXPECT_EQ(shown(), (Texts{u"KEY", u"KEY", u"KEY", u"KEY", u"KEY"}));  // all 0
    profilesections::Tokens* tokens = GetTokensSection();
    ASSERT_NE(tokens, nullptr);
    tokens->Add(1234567, "gold");
    tokens->Add(5, "lead");
    tokens->Subtract(6, "lead");
    tokens->Spend(1000);
    display->Refresh();
    // lead below 0 shows its key text; the sums count it as -1.
    EXPECT_EQ(shown(), (Texts{u"1,233,566", u"1,234,566", u"1,234,567", u"KEY", u"1,234,566"}));
    tokens->Spend(2000000);
    display->Refresh();
    EXPECT_EQ(shown()[0], u"KEY");  // spent above the totals
    // The element's type copy is released with the display, its screen's end (ASan).
}

TEST_F(ProfileDisplayTest, OnlyARegisteredValueOnASpriteOfItsTypeIsBound) {
    screenitems::ProfileDisplay* display = Make("1", "");
    EXPECT_FALSE(display->AddBinding("unknown_value", name_, nullptr));
    ASSERT_NE(screen_->FindSprite("p"), nullptr);
    EXPECT_FALSE(display->AddBinding("name", screen_->FindSprite("p"), nullptr));
    EXPECT_FALSE(display->AddBinding("name", nullptr, nullptr));
    EXPECT_EQ(display->GetBindingCount(), 1u);
}

// Under AddressSanitizer: the bound sprite gone before the screen, another
// screen's end, and the display deleting itself in the delivery of its own.
TEST_F(ProfileDisplayTest, TheDisplayOutlivesItsSpriteAndOtherScreensAndEndsWithItsOwn) {
    Layer* other = PushLoaded("other");
    sprites::String* second = AddString("second");
    screenitems::ProfileDisplay* display = Make("1", "valid invalid");
    ASSERT_TRUE(display->AddBinding("name", second, nullptr));
    TakeTestTrace();
    screen_->RemoveSprite(name_);
    delete name_;
    name_ = nullptr;
    ASSERT_TRUE(CreateProfile(0, u"Ann"));
    EXPECT_EQ(TakeTestTrace(), "valid");
    EXPECT_EQ(second->GetTrailingText(), u"Ann");
    RemoveLayer(other);
    ASSERT_TRUE(RenameProfile(0, u"Cy"));
    ASSERT_TRUE(SelectProfile(0));
    EXPECT_EQ(second->GetTrailingText(), u"Cy");
    EXPECT_EQ(TakeTestTrace(), "valid");
    RemoveLayer(screen_);
    screen_ = nullptr;
    ASSERT_TRUE(SelectProfile(-1));
    EXPECT_EQ(TakeTestTrace(), "");
}

}  // namespace
}  // namespace orvel
