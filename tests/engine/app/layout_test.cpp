/*
 * Checks how symbolic window positions and sizes turn into pixels, first on the bare ResolveLayout
 * arithmetic for one axis, then through TWindow::SetLayout with a style read from a Lua table. The
 * fixture holds one parent window and one current table and style, and a child takes its place
 * from the parent's size. SetLayout's last argument marks the final pass; two tests run an earlier
 * pass first to show what stays undecided until then.
 */
#include "engine/app/layout.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>

#include "engine/app/script.h"
#include "engine/app/window.h"
#include "engine/app/windowstyle.h"

namespace CV50 {
namespace {

struct AxisCase {
    const char* what;
    int32_t p, s;
    bool centre, far;
    int32_t wantP, wantS;
};

TEST(WindowLayoutResolve, PlainCentredAndFarEdgeValuesInA640Parent) {
    // Centring gives (640 - 100) / 2 = 270, and an offset on the constant is added afterwards. A
    // far-edge size subtracts the position only when that is a plain number: 640 - 20 - 10 = 610,
    // but with a centred position the size is 640 - 40 = 600 and the position (640 - 600) / 2 =
    // 20. A size that would come out below zero becomes 0, and a negative size makes the resolved
    // position the right edge, so 300 and -100 give 200 and 100.
    const AxisCase cases[] = {
        {"plain", 10, 100, false, false, 10, 100},
        {"centred", kLayoutCenter, 100, false, false, 270, 100},
        {"centred plus 10", kLayoutCenter + 10, 100, false, false, 280, 100},
        {"centred minus 20", kLayoutCenter - 20, 100, false, false, 250, 100},
        {"far edge minus 10", kLayoutMax - 10, 100, false, false, 630, 100},
        {"align centre", 320, 100, true, false, 270, 100},
        {"align right", 320, 100, false, true, 220, 100},
        {"align right far edge", kLayoutMax, 100, false, true, 540, 100},
        {"align centre without size", 320, 0, true, false, 320, 0},
        {"size to far edge minus 20", 10, kLayoutMax - 20, false, false, 10, 610},
        {"size to far edge past position", 700, kLayoutMax, false, false, 700, 0},
        {"negative size names right edge", 300, -100, false, false, 200, 100},
        {"negative size with centred position", kLayoutCenter, -100, false, false, 170, 100},
        {"far size with centred position", kLayoutCenter, kLayoutMax - 40, false, false, 20, 600},
        {"far size with far position", kLayoutMax - 100, kLayoutMax - 540, false, false, 540, 100},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t p = c.p, s = c.s;
        ResolveLayout(p, s, 640, true, c.centre, c.far);
        EXPECT_EQ(p, c.wantP);
        EXPECT_EQ(s, c.wantS);
    }
}

TEST(WindowLayoutResolve, WithoutParentOnlyAlignmentApplies) {
    // With the parent flag off the centre constant passes through unresolved, even though an
    // extent of 640 is given. Alignment needs no parent: 300 - 100 / 2 = 250.
    int32_t p = kLayoutCenter, s = 100;
    ResolveLayout(p, s, 640, false, false, false);
    EXPECT_EQ(p, kLayoutCenter);
    EXPECT_EQ(s, 100);
    p = 300;
    ResolveLayout(p, s, 0, false, true, false);
    EXPECT_EQ(p, 250);
}

TEST(WindowLayoutResolve, ExtremeValuesDoNotOverflow) {
    // Only the arithmetic on the way matters here, so the results are not compared.
    int32_t p = INT32_MAX, s = INT32_MIN + 1;
    ResolveLayout(p, s, INT32_MAX, true, false, true);
    int32_t q = INT32_MAX, t = INT32_MAX;
    ResolveLayout(q, t, INT32_MAX, true, true, false);
    SUCCEED();  // the sanitizers report any signed overflow
}

// A parent window and a child laid out from a Lua creation table.
class WindowLayout : public ::testing::Test {
protected:
    void SetUp() override {
        L_ = luaL_newstate();
        parent_ = std::make_unique<TWindow>();
    }
    // The Lua state is closed last because the table was built on it.
    void TearDown() override {
        parent_.reset();
        table_.reset();
        lua_close(L_);
    }
    // Each call replaces the table and the style, so a returned reference is good only until the
    // next call.
    TWindowStyle& Style(const char* fields) {
        std::string chunk = std::string("return { ") + fields + " }";
        EXPECT_EQ(luaL_dostring(L_, chunk.c_str()), 0);
        table_ = std::make_unique<TLuaTable>(L_);
        style_ = std::make_unique<TWindowStyle>(table_.get());
        return *style_;
    }
    TWindow* Child() {
        TWindow* child = new TWindow();
        parent_->AddChild(child, false);
        return child;
    }

    lua_State* L_ = nullptr;
    std::unique_ptr<TLuaTable> table_;
    std::unique_ptr<TWindowStyle> style_;
    std::unique_ptr<TWindow> parent_;
};

TEST_F(WindowLayout, PlacesFromTheTable) {
    // The align bits work per axis: 5 centres on both (320 - 50 = 270, 240 - 20 = 220), and 10
    // puts the right and bottom edges at the point (320 - 100 = 220, 240 - 40 = 200). A field left
    // out counts as 0, as y does in the 256 + 2 row.
    const struct {
        const char* fields;
        TRect want;
    } cases[] = {
        {"x = 10, y = 20, w = 100, h = 50", {10, 20, 110, 70}},
        {"x = 80000, y = 80000, w = 100, h = 80", {270, 200, 370, 280}},
        {"x = 80010, y = 159990, w = 100, h = 10", {280, 470, 380, 480}},
        {"x = 320, y = 240, w = 100, h = 40, align = 5", {270, 220, 370, 260}},
        {"x = 320, y = 240, w = 100, h = 40, align = 10", {220, 200, 320, 240}},
        {"x = 320, w = 100, h = 40, align = 256 + 2", {220, 0, 320, 40}},  // low 8 bits only
        {"x = 10, y = 5, w = 159980, h = 159990", {10, 5, 620, 470}},
        {"x = 300, y = 300, w = -100, h = -50", {200, 250, 300, 300}},
    };
    parent_->SetSize(640, 480);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        TWindow* child = Child();
        child->SetLayout(Style(c.fields), false);
        const TRect r = child->GetRect();
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST_F(WindowLayout, ParentWithoutSizeDefersUntilTheFinalPass) {
    TWindow* child = Child();
    TWindowStyle& style = Style("x = 80000, y = 159990, w = 100, h = 10");
    child->SetLayout(style, false);
    EXPECT_EQ(child->GetRect().right, 0);  // unchanged while the parent has no size
    EXPECT_EQ(child->GetRect().bottom, 0);
    parent_->SetSize(640, 480);
    child->SetLayout(style, true);
    EXPECT_EQ(child->GetLeft(), 270);
    EXPECT_EQ(child->GetTop(), 470);
    EXPECT_EQ(child->GetWidth(), 100);
}

TEST_F(WindowLayout, CentredWithoutSizeWaitsForTheFinalPassAndKeepsAPlacedLeft) {
    parent_->SetSize(640, 480);
    TWindow* child = Child();
    TWindowStyle& style = Style("x = 80000, y = 10");
    child->SetLayout(style, false);
    EXPECT_EQ(child->GetLeft(), 0);  // its width is not known yet
    child->SetSize(200, 30);         // e.g. fitted to its children
    child->SetLayout(style, true);
    EXPECT_EQ(child->GetLeft(), 220);
    EXPECT_EQ(child->GetTop(), 10);

    // Centring again in the wider parent would give (1000 - 200) / 2 = 400.
    parent_->SetSize(1000, 480);
    child->SetLayout(style, true);  // a window already placed keeps its left
    EXPECT_EQ(child->GetLeft(), 220);
}

}  // namespace
}  // namespace CV50
