#pragma once
// The levels section of a profile (one result per played level and the level
// the player is on), the level records the level_data resource element
// declares, with the requirements that lock a level, and the flag saying a
// level is being played. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/sharedptr.h"
#include "framework/state/profilesection.h"

namespace orvel {

class ActionList;
class Profile;

namespace sprites {
class String;
}

namespace resourceitems {

struct LevelRequirement {
    enum Kind : int32_t {
        kInventoryItem = 0,
        kInventoryGroup = 1,
        kFlagSet = 2,
        kFlagCleared = 3,
        kTokens = 4,
        kLevelPassed = 5,
        kPassedCount = 6,
    };
    int32_t kind = kPassedCount;
    int32_t amount = 0;
    std::string text;
};

struct LevelData {
    std::string name;
    std::string display;
    std::string description;
    bool replayable = false;
    int32_t timeLimit = 0;  // ms
    uint32_t reward = 0;
    int32_t fastTime = 0;  // ms
    uint32_t fastReward = 0;
    uint32_t goal = 0;
    uint32_t expertGoal = 0;
    uint32_t expertReward = 0;
    std::string fastType;
    std::string expertType;
    std::vector<LevelRequirement> requirements;
    SharedPtr<ActionList> selectActions;
    SharedPtr<ActionList> passActions;
    SharedPtr<ActionList> failActions;
};

}  // namespace resourceitems

// The index must be below LevelCount().
const resourceitems::LevelData& GetLevelData(size_t index);
size_t LevelCount();
// -1 for a name no level has.
int32_t FindLevelIndex(std::string_view name);
const resourceitems::LevelData& GetAlternateLevelData(size_t index);
size_t AlternateLevelCount();

namespace profilesections {

class Flags;
class Inventory;
class Tokens;

class Levels : public ProfileSection {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Record {
        uint32_t index = 0;
        bool passed = false;
        uint32_t time = 0;  // ms
        uint32_t score = 0;
    };

    static int typeId;
    static ProfileSection* Create() { return new Levels(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    // Whether the record was stored (new, passed over not passed, faster, or a higher score).
    bool RecordResult(const Record& record);
    const Record* GetRecord(uint32_t index) const;
    bool IsPassed(uint32_t index) const;
    uint32_t CountPassed() const;
    uint32_t GetHighestPassed() const { return highestPassed_; }
    const std::vector<Record>& GetRecords() const { return records_; }
    uint32_t GetCurrentLevel() const { return currentLevel_; }
    void SetCurrentLevel(uint32_t index) { currentLevel_ = index; }
    // Null when the current index names no level; callers check.
    const resourceitems::LevelData* GetCurrentLevelData() const;

private:
    void RaiseHighest(const Record& record);

    std::vector<Record> records_;
    uint32_t highestPassed_ = kNone;
    uint32_t currentLevel_ = 0;
};

}  // namespace profilesections

profilesections::Levels* GetLevelsSection();

// True when a requirement of the level is not met; any section may be null
// (what it would answer then counts as not met, except a cleared flag).
bool IsLevelLocked(const profilesections::Levels* levels, const profilesections::Flags* flags,
                   const profilesections::Inventory* inventory, const profilesections::Tokens* tokens, size_t index);
// With the active profile's sections.
bool IsLevelLocked(size_t index);

// Set by start_level, cleared by complete_level; false at start.
bool LevelStartedFlag();
void SetLevelStartedFlag(bool started);

// The profile display's current_level (passed levels + 1; 1 without a profile)
// and levels_passed values.
uint32_t ShownCurrentLevelValue(const Profile* profile);
uint32_t ShownLevelsPassedValue(const Profile* profile);
void FormatCurrentLevelValue(const Profile* profile, sprites::String* target, const void* args);
void FormatLevelsPassedValue(const Profile* profile, sprites::String* target, const void* args);

}  // namespace orvel
