/*
 * Checks how an optional collation library named hvlocale is found and when it is accepted. The
 * suite compiles two small libraries once, one with the hvCollate export and one without, and each
 * test copies them into a folder of its own before calling LoadFrom on it. If they cannot be
 * built, the fixture's tests are skipped. The last two tests use the process-wide handler and the
 * real program folder instead.
 */
#include "engine/foundation/collate.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace CV50 {
namespace {

// A scratch folder with small shared libraries built by the system C compiler:
// one exporting hvCollate (reversed byte order, so it is told apart from the
// built-in comparison) and one without it.
class CollateTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A writable array is needed because mkdtemp puts the final name in place of the X
        // characters.
        char pattern[] = "/tmp/hvcollate.XXXXXX";
        // On failure s_root stays empty and s_built false, so the tests skip and the clean-up does
        // nothing.
        if (mkdtemp(pattern) == nullptr) return;
        s_root = std::string(pattern) + "/";
        WriteFile(s_root + "with.c",
                  "#include <string.h>\n"
                  "int hvCollate(const char* a, const char* b) { return strcmp(b, a); }\n");
        WriteFile(s_root + "without.c", "int somethingElse(void) { return 1; }\n");
        s_built = Compile("with.c", "with.so") && Compile("without.c", "without.so");
    }
    static void TearDownTestSuite() {
        if (!s_root.empty()) std::system(("rm -rf '" + s_root + "'").c_str());
    }

    void SetUp() override {
        if (!s_built) GTEST_SKIP() << "no C compiler to build the sample libraries";
        // The counter gives each call a new, empty folder. Tests can therefore call SetUp() again
        // to start over midway.
        dir_ = s_root + "case" + std::to_string(s_case++) + "/";
        mkdir(dir_.c_str(), 0700);
        mkdir((dir_ + "assets").c_str(), 0700);
    }

    static void WriteFile(const std::string& path, const char* text) { std::ofstream(path) << text; }
    static bool Compile(const char* source, const char* library) {
        std::string cmd = "cc -shared -fPIC -o '" + s_root + library + "' '" + s_root + source + "' 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
    void Place(const char* library, const std::string& relative) {
        std::string cmd = "cp '" + s_root + library + "' '" + dir_ + relative + "'";
        // A failed assertion leaves only this helper; the calling test records the failure and
        // goes on.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Static because the suite set-up runs once, before any fixture object exists.
    static std::string s_root;
    static bool s_built;
    static int s_case;
    std::string dir_;
};
std::string CollateTest::s_root;
bool CollateTest::s_built = false;
int CollateTest::s_case = 0;

TEST_F(CollateTest, FindsTheLibraryInEachPlaceUnderEitherName) {
    for (const char* place : {"hvlocale.dll", "hvlocale.so", "assets/hvlocale.dll", "assets/hvlocale.so"}) {
        SCOPED_TRACE(place);
        // A new folder for each place, so a library from the previous round cannot be the one
        // found.
        SetUp();
        Place("with.so", place);
        auto handler = TDllCollateHandler::LoadFrom(dir_);
        ASSERT_NE(handler, nullptr);
        // The sample library reverses the order, so "a" against "b" is positive here. A normal
        // byte comparison would give a negative result.
        EXPECT_GT(handler->Compare("a", "b"), 0);
        EXPECT_EQ(handler->Compare("same", "same"), 0);
    }
}

TEST_F(CollateTest, ProgramFolderComesBeforeAssets) {
    Place("without.so", "hvlocale.dll");
    // This copy has the export, so a search that went on after the first library would return a
    // handler.
    Place("with.so", "assets/hvlocale.dll");
    EXPECT_EQ(TDllCollateHandler::LoadFrom(dir_), nullptr)
        << "the library in the program's folder is the one used, even without the export";
}

TEST_F(CollateTest, NoHandlerWithoutAUsableLibrary) {
    EXPECT_EQ(TDllCollateHandler::LoadFrom(dir_), nullptr) << "empty folder";

    Place("without.so", "assets/hvlocale.so");
    EXPECT_EQ(TDllCollateHandler::LoadFrom(dir_), nullptr) << "library without hvCollate";

    // Without a new folder, assets/hvlocale.so from the step before would still be there.
    SetUp();
    WriteFile(dir_ + "hvlocale.dll", "not a library");
    EXPECT_EQ(TDllCollateHandler::LoadFrom(dir_), nullptr) << "not a library";

    SetUp();
    mkdir((dir_ + "hvlocale.dll").c_str(), 0700);
    EXPECT_EQ(TDllCollateHandler::LoadFrom(dir_), nullptr) << "a folder of that name";
}

TEST_F(CollateTest, NeverLoadsFromTheWorkingFolder) {
    Place("with.so", "hvlocale.dll");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working folder now holds a usable library, so a null result can only mean that the path
    // was refused.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    auto relative = TDllCollateHandler::LoadFrom("./");
    auto empty = TDllCollateHandler::LoadFrom("");
    // Restored before the results are checked, since later tests run in the same process.
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(relative, nullptr);
    EXPECT_EQ(empty, nullptr);
}

TEST(CollateThreads, FirstLookupIsSharedByConcurrentCallers) {
    std::vector<std::thread> threads;
    // Filled with a value that is neither null nor a real handler, so a slot no thread wrote would
    // be noticed.
    std::vector<TDllCollateHandler*> seen(4, reinterpret_cast<TDllCollateHandler*>(1));
    // Each thread writes only its own element of a vector that is already full size, so no lock is
    // needed.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = GetCollateHandler(); });
    for (auto& t : threads) t.join();
    for (TDllCollateHandler* h : seen) EXPECT_EQ(h, GetCollateHandler());
    // Having no library is a valid outcome: the handler and the comparison function are then both
    // null.
    EXPECT_EQ(LookupCollateCompare(), GetCollateHandler() ? GetCollateHandler()->GetCompareFunction() : nullptr);
}

TEST(CollateFolderTest, ProgramFolderIsAnAbsoluteFolder) {
    std::string folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    // LoadFrom is given folders that end in a slash, and this one has to fit that form.
    EXPECT_EQ(folder.back(), '/');
}

}  // namespace
}  // namespace CV50
