// What the framework's static initialisers register before main, and the
// run-record pools. The framework is linked like the program (an object
// library), so a registration lost by the linker shows here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/behaviours/gesture.h"
#include "framework/core/events.h"
#include "framework/core/randomstream.h"
#include "framework/game/orvelwindow.h"
#include "framework/puzzles/airtraffic.h"
#include "framework/puzzles/planecontrols.h"
#include "framework/puzzles/planemanager.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/xmlwriter.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/gamedata.h"
#include "framework/state/screen.h"
#include "framework/scene/gridcontrol.h"
#include "framework/state/screenitems/profiledisplay.h"
#include "framework/state/screenitems/screenitems.h"
#include "framework/state/screenitems/screenitemtable.h"
#include "framework/scene/sprite.h"
#include "framework/scene/resourcelayer.h"
#include "framework/sound/audio.h"
#include "framework/sound/playstream.h"
#include "framework/state/levels.h"
#include "framework/state/resourceitems.h"
#include "framework/state/sections.h"
#include "tests/framework/core/xmltestutil.h"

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

// An inventory item, a level (its action lists with it) and a gesture sequence
// read through the resource layer's table go at shutdown with the streams.
void ResourcesGoAtShutdown() {
    XmlDocumentId id = 0;
    XmlNode* root = ParseText(
        "<r><inventory_item name=\"audit\"/>"
        "<level_data><level name=\"audit\"><select_actions/></level><x/></level_data>"
        "<gesture_sequence name=\"audit\"><s gesture=\"click\"/></gesture_sequence></r>",
        &id);
    ASSERT_NE(root, nullptr);
    // The document goes with this check, whatever it finds: the next tests count the open ones.
    struct Release {
        XmlDocumentId id;
        ~Release() { ReleaseXmlDocument(id); }
    } release{id};
    const size_t sequences = GestureSequenceCount();
    {
        ResourceLayer layer("audit", false);
        LayerLoader<ResourceLayer> loader(&layer);
        for (XmlNode* element = root->FirstChild(); element; element = element->NextSibling()) {
            ElementStatePtr state;
            EXPECT_FALSE(NodeHandler<ResourceLayer>::Instance().HandleElement(element, &layer, loader, state));
        }
    }
    ASSERT_NE(resourceitems::InventoryItem::Find("audit"), nullptr);
    ASSERT_GE(FindLevelIndex("audit"), 0);
    ASSERT_EQ(GestureSequenceCount(), sequences + 1);
    RandomStreamsGoAtShutdown();
    EXPECT_EQ(resourceitems::InventoryItem::Find("audit"), nullptr);
    EXPECT_EQ(GestureSequenceCount(), 0u);
    EXPECT_EQ(LevelCount(), 0u);
    EXPECT_EQ(AlternateLevelCount(), 0u);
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

char gLayer;
char gSprite;
const Context kRunContext(reinterpret_cast<Layer*>(&gLayer), reinterpret_cast<Sprite*>(&gSprite));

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
    const std::string text = writer.GetBuffer()->ToString();
    EXPECT_EQ(text.rfind("<video ", 0), 0u) << text;
    EXPECT_NE(text.find("<audio "), std::string::npos) << text;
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

// ReadGestureNeuter and ReadGestureSettings: the gestures element, defaults without it.
void GestureSettingsAreRead() {
    XmlDocumentId id = 0;
    XmlNode* root = ParseText("<c><gestures neuter=\"1\" click_move_limit=\"5\" hold_threshold=\"1\"/></c>", &id);
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(root));
    ReleaseXmlDocument(id);
    EXPECT_TRUE(GetGestureSettings().neuter);
    EXPECT_EQ(GetGestureSettings().clickMoveLimit, 5);
    EXPECT_EQ(GetGestureSettings().holdThreshold, 1000);
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(nullptr));
    EXPECT_FALSE(GetGestureSettings().neuter);
    EXPECT_EQ(GetGestureSettings().holdThreshold, 400);
}

// The global flags' reader, ReadGestureNeuter and ReadGestureSettings.
void TheConfigurationIsRead() {
    GestureSettingsAreRead();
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
        // DeleteStreams, the inventory items', OnPointersShutdown, OnCursorShutdown,
        // ClearGestureSequences and the level lists'.
        {"EventShutdownArgListType", &EventShutdown::HandlerIds, 6, &ResourcesGoAtShutdown},
        // The runner's, the framework window's (ResetHookActions), the audio's
        // (OnAudioLayerTransition) and the cursors' (OnCursorTransition).
        {"EventLayerTransitionArgListType", &EventLayerTransition::HandlerIds, 4, &HookListsGoAtTransition},
        // The runner's, the audio's (RemoveLayerAudio) and the emitter names' (ReleaseLayerEmitters).
        {"EventDestroyingLayerArgListType", &EventDestroyingLayer::HandlerIds, 3, &RunsDropWithTheirLayer},
        // The runner's and the keyboard focus's (OnSpriteDestroyedFocus).
        {"EventDestroyingSpriteArgListType", &EventDestroyingSprite::HandlerIds, 2, &TheFocusGoesWithItsSprite},
        // PostEngineQuit.
        {"EventExitArgListType", &EventExit::HandlerIds, 1, nullptr},
        // ReadSysConfig, WriteUserConfig, SetWindowSize; OnAudioLoadUserConfig, OnAudioSaveConfig.
        {"EventLoadUserConfigArgListType", &EventLoadUserConfig::HandlerIds, 2, nullptr},
        {"EventSaveConfigArgListType", &EventSaveConfig::HandlerIds, 2, &TheUserConfigurationIsWritten},
        // OnAudioAppFocus.
        {"EventAppFocusArgListType", &EventAppFocus::HandlerIds, 1, nullptr},
        // OnAudioButtonClick.
        {"EventButtonClickArgListType", &EventButtonClick::HandlerIds, 1, nullptr},
        {"EventSetWindowedSizeArgListType", &EventSetWindowedSize::HandlerIds, 1, nullptr},
        // The global flags' reader, ReadPointerLimit, ReadGestureNeuter, ReadGestureSettings
        // and the hit masks' filter parameters.
        {"EventLoadSysConfigArgListType", &EventLoadSysConfig::HandlerIds, 5, &TheConfigurationIsRead},
        // SetScreenIfExists, LoadTopmostScreen, GameData::LoadStepHandler.
        {"EventSetScreenArgListType", &EventSetScreen::HandlerIds, 1, nullptr},
        {"EventSetTopmostScreenArgListType", &EventSetTopmostScreen::HandlerIds, 1, nullptr},
        {"EventLoadGameDataArgListType", &EventLoadGameData::HandlerIds, 1, nullptr},
        // The flow actions' two delayed-list handlers.
        {"EventQueueDelayedActionsArgListType", &EventQueueDelayedActions::HandlerIds, 1, nullptr},
        {"EventRunDelayedActionsArgListType", &EventRunDelayedActions::HandlerIds, 1, nullptr},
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

// The element tables of the screen and the game data, each chained to its base kind's.
TEST(RegistrationAudit, ScreenAndGameDataTables) {
    // Fourteen screen elements, the ten solve items and the screen-item
    // table's nineteen rows (towers_display, card_game, the three air-traffic
    // items and the inventory, item-list, level and game-time displays and
    // the grid control among them).
    EXPECT_EQ(NodeHandler<Screen>::Instance().Size(), 43u);
    EXPECT_EQ(NodeHandler<GameData>::Instance().Size(), 3u);
    // The loader offers a screen's elements to the layer table after its own,
    // and the game data's to the resource layer's, then the layer's.
    static_assert(std::is_same_v<NodeHandlerChain<Screen>::Next, Layer>);
    static_assert(std::is_same_v<NodeHandlerChain<GameData>::Next, ResourceLayer>);
    static_assert(std::is_same_v<NodeHandlerChain<ResourceLayer>::Next, Layer>);
    static_assert(std::is_void_v<NodeHandlerChain<Layer>::Next>);
    // gesture_sequence, inventory_default, inventory_item, plane_set,
    // resource_layer, card_data and card_deck wait for the elements before
    // them; level_data, towers_of_london, card_attribute, card_condition and
    // card_token do not.
    EXPECT_EQ(NodeHandler<ResourceLayer>::Instance().Size(), 12u);
    for (const char* name : {"gesture_sequence", "inventory_default", "inventory_item", "level_data", "plane_set",
                             "resource_layer", "towers_of_london", "card_data", "card_deck"}) {
        char text[64];
        std::snprintf(text, sizeof(text), "<%s/>", name);
        XmlDocumentId id = 0;
        XmlNode* element = ParseXmlDocument(name, nullptr, text, uint32_t(std::strlen(text)), false, &id);
        ASSERT_NE(element, nullptr);
        bool serial = false;
        EXPECT_TRUE(NodeHandler<ResourceLayer>::Instance().BeginElement(element, static_cast<ResourceLayer*>(nullptr),
                                                                        &serial));
        EXPECT_EQ(serial, std::string_view(name) != "level_data" && std::string_view(name) != "towers_of_london")
            << name;
        ReleaseXmlDocument(id);
    }
    for (const char* name : {"card_attribute", "card_condition", "card_token"}) {
        char text[64];
        std::snprintf(text, sizeof(text), "<%s/>", name);
        XmlDocumentId id = 0;
        XmlNode* element = ParseXmlDocument(name, nullptr, text, uint32_t(std::strlen(text)), false, &id);
        ASSERT_NE(element, nullptr);
        bool serial = true;
        EXPECT_TRUE(NodeHandler<ResourceLayer>::Instance().BeginElement(element, static_cast<ResourceLayer*>(nullptr),
                                                                        &serial));
        EXPECT_FALSE(serial) << name;
        ReleaseXmlDocument(id);
    }
    // card_game waits for the loads started before it.
    XmlDocumentId id = 0;
    char game[] = "<card_game/>";
    XmlNode* element = ParseXmlDocument("card_game", nullptr, game, uint32_t(std::strlen(game)), false, &id);
    ASSERT_NE(element, nullptr);
    bool serial = false;
    EXPECT_TRUE(NodeHandler<Screen>::Instance().BeginElement(element, static_cast<Screen*>(nullptr), &serial));
    EXPECT_TRUE(serial);
    ReleaseXmlDocument(id);
}

// The screen items' registrations ran before main: the state folder's table
// in table order with its wait flags, every screen item (the puzzles' ones
// registered beside their code) in the screen's handler with its wait flag,
// the slider's sources (the volumes first, then altitude and speed) and five
// distinct attached-object types.
TEST(RegistrationAudit, ScreenItemElementsAndSliderSources) {
    struct Row {
        const char* name;
        bool wait;
    };
    const Row rows[] = {{"action_group", false},     {"attribute_display", false},
                        {"card_game", true},         {"charges_display", false},
                        {"credits_roll", false},     {"game_time_display", false},
                        {"grid_control", false},     {"inventory_display", false},
                        {"item_list_display", true}, {"level_display", false},
                        {"plane_info", false},       {"plane_manager", false},
                        {"plane_ui", false},         {"popup_menu", false},
                        {"profile_display", false},  {"radio_group", false},
                        {"slider", false},           {"token_display", false},
                        {"towers_display", false}};
    const std::set<std::string_view> puzzles = {"card_game", "plane_info", "plane_manager", "plane_ui",
                                                "towers_display"};
    const std::vector<ScreenItemElement>& table = GetScreenItemElements();
    ASSERT_EQ(table.size(), std::size(rows) - puzzles.size());
    size_t next = 0;
    for (const Row& row : rows) {
        if (puzzles.count(row.name)) continue;
        ASSERT_LT(next, table.size());
        EXPECT_STREQ(table[next].name, row.name) << next;
        EXPECT_EQ(table[next].wait, row.wait) << row.name;
        ++next;
    }
    for (const Row& row : rows) {
        char text[64];
        std::snprintf(text, sizeof(text), "<%s/>", row.name);
        XmlDocumentId id = 0;
        XmlNode* element = ParseXmlDocument(row.name, nullptr, text, uint32_t(std::strlen(text)), false, &id);
        ASSERT_NE(element, nullptr);
        bool serial = !row.wait;
        EXPECT_TRUE(NodeHandler<Screen>::Instance().BeginElement(element, static_cast<Screen*>(nullptr), &serial))
            << row.name;
        EXPECT_EQ(serial, row.wait) << row.name;
        ReleaseXmlDocument(id);
    }
    EXPECT_EQ(SliderValueSourceCount(), 5u);
    // The audio code notifies with the volumes' ids.
    EXPECT_EQ(FindSliderValueSource("loop"), 1u);
    EXPECT_EQ(FindSliderValueSource("stream"), 2u);
    EXPECT_EQ(FindSliderValueSource("wave"), 4u);
    EXPECT_EQ(FindSliderValueSource("altitude"), 8u);
    EXPECT_EQ(FindSliderValueSource("speed"), 16u);
    EXPECT_EQ(screenitems::AltitudeSourceBit(), 8u);
    EXPECT_EQ(screenitems::SpeedSourceBit(), 16u);
    EXPECT_EQ(FindSliderValueSource("Wave"), 0u);
    EXPECT_EQ(ParseSliderSources("wave|nothing|loop"), 5u);
    EXPECT_EQ(ParseSliderSources(""), 0u);
    EXPECT_EQ(ParseSliderSources("|"), 0u);
    const std::set<int32_t> types = {GameTimeDisplayAttachedType(), GridControlAttachedType(),
                                     PlaneManagerAttachedType(), PlaneAttachedType(), SliderAttachedType()};
    EXPECT_EQ(types.size(), 5u);
    EXPECT_EQ(types.count(0), 0u);
}

// The profile display's values, built on first use: each takes String's kind
// id whenever that use comes.
TEST(RegistrationAudit, ProfileValueTable) {
    const ProfileValueTable& table = GetProfileValueTable();
    std::vector<std::string> names;
    for (const auto& [name, value] : table) {
        names.push_back(name);
        EXPECT_EQ(value.spriteType, 307) << name;
        EXPECT_TRUE(value.apply) << name;
        // Only lifetime_tokens reads its element (an optional type).
        EXPECT_EQ(bool(value.create), name == "lifetime_tokens") << name;
        EXPECT_EQ(bool(value.release), name == "lifetime_tokens") << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"current_level", "levels_passed", "lifetime_tokens", "name", "tokens"}));
    // A name registered again replaces its entry.
    EXPECT_EQ(RegisterProfileValue("tokens", table.at("tokens")), 5);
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

// The audio's one registration ran before main: its layer elements take no
// begin step and no wait, and "play_stream" builds its action.
TEST(RegistrationAudit, AudioElementsAndPlayStream) {
    char text[] = "<l><wave name=\"w\"/><stream name=\"s\"/><wave_set name=\"ws\"/></l>";
    XmlDocumentId id = 0;
    XmlNode* root = ParseXmlDocument("audit", nullptr, text, sizeof(text) - 1, false, &id);
    ASSERT_NE(root, nullptr);
    for (XmlNode* e = root->FirstChild(); e; e = e->NextSibling()) {
        bool serial = true;
        EXPECT_TRUE(NodeHandler<Layer>::Instance().BeginElement(e, static_cast<Layer*>(nullptr), &serial));
        EXPECT_FALSE(serial) << e->GetName();
    }
    char play[] = "<play_stream stream=\"s\"/>";
    XmlNode* element = ParseXmlDocument("audit", nullptr, play, sizeof(play) - 1, false, &id);
    std::unique_ptr<Action> action(CreateAction(element));
    EXPECT_NE(dynamic_cast<actions::PlayStream*>(action.get()), nullptr);
    ReleaseXmlDocument();
    ReleaseXmlDocument();
}

// The framework window registers "mouse_left" before main: the first input name.
TEST(RegistrationAudit, TheLeftButtonIsTheFirstInputName) { EXPECT_EQ(MouseLeftButton(), 1u); }

}  // namespace
}  // namespace orvel
