// Start-up over a settings file and a string table nested far deeper than the
// XML reader can recurse: neither gives anything, and the engine starts anyway.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/app/application.h"
#include "engine/app/enginemain.h"
#include "engine/app/singleinstance.h"
#include "engine/sys/nullbackend.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/stringtable.h"
#include "engine/foundation/vpath.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

constexpr int kDepth = 100000;

std::string Repeat(const std::string& piece, int n) {
    std::string out;
    // Reserving the whole size first, 700000 bytes for "<Table>", saves growing the string again
    // and again.
    out.reserve(piece.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// The engine takes plain function pointers with no context argument, so the hooks leave their
// findings in a global. They copy them while the application exists, and the test reads them after
// EngineMain has returned.
struct TSeen {
    bool init = false;
    size_t strings = 0;
    std::string deepKey;
    int frames = 0;
};
TSeen gSeen;
// Does not own the backend: it is good only as long as the engine keeps the object alive.
sys::TNullBackend* gBackend = nullptr;
std::unique_ptr<sys::TNullBackend> gNext;

std::unique_ptr<sys::TSysBackend> TakeBackend() {
    // The raw pointer has to be taken before the move, which leaves gNext null.
    gBackend = gNext.get();
    return std::move(gNext);
}
bool Init(const char*) {
    gSeen.init = true;
    TStringTable* table = GetApplication()->GetStringTable();
    gSeen.strings = table != nullptr ? table->Size() : 0;
    // The file would give "1", so the fallback text can only come from a missing key.
    gSeen.deepKey = std::string(GetConfig("hvtest_deep", "<absent>").View());
    GetApplication()->SetDisplayMode(640, 480, false, false, 0);
    return true;
}
bool Event(EngineEvent* event) {
    if (event->type == kEventClose) GetApplication()->PostQuit(0);
    return true;
}
void Draw() {}
void Update(float) {
    // Nothing else here ends the loop. The queued message reaches Event as kEventClose, which
    // posts quit code 0, and EngineMain returns that.
    if (++gSeen.frames == 2) gBackend->Queue(sys::kMsgClose);
}
void Shutdown() {}

TEST(DeepXmlStartup, NothingFromEitherFileAndStartUpGoesOn) {
    const fs::path root = fs::temp_directory_path() / ("hv_deepxml_" + std::to_string(getpid()));
    fs::create_directories(root / "program" / "assets");
    fs::create_directories(root / "data");
    // The key stands before the deep part, so a reader that kept what it had parsed before giving
    // up would be caught. The unnamed stream closes at the end of the statement, before anything
    // reads the file.
    std::ofstream(root / "program" / "assets" / "settings.xml")
        << "<settings><hvtest_deep>1</hvtest_deep>" << Repeat("<a>", kDepth) << Repeat("</a>", kDepth) << "</settings>";
    std::ofstream(root / "program" / "assets" / "strings.xml")
        << "<Workbook>" << Repeat("<Table>", kDepth)
        << "<Row><Cell><Data>windowtitle</Data></Cell><Cell><Data>Deep</Data></Cell></Row>"
        << Repeat("</Table>", kDepth) << "</Workbook>";

    const TString savedFolder = FileProgramFolder();
    // With a null buffer getcwd allocates the text itself, hence the free below.
    char* cwd = getcwd(nullptr, 0);
    const std::string startDir = cwd != nullptr ? cwd : "/";
    free(cwd);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    TConfigTable::Instance().Clear();
    ASSERT_EQ(chdir((root / "program").c_str()), 0);
    SetFileProgramFolder(TString((root / "program").c_str()));
    ResetFileSystem();
    LoadConfig();
    // As the program starts: in its own folder, after the settings.
    ASSERT_EQ(chdir((root / "program").c_str()), 0);
    SetConfig(configkey::kProgramDir, (root / "program").string().append("/").c_str());
    ReleaseSingleInstance();

    gSeen = TSeen();
    gNext = std::make_unique<sys::TNullBackend>();
    const TBackendFactory previous = SetBackendFactory(&TakeBackend);
    const int exitCode = EngineMain(nullptr, nullptr, "--multiple", 1, &Init, &Event, &Draw, &Update, &Shutdown, false);
    SetBackendFactory(previous);

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(gSeen.init);
    // The close is queued in the second update, so fewer frames would mean that the loop ended for
    // some other reason.
    EXPECT_GE(gSeen.frames, 2);
    EXPECT_EQ(gSeen.strings, 0u);
    EXPECT_EQ(gSeen.deepKey, "<absent>");

    ReleaseSingleInstance();
    SetFileProgramFolder(savedFolder);
    ResetFileSystem();
    TConfigTable::Instance().Clear();
    if (chdir(startDir.c_str()) != 0) {}
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
}

}  // namespace
}  // namespace CV50
