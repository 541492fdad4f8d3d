/*
 * Picks a level for each child element once, in the constructor, and writes its texts, times and
 * rewards into the slot's sprites. The pick starts near the player's progress, may be shifted at
 * random, and moves on to the first level that passes the checks; earlier slots count in those
 * checks, so the order of the children matters. Select later maps a sprite back through slots_ to
 * the level stored there.
 */
#include "framework/state/screenitems/leveldisplay.h"

#include <algorithm>
#include <string>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/marker.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/levels.h"
#include "framework/core/gametimer.h"

namespace orvel::screenitems {

namespace {

size_t gLiveLevelDisplays = 0;

// Twice a larger range could wrap to 0.
constexpr uint32_t kMaxRange = 1u << 30;

// Minutes before the sprite's own key text, seconds after it; hidden for 0.
void WriteTime(Sprite* sprite, int32_t ms) {
    sprites::String* text = AsString(sprite);
    if (!text) return;
    // Only an exact 0 hides the sprite; 499 ms rounds to 0 seconds yet is written as 0 and 00.
    if (ms == 0) {
        text->SetVisible(false);
        return;
    }
    // Whole seconds, halves up.
    const int64_t wide = ms;
    // Halves go up for negatives too: 89500 gives 90, while -1500 gives -(1999 / 1000) = -1. The
    // 64-bit copy keeps the added 500 and the sign change from overflowing.
    const int64_t s = wide >= 0 ? (wide + 500) / 1000 : -((-wide + 499) / 1000);
    // A remainder that is never negative: 90 s splits into 1 and 30, and -1 s into -1 and 59,
    // since (-1 - 59) / 60 = -1.
    const int64_t seconds = ((s % 60) + 60) % 60;
    text->SetBaseText(Wide(std::to_string((s - seconds) / 60)));
    std::string twoDigits = seconds < 10 ? "0" : "";
    twoDigits += std::to_string(seconds);
    text->SetText(Wide(twoDigits));
}

void WriteReward(Sprite* sprite, uint32_t reward) {
    sprites::String* text = AsString(sprite);
    if (!text) return;
    if (reward == 0) {
        text->SetVisible(false);
        return;
    }
    // The number goes into the base text; the other text is emptied so that nothing old stays
    // beside it.
    text->SetBaseText(Wide(std::to_string(reward)));
    text->SetText(u"");
}

void WriteKey(Sprite* sprite, const std::string& key) {
    sprites::String* text = AsString(sprite);
    if (!text) return;
    text->SetKey(CV50::TString(key.c_str()));
    text->SetBaseText(u"");
    text->SetText(u"");
}

}  // namespace

size_t LevelDisplay::LiveCount() { return gLiveLevelDisplays; }

LevelDisplay::LevelDisplay(XmlNode* element, Layer* screen)
    : screen_(screen),
      layerConnection_(this, &LevelDisplay::OnDestroyingLayer),
      selectConnection_(this, &LevelDisplay::OnSelectLevel) {
    ++gLiveLevelDisplays;
    const Context context(screen, nullptr);
    const profilesections::Levels* levels = GetLevelsSection();
    const uint64_t count = LevelCount();
    static const char* const kAttributes[kPartCount] = {"name",   "display",   "description", "time_limit",
                                                        "reward", "fast_time", "fast_reward"};
    for (XmlNode* child : element->Children()) {
        Slot slot;
        for (size_t k = 0; k < kPartCount; ++k) {
            // The static_cast to Marker further down relies on the type asked for here.
            const int32_t type = k == kDisplay ? sprites::Marker::TypeId() : sprites::String::TypeId();
            slot.sprites[k] = ObjectRef(child->GetAttributeOr(kAttributes[k], ""), type).ResolveTyped(context);
        }
        int32_t offset = 0;
        child->ReadInt("offset", offset, 0);
        uint32_t range = 0;
        child->ReadUInt("range", range, 0);
        range = std::min(range, kMaxRange);
        const bool replayable = child->GetBool("replayable", false);

        // Indices in 64 bits: neither the offset nor the spread can wrap.
        const uint32_t highest = levels ? levels->GetHighestPassed() : profilesections::Levels::kNone;
        // The level after the highest one passed, or 0 when none has been. With highest at 4, base
        // is 5; an offset of -2 then gives 3, and -7 stops at 0 instead of going negative.
        const int64_t base = highest == profilesections::Levels::kNone ? 0 : int64_t(highest) + 1;
        int64_t i = offset >= 0 || -int64_t(offset) < base ? base + offset : 0;
        if (range > 0) {
            // The shift runs from -range to range - 1: a range of 3 takes Next() % 6 - 3, so -3 to
            // 2. A start that would fall below 0 becomes 0.
            const int64_t d = int64_t(DefaultRandomStream()->Next() % (2 * uint64_t(range))) - int64_t(range);
            i = d >= 0 || -d < i ? i + d : 0;
        }
        // A passed level is offered again only if both the level and the slot are replayable. The
        // slot being built joins slots_ at the end of its turn, so the comparison sees earlier
        // slots alone.
        auto acceptable = [&](int64_t j) {
            if (j < 0 || uint64_t(j) >= count) return false;
            const resourceitems::LevelData& level = GetLevelData(size_t(j));
            if (levels && levels->IsPassed(uint32_t(j)) && !(level.replayable && replayable)) return false;
            for (const Slot& earlier : slots_) {
                if (earlier.level == j) return false;
            }
            return !IsLevelLocked(size_t(j));
        };
        int64_t found = -1;
        // The sign of the offset decides which side is tried first: upwards and then down, or
        // downwards and then up. The clamps matter when i lies past the end: with 10 levels and i
        // at 14, the upward loop finds nothing and the downward one starts at 9.
        if (offset >= 0) {
            for (int64_t j = i; found < 0 && j < int64_t(count); ++j) {
                if (acceptable(j)) found = j;
            }
            for (int64_t j = std::min<int64_t>(i, int64_t(count)) - 1; found < 0 && j >= 0; --j) {
                if (acceptable(j)) found = j;
            }
        } else {
            for (int64_t j = std::min<int64_t>(i, int64_t(count) - 1); found < 0 && j >= 0; --j) {
                if (acceptable(j)) found = j;
            }
            for (int64_t j = i + 1; found < 0 && j < int64_t(count); ++j) {
                if (acceptable(j)) found = j;
            }
        }
        const int64_t current = levels ? int64_t(levels->GetCurrentLevel()) : 0;
        // These two replace the search result without the acceptable checks, and next wins if both
        // are set. The range check below still applies: with 10 levels and current at 9, next
        // gives 10, and the slot falls back to an alternate.
        if (child->GetBool("selected", false)) found = current;
        if (child->GetBool("next", false)) found = current + 1;

        const resourceitems::LevelData* record = nullptr;
        if (found >= 0 && uint64_t(found) < count) {
            slot.level = int32_t(found);
            record = &GetLevelData(size_t(found));
        } else if (AlternateLevelCount() > 0) {
            // slot.level stays -1 here, which disables the sprites and makes Select ignore the
            // slot.
            record = &GetAlternateLevelData(DefaultRandomStream()->Next() % AlternateLevelCount());
        }
        for (const WeakHandle<Sprite>& part : slot.sprites) {
            if (Sprite* sprite = part.Get()) sprite->SetEnabled(slot.level != -1);
        }
        // With no alternates at all the slot has nothing to show.
        if (record) {
            WriteKey(slot.sprites[kName].Get(), record->name);
            WriteKey(slot.sprites[kDescription].Get(), record->description);
            Sprite* display = slot.sprites[kDisplay].Get();
            if (display && !record->display.empty()) {
                static_cast<sprites::Marker*>(display)->SetSprite(ObjectRef(record->display).Resolve(context));
            }
            WriteTime(slot.sprites[kTimeLimit].Get(), record->timeLimit);
            WriteReward(slot.sprites[kReward].Get(), record->reward);
            WriteTime(slot.sprites[kFastTime].Get(), record->fastTime);
            WriteReward(slot.sprites[kFastReward].Get(), record->fastReward);
        }
        slots_.push_back(std::move(slot));
    }
}

LevelDisplay::~LevelDisplay() {
    --gLiveLevelDisplays;
    selectConnection_.Disconnect();
    layerConnection_.Disconnect();
}

void LevelDisplay::Select(const Sprite* sprite) {
    if (!sprite) return;
    for (const Slot& slot : slots_) {
        // Any part of a slot selects it, and the first slot holding the sprite decides.
        const bool holds = std::any_of(slot.sprites.begin(), slot.sprites.end(),
                                       [sprite](const WeakHandle<Sprite>& s) { return s.Get() == sprite; });
        if (!holds) continue;
        if (slot.level < 0 || size_t(slot.level) >= LevelCount()) return;
        const resourceitems::LevelData& level = GetLevelData(size_t(slot.level));
        if (profilesections::Levels* levels = GetLevelsSection()) levels->SetCurrentLevel(uint32_t(slot.level));
        // Negative times are raised to 0 before the cast; -1 would otherwise turn into 4294967295.
        ResetGameTimer(uint32_t(std::max(level.timeLimit, 0)), uint32_t(std::max(level.fastTime, 0)), false);
        // Runs last, so the list finds the new level and timer already set. The return below ends
        // the walk over slots_, so no member is read after the run.
        if (level.selectActions) ActionList::Run(level.selectActions, Context(screen_, nullptr));
        return;
    }
}

void LevelDisplay::OnSelectLevel(const EventSelectLevelArgListType& args) { Select(args.sprite.Get()); }

void LevelDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == screen_) delete this;
}

bool CreateLevelDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    if (!*slot) *slot = new LevelDisplay(element, screen);
    return false;
}

}  // namespace orvel::screenitems
