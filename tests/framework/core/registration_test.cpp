// What the framework's static initialisers register before main, and the
// run-record pools. The framework is linked like the program (an object
// library), so a registration lost by the linker shows here.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/core/orvelwindow.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/xmlwriter.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"
#include "framework/state/sections.h"

namespace orvel {
namespace {

struct Registration {
    const char* event;
    // The ids subscribed before main are the first ones: 1 to `count`.
    std::vector<int> (*ids)();
    int count;
    // Checks what the handlers do; may be null.
    void (*effect)();
};

void RandomStreamsGoAtShutdown() {
    GetRandomStream("audit");
    ASSERT_GT(RandomStreamCount(), 0u);
    EventShutdown::Fire(EventShutdownArgListType());
    EXPECT_EQ(RandomStreamCount(), 0u);
    EventShutdown::Fire(EventShutdownArgListType());  // a second shutdown finds nothing to delete
}

// Waits until stopped, counting its Stop calls.
struct Waiting : Action {
    int Execute(const Context*, void** state) override {
        *state = this;
        return kActionWait;
    }
    void Stop(const Context*, void** state) override {
        ++stops;
        *state = nullptr;
    }
    int stops = 0;
};

char g_layer;
char g_sprite;
const Context kRunContext(reinterpret_cast<Layer*>(&g_layer), reinterpret_cast<Sprite*>(&g_sprite));

// A run waiting for the context, ended by fire(); its action stopped once, its record gone after an update.
void WaitingRunEndsBy(void (*fire)()) {
    auto* action = new Waiting;
    SharedPtr<ActionList> list = MakeSingleActionList(action);
    ASSERT_FALSE(ActionList::Run(list, kRunContext));
    UpdateActionRuns();
    fire();
    EXPECT_EQ(action->stops, 1);
    UpdateActionRuns();
    EXPECT_EQ(LiveActionRunCount(), 0u);
}

void RunsStopAtTransition() {
    WaitingRunEndsBy([] { EventLayerTransition::Fire(EventLayerTransitionArgListType()); });
}
void RunsDropWithTheirLayer() {
    WaitingRunEndsBy([] { EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(kRunContext.GetLayer())); });
}
void RunsDropWithTheirSprite() {
    WaitingRunEndsBy([] { EventDestroyingSprite::Fire(EventDestroyingSpriteArgListType(kRunContext.GetSprite())); });
}

// The user configuration writer and the hook lists' reset (and the focus with them).
void TheUserConfigurationIsWritten() {
    XmlWriter writer("", "", "");
    EventSaveConfig::Fire(EventSaveConfigArgListType(&writer));
    EXPECT_EQ(writer.GetBuffer()->ToString().rfind("<video ", 0), 0u);
}
void HookListsGoAtTransition() {
    SetHookActions(HookKind::kEscape, MakeSingleActionList(new Waiting), false);
    RunsStopAtTransition();
    EXPECT_FALSE(GetHookActions(HookKind::kEscape));
}
void TheFocusGoesWithItsSprite() {
    auto* sprite = new Sprite();
    SetKeyboardFocus(sprite);
    delete sprite;
    EXPECT_EQ(GetKeyboardFocus(), nullptr);
    RunsDropWithTheirSprite();
}

void GlobalFlagsComeFromTheConfiguration() {
    char text[] = "<sysconfig><flags><flag name=\"audit\"/></flags></sysconfig>";
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("sysconfig", nullptr, text, sizeof(text) - 1, false, &id);
    ASSERT_NE(root, nullptr);
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(root));
    ReleaseXmlDocument(id);
    EXPECT_TRUE(HasGlobalFlag("audit"));
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(nullptr));
    EXPECT_FALSE(HasGlobalFlag("audit"));
}

TEST(RegistrationAudit, HandlersSubscribedBeforeMain) {
    const Registration rows[] = {
        {"EventShutdownArgListType", &EventShutdown::HandlerIds, 1, &RandomStreamsGoAtShutdown},
        // The runner's and the framework window's (ResetHookActions).
        {"EventLayerTransitionArgListType", &EventLayerTransition::HandlerIds, 2, &HookListsGoAtTransition},
        {"EventDestroyingLayerArgListType", &EventDestroyingLayer::HandlerIds, 1, &RunsDropWithTheirLayer},
        // The runner's and the keyboard focus's (OnSpriteDestroyedFocus).
        {"EventDestroyingSpriteArgListType", &EventDestroyingSprite::HandlerIds, 2, &TheFocusGoesWithItsSprite},
        // PostEngineQuit.
        {"EventExitArgListType", &EventExit::HandlerIds, 1, nullptr},
        // ReadSysConfig, WriteUserConfig, SetWindowSize.
        {"EventLoadUserConfigArgListType", &EventLoadUserConfig::HandlerIds, 1, nullptr},
        {"EventSaveConfigArgListType", &EventSaveConfig::HandlerIds, 1, &TheUserConfigurationIsWritten},
        {"EventSetWindowedSizeArgListType", &EventSetWindowedSize::HandlerIds, 1, nullptr},
        // The global flags' reader.
        {"EventLoadSysConfigArgListType", &EventLoadSysConfig::HandlerIds, 1, &GlobalFlagsComeFromTheConfiguration},
    };
    for (const Registration& row : rows) {
        SCOPED_TRACE(row.event);
        std::vector<int> ids = row.ids();
        std::vector<int> early;
        for (int id : ids) {
            if (id <= row.count) early.push_back(id);
        }
        ASSERT_EQ(static_cast<int>(early.size()), row.count);
        if (row.effect) row.effect();
    }
}

struct Record {
    Record(int v, int* live) : value(v), live_(live) { ++*live_; }
    ~Record() { --*live_; }
    int value;
    int* live_;
};

TEST(RunRecordPool, HandsOutAndTakesBackRecords) {
    int live = 0;
    RunRecordPool<Record> pool;
    std::vector<Record*> taken;
    // Past the first growth of 32 blocks.
    for (int i = 0; i < 40; ++i) taken.push_back(pool.Take(i, &live));
    EXPECT_EQ(live, 40);
    EXPECT_EQ(pool.LiveCount(), 40u);
    std::set<Record*> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(taken[i]->value, i);
        EXPECT_TRUE(pool.Owns(taken[i]));
    }
    Record* back = taken[7];
    pool.Give(back);
    EXPECT_EQ(live, 39);
    // A freed block is handed out again.
    Record* again = pool.Take(99, &live);
    EXPECT_EQ(again, back);
    taken[7] = again;
    for (Record* r : taken) pool.Give(r);
    pool.Give(nullptr);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(pool.LiveCount(), 0u);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// The framework window registers "mouse_left" before main: the first input name.
TEST(RegistrationAudit, TheLeftButtonIsTheFirstInputName) { EXPECT_EQ(MouseLeftButton(), 1u); }

}  // namespace
}  // namespace orvel
