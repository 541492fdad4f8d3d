#pragma once
// The flag, screen, clock, hint and high-score sections of a profile, and the
// program-wide global flags the system configuration's `flags` element sets.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/state/profilesection.h"

namespace orvel {

struct EventLayerTransitionArgListType;

// The configuration's flags (replaced at each system configuration load).
bool HasGlobalFlag(std::string_view name);
void SetGlobalFlags(std::set<std::string, std::less<>> flags);

namespace profilesections {

class Flags : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new Flags(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    void Set(const std::string& name) { flags_.insert(name); }
    void Clear(std::string_view name);
    void Queue(const std::string& name) { queued_.insert(name); }
    void CommitQueue();
    void DiscardQueue() { queued_.clear(); }
    // False for the empty name; otherwise set, queued or global.
    bool Has(std::string_view name) const;
    const std::set<std::string, std::less<>>& GetFlags() const { return flags_; }

private:
    std::set<std::string, std::less<>> flags_;
    std::set<std::string, std::less<>> queued_;
};

class CurrentScreen : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new CurrentScreen(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    const std::string& GetScreen() const { return screen_; }
    void SetScreen(std::string screen) { screen_ = std::move(screen); }

private:
    std::string screen_;
};

class GameClock : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new GameClock(); }

    void Load(const XmlNode&) override {}
    void Save(XmlWriter&) override {}
    int GetTypeId() const override { return typeId; }
};

class Hints : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new Hints(); }
    // Hint actions belong to one visit of a screen: a layer transition drops them.
    Hints();

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    void Set(uint32_t number, uint32_t max, bool run);
    // False at max.
    bool Add(bool run);
    // False at 0.
    bool Use(bool run);
    // Runs the list at once when the count is the current number.
    void SetActions(uint32_t count, SharedPtr<ActionList> list);
    void RunActions();
    uint32_t GetNumber() const { return number_; }
    size_t GetActionCount() const { return actions_.size(); }

private:
    void OnLayerTransition(const EventLayerTransitionArgListType&) { actions_.clear(); }

    uint32_t number_ = 0;
    uint32_t max_ = 0;
    std::map<uint32_t, SharedPtr<ActionList>> actions_;
    EventConnection transition_;
};

class HighScores : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new HighScores(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    // Enters 0 for an unknown type.
    uint32_t Get(const std::string& type) { return scores_[type]; }
    void Set(uint32_t value, const std::string& type) { scores_[type] = value; }

private:
    std::map<std::string, uint32_t> scores_;
};

}  // namespace profilesections

// The active profile's sections.
profilesections::Flags* GetFlagsSection();
profilesections::CurrentScreen* GetCurrentScreenSection();
profilesections::Hints* GetHintsSection();
profilesections::HighScores* GetHighScoresSection();

// The layer loader's load-time flag test: the global flags until the stored
// profiles are loaded, the active profile's flags (which include them) after.
bool HasLoadTimeFlag(std::string_view name);
// The active profile's flag (set, queued or global); the global flags while no
// profile is open.
bool HasActiveFlag(std::string_view name);

}  // namespace orvel
