/*
 * Shows a laid-out text through a TTextGraphic that Init builds from the style table, once the
 * label has gone through translation. graphic_ stays null when the window has no size, so the
 * methods that use it test it first. A mouse press remembers the link under it, and a release on
 * the same link presses the button of that name. The translation switch and its table are global
 * state, shared by the text windows.
 */
#include "engine/app/textwindow.h"

#include "engine/app/application.h"
#include "engine/app/button.h"
#include "engine/app/layout.h"
#include "engine/app/modalwindow.h"
#include "engine/app/script.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowstyle.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/stringtable.h"
#include "engine/render/renderer.h"
#include "engine/render/textgraphic.h"

namespace CV50 {

namespace {
bool gTranslate = false;
const TStringTable* gTable = nullptr;
}  // namespace

void SetLabelTranslation(bool on) { gTranslate = on; }
bool GetLabelTranslation() { return gTranslate; }
void SetLabelStringTable(const TStringTable* table) { gTable = table; }

TString TranslateLabel(const TString& label) {
    if (!gTranslate || label.IsEmpty()) return label;
    // The prefix test comes before the lookup, so "#Start" shows Start even when the table has
    // such an entry.
    if (label.CharAt(0) == '#') return label.Mid(1);
    // "3.14" holds nothing but digits and dots and is returned as it is; "3 lives" goes on to the
    // table.
    if (label.FindCharSet(TString("0123456789."), 0, true) < 0) return label;
    const TStringTable* table = gTable;
    if (table == nullptr && GetApplication() != nullptr) table = GetApplication()->GetStringTable();
    if (table == nullptr) return label;
    return table->GetFormatted(label);
}

TText::TText() = default;
TText::~TText() = default;
TWindow* TText::Create() { return new TText(); }

TTextFont TText::ReadFont(const TWindowStyle& style) {
    TTextFont font;
    if (TLuaTable* table = style.GetTable("font")) {
        font.face = table->GetString(1, font.face);
        font.size = static_cast<int32_t>(table->GetNumber(2, font.size));
        const TVec4 c =
            table->GetVector4(3, TVec4{font.color.red, font.color.green, font.color.blue, font.color.alpha});
        font.color = TColor(c.x, c.y, c.z, c.w);
        delete table;
    }
    // A missing size keeps the default 16; 12 replaces an explicit 0, or a fraction such as 0.5
    // that the cast cuts to 0.
    if (font.size == 0) font.size = 12;
    return font;
}

void TText::Init(const TWindowStyle& style) {
    const TString name = style.GetString("name", TString());
    TString label = style.GetString("label", TString());
    font_ = ReadFont(style);
    label = TranslateLabel(label);
    label_ = label;
    const int defflags = style.GetInt("defflags", 0);
    const int flags = style.GetInt("flags", defflags);
    const int padding = style.GetInt("padding", 0);
    const double rotation = style.GetNumber("rotation", 0.0);
    int32_t originX = style.GetInt("rotationOriginX", 0);
    int32_t originY = style.GetInt("rotationOriginY", 0);
    const int align = style.GetInt("rotationAlign", 0);

    // The base Init applies the layout, so the size can be tested from here on.
    TWindow::Init(style);
    if (GetWidth() == 0 || GetHeight() == 0) {
        DebugLog(FormatArgs(TString("ERROR: Attempting to create text window of size(0,0): named '%s', label '%s'"),
                            name, label));
        return;
    }
    CreateGraphic(label, GetWidth(), GetHeight(), static_cast<uint32_t>(flags), font_.face, font_.size, font_.color);
    if (graphic_) graphic_->SetLineSpacing(padding);
    if (rotation != 0.0) {
        int32_t zero = 0;
        ResolveLayout(originX, zero, GetWidth(), true, (align & kHAlignCenter) != 0, (align & kHAlignRight) != 0);
        zero = 0;
        ResolveLayout(originY, zero, GetHeight(), true, (align & kVAlignCenter) != 0, (align & kVAlignBottom) != 0);
        SetRotation(static_cast<float>(rotation), originX, originY);
    }
}

bool TText::CreateGraphic(const TString& label, int32_t width, int32_t height, uint32_t flags, const TString& face,
                          int32_t size, const TColor& color) {
    if (width == 0 || height == 0) return false;
    graphic_ = std::make_unique<TTextGraphic>(label, width, height, flags, face, size, color);
    SetSize(width, height);
    // Virtual: in a text edit this reaches its override, which makes the label its text. In a
    // plain text window it records the label in graphicText_.
    SetText(label);
    return true;
}

void TText::SetText(const TString& text) {
    if (!graphic_) return;
    // Equal text returns early, so the text edit's periodic refresh can call this again and again
    // without a new layout.
    if (graphicText_ == text) return;
    if (graphicText_.NotEmpty()) InvalidateScreen();
    graphicText_ = text;
    graphic_->SetText(text);
}

TString TText::GetText() const { return graphic_ ? graphicText_ : TString(); }

void TText::SetRotation(float degrees, int32_t originX, int32_t originY) {
    if (graphic_) graphic_->SetRotation(degrees, originX, originY);
}

void TText::Draw() {
    if (!graphic_) return;
    TRenderer* renderer = FindRenderer();
    if (renderer == nullptr) return;
    // Only a 2D section opened here is closed here; inside one that a caller opened, the drawing
    // joins it.
    const bool entered = !renderer->In2d() && renderer->Begin2d();
    graphic_->Draw(TVec2{0, 0}, GetHeight(), 1.0f, 1.0f, false);
    if (entered) renderer->End2d();
}

bool TText::OnMouseMove(TWindowPoint point) {
    if (!graphic_) return false;
    const TVec2 p{static_cast<float>(point.x), static_cast<float>(point.y)};
    const bool changed = graphic_->UpdateHoverLink(&p);
    InvalidateScreen();
    // Being tracked is what lets the modal window's leave pass reach OnMouseLeave, which clears
    // the hovered link.
    TrackMouseLeave(changed);
    return changed;
}

bool TText::OnMouseLeave() {
    if (graphic_) {
        graphic_->UpdateHoverLink(nullptr);
        InvalidateScreen();
    }
    TrackMouseLeave(false);
    return true;
}

bool TText::OnMouseDown(TWindowPoint point) {
    if (!graphic_) return false;
    pressedLink_ = graphic_->GetLinkAt(TVec2{static_cast<float>(point.x), static_cast<float>(point.y)});
    return pressedLink_.NotEmpty();
}

bool TText::OnMouseUp(TWindowPoint point) {
    if (pressedLink_.IsEmpty()) return false;
    const TString link = pressedLink_;
    // Cleared before the button is pressed, so a handler that comes back into this window finds no
    // pending press.
    pressedLink_ = TString();
    // Dragging off the link and releasing cancels the press, yet the event still counts as
    // handled.
    if (graphic_ && graphic_->GetLinkAt(TVec2{static_cast<float>(point.x), static_cast<float>(point.y)}) == link) {
        TWindow* modal = GetModalParent();
        TWindow* found = modal != nullptr ? modal->FindByName(link) : FindByName(link);
        if (TButton* button = WindowCast<TButton>(found)) {
            button->Press();
        } else if (found != nullptr) {
            DebugLog(FormatArgs(TString("ERROR: Command window %s not a derived class of TButton"), link));
        } else {
            DebugLog(FormatArgs(TString("ERROR: Command window %s not found"), link));
        }
    }
    return true;
}

TText* FindLabelWindow(TWindow* window) {
    if (window == nullptr) return nullptr;
    // The search starts at the window itself and stops at the first match; if that one is not a
    // text window the result is null, even if another "label" lies deeper.
    return WindowCast<TText>(window->FindByName(TString("label")));
}

void SetWindowLabel(TWindow* window, const TString& text) {
    if (TText* label = FindLabelWindow(window)) label->SetText(text);
}

TString GetWindowLabel(TWindow* window) {
    TText* label = FindLabelWindow(window);
    return label != nullptr ? label->GetText() : TString();
}

}  // namespace CV50
