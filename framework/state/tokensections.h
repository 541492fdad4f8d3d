#pragma once
// The token and charge sections of a profile, and the token values the profile
// display shows. Token totals are kept and saved as 32-bit words but read as
// signed counts: a removal may take a type below 0, and sums, comparisons and
// shown values must not turn that into four billion. Every change fires the
// section's update event at once. Main thread only.

#include <cstdint>
#include <map>
#include <string>

#include "framework/state/profilesection.h"

namespace orvel {

class Profile;
class XmlNode;

namespace sprites {
class String;
}

namespace profilesections {

class Tokens : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new Tokens(); }

    struct Count {
        uint32_t total = 0;
        uint32_t marked = 0;
    };

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }
    // A player switch or reset shows another count: the displays follow it.
    void OnActivate() override { Changed(); }

    // Both saturate at the signed 32-bit limits.
    void Add(uint32_t amount, const std::string& type);
    void Subtract(uint32_t amount, const std::string& type);
    // Adds to the spent count (saturating).
    void Spend(uint32_t amount);
    void Mark(bool oneType, const std::string& type);
    void ResetToMark(bool oneType, const std::string& type);

    int64_t Total() const;
    int64_t TotalMarked() const;
    // max(0, Total - spent), at most INT32_MAX.
    uint32_t Available() const;
    // Makes the entry.
    int32_t GetTotal(const std::string& type);
    // No entry made: 0 for an unknown type.
    int32_t FindTotal(const std::string& type) const;
    uint32_t GetSpent() const { return spent_; }
    uint32_t GetMarkSpent() const { return markSpent_; }
    const std::map<std::string, Count>& GetTypes() const { return types_; }

private:
    void Changed();

    uint32_t spent_ = 0;
    uint32_t markSpent_ = 0;
    std::map<std::string, Count> types_;
};

class Charges : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new Charges(); }

    struct Count {
        uint32_t current = 0;
        // A type made on first use takes no limit; a loaded one keeps its own.
        uint32_t maximum = 0xFFFFFFFFu;
    };

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }
    // A player switch or reset shows another count: the displays follow it.
    void OnActivate() override { Changed(); }

    // Each fires the charges event, also when it answers false.
    void ClearAll();
    bool Remove(uint32_t amount, const std::string& type);
    // False when the sum reaches the maximum (it is then held there).
    bool Add(uint32_t amount, const std::string& type);
    bool SetMaximum(uint32_t maximum, const std::string& type);
    bool SetCurrent(uint32_t count, const std::string& type);

    // No entry made: 0 current and no limit for an unknown type.
    uint32_t GetCurrent(const std::string& type) const;
    uint32_t GetMaximum(const std::string& type) const;
    const std::map<std::string, Count>& GetTypes() const { return types_; }

private:
    void Changed();

    std::map<std::string, Count> types_;
};

}  // namespace profilesections

// The active profile's sections.
profilesections::Tokens* GetTokensSection();
profilesections::Charges* GetChargesSection();

// The numbers the profile display's tokens and lifetime_tokens values show;
// 0 (also for no profile and for counts below 0) shows the display's key text.
uint32_t ShownTokensValue(const Profile* profile);
// Without a type, the sum over all types.
uint32_t ShownLifetimeTokensValue(const Profile* profile, const std::string* type);

// The profile display's formatters of these values: the number, grouped by
// ",", in the sprite's suffix text with its key text hidden; for 0 an empty
// suffix with the key text shown. args is what the argument parser made.
// A count as the profile display shows it: grouped by threes with ",", or,
// for 0, no number and the string's own key text.
void ShowProfileCount(sprites::String* target, uint32_t value);
void FormatTokensValue(const Profile* profile, sprites::String* target, const void* args);
void FormatLifetimeTokensValue(const Profile* profile, sprites::String* target, const void* args);
// lifetime_tokens' optional type attribute: a new string, or null without one.
void* ParseLifetimeTokensArgs(const XmlNode& element);
void ReleaseLifetimeTokensArgs(void* args);

}  // namespace orvel
