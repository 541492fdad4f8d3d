#pragma once
// The string sprite (element "string"): a keyed text of the string table laid
// out in a box by the key's text style, rendered into an ARGB image that is
// drawn from the temporary texture atlas. It also serves as a text field (it
// takes the keyboard focus and edits a typed text after the key's text), and
// actions set its texts, numbers, a letter-by-letter reveal and a decoration
// run. Every live string sprite is in one registry, laid out again by
// RefreshStringSprites between the frame's scene passes. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/scene/sprite.h"

namespace orvel {

class ObjectRef;
struct Context;

// Lays out every string sprite whose text or layout changed (the framework
// window runs it while no scene is being drawn: texts render into the text target).
void RefreshStringSprites();

namespace sprites {

class String : public Sprite {
public:
    // The element "string" of a layer file; a null element gives an empty
    // string sprite with a box of nothing.
    String(Layer* layer, XmlNode* element, Clock* clock);
    ~String() override;

    // The id the kind registration gave "string".
    static int32_t TypeId();
    int32_t GetTypeId() const override { return TypeId(); }
    // A running reveal or decoration starts over on the copy's clock; no
    // image, caret off, white, at (0, 0).
    Sprite* Clone(Clock* clock) const override;

    // Text operations.
    void SetKey(const CV50::TString& key);
    const CV50::TString& GetKey() const { return key_; }
    void SetShowKeyText(bool show);
    bool IsKeyTextShown() const { return showKeyText_; }
    void SetText(const std::u16string& text);
    void SetBaseText(const std::u16string& text);
    void SetTrailingKey(const CV50::TString& key);
    const CV50::TString& GetTrailingKey() const { return trailingKey_; }
    const std::u16string& GetTrailingText() const { return trailingText_; }
    void SetNumber(uint32_t value, const std::u16string& separator, uint32_t groupSize, uint32_t minimumDigits);
    // The number as SetNumber writes it, as the prefix (before the key text);
    // the prefix's key is cleared.
    void SetPrefixNumber(uint32_t value, const std::u16string& separator, uint32_t groupSize, uint32_t minimumDigits);
    // "-" for a negative value, then the integer part of its magnitude; NaN
    // shows 0 and magnitudes past 32 bits the largest 32-bit number.
    void SetPrefixFloat(float value, const std::u16string& separator, uint32_t groupSize, uint32_t minimumDigits);
    const std::u16string& GetPrefixText() const { return leadingText_; }
    void SetStyleFlags(uint32_t flags);
    uint32_t GetStyleFlags() const { return styleFlags_; }
    void SetLetterIndex(int32_t index);
    int32_t GetLetterIndex() const { return letterIndex_; }
    void StepLetter(int32_t delta);
    bool LetterAt(int32_t index);
    char16_t CurrentLetter();
    // The displayed text.
    void GetText(std::u16string& out);
    // What a reader of the text takes as its content: the displayed text, but
    // while the sprite takes typed text only what was typed (its key text is
    // then the entry's prompt, shown until the first key).
    void GetEnteredText(std::u16string& out);
    // A rate that is negative, infinite or not a number shows the whole text at once.
    void StartReveal(float rate);
    void StartRevealOver(uint32_t milliseconds);
    int32_t GetRevealCount() const { return revealCount_; }
    // Whether a reveal is under way (its count is not -1).
    bool IsRevealing() const { return revealCount_ != -1; }
    void StartDecoration(float rate);
    void StartDecorationOver(uint32_t milliseconds);
    bool IsDecorating() const { return decorationCount_ != -1; }
    float GetDecorationRate() const { return decorationRate_; }
    bool IsComposite() const { return composite_; }
    // The component names of a composite key, in the table's order, and the
    // string sprite attached under one of them (null when there is none).
    const std::vector<std::string>& GetComponentNames() const { return componentNames_; }
    String* GetComponent(std::string_view name) const;

    // Lays the text out when it or the layout changed; false when there is
    // nothing to show (no style, empty text).
    bool RefreshLayout();
    int32_t GetImageWidth() const { return imageWidth_; }
    int32_t GetImageHeight() const { return imageHeight_; }
    const std::vector<uint32_t>& GetImage() const { return image_; }
    FloatPoint GetImageOffset() const { return imageOffset_; }
    int32_t GetHAlign() const { return hAlign_; }
    int32_t GetVAlign() const { return vAlign_; }
    // 0 left or top, 1 centre, 2 right or bottom; the layout is marked dirty only on a change.
    void SetHAlign(int32_t align);
    void SetVAlign(int32_t align);
    bool IsCaretOn() const { return caretOn_; }
    bool IsTextInput() const { return textInput_; }

    // 0 nothing to draw; 1 for a composite key, whose components draw in the
    // draw-after stage; 2 the draw data shows the text from the atlas.
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) override;
    // Reveal, decoration and caret timers.
    void OnUpdate() override;
    bool HitTest(FloatPoint local, int32_t clickMode) const override;

    void BeginTextInput(bool restricted) override;
    void EndTextInput() override;
    void OnChar(char16_t c) override;

    // "str_key" and "str_index" around the base's keys.
    void SaveState(SavedSpriteState& record) const override;
    bool RestoreState(const SavedSpriteState& record) override;

private:
    String(const String& source, Clock* clock);
    uint32_t Now() const;
    void StopRuns();
    void ClearComponents();
    // Attaches one copy per component of the key (when it has components) and marks the sprite composite.
    void AttachComponents();
    void TableText(const CV50::TString& key, std::u16string& out) const;

    CV50::TString key_;
    bool showKeyText_ = true;
    std::u16string leadingText_;
    CV50::TString leadingKey_;
    std::u16string trailingText_;
    CV50::TString trailingKey_;
    int32_t hAlign_ = 1;
    int32_t vAlign_ = 1;
    uint32_t styleFlags_ = 0;
    int32_t letterIndex_ = -1;
    int32_t revealCount_ = -1;
    uint32_t revealStart_ = 0;
    float revealRate_ = 0.0f;
    int32_t decorationCount_ = -1;
    uint32_t decorationStart_ = 0;
    float decorationRate_ = 0.0f;
    bool textInput_ = false;
    uint32_t caretTime_ = 0;
    bool caretOn_ = false;
    bool layoutDirty_ = true;
    // The displayed text may differ from the last one built (a text, key or letter changed).
    bool textStale_ = true;
    uint32_t textGeneration_ = 0;
    bool hasText_ = false;
    bool uploadNeeded_ = true;
    std::vector<uint32_t> image_;
    int32_t imageWidth_ = 0;
    int32_t imageHeight_ = 0;
    // The box size last warned about as too large (-1: none).
    int32_t warnedBoxWidth_ = -1;
    int32_t warnedBoxHeight_ = -1;
    FloatPoint imageOffset_;
    std::u16string laidOutText_;
    uint32_t handle_ = 0;
    bool composite_ = false;
    bool restricted_ = false;
    std::vector<std::string> componentNames_;
};

}  // namespace sprites

// The sprite as a string sprite; null for null or another kind.
inline sprites::String* AsString(Sprite* sprite) {
    return sprite && sprite->GetTypeId() == sprites::String::TypeId() ? static_cast<sprites::String*>(sprite) : nullptr;
}

// The string sprite the reference names (a marker stands for its target when
// the reference requires that kind); null when there is none or it is of
// another kind.
sprites::String* ResolveString(const ObjectRef& ref, const Context& context, Layer** outLayer = nullptr);

// An ASCII text (digits, signs, letters) as the UTF-16 a string sprite shows.
inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace orvel
