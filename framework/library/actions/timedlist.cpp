// The timed list and flipbook actions.
#include "framework/library/actions/timedlist.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/actions/actionlist.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/sprite.h"

namespace orvel::actions {

namespace {

// The last id handed out. The record's constructor increments it before use, so the first run gets
// 1 and no record carries 0.
uint64_t gNextListRunId = 0;

// Compares for the exact type id, and a null sprite gives null. A non-null result is what makes
// the unchecked static_casts in the Begin and Step methods below valid.
sprites::Flipbook* AsFlipbook(Sprite* sprite) {
    return sprite && sprite->GetTypeId() == sprites::Flipbook::TypeId() ? static_cast<sprites::Flipbook*>(sprite)
                                                                        : nullptr;
}

// A fraction held to 0..1 (NaN to 0).
float Unit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

}  // namespace

// --- run_sprite_action_list ---

RunSpriteActionList::ActionListData::ActionListData(Layer* layer, Sprite* sprite, const Context& context,
                                                    SharedPtr<ActionList> list)
    : SpriteActionData(layer, sprite), context(context), list(std::move(list)), id(++gNextListRunId) {}

RunSpriteActionList::RunSpriteActionList(XmlNode* element) : SpriteAction(element) {
    if (!element) return;
    queueSprite_.Parse(RequiredAttribute(element, "queue_sprite"));
    context_.Parse(element->GetAttributeOr("context", ""));
    list_.Parse(RequiredAttribute(element, "action_list"), false);
}

// Built on the first call; RegisterElements makes that call during static initialisation.
RunRecordPool<RunSpriteActionList::ActionListData>& RunSpriteActionList::Pool() {
    static RunRecordPool<ActionListData> pool;
    return pool;
}

// The shift leaves the two low bits free for the marker: id 1 gives 6, id 2 gives 10. The result
// is never null and is only compared, never dereferenced.
void* RunSpriteActionList::TagOf(uint64_t id) {
    // 2 modulo 4: apart from the odd tags of the sequences and from any record's address.
    return reinterpret_cast<void*>(uintptr_t(id << 2 | 2));
}

// Sprite, list and context are resolved here and kept in the record, so Begin ignores the context
// passed to it. Without a queue sprite or a list there is no record.
SpriteAction::SpriteActionData* RunSpriteActionList::CreateData(const Context* context) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    Sprite* sprite = queueSprite_.Resolve(c, &layer);
    if (!sprite) return nullptr;
    SharedPtr<ActionList> list = list_.Resolve(c);
    if (!list) return nullptr;
    // Resolving may leave the layer unset; the sprite's own layer then stands in.
    if (!layer) layer = sprite->GetLayer();
    return Pool().Take(layer, sprite, context_.ToContext(c), std::move(list));
}

void RunSpriteActionList::DestroyData(SpriteActionData* base) {
    auto* data = static_cast<ActionListData*>(base);
    // Stopped while its list still runs: that run ends too, without its completion.
    if (data->status == kRunning && HasRunsWithTag(TagOf(data->id))) CancelRunsByTag(TagOf(data->id), false);
    // Giving the record back comes last, because the cancel above still needs its id to form the
    // tag.
    Pool().Give(data);
}

bool RunSpriteActionList::Begin(const Context* /*context*/, SpriteActionData* base) {
    auto* data = static_cast<ActionListData*>(base);
    // Set before the list starts, so that anything examining the record during Run already finds
    // it running.
    data->status = kRunning;
    // A true result means the list ended within this call. Otherwise its run lives on under the
    // tag, and Step watches for that tag to disappear.
    if (ActionList::Run(data->list, data->context, {}, TagOf(data->id))) data->status = kFinished;
    return data->status == kFinished;
}

bool RunSpriteActionList::Step(const Context* /*context*/, SpriteActionData* base) {
    auto* data = static_cast<ActionListData*>(base);
    // The list's run may end without a completion (the runner dropped it with a
    // layer or sprite it worked on): no run of the tag left is the end as well.
    if (data->status == kRunning && !HasRunsWithTag(TagOf(data->id))) data->status = kFinished;
    return data->status == kFinished;
}

// Compares with the context the list was given, which may name another sprite than the one whose
// queue is held. The null tests keep an absent layer or sprite from matching an empty key.
bool RunSpriteActionList::RefersToTarget(const Context* /*context*/, SpriteActionData* base, const ActionRefKey& key) {
    const Context& c = static_cast<ActionListData*>(base)->context;
    return key.IsLayer() ? c.GetLayer() && c.GetLayer() == key.GetLayer()
                         : c.GetSprite() && c.GetSprite() == key.GetSprite();
}

// --- play_flipbook ---

PlayFlipbook::PlayFlipbook(XmlNode* element)
    : SpriteAction(element), flipbook_(std::string_view(), sprites::Flipbook::TypeId()) {
    if (!element) return;
    flipbook_.Parse(element->GetAttributeOr("flipbook", ""));
    reverse_ = element->GetBool("reverse", false);
    path_.Parse(element->GetAttributeOr("path", ""));
    object_.Parse(element->GetAttributeOr("object", ""));
    element->ReadEasing("easing", easing_, &EaseLinear);
}

RunRecordPool<PlayFlipbook::PlayData>& PlayFlipbook::Pool() {
    static RunRecordPool<PlayData> pool;
    return pool;
}

SpriteAction::SpriteActionData* PlayFlipbook::CreateData(const Context* context) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    Sprite* sprite = AsFlipbook(flipbook_.ResolveTyped(c, &layer));
    if (!sprite) return nullptr;
    if (!layer) layer = sprite->GetLayer();
    // Path and object are evaluated now, so later changes to the values they come from do not
    // affect a run already created.
    return Pool().Take(layer, sprite, path_.Evaluate(c), object_.Evaluate(c));
}

void PlayFlipbook::DestroyData(SpriteActionData* data) { Pool().Give(static_cast<PlayData*>(data)); }

bool PlayFlipbook::Begin(const Context* /*context*/, SpriteActionData* base) {
    auto* data = static_cast<PlayData*>(base);
    auto* flipbook = static_cast<sprites::Flipbook*>(data->sprite);
    // An empty object keeps the flipbook the sprite already shows and only starts the mode.
    if (!data->object.empty()) {
        const std::string path = data->path.empty() ? std::string("objects") : data->path;
        flipbook->SetFlipbook(GetFlipbook(path, data->object, false), 0, 0);
    }
    // Requested after the new data is set: while that data loads the mode stays pending, which is
    // the state Step tests first.
    flipbook->SetMode(reverse_ ? kPageReverse : kPagePlay, easing_, false);
    // The end is left to Step, even for a flipbook without pages.
    return false;
}

bool PlayFlipbook::Step(const Context* /*context*/, SpriteActionData* base) {
    auto* flipbook = static_cast<sprites::Flipbook*>(base->sprite);
    // Data still loading holds the mode back (the old one shows meanwhile); the
    // loading step installs both once the data is there.
    if (flipbook->HasPendingMode()) {
        flipbook->LoadStep();
        if (flipbook->HasPendingMode()) return false;
    }
    // Data loaded without pages has nothing to play through.
    if (flipbook->GetPageCount() == 0) return true;
    // Any change of mode ends the run, including one made by another action, not just reaching the
    // last page.
    return flipbook->GetMode() != (reverse_ ? kPageReverse : kPagePlay);
}

// --- play_to_page ---

PlayToPage::PlayToPage(XmlNode* element)
    : SpriteAction(element), flipbook_(std::string_view(), sprites::Flipbook::TypeId()) {
    // Set ahead of the null check, so that an action built without an element also travels
    // straight instead of keeping the header's 0.
    travel_ = kPagePingpong;
    if (!element) return;
    flipbook_.Parse(element->GetAttributeOr("flipbook", ""));
    // A name wins over the percent and the percent over the page: Begin tests the name first, and
    // Target tests the percent.
    page_.Parse(element->GetAttributeOr("page", ""));
    hasPercent_ = element->ReadPercentValue2("percent", percent_, "");
    name_.Parse(element->GetAttributeOr("name", ""));
    every_ = element->GetBool("every", false);
    wrap_ = element->GetBool("wrap", false);
    // Only the four ways of travel; any other word goes straight.
    travel_ = ParseFlipbookMode(element->GetAttributeOr("mode", ""), kPagePingpong, false, false, true);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

RunRecordPool<PlayToPage::PlayData>& PlayToPage::Pool() {
    static RunRecordPool<PlayData> pool;
    return pool;
}

// Needs a count of at least 2, since the percent form divides by count - 1. Page 2 of 5 is the
// fraction 0.5.
uint32_t PlayToPage::Target(uint32_t current, uint32_t count) const {
    const int64_t n = count;
    int64_t target = 0;
    if (hasPercent_) {
        const double result = percent_.Apply(static_cast<float>(current) / static_cast<float>(count - 1));
        // Taking 0.001 off keeps 100 percent on the last page: with 5 pages 1.0 gives 4.999, cut
        // to 4, where a full 5 would wrap round to page 0. The clamp keeps the value within what
        // the integer cast can hold, and NaN becomes page 0.
        const double scaled = std::isnan(result) ? 0.0 : std::clamp((double(n) - 0.001) * result, -1.0e12, 1.0e12);
        target = static_cast<int64_t>(scaled);
    } else {
        target = page_.ApplyWide(current);
    }
    if (wrap_) {
        // -1 is the last page.
        target %= n;
        // The remainder keeps the sign of the target: with 5 pages, -7 leaves -2, and adding 5
        // gives page 3.
        if (target < 0) target += n;
    } else {
        // Without the wrap, targets outside the range stop at the ends: with 5 pages, 7 becomes 4
        // and -1 becomes 0.
        target = std::clamp<int64_t>(target, 0, n - 1);
    }
    return static_cast<uint32_t>(target);
}

SpriteAction::SpriteActionData* PlayToPage::CreateData(const Context* context) {
    Layer* layer = nullptr;
    Sprite* sprite = AsFlipbook(flipbook_.ResolveTyped(Of(context), &layer));
    // One page has nowhere to play to.
    if (!sprite || static_cast<sprites::Flipbook*>(sprite)->GetPageCount() < 2) return nullptr;
    if (!layer) layer = sprite->GetLayer();
    return Pool().Take(layer, sprite);
}

void PlayToPage::DestroyData(SpriteActionData* data) { Pool().Give(static_cast<PlayData*>(data)); }

bool PlayToPage::Begin(const Context* context, SpriteActionData* base) {
    auto* flipbook = static_cast<sprites::Flipbook*>(base->sprite);
    // Counted again at the run's turn: the flipbook may have been given other
    // data since the run was queued, and below two pages there is nowhere to play.
    if (flipbook->GetPageCount() < 2) return true;
    if (name_.IsEmpty()) {
        // The page form travels straight; the mode applies to named pages only.
        flipbook->PlayToPage(Target(flipbook->GetPage(), flipbook->GetPageCount()), easing_, every_, kPagePingpong);
    } else {
        std::string scratch;
        // The name is evaluated at the run's turn, unlike the path and object of PlayFlipbook. The
        // scratch string must outlive the call, as the view may point into it.
        flipbook->GetPlayer().PlayToNamedPage(name_.View(Of(context), scratch), easing_, every_, travel_);
    }
    // If the call did not put the flipbook into the play-to-page mode, there is nothing to wait
    // for and the run is over at once.
    return flipbook->GetMode() != kPagePlayToPage;
}

bool PlayToPage::Step(const Context* /*context*/, SpriteActionData* base) {
    const auto* flipbook = static_cast<sprites::Flipbook*>(base->sprite);
    // The page count is tested too, so that a flipbook left without pages during the run cannot
    // hold the turn.
    return flipbook->GetPageCount() == 0 || flipbook->GetMode() != kPagePlayToPage;
}

// --- play_background_to_page ---

PlayBackgroundToPage::PlayBackgroundToPage(XmlNode* element) {
    if (!element) return;
    layer_.Parse(element->GetAttributeOr("layer", ""));
    page_.Parse(element->GetAttributeOr("page", ""));
    hasPercent_ = element->ReadPercentValue2("percent", percent_, "");
    name_.Parse(element->GetAttributeOr("name", ""));
    element->ReadEasing("easing", easing_, &EaseLinear);
}

uint32_t PlayBackgroundToPage::Target(uint32_t current, uint32_t count) const {
    uint32_t target = 0;
    if (hasPercent_) {
        // Held to 0..1 before the cast below, because converting a negative or NaN float to an
        // unsigned integer is undefined.
        const float result = Unit(percent_.Apply(static_cast<float>(current) / static_cast<float>(count - 1)));
        target = static_cast<uint32_t>(static_cast<float>(count) * result);
    } else {
        target = page_.Apply(current);
    }
    // Brings 100 percent back into range: with 5 pages 1.0 gives 5, held here to 4, while 0.5
    // gives 2.5, cut to 2.
    return std::min(target, count - 1);
}

int PlayBackgroundToPage::Execute(const Context* context, void** /*state*/) {
    const Context& c = Of(context);
    Layer* layer = layer_.Resolve(c);
    // Also guards Target, which divides by the page count less one.
    if (!layer || layer->GetBackgroundPageCount() < 2) return kActionDone;
    if (name_.IsEmpty()) {
        layer->PlayBackgroundToPage(Target(layer->GetBackgroundPage(), layer->GetBackgroundPageCount()), easing_);
    } else {
        std::string scratch;
        layer->PlayBackgroundToPage(name_.View(c, scratch), easing_);
    }
    return kActionDone;
}

// --- registration ---

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // The pools are built before the actions are registered. Function statics are destroyed in
    // reverse order of construction, so each pool outlives static objects completed after it.
    RunSpriteActionList::Pool();
    PlayFlipbook::Pool();
    PlayToPage::Pool();
    RegisterAction("run_sprite_action_list", &CreateActionOf<RunSpriteActionList>);
    RegisterAction("play_flipbook", &CreateActionOf<PlayFlipbook>);
    RegisterAction("play_to_page", &CreateActionOf<PlayToPage>);
    RegisterAction("play_background_to_page", &CreateActionOf<PlayBackgroundToPage>);
}

// The comma expression runs the registration for its effect and yields true; the variable exists
// only to trigger it.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
