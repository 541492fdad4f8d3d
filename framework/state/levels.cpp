/*
 * Reads level records from level_data elements into two process-wide lists, and keeps the results
 * a profile has earned on them. The link between the two is the index: a level's position in the
 * first list, in declaration order, is what a stored result names. HandleLevelData fills the lists
 * when resources load, and the Levels section loads, improves and saves the results. IsLevelLocked
 * then joins both sides, checking a level's requirements against those results and against the
 * profile's flags, inventory and tokens. Since only the index is stored, reordering levels in the
 * data moves old results to other levels.
 */
#include "framework/state/levels.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/state/inventorysections.h"
#include "framework/state/profile.h"
#include "framework/state/resourceitems.h"
#include "framework/state/sections.h"
#include "framework/state/tokensections.h"

namespace orvel {

namespace {

using resourceitems::LevelData;
using resourceitems::LevelRequirement;

// Levels and alternates are indexed separately, but inherited is shared: a requirement passed on
// by one kind of record reaches later records of either kind, across separate level_data elements
// too.
struct LevelLists {
    std::vector<LevelData> levels;
    std::vector<LevelData> alternates;
    std::vector<LevelRequirement> inherited;
};

// Built on first use, so it does not matter which static initialiser or resource handler asks
// first.
LevelLists& Lists() {
    static LevelLists lists;
    return lists;
}

// The records hold action lists: they must go before the framework does.
void ClearLevelsAtShutdown(const EventShutdownArgListType&) { Lists() = LevelLists(); }

EventConnection gLevelsGoAtShutdown(&ClearLevelsAtShutdown);

bool gLevelStarted = false;

// The element name decides the kind. An element with none of the five known names is told apart by
// its attributes: with a name attribute it asks for that level to be passed, otherwise it is a
// passed-count requirement. The name attribute is not looked at for the known elements.
LevelRequirement ReadRequirement(const XmlNode& e) {
    LevelRequirement r;
    const std::string_view element = e.GetName();
    if (element == "inventory_item") {
        r.kind = LevelRequirement::kInventoryItem;
        r.text = e.GetAttributeOr("item", "");
    } else if (element == "inventory_group") {
        r.kind = LevelRequirement::kInventoryGroup;
        r.text = e.GetAttributeOr("group", "");
    } else if (element == "flag_set") {
        r.kind = LevelRequirement::kFlagSet;
        r.text = e.GetAttributeOr("flag", "");
    } else if (element == "flag_cleared") {
        r.kind = LevelRequirement::kFlagCleared;
        r.text = e.GetAttributeOr("flag", "");
    } else if (element == "tokens") {
        r.kind = LevelRequirement::kTokens;
        e.ReadInt("amount", r.amount, 0);
    } else if (const char* name = e.GetAttribute("name")) {
        r.kind = LevelRequirement::kLevelPassed;
        r.text = name;
    } else {
        r.kind = LevelRequirement::kPassedCount;
        e.ReadInt("count", r.amount, 0);
    }
    return r;
}

bool HandleLevelData(XmlNode* element, ResourceLayer*, LayerLoaderBase&, ElementStatePtr&) {
    LevelLists& lists = Lists();
    lists.levels.reserve(lists.levels.size() + size_t(element->GetChildCount()));
    // One working record for every child: a child without lists keeps the
    // previous child's (data files may rely on it).
    LevelData record;
    for (XmlNode* child : element->Children()) {
        record.name = child->GetAttributeOr("name", "");
        record.display = child->GetAttributeOr("display", "");
        record.description = child->GetAttributeOr("description", "");
        record.replayable = child->GetBool("replayable", false);
        child->ReadMilliseconds("time_limit", record.timeLimit, 0);
        child->ReadUInt("reward", record.reward, 0);
        child->ReadMilliseconds("fast_time", record.fastTime, 0);
        child->ReadUInt("fast_reward", record.fastReward, 0);
        child->ReadUInt("goal", record.goal, 0);
        child->ReadUInt("expert_goal", record.expertGoal, 0);
        child->ReadUInt("expert_reward", record.expertReward, 0);
        record.fastType = child->GetAttributeOr("fast_type", "");
        record.expertType = child->GetAttributeOr("expert_type", "");
        // Starts from what earlier records passed on, which also drops the previous child's own
        // requirements from the shared working record.
        record.requirements = lists.inherited;
        bool hasList = false;
        if (XmlNode* requirements = child->FindChild("requirements")) {
            hasList = true;
            for (XmlNode* r : requirements->Children()) {
                LevelRequirement requirement = ReadRequirement(*r);
                // Passed on to the records after this one unless marked this_level_only. If the
                // first level asks for flag A, and the second for flag B with this_level_only, the
                // second needs A and B while the third needs only A.
                if (!r->GetBool("this_level_only", false)) lists.inherited.push_back(requirement);
                record.requirements.push_back(std::move(requirement));
            }
        }
        if (XmlNode* e = child->FindChild("select_actions")) {
            hasList = true;
            record.selectActions = ActionList::Create(e, true);
        }
        if (XmlNode* e = child->FindChild("pass_actions")) {
            hasList = true;
            record.passActions = ActionList::Create(e, true);
        }
        if (XmlNode* e = child->FindChild("fail_actions")) {
            hasList = true;
            record.failActions = ActionList::Create(e, true);
        }
        // Short form: without any of the four wrapper elements, the child's own children are the
        // select actions. A single wrapper, even just requirements, turns this off.
        if (!hasList && child->HasChildren()) record.selectActions = ActionList::Create(child, true);
        (std::string_view(child->GetName()) == "level" ? lists.levels : lists.alternates).push_back(record);
    }
    return false;
}

// Answers one requirement. A missing inventory or token section counts as not met, while missing
// flags fall back to the global flags.
bool Met(const LevelRequirement& r, const profilesections::Levels* levels, const profilesections::Flags* flags,
         const profilesections::Inventory* inventory, const profilesections::Tokens* tokens) {
    switch (r.kind) {
        case LevelRequirement::kInventoryItem: return inventory != nullptr && inventory->GetCount(r.text, false) >= 1;
        case LevelRequirement::kInventoryGroup: return inventory != nullptr && inventory->HasItemInGroup(r.text, 1);
        case LevelRequirement::kFlagSet: return flags != nullptr ? flags->Has(r.text) : HasGlobalFlag(r.text);
        case LevelRequirement::kFlagCleared: return !(flags != nullptr ? flags->Has(r.text) : HasGlobalFlag(r.text));
        // The amount is compared unsigned: having exactly the amount is enough, and a negative
        // amount turns into a huge one that is practically out of reach.
        case LevelRequirement::kTokens: return tokens != nullptr && tokens->Available() >= uint32_t(r.amount);
        case LevelRequirement::kLevelPassed: {
            // The name is looked up at each check and not while reading, so a requirement may name
            // a level declared later. A name no level has keeps the requirement unmet.
            const int32_t index = FindLevelIndex(r.text);
            return index >= 0 && levels != nullptr && levels->IsPassed(uint32_t(index));
        }
        default: {
            const uint32_t passed = levels != nullptr ? levels->CountPassed() : 0;
            return passed < uint32_t(r.amount);
        }
    }
}

// The cast relies on typeId being the slot of a Levels section; GetSection answers null for an id
// that is negative or out of range.
const profilesections::Levels* LevelsOf(const Profile* profile) {
    if (profile == nullptr) return nullptr;
    return static_cast<const profilesections::Levels*>(profile->GetSection(profilesections::Levels::typeId));
}

}  // namespace

// The index is not checked. The reference points into the vector, so reading another level_data
// element may leave it dangling; do not keep it across resource loading.
const LevelData& GetLevelData(size_t index) { return Lists().levels[index]; }
size_t LevelCount() { return Lists().levels.size(); }

// When two levels share a name, the one declared first is found.
int32_t FindLevelIndex(std::string_view name) {
    const auto& levels = Lists().levels;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].name == name) return int32_t(i);
    }
    return -1;
}

const LevelData& GetAlternateLevelData(size_t index) { return Lists().alternates[index]; }
size_t AlternateLevelCount() { return Lists().alternates.size(); }

namespace profilesections {

// Stays -1 until the section type is registered, and a lookup with -1 yields null.
int Levels::typeId = -1;

// Adds to the records already held, so it is meant for a freshly created section. The highest
// passed index is not stored but rebuilt here record by record. The current level is not stored
// either and starts at 0.
void Levels::Load(const XmlNode& section) {
    for (XmlNode* child : section.Children()) {
        Record record;
        child->ReadUInt("index", record.index, 0);
        record.passed = child->GetBool("passed", false);
        if (const char* time = child->GetAttribute("time")) {
            // Seconds to milliseconds, truncated and held within 0..2^32 - 1.
            const double ms = std::trunc(std::strtod(time, nullptr) * 1000.0);
            // Written as a negated comparison so that NaN, for which every ordering test is false,
            // ends up as 0 together with negative times. The upper bound is tested before the
            // cast, because converting an out-of-range double to an integer is undefined.
            record.time = !(ms > 0) ? 0 : ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
        }
        child->ReadUInt("score", record.score, 0);
        RaiseHighest(record);
        records_.push_back(record);
    }
}

void Levels::Save(XmlWriter& writer) {
    for (const Record& record : records_) {
        writer.BeginElement("score");
        writer.WriteUIntAttribute("index", record.index);
        writer.WriteBoolAttribute("passed", record.passed);
        // The half millisecond survives the reader's truncation.
        char digits[40];
        // For 12345 ms this writes 12.3455; reading gives about 12345.5, truncated back to 12345.
        // Without the added half, a product landing just below 12345 would lose a millisecond at
        // each save and load.
        const double seconds = record.time * 0.001 + 0.0005;
        // One byte is held back for the terminator, which to_chars does not write. The largest
        // time needs only 12 characters, so the buffer cannot run out.
        auto end = std::to_chars(digits, digits + sizeof digits - 1, seconds, std::chars_format::fixed, 4).ptr;
        *end = '\0';
        writer.WriteTextAttribute("time", digits);
        writer.WriteUIntAttribute("score", record.score);
        writer.EndElement();
    }
}

// kNone is the largest uint32_t, so it needs its own test: a plain comparison would never let the
// first pass replace it.
void Levels::RaiseHighest(const Record& record) {
    if (record.passed && (highestPassed_ == kNone || highestPassed_ < record.index)) highestPassed_ = record.index;
}

// Keeps one result per level: the first for an index is appended, a later one replaces it only if
// better. The answer tells whether the records changed.
bool Levels::RecordResult(const Record& record) {
    RaiseHighest(record);
    for (Record& old : records_) {
        if (old.index != record.index) continue;
        // A pass is never given up for a fail, however quick: that would un-pass
        // the level and lock the ones that need it. Time and score only weigh
        // between results that are both passed or both not.
        bool better = record.passed && !old.passed;
        // Either improvement is enough. Against a pass in 60000 ms with score 500, a pass in 70000
        // ms with 600 is stored; an identical result is not.
        if (record.passed == old.passed) better = record.time < old.time || record.score > old.score;
        if (!better) return false;
        // Replaced as a whole, so time and score come from the same play.
        old = record;
        return true;
    }
    records_.push_back(record);
    return true;
}

// Null for a level without a result. The pointer is good only until a record is added, which may
// move the vector.
const Levels::Record* Levels::GetRecord(uint32_t index) const {
    for (const Record& record : records_) {
        if (record.index == index) return &record;
    }
    return nullptr;
}

bool Levels::IsPassed(uint32_t index) const {
    const Record* record = GetRecord(index);
    return record != nullptr && record->passed;
}

uint32_t Levels::CountPassed() const {
    uint32_t count = 0;
    for (const Record& record : records_) count += record.passed ? 1 : 0;
    return count;
}

// The current index is set without a check, so it is compared with the level count here on each
// call.
const LevelData* Levels::GetCurrentLevelData() const {
    return currentLevel_ < LevelCount() ? &GetLevelData(currentLevel_) : nullptr;
}

}  // namespace profilesections

profilesections::Levels* GetLevelsSection() {
    return static_cast<profilesections::Levels*>(GetActiveSection(profilesections::Levels::typeId));
}

// Requirements are joined by "and": the first unmet one locks the level, and a level without any
// is open. An index past the end counts as locked, so callers need no range check of their own.
bool IsLevelLocked(const profilesections::Levels* levels, const profilesections::Flags* flags,
                   const profilesections::Inventory* inventory, const profilesections::Tokens* tokens, size_t index) {
    if (index >= LevelCount()) return true;
    for (const LevelRequirement& r : GetLevelData(index).requirements) {
        if (!Met(r, levels, flags, inventory, tokens)) return true;
    }
    return false;
}

bool IsLevelLocked(size_t index) {
    return IsLevelLocked(GetLevelsSection(), GetFlagsSection(), GetInventorySection(), GetTokensSection(), index);
}

// Belongs to the running program and not to a profile: switching profiles leaves it as it is.
bool LevelStartedFlag() { return gLevelStarted; }
void SetLevelStartedFlag(bool started) { gLevelStarted = started; }

// Counts passed levels and ignores the section's current level: after three passes it shows 4,
// whichever level is being played.
uint32_t ShownCurrentLevelValue(const Profile* profile) {
    const profilesections::Levels* levels = LevelsOf(profile);
    return (levels != nullptr ? levels->CountPassed() : 0) + 1;
}

uint32_t ShownLevelsPassedValue(const Profile* profile) {
    const profilesections::Levels* levels = LevelsOf(profile);
    return levels != nullptr ? levels->CountPassed() : 0;
}

void FormatCurrentLevelValue(const Profile* profile, sprites::String* target, const void*) {
    ShowProfileCount(target, ShownCurrentLevelValue(profile));
}

void FormatLevelsPassedValue(const Profile* profile, sprites::String* target, const void*) {
    ShowProfileCount(target, ShownLevelsPassedValue(profile));
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() { ResourceItemTable("level_data", &HandleLevelData, false); }

// The comma expression exists to run the registration during static initialisation; the value
// itself carries no information.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
