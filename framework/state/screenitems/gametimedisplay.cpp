/*
 * Presents the game timer through sprites of a screen and runs action lists at its time marks. The
 * constructor resolves the sprites and lists, then attaches one record to each distinct carrier;
 * the record's callbacks lead back into the display. Update compares the elapsed time with the two
 * marks, and PreDraw sets up the one sprite about to be drawn according to the roles it holds.
 * Both read the timer afresh, so the only state kept between frames is the pair of fired flags.
 * Ownership of the records needs care: the detach callback destroys a record, and the destructor
 * does so only where no detach took place.
 */
#include "framework/state/screenitems/gametimedisplay.h"

#include <algorithm>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/state/screenitems/screenitems.h"
#include "framework/scene/stringsprite.h"
#include "framework/core/gametimer.h"

namespace orvel::screenitems {

namespace {

size_t gLiveTimeDisplays = 0;

struct TimerValues {
    uint32_t t = 0;
    uint32_t limit = 0;
    uint32_t fast = 0;
};

// Without a game timer all three values stay 0, and a limit or fast time of 0 is treated below as
// not set.
TimerValues ReadTimer() {
    TimerValues v;
    if (const ClockTimer* timer = GetGameTimer()) {
        v.t = timer->Elapsed();
        v.limit = GameClockTotalTime(*timer);
        v.fast = GameClockFastTime(*timer);
    }
    return v;
}

// Keeps the leading zero and only the last two digits: 5 gives "05", 75 gives "75".
std::u16string TwoDigits(uint32_t n) { return std::u16string{char16_t(u'0' + (n / 10) % 10), char16_t(u'0' + n % 10)}; }

}  // namespace

size_t GameTimeDisplay::LiveCount() { return gLiveTimeDisplays; }

GameTimeDisplay::GameTimeDisplay(XmlNode* element, Layer* screen)
    : screen_(screen),
      unfreezeConnection_(this, &GameTimeDisplay::OnUnfreeze),
      layerConnection_(this, &GameTimeDisplay::OnDestroyingLayer) {
    ++gLiveTimeDisplays;
    const Context context(screen, nullptr);
    // The digital and flipbook sprites are asked for by type because PreDraw casts them without a
    // check; the others are used only through Sprite's own methods.
    auto sprite = [&](const char* name, int32_t type) {
        return ObjectRef(element->GetAttributeOr(name, ""), type).ResolveTyped(context);
    };
    digital_ = sprite("digital", sprites::String::TypeId());
    analog_ = sprite("analog", 0);
    flipbook_ = sprite("flipbook", sprites::Flipbook::TypeId());
    linearDisplay_ = sprite("linear_display", 0);
    linearStart_ = sprite("linear_start", 0);
    linearEnd_ = sprite("linear_end", 0);
    fastTime_ = sprite("fast_time", 0);
    countDown_ = element->GetBool("count_down", false);
    auto list = [&](const char* name) {
        return ActionListRef(element->GetAttributeOr(name, ""), false).Resolve(context);
    };
    timeExpired_ = list("time_expired_actions");
    fastTimeExpired_ = list("fast_time_expired_actions");
    unfreeze_ = list("unfreeze_actions");

    // One record per carrier: a pooled record sits in one sprite's list only.
    WeakHandle<GameTimeDisplay> self(this);
    // A sprite named for several roles gets a single record, and PreDraw then applies each of its
    // roles in one call. The two ends of the line are left out because only their positions are
    // read.
    for (Sprite* carrier : {digital_.Get(), analog_.Get(), flipbook_.Get(), linearDisplay_.Get(), fastTime_.Get()}) {
        if (!carrier) continue;
        bool known = false;
        for (const Carrier& c : carriers_) known = known || c.sprite.Get() == carrier;
        if (known) continue;
        AttachedObject* object = AttachedObject::Create(GameTimeDisplayAttachedType(), "game_time_display", this);
        // The callbacks hold a weak handle, so a record that outlives the display does nothing
        // here.
        object->SetUpdateCallback([self](Sprite*, const AttachedObject*) {
            if (GameTimeDisplay* d = self.Get()) d->Update();
        });
        object->SetPreDrawCallback([self](Sprite* s, const AttachedObject*) {
            if (GameTimeDisplay* d = self.Get()) d->PreDraw(s);
        });
        object->SetDetachCallback([self](Sprite* s, const AttachedObject* o) {
            if (GameTimeDisplay* d = self.Get()) d->Forget(s);
            AttachedObject::Destroy(const_cast<AttachedObject*>(o));
        });
        carriers_.push_back(Carrier{carrier, object});
        carrier->Attach(object);
    }
}

GameTimeDisplay::~GameTimeDisplay() {
    --gLiveTimeDisplays;
    layerConnection_.Disconnect();
    unfreezeConnection_.Disconnect();
    // Each detach destroys its record and takes its carrier out of the list.
    while (!carriers_.empty()) {
        Carrier c = carriers_.back();
        // Taken out before the detach, whose callback calls Forget and changes the same vector. A
        // successful detach has already destroyed the record, hence the continue; destroying it
        // again below would free it twice.
        carriers_.pop_back();
        if (Sprite* sprite = c.sprite.Get()) {
            if (sprite->Detach(c.object)) continue;
        }
        AttachedObject::Destroy(c.object);
    }
}

Sprite* GameTimeDisplay::ContextSprite() const {
    for (Sprite* s : {digital_.Get(), analog_.Get(), flipbook_.Get(), linearDisplay_.Get()}) {
        if (s) return s;
    }
    return nullptr;
}

void GameTimeDisplay::RunList(const SharedPtr<ActionList>& list) {
    ActionList::Run(list, Context(screen_, ContextSprite()));
}

void GameTimeDisplay::Update() {
    const TimerValues v = ReadTimer();
    // The flags make each list run once, though every carrier updates.
    if (fastTimeExpired_) {
        // A time back below the mark arms the list again. With a fast time of 60000 the list runs
        // at 60010, stays quiet while time goes on, and can run once more after the timer restarts
        // from 0.
        if (fastTimeExpiredFired_ && v.fast != 0 && v.t < v.fast) fastTimeExpiredFired_ = false;
        if (!fastTimeExpiredFired_ && v.fast != 0 && v.t >= v.fast) {
            fastTimeExpiredFired_ = true;
            RunList(fastTimeExpired_);
        }
    }
    if (timeExpired_) {
        if (timeExpiredFired_ && v.limit != 0 && v.t < v.limit) timeExpiredFired_ = false;
        if (!timeExpiredFired_ && v.limit != 0 && v.t >= v.limit) {
            timeExpiredFired_ = true;
            RunList(timeExpired_);
        }
    }
}

void GameTimeDisplay::PreDraw(Sprite* sprite) {
    if (!sprite) return;
    const TimerValues timer = ReadTimer();
    const uint32_t limit = timer.limit;
    uint32_t v = timer.t;
    // Counting down, a limit of 90000 with 30000 elapsed leaves 60000; past the limit the rest is
    // held at 0, as the unsigned subtraction would wrap.
    if (limit != 0 && countDown_) v = limit < timer.t ? 0 : limit - timer.t;
    // Without a limit there is no span to show a share of: the flipbook and
    // the line stand at their start.
    const double share = limit != 0 ? std::min(double(v) / double(limit), 1.0) : 0.0;
    if (sprite == digital_.Get()) {
        auto* text = static_cast<sprites::String*>(sprite);
        // The timer counts thousandths of a second, and fractions are dropped: 75400 gives 75
        // seconds, shown as 1 in the prefix and "15" in the text.
        const uint32_t secs = v / 1000;
        text->SetPrefixNumber(secs / 60, u",", 3, 1);
        text->SetText(TwoDigits(secs % 60));
    }
    if (sprite == analog_.Get()) sprite->SetAngle(limit != 0 ? float(CV50::kTwoPi * share) : 0.0f);
    if (sprite == flipbook_.Get()) {
        auto* book = static_cast<sprites::Flipbook*>(sprite);
        const uint32_t pages = book->GetPageCount();
        uint64_t page = 0;
        if (limit != 0 && pages != 0) {
            // Multiplied in 64 bits because pages times time can exceed 32. With 8 pages and a
            // limit of 60000, 15000 gives page 2; 60000 gives 8, which the next line brings back
            // to the last page, 7.
            page = uint64_t(pages) * uint64_t(v) / uint64_t(limit);
            page = std::min<uint64_t>(page, pages - 1);
        }
        book->SetPage(uint32_t(page));
    }
    if (sprite == linearDisplay_.Get()) {
        Sprite* start = linearStart_.Get();
        Sprite* end = linearEnd_.Get();
        if (start && end) {
            const FloatPoint a = start->GetPosition();
            const FloatPoint b = end->GetPosition();
            const float f = float(share);
            sprite->SetPosition(FloatPoint(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f));
        }
    }
    if (sprite == fastTime_.Get()) {
        // The mark depends on the two set times, not on the elapsed one: a fast time of 45000 in a
        // limit of 60000 stands at three quarters of a turn.
        const float angle =
            timer.fast != 0 && limit != 0 ? float(CV50::kTwoPi * double(timer.fast) / double(limit)) : 0.0f;
        sprite->SetAngle(angle);
    }
}

// Clears every role the sprite held, since one record may serve several. The ends of the line go
// with the sprite that moved between them.
void GameTimeDisplay::Forget(const Sprite* sprite) {
    for (auto it = carriers_.begin(); it != carriers_.end(); ++it) {
        if (it->sprite.Raw() == sprite) {
            carriers_.erase(it);
            break;
        }
    }
    if (digital_.Raw() == sprite) digital_ = nullptr;
    if (analog_.Raw() == sprite) analog_ = nullptr;
    if (flipbook_.Raw() == sprite) flipbook_ = nullptr;
    if (fastTime_.Raw() == sprite) fastTime_ = nullptr;
    if (linearDisplay_.Raw() == sprite) {
        linearDisplay_ = nullptr;
        linearStart_ = nullptr;
        linearEnd_ = nullptr;
    }
}

void GameTimeDisplay::OnUnfreeze(const EventUnfreezeClockArgListType&) {
    if (unfreeze_) RunList(unfreeze_);
}

void GameTimeDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == screen_) delete this;
}

bool CreateGameTimeDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    if (!*slot) *slot = new GameTimeDisplay(element, screen);
    return false;
}

}  // namespace orvel::screenitems
