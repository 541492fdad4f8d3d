/*
 * Keeps the problem sets read from resource elements and hands out the current problem.
 * HandleTowersOfLondon passes an element to Read, which parses a set and appends it to the list
 * behind Sets. Select then picks one by name, Advance moves that set's cursor, and
 * GetCurrentTowersProblemSet gives the selection to its users. The list owns the sets, so pointers
 * to them hold only until Clear.
 */
#include "framework/puzzles/towersproblem.h"

#include <charconv>
#include <deque>
#include <memory>

#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/state/resourceitems.h"

namespace orvel {

namespace {

struct TowersSets {
    // Each set has its own heap block, so its address stays the same however the list grows, and
    // the selected pointer with it.
    std::deque<std::unique_ptr<TowersProblemSet>> sets;
    TowersProblemSet* selected = nullptr;
};

TowersSets& Sets() {
    static TowersSets sets;
    return sets;
}

void ClearSetsAtShutdown(const EventShutdownArgListType&) { TowersProblemSet::Clear(); }

EventConnection gSetsGoAtShutdown(&ClearSetsAtShutdown);

// Digits are read up to the first other character: "12a" gives 12. No leading digit, a sign or a
// number too big for 32 bits leaves 0.
uint32_t ReadUnsigned(std::string_view text) {
    uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return value;
}

}  // namespace

void ParseTowersCell(std::string_view text, uint32_t& column, uint32_t& row) {
    const size_t split = text.find('_');
    column = ReadUnsigned(text.substr(0, split));
    // Only the first underscore splits: "2_1_5" has row text "1_5", which reads as 1.
    row = split == std::string_view::npos ? 0 : ReadUnsigned(text.substr(split + 1));
}

void TowersProblemSet::Parse(XmlNode* element) {
    name_ = ReadRequiredAttribute(*element, "name");
    // Every child counts as a problem and every child of that as a ball, whatever the element
    // names.
    for (XmlNode* child : element->Children()) {
        TowersProblem problem;
        problem.id = ReadRequiredAttribute(*child, "id");
        problem.solution = ReadRequiredAttribute(*child, "solution");
        for (XmlNode* ballElement : child->Children()) {
            TowersBall ball;
            const std::string color = ReadRequiredAttribute(*ballElement, "color");
            ParseTowersCell(ReadRequiredAttribute(*ballElement, "start"), ball.startColumn, ball.startRow);
            ParseTowersCell(ReadRequiredAttribute(*ballElement, "end"), ball.endColumn, ball.endRow);
            problem.balls[color] = ball;
        }
        AddProblem(std::move(problem));
    }
}

// With two problems the calls answer true (index 0), true (index 1), then false with the index
// still 1.
bool TowersProblemSet::Advance() {
    if (problems_.empty()) return false;
    if (!started_) {
        started_ = true;
        return true;
    }
    if (current_ + 1 >= problems_.size()) {
        current_ = problems_.size() - 1;
        return false;
    }
    ++current_;
    return true;
}

// The pointer goes stale when a problem is added, since the vector may move its elements.
const TowersProblem* TowersProblemSet::GetCurrentProblem() const {
    return current_ < problems_.size() ? &problems_[current_] : nullptr;
}

TowersProblemSet* TowersProblemSet::Find(std::string_view name) {
    for (const auto& set : Sets().sets) {
        if (set->GetName() == name) return set.get();
    }
    return nullptr;
}

void TowersProblemSet::Select(std::string_view name) {
    TowersProblemSet* set = Find(name);
    if (set != nullptr) set->MakeCurrent();
    Sets().selected = set;
}

TowersProblemSet* TowersProblemSet::Read(XmlNode* element) {
    auto set = std::make_unique<TowersProblemSet>();
    set->Parse(element);
    Sets().sets.push_back(std::move(set));
    return Sets().sets.back().get();
}

size_t TowersProblemSet::Count() { return Sets().sets.size(); }

// Replacing the whole record drops the selection together with the sets, so it cannot point at a
// destroyed one.
void TowersProblemSet::Clear() { Sets() = TowersSets(); }

TowersProblemSet* GetCurrentTowersProblemSet() { return Sets().selected; }

bool HandleTowersOfLondon(XmlNode* element, ResourceLayer*, LayerLoaderBase&, ElementStatePtr&) {
    TowersProblemSet::Read(element);
    return false;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() { ResourceItemTable("towers_of_london", &HandleTowersOfLondon, false); }

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
