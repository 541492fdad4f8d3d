/*
 * Checks how marked-up text becomes lines and runs, how it is measured, hit-tested and drawn, and
 * how font files are loaded. The layout tests build a graphic, turn its runs back into characters
 * with the small text helpers, and compare those characters and the run fields with expected
 * values. Box widths that must force a wrap are computed from the default font's own advances, so
 * they follow the font instead of being fixed numbers. The drawing tests render into an in-memory
 * pixel buffer and count or locate lit pixels, not compare whole images. Hover state lives in the
 * graphic, so a test sets it first and then queries or draws.
 */
#include "engine/render/textgraphic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/fontcache.h"
#include "engine/render/minivecfont.h"

namespace CV50 {
namespace {

const TColor kWhite(1, 1, 1, 1);
// Text size and line height in pixels for most cases; expected heights build on it, such as 16 + 6
// = 22 for a padded line.
constexpr int kSize = 16;

// The pointer is dereferenced unchecked, so the tests that use this need the cache to supply a
// font for the default face.
TMiniVecFont& DefaultFont() { return *GetFontCache()->GetFont(kDefaultFontFace); }

// Pixel width of a string of the default font at a size, as the layout measures it.
float WidthQ(const char* s, int size) {
    // The factor 4 makes the result quarter pixels, so callers divide by 4 before using it as a
    // box width. Ascent plus descent must not be 0, since the scale divides by their sum.
    TMiniVecFont& f = DefaultFont();
    const float scale = 4.0f * size * GetLineContentFraction() / (f.GetAscent() + f.GetDescent());
    float x = 0;
    // Each byte is taken as one code point, not as UTF-8: the single byte AD measures the soft
    // hyphen U+00AD. The cast to uint8_t keeps bytes above 127 from turning negative where char is
    // signed.
    for (const char* p = s; *p; ++p) x += f.GetAdvance(f.FindGlyph(uint8_t(*p))) * scale;
    return x;
}

// The characters a run draws (ASCII, backslash escapes resolved).
std::string RunText(const TTextGraphic& g, const TTextRun& r) {
    // A run holds indices into the graphic's code points, and its end is inclusive, hence the <=
    // in the loop. The second bound keeps a run whose end reaches past the text from reading
    // outside the array.
    const auto& cp = g.GetCodePoints();
    std::string s;
    for (int32_t i = r.start; i <= r.end && i < int32_t(cp.size()); ++i) {
        uint32_t c = cp[i];
        // The backslash is dropped and the character after it is taken, with i moved on so that it
        // is not added twice. A backslash that is the last code point has nothing to escape and
        // stays.
        if (c == '\\' && i + 1 < int32_t(cp.size())) c = cp[++i];
        // Code points from 128 up become a question mark, so a visible soft hyphen shows up in the
        // expected lines as "aaaa?".
        s += c < 128 ? char(c) : '?';
    }
    return s;
}

// Joins the runs in order, so a line compares equal however many runs its formatting splits it
// into. The caller must check the line count first, because the index is not checked.
std::string LineText(const TTextGraphic& g, size_t line) {
    std::string s;
    for (const TTextRun& r : g.GetLines()[line]->runs) s += RunText(g, r);
    return s;
}

// Returns the first run in line order that draws c, so a test should look for a character that
// occurs in one run only. The pointer refers to a run inside the graphic and must not outlive it;
// it is null when no run matches.
const TTextRun* RunWith(const TTextGraphic& g, char c) {
    for (const auto& line : g.GetLines())
        for (const TTextRun& r : line->runs)
            if (RunText(g, r).find(c) != std::string::npos) return &r;
    return nullptr;
}

TEST(TTextGraphicMarkup, Table) {
    struct Case {
        const char* name;
        const char* text;
        int width;
        uint32_t flags;
        std::vector<std::string> lines;  // the characters of each line
        // Optional extra checks on the laid-out graphic, run after the line texts have been
        // compared; nullptr skips them.
        std::function<void(const TTextGraphic&)> check;
    };
    // Forty wide letters against a 30-pixel box, so the text stays on one line only if wrapping is
    // really off.
    const std::string tooWide(40, 'm');
    // Room for four letters a: the conversion to int cuts off a fraction, and 3 pixels are added
    // back as slack. The expected lines rely on a fifth a, or a soft hyphen after the fourth, not
    // fitting.
    const int narrow = int(WidthQ("aaaa", kSize) / 4) + 3;
    // The same box widened by the soft hyphen's advance, so the hyphen now fits at the end of the
    // broken line and must be shown.
    const int withHyphen = int((WidthQ("aaaa", kSize) + WidthQ("\xAD", kSize)) / 4) + 3;
    const Case cases[] = {
        {"br splits lines", "one<br>two", 400, 0, {"one", "two"}, nullptr},
        {"a line holding only br has the font's height",
         "a<br><br>b",
         400,
         0,
         {"a", "", "b"},
         [](const TTextGraphic& g) { EXPECT_EQ(g.GetLines()[1]->height, kSize); }},
        {"br pad adds to the line it ends",
         "a<br pad=\"6\">b",
         400,
         0,
         {"a", "b"},
         [](const TTextGraphic& g) {
             EXPECT_EQ(g.GetLines()[0]->height, kSize + 6);
             EXPECT_EQ(g.GetLines()[1]->height, kSize);
         }},
        {"backslash shows a tag literally",
         "x\\<b>y",
         400,
         0,
         {"x<b>y"},
         [](const TTextGraphic& g) { EXPECT_EQ(RunWith(g, 'y')->bold, 0); }},
        {"backslash at the very end stays", "x\\", 400, 0, {"x\\"}, nullptr},
        {"unterminated tag is text", "a<b", 400, 0, {"a<b"}, nullptr},
        {"bold matches b",
         "<bold>x</b>y",
         400,
         0,
         {"xy"},
         [](const TTextGraphic& g) {
             EXPECT_EQ(RunWith(g, 'x')->bold, 1);
             EXPECT_EQ(RunWith(g, 'y')->bold, 0);
         }},
        {"unknown tags are consumed", "a<blink><zz>b", 400, 0, {"ab"}, nullptr},
        {"tab moves the pen",
         "a<tab pos=\"75\">b",
         400,
         0,
         {"ab"},
         [](const TTextGraphic& g) {
             // The tab is stored on the run before it in quarter pixels, 75 x 4 = 300, while the
             // x0 of the run after it is in whole pixels.
             EXPECT_EQ(RunWith(g, 'a')->tab, 300);
             EXPECT_EQ(RunWith(g, 'b')->x0, 75);
         }},
        {"eight-digit font colour carries alpha",
         "<font color=\"FF000080\">x</font><font color='#FF0000'>y",
         400,
         0,
         {"xy"},
         [](const TTextGraphic& g) {
             // The digits are red, green, blue and then alpha: 80 hex is 128, so alpha is 128 /
             // 255, about 0.5. Six digits leave alpha at 1, with or without a leading hash sign.
             const TColor a = RunWith(g, 'x')->color, b = RunWith(g, 'y')->color;
             EXPECT_FLOAT_EQ(a.red, 1.0f);
             EXPECT_FLOAT_EQ(a.green, 0.0f);
             EXPECT_FLOAT_EQ(a.alpha, 128 / 255.0f);
             EXPECT_FLOAT_EQ(b.red, 1.0f);
             EXPECT_FLOAT_EQ(b.alpha, 1.0f);
         }},
        {"font size and face",
         "<font size=\"30\" face=\"__DEFAULT\">x</font>y",
         400,
         0,
         {"xy"},
         [](const TTextGraphic& g) {
             EXPECT_EQ(RunWith(g, 'x')->size, 30);
             EXPECT_EQ(RunWith(g, 'y')->size, kSize);
             // The tallest run sets the line height: 30 and 16 share the line, which becomes 30
             // high.
             EXPECT_EQ(g.GetLines()[0]->height, 30);
         }},
        {"soft hyphen unused is invisible",
         "aaaa\xC2\xAD"
         "bb",
         400,
         0,
         {"aaaabb"},
         nullptr},
        {"soft hyphen shows where the line breaks",
         "aaaa\xC2\xAD"
         "bbbb",
         withHyphen,
         0,
         {"aaaa?", "bbbb"},
         nullptr},
        {"soft hyphen past the edge moves on and hides",
         "aaaa\xC2\xAD"
         "bbbb",
         narrow,
         0,
         {"aaaa", "bbbb"},
         nullptr},
        {"wrap at the last space", "aaaa bbbb", narrow, 0, {"aaaa", "bbbb"}, nullptr},
        {"long word breaks before the first misfit", "aaaaaa", narrow, 0, {"aaaa", "aa"}, nullptr},
        {"a character wider than the box keeps its line", "mmm", 2, 0, {"m", "m", "m"}, nullptr},
        {"no wrap keeps explicit breaks only", tooWide.c_str(), 30, kNoWrap, {tooWide}, nullptr},
        {"newline ends the line", "a\nb", 400, 0, {"a", "b"}, nullptr},
        {"center in mid-line",
         "a<center>b<br>c</center>d",
         400,
         0,
         {"a", "b", "c", "d"},
         [](const TTextGraphic& g) {
             // Both the opening and the closing center tag end the line they stand in, which gives
             // four lines from one explicit break. For a centered line x is the middle of the box,
             // 400 / 2 = 200, not the left edge of the text.
             EXPECT_EQ(g.GetLines()[0]->x, 0) << "the line a center tag ends keeps its alignment";
             EXPECT_EQ(g.GetLines()[1]->x, 200);
             EXPECT_EQ(g.GetLines()[2]->x, 200);
             EXPECT_EQ(g.GetLines()[3]->x, 0);
         }},
        {"right alignment flag",
         "ab",
         400,
         kHAlignRight,
         {"ab"},
         [](const TTextGraphic& g) { EXPECT_EQ(g.GetLines()[0]->x, 399); }},
        {"outline wide track widens and heightens",
         "<outline size=\"3\" track=\"wide\" color=\"0000FF\">a",
         400,
         0,
         {"a"},
         [](const TTextGraphic& g) {
             const TTextRun* r = RunWith(g, 'a');
             EXPECT_FLOAT_EQ(r->outlineSize, 3.0f);
             EXPECT_EQ(r->track, 1);
             EXPECT_FLOAT_EQ(r->outlineColor.blue, 1.0f);
             // The height grows by twice the outline size: 16 + 2 x 3 = 22.
             EXPECT_EQ(g.GetLines()[0]->height, kSize + 6);
         }},
    };
    for (const Case& k : cases) {
        TTextGraphic g(k.text, k.width, 100, k.flags, "", kSize, kWhite);
        // An assertion that ends the test here, because the loop below indexes the graphic's lines
        // by the expected count.
        ASSERT_EQ(size_t(g.GetLineCount()), k.lines.size()) << k.name;
        for (size_t i = 0; i < k.lines.size(); ++i) EXPECT_EQ(LineText(g, i), k.lines[i]) << k.name << " line " << i;
        if (k.check) k.check(g);
    }
}

TEST(TTextGraphicMarkup, DeepFontNestingReadsTheLastStoredLevel) {
    std::string text;
    // The sizes run from 11 to 43, so the size of the run tells which level was read: level 31
    // gives 10 + 31 = 41.
    for (int i = 1; i <= 33; ++i) text += "<font size=\"" + std::to_string(10 + i) + "\">";
    text += "x";
    for (int i = 1; i <= 33; ++i) text += "</font>";
    text += "y";
    TTextGraphic g(text.c_str(), 400, 100, 0, "", 16, kWhite);
    // Levels 1..31 are stored; the 32nd and 33rd pushes read level 31.
    EXPECT_EQ(RunWith(g, 'x')->size, 41);
    // After as many closing tags as opening ones the text is back at the base size.
    EXPECT_EQ(RunWith(g, 'y')->size, 16);
}

TEST(TTextGraphicMarkup, WrapDropsTagsPastTheBreakAndReappliesThem) {
    // Fits "aaaa" but not the second word, so the break falls at the space, ahead of the bold tag.
    const int narrow = int(WidthQ("aaaa", 16) / 4) + 3;
    TTextGraphic g("aaaa bb<b>bb", narrow, 100, 0, "", 16, kWhite);
    ASSERT_EQ(g.GetLineCount(), 2);
    EXPECT_EQ(LineText(g, 1), "bbbb");
    // The second line needs two runs, "bb" plain and "bb" bold. Bold that leaked back to the start
    // of the line would show in the first run.
    const auto& runs = g.GetLines()[1]->runs;
    EXPECT_EQ(runs.front().bold, 0) << "the text before the tag is not bold";
    EXPECT_EQ(runs.back().bold, 1);
}

TEST(TTextGraphicLinks, QueriesAndHover) {
    TTextGraphic g("<a id=\"go\" color=\"00FF00\">link</a> rest", 400, 100, 0, "", 16, kWhite);
    ASSERT_EQ(g.GetLineCount(), 1);
    const TTextRun* link = RunWith(g, 'l');
    ASSERT_NE(link, nullptr);
    EXPECT_FLOAT_EQ(link->linkColor.green, 1.0f);
    const auto& line = *g.GetLines()[0];
    // The middle of the link in box coordinates: run positions are relative to the line, so the
    // line's whole and fractional offsets are added.
    const float inLink = line.x + line.xFraction + (link->x0 + link->x1) / 2.0f;
    const TTextRun* rest = RunWith(g, 'r');
    const float inRest = line.x + line.xFraction + (rest->x0 + rest->x1) / 2.0f;
    EXPECT_EQ(g.GetLinkAt(TVec2(inLink, 5)), TString("go"));
    EXPECT_EQ(g.GetLinkAt(TVec2(inRest, 5)), TString(""));
    EXPECT_EQ(g.GetLinkAt(TVec2(inLink, 40)), TString("")) << "below the line";

    TVec2 p(inLink, 5);
    // The result tells whether the hovered link changed: true on entering the link, false for the
    // same point again, and true once more when a null position clears it.
    EXPECT_TRUE(g.UpdateHoverLink(&p));
    EXPECT_EQ(g.GetHoveredLink(), TString("go"));
    EXPECT_FALSE(g.UpdateHoverLink(&p));
    EXPECT_TRUE(g.UpdateHoverLink(nullptr));
    EXPECT_EQ(g.GetHoveredLink(), TString(""));
}

TEST(TTextGraphicLayout, VerticalAlignmentBoundsAndLinesAboveEnd) {
    TTextGraphic g("a<br>b<br>c", 100, 40, kVAlignBottom, "", 16, kWhite);
    ASSERT_EQ(g.GetLineCount(), 3);
    const TRect b = g.GetBounds(1.0f);
    // Three lines of 16 make 48, which is 8 more than the box, so bottom alignment puts the top at
    // -8 and the first line starts above the box.
    EXPECT_EQ(b.top, 40 - 48);
    EXPECT_EQ(b.bottom, 40);
    EXPECT_EQ(g.GetLinesAboveEnd(1.0f), 1) << "two lines of 16 fit in 40";
    g.SetFlags(kVAlignCenter);
    // Centering puts half the overflow on each side: 20 - 24 = -4.
    EXPECT_EQ(g.GetBounds(1.0f).top, 20 - 24);
}

// Letter spacing moves every glyph after the first by the spacing of the glyphs
// before it: in the layout (line width, wrapping) and in the drawing alike.
TEST(TTextGraphicLayout, LetterSpacingMovesEachGlyphAndWrapsEarlier) {
    auto lineWidth = [](const TTextGraphic& g) {
        const TTextLine& line = *g.GetLines()[0];
        return line.runs.back().x1 - line.runs.front().x0;
    };
    auto rightmostLit = [](TTextGraphic& g) {
        g.SetCopyMode();
        auto target = std::make_shared<TMiniVecPixelBuffer>(200, 30, 0);
        g.Draw(TVec2(0, 0), -1, 1.0f, 1.0f, true, target);
        // Stays -1 if nothing is lit, which the assertion on the plain text below rules out before
        // the value serves as a reference.
        int right = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                if ((target->Get(x, y) >> 24) != 0) right = std::max(right, x);
        return right;
    };
    TTextGraphic plain("HHHH", 200, 30, kNoWrap, "", kSize, kWhite);
    const int32_t width = lineWidth(plain);
    const int right = rightmostLit(plain);
    ASSERT_GT(right, 0);
    struct Case {
        int32_t spacing;
    } cases[] = {{6}, {-2}};
    for (const Case& k : cases) {
        TTextGraphic g("HHHH", 200, 30, kNoWrap, "", kSize, kWhite);
        g.SetLetterSpacing(k.spacing);
        // The layout adds the spacing after each of the four glyphs, the last one included:
        // spacing 6 widens the line by 24 and -2 narrows it by 8. The tolerance of 1 allows for
        // rounding to whole pixels.
        EXPECT_NEAR(lineWidth(g), width + 4 * k.spacing, 1) << k.spacing;
        // The last H is drawn three spacings further along.
        EXPECT_NEAR(rightmostLit(g), right + 3 * k.spacing, 1) << k.spacing;
    }

    // A box that holds "HH HH" on one line holds it no longer once the letters are spaced.
    const TTextGraphic measured("HH HH", 200, 30, kNoWrap, "", kSize, kWhite);
    // The 8 spare pixels hold the unspaced text, but spacing 6 over five characters adds about 30.
    // The changed line count also shows that setting the spacing lays the text out again.
    TTextGraphic wrapped("HH HH", lineWidth(measured) + 8, 60, 0, "", kSize, kWhite);
    EXPECT_EQ(wrapped.GetLineCount(), 1);
    wrapped.SetLetterSpacing(6);
    EXPECT_EQ(wrapped.GetLineCount(), 2);
}

TEST(TTextGraphicFonts, FallbacksAndHasGlyph) {
    TTextGraphic missing("x", 100, 40, 0, "no/such/face.mvec", 16, kWhite);
    ASSERT_EQ(missing.GetLineCount(), 1);
    EXPECT_NE(missing.GetLines()[0]->runs[0].font, nullptr) << "a missing face draws with a fallback";
    // The graphic reports the face it was asked for, not the fallback it draws with; an empty face
    // is reported as the default one.
    EXPECT_EQ(missing.GetFont(), TString("no/such/face.mvec"));
    TTextGraphic g("x", 100, 40, 0, "", 16, kWhite);
    EXPECT_EQ(g.GetFont(), TString("__DEFAULT"));
    EXPECT_TRUE(g.HasGlyph('A', false));
    EXPECT_FALSE(g.HasGlyph(0x4E00, true));

    // A glyph no font has takes no space.
    TTextGraphic cjk("\xE4\xB8\x80", 100, 40, 0, "", 16, kWhite);
    // The three bytes are the UTF-8 form of U+4E00, the character reported as having no glyph
    // above. It still gets a line and a run, but of zero width.
    ASSERT_EQ(cjk.GetLineCount(), 1);
    EXPECT_EQ(cjk.GetLines()[0]->runs[0].x1, 0);
}

// A font whose ascent plus descent is 0: its glyphs have no height.
std::vector<unsigned char> FlatFont() {
    std::vector<unsigned char> b = {'M', 'V', 'C', '4', 1, 0, 0, 0, 0, 0, 0, 0};
    // The 12 leading bytes and the one 18-byte record come before the glyph data, so the data
    // starts at 30. This must change if either part changes size.
    const uint32_t offset = 12 + 18;
    const unsigned char rec[18] = {'x', 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4, uint8_t(offset), 0, 0, 0};
    b.insert(b.end(), rec, rec + 18);
    b.push_back(kMvecEnd);
    return b;
}

TEST(TFontCacheFiles, ReadsFontFilesAndFallsBackFromBadOnes) {
    const std::string good = ::testing::TempDir() + "rtext_flat.mvec";
    const std::string bad = ::testing::TempDir() + "rtext_bad.mvec";
    const std::vector<unsigned char> flat = FlatFont();
    FILE* f = fopen(good.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(flat.data(), 1, flat.size(), f);
    fclose(f);
    f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Begins with the same four letters as the good font, so the refusal has to come from what
    // follows them.
    const char garbage[] = "MVC4\xff\xff garbage";
    // The minus 1 leaves out the string's terminating zero.
    fwrite(garbage, 1, sizeof garbage - 1, f);
    fclose(f);

    // "::" names a real disk path.
    const TString goodName = ("::" + good).c_str(), badName = ("::" + bad).c_str();
    TFontCache cache;
    TMiniVecFont* fromFile = cache.GetFont(goodName);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->GetGlyphCount(), 1);
    EXPECT_EQ(cache.GetFont(goodName), fromFile) << "cached by name";
    TMiniVecFont* refused = cache.GetFont(badName);
    ASSERT_NE(refused, nullptr) << "a refused file falls back like a missing one";
    // The good file holds a single glyph, so a count above 100 shows that a different, full font
    // was returned.
    EXPECT_GT(refused->GetGlyphCount(), 100);
    cache.SetBold(goodName, true, 2.0f);
    // Read through the earlier pointer, this shows that setting bold by name changes the cached
    // font itself and not a copy.
    EXPECT_TRUE(fromFile->IsBold());
    EXPECT_FLOAT_EQ(fromFile->GetBoldWeight(), 2.0f);
    remove(good.c_str());
    remove(bad.c_str());
}

TEST(TTextGraphicDraw, HoveredLinkDrawsInTheLinkColor) {
    TTextGraphic g("<a id=\"x\" color=\"00FF00\">HH</a>", 60, 30, 0, "", 16, kWhite);
    g.SetCopyMode();
    // Captures the graphic by reference and draws into a fresh buffer on each call, so the two
    // counts differ only through the hover state. The mask drops alpha and counts pixels of
    // exactly the link color.
    auto greenPixels = [&]() {
        auto target = std::make_shared<TMiniVecPixelBuffer>(60, 30, 0);
        g.Draw(TVec2(0, 0), -1, 1.0f, 1.0f, true, target);
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) n += (target->Get(x, y) & 0xFFFFFFu) == 0x00FF00u;
        return n;
    };
    EXPECT_EQ(greenPixels(), 0);
    const auto& run = g.GetLines()[0]->runs[0];
    TVec2 p(g.GetLines()[0]->xFraction + (run.x0 + run.x1) / 2.0f, 5);
    ASSERT_TRUE(g.UpdateHoverLink(&p));
    EXPECT_GT(greenPixels(), 20);
}

TEST(TTextGraphicDraw, DrawsIntoAPixelTargetAndRefusesDegenerateScales) {
    // Registers the font under the name that the last case passes as its face. Its zero height
    // leaves no valid scale from font units to pixels.
    GetFontCache()->AddFont("flat", FlatFont());
    struct Case {
        const char* name;
        const char* face;
        const char* text;
        float scale;
        bool drawn;
    } cases[] = {
        {"normal", "", "<u>Hx</u><cursor>", 1.0f, true},
        {"draw scale 0", "", "<u>Hx</u><cursor>", 0.0f, false},
        {"negative draw scale", "", "<u>Hx</u><cursor>", -1.0f, false},
        {"font without height", "flat", "<u>xx</u><cursor>", 1.0f, false},
    };
    for (const Case& k : cases) {
        TTextGraphic g(k.text, 60, 30, 0, k.face, 16, kWhite);
        g.SetCopyMode();
        auto target = std::make_shared<TMiniVecPixelBuffer>(60, 30, 0);
        g.Draw(TVec2(2, 2), -1, k.scale, 1.0f, true, target);
        int lit = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) lit += (target->Get(x, y) >> 24) != 0;
        EXPECT_EQ(lit > 20, k.drawn) << k.name << " lit " << lit;
        // Holds for the refused draws too: a draw that gives up early must not leave the target
        // locked.
        EXPECT_FALSE(target->IsLocked()) << k.name;
    }
}

int LitPixels(const char* text) {
    TTextGraphic g(text, 60, 30, 0, "", 16, kWhite);
    g.SetCopyMode();
    auto target = std::make_shared<TMiniVecPixelBuffer>(60, 30, 0);
    g.Draw(TVec2(2, 2), -1, 1.0f, 1.0f, true, target);
    int lit = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) lit += (target->Get(x, y) >> 24) != 0;
    return lit;
}

TEST(TTextGraphicDraw, UnderlineAndCursorAreFilledRectangles) {
    // Dots light few pixels, so an underline across the whole run stands out clearly in the count.
    const int dots = LitPixels("..."), underlined = LitPixels("<u>...</u>");
    EXPECT_GT(underlined, dots + 10) << "the underline runs under the whole run";
    // The sum matches only if the bar overlaps no pixel of the letter and lights the same number
    // of pixels wherever it stands.
    EXPECT_EQ(LitPixels("a<cursor>"), LitPixels("a") + LitPixels("<cursor>"));
    EXPECT_GT(LitPixels("<cursor>"), 10) << "a bar from ascent to descent";
    EXPECT_LT(LitPixels("<cursor>"), 60);
}

TEST(TTextGraphicDraw, ClipHeightLeavesOutLowerLines) {
    auto count = [](int clip) {
        TTextGraphic g("H<br>H<br>H", 60, 60, 0, "", 16, kWhite);
        g.SetCopyMode();
        auto target = std::make_shared<TMiniVecPixelBuffer>(60, 60, 0);
        g.Draw(TVec2(0, 0), clip, 1.0f, 1.0f, true, target);
        int rows = 0;
        for (int y = 0; y < 60; ++y) {
            // Counts rows with anything lit, so the result follows how many text lines were drawn,
            // whatever their width.
            bool any = false;
            for (int x = 0; x < 60; ++x) any |= target->Get(x, y) != 0;
            rows += any;
        }
        return rows;
    };
    const int all = count(-1);
    EXPECT_GT(all, 0);
    // The lines are 16 high and end at 16, 32 and 48. A clip height of 20 cuts into the second,
    // while 100 lies past the last and must give the same as -1, which means no clipping.
    EXPECT_LT(count(20), all);
    EXPECT_EQ(count(100), all);
}

}  // namespace
}  // namespace CV50
