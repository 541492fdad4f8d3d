// The text, flipbook and background actions.
#include "framework/library/actions/textflipbook.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/randomstream.h"
#include "framework/core/tracked.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/stringsprite.h"

namespace orvel::actions {

namespace {

// The String sprite a set_string run waits on, and its layer.
struct StringRecord {
    // The constructor and destructor keep the count in step, so live is the number of set_string
    // runs that are waiting right now.
    StringRecord(Sprite* sprite, Layer* layer) : sprite(sprite), layer(layer) { ++live; }
    ~StringRecord() { --live; }
    static inline size_t live = 0;
    // Weak, because the sprite may be destroyed during the wait; Execute then gets null and ends
    // the run.
    WeakHandle<Sprite> sprite;
    // Only compared with a key's layer, never dereferenced, so a plain pointer is enough.
    Layer* layer;
};

// The layer a set_background or set_background_frame run waits on.
struct LayerRecord {
    // Counted apart from the string records; LiveBackgroundRuns reads this counter.
    explicit LayerRecord(Layer* layer) : layer(layer) { ++live; }
    ~LayerRecord() { --live; }
    static inline size_t live = 0;
    // Weak for the same reason as the sprite above: a layer that goes during its load must end the
    // wait.
    WeakHandle<Layer> layer;
};

void ReleaseLayerRecord(void** state) {
    // Deleting null does nothing, so this may be called with an empty slot, as
    // set_background_frame does when its load needs no wait.
    delete static_cast<LayerRecord*>(*state);
    *state = nullptr;
}

bool LayerRecordRefersTo(void** state, const ActionRefKey& key) {
    auto* record = static_cast<LayerRecord*>(*state);
    // A sprite key never matches, since these runs hold only a layer.
    return record && key.IsLayer() && record->layer.Raw() == key.GetLayer();
}

int32_t ReadMode(XmlNode* element, int32_t fallback) {
    // A null element and a missing attribute both reach the parser as empty text, together with
    // the caller's fallback.
    return ParseFlipbookMode(element ? element->GetAttributeOr("mode", "") : "", fallback, false, false, false);
}

sprites::Flipbook* ResolveFlipbook(const ObjectRef& ref, const Context& context) {
    Sprite* s = ref.ResolveTyped(context);
    // The exact type is checked before the cast; a missing sprite and one of another type both
    // give null, which the callers take as nothing to do.
    return s && s->GetTypeId() == sprites::Flipbook::TypeId() ? static_cast<sprites::Flipbook*>(s) : nullptr;
}

}  // namespace

// --- set_string ---

SetString::SetString(XmlNode* element) : string_(std::string_view(), sprites::String::TypeId()) {
    if (!element) return;
    string_.Parse(element->GetAttributeOr("string", ""));
    key_.Parse(element->GetAttributeOr("key", ""));
    wait_ = element->GetBool("wait", false);
    keepPrefix_ = element->GetBool("keep_prefix", false);
    keepSuffix_ = element->GetBool("keep_suffix", false);
    element->ReadFloat("type_speed", typeSpeed_, -1.0f);
    // Read as signed first so that a negative value can still be recognised: converted directly,
    // -5 would become 4294967295 - 4 milliseconds.
    int32_t ms = 0;
    element->ReadMilliseconds("type_duration", ms, 0);
    // A negative duration counts as none (a NaN reads as 0 already).
    typeDuration_ = ms > 0 ? static_cast<uint32_t>(ms) : 0u;
}

int SetString::Execute(const Context* context, void** state) {
    // A filled slot marks a later call of a waiting run: it only polls, and the text is not set
    // again.
    if (auto* record = static_cast<StringRecord*>(*state)) {
        auto* s = static_cast<sprites::String*>(record->sprite.Get());
        // A destroyed sprite ends the wait just as a finished reveal does.
        if (s && s->IsRevealing()) return kActionWait;
        Stop(context, state);
        return kActionDone;
    }
    const Context& c = Of(context);
    Layer* layer = nullptr;
    sprites::String* s = ResolveString(string_, c, &layer);
    if (!s) return kActionDone;
    // The prefix is the sprite's base text and the suffix its text. Each is cleared unless the
    // element asks to keep it, so by default only the key's text remains.
    if (!keepPrefix_) s->SetBaseText(std::u16string());
    if (!keepSuffix_) s->SetText(std::u16string());
    // The whole text again, then the key (which stops any typing).
    s->SetLetterIndex(-1);
    s->SetKey(CV50::TString(key_.Evaluate(c).c_str()));
    // The key's text shows in every form, typed or not, whatever cleared the
    // flag before (set_number_tokens and others do).
    s->SetShowKeyText(true);
    // Has to follow SetKey, which would stop a reveal started earlier. A positive speed wins over
    // a duration; with neither the text stands complete at once.
    if (typeSpeed_ > 0.0f) {
        s->StartReveal(typeSpeed_);
    } else if (typeDuration_ != 0) {
        s->StartRevealOver(typeDuration_);
    }
    // With wait set but nothing being revealed, the run ends here without allocating a record.
    if (!wait_ || !s->IsRevealing()) return kActionDone;
    *state = new StringRecord(s, layer ? layer : s->GetLayer());
    return kActionWait;
}

void SetString::Stop(const Context*, void** state) {
    // Also called by Execute when the wait is over, so the record is freed in one place. With an
    // empty slot the delete does nothing.
    delete static_cast<StringRecord*>(*state);
    *state = nullptr;
}

bool SetString::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    auto* record = static_cast<StringRecord*>(*state);
    if (!record) return false;
    // A key names either a sprite or a layer, and each is compared by address with what the record
    // holds.
    return key.IsSprite() ? record->sprite.Raw() == key.GetSprite() : record->layer == key.GetLayer();
}

// Runs that ended without waiting never made a record and are not counted.
size_t SetString::LiveRuns() { return StringRecord::live; }

// --- set_string_alignment ---

int32_t ParseHAlign(std::string_view text, int32_t current) {
    // An absent attribute keeps the alignment the sprite already has.
    if (text.empty()) return current;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
    // Only the first letter counts, in either case: "Left" gives 0, "right" gives 2, and every
    // other text gives 1.
    return c == 'l' ? 0 : c == 'r' ? 2 : 1;
}

int32_t ParseVAlign(std::string_view text, int32_t current) {
    if (text.empty()) return current;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
    // Same scheme as the horizontal one: "Top" gives 0, "bottom" gives 2, anything else 1.
    return c == 't' ? 0 : c == 'b' ? 2 : 1;
}

SetStringAlignment::SetStringAlignment(XmlNode* element) : string_(std::string_view(), sprites::String::TypeId()) {
    if (!element) return;
    string_.Parse(element->GetAttributeOr("string", ""));
    horizontal_.Parse(element->GetAttributeOr("horizontal", ""));
    vertical_.Parse(element->GetAttributeOr("vertical", ""));
}

int SetStringAlignment::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    sprites::String* s = ResolveString(string_, c, nullptr);
    if (!s) return kActionDone;
    // One buffer serves both lookups, because the first view has been turned into a number before
    // the second View call may overwrite it.
    std::string scratch;
    s->SetHAlign(ParseHAlign(horizontal_.View(c, scratch), s->GetHAlign()));
    s->SetVAlign(ParseVAlign(vertical_.View(c, scratch), s->GetVAlign()));
    return kActionDone;
}

// --- set_string_letter ---

int32_t ParseSaturatingInt(const char* text) {
    if (!text) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    // Steps over the sign and notes a minus in one expression, so "+5" and "5" give the same value
    // here.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // 64 bits wide so that one more digit on a capped value, at most 2147483648 * 10 + 9, cannot
    // overflow.
    int64_t value = 0;
    // Stops at the first character that is not a digit: "12px" gives 12, and text without digits
    // gives 0.
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        // Past the range every further digit keeps it there.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    // The cap in the loop is one above INT32_MAX, so that -2147483648 stays reachable; a positive
    // 2147483648 is brought down to 2147483647 here.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

SetStringLetter::SetStringLetter(XmlNode* element) : string_(std::string_view(), sprites::String::TypeId()) {
    if (!element) return;
    string_.Parse(element->GetAttributeOr("string", ""));
    const char* index = element->GetAttributeOr("index", "");
    // Any text starting with a lower-case r asks for a random letter.
    if (*index == 'r') {
        // Drawn once: every run of this element shows the same letter.
        RandomStream* stream = DefaultRandomStream();
        // The mask clears the top bit, so the drawn number cannot turn negative in the cast.
        // Without a stream the index is 0, the whole text.
        index_ = stream ? static_cast<int32_t>(stream->Next() & 0x7FFFFFFFu) : 0;
    } else {
        // The sign decides the meaning: "+2" moves two letters on from the current one, while "2"
        // selects the second letter. Empty text is an absolute 0.
        relative_ = *index == '+' || *index == '-';
        index_ = ParseSaturatingInt(index);
    }
}

int SetStringLetter::Execute(const Context* context, void** /*state*/) {
    sprites::String* s = ResolveString(string_, Of(context), nullptr);
    if (!s) return kActionDone;
    // A relative index is passed on unshifted. An absolute one is made 0-based, so 3 becomes 2,
    // and INT32_MIN is passed as it is because subtracting 1 from it would overflow.
    if (relative_) {
        s->StepLetter(index_);
    } else {
        // 1-based: 0 (-1 once shifted) is the whole text.
        s->SetLetterIndex(index_ == INT32_MIN ? INT32_MIN : index_ - 1);
    }
    return kActionDone;
}

// --- set_flipbook_mode ---

SetFlipbookMode::SetFlipbookMode(XmlNode* element) : flipbook_(std::string_view(), sprites::Flipbook::TypeId()) {
    if (!element) return;
    flipbook_.Parse(element->GetAttributeOr("flipbook", ""));
    mode_ = ReadMode(element, 0);
    every_ = element->GetBool("every", false);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

int SetFlipbookMode::Execute(const Context* context, void** /*state*/) {
    // A reference that finds no flipbook makes the action do nothing.
    if (sprites::Flipbook* f = ResolveFlipbook(flipbook_, Of(context))) f->SetMode(mode_, easing_, every_);
    return kActionDone;
}

// --- the page choice ---

void PageChoice::Read(XmlNode* element) {
    if (!element) return;
    page.Parse(element->GetAttributeOr("page", ""));
    name.Parse(element->GetAttributeOr("name", ""));
    // Remembers whether a percent was read; Choose uses it to pick between the two ways of moving.
    hasPercent = element->ReadPercentValue2("percent", percent, "");
}

// Needs count to be at least 1, as count - 1 would wrap at 0; both callers return early when there
// are no pages. The name is not looked at here: callers try it first.
uint32_t PageChoice::Choose(uint32_t current, uint32_t count) const {
    uint32_t target = 0;
    // A percent wins over the page modifier when the element has both.
    if (hasPercent) {
        // One page has no fraction to move along: it stands at 0.
        const float fraction = count > 1 ? static_cast<float>(current) / static_cast<float>(count - 1) : 0.0f;
        float result = percent.Apply(fraction);
        // NaN is caught before the clamp, which would let it through, and converting NaN to an
        // integer is undefined.
        result = std::isnan(result) ? 0.0f : std::clamp(result, 0.0f, 1.0f);
        // The fraction is measured over count - 1 steps but scaled by count. With 5 pages, page 2
        // is 0.5, and 0.5 gives 2.5, cut to page 2. A result of 1 gives 5, which the final min
        // brings back to page 4.
        target = static_cast<uint32_t>(static_cast<float>(count) * result);
    } else {
        target = page.Apply(current);
    }
    // Holds both branches to the last page, since the modifier may also lead past the end.
    return std::min(target, count - 1);
}

// --- set_flipbook_page ---

SetFlipbookPage::SetFlipbookPage(XmlNode* element) : flipbook_(std::string_view(), sprites::Flipbook::TypeId()) {
    if (!element) return;
    flipbook_.Parse(element->GetAttributeOr("flipbook", ""));
    choice_.Read(element);
}

int SetFlipbookPage::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    sprites::Flipbook* f = ResolveFlipbook(flipbook_, c);
    // Must come before count - 1 is used below: with no pages it would wrap to 4294967295.
    if (!f || f->GetPageCount() == 0) return kActionDone;
    const uint32_t count = f->GetPageCount();
    uint32_t page = 0;
    // A page name wins over percent and page.
    if (!choice_.name.IsEmpty()) {
        std::string scratch;
        // An index at or past the end is held to the last page.
        page = std::min(f->GetPageIndex(choice_.name.View(c, scratch)), count - 1);
    } else {
        page = choice_.Choose(f->GetPage(), count);
    }
    f->SetPage(page);
    return kActionDone;
}

// --- set_flipbook_rate ---

SetFlipbookRate::SetFlipbookRate(XmlNode* element) : flipbook_(std::string_view(), sprites::Flipbook::TypeId()) {
    if (!element) return;
    flipbook_.Parse(element->GetAttributeOr("flipbook", ""));
    element->ReadValue("rate", rate_, "");
}

int SetFlipbookRate::Execute(const Context* context, void** /*state*/) {
    if (sprites::Flipbook* f = ResolveFlipbook(flipbook_, Of(context))) f->SetRate(rate_);
    return kActionDone;
}

// --- set_background ---

SetBackground::SetBackground(XmlNode* element) {
    // Set before the null check, so an action built without an element also gets the play mode.
    mode_ = kPagePlay;
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    name_.Parse(element->GetAttributeOr("name", ""));
    mode_ = ReadMode(element, kPagePlay);
    hold_ = element->GetBool("hold_frame", false);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

int SetBackground::Execute(const Context* context, void** state) {
    // On later calls the image has been requested already; what remains is to drive its load and
    // then switch the mode.
    if (auto* record = static_cast<LayerRecord*>(*state)) {
        Layer* layer = record->layer.Get();
        // Each call moves the load one step on and waits while more is left. A layer that has gone
        // ends the wait.
        if (layer && layer->StepBackgroundLoad()) return kActionWait;
        // Frees the record only; the local layer pointer is still used below.
        ReleaseLayerRecord(state);
        // Held on its first or last page, or played in the mode once loaded.
        if (layer && !hold_) layer->SetBackgroundMode(mode_, easing_);
        return kActionDone;
    }
    const Context& c = Of(context);
    Layer* layer = layer_.Resolve(c);
    if (!layer) return kActionDone;
    // The image is requested in the start mode derived from mode_, and the real mode follows after
    // the load.
    const int32_t start = FlipbookStartMode(mode_);
    layer->SetBackgroundImage(name_.Evaluate(c), start, easing_, hold_);
    // Done at once only if nothing is left for a later call. When the mode differs from the start
    // mode the run waits even with the image loaded, because the mode is set on the next call.
    if (mode_ == start && !layer->IsBackgroundLoading()) return kActionDone;
    *state = new LayerRecord(layer);
    return kActionWait;
}

// Drops the wait only: the layer is not told anything, and a mode not yet set stays unset.
void SetBackground::Stop(const Context*, void** state) { ReleaseLayerRecord(state); }

bool SetBackground::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    return LayerRecordRefersTo(state, key);
}

// --- set_background_frame ---

SetBackgroundFrame::SetBackgroundFrame(XmlNode* element) {
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    name_.Parse(element->GetAttributeOr("name", ""));
    element->ReadUInt("frame", frame_, 0xFFFFFFFFu);
}

int SetBackgroundFrame::Execute(const Context* context, void** state) {
    // Unlike set_background, the first call goes on to the load step below, so a background that
    // needs no further loading finishes without a record.
    auto* record = static_cast<LayerRecord*>(*state);
    Layer* layer = nullptr;
    if (record) {
        // Null when the layer has gone, which skips the load step and falls through to the
        // release.
        layer = record->layer.Get();
    } else {
        const Context& c = Of(context);
        layer = layer_.Resolve(c);
        if (!layer) return kActionDone;
        // 0xFFFFFFFF (none) reaches the layer as -1: the whole background file.
        layer->SetBackgroundFrame(name_.Evaluate(c), static_cast<int32_t>(frame_));
    }
    if (layer && layer->StepBackgroundLoad()) {
        // The record is made on the first wait and kept for the later ones, so each run allocates
        // at most one.
        if (!record) {
            record = new LayerRecord(layer);
            *state = record;
        }
        return kActionWait;
    }
    ReleaseLayerRecord(state);
    return kActionDone;
}

void SetBackgroundFrame::Stop(const Context*, void** state) { ReleaseLayerRecord(state); }

bool SetBackgroundFrame::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    return LayerRecordRefersTo(state, key);
}

// Covers set_background and set_background_frame together, as they share the record type.
size_t LiveBackgroundRuns() { return LayerRecord::live; }

// --- set_background_mode, set_background_page, set_background_rate ---

SetBackgroundMode::SetBackgroundMode(XmlNode* element) {
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    mode_ = ReadMode(element, 0);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

int SetBackgroundMode::Execute(const Context* context, void** /*state*/) {
    if (Layer* layer = layer_.Resolve(Of(context))) layer->SetBackgroundMode(mode_, easing_);
    return kActionDone;
}

SetBackgroundPage::SetBackgroundPage(XmlNode* element) {
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    choice_.Read(element);
}

int SetBackgroundPage::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    Layer* layer = layer_.Resolve(c);
    // One page (or none) has nowhere to go.
    if (!layer || layer->GetBackgroundPageCount() <= 1) return kActionDone;
    // At least 2 after the check above, so count - 1 cannot wrap.
    const uint32_t count = layer->GetBackgroundPageCount();
    uint32_t page = 0;
    // The same precedence as for flipbooks: name first, then percent, then page.
    if (!choice_.name.IsEmpty()) {
        std::string scratch;
        page = std::min(layer->FindBackgroundPage(choice_.name.View(c, scratch)), count - 1);
    } else {
        page = choice_.Choose(layer->GetBackgroundPage(), count);
    }
    layer->SetBackgroundPage(page);
    return kActionDone;
}

SetBackgroundRate::SetBackgroundRate(XmlNode* element) {
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    element->ReadValue("rate", rate_, "");
}

int SetBackgroundRate::Execute(const Context* context, void** /*state*/) {
    if (Layer* layer = layer_.Resolve(Of(context))) layer->SetBackgroundRate(rate_);
    return kActionDone;
}

// --- registration ---

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // These names are the XML elements that create the actions; changing one breaks lists that use
    // it.
    RegisterAction("set_string", &CreateActionOf<SetString>);
    RegisterAction("set_string_alignment", &CreateActionOf<SetStringAlignment>);
    RegisterAction("set_string_letter", &CreateActionOf<SetStringLetter>);
    RegisterAction("set_flipbook_mode", &CreateActionOf<SetFlipbookMode>);
    RegisterAction("set_flipbook_page", &CreateActionOf<SetFlipbookPage>);
    RegisterAction("set_flipbook_rate", &CreateActionOf<SetFlipbookRate>);
    RegisterAction("set_background", &CreateActionOf<SetBackground>);
    RegisterAction("set_background_frame", &CreateActionOf<SetBackgroundFrame>);
    RegisterAction("set_background_mode", &CreateActionOf<SetBackgroundMode>);
    RegisterAction("set_background_page", &CreateActionOf<SetBackgroundPage>);
    RegisterAction("set_background_rate", &CreateActionOf<SetBackgroundRate>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
