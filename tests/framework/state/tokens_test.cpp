// The token and charge sections: charge bounds, token marks, signed token
// counts, what a load gives back, the token values a display shows and the
// one event per change.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/tokensections.h"
#include "profiletestutil.h"

namespace orvel {
namespace {

// Exercises the profile's token and charge sections through a saved, active player and counts the
// update events they fire. The fixture fetches both sections from the profile store, and two event
// connections feed the counters that tests compare with the number of changes made. Some tests
// change the sections directly, some load them from XML text, and others pass the totals on to the
// functions that fill a text sprite. SetUp must run first, because the section pointers stay null
// until a player exists, and it zeroes the counters last so that setup events are not counted.
class TokenSections : public ProfileStoreTest {
protected:
    void SetUp() override {
        ProfileStoreTest::SetUp();
        MakeSaved(0, u"A");
        tokens_ = GetTokensSection();
        charges_ = GetChargesSection();
        ASSERT_NE(tokens_, nullptr);
        ASSERT_NE(charges_, nullptr);
        // The player's activation above showed its counts once; the tests count from here.
        tokenEvents_ = chargeEvents_ = 0;
    }
    // Loads a section of the given type from the text into a fresh section.
    template <typename T>
    static void LoadFrom(T& section, const char* text) {
        // The parser takes a writable buffer, so the literal is copied. The copy is declared
        // before the parse and outlives the document.
        std::string copy(text);
        XmlDocumentId id = 0;
        XmlNode* root = ParseXmlDocument("section", nullptr, copy.data(), uint32_t(copy.size()), false, &id);
        // ASSERT returns only from this helper, not from the test that called it, so the test goes
        // on with an unloaded section.
        ASSERT_NE(root, nullptr);
        // Load reads the nodes, so it has to come before the document that holds them is released.
        section.Load(*root);
        ReleaseXmlDocument(id);
    }

    // Borrowed from the profile store and fetched once in SetUp. After a Restart the section has
    // to be fetched again.
    profilesections::Tokens* tokens_ = nullptr;
    profilesections::Charges* charges_ = nullptr;
    int tokenEvents_ = 0;
    int chargeEvents_ = 0;
    // Declared after the counters: members are built in this order and destroyed in reverse, so
    // the captured counters exist for the connection's whole life. It is also connected before
    // SetUp runs, which is why SetUp zeroes the counts.
    EventConnection countTokens_ =
        EventConnection::Connect<EventUpdateTokensArgListType>([this](const auto&) { ++tokenEvents_; });
    EventConnection countCharges_ =
        EventConnection::Connect<EventUpdateChargesArgListType>([this](const auto&) { ++chargeEvents_; });
};

// Runs one operation per case on a fresh section and checks its result, both bounds and the event
// count. Add returns true only while the sum stays below the maximum: 5 + 4 gives 9 and true, 5 +
// 5 gives 10 and false. A refused Remove leaves the count alone but still fires its event.
TEST_F(TokenSections, ChargesStayWithinTheirMaximumAndFireOncePerCall) {
    enum Op { kAdd, kRemove, kSetMaximum, kSetCurrent };
    struct Case {
        const char* what;
        uint32_t current, maximum;  // before; a maximum of 0 leaves the type to be made on first use
        Op op;
        uint32_t amount;
        bool result;
        uint32_t currentAfter, maximumAfter;
    };
    // The largest amounts guard against wrapping: 5 + 0xFFFFFFFF would be 4 in 32 bits, while the
    // expected count is the maximum of 10. A type made on first use gets 0xFFFFFFFF as its
    // maximum.
    const Case cases[] = {
        {"add landing on the maximum", 5, 10, kAdd, 5, false, 10, 10},
        {"add below the maximum", 5, 10, kAdd, 4, true, 9, 10},
        {"add to a new type", 0, 0, kAdd, 3, true, 3, 0xFFFFFFFFu},
        {"add of the largest amount", 5, 10, kAdd, 0xFFFFFFFFu, false, 10, 10},
        {"add of the largest amount to a new type", 0, 0, kAdd, 0xFFFFFFFFu, false, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"remove of more than current", 5, 10, kRemove, 6, false, 5, 10},
        {"remove of all", 5, 10, kRemove, 5, true, 0, 10},
        {"maximum below current", 5, 10, kSetMaximum, 3, false, 3, 3},
        {"maximum at current", 5, 10, kSetMaximum, 5, true, 5, 5},
        {"current above maximum", 5, 10, kSetCurrent, 11, false, 10, 10},
        {"current on a new type", 0, 0, kSetCurrent, 7, true, 7, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profilesections::Charges charges;
        if (c.maximum != 0) {
            charges.SetMaximum(c.maximum, "mana");
            charges.SetCurrent(c.current, "mana");
        }
        // Preparing the type fires events as well, so the count starts again just before the
        // operation under test.
        chargeEvents_ = 0;
        bool result = false;
        switch (c.op) {
            case kAdd: result = charges.Add(c.amount, "mana"); break;
            case kRemove: result = charges.Remove(c.amount, "mana"); break;
            case kSetMaximum: result = charges.SetMaximum(c.amount, "mana"); break;
            case kSetCurrent: result = charges.SetCurrent(c.amount, "mana"); break;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(charges.GetCurrent("mana"), c.currentAfter);
        EXPECT_EQ(charges.GetMaximum("mana"), c.maximumAfter);
        // Read after the getters, so this also shows that reading the bounds fires nothing.
        EXPECT_EQ(chargeEvents_, 1);
    }
}

TEST_F(TokenSections, ClearAllAndLoadedChargesKeepTheirOwnMaximum) {
    // The tag name does not matter, since both "type" and "t" are read; the name attribute decides
    // whether a child is kept.
    LoadFrom(*charges_, R"(<section><type name="a" current="4" maximum="9"/><t name="open" current="2"/>
                           <type current="1"/></section>)");
    EXPECT_EQ(charges_->GetTypes().size(), 2u);  // the child without a name is skipped
    // A maximum missing from the saved text reads as 0, unlike the 0xFFFFFFFF of a type made on
    // first use.
    EXPECT_EQ(charges_->GetMaximum("open"), 0u);
    EXPECT_FALSE(charges_->Add(1, "open"));  // a saved maximum of 0 holds it at 0
    EXPECT_EQ(charges_->GetCurrent("open"), 0u);
    charges_->ClearAll();
    EXPECT_EQ(charges_->GetCurrent("a"), 0u);
    EXPECT_EQ(charges_->GetMaximum("a"), 9u);
    // One event from Add and one from ClearAll for both types together; the load fires none.
    EXPECT_EQ(chargeEvents_, 2);
}

// Moves totals and spent away from a mark and back, first for every type, then for gems alone.
TEST_F(TokenSections, ResetToMarkRestoresEveryTotalAndTheSpentCount) {
    tokens_->Add(10, "gold");
    tokens_->Add(4, "gems");
    tokens_->Spend(3);
    // False covers every type and stores gold 10, gems 4 and spent 3. Passing true with a name
    // limits the call to that type.
    tokens_->Mark(false, "");
    tokens_->Add(5, "gold");
    tokens_->Add(2, "new");
    tokens_->Subtract(4, "gems");
    tokens_->Spend(6);
    tokens_->ResetToMark(false, "");
    EXPECT_EQ(tokens_->GetTotal("gold"), 10);
    EXPECT_EQ(tokens_->GetTotal("gems"), 4);
    EXPECT_EQ(tokens_->GetTotal("new"), 0);  // made after the mark: its marked count is 0
    EXPECT_EQ(tokens_->GetSpent(), 3u);
    // The marked counts add up to gold 10 and gems 4, with 0 for the type made later.
    EXPECT_EQ(tokens_->TotalMarked(), 14);
    // One type: only that type goes back; spent always follows the mark.
    tokens_->Add(7, "gold");
    tokens_->Add(7, "gems");
    tokens_->Mark(true, "gems");
    tokens_->Add(1, "gems");
    tokens_->ResetToMark(true, "gems");
    EXPECT_EQ(tokens_->GetTotal("gems"), 11);
    // Gold stays at 10 + 7 = 17 although its own mark is still 10, because the reset named gems
    // only.
    EXPECT_EQ(tokens_->GetTotal("gold"), 17);
    // Nine calls in the first half and five in the second; Mark and ResetToMark count as changes
    // too.
    EXPECT_EQ(tokenEvents_, 14);  // one per change
}

TEST_F(TokenSections, LoadReadsAmountAsTotalAndSkipsNamelessChildren) {
    // Type "a" has only an amount, which becomes its total of 12. Type "b" has both, and its total
    // of 5 wins over the amount of 3.
    LoadFrom(*tokens_, R"(<section spent="2" mark_spent="1">
        <type name="a" amount="12"/><x name="b" total="5" amount="3" marked="4"/><type total="9"/></section>)");
    EXPECT_EQ(tokens_->GetTypes().size(), 2u);
    EXPECT_EQ(tokens_->GetTotal("a"), 12);
    EXPECT_EQ(tokens_->GetTotal("b"), 5);
    EXPECT_EQ(tokens_->GetTypes().at("b").marked, 4u);
    EXPECT_EQ(tokens_->GetSpent(), 2u);
    EXPECT_EQ(tokens_->GetMarkSpent(), 1u);
    EXPECT_EQ(tokenEvents_, 0);
}

TEST_F(TokenSections, CountsReadSignedWhenSummedComparedAndShown) {
    tokens_->Add(10, "A");
    tokens_->Add(5, "B");
    tokens_->Subtract(6, "B");
    // 5 - 6 gives -1: a total may go below zero instead of stopping there.
    EXPECT_EQ(tokens_->GetTotal("B"), -1);
    EXPECT_EQ(tokens_->Total(), 9);
    EXPECT_EQ(tokens_->Available(), 9u);
    Profile* profile = GetActiveProfile();
    const std::string b = "B";
    EXPECT_EQ(ShownLifetimeTokensValue(profile, &b), 0u);  // below 0: the key text
    EXPECT_EQ(ShownLifetimeTokensValue(profile, nullptr), 9u);
    tokens_->Spend(20);
    // 9 - 20 would be -11, so the unsigned result is held at 0.
    EXPECT_EQ(tokens_->Available(), 0u);  // spent above the totals
    EXPECT_EQ(ShownTokensValue(profile), 0u);
    // The saved bits of B come back unchanged.
    SaveProfiles();
    const std::string first = StoredXml(0);
    // -1 is written as its unsigned 32-bit pattern, 4294967295, and must read back as -1 after the
    // restart.
    EXPECT_NE(first.find(R"(<type name="B" total="4294967295" marked="0"/>)"), std::string::npos);
    Restart();
    EXPECT_EQ(GetTokensSection()->GetTotal("B"), -1);
    EXPECT_EQ(GetTokensSection()->GetSpent(), 20u);
    SaveProfiles();
    // Saving the reloaded profile must give the same text, so a load and save cycle loses nothing.
    EXPECT_EQ(StoredXml(0), first);
}

TEST_F(TokenSections, AddAndSubtractSaturateAtTheSignedLimits) {
    tokens_->Add(10, "A");
    tokens_->Add(0xFFFFFFFFu, "A");
    EXPECT_EQ(tokens_->GetTotal("A"), INT32_MAX);
    // Starts from a new type at 0 and stops at INT32_MIN, where a further Subtract(1) changes
    // nothing.
    tokens_->Subtract(0xFFFFFFFFu, "C");
    EXPECT_EQ(tokens_->GetTotal("C"), INT32_MIN);
    tokens_->Subtract(1, "C");
    EXPECT_EQ(tokens_->GetTotal("C"), INT32_MIN);
    tokens_->Add(INT32_MAX, "D");
    // Sums in 64 bits; Available stays in the signed range.
    EXPECT_EQ(tokens_->Total(), int64_t(INT32_MAX) * 2 + INT32_MIN);
    tokens_->Add(INT32_MAX, "E");
    // With E the totals sum to 4294967293, which is more than INT32_MAX, so the result is capped.
    EXPECT_EQ(tokens_->Available(), uint32_t(INT32_MAX));
    tokens_->Spend(0xFFFFFFFFu);
    tokens_->Spend(5);
    // Spent saturates at the unsigned limit; a wrapping sum would leave 4.
    EXPECT_EQ(tokens_->GetSpent(), 0xFFFFFFFFu);
}

TEST_F(TokenSections, TokenValuesOfAProfileAndOfNone) {
    tokens_->Add(1234567, "gold");
    tokens_->Add(3, "gems");
    Profile* profile = GetActiveProfile();
    const std::string gold = "gold", none = "none";
    EXPECT_EQ(ShownTokensValue(profile), 1234570u);
    EXPECT_EQ(ShownLifetimeTokensValue(profile, &gold), 1234567u);
    EXPECT_EQ(ShownLifetimeTokensValue(profile, nullptr), 1234570u);
    EXPECT_EQ(ShownLifetimeTokensValue(profile, &none), 0u);
    EXPECT_EQ(tokens_->GetTypes().count("none"), 0u);  // showing makes no entry
    EXPECT_EQ(ShownTokensValue(nullptr), 0u);
    EXPECT_EQ(ShownLifetimeTokensValue(nullptr, &gold), 0u);
}

TEST_F(TokenSections, TheDisplayShowsGroupedNumbersOrItsKeyText) {
    tokens_->Add(1234567, "gold");
    tokens_->Add(5, "lead");
    tokens_->Subtract(6, "lead");
    sprites::String shown(nullptr, nullptr, nullptr);
    FormatTokensValue(GetActiveProfile(), &shown, nullptr);
    // The total is 1234567 - 1 = 1234566, because the negative lead count is included in the sum.
    EXPECT_EQ(shown.GetTrailingText(), u"1,234,566");
    EXPECT_FALSE(shown.IsKeyTextShown());
    // The same sprite is reused, so the earlier number must be cleared when there is no profile.
    FormatTokensValue(nullptr, &shown, nullptr);
    EXPECT_EQ(shown.GetTrailingText(), u"");
    EXPECT_TRUE(shown.IsKeyTextShown());

    // lifetime_tokens: of one type when the element names it, else of all.
    struct Case {
        const char* element;
        const char16_t* text;  // empty: the key text
    };
    const Case cases[] = {
        {R"(<value name="lifetime_tokens" type="gold"/>)", u"1,234,567"},
        {R"(<value name="lifetime_tokens" type="lead"/>)", u""},  // below 0
        {R"(<value name="lifetime_tokens" type="none"/>)", u""},
        {R"(<value name="lifetime_tokens"/>)", u"1,234,566"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::string copy(c.element);
        XmlDocumentId id = 0;
        XmlNode* element = ParseXmlDocument("value", nullptr, copy.data(), uint32_t(copy.size()), false, &id);
        ASSERT_NE(element, nullptr);
        void* args = ParseLifetimeTokensArgs(*element);
        // The document goes before the arguments are used, so they must not depend on the
        // element's memory.
        ReleaseXmlDocument(id);
        // Arguments are null exactly when the element names no type, which then selects the sum of
        // all types.
        EXPECT_EQ(args == nullptr, std::string(c.element).find("type=") == std::string::npos);
        FormatLifetimeTokensValue(GetActiveProfile(), &shown, args);
        EXPECT_EQ(shown.GetTrailingText(), c.text);
        EXPECT_EQ(shown.IsKeyTextShown(), *c.text == u'\0');
        // Also called with the null arguments of the last case.
        ReleaseLifetimeTokensArgs(args);
    }
}

}  // namespace
}  // namespace orvel
