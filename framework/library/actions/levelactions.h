#pragma once
// The level actions: start a level (the game timer on its limits and a token
// mark), complete it (its result, rewards and pass or fail list), select a
// level in a level display, show a level's goal or reward. A current level
// without a level record counts as one of all zeros.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel {

class XmlNode;

namespace actions {

class StartLevel : public Action {
public:
    explicit StartLevel(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// Records the result; passed adds the rewards and runs pass_actions, else
// fail_actions run; the level-started flag is cleared either way.
class CompleteLevel : public Action {
public:
    explicit CompleteLevel(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    bool passed_ = false;
    bool expert_ = false;
};

// Posts the sprite (held weakly: null at the dispatch when it went).
class SelectLevel : public Action {
public:
    explicit SelectLevel(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
};

// The first switched of goal, reward, expert goal, expert reward of the
// current level; 0 with none.
class SetLevelString : public Action {
public:
    enum : uint32_t { kGoalTokens = 1, kGoalReward = 2, kExpertTokens = 4, kExpertReward = 8 };
    explicit SetLevelString(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
    uint32_t switches_ = 0;
};

}  // namespace actions
}  // namespace orvel
