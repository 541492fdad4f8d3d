#pragma once
// The cross-sell dialog's engine window ("XSellWindow" in the window script):
// its layout comes from a Lua script, its contents from an XML document
// (default "xsell/xsell.xml", the creation table's "config"). Creating one
// binds the Lua globals "SetupXSell" (fills the dialog) and
// "LaunchGameLink"(n) (opens the site link for 0, game link n for 1..7) to it;
// a later window takes them over, and once the window is gone they do nothing.
// Main thread only.

#include "engine/app/window.h"

namespace CV50 {

class TXSellWindow : public TWindow {
public:
    static constexpr int kGameLinks = 7;
    static constexpr int kSlots = 8;

    TXSellWindow();
    ~TXSellWindow() override;
    static TWindow* Create();
    static TWindowFactory GetFactory() { return &TXSellWindow::Create; }
    TString GetClassName() const override { return TString("TXSellWindow"); }
    bool IsKindOf(TWindowFactory token) const override { return token == GetFactory() || TWindow::IsKindOf(token); }
    bool IsOfType(TWindowFactory token) const override { return token == GetFactory(); }
    void Init(const TWindowStyle& style) override;

    // Fills the description texts from the document, hides the unused slots,
    // spreads the games shown evenly over the band of all the slots (so a
    // few games do not leave the band's lower part empty) and centres the
    // buttons and logos on their laid-out positions.
    void Setup();
    // 0: the site link; 1..7: a game link; other numbers are ignored (logged).
    void LaunchGameLink(int n);

    // The window the Lua globals act on; null when it is gone.
    static TXSellWindow* Current();
    const TString& GetGameLink(int n) const { return links_[n - 1]; }

private:
    void Hide(const TString& name);
    // Moves the descriptions and buttons of the first count slots to equal shares of the slots' band.
    void SpreadGames(int count);

    TString links_[kGameLinks];
    TString siteLink_;
    TString config_{"xsell/xsell.xml"};
    int autoExpand_ = 0;
};

}  // namespace CV50
