// set_flipbook_page and set_flipbook_mode on a reference scene's flipbook
// whose pages are counted by hand: pages by modifier and by percent, one page,
// and a mode set twice that restarts nothing.
#include "framework/library/actions/textflipbook.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/scene/flipbook.h"
#include "framework/scene/pageplayer.h"
#include "timedfixture.h"

namespace orvel {
namespace {

// Each case checks where the page lands from a given start. On ten pages "=20" stops at the last
// page, 9, and "-5" from 3 stops at 0; with neither attribute the page stays at 6.
TEST_F(TimedTest, SetFlipbookPage) {
    struct Case {
        const char* element;
        uint32_t pages, start, page;
    } cases[] = {
        {R"(<set_flipbook_page flipbook="f" page="=20"/>)", 10, 0, 9},
        {R"(<set_flipbook_page flipbook="f" percent="=50"/>)", 10, 0, 5},
        {R"(<set_flipbook_page flipbook="f" percent="+10"/>)", 10, 3, 4},
        {R"(<set_flipbook_page flipbook="f" percent="=-50"/>)", 10, 3, 0},
        {R"(<set_flipbook_page flipbook="f" page="-5"/>)", 10, 3, 0},
        {R"(<set_flipbook_page flipbook="f" percent="+50"/>)", 1, 0, 0},
        {R"(<set_flipbook_page flipbook="f"/>)", 10, 6, 6},
    };
    for (const Case& c : cases) {
        RefLayer* layer = Push("l", R"(<d><flipbook name="f"/></d>)");
        auto* f = static_cast<sprites::Flipbook*>(SpriteOf(layer, "f"));
        // The count goes straight onto the player, before SetPage, so that the start is already a
        // page within the book.
        f->GetPlayer().SetPageCount(c.pages);
        f->SetPage(c.start);
        ActionList::Run(List(std::string("<l>") + c.element + "</l>"), Context(layer, nullptr));
        EXPECT_EQ(f->GetPage(), c.page) << c.element << " on " << c.pages;
        // Empties the scene so the next case can push a new layer "l"; layer and f must not be
        // used after this.
        ClearScene();
    }
}

// The same mode, easing and flag again keeps the player where it is.
TEST_F(TimedTest, SetFlipbookModePlayTwiceRestartsNothing) {
    RefLayer* layer = Push("l", R"(<d><flipbook name="f"/></d>)");
    auto* f = static_cast<sprites::Flipbook*>(SpriteOf(layer, "f"));
    f->GetPlayer().SetPageCount(10);
    f->GetPlayer().SetBaseRate(60.0f);
    SharedPtr<ActionList> play = List(R"(<l><set_flipbook_mode flipbook="f" mode="play"/></l>)");
    ActionList::Run(play, Context(layer, nullptr));
    EXPECT_EQ(f->GetMode(), kPagePlay);
    for (int i = 0; i < 4; ++i) {
        Frame();
        f->GetPlayer().Advance();
    }
    const uint32_t page = f->GetPage();
    // Had the player not left page 0, a restart would look the same as no restart.
    EXPECT_GT(page, 0u);
    // No frame passes between the two runs, so the page must match exactly.
    ActionList::Run(play, Context(layer, nullptr));
    EXPECT_EQ(f->GetPage(), page);
    EXPECT_EQ(f->GetMode(), kPagePlay);
}

// Out-of-range digits stop at the 32-bit limits, a leading space and plus are accepted, parsing
// ends at the first non-digit, and text without digits gives 0.
TEST(SetStringLetterIndex, ParsesSaturating) {
    EXPECT_EQ(actions::ParseSaturatingInt("99999999999999999999"), INT32_MAX);
    EXPECT_EQ(actions::ParseSaturatingInt("-99999999999999999999"), INT32_MIN);
    EXPECT_EQ(actions::ParseSaturatingInt(" +12x"), 12);
    EXPECT_EQ(actions::ParseSaturatingInt("x"), 0);
    EXPECT_EQ(actions::ParseHAlign("Right", 0), 2);
    EXPECT_EQ(actions::ParseHAlign("", 0), 0);
    // The second argument differs from the expected result here, which shows that a recognised
    // word overrides it.
    EXPECT_EQ(actions::ParseVAlign("top", 2), 0);
    EXPECT_EQ(actions::ParseVAlign("middle", 2), 1);
}

}  // namespace
}  // namespace orvel
