#pragma once
// Tower of London problem sets: each towers_of_london resource element is one
// named set of problems (trials) in element order, kept in one global list
// until EventShutdown. A set is selected by name; its cursor then stands on its
// first problem. The first Advance of a set starts it on the problem the cursor
// is on; later ones move on, and an exhausted set stays on its last problem.
// A set without problems never starts.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/nodehandler.h"

namespace orvel {

class LayerLoaderBase;
class ResourceLayer;

// Start and end cells of one ball.
struct TowersBall {
    uint32_t startColumn = 0, startRow = 0;
    uint32_t endColumn = 0, endRow = 0;
};

// "2_1" is column 2, row 1; "2" column 2, row 0; "" column 0, row 0.
void ParseTowersCell(std::string_view text, uint32_t& column, uint32_t& row);

struct TowersProblem {
    std::string id;
    // The suffix of the correct answer button's name.
    std::string solution;
    // By colour name; a colour given twice keeps the later ball.
    std::map<std::string, TowersBall> balls;
};

class TowersProblemSet {
public:
    explicit TowersProblemSet(std::string name = {}) : name_(std::move(name)) {}

    // Reads the element's name and its problem children.
    void Parse(XmlNode* element);
    void AddProblem(TowersProblem problem) { problems_.push_back(std::move(problem)); }
    const std::string& GetName() const { return name_; }
    size_t GetProblemCount() const { return problems_.size(); }
    // The cursor back on the first problem; started stays.
    void MakeCurrent() { current_ = 0; }
    // True when a problem is there to be played after the call. Without
    // problems there is nothing to start: false, and nothing changes.
    bool Advance();
    size_t GetCurrentIndex() const { return current_; }
    // Null for a set without problems.
    const TowersProblem* GetCurrentProblem() const;
    bool IsStarted() const { return started_; }

    // The first set read of that name, or null.
    static TowersProblemSet* Find(std::string_view name);
    // The set of that name becomes the selected one, its cursor on its first
    // problem; an unknown name selects none.
    static void Select(std::string_view name);
    // Appends a set read from the element to the global list.
    static TowersProblemSet* Read(XmlNode* element);
    static size_t Count();
    // Forgets every set and the selection (what EventShutdown does).
    static void Clear();

private:
    std::string name_;
    std::vector<TowersProblem> problems_;
    size_t current_ = 0;
    bool started_ = false;
};

// The selected set, or null.
TowersProblemSet* GetCurrentTowersProblemSet();

// The towers_of_london resource item: reads its set; its children go through no other handler.
bool HandleTowersOfLondon(XmlNode* element, ResourceLayer* layer, LayerLoaderBase& loader, ElementStatePtr& state);

}  // namespace orvel
