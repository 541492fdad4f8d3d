// Trial stepping of a Tower of London resource.
#include "framework/puzzles/towersproblem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

// Builds a set of count trials named t1, t2 and so on, already made current but not yet advanced;
// a count of 0 gives an empty set.
TowersProblemSet WithTrials(size_t count) {
    TowersProblemSet problem;
    for (size_t i = 0; i < count; ++i) problem.AddProblem(TowersProblem{"t" + std::to_string(i + 1), "", {}});
    problem.MakeCurrent();
    return problem;
}

TEST(TowersProblemSet, AdvanceStartsTheFirstTrialThenStepsUntilTheListIsExhausted) {
    struct Case {
        size_t trials;
        std::vector<bool> answers;
        // Index expected after each call. The loop is bounded by answers, so positions needs at
        // least as many entries.
        std::vector<size_t> positions;
    };
    // With three trials the first call returns true and stays at index 0, the next two move to 1
    // and 2, and later calls return false with the index still 2.
    const Case cases[] = {
        {3, {true, true, true, false, false}, {0, 1, 2, 2, 2}},
        {1, {true, false, false}, {0, 0, 0}},
        {0, {false, false}, {0, 0}},
    };
    for (const Case& c : cases) {
        TowersProblemSet problem = WithTrials(c.trials);
        for (size_t i = 0; i < c.answers.size(); ++i) {
            EXPECT_EQ(problem.Advance(), c.answers[i]) << c.trials << " trials, call " << i + 1;
            EXPECT_EQ(problem.GetCurrentIndex(), c.positions[i]) << c.trials << " trials, call " << i + 1;
        }
    }
}

TEST(TowersProblemSet, NoTrialsNeverStarts) {
    TowersProblemSet problem = WithTrials(0);
    EXPECT_FALSE(problem.Advance());
    EXPECT_FALSE(problem.IsStarted());
}

// MakeCurrent rewinds the index to 0 but does not bring back the first call's standing start, so
// the next Advance moves straight to index 1.
TEST(TowersProblemSet, MadeCurrentAgainAfterStartingTheNextCallIsTrialTwo) {
    TowersProblemSet problem = WithTrials(3);
    EXPECT_TRUE(problem.Advance());
    EXPECT_TRUE(problem.Advance());
    EXPECT_TRUE(problem.Advance());
    EXPECT_FALSE(problem.Advance());
    problem.MakeCurrent();
    EXPECT_EQ(problem.GetCurrentIndex(), 0u);
    EXPECT_TRUE(problem.Advance());
    EXPECT_EQ(problem.GetCurrentIndex(), 1u);
}

}  // namespace
}  // namespace orvel
