/*
 * Checks label translation, the reading of fonts from Lua style tables, and the size rules of text
 * and image windows, for the most part as tables of cases. The label settings are global, so the
 * test that changes them sets them back at its end. The font test needs only a bare Lua state, and
 * the rest work on single windows or a static function.
 */
#include "engine/app/textwindow.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "engine/app/imagewindow.h"
#include "engine/app/script.h"
#include "engine/app/windowstyle.h"
#include "engine/foundation/stringtable.h"

namespace CV50 {
namespace {

// A leading hash is cut off and the rest shown as it is, a number stays, and other text is looked
// up; a missing key shows as "#####". With translation off the label is left alone, hash included.
TEST(TextLabels, TranslatedOnlyWhenNeitherHashNorNumber) {
    TStringTable table;
    const std::string rows = "<Row><Data>title</Data><Data>The Title</Data></Row>";
    ASSERT_TRUE(table.AddBytes(rows.data(), rows.size(), TString("mem")));
    SetLabelStringTable(&table);
    const struct {
        bool translate;
        const char* label;
        const char* shown;
    } cases[] = {
        {true, "#12", "12"}, {true, "3.5", "3.5"}, {true, "title", "The Title"}, {true, "nosuch", "#####"},
        {true, "", ""},      {true, "#", ""},      {false, "title", "title"},    {false, "#12", "#12"},
    };
    for (const auto& c : cases) {
        SetLabelTranslation(c.translate);
        EXPECT_EQ(TranslateLabel(TString(c.label)), TString(c.shown)) << c.label;
    }
    SetLabelTranslation(false);
    // The table is a local variable, so the global pointer to it must be gone before the test
    // returns.
    SetLabelStringTable(nullptr);
}

// A missing font gives size 16, but a given size of 0 gives 12, so the two defaults differ.
// Fractions are cut off: 20.7 becomes 20.
TEST(TextFont, DefaultsAndSizeZero) {
    lua_State* L = luaL_newstate();
    const struct {
        const char* table;
        const char* face;
        int32_t size;
        TColor color;
    } cases[] = {
        {"{}", "__DEFAULT", 16, {0, 1, 0, 1}},
        {"{font={'serif', 0}}", "serif", 12, {0, 1, 0, 1}},
        {"{font={'serif', 20.7, {1, 0, 0, 0.5}}}", "serif", 20, {1, 0, 0, 0.5f}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(L, (std::string("win = ") + c.table).c_str()), 0);
        // Leaves the table on top of the Lua stack for the TLuaTable below.
        lua_getglobal(L, "win");
        TLuaTable t(L);
        TWindowStyle style(&t);
        const TTextFont font = TText::ReadFont(style);
        EXPECT_EQ(font.face, TString(c.face)) << c.table;
        EXPECT_EQ(font.size, c.size) << c.table;
        EXPECT_EQ(font.color.red, c.color.red);
        EXPECT_EQ(font.color.green, c.color.green);
        EXPECT_EQ(font.color.alpha, c.color.alpha);
    }
    // The style and table objects of each round are gone by now, so nothing still refers to the
    // state.
    lua_close(L);
}

// A window without a size does not even keep the text it is given, and it builds no graphic.
TEST(TextWindow, ZeroSizeShowsNothing) {
    TText text;
    text.SetText(TString("hello"));
    EXPECT_EQ(text.GetText(), TString());
    EXPECT_EQ(text.GetGraphic(), nullptr);
}

// For 800 x 400 the height ratio is 768 / 400 = 1.92, above one, so it is used. For 800 x 1000 it
// is 0.768, so the width ratio 1024 / 800 = 1.28 is taken.
TEST(ImageAutoscale, HeightRatioAboveOneElseWidthRatio) {
    const struct {
        int32_t gw, gh;
        unsigned tw, th;
        float scale;
    } cases[] = {
        {1024, 768, 800, 400, 1.92f},
        {1024, 768, 800, 1000, 1.28f},
        {1024, 768, 0, 0, 1.0f},
        {1024, 768, 512, 0, 2.0f},  // height side 0: ratio 1, so the width ratio
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(TImage::AutoScale(c.gw, c.gh, c.tw, c.th), c.scale) << c.tw << "x" << c.th;
}

// A new image is marked as covering before it has a texture, and turning it does not give it a
// size.
TEST(ImageWindow, NewImageCoversAndStartsEmpty) {
    TImage image;
    EXPECT_NE(image.GetFlags() & kWindowCovering, 0u);
    EXPECT_FALSE(image.GetTexture());
    image.SetRotated(true);
    EXPECT_TRUE(image.IsRotated());
    EXPECT_EQ(image.GetWidth(), 0);
}

}  // namespace
}  // namespace CV50
