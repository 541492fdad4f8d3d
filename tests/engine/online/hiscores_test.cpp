// The hiscore file: read back byte for byte, its faults (changed bytes, broken
// lengths, oversize files), medals per mode and across runs, a crash during a
// run of awards, and the local server library.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/online/hiscores.h"

#include <tinyxml.h>

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// MakeFile() and the "encryptionkey" setting have to use the same text, or THvHiscores could not
// read the files built here.
constexpr char kKey[] = "Qm9vZ2llV29v";

// The file as the format describes it, built here independently of THvHiscores.
std::vector<uint8_t> MakeFile(const std::string& text, bool withNul = true) {
    TEncryption cipher;
    cipher.SetKey(TString(kKey));
    // The terminating NUL belongs to the encrypted text unless a test leaves it out on purpose.
    const size_t n = text.size() + (withNul ? 1 : 0);
    // Rounds up to the next whole 8-byte block and adds a full block when n already fits: 7 bytes
    // give 8, and 8 bytes give 16. There is thus at least one byte of padding.
    std::vector<uint8_t> body((n / 8 + 1) * 8);
    EXPECT_EQ(cipher.Encrypt(text.c_str(), static_cast<int>(n), body.data(), static_cast<int>(body.size()), false), 0);
    uint8_t sum[4] = {0, 0, 0, 0};
    // The checksum runs over the encrypted bytes, not the text: byte i is folded by XOR into sum[i
    // % 4].
    for (size_t i = 0; i < body.size(); ++i) sum[i % 4] ^= body[i];
    uint8_t check[8];
    // The 4 bytes of the sum are padded to one block by the same rule, (4 / 8 + 1) * 8 = 8.
    EXPECT_EQ(cipher.Encrypt(sum, 4, check, 8, false), 0);
    // The encrypted check goes last, so a whole file is a multiple of 8 bytes long and has at
    // least 16.
    body.insert(body.end(), check, check + 8);
    return body;
}

// Spacing, attribute order and entities are what BuildText() has to print again, so an edit here
// must keep to the saved form. The second row lacks the optional attributes, and the two medal
// lists differ in their user, one of them empty.
const char kText[] =
    "<?xml version=\"1.0\"?>\n"
    "<user player=\"p1\" name=\"Ann\" pass=\"x\" />\n"
    "<user player=\"p2\" name=\"Bob\" pass=\"\" />\n"
    "<score name=\"main\">\n"
    "    <row rank=\"1\" score=\"500\" submit=\"1\" guid=\"g\" name=\"Ann\" gameData=\"d\" version=\"1.0\" />\n"
    "    <row rank=\"2\" score=\"100\" submit=\"0\" />\n"
    "</score>\n"
    "<medals user=\"\">\n"
    "    <medal medalname=\"m1\" type=\"game\" mode=\"\" gameData=\"\" submit=\"0\" />\n"
    "    <medal medalname=\"m2\" type=\"type\" mode=\"easy\" gameData=\"g&amp;d\" submit=\"1\" />\n"
    "</medals>\n"
    "<medals user=\"zed\">\n"
    "    <medal medalname=\"z\" type=\"game\" mode=\"\" gameData=\"\" submit=\"0\" />\n"
    "</medals>\n";

// Gives each test an empty user folder and a key. THvHiscores reads both while it is being
// constructed, so a test that changes the file or the key has to do so before it makes the object.
class HiscoresTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run side by side out of each other's folder.
        dir_ = fs::temp_directory_path() / ("hv_hiscores_" + std::to_string(getpid()));
        // An earlier run that was killed may have left a folder with the same process id.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetUserFolder(TString(dir_.c_str()));
        SetLogFolder(dir_.c_str());
        SetConfig(TString("encryptionkey"), TString(kKey));
    }
    void TearDown() override {
        // Settings, folders and environment belong to the whole process, so they are put back for
        // the tests that follow.
        SetConfig(TString("encryptionkey"), TString(""));
        SetConfig(TString("hvgamehandle"), TString(""));
        // The log is taken off the folder before the folder is removed.
        SetLogFolder(nullptr);
        SetUserFolder(TString(""));
        unsetenv("HV_PLUGIN_LOG");
        fs::remove_all(dir_);
    }
    fs::path File() const { return dir_ / "hiscore.dat"; }
    void Write(const std::vector<uint8_t>& bytes) const {
        // Truncation matters for tests that write several files in turn: no bytes of a longer one
        // may stay behind.
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> Read() const {
        std::ifstream in(File(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    std::string Log() const {
        // Without a log file the result is the empty string, so a search in it finds nothing.
        std::ifstream in(dir_ / "logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

constexpr char kMismatch[] = "High score checksum did not match; ignoring saved score data.\n";

TEST_F(HiscoresTest, AFileIsReadBackByteForByte) {
    const std::vector<uint8_t> file = MakeFile(kText);
    Write(file);
    THvHiscores hiscores(true);
    ASSERT_EQ(hiscores.Users().size(), 2u);
    ASSERT_EQ(hiscores.Tables().size(), 1u);
    // The second row of the fixture text has no guid attribute. It reads as empty, and the
    // comparison with kText below shows that it is not written back as an empty attribute.
    const THvHiscores::Row& bare = hiscores.Tables().at(TString("main")).rows.at(1);
    EXPECT_EQ(bare.rank, 2);
    EXPECT_TRUE(bare.guid.IsEmpty());
    // The two medals are m1 and m2. The one of user "zed" is not counted, yet it has to be written
    // back with the rest of the text.
    EXPECT_EQ(hiscores.GetMedalCount(), 2);  // the empty user's medals are held
    EXPECT_EQ(hiscores.BuildText(), kText);
    EXPECT_EQ(hiscores.BuildFile(), file);
    // The key itself must not reach the log.
    EXPECT_EQ(Log().find(kKey), std::string::npos);
}

// TinyXML serves as the reference here: the same medals are built as its elements, printed by its
// printer and compared with BuildText() as a whole.
TEST_F(HiscoresTest, AwkwardTextsAreWrittenAsTinyXmlPrintsThemAndReadBack) {
    const char* names[] = {"a\"b", "it's", "x&y<z>", "tab\there", "caf\xc3\xa9", "both\"and'"};
    THvHiscores hiscores(true);
    hiscores.SetMode(TString("m\"1"));
    TiXmlElement expected("medals");
    // TinyXML prints attributes in the order they were set, so the calls here and in the loop have
    // to follow the order of the saved file.
    expected.SetAttribute("user", "");
    for (const char* name : names) {
        hiscores.AwardMedal(TString(name), true, TString(""));
        TiXmlElement medal("medal");
        medal.SetAttribute("medalname", name);
        // A medal awarded with true as the second argument has the type "type" and carries the
        // mode set at that time.
        medal.SetAttribute("type", "type");
        medal.SetAttribute("mode", "m\"1");
        medal.SetAttribute("gameData", "");
        medal.SetAttribute("submit", 0);
        expected.InsertEndChild(medal);
    }
    TiXmlPrinter printer;
    expected.Accept(&printer);
    // The printer is given the medals element alone, so the XML declaration is put in front by
    // hand.
    EXPECT_EQ(hiscores.BuildText(), std::string("<?xml version=\"1.0\"?>\n") + printer.CStr());
    // Nothing was saved explicitly: the second object finds the six medals because awarding them
    // has written the file.
    THvHiscores next(false);
    ASSERT_EQ(next.GetMedalCount(), 6);
    for (int i = 0; i < 6; ++i) {
        TString name, mode;
        next.GetMedal(i, &name, nullptr, &mode, nullptr);
        EXPECT_EQ(name.View(), names[i]);
        EXPECT_EQ(mode.View(), "m\"1");
    }
}

// Each fixture text loaded and saved again gives the text (and so the file
// bytes) saved files have held since before the printer changed: quotes of
// either kind, entities, control characters, UTF-8, numbers out of range,
// duplicate players, empty lists and unknown elements.
TEST_F(HiscoresTest, FixturesAreSavedAsTheyAlwaysWere) {
    const fs::path fixtures = fs::path(HV_SOURCE_DIR) / "tests/engine/online/fixtures/hiscores";
    const fs::path seeds = fs::path(HV_SOURCE_DIR) / "fuzz/corpus/hiscorexml";
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // An EXPECT and not an ASSERT, because an ASSERT cannot be used in a function that returns
        // a value. The path in the message tells which fixture could not be opened.
        EXPECT_TRUE(in) << path;
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const fs::path& input :
         {seeds / "empty.xml", seeds / "full.xml", seeds / "medals.xml", fixtures / "awkward.xml"}) {
        // The fixtures are kept as plain text and are encrypted here, so that loading takes the
        // same way as for a real file.
        const std::vector<uint8_t> file = MakeFile(read(input));
        THvHiscores hiscores(false);
        ASSERT_TRUE(hiscores.LoadFromBytes(file.data(), file.size())) << input;
        // The expected text is found by the stem of the input: "full.xml" from the seeds belongs
        // to "full.saved.xml" among the fixtures.
        const std::string saved = read(fixtures / (input.stem().string() + ".saved.xml"));
        EXPECT_EQ(hiscores.BuildText(), saved) << input;
        // The file is compared as well as the text, which also covers the final NUL, the padding
        // and the checksum.
        EXPECT_EQ(hiscores.BuildFile(), MakeFile(saved)) << input;
    }
}

// Each kind of damage has to leave an empty but working object: nothing is taken from the file,
// and the next award replaces it with one that can be read.
TEST_F(HiscoresTest, BrokenFilesAreIgnoredAndTheNextAwardRewritesThem) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool mismatchLogged;
    };
    std::vector<uint8_t> changed = MakeFile(kText);
    // Flips one bit of byte 5, which counts into sum[5 % 4], that is sum[1], so the stored check
    // no longer fits.
    changed[5] ^= 0x20;
    // A zero byte added to the body leaves its checksum as it was, but the body
    // is no longer whole cipher blocks.
    std::vector<uint8_t> ragged = MakeFile(kText);
    // The place in front of the last 8 bytes is the end of the body, so the check stays last in
    // the file.
    ragged.insert(ragged.end() - 8, 0x00);
    // 8 bytes are the size of the check alone and leave no room for a body. Such a file is ignored
    // without the mismatch message.
    std::vector<uint8_t> shortFile(8, 0x11);
    const Case cases[] = {{"changed body byte", changed, true},
                          {"body length not a multiple of 8", ragged, true},
                          {"8 bytes", shortFile, false}};
    for (const Case& c : cases) {
        // With the old log removed, a mismatch message found below can only stem from the current
        // case.
        fs::remove(dir_ / "logfile.txt");
        Write(c.bytes);
        THvHiscores hiscores(true);
        EXPECT_EQ(hiscores.GetMedalCount(), 0) << c.name;
        EXPECT_TRUE(hiscores.Users().empty()) << c.name;
        EXPECT_EQ(Log().find(kMismatch) != std::string::npos, c.mismatchLogged) << c.name << Log();
        hiscores.AwardMedal(TString("first"), false, TString(""));
        // A second object reads the file again, which shows that the award wrote a whole new file
        // over the broken one.
        THvHiscores again(false);
        EXPECT_EQ(again.GetMedalCount(), 1) << c.name;
    }
    EXPECT_EQ(Log().find("<medal"), std::string::npos);  // the text is never logged
}

TEST_F(HiscoresTest, TextWithoutItsNulIsParsedWithinItsLength) {
    // With the NUL left out, the decrypted text has no terminator of its own, so the parser has to
    // go by the length.
    Write(MakeFile("<?xml version=\"1.0\"?>\n<user player=\"p\" name=\"n\" pass=\"q\" />", false));
    THvHiscores hiscores(false);
    EXPECT_EQ(hiscores.Users().size(), 1u);
}

TEST_F(HiscoresTest, AFileOver16MiBIsNotRead) {
    {
        std::ofstream out(File(), std::ios::binary);
        // Seeking to the limit and writing one byte gives a file one byte over it, without 16 MiB
        // having to be written.
        out.seekp(static_cast<std::streamoff>(kMaxHiscoreFileBytes));
        out.put('x');
    }
    THvHiscores hiscores(false);
    EXPECT_EQ(hiscores.GetMedalCount(), 0);
    EXPECT_NE(Log().find("is too large a file"), std::string::npos) << Log();
}

// The file is deleted between awards, so whether it exists afterwards tells whether the award
// saved. The inner block ends the first object before the second one reads the file.
TEST_F(HiscoresTest, MedalsAreSavedOncePerNameAndModeAndHeldInTheNextRun) {
    {
        THvHiscores hiscores(true);
        hiscores.SetMode(TString("easy"));
        hiscores.AwardMedal(TString("won"), false, TString(""));
        ASSERT_TRUE(fs::exists(File()));
        fs::remove(File());
        hiscores.AwardMedal(TString("won"), false, TString(""));
        EXPECT_FALSE(fs::exists(File()));  // held already: not saved again
        hiscores.AwardMedal(TString("fast"), true, TString(""));
        fs::remove(File());
        hiscores.AwardMedal(TString("fast"), true, TString(""));
        EXPECT_FALSE(fs::exists(File()));
        hiscores.SetMode(TString("hard"));
        hiscores.AwardMedal(TString("fast"), true, TString(""));  // another mode: a medal of its own
        EXPECT_TRUE(fs::exists(File()));
        // The three are "won", "fast" in easy and "fast" in hard.
        EXPECT_EQ(hiscores.GetMedalCount(), 3);
    }
    THvHiscores next(true);
    ASSERT_EQ(next.GetMedalCount(), 3);
    TString name, mode, data;
    bool bound = true;
    EXPECT_TRUE(next.GetMedal(0, &name, &bound, &mode, &data));
    EXPECT_EQ(name.View(), "won");
    EXPECT_FALSE(bound);
    // Medals keep the order in which they were awarded, so index 2 is "fast" in hard. The null
    // shows that a caller can leave out a value it does not need.
    EXPECT_TRUE(next.GetMedal(2, &name, &bound, &mode, nullptr));
    EXPECT_TRUE(bound);
    EXPECT_EQ(mode.View(), "hard");
    // Valid indices run from 0 to the count less one. Both neighbours of that range, -1 and 3,
    // give false.
    EXPECT_FALSE(next.GetMedal(-1, &name, nullptr, nullptr, nullptr));
    EXPECT_FALSE(next.GetMedal(3, &name, nullptr, nullptr, nullptr));
    // No temporary file may be left over once a save is done.
    EXPECT_FALSE(fs::exists(dir_ / "hiscore.dat.tmp"));
}

// A missing user attribute is not the same as an empty one: the list with user="" in kText is
// held, this one is dropped.
TEST_F(HiscoresTest, MedalsWithoutAUserAttributeAreSkipped) {
    Write(MakeFile("<?xml version=\"1.0\"?>\n<medals>\n    <medal medalname=\"m\" type=\"game\" /></medals>\n"));
    THvHiscores hiscores(false);
    EXPECT_TRUE(hiscores.Medals().empty());
}

TEST_F(HiscoresTest, WithoutAKeyTheErrorIsLogged) {
    // Takes back the key that SetUp() has set. It has to happen before the construction, which is
    // where the error is logged.
    SetConfig(TString("encryptionkey"), TString(""));
    THvHiscores hiscores(false);
    EXPECT_NE(Log().find("ERROR: No encryption key set before THvHiscores construction!"), std::string::npos);
}

TEST_F(HiscoresTest, AKillDuringARunOfAwardsLeavesAWholeFile) {
    // The child reports over the pipe that enough medals are saved, so the parent need not guess a
    // waiting time.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        THvHiscores hiscores(true);
        // The loop has no end, so the child cannot return into the test runner and run the
        // remaining tests a second time. It ends by the signal.
        for (int i = 0;; ++i) {
            hiscores.AwardMedal(TString(("medal" + std::to_string(i)).c_str()), false, TString(""));
            // Sent after the award with i = 20, so at least 21 medals (0 to 20) are on disk when
            // the parent wakes. The negation uses the result of write, which compilers may
            // otherwise warn about.
            if (i == 20) (void)!write(ready[1], "r", 1);
        }
    }
    // With the parent's write end closed, read() gives 0 if the child dies early, instead of
    // waiting forever.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // The child goes on awarding meanwhile, so the signal can strike at any point of a save.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone, so that nothing writes the file while it is read below.
    waitpid(child, &status, 0);
    close(ready[0]);
    THvHiscores after(false);
    // More than 21 are possible, as awards went on until the signal. Fewer would mean that a
    // finished save was lost.
    EXPECT_GE(after.GetMedalCount(), 21);
    EXPECT_EQ(Log().find(kMismatch), std::string::npos);
}

TEST_F(HiscoresTest, TheLocalServerGetsTheGameModesAndMedals) {
    const fs::path folder = dir_ / "program";
    fs::create_directories(folder / "assets");
    // The stub is copied into the "assets" folder under a name of its own, as the loader is given
    // the folder and not the name of the library.
    fs::copy_file(fs::path(HV_TEST_PLUGIN_DIR) / "servletstub.so", folder / "assets" / "hvservlet_stub.so");
    // Tells the stub where to write its log. It has to be set before the library is loaded and
    // called.
    setenv("HV_PLUGIN_LOG", (dir_ / "server.log").c_str(), 1);
    SetConfig(TString("hvgamehandle"), TString("game42"));
    // The names are numbered settings that start at 1: one mode and two medals here.
    SetConfig(TString("hvgamemodename1"), TString("story"));
    SetConfig(TString("hvgamemedalname1"), TString("first"));
    SetConfig(TString("hvgamemedalname2"), TString("second"));
    THvHiscores hiscores(false);
    EXPECT_EQ(hiscores.GetServerHandle(), 0);  // none beside the test program
    EXPECT_TRUE(hiscores.LoadLocalServerFrom(folder.string()));
    // 77 is the stub's handle. The same number in its log line shows that it is handed back with
    // the later call.
    EXPECT_EQ(hiscores.GetServerHandle(), 77);
    std::ifstream in(dir_ / "server.log");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), std::string("create\ninfo 77 game42 ") + kKey + " modes story medals first second\n");
    // TearDown() does not clear these settings, so the test does it itself.
    for (const char* k : {"hvgamemodename1", "hvgamemedalname1", "hvgamemedalname2"})
        SetConfig(TString(k), TString(""));
}

}  // namespace
}  // namespace CV50
