#pragma once
// The fixture of the runner's tests: every test ends with all runs stopped,
// no run record and no per-run record of a test action left behind.

#include <gtest/gtest.h>

#include <string>

#include "framework/actions/actionlist.h"
#include "testactions.h"

namespace orvel {

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        StopAllActionRuns();
        TestTrace().clear();
        liveAtStart_ = LiveTestRunRecords();
    }
    void TearDown() override {
        StopAllActionRuns();
        TestTrace().clear();
        EXPECT_EQ(LiveActionRunCount(), 0u);
        EXPECT_EQ(LiveTestRunRecords(), liveAtStart_);
    }

    // The trace of a Run, then of each of `updates` updates, joined with " | ".
    static std::string Play(const SharedPtr<ActionList>& list, int updates, bool* runResult = nullptr,
                            Context context = Context(), ActionRunCallback callback = {}, void* tag = nullptr) {
        bool result = ActionList::Run(list, context, std::move(callback), tag);
        if (runResult) *runResult = result;
        std::string trace = TakeTestTrace();
        for (int i = 0; i < updates; ++i) {
            UpdateActionRuns();
            trace += " | " + TakeTestTrace();
        }
        return trace;
    }

private:
    int liveAtStart_ = 0;
};

}  // namespace orvel
