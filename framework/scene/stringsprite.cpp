/*
 * Joins a prefix, a string table text (or one letter of it) and a suffix, renders the result into
 * an ARGB image and draws that through the temporary texture atlas. Setters record values and
 * raise textStale_ (the text may differ) or layoutDirty_ (the image must be redone); RefreshLayout
 * acts on both, and PrepareDraw uploads the new image. Rendering is put off while the renderer is
 * drawing, so RefreshStringSprites has to run outside drawing for changes to show. A composite key
 * shows nothing itself and leaves the work to attached string sprites, one per component.
 */
#include "framework/scene/stringsprite.h"

#include <cctype>
#include <cmath>
#include <set>

#include "engine/foundation/log.h"
#include "engine/render/renderer.h"
#include "framework/actions/referencestring.h"
#include "framework/core/clock.h"
#include "framework/core/engineservices.h"
#include "framework/core/quad.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/core/temptexture.h"
#include "framework/core/textstyle.h"
#include "framework/scene/savedspritestate.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

// In the units of Now(), which RunCount treats as milliseconds; a full blink, on and off, takes
// two periods.
constexpr uint32_t kCaretPeriod = 400;
// Longest restricted typed text, in UTF-16 units.
constexpr size_t kRestrictedLength = 20;

// Holds plain pointers: the constructors insert the sprite and the destructor must erase it.
std::set<sprites::String*>& Registry() {
    static std::set<sprites::String*> registry;
    return registry;
}

// The first letter decides, in either case: for hAlign "Left" gives 0 and "right" gives 2, while a
// missing, empty or other word gives 1, the centre.
int32_t ReadAlign(const XmlNode* element, const char* name, char low, char high) {
    const char* word = element != nullptr ? element->GetAttribute(name) : nullptr;
    if (word == nullptr || word[0] == 0) return 1;
    // std::tolower is undefined for negative values, which a plain char may hold.
    const char c = char(std::tolower(static_cast<unsigned char>(word[0])));
    return c == low ? 0 : c == high ? 2 : 1;
}

// Characters (not combining marks) that a reveal or decoration counts.
int32_t CountedLength(const std::u16string& text) {
    int32_t n = 0;
    for (char16_t c : text)
        if (!IsCombiningMark(c)) ++n;
    return n;
}

// The count a run shows after elapsed ms at rate; -1 once the whole text shows.
int32_t RunCount(uint32_t elapsed, float rate, int32_t length) {
    const double n = std::trunc(double(elapsed) * 0.001 * double(rate));
    // At 10 per second, 1500 ms gives 15: a text of 20 shows 15, a text of 15 is done and gives
    // -1. An empty text is done at once, and a rate of 0 stays at 0 while there is text.
    if (!(n < double(length))) return -1;
    return int32_t(n);
}

bool UsableRate(float rate) { return std::isfinite(rate) && rate >= 0.0f; }

// Texts render at 1 / 2^texture_scale and are drawn that much larger.
int32_t TextureScaleFactor() {
    const uint32_t shift = GetTextureScale();
    // The shift is capped at 30 so that the factor still fits a signed 32-bit integer.
    return shift < 31 ? int32_t(1) << shift : int32_t(1) << 30;
}

}  // namespace

void RefreshStringSprites() {
    // A layout creates and destroys no sprites: the set stays as it is during the walk.
    for (sprites::String* s : Registry()) s->RefreshLayout();
}

namespace sprites {

String::String(Layer* layer, XmlNode* element, Clock* clock) : Sprite(layer, element, clock) {
    // Every mode except none becomes bounds, which matches the mask geometry set below with no
    // masks.
    SetClickMode(GetClickMode() == kClickNone ? kClickNone : kClickBounds);
    hAlign_ = ReadAlign(element, "hAlign", 'l', 'r');
    vAlign_ = ReadAlign(element, "vAlign", 't', 'b');
    styleFlags_ = ReadTextFlags(element, kTextMultiline);

    IntRect box;
    if (element != nullptr) {
        element->ReadString("key", key_);
        element->ReadInt("left", box.left, 0);
        element->ReadInt("right", box.right, 0);
        element->ReadInt("top", box.top, 0);
        element->ReadInt("bottom", box.bottom, 0);
    }
    // Adjusted before the centre is taken, so the scaling and the position below work from the
    // corrected box.
    if (layer != nullptr && layer->GetFileVersion() < 2) {
        box.right -= 1;
        box.bottom -= 1;
    }
    // The box shrinks about its centre and the drawing scales back up.
    const int32_t s = TextureScaleFactor();
    if (s != 1) {
        // With s = 2 a box from 100 to 300 has its centre at 200 and becomes 150 to 250; the
        // doubled scale then draws it 200 wide again.
        const int32_t cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
        box.left = cx - (cx - box.left) / s;
        box.right = cx + (box.right - cx) / s;
        box.top = cy - (cy - box.top) / s;
        box.bottom = cy + (box.bottom - cy) / s;
        SetXmlScale(GetXmlScale() * float(s));
    }
    // The position is the whole-number middle and the box is kept relative to it: 0 to 101 gives
    // position 50 and a local box of -50 to 51.
    const int32_t px = (box.left + box.right) / 2, py = (box.top + box.bottom) / 2;
    SetPosition(FloatPoint(float(px), float(py)));
    const IntRect local{box.left - px, box.right - px, box.top - py, box.bottom - py};
    SetMaskGeometry(local, local, 0);
    Registry().insert(this);
    // The copies take the box just set.
    AttachComponents();
}

// The image, its atlas handle and the laid-out text are not copied, so the copy starts dirty and
// renders its own. The component names are left out too, as they list attachments of the source;
// Clone attaches new ones.
String::String(const String& source, Clock* clock) : Sprite(source, clock) {
    key_ = source.key_;
    showKeyText_ = source.showKeyText_;
    leadingText_ = source.leadingText_;
    leadingKey_ = source.leadingKey_;
    trailingText_ = source.trailingText_;
    trailingKey_ = source.trailingKey_;
    hAlign_ = source.hAlign_;
    vAlign_ = source.vAlign_;
    styleFlags_ = source.styleFlags_;
    letterIndex_ = source.letterIndex_;
    revealRate_ = source.revealRate_;
    decorationRate_ = source.decorationRate_;
    // A count of -1 means no run, so a finished or unused reveal stays off in the copy.
    if (source.revealCount_ != -1) {
        revealCount_ = 0;
        revealStart_ = Now();
    }
    if (source.decorationCount_ != -1) {
        decorationCount_ = 0;
        decorationStart_ = Now();
    }
    Registry().insert(this);
}

String::~String() {
    ClearComponents();
    // Without this the next RefreshStringSprites would call through a dangling pointer.
    Registry().erase(this);
}

Sprite* String::Clone(Clock* clock) const {
    auto* copy = new String(*this, clock);
    // The components stay with their host: the copy attaches its own, in its own colour.
    if (composite_) copy->AttachComponents();
    return copy;
}

// Run starts and caret times are taken from here and later subtracted from it, so a difference has
// meaning only while the sprite keeps the same time source.
uint32_t String::Now() const { return GetClock() != nullptr ? GetClock()->Elapsed() : GetFrameTime(); }

// ---- texts --------------------------------------------------------------------------------------

void String::StopRuns() {
    // A count of -1 shows the whole text, so a new layout is needed only if a run was cut short.
    if (revealCount_ != -1 || decorationCount_ != -1) {
        revealCount_ = -1;
        decorationCount_ = -1;
        layoutDirty_ = true;
    }
}

void String::ClearComponents() {
    for (const std::string& name : componentNames_) DetachByName(name);
    componentNames_.clear();
    composite_ = false;
}

String* String::GetComponent(std::string_view name) const {
    const AttachedObject* object = FindAttachedObject(name);
    Sprite* sprite = object != nullptr ? AttachedObject::GetSprite(object) : nullptr;
    // Another kind of sprite can be attached under the same name, so the type is checked before
    // the cast.
    return sprite != nullptr && sprite->GetTypeId() == TypeId() ? static_cast<String*>(sprite) : nullptr;
}

void String::SetKey(const TString& key) {
    // Runs stop even when the key turns out to be the same.
    StopRuns();
    textStale_ = true;
    if (key == key_ && key.ByteLength() == key_.ByteLength()) return;
    // The recorded names belong to the old key, so its components are detached before key_
    // changes.
    if (composite_) ClearComponents();
    key_ = key;
    layoutDirty_ = true;
    AttachComponents();
}

void String::AttachComponents() {
    if (key_.IsEmpty() || !StringTable::Instance().HasKey(key_)) return;
    for (const TString& name : StringTable::Instance().Find(key_)) {
        const std::string component(name.View());
        AttachedObject* object = AttachSpriteCopy(this, component, true);
        String* copy = GetComponent(component);
        if (object == nullptr || copy == nullptr) {
            DebugLog(FormatArgs("ERROR: no component %s of the string %s", name.CStr(), key_.CStr()));
            // A failed component is not recorded, so GetText and ClearComponents do not look for
            // it; the others still attach.
            continue;
        }
        copy->SetColor(GetColor());
        // Each copy shows its own table entry: component "shadow" of the key "title" gets the key
        // "title~shadow".
        copy->SetKey(TString::Format("%s~%s", key_.CStr(), name.CStr()));
        componentNames_.push_back(component);
    }
    // Set after the loop: Clone attaches components to copies of a composite sprite, so a clone
    // taken during the loop would otherwise start attaching again.
    composite_ = true;
}

void String::SetShowKeyText(bool show) {
    textStale_ = true;
    if (show == showKeyText_) return;
    showKeyText_ = show;
    layoutDirty_ = true;
}

void String::SetText(const std::u16string& text) {
    textStale_ = true;
    // layoutDirty_ stays as it is: RefreshLayout compares the built text with the last one, so
    // setting an equal text every frame renders nothing.
    trailingText_ = text;
    // GetText falls back to the key when the text is empty, so the key must go for an empty text
    // to show nothing.
    trailingKey_ = TString();
}

void String::SetBaseText(const std::u16string& text) {
    textStale_ = true;
    leadingText_ = text;
    leadingKey_ = TString();
}

void String::SetTrailingKey(const TString& key) {
    trailingKey_ = key;
    textStale_ = true;
}

namespace {

// Digits in groups joined by the separator; group size 0 pads to the minimum instead.
std::u16string NumberText(uint32_t value, const std::u16string& separator, uint32_t groupSize, uint32_t minimumDigits) {
    std::u16string digits;
    // The loop body runs at least once, so 0 gives "0".
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    if (groupSize == 0) {
        // With a minimum of 3, 7 becomes "007"; longer numbers are not cut.
        if (digits.size() < minimumDigits) digits.insert(0, minimumDigits - digits.size(), u'0');
        return digits;
    }
    // The first group takes what is left over: 1234567 in threes starts with 1 digit and gives
    // "1", "234", "567". When the length divides evenly the first group is a full one.
    const size_t first = digits.size() % groupSize == 0 ? groupSize : digits.size() % groupSize;
    std::u16string text = digits.substr(0, first);
    for (size_t i = first; i < digits.size(); i += groupSize) text += separator + digits.substr(i, groupSize);
    return text;
}

}  // namespace

void String::SetNumber(uint32_t value, const std::u16string& separator, uint32_t groupSize, uint32_t minimumDigits) {
    textStale_ = true;
    trailingKey_ = TString();
    trailingText_ = NumberText(value, separator, groupSize, minimumDigits);
}

void String::SetPrefixNumber(uint32_t value, const std::u16string& separator, uint32_t groupSize,
                             uint32_t minimumDigits) {
    textStale_ = true;
    leadingKey_ = TString();
    leadingText_ = NumberText(value, separator, groupSize, minimumDigits);
}

void String::SetPrefixFloat(float value, const std::u16string& separator, uint32_t groupSize, uint32_t minimumDigits) {
    // The float is never converted out of range: NaN is 0, anything from 2^32 up the largest word.
    const bool negative = value < 0.0f;
    const double magnitude = std::isnan(value) ? 0.0 : std::fabs(double(value));
    const uint32_t whole = magnitude >= 4294967296.0 ? UINT32_MAX : uint32_t(magnitude);
    SetPrefixNumber(whole, separator, groupSize, minimumDigits);
    // The sign goes in after the padding and does not count as a digit: -7.9 without groups and a
    // minimum of 3 gives "-007".
    if (negative) leadingText_.insert(leadingText_.begin(), u'-');
}

void String::SetStyleFlags(uint32_t flags) {
    if (flags == styleFlags_) return;
    styleFlags_ = flags;
    // A style change leaves the text equal, so the text comparison in RefreshLayout would miss it.
    layoutDirty_ = true;
}

void String::SetHAlign(int32_t align) {
    if (align == hAlign_) return;
    hAlign_ = align;
    layoutDirty_ = true;
}

void String::SetVAlign(int32_t align) {
    if (align == vAlign_) return;
    vAlign_ = align;
    layoutDirty_ = true;
}

void String::SetLetterIndex(int32_t index) {
    textStale_ = true;
    letterIndex_ = index;
    // A step of 0 wraps the index into the key's text: 7 in a text of 5 letters becomes 2. An
    // index of -1 stays and means the whole text.
    StepLetter(0);
}

void String::StepLetter(int32_t delta) {
    textStale_ = true;
    if (key_.IsEmpty() || letterIndex_ == -1) return;
    const std::u16string& text = StringTable::Instance().Get(key_).text;
    if (text.empty()) {
        letterIndex_ = 0;
    } else {
        const int64_t n = int64_t(text.size());
        // Added in 64 bits so that a large index and step cannot overflow.
        int64_t i = int64_t(letterIndex_) + delta;
        i %= n;
        // The remainder keeps the sign: stepping back from 0 in 5 letters gives -1, which becomes
        // 4.
        if (i < 0) i += n;
        letterIndex_ = int32_t(i);
    }
    layoutDirty_ = true;
}

bool String::LetterAt(int32_t index) {
    if (key_.IsEmpty() || index < 0 || letterIndex_ < 0) return false;
    const std::u16string& text = StringTable::Instance().Get(key_).text;
    if (size_t(index) >= text.size() || size_t(letterIndex_) >= text.size()) return false;
    // Compares characters, not positions: in "level" index 4 matches a current letter at 0.
    return text[size_t(index)] == text[size_t(letterIndex_)];
}

char16_t String::CurrentLetter() {
    if (key_.IsEmpty() || letterIndex_ < 0) return 0;
    const std::u16string& text = StringTable::Instance().Get(key_).text;
    return size_t(letterIndex_) < text.size() ? text[size_t(letterIndex_)] : char16_t(0);
}

void String::TableText(const TString& key, std::u16string& out) const {
    if (!key.IsEmpty()) out += StringTable::Instance().Get(key).text;
}

void String::GetText(std::u16string& out) {
    out.clear();
    if (key_.IsEmpty()) return;
    if (composite_) {
        std::u16string part;
        for (const std::string& name : componentNames_) {
            if (String* component = GetComponent(name)) {
                // GetText clears its output first, so part holds one component's text at a time.
                component->GetText(part);
                out += part;
            }
        }
        return;
    }
    const TextEntry& entry = StringTable::Instance().Get(key_);
    // Without a font nothing shows, not even the prefix or suffix.
    if (!entry.font) return;
    // A literal prefix takes precedence over the prefix key; the suffix below follows the same
    // rule.
    if (!leadingText_.empty()) {
        out += leadingText_;
    } else {
        TableText(leadingKey_, out);
    }
    if (showKeyText_ && !entry.text.empty()) {
        if (letterIndex_ == -1) {
            // The length is checked again in the next branch because the table's text can have
            // changed since the index was wrapped.
            out += entry.text;
        } else if (size_t(letterIndex_) < entry.text.size()) {
            out += entry.text[size_t(letterIndex_)];
        }
    }
    if (!trailingText_.empty()) {
        out += trailingText_;
    } else {
        TableText(trailingKey_, out);
    }
}

void String::GetEnteredText(std::u16string& out) {
    if (!textInput_) {
        GetText(out);
        return;
    }
    out = trailingText_;
}

void String::StartReveal(float rate) {
    layoutDirty_ = true;
    if (!UsableRate(rate)) {
        revealCount_ = -1;
        return;
    }
    revealCount_ = 0;
    revealStart_ = Now();
    revealRate_ = rate;
}

void String::StartRevealOver(uint32_t milliseconds) {
    std::u16string text;
    GetText(text);
    // 20 counted characters over 2000 ms give 10 per second. Zero milliseconds give infinity or,
    // for an empty text, NaN; StartReveal rejects both and shows the whole text.
    StartReveal(float(double(CountedLength(text)) / (double(milliseconds) * 0.001)));
}

void String::StartDecoration(float rate) {
    layoutDirty_ = true;
    if (!UsableRate(rate)) {
        decorationCount_ = -1;
        return;
    }
    decorationCount_ = 0;
    decorationStart_ = Now();
    decorationRate_ = rate;
}

void String::StartDecorationOver(uint32_t milliseconds) {
    std::u16string text;
    GetText(text);
    // As with the reveal, a zero duration gives an unusable rate, and StartDecoration then leaves
    // no run going.
    StartDecoration(float(double(CountedLength(text)) / (double(milliseconds) * 0.001)));
}

// ---- per tick and typing ------------------------------------------------------------------------

void String::OnUpdate() {
    const uint32_t now = Now();
    if (revealCount_ != -1 || decorationCount_ != -1) {
        std::u16string text;
        GetText(text);
        // Counted anew at each tick, since the text can change while a run is going.
        const int32_t length = CountedLength(text);
        if (revealCount_ != -1) {
            // The unsigned difference stays right when the time counter wraps past its largest
            // value.
            const int32_t n = RunCount(now - revealStart_, revealRate_, length);
            if (n != revealCount_) {
                revealCount_ = n;
                // Marked dirty only when the count moves, so ticks between two characters cost no
                // rendering.
                layoutDirty_ = true;
            }
        }
        if (decorationCount_ != -1) {
            const int32_t n = RunCount(now - decorationStart_, decorationRate_, length);
            if (n != decorationCount_) {
                decorationCount_ = n;
                layoutDirty_ = true;
            }
        }
    }
    if (textInput_ && now - caretTime_ >= kCaretPeriod) {
        // Restarts from now rather than adding a period, so a long pause gives one flip and not a
        // burst of them.
        caretTime_ = now;
        caretOn_ = !caretOn_;
        layoutDirty_ = true;
    }
}

void String::BeginTextInput(bool restricted) {
    // The inverted style marks a field with nothing typed; OnChar removes it at the first
    // character and restores it when the last one is deleted.
    if (trailingText_.empty()) styleFlags_ |= kTextInvert;
    textInput_ = true;
    caretTime_ = Now();
    restricted_ = restricted;
    layoutDirty_ = true;
}

void String::EndTextInput() {
    styleFlags_ &= ~kTextInvert;
    // The typed text stays in trailingText_; only the input state ends here.
    textInput_ = false;
    caretTime_ = 0;
    caretOn_ = false;
    restricted_ = false;
    layoutDirty_ = true;
}

void String::OnChar(char16_t c) {
    textStale_ = true;
    // A typed text cannot begin with a space or tab.
    if (trailingText_.empty() && (c == u' ' || c == u'\t')) return;
    // Backspace and delete both remove the last character. They are handled before the restricted
    // check, so a full field can still be shortened.
    if (c == 8 || c == 127) {
        if (trailingText_.empty()) return;
        size_t cut = 1;
        const size_t n = trailingText_.size();
        // A character above U+FFFF goes as a whole: never half of its pair.
        if (n >= 2 && trailingText_[n - 1] >= 0xDC00 && trailingText_[n - 1] <= 0xDFFF &&
            trailingText_[n - 2] >= 0xD800 && trailingText_[n - 2] <= 0xDBFF)
            cut = 2;
        trailingText_.resize(n - cut);
        if (trailingText_.empty()) {
            // Back to the untouched look, with the key's text as the prompt.
            styleFlags_ |= kTextInvert;
            showKeyText_ = true;
        }
        layoutDirty_ = true;
        return;
    }
    if (restricted_) {
        const bool allowed =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u' ';
        // The length is tested before adding, so the 20th character is accepted and the 21st
        // refused.
        if (!allowed || trailingText_.size() >= kRestrictedLength) return;
    }
    showKeyText_ = false;
    trailingText_.push_back(c);
    styleFlags_ &= ~kTextInvert;
    layoutDirty_ = true;
}

// ---- layout and drawing -------------------------------------------------------------------------

bool String::RefreshLayout() {
    // Nothing that makes the text changed: the last answer stands, without building the text again.
    const uint32_t generation = StringTable::Generation();
    if (!layoutDirty_ && !textStale_ && generation == textGeneration_) return hasText_;
    textStale_ = false;
    textGeneration_ = generation;
    // Stored before the early returns, so the shortcut above repeats the false answer for as long
    // as nothing changes.
    hasText_ = false;
    std::u16string text;
    GetText(text);
    // Components are in the registry themselves and get their own layout. The false returns here
    // leave layoutDirty_ as it is, so a pending change is still laid out once there is a text to
    // show.
    if (key_.IsEmpty() || composite_) return false;
    const TextEntry& entry = StringTable::Instance().Get(key_);
    if (!entry.font || !entry.font->graphic || text.empty()) return false;
    hasText_ = true;
    if (text == laidOutText_ && !layoutDirty_) return true;
    // Texts render into the text target, which a scene being drawn cannot
    // host: the image of the last layout shows until the next refresh.
    if (CV50::TRenderer* renderer = CV50::FindRenderer(); renderer != nullptr && renderer->IsDrawing()) {
        // Cleared above, so it is raised again; otherwise the next refresh could take the shortcut
        // and the new text would not appear.
        textStale_ = true;
        return true;
    }

    IntRect box;
    GetWorldBounds(box);
    // Cleared once the layout really goes ahead; the returns above must keep a pending change.
    layoutDirty_ = false;
    uploadNeeded_ = true;
    TextLayoutRequest request;
    request.text = text;
    request.boxWidth = box.right - box.left;
    request.boxHeight = box.bottom - box.top;
    request.image = &image_;
    request.width = imageWidth_;
    request.height = imageHeight_;
    request.hAlign = hAlign_;
    request.vAlign = vAlign_;
    request.styleFlags = styleFlags_;
    request.revealCount = revealCount_;
    request.decorationCount = decorationCount_;
    // Spacings are given in screen pixels, as the size is.
    request.tracking = entry.trackingModifier / TextureScaleFactor();
    request.leading = entry.leadingModifier / TextureScaleFactor();
    // Only the box's size makes a layout fail: the texts stay and the image is empty.
    if (!entry.font->graphic->RenderTextToImage(request)) {
        // Once per box size: a typed text lays out again at every letter.
        if (request.boxWidth != warnedBoxWidth_ || request.boxHeight != warnedBoxHeight_) {
            warnedBoxWidth_ = request.boxWidth;
            warnedBoxHeight_ = request.boxHeight;
            DebugLog(FormatArgs("Warning: the text box of %s (%d x %d) is too large", GetName().c_str(),
                                request.boxWidth, request.boxHeight));
        }
        image_.clear();
        // A zero size makes PrepareDraw draw nothing.
        request.width = request.height = 0;
        request.offsetX = request.offsetY = 0.0f;
    }
    imageWidth_ = request.width;
    imageHeight_ = request.height;
    imageOffset_ = FloatPoint(request.offsetX, request.offsetY);
    // Recorded after a failure too, so the same text is not tried again until it or the layout
    // changes.
    laidOutText_ = text;
    return true;
}

int32_t String::PrepareDraw(SpriteDrawData& d, FloatPoint& offset) {
    if (key_.IsEmpty()) return 0;
    // The components draw inside this sprite's draw data once its transform is set.
    if (composite_) return 1;
    // While a scene is drawing this call does not render, and the draw goes on with the previous
    // image if there is one.
    if (!RefreshLayout() || imageWidth_ <= 0 || imageHeight_ <= 0) return 0;
    // The text has no texture of its own (an attached copy inherits its host's): the glow takes its shape from HitTest.
    d.texture = SharedPtr<CachedImage>();
    // Uploads when the image is new or the atlas no longer holds it under this handle; otherwise
    // the earlier upload is used again.
    if (uploadNeeded_ || !TempTexture::IsValid(handle_, d)) {
        handle_ = TempTexture::UploadArgb(handle_, d, image_.data(), imageWidth_, imageHeight_);
        uploadNeeded_ = false;
        if (handle_ == 0) return 0;
    }
    offset = imageOffset_;
    return 2;
}

bool String::HitTest(FloatPoint p, int32_t clickMode) const {
    if (clickMode == kClickBounds) return Sprite::HitTest(p, clickMode);
    if (image_.empty() || clickMode == kClickNone) return false;
    // The point is relative to the sprite's centre, so the image's left edge lies half its width
    // back from the offset: width 101 and offset 0.5 give -49.5, cut to -49.
    const float ox = std::trunc(imageOffset_.x - float(imageWidth_ / 2));
    const float oy = std::trunc(imageOffset_.y - float(imageHeight_ / 2));
    const float fx = p.x - ox, fy = p.y - oy;
    // Compared as floats first: an infinite or huge point has no pixel to convert to.
    if (!(fx >= 0.0f && fx < float(imageWidth_)) || !(fy >= 0.0f && fy < float(imageHeight_))) return false;
    const int32_t x = int32_t(fx), y = int32_t(fy);
    // float(imageWidth_) can round up for very large sizes, so the limits are checked again as
    // integers before indexing.
    if (x >= imageWidth_ || y >= imageHeight_) return false;
    // Rows are stored one after another, and the top byte is alpha: any pixel that is not fully
    // transparent is a hit.
    return (image_[size_t(y) * size_t(imageWidth_) + size_t(x)] >> 24) != 0;
}

void String::SaveState(SavedSpriteState& record) const {
    record.SetString("str_key", std::string(key_.View()));
    record.SetUnsigned("str_index", uint32_t(letterIndex_));
    Sprite::SaveState(record);
}

bool String::RestoreState(const SavedSpriteState& record) {
    // The key comes first because SetLetterIndex wraps the index by the length of that key's text.
    // A record without a key keeps the current one, while a record without an index goes back to
    // the whole text.
    SetKey(TString(record.GetString("str_key", std::string(key_.View())).c_str()));
    // -1 (no letter) is saved as its unsigned form.
    SetLetterIndex(int32_t(record.GetUnsigned("str_index", uint32_t(-1))));
    return Sprite::RestoreState(record);
}

}  // namespace sprites

sprites::String* ResolveString(const ObjectRef& ref, const Context& context, Layer** outLayer) {
    // AsString turns a sprite of another kind into null, so callers need a single null check.
    return AsString(ref.ResolveTyped(context, outLayer));
}

}  // namespace orvel
