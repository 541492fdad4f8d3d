/*
 * Runs a complete application over a null platform backend in a scratch program folder and checks
 * what it sets up, how calls pass through it and what it takes back on deletion. Tests call Start,
 * which builds the platform and then the application on top; what start-up reads, such as
 * configuration keys and string files, must be in place before that call. Much of what is checked
 * is process-wide (configuration, file system, log folder, game state), so TearDown resets it
 * between tests. A test that deletes the application itself also nulls app_, which turns
 * TearDown's delete into a no-op.
 */
#include "engine/app/application.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/app/engineevent.h"
#include "engine/app/platformdata.h"
#include "engine/online/gamestate.h"
#include "engine/app/modalwindow.h"
#include "engine/app/screenwindow.h"
#include "engine/app/textwindow.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/sys/clock.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "engine/foundation/stringtable.h"
#include "engine/foundation/vpath.h"
#include "engine/render/imagefile.h"
#include "engine/render/renderer.h"
#include "engine/sound/sounddatasource.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// One row of two cells: the label comes first, its text second, so Sheet("base", "from strings")
// makes "base" look up to "from strings". Both go in unescaped and must hold no XML markup
// characters.
std::string Sheet(const std::string& label, const std::string& text) {
    return "<?xml version=\"1.0\"?>\n<Workbook><Worksheet><Table>\n<Row><Cell><Data ss:Type=\"String\">" + label +
           "</Data></Cell><Cell><Data ss:Type=\"String\">" + text +
           "</Data></Cell></Row>\n</Table></Worksheet></Workbook>\n";
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read by the very next call. The parent folder must already exist.
void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The game's "strings.xml" in the assets folder beside the program.
class TAssetsFolder {
public:
    // saved_ takes the old program folder before the body replaces it. The file is written first,
    // so the new folder is complete by the time it is switched to.
    TAssetsFolder(const fs::path& folder, const std::string& strings) : saved_(FileProgramFolder()) {
        fs::create_directories(folder / "assets");
        Put(folder / "assets" / "strings.xml", strings);
        SetFileProgramFolder(TString(folder.c_str()));
    }
    // Runs when the test body ends, which is before TearDown; an application still held in app_
    // therefore outlives this change of folder.
    ~TAssetsFolder() { SetFileProgramFolder(saved_); }

private:
    TString saved_;
};

// A null-backend platform in a scratch program folder, with an application on top.
class TApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart; clearing the folder
        // first drops anything left by an earlier process with the same id.
        folder_ = fs::temp_directory_path() / ("hvapp_test_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const std::string dir = folder_.string() + "/";
        // Set before any Start, because start-up uses them: the game name, for one, appears in the
        // log line it writes.
        SetConfig(TString("programdir"), TString(dir.c_str()));
        SetConfig(TString("gamename"), TString("Test Game"));
        SetLogFolder(folder_.string().c_str());
    }
    void TearDown() override {
        // The application goes first, while the backend, the log folder and the scratch files it
        // may use still exist; the folder itself is removed last.
        delete app_;  // also deletes the platform
        app_ = nullptr;
        // Must follow the delete: while an application lives, GetInstance makes a new store on
        // demand, and only without one does it stay null after Destroy.
        TGameState::Destroy();
        SetLogFolder(nullptr);
        ResetFileSystem();
        fs::remove_all(folder_);
    }
    // The application takes over the platform, so a test never deletes platform_, and the pointer
    // dangles once app_ is deleted. The version is set before the application is built because
    // start-up copies it into the configuration and the log. For a second Start in one test,
    // delete the first application beforehand, or nothing would free it.
    void Start(const char* commandLine) {
        platform_ = new TPlatform(&backend_, TString(commandLine), 0, true);
        platform_->SetVersion(TString("1.2.3"));
        app_ = new TApplication(platform_);
    }
    // A missing log file reads as an empty string, so a check that some text is absent proves
    // little unless another check finds a line that must be there.
    std::string LogText() const {
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
    // Held by value and lent to the platform by address; as a fixture member it lives until after
    // TearDown has deleted both platform and application.
    sys::TNullBackend backend_;
    TPlatform* platform_ = nullptr;
    TApplication* app_ = nullptr;
};

// Counts its runs in an integer owned by the test. That integer is a local of the test body and is
// gone when TearDown deletes the application, so the destructor must not touch it.
class CountingTask : public TTask {
public:
    explicit CountingTask(int* runs, int pass = -1) : runs_(runs), pass_(pass) {}
    // A negative pass_ accepts every pass; otherwise only the matching one. Over one Update and
    // one Draw, -1 gives two runs and 1 gives a single run.
    bool IsReady(int pass) override { return pass_ < 0 || pass == pass_; }
    bool Run() override {
        ++*runs_;
        return true;
    }

private:
    int* runs_;
    int pass_;
};

TEST_F(TApplicationTest, StartUpWritesItsKeysAndLogLine) {
    EXPECT_EQ(GetApplication(), nullptr);
    // The URL value ends at the space, so "more" is not part of it, and the switches are
    // recognised with one dash or two.
    Start("game.exe -url=http://example.test/buy more --stringtest");
    EXPECT_EQ(GetApplication(), app_);
    EXPECT_EQ(platform_->GetApplicationObject(), app_);
    // Numbers are kept as decimal text: 536870912 is 512 x 1024 x 1024 and 54525952 is 52 x 1024 x
    // 1024.
    EXPECT_EQ(GetConfig(TString("memorymax")), TString("536870912"));
    EXPECT_EQ(GetConfig(TString("virtualvram")), TString("54525952"));
    EXPECT_EQ(GetConfig(TString("downloadurl")), TString("http://example.test/buy"));
    EXPECT_EQ(GetConfig(TString("stringtest")), TString("1"));
    EXPECT_EQ(GetConfig(TString("version")), TString("1.2.3"));
    EXPECT_EQ(GetConfig(TString("gamename")), TString("Test Game"));
    EXPECT_NE(LogText().find("Test Game, version 1.2.3."), std::string::npos);
    EXPECT_EQ(LogText().find("ERROR"), std::string::npos);

    // Only the form is checked, sixteen upper-case hexadecimal digits, not a particular value.
    const std::string id = GetConfig(TString("computerid")).CStr();
    ASSERT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // The neighbours are lent to the platform.
    EXPECT_NE(app_->GetWindowManager(), nullptr);
    EXPECT_EQ(platform_->GetTaskList(), app_->GetTaskList());
    EXPECT_EQ(platform_->GetStringTable(), app_->GetStringTable());
    EXPECT_EQ(GetAssetManager(), app_->GetAssetManager());
    EXPECT_TRUE(FileExists(TString(kSystemCursorName)));

    delete app_;
    app_ = nullptr;
    EXPECT_EQ(GetApplication(), nullptr);
    EXPECT_EQ(GetAssetManager(), nullptr);
    EXPECT_EQ(GetConfig(TString("memorymax")), TString());  // configuration emptied
}

TEST_F(TApplicationTest, LabelsAreLookedUpOnlyWhenTheGameHasAStringTable) {
    // Without "strings.xml" every label would read "#####": labels show as written.
    Start("game.exe");
    EXPECT_FALSE(GetLabelTranslation());
    delete app_;
    app_ = nullptr;
    // The file system is process-wide, so it is reset between two applications in one test just as
    // TearDown does between tests.
    ResetFileSystem();
    TAssetsFolder assetsFolder(folder_, Sheet("base", "from strings"));
    Start("game.exe");
    EXPECT_TRUE(GetLabelTranslation());
    EXPECT_EQ(app_->GetStringTable()->GetFormatted(TString("base")), TString("from strings"));
}

TEST_F(TApplicationTest, WithoutSwitchesNoDownloadUrlOrStringTest) {
    Start("game.exe");
    // Contains is asked rather than GetConfig, which gives an empty string for an absent key and
    // so could not tell absent from empty.
    EXPECT_FALSE(TConfigTable::Instance().Contains(TString("downloadurl")));
    EXPECT_FALSE(TConfigTable::Instance().Contains(TString("stringtest")));
}

// The name must begin with "string" and end in ".xml": "string_extra.xml" is loaded,
// "string_other.txt" fails on its ending and "mystring.xml" on its beginning.
TEST_F(TApplicationTest, UserStringFilesNamedStringAndXmlOnly) {
    Put(folder_ / "strings.xml", Sheet("base", "from strings"));
    Put(folder_ / "string_extra.xml", Sheet("extra", "from extra"));
    Put(folder_ / "string_other.txt", Sheet("other", "from txt"));
    Put(folder_ / "mystring.xml", Sheet("mine", "from mystring"));
    Start("game.exe");
    TStringTable* table = app_->GetStringTable();
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table->Find(TString("extra")), nullptr);
    EXPECT_EQ(table->Find(TString("other")), nullptr);
    EXPECT_EQ(table->Find(TString("mine")), nullptr);
}

TEST_F(TApplicationTest, TimeFollowsThePlatform) {
    backend_.SetTicks(1000);
    Start("game.exe");
    // Times are compared with this first reading, so the test does not depend on where the
    // application's clock starts: 250 advanced plus 40 slept gives t0 + 290.
    const uint32_t t0 = app_->GetTime();
    backend_.AdvanceTime(250);
    EXPECT_EQ(app_->GetTime(), t0 + 250);
    EXPECT_EQ(GetEngineTime(), t0 + 250);
    app_->Sleep(40);  // the null backend's clock moves on
    EXPECT_EQ(app_->GetTime(), t0 + 290);
}

TEST_F(TApplicationTest, WindowManagerRunsTheTaskListInBothPasses) {
    Start("game.exe");
    int any = 0, drawOnly = 0, reset = 0;
    // The pointer is kept because removal hands the task back to the caller, who then deletes it;
    // the other two tasks stay with their lists.
    auto* anyTask = new CountingTask(&any);
    app_->AddTask(anyTask);
    app_->AddTask(new CountingTask(&drawOnly, 1));
    app_->AddDeviceResetTask(new CountingTask(&reset));

    TWindowManager* manager = app_->GetWindowManager();
    manager->PushModal(new TModalWindow());  // a frame is drawn only with a modal window
    EXPECT_TRUE(manager->Update(0.016f));
    manager->Draw();
    EXPECT_EQ(any, 2);
    EXPECT_EQ(drawOnly, 1);
    EXPECT_EQ(reset, 0);  // only on a device reset
    app_->GetDeviceResetTaskList()->Update(0);
    EXPECT_EQ(reset, 1);

    EXPECT_TRUE(app_->RemoveTask(anyTask));
    EXPECT_FALSE(app_->RemoveTask(anyTask));
    delete anyTask;
    // One more pass after the removal: the count staying at 2 shows that the list no longer
    // reaches the deleted task.
    manager->Update(0.016f);
    EXPECT_EQ(any, 2);
}

TEST_F(TApplicationTest, WindowManagerAcceptsEventsAndHandsCloseToTheScript) {
    Start("game.exe");
    TWindowManager* manager = app_->GetWindowManager();
    auto* script = dynamic_cast<TWindowScript*>(manager->GetScript());
    ASSERT_NE(script, nullptr);
    EngineEvent move;
    move.type = kEventMouseMove;
    EXPECT_TRUE(manager->HandleEvent(&move));
    EXPECT_FALSE(backend_.HasCall("PostQuit 0"));

    // The platform's window procedure obeys the manager's input lock.
    bool handled = false;
    // The same button press is sent twice: under the lock it must not capture the mouse, without
    // it it must.
    manager->SetMouseInputLock(true);
    platform_->WindowProc(sys::kMsgLButtonDown, 0, 0, handled);
    EXPECT_FALSE(backend_.Captured());
    manager->SetMouseInputLock(false);
    platform_->WindowProc(sys::kMsgLButtonDown, 0, 0, handled);
    EXPECT_TRUE(backend_.Captured());
    platform_->WindowProc(sys::kMsgLButtonUp, 0, 0, handled);

    // A close request wakes the waiting script with nothing; the script decides, the manager does not quit.
    ASSERT_EQ(script->DoLuaString("return function() woke = select('#', HandleGetMessage()) end"), 0);
    lua_State* L = script->GetMainState();
    int quits = 0;
    // rfind with position 0 matches only at the start of the text, so this counts the calls that
    // begin with "PostQuit". The count is compared before and after the close, whatever was
    // recorded earlier.
    for (const std::string& call : backend_.Calls()) quits += call.rfind("PostQuit", 0) == 0;
    EngineEvent close;
    close.type = kEventClose;
    EXPECT_TRUE(manager->HandleEvent(&close));
    int after = 0;
    for (const std::string& call : backend_.Calls()) after += call.rfind("PostQuit", 0) == 0;
    EXPECT_EQ(after, quits);
    lua_getglobal(L, "woke");
    // lua_tointeger also gives 0 for nil, so the type is checked first: a script that never woke
    // leaves "woke" nil, while one woken with no values sets it to the number 0.
    EXPECT_TRUE(lua_isnumber(L, -1));
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_pop(L, 1);
}

// What the program's start-up brings: the window script with the game state's
// functions, the image, animation and script builders, the JPEG-2000 formats
// and label translation, each for the application's lifetime only.
TEST_F(TApplicationTest, StartUpInstallsTheProgramsParts) {
    Put(folder_ / "chunk.lua", "x = 1\n");
    TAssetsFolder assetsFolder(folder_, Sheet("base", "from strings"));
    EXPECT_FALSE(Jp2FormatsRegistered());
    EXPECT_FALSE(GetLabelTranslation());
    Start("game.exe");
    auto* script = dynamic_cast<TWindowScript*>(app_->GetWindowManager()->GetScript());
    ASSERT_NE(script, nullptr);
    lua_State* L = script->GetMainState();
    lua_getglobal(L, "_SetState");
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);

    TAssetManager* assets = app_->GetAssetManager();
    EXPECT_NE(assets->LoadAsset(TString(kSystemCursorName), true, true), nullptr);
    // The "user:" path finds the chunk in the scratch program folder; the log text is printed on
    // failure to show why loading failed.
    EXPECT_NE(assets->LoadAsset(TString("user:chunk.lua"), true, false), nullptr) << LogText();
    EXPECT_TRUE(Jp2FormatsRegistered());
    EXPECT_TRUE(GetLabelTranslation());
    // Sounds are built from Ogg files.
    EXPECT_NE(SoundDataSourceBuilders().count(TString("ogg")), 0u);
    EXPECT_TRUE(app_->IsDeviceUsable());

    delete app_;
    app_ = nullptr;
    EXPECT_FALSE(Jp2FormatsRegistered());
    EXPECT_FALSE(GetLabelTranslation());
}

TEST_F(TApplicationTest, RandomDrawsStayInRange) {
    Start("game.exe");
    for (int i = 0; i < 2000; ++i) {
        // Both ends of RandRange are included, so equal bounds leave one possible result;
        // RandFloat includes 0 but never reaches 1.
        EXPECT_EQ(app_->RandRange(3, 3), 3);
        const int die = app_->RandRange(1, 6);
        EXPECT_GE(die, 1);
        EXPECT_LE(die, 6);
        const float f = app_->RandFloat();
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
    }
}

TEST_F(TApplicationTest, GameStateLivesWithTheApplication) {
    EXPECT_EQ(TGameState::GetInstance(), nullptr);
    Start("game.exe");
    TGameState* state = TGameState::GetInstance();
    ASSERT_NE(state, nullptr);

    struct Taker : TGameStateHandler {
        int* seen;
        explicit Taker(int* s) : seen(s) {}
        // The comma expression counts the call, then returns true to say the change is taken,
        // which stops later handlers. The value is stored all the same.
        bool OnSetState(const TString&, const TString&) override { return ++*seen, true; }
    };
    int first = 0, second = 0;
    TGameState::AddHandler(new Taker(&first));
    TGameState::AddHandler(new Taker(&second));
    state->SetStateInt(TString("windowmessage"), -7);
    EXPECT_EQ(state->GetState(TString("windowmessage")), TString("-7"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);  // the first handler took it
    // A host's message reaches the store through the platform.
    platform_->SetEmbedded(true);
    bool handled = false;
    platform_->WindowProc(sys::kMsgUser, 3, 0, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(state->GetState(TString("windowmessage")), TString("3"));
    state->SetStateInt(TString("level"), 3);

    // Destroyed while the application still runs: the handlers go with the store, and the next
    // GetInstance builds an empty one, so "level" is no longer 3.
    TGameState::Destroy();
    EXPECT_TRUE(TGameState::GetHandlers().empty());
    ASSERT_NE(TGameState::GetInstance(), nullptr);  // a fresh, empty store
    EXPECT_EQ(TGameState::GetInstance()->GetState(TString("level")), TString());
}

// The layers below the application reach nothing above them: the application
// hands down its time, the store's lifetime, the sound output its backend
// calls for and the display the renderer draws for, and takes them back when it goes.
TEST_F(TApplicationTest, TheLayersBelowGetWhatTheyNeedFromTheApplication) {
    backend_.SetTicks(5000);
    EXPECT_EQ(GetApplicationTime(), 0u);
    EXPECT_EQ(TGameState::GetInstance(), nullptr);
    Start("game.exe");
    EXPECT_EQ(GetApplicationTime(), app_->GetTime());
    backend_.AdvanceTime(30);
    EXPECT_EQ(GetApplicationTime(), app_->GetTime());
    EXPECT_NE(TGameState::GetInstance(), nullptr);

    new TSoundManager();  // the application deletes it
    ASSERT_NE(GetDirectSound(), nullptr);
    EXPECT_STREQ(GetDirectSound()->Name(), "null");  // the null backend has no audio

    EXPECT_EQ(TRenderer::GetDisplay().backend, &backend_);
    EXPECT_FALSE(TRenderer::GetDisplay().embedded);
    // Changed after start-up on purpose: GetDisplay must reflect the current configuration and
    // platform state, not a copy taken when the application was built.
    SetConfig(TString("viewportscale"), TString("2"));
    EXPECT_FLOAT_EQ(TRenderer::GetDisplay().viewportScale, 2.0f);
    platform_->SetEmbedded(true);
    EXPECT_TRUE(TRenderer::GetDisplay().embedded);
    app_->SetDisplayMode(640, 480, false, false, 0);
    int x = -1, y = -1;
    platform_->GetLetterboxOffset(x, y);
    EXPECT_EQ(TRenderer::GetDisplay().letterboxX, x);
    EXPECT_EQ(TRenderer::GetDisplay().letterboxY, y);

    delete app_;
    app_ = nullptr;
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_EQ(GetApplicationTime(), 0u);
    EXPECT_EQ(TRenderer::GetDisplay().backend, nullptr);
    EXPECT_FALSE(TRenderer::GetDisplay().embedded);
    EXPECT_FLOAT_EQ(TRenderer::GetDisplay().viewportScale, 1.0f);
    TGameState::Destroy();
    EXPECT_EQ(TGameState::GetInstance(), nullptr);
}

TEST_F(TApplicationTest, DisplayModeChangesReachThePlatform) {
    Start("game.exe");
    app_->SetDisplayMode(1024, 768, false, false, 0);
    // Each variable starts at a value the call must change, so an output left unwritten fails its
    // check; ms is only passed along.
    int w = 0, h = 0, ms = -1;
    bool fs = true, lb = true;
    app_->GetDisplayMode(&w, &h, &fs, &lb, &ms);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_FALSE(fs);
    EXPECT_FALSE(lb);
    // The renderer exists and clips to the game area; a screen window is the root, at the game size.
    TRenderer* renderer = FindRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetClipRect(), TRect(0, 0, 1024, 768));
    TWindow* root = app_->GetWindowManager()->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsKindOf(TScreen::GetFactory()));
    EXPECT_EQ(root->GetWidth(), 1024);
    EXPECT_EQ(root->GetHeight(), 768);

    // A later change keeps the root and replaces the clip rectangle.
    app_->SetDisplayMode(800, 600, false, false, 0);
    EXPECT_EQ(app_->GetWindowManager()->GetRoot(), root);
    EXPECT_EQ(renderer->GetClipRect(), TRect(0, 0, 800, 600));

    delete app_;
    app_ = nullptr;
    EXPECT_EQ(FindRenderer(), nullptr);
}

}  // namespace
}  // namespace CV50
