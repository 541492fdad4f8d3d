#pragma once
// The fixture of the timed actions' tests: the reference scene with the frame
// time set by hand. A frame moves the time 1000/60 ms on and ticks twice, as
// the framework's tick runs at 60 Hz (the dispatch, then the action runs).
// Every test ends with no run record of a timed action left.

#include <string>

#include "../core/xmltestutil.h"
#include "../actions/refscene.h"
#include "framework/library/actions/fades.h"
#include "framework/library/actions/layerfades.h"
#include "framework/library/actions/spriteaction.h"
#include "framework/core/clock.h"
#include "framework/core/event.h"
#include "framework/core/frameworkstate.h"

namespace orvel {

inline uint32_t gTimedNow = 0;
inline uint32_t TimedNow() { return gTimedNow; }

class TimedTest : public RefSceneTest {
protected:
    void SetUp() override {
        RefSceneTest::SetUp();
        SetFrameworkTimeSource(&TimedNow);
        ResetFrameTime();
        frames_ = 0;
        At(0);
    }
    void TearDown() override {
        RefSceneTest::TearDown();
        ReleaseAllXmlDocuments();
        EXPECT_EQ(actions::FadeAlpha::Pool().LiveCount(), 0u);
        EXPECT_EQ(actions::FadeScale::Pool().LiveCount(), 0u);
        EXPECT_EQ(actions::FadeAttribute::Pool().LiveCount(), 0u);
        EXPECT_EQ(actions::LayerColorFade::LiveRuns(), 0u);
        EXPECT_EQ(actions::Delay::LiveRuns(), 0u);
        EXPECT_EQ(actions::SpriteAction::LiveDummyRuns(), 0u);
        SetFrameworkTimeSource(nullptr);
        ResetFrameTime();
        DeleteAllClocks();
    }
    static void Tick() {
        UpdateFrameDelta();
        Dispatcher::Instance().ProcessQueue();
        UpdateActionRuns();
    }
    // The frame time at t ms (from the first tick), then two ticks.
    static void At(uint32_t t) {
        gTimedNow = 1000 + t;
        Tick();
        Tick();
    }
    // The next 60 Hz frame.
    void Frame() {
        ++frames_;
        At(frames_ * 1000 / 60);
    }
    // The list of the text's root element.
    static SharedPtr<ActionList> List(const std::string& xml) {
        XmlNode* root = ParseText(xml);
        EXPECT_TRUE(root) << xml;
        SharedPtr<ActionList> list = ActionList::Create(root, true);
        ReleaseAllXmlDocuments();
        return list;
    }
    // Runs the list, then `frames` frames: the trace of the run and of each frame, joined by " | ".
    std::string PlayFrames(const SharedPtr<ActionList>& list, int frames, Context context, void* tag = nullptr) {
        ActionList::Run(list, context, {}, tag);
        std::string trace = TakeTestTrace();
        for (int i = 0; i < frames; ++i) {
            Frame();
            trace += " | " + TakeTestTrace();
        }
        return trace;
    }

    int frames_ = 0;
};

}  // namespace orvel
