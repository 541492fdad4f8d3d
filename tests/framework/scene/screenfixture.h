#pragma once
// Screens loaded from a program's assets folder (the null backend's application):
// the test sprite kinds, the test solve item and the helpers the screen, game
// data and sprite-set suites share.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "framework/state/solveitem.h"
#include "framework/core/gametimer.h"
#include "framework/core/stringtable.h"
#include "framework/scene/sprite.h"
#include "engine/foundation/config.h"
#include "engine/foundation/vpath.h"
#include "framework/state/profile.h"
#include "framework/state/profilesection.h"
#include "framework/state/sections.h"
#include "framework/state/itemlist.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/frameworkapp.h"

namespace orvel::test {

// Named float values per sprite standing in for the sprites' attributes.
inline std::map<std::pair<const Sprite*, std::string>, float>& SpriteValues() {
    static std::map<std::pair<const Sprite*, std::string>, float> values;
    return values;
}
// How often each test item (by id) was asked.
inline std::map<std::string, int>& ItemAsks() {
    static std::map<std::string, int> asks;
    return asks;
}

// test_item id sprite attribute: solved while the sprite's value is at least 1;
// counts total 1 and found 0 or 1.
class TestItem : public SolveItem {
public:
    TestItem(std::string id, const Sprite* sprite, std::string attribute)
        : id_(std::move(id)), sprite_(sprite), attribute_(std::move(attribute)) {}
    bool Evaluate(const Context&, int32_t& total, int32_t& found) override {
        ++ItemAsks()[id_];
        const bool solved = SpriteValues()[{sprite_, attribute_}] >= 1.0f;
        total += 1;
        found += solved ? 1 : 0;
        return solved;
    }

private:
    std::string id_;
    const Sprite* sprite_;
    std::string attribute_;
};

// A sprite that never finishes loading.
class ForeverSprite : public Sprite {
public:
    bool LoadStep() override { return true; }
};

// test_push_screen screen=name: pushes a new screen of that name.
class PushScreenAction : public Action {
public:
    explicit PushScreenAction(std::string name) : name_(std::move(name)) {}
    int Execute(const Context*, void**) override {
        CreateScreen(name_, true, true);
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}

private:
    std::string name_;
};

// The solve-block notifications the active profile's sections receive, in
// order, as "declared|starting|started|read <block>".
inline std::vector<std::string>& SolveBlockNotifications() {
    static std::vector<std::string> notes;
    return notes;
}

class SolveTraceSection : public ProfileSection {
public:
    static inline int typeId = -1;
    void Load(const XmlNode&) override {}
    void Save(XmlWriter&) override {}
    int GetTypeId() const override { return typeId; }
    void OnSolveBlockDeclared(const std::string& block, const XmlNode&, Layer*) override {
        SolveBlockNotifications().push_back("declared " + block);
    }
    void OnSolveBlockRead(const std::string& block) override { SolveBlockNotifications().push_back("read " + block); }
    void OnSolveBlockStarting(const std::string& block) override {
        SolveBlockNotifications().push_back("starting " + block);
    }
    void OnSolveBlockStarted(const std::string& block) override {
        SolveBlockNotifications().push_back("started " + block);
    }
};

inline void RegisterScreenTestKinds() {
    static const bool once = [] {
        RegisterSpriteFactory("plain", [](Layer*, XmlNode*, const std::string&) -> Sprite* { return new Sprite(); });
        RegisterSpriteFactory("forever",
                              [](Layer*, XmlNode*, const std::string&) -> Sprite* { return new ForeverSprite(); });
        RegisterAction("test_push_screen",
                       [](XmlNode* e) -> Action* { return new PushScreenAction(e->GetAttributeOr("screen", "")); });
        return true;
    }();
    (void)once;
}

class ScreenTest : public FrameworkAppTest {
protected:
    ScreenTest() : FrameworkAppTest("orvelscreen") {}

    void SetUp() override {
        RegisterScreenTestKinds();
        // The test item only while the test runs: the screen table holds the framework's own elements between tests.
        RegisterSolveItem("test_item", [](XmlNode* e, Screen* screen) -> SolveItem* {
            return new TestItem(e->GetAttributeOr("id", ""), screen->FindSprite(e->GetAttributeOr("sprite", "")),
                                e->GetAttributeOr("attribute", ""));
        });
        FrameworkAppTest::SetUp();
        // A real profile store in the test's folder, the guest active, with a
        // section that records the solve-block notifications.
        std::filesystem::create_directories(folder_ / "user");
        CV50::SetUserFolder(CV50::TString((folder_ / "user").c_str()));
        CV50::RemoveMappedPath("user:prefsdb.dat");
        savedKey_ = CV50::GetConfig(CV50::TString(CV50::configkey::kEncryptionKey));
        CV50::SetConfig(CV50::TString(CV50::configkey::kEncryptionKey), CV50::TString("ScreenTestKey"));
        SolveTraceSection::typeId =
            RegisterProfileSection("solve_trace", []() -> ProfileSection* { return new SolveTraceSection; });
        ASSERT_TRUE(InitProfiles());
        TakeTestTrace();
        SolveBlockNotifications().clear();
        ItemAsks().clear();
        SpriteValues().clear();
    }
    void TearDown() override {
        ClearScene();
        StopAllActionRuns();
        UpdateActionRuns();
        Dispatcher::Instance().DropAll();
        ShutdownProfiles();
        PopProfileSectionType();
        CV50::SetConfig(CV50::TString(CV50::configkey::kEncryptionKey), savedKey_);
        CV50::SetUserFolder(CV50::TString());
        CV50::RemoveMappedPath("user:prefsdb.dat");
        // FrameworkStartup's string table request and game timer go with the test.
        StringTable::Release();
        DestroyGameTimer();
        // What the test's actions traced and it did not take goes with it.
        TakeTestTrace();
        UnregisterSolveItem("test_item");
        FrameworkAppTest::TearDown();
    }
    // A screen folder: its layer file (sprite elements) and definition file (when given).
    void WriteScreen(const std::string& name, const std::string& sprites, const std::string& definition = "") {
        WriteAsset(name + "/" + name + ".orl", "<layer>" + sprites + "</layer>");
        if (!definition.empty()) WriteAsset(name + "/" + name + ".ols", "<screen>" + definition + "</screen>");
    }
    // Steps a layer until it has loaded (at most 200 steps); the steps taken.
    static int LoadAll(Layer* layer) {
        int steps = 0;
        while (layer->LoadStep() && steps < 200) ++steps;
        return steps;
    }
    Screen* PushLoaded(const std::string& name) {
        Screen* screen = CreateScreen(name, true, true);
        LoadAll(screen);
        return screen;
    }
    static void SetValue(Layer* layer, const char* sprite, const char* attribute, float value) {
        SpriteValues()[{layer->FindSprite(sprite), attribute}] = value;
    }

    CV50::TString savedKey_;
};

}  // namespace orvel::test
