#pragma once
// TText: a window that shows a laid-out rich text; links in the text (<a id>)
// press the button of that name in the same dialog. Also the label helpers
// that read and write the text of a window's descendant named "label", and
// the window system's label-translation switch.

#include <cstdint>
#include <memory>

#include "engine/app/window.h"
#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

class TTextGraphic;
class TStringTable;

// Labels are looked up in the string table only while this is on (the
// application turns it on once "strings.xml" is loaded).
void SetLabelTranslation(bool on);
bool GetLabelTranslation();
// The table labels are looked up in; null (the default) uses the
// application's.
void SetLabelStringTable(const TStringTable* table);
// The text a label shows: "#x" shows x, a label of digits and dots stays as
// it is, anything else comes from the string table (only while translation
// is on and a table exists).
TString TranslateLabel(const TString& label);

// The font of a text window's creation table.
struct TTextFont {
    TString face = TString("__DEFAULT");
    int32_t size = 16;
    TColor color{0, 1, 0, 1};
};

class TText : public TWindow {
public:
    TText();
    ~TText() override;

    static TWindow* Create();
    static TWindowFactory GetFactory() { return &TText::Create; }

    TString GetClassName() const override { return TString("TText"); }
    bool IsKindOf(TWindowFactory token) const override { return token == GetFactory() || TWindow::IsKindOf(token); }
    void Init(const TWindowStyle& style) override;
    void Draw() override;
    bool OnMouseDown(TWindowPoint point) override;
    bool OnMouseUp(TWindowPoint point) override;
    bool OnMouseMove(TWindowPoint point) override;
    bool OnMouseLeave() override;

    virtual void SetText(const TString& text);
    virtual TString GetText() const;

    // Needs a non-zero width and height.
    bool CreateGraphic(const TString& label, int32_t width, int32_t height, uint32_t flags, const TString& face,
                       int32_t size, const TColor& color);
    void SetRotation(float degrees, int32_t originX, int32_t originY);
    TTextGraphic* GetGraphic() const { return graphic_.get(); }

    // What the last Init read (tests, diagnostics).
    const TTextFont& GetFont() const { return font_; }

    // The font of a style table (face, size, colour; size 0 becomes 12).
    static TTextFont ReadFont(const TWindowStyle& style);

protected:
    std::unique_ptr<TTextGraphic> graphic_;
    float scale_ = 1.0f;
    float alpha_ = 1.0f;
    TString pressedLink_;
    // The graphic's text (it does not hand it back).
    TString graphicText_;
    TTextFont font_;
    TString label_;
};

// The descendant named "label" at any depth, when it is a text window.
TText* FindLabelWindow(TWindow* window);
void SetWindowLabel(TWindow* window, const TString& text);
TString GetWindowLabel(TWindow* window);

}  // namespace CV50
