// The start-up of the game-state handlers through EngineMain on the null
// backend: portal handlers by switch, the metrics handler, the "-pq=" one, then
// the plug-ins found at the top of the assets folder, built from hvplugin.h.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/app/singleinstance.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/app/portal.h"
#include "engine/online/metrics.h"
#include "engine/online/metricsupload.h"
#include "engine/online/simplehttp.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Init is a plain function without a context argument, so it leaves its findings in these globals.
// They must be taken while the engine runs, since the handlers and the store are gone when
// EngineMain returns.
std::vector<std::string> gOrder;
std::vector<std::string> gAnswers;

std::unique_ptr<sys::TSysBackend> NullBackend() { return std::make_unique<sys::TNullBackend>(); }

// Names a handler by its dynamic type, so the order can be compared as text. All portal modes
// share one name.
std::string Kind(TGameStateHandler* h) {
    if (dynamic_cast<TKestPellorHandler*>(h) != nullptr) return "portal";
    if (dynamic_cast<TGlimmetHandler*>(h) != nullptr) return "metrics";
    if (dynamic_cast<TDllGameState*>(h) != nullptr) return "plugin";
    return "other";
}

// Runs inside EngineMain once the handlers are in place. It records their order first, then sends
// two keys through them and asks for two values.
bool Init(const char*) {
    for (TGameStateHandler* h : TGameState::GetHandlers()) gOrder.push_back(Kind(h));
    TGameState* store = TGameState::GetInstance();
    store->SetState(TString("plugin.take"), TString("1"));
    store->SetState(TString("nullanswer"), TString("kept"));
    // The answers are copied into strings, because the store does not outlive the run.
    gAnswers = {std::string(store->GetState(TString("fromplugin")).View()),
                std::string(store->GetState(TString("nullanswer")).View())};
    return false;  // straight to shutdown
}
bool Event(EngineEvent*) { return true; }
void Update(float) {}
void Nothing() {}

class PluginScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("hv_pluginscan_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "assets" / "sub");
        fs::create_directories(root_ / "data");
        const fs::path plugins = HV_TEST_PLUGIN_DIR;
        // One working plug-in is copied under four names, so only name and place can decide which
        // copies get loaded.
        for (const char* name : {"a.hvmod", "glimmet.hvmod", "sub/y.hvmod", "x.hvmod.bak"})
            fs::copy_file(plugins / "recorderplugin.so", root_ / "assets" / name);
        fs::copy_file(plugins / "nodestroyplugin.so", root_ / "assets" / "n.hvmod");
        // Both variables must be set before EngineMain runs: the first keeps user data inside the
        // test folder, the second tells the plug-ins where to write.
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("HV_PLUGIN_LOG", (root_ / "plugin.log").c_str(), 1);
        // Program folder and backend factory are process-wide; the old values are kept so that
        // TearDown can put them back.
        previousFolder_ = FileProgramFolder();
        SetFileProgramFolder(TString(root_.c_str()));
        previousFactory_ = SetBackendFactory(&NullBackend);
        ReleaseSingleInstance();
        gOrder.clear();
        gAnswers.clear();
    }
    void TearDown() override {
        SetBackendFactory(previousFactory_);
        SetFileProgramFolder(previousFolder_);
        ResetFileSystem();
        ReleaseSingleInstance();
        // Without this the metrics handler would also appear in a later test that expects only
        // plug-ins.
        SetConfig(TString(configkey::kGlimmet), TString(""));
        unsetenv("HV_PLUGIN_LOG");
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(root_);
    }
    // A log that was never written gives an empty list, which the tests see as no plug-in having
    // run.
    std::vector<std::string> PluginLog() const {
        std::ifstream in(root_ / "plugin.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path root_;
    TString previousFolder_;
    TBackendFactory previousFactory_ = nullptr;
};

TEST_F(PluginScanTest, HandlersStartInOrderAndPluginsSeeKeysAndEndAtShutdown) {
    SetConfig(TString(configkey::kGlimmet), TString("1"));
    // The first three portals come from -kest, -pellor and -nolt, then the metrics handler from
    // the setting, then the portal for "-pq=", then the two plug-ins.
    EXPECT_EQ(EngineMain(nullptr, nullptr, "--multiple -kest -pellor -nolt -pq=1", 1, &Init, &Event, nullptr, &Update,
                         &Nothing, false),
              0);
    // "n.hvmod" lacks DestroyHandler; "glimmet.hvmod" and "sub/y.hvmod" are never
    // loaded; "x.hvmod.bak" holds ".hvmod" and is.
    EXPECT_EQ(gOrder,
              (std::vector<std::string>{"portal", "portal", "portal", "metrics", "portal", "plugin", "plugin"}));
    // The plug-in's answer passes on; its null answer leaves the value as it was.
    EXPECT_EQ(gAnswers, (std::vector<std::string>{"pluginanswer", "kept"}));

    std::vector<std::string> log = PluginLog();
    // Two plug-ins: each sees the keys in order; the first consumes "plugin.take".
    std::vector<std::string> keys;
    // The values hold folders that differ from run to run, so each line is cut at its '='.
    // "destroyed" has none: find gives npos and substr keeps the whole line.
    for (const std::string& line : log) keys.push_back(line.substr(0, line.find('=')));
    // Five keys reach both plug-ins or stop at the first: four appear twice, "plugin.take" once.
    // With two destructions that makes 11 lines.
    EXPECT_EQ(keys, (std::vector<std::string>{"set cmdline", "set cmdline", "set commondatadir", "set commondatadir",
                                              "set userdatadir", "set userdatadir", "set plugin.take", "set nullanswer",
                                              "set nullanswer", "destroyed", "destroyed"}));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "set cmdline=--multiple -kest -pellor -nolt -pq=1");
    EXPECT_TRUE(TGameState::GetHandlers().empty());
    EXPECT_EQ(TGameState::GetInstance(), nullptr);
}

// With neither switches nor the metrics setting, just the two loadable plug-ins remain.
TEST_F(PluginScanTest, WithoutSwitchesOnlyThePluginsAreHandlers) {
    EXPECT_EQ(EngineMain(nullptr, nullptr, "--multiple", 1, &Init, &Event, nullptr, &Update, &Nothing, false), 0);
    EXPECT_EQ(gOrder, (std::vector<std::string>{"plugin", "plugin"}));
}

}  // namespace
}  // namespace CV50
