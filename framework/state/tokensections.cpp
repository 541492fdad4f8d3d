/*
 * Counts tokens and charges by type for a profile and turns token counts into displayed text.
 * Token totals are stored as unsigned bits but calculated as signed numbers, while spending is a
 * single counter across all types, subtracted only when the available amount is asked for. Charges
 * keep a current count and a maximum for each type. The methods that change counts on request end
 * by firing an update event; loading fires none. The functions at the end read a given profile,
 * and a null one counts as 0.
 */
#include "framework/state/tokensections.h"

#include <algorithm>
#include <limits>

#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/profile.h"

namespace orvel {

namespace {

constexpr int64_t kMaxSigned = std::numeric_limits<int32_t>::max();
constexpr int64_t kMinSigned = std::numeric_limits<int32_t>::min();

int32_t Signed(uint32_t bits) { return static_cast<int32_t>(bits); }

// Clamps to the signed range before storing. A total of 5 less 8 is kept as the bits 0xFFFFFFFD,
// which Signed reads back as -3.
uint32_t SaturatedBits(int64_t value) {
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(value, kMinSigned, kMaxSigned)));
}

// A shown count: below 0 shows as 0, above the signed range as its limit.
uint32_t Shown(int64_t value) { return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, kMaxSigned)); }

}  // namespace

namespace profilesections {

int Tokens::typeId = -1;
int Charges::typeId = -1;

void Tokens::Load(const XmlNode& section) {
    section.ReadUInt("spent", spent_, 0);
    section.ReadUInt("mark_spent", markSpent_, 0);
    std::string name;
    for (XmlNode* child : section.Children()) {
        if (!ReadSavedText(*child, "name", name)) continue;
        Count count;
        uint32_t amount = 0;
        child->ReadUInt("total", count.total, 0);
        child->ReadUInt("amount", amount, 0);
        child->ReadUInt("marked", count.marked, 0);
        // The larger of the two is kept, so a record with only an amount of 40 gets a total of 40.
        // The comparison is unsigned: a negative total has its top bit set and wins over any
        // amount in the signed range.
        count.total = std::max(count.total, amount);
        types_[name] = count;
    }
}

void Tokens::Save(XmlWriter& writer) {
    writer.WriteUIntAttribute("spent", spent_);
    writer.WriteUIntAttribute("mark_spent", markSpent_);
    for (const auto& [name, count] : types_) {
        writer.BeginElement("type");
        writer.WriteTextAttribute("name", name.c_str());
        writer.WriteUIntAttribute("total", count.total);
        writer.WriteUIntAttribute("marked", count.marked);
        writer.EndElement();
    }
}

void Tokens::Changed() { EventUpdateTokens::Fire(EventUpdateTokensArgListType(0)); }

void Tokens::Add(uint32_t amount, const std::string& type) {
    uint32_t& total = types_[type].total;
    // The sum is formed in 64 bits, where a signed total plus any 32-bit amount cannot overflow.
    total = SaturatedBits(int64_t(Signed(total)) + int64_t(amount));
    Changed();
}

void Tokens::Subtract(uint32_t amount, const std::string& type) {
    uint32_t& total = types_[type].total;
    total = SaturatedBits(int64_t(Signed(total)) - int64_t(amount));
    Changed();
}

// Does not compare with what is available: with totals of 10, spending 15 is recorded and
// Available shows 0. The counter stops at its unsigned limit instead of wrapping.
void Tokens::Spend(uint32_t amount) {
    spent_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(spent_) + amount, 0xFFFFFFFFu));
    Changed();
}

void Tokens::Mark(bool oneType, const std::string& type) {
    if (oneType) {
        Count& count = types_[type];
        count.marked = count.total;
    } else {
        for (auto& [name, count] : types_) count.marked = count.total;
    }
    // There is one spent mark for all types, so it is taken even when only one type is marked, and
    // ResetToMark likewise puts it back in both cases.
    markSpent_ = spent_;
    Changed();
}

void Tokens::ResetToMark(bool oneType, const std::string& type) {
    if (oneType) {
        Count& count = types_[type];
        count.total = count.marked;
    } else {
        for (auto& [name, count] : types_) count.total = count.marked;
    }
    spent_ = markSpent_;
    Changed();
}

// Adds in 64 bits, since several types near the signed limit would overflow 32. Negative totals
// reduce the sum.
int64_t Tokens::Total() const {
    int64_t sum = 0;
    for (const auto& [name, count] : types_) sum += Signed(count.total);
    return sum;
}

int64_t Tokens::TotalMarked() const {
    int64_t sum = 0;
    for (const auto& [name, count] : types_) sum += Signed(count.marked);
    return sum;
}

uint32_t Tokens::Available() const { return Shown(Total() - int64_t(spent_)); }

// Enters an unknown type with a default count, which Save then writes; FindTotal answers 0 for it
// and leaves the map alone.
int32_t Tokens::GetTotal(const std::string& type) { return Signed(types_[type].total); }

int32_t Tokens::FindTotal(const std::string& type) const {
    auto it = types_.find(type);
    return it != types_.end() ? Signed(it->second.total) : 0;
}

void Charges::Load(const XmlNode& section) {
    std::string name;
    for (XmlNode* child : section.Children()) {
        if (!ReadSavedText(*child, "name", name)) continue;
        Count count;
        child->ReadUInt("current", count.current, 0);
        child->ReadUInt("maximum", count.maximum, 0);
        types_[name] = count;
    }
}

void Charges::Save(XmlWriter& writer) {
    for (const auto& [name, count] : types_) {
        writer.BeginElement("type");
        writer.WriteTextAttribute("name", name.c_str());
        writer.WriteUIntAttribute("current", count.current);
        writer.WriteUIntAttribute("maximum", count.maximum);
        writer.EndElement();
    }
}

void Charges::Changed() { EventUpdateCharges::Fire(EventUpdateChargesArgListType(0)); }

// Only the current counts go to 0; the types and their maximums stay.
void Charges::ClearAll() {
    for (auto& [name, count] : types_) count.current = 0;
    Changed();
}

// All or nothing: with 2 left, removing 3 returns false and leaves 2. The event is fired either
// way.
bool Charges::Remove(uint32_t amount, const std::string& type) {
    Count& count = types_[type];
    const bool enough = count.current >= amount;
    if (enough) count.current -= amount;
    Changed();
    return enough;
}

// True only while the result stays below the maximum. With 3 of 5, adding 1 gives 4 and true;
// adding 2 gives 5 and false, as does any larger amount.
bool Charges::Add(uint32_t amount, const std::string& type) {
    Count& count = types_[type];
    // In 64 bits: a large amount fills the counter instead of wrapping below the maximum.
    const uint64_t sum = uint64_t(count.current) + amount;
    const bool below = sum < count.maximum;
    count.current = below ? static_cast<uint32_t>(sum) : count.maximum;
    Changed();
    return below;
}

// Lowering the maximum cuts the current count down to it, and false reports that cut.
bool Charges::SetMaximum(uint32_t maximum, const std::string& type) {
    Count& count = types_[type];
    count.maximum = maximum;
    const bool fits = maximum >= count.current;
    if (!fits) count.current = maximum;
    Changed();
    return fits;
}

// Unlike in Add, reaching the maximum exactly counts as fitting and returns true.
bool Charges::SetCurrent(uint32_t current, const std::string& type) {
    Count& count = types_[type];
    const bool fits = count.maximum >= current;
    count.current = fits ? current : count.maximum;
    Changed();
    return fits;
}

uint32_t Charges::GetCurrent(const std::string& type) const {
    auto it = types_.find(type);
    return it != types_.end() ? it->second.current : 0;
}

uint32_t Charges::GetMaximum(const std::string& type) const {
    auto it = types_.find(type);
    // An unknown type answers with the maximum a new Count starts with, the same one a method that
    // enters the type would give it.
    return it != types_.end() ? it->second.maximum : Count().maximum;
}

}  // namespace profilesections

profilesections::Tokens* GetTokensSection() {
    return static_cast<profilesections::Tokens*>(GetActiveSection(profilesections::Tokens::typeId));
}

profilesections::Charges* GetChargesSection() {
    return static_cast<profilesections::Charges*>(GetActiveSection(profilesections::Charges::typeId));
}

namespace {

const profilesections::Tokens* TokensOf(const Profile* profile) {
    if (profile == nullptr) return nullptr;
    return static_cast<const profilesections::Tokens*>(profile->GetSection(profilesections::Tokens::typeId));
}

}  // namespace

// A count of 0 clears the text and turns the key text on instead of showing a number. Any other
// count must turn it off again, because the same target may have shown 0 before.
void ShowProfileCount(sprites::String* target, uint32_t value) {
    if (target == nullptr) return;
    if (value == 0) {
        target->SetText(std::u16string());
        target->SetShowKeyText(true);
        return;
    }
    target->SetNumber(value, u",", 3, 1);
    target->SetShowKeyText(false);
}

uint32_t ShownTokensValue(const Profile* profile) {
    const profilesections::Tokens* tokens = TokensOf(profile);
    return tokens != nullptr ? tokens->Available() : 0;
}

// Spending is not subtracted here. A null type means the sum over all types, and a negative result
// shows as 0.
uint32_t ShownLifetimeTokensValue(const Profile* profile, const std::string* type) {
    const profilesections::Tokens* tokens = TokensOf(profile);
    if (tokens == nullptr) return 0;
    return Shown(type != nullptr ? tokens->FindTotal(*type) : tokens->Total());
}

void FormatTokensValue(const Profile* profile, sprites::String* target, const void*) {
    ShowProfileCount(target, ShownTokensValue(profile));
}

void FormatLifetimeTokensValue(const Profile* profile, sprites::String* target, const void* args) {
    ShowProfileCount(target, ShownLifetimeTokensValue(profile, static_cast<const std::string*>(args)));
}

// The caller owns the returned string and must give it to ReleaseLifetimeTokensArgs, which knows
// its real type. Null stands for no type, which FormatLifetimeTokensValue takes as all types.
void* ParseLifetimeTokensArgs(const XmlNode& element) {
    std::string type;
    return ReadSavedText(element, "type", type) ? new std::string(std::move(type)) : nullptr;
}

void ReleaseLifetimeTokensArgs(void* args) { delete static_cast<std::string*>(args); }

}  // namespace orvel
