/*
 * Keeps three kinds of on-screen readout in step with the profile's tokens, its charges and single
 * sprite attributes. A loader entry point builds a display from an XML element and stores it in
 * the caller's slot; from then on events drive it, and it deletes itself when its layer is
 * destroyed. Token and charges displays hold their own event connections, while attribute displays
 * share one subscription that finds them through a map keyed by watched sprite. An update leads to
 * Refresh, which reads the current value anew instead of adding up changes.
 */
#include "framework/state/screenitems/displays.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/levels.h"
#include "framework/state/screenitems/screenitems.h"
#include "framework/state/tokensections.h"

namespace orvel::screenitems {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

const std::u16string kSeparator = u",";

Sprite* ResolveStringAttribute(XmlNode* element, const char* attribute, const Context& context) {
    return ObjectRef(element->GetAttributeOr(attribute, ""), sprites::String::TypeId()).ResolveTyped(context);
}

// Clamps rather than casts: 3 tokens with 5 marked give -2, which is shown as 0, where a plain
// cast would wrap to 4294967294.
uint32_t NonNegative(int64_t count) { return uint32_t(std::clamp<int64_t>(count, 0, int64_t(UINT32_MAX))); }

// The attribute displays by watched sprite: one handler finds the few that
// show an update instead of every display hearing every update.
std::unordered_multimap<const Sprite*, AttributeDisplay*>& Watchers() {
    static std::unordered_multimap<const Sprite*, AttributeDisplay*> watchers;
    return watchers;
}

}  // namespace

// ---- token display ----

TokenDisplay* TokenDisplay::Create(XmlNode* element, Layer* screen) {
    if (!HasRequiredAttributes(*element, {"string"})) return nullptr;
    const Context context(screen, nullptr);
    Sprite* string = ResolveStringAttribute(element, "string", context);
    if (!string) {
        DebugLog(FormatArgs("Warning: token_display in %s finds no string %s", screen->GetName().c_str(),
                            element->GetAttributeOr("string", "")));
        return nullptr;
    }
    auto* display = new TokenDisplay();
    display->screen_ = screen;
    display->string_ = string;
    display->total_ = element->GetBool("total", false);
    display->lifetime_ = element->GetBool("lifetime", false);
    display->hasType_ = element->HasAttribute("type");
    display->type_ = element->GetAttributeOr("type", "");
    display->suffix_ = element->GetBool("suffix", false);
    // Only parsed here. The references are resolved in Refresh when a threshold is reached, with
    // the text sprite in the context.
    display->goalActions_.Parse(element->GetAttributeOr("goal_actions", ""), false);
    display->expertActions_.Parse(element->GetAttributeOr("expert_actions", ""), false);
    display->tokensConnection_ = EventConnection(display, &TokenDisplay::OnUpdateTokens);
    display->layerConnection_ = EventConnection(display, &TokenDisplay::OnDestroyingLayer);
    // The first refresh waits until every setting is read: Count depends on the type and the
    // flags, and the lists may run right here if a level has already started.
    display->Refresh();
    if (sprites::String* text = AsString(display->string_.Get()))
        text->SetShowKeyText(element->GetBool("append", false));
    return display;
}

TokenDisplay::~TokenDisplay() {
    layerConnection_.Disconnect();
    tokensConnection_.Disconnect();
}

// A type attribute overrides total; lifetime then decides whether marked tokens are taken off.
// Without a type, total is tested before lifetime. Example: a type with 12 tokens, 5 of them
// marked, shows 12 for lifetime and 7 otherwise.
uint32_t TokenDisplay::Count() const {
    profilesections::Tokens* tokens = GetTokensSection();
    if (!tokens) return 0;
    if (hasType_) {
        const int64_t total = tokens->GetTotal(type_);
        if (lifetime_) return NonNegative(total);
        const auto& types = tokens->GetTypes();
        auto it = types.find(type_);
        // A type without an entry has nothing marked. The value is read as signed before widening,
        // so a negative one raises the result.
        const int64_t marked = it != types.end() ? int64_t(int32_t(it->second.marked)) : 0;
        return NonNegative(total - marked);
    }
    if (total_) return tokens->Available();
    if (lifetime_) return NonNegative(tokens->Total());
    return NonNegative(tokens->Total() - tokens->TotalMarked());
}

// Shows the count, then tests the same count against the level's two thresholds. Only the drawing
// depends on the text sprite, so the lists still run once that sprite is gone.
void TokenDisplay::Refresh() {
    const uint32_t count = Count();
    sprites::String* text = AsString(string_.Get());
    if (text) {
        if (suffix_) {
            text->SetNumber(count, kSeparator, 3, 1);
        } else {
            text->SetPrefixNumber(count, kSeparator, 3, 1);
        }
    }
    if (!LevelStartedFlag() || (goalActions_.IsEmpty() && expertActions_.IsEmpty())) return;
    profilesections::Levels* levels = GetLevelsSection();
    const resourceitems::LevelData* level = levels ? levels->GetCurrentLevelData() : nullptr;
    // Without a level there are no thresholds to reach.
    if (!level) return;
    const Context context(screen_, string_.Get());
    // The flag is set before the list runs, so a list that changes the tokens and comes back into
    // Refresh cannot start itself again. Nothing clears the flags: each list runs at most once per
    // display. With goal 50 and expert goal 80, a jump from 40 to 85 runs both in one call, goal
    // first.
    if (!goalReached_ && count >= level->goal) {
        goalReached_ = true;
        if (SharedPtr<ActionList> list = goalActions_.Resolve(context)) ActionList::Run(list, context);
    }
    if (!expertReached_ && count >= level->expertGoal) {
        expertReached_ = true;
        if (SharedPtr<ActionList> list = expertActions_.Resolve(context)) ActionList::Run(list, context);
    }
}

void TokenDisplay::OnUpdateTokens(const EventUpdateTokensArgListType&) { Refresh(); }

void TokenDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // The event reports other layers too, so the display's own is picked out. No member may be
    // touched after the delete.
    if (args.layer == screen_) delete this;
}

// ---- charges display ----

ChargesDisplay::ChargesDisplay(XmlNode* element, Layer* screen)
    : screen_(screen),
      type_(element->GetAttributeOr("type", "")),
      chargesConnection_(this, &ChargesDisplay::OnUpdateCharges),
      layerConnection_(this, &ChargesDisplay::OnDestroyingLayer) {
    const Context context(screen, nullptr);
    digital_ = ResolveStringAttribute(element, "digital", context);
    analog_ = ObjectRef(element->GetAttributeOr("analog", ""), sprites::Flipbook::TypeId()).ResolveTyped(context);
    Refresh();
}

ChargesDisplay::~ChargesDisplay() {
    layerConnection_.Disconnect();
    chargesConnection_.Disconnect();
}

// Without a charges section both numbers are 0. Either sprite may be missing and the other still
// gets its update.
void ChargesDisplay::Refresh() {
    profilesections::Charges* charges = GetChargesSection();
    const uint32_t current = charges ? charges->GetCurrent(type_) : 0;
    const uint32_t maximum = charges ? charges->GetMaximum(type_) : 0;
    if (sprites::String* text = AsString(digital_.Get())) text->SetPrefixNumber(current, kSeparator, 3, 1);
    Sprite* analog = analog_.Get();
    if (!analog || analog->GetTypeId() != sprites::Flipbook::TypeId()) return;
    auto* gauge = static_cast<sprites::Flipbook*>(analog);
    float ratio = 0.0f;
    // A maximum of 0 cannot be divided by, so any charge at all counts as full and none as empty.
    // Otherwise a current value above the maximum is capped at 1.
    if (maximum == 0) {
        ratio = current > 0 ? 1.0f : 0.0f;
    } else {
        ratio = std::min(float(double(current) / double(maximum)), 1.0f);
    }
    const uint32_t pages = gauge->GetPageCount();
    if (pages == 0) return;
    // Taking 0.001 off keeps a full gauge inside the book: with 10 pages a ratio of 1 gives 9.999
    // and so page 9, the last one, and a ratio of 0.5 gives 4.9995 and page 4.
    const uint32_t page = uint32_t((double(pages) - 0.001) * double(ratio));
    gauge->PlayToPage(page, &EaseInOut, false, kPagePingpong);
}

void ChargesDisplay::OnUpdateCharges(const EventUpdateChargesArgListType&) { Refresh(); }

void ChargesDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == screen_) delete this;
}

// ---- attribute display ----

namespace {

size_t gLiveAttributeDisplays = 0;
int gAttributeSubscription = 0;

void DispatchAttributeUpdate(const EventSpriteAttributeUpdatedArgListType& args) {
    auto range = Watchers().equal_range(args.sprite.Raw());
    if (range.first == range.second) return;
    // A refresh never deletes a display, but the list is taken first all the same.
    std::vector<AttributeDisplay*> shown;
    for (auto it = range.first; it != range.second; ++it) shown.push_back(it->second);
    for (AttributeDisplay* display : shown) display->OnUpdate(args);
}

}  // namespace

size_t AttributeDisplay::LiveCount() { return gLiveAttributeDisplays; }

AttributeDisplay* AttributeDisplay::Create(XmlNode* element, Layer* screen) {
    if (!HasRequiredAttributes(*element, {"attribute", "string"})) return nullptr;
    const Context context(screen, nullptr);
    Sprite* string = ResolveStringAttribute(element, "string", context);
    const char* watchedName = element->GetAttributeOr("sprite", "");
    // Without a sprite attribute the text sprite itself is watched, so a string can show an
    // attribute of its own.
    Sprite* watched = *watchedName ? ObjectRef(watchedName).Resolve(context) : string;
    if (!string || !watched) {
        DebugLog(FormatArgs("Warning: attribute_display in %s finds no %s %s", screen->GetName().c_str(),
                            string ? "sprite" : "string",
                            string ? watchedName : element->GetAttributeOr("string", "")));
        return nullptr;
    }
    // Subscribed once, before the first display is made, and kept from then on; 0 means not yet. A
    // second subscription would refresh a display twice for one update.
    if (gAttributeSubscription == 0)
        gAttributeSubscription = EventSpriteAttributeUpdated::Subscribe(&DispatchAttributeUpdate);
    auto* display = new AttributeDisplay();
    ++gLiveAttributeDisplays;
    display->watched_ = watched;
    display->screen_ = screen;
    display->string_ = string;
    display->attribute_ = element->GetAttributeOr("attribute", "");
    display->forceInt_ = element->GetBool("force_int", false);
    display->layerConnection_ = EventConnection(display, &AttributeDisplay::OnDestroyingLayer);
    Watchers().emplace(watched, display);
    display->Refresh();
    if (sprites::String* text = AsString(string)) text->SetShowKeyText(element->GetBool("append", false));
    return display;
}

AttributeDisplay::~AttributeDisplay() {
    --gLiveAttributeDisplays;
    auto range = Watchers().equal_range(watched_.Raw());
    for (auto it = range.first; it != range.second; ++it) {
        // Several displays can watch one sprite, so only the entry for this one goes; left in, it
        // would let the dispatcher call a deleted display. The loop must stop after the erase,
        // which invalidates the iterator.
        if (it->second == this) {
            Watchers().erase(it);
            break;
        }
    }
    layerConnection_.Disconnect();
}

void AttributeDisplay::Refresh() {
    Sprite* watched = watched_.Get();
    sprites::String* text = AsString(string_.Get());
    if (!watched || !text) return;
    const float v = watched->GetAttribute(attribute_);
    // Truncated toward zero, a value above -1 shows no sign.
    text->SetPrefixFloat(forceInt_ ? std::trunc(v) : v, kSeparator, 3, 1);
}

void AttributeDisplay::OnUpdate(const EventSpriteAttributeUpdatedArgListType& args) {
    // Another attribute of the sprite would show the same number again.
    if (args.sprite.Raw() == watched_.Raw() && args.attribute.View() == attribute_) Refresh();
}

void AttributeDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == screen_) delete this;
}

bool CreateTokenDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // An occupied slot is left alone, so a repeated call makes no second display. Create can
    // return null, which leaves the slot empty; the return value is false either way.
    if (!*slot) *slot = TokenDisplay::Create(element, screen);
    return false;
}

bool CreateChargesDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    if (!*slot) *slot = new ChargesDisplay(element, screen);
    return false;
}

bool CreateAttributeDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    if (!*slot) *slot = AttributeDisplay::Create(element, screen);
    return false;
}

}  // namespace orvel::screenitems
