/*
 * Fills a cross-sell screen from an XML document and opens the link of a chosen game. The
 * constructor binds two Lua globals that act on the newest window. Init reads the document's path,
 * and Setup, called from Lua, needs that path and the named child windows in place. Setup writes
 * the texts, stores the links that LaunchGameLink opens later, hides unused slots and positions
 * the rest.
 */
#include "engine/app/xsellwindow.h"

#include <tinyxml.h>

#include <lua.hpp>

#include "engine/app/application.h"
#include "engine/app/textwindow.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/app/windowstyle.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/xmldoc.h"

namespace CV50 {

namespace {

// Not owned. The newest window takes it over, and a destructor clears it only if it still points
// to that window, so deleting an older window leaves the newer one reachable.
TXSellWindow* gCurrent = nullptr;

TString Attribute(const TiXmlElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return TString(v != nullptr ? v : "");
}

int LuaSetupXSell(lua_State* L) {
    if (TXSellWindow* window = TXSellWindow::Current()) window->Setup();
    return 0;
}

int LuaLaunchGameLink(lua_State* L) {
    // lua_tonumber gives 0 for a missing or non-numeric argument, which LaunchGameLink takes as
    // the site link.
    const int n = static_cast<int>(lua_tonumber(L, 1));
    if (TXSellWindow* window = TXSellWindow::Current()) window->LaunchGameLink(n);
    return 0;
}

}  // namespace

TXSellWindow::TXSellWindow() {
    gCurrent = this;
    TWindowManager* manager = GetWindowManager();
    TWindowScript* script = manager != nullptr ? manager->GetScript() : nullptr;
    lua_State* L = script != nullptr ? script->GetMainState() : nullptr;
    if (L == nullptr) {
        DebugLog(FormatArgs("no window script; SetupXSell and LaunchGameLink are not bound"));
        return;
    }
    // The bound functions hold no window but look up gCurrent when called, so they do nothing once
    // it is null.
    lua_pushcfunction(L, &LuaSetupXSell);
    lua_setglobal(L, "SetupXSell");
    lua_pushcfunction(L, &LuaLaunchGameLink);
    lua_setglobal(L, "LaunchGameLink");
}

TXSellWindow::~TXSellWindow() {
    if (gCurrent == this) gCurrent = nullptr;
}

TWindow* TXSellWindow::Create() { return new TXSellWindow(); }

TXSellWindow* TXSellWindow::Current() { return gCurrent; }

void TXSellWindow::Init(const TWindowStyle& style) {
    TWindow::Init(style);
    config_ = style.GetString("config", TString("xsell/xsell.xml"));
    autoExpand_ = style.GetInt("autoexpand", 0);
}

void TXSellWindow::Hide(const TString& name) {
    if (TWindow* w = FindByName(name)) w->SetFlags(w->GetFlags() & ~static_cast<uint32_t>(kWindowVisible));
}

void TXSellWindow::Setup() {
    TiXmlDocument doc;
    // Stays null when loading fails or there is no "xsell" element; count is then 0 and every slot
    // is hidden below.
    const TiXmlElement* root = nullptr;
    if (LoadXmlDocument(doc, config_)) root = doc.FirstChildElement("xsell");
    if (root == nullptr) DebugLog(FormatArgs("no cross-sell document in %s", config_));
    int count = 0;
    if (root != nullptr) {
        for (const TiXmlElement* e = root->FirstChildElement("gameinfo"); e != nullptr;
             e = e->NextSiblingElement("gameinfo")) {
            // Tested before count grows, so the index count - 1 never passes kGameLinks - 1.
            if (count == kGameLinks) {
                DebugLog(FormatArgs("more than %d games in %s; the rest are ignored", kGameLinks, config_));
                break;
            }
            ++count;
            if (TText* text = WindowCast<TText>(FindByName(FormatArgs("descrip%d", count)))) {
                TString description = Attribute(e, "description");
                const TString linkText = Attribute(e, "linktext");
                TString color = Attribute(e, "color");
                if (color.ByteLength() != 6) color = TString("003cff");
                // The anchor's id equals the name of the game's button window: the second game has
                // xsellbutton2 for both.
                if (linkText.NotEmpty()) {
                    description += TString(" <u><font color=\"") + color + TString("\"><a id='") +
                                   FormatArgs("xsellbutton%d", count) + TString("'>") + linkText +
                                   TString("</a></font></u>");
                }
                text->SetText(description);
            }
            // Stored even when the description window is missing; game 1 goes to index 0, where
            // LaunchGameLink looks for it.
            links_[count - 1] = Attribute(e, "link");
        }
        if (const TiXmlElement* site = root->FirstChildElement("sitelink"))
            siteLink_ = Attribute(site, "link");
        else
            Hide(TString("gamesite"));
        if (const TiXmlElement* centre = root->FirstChildElement("centertext")) {
            if (TText* t = WindowCast<TText>(FindByName(TString("centertext1"))))
                t->SetText(Attribute(centre, "text1"));
            if (TText* t = WindowCast<TText>(FindByName(TString("centertext2"))))
                t->SetText(Attribute(centre, "text2"));
        }
    }
    for (int n = count + 1; n <= kSlots; ++n) {
        Hide(FormatArgs("descrip%d", n));
        Hide(FormatArgs("xsellbutton%d", n));
    }
    // Must come before the centring loop: it puts a button's top on its share's middle, and the
    // loop then moves the button up by half its height.
    SpreadGames(count);
    // The layout gives the centres of these windows.
    std::vector<TString> centred;
    for (int n = 1; n <= kGameLinks; ++n) centred.push_back(FormatArgs("xsellbutton%d", n));
    centred.push_back(TString("sitelogo"));
    centred.push_back(TString("halvanelogo"));
    centred.push_back(TString("gamesite"));
    for (const TString& name : centred) {
        TWindow* w = FindByName(name);
        if (w == nullptr) continue;
        TRect r = w->GetScreenRect();
        if (autoExpand_ != 0 && w->GetParent() != nullptr) {
            // Both corners are converted, so the size is in the parent's coordinates too.
            const TWindowPoint a = w->GetParent()->ScreenToWindow({r.left, r.top});
            const TWindowPoint b = w->GetParent()->ScreenToWindow({r.right, r.bottom});
            r = {a.x, a.y, b.x, b.y};
        }
        // A window laid out at left 200 with width 100 moves to left 150, which makes 200 its
        // centre.
        w->SetPosition(r.left - (r.right - r.left) / 2, r.top - (r.bottom - r.top) / 2);
    }
}

void TXSellWindow::SpreadGames(int count) {
    // The band the layout gives the slots, on the screen: from the first description's top to the
    // last one's bottom. Each window moves by what its screen position is off its share's middle,
    // whichever parent it has.
    TWindow* first = FindByName(TString("descrip1"));
    TWindow* last = nullptr;
    for (int n = kSlots; n >= 1 && last == nullptr; --n) last = FindByName(FormatArgs("descrip%d", n));
    if (count < 1 || first == nullptr || last == nullptr) return;
    // Read before the loop, which moves the very windows that mark the band.
    const int32_t top = first->GetScreenRect().top, bottom = last->GetScreenRect().bottom;
    for (int n = 1; n <= count; ++n) {
        // Splits the band into count equal shares and takes the middle of share n. A band from 100
        // to 400 gives 150, 250 and 350 for three games, and 250 for a single one.
        const int32_t middle = top + (bottom - top) * (2 * n - 1) / (2 * count);
        if (TWindow* text = FindByName(FormatArgs("descrip%d", n))) {
            const TRect screen = text->GetScreenRect();
            // A text 40 high with its screen top at 120 and a middle of 150 moves by 150 - 20 -
            // 120 = 10.
            const int32_t shift = middle - (screen.bottom - screen.top) / 2 - screen.top;
            text->SetPosition(text->GetLeft(), text->GetTop() + shift);
        }
        // A button's laid-out position is its centre (Setup centres it next).
        if (TWindow* button = FindByName(FormatArgs("xsellbutton%d", n)))
            button->SetPosition(button->GetLeft(), button->GetTop() + middle - button->GetScreenRect().top);
    }
}

void TXSellWindow::LaunchGameLink(int n) {
    // 0 means the site link and 1 to kGameLinks the games, so this test keeps the index n - 1
    // within the stored links.
    if (n < 0 || n > kGameLinks) {
        DebugLog(FormatArgs("no game link %d", n));
        return;
    }
    const TString& url = n == 0 ? siteLink_ : links_[n - 1];
    if (TApplication* app = GetApplication()) app->OpenUrl(url);
}

}  // namespace CV50
