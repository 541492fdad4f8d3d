// The cross-sell document over hostile bytes: the input is the window's
// document, read by Setup into a window tree that has every slot the layout
// may provide. Links stay within their table whatever the document holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/app/textwindow.h"
#include "engine/foundation/format.h"
#include "engine/foundation/pack.h"
#include "engine/app/xsellwindow.h"

using namespace CV50;

namespace {

TXSellWindow* MakeWindow() {
    auto* window = new TXSellWindow();
    auto add = [window](TWindow* child, const TString& name) {
        child->SetName(name);
        child->SetSize(40, 20);
        window->AddChild(child, false);
    };
    for (int i = 1; i <= TXSellWindow::kSlots; ++i) {
        add(new TText(), FormatArgs("descrip%d", i));
        add(new TWindow(), FormatArgs("xsellbutton%d", i));
    }
    add(new TText(), TString("centertext1"));
    add(new TText(), TString("centertext2"));
    add(new TWindow(), TString("gamesite"));
    add(new TWindow(), TString("sitelogo"));
    return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TXSellWindow* window = MakeWindow();
    std::string file(reinterpret_cast<const char*>(data), size);
    file.push_back('\0');  // a memory file needs an address even when empty
    const TString name("xsell/xsell.xml");
    RegisterMemoryFile(name, file.data(), static_cast<unsigned>(size));
    window->Setup();
    RegisterMemoryFile(name, nullptr, 0);
    for (int n = -1; n <= TXSellWindow::kSlots; ++n) window->LaunchGameLink(n);
    return 0;
}
