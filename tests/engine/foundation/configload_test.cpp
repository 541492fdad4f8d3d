/*
 * Checks how configuration values reach the process-wide table: from an XML settings file, from
 * single writes that make other values be derived, and from the path of the running executable. It
 * also checks key names and the building and searching of the command line. The fixture empties
 * the table and installs the reactions before a test body runs, because the cheat mode value
 * appears only as a result of them. Results are read back as text through one helper that tells an
 * absent key from an empty one. Table, reaction, listener, command line and working directory
 * belong to the whole process, so they are put back or cleared afterwards.
 */
#include "engine/foundation/configload.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/encryption.h"

namespace CV50 {
namespace {

// The fallback text matches no stored value used here, so a case can demand that a key is missing
// rather than stored as empty text.
std::string Value(const char* key) { return std::string(GetConfig(TString(key), TString("<absent>")).View()); }

std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

class ConfigLoad : public testing::Test {
protected:
    // mkdtemp writes the generated name over the six X characters, so the pattern must be a
    // writable array and not a pointer to a literal. The old reaction is saved before
    // InstallConfigReactions so that TearDown can put it back.
    void SetUp() override {
        char pattern[] = "/tmp/hv_configload_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        TConfigTable::Instance().Clear();
        previous_ = SetConfigReaction(nullptr);
        InstallConfigReactions();
    }
    void TearDown() override {
        // Reaction and listener are global, so one left in place would act on writes made by later
        // tests in the same process.
        SetConfigReaction(previous_);
        SetConfigListener(nullptr);
        TConfigTable::Instance().Clear();
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the name is handed out. The name is "::" followed by the absolute path.
    TString WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
        return TString(("::" + dir_ + "/" + name).c_str());
    }

    std::string dir_;
    ConfigReaction previous_ = nullptr;
};

TEST_F(ConfigLoad, SettingsChildrenBecomeKeys) {
    // Each child shows one rule: the text of a nested element and the text following it are both
    // left out, a later duplicate replaces the earlier value, attributes are ignored, and "width"
    // and "Width" are separate keys.
    const TString name = WriteFile("settings.xml",
                                   "<settings>\n"
                                   "  <nojit>1</nojit>\n"
                                   "  <width>800</width>\n"
                                   "  <empty/>\n"
                                   "  <open></open>\n"
                                   "  <nested><deep>9</deep>after</nested>\n"
                                   "  <!-- a comment -->\n"
                                   "  <dup>first</dup><dup>second</dup>\n"
                                   "  <attr value=\"7\">text</attr>\n"
                                   "  <Width>Upper</Width>\n"
                                   "</settings>\n");
    ASSERT_TRUE(LoadConfigFile(name));
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"nojit", "1"},           {"width", "800"},   {"empty", ""},    {"open", ""},          {"nested", ""},
        {"deep", "<absent>"},     {"dup", "second"},  {"attr", "text"}, {"value", "<absent>"}, {"Width", "Upper"},
        {"settings", "<absent>"}, {"cheatmode", "0"},  // cheat mode is derived once the file has parsed
    };
    for (const Case& c : cases) EXPECT_EQ(Value(c.key), c.value) << c.key;
    EXPECT_TRUE(GetConfigFlag(TString("nojit")));
    EXPECT_FALSE(GetConfigFlag(TString("empty")));
}

TEST_F(ConfigLoad, UnusableSettingsFileAddsNothing) {
    const TString names[] = {
        TString(("::" + dir_ + "/missing.xml").c_str()),
        WriteFile("broken.xml", "<settings><a>1</a>"),
        WriteFile("empty.xml", ""),
        // Nested far too deep for the parser: refused like a malformed file.
        WriteFile("deep.xml",
                  "<settings><width>800</width>" + Repeat("<a>", 100000) + Repeat("</a>", 100000) + "</settings>"),
    };
    // The table is not cleared between names, so a leftover from one file would fail the later
    // ones too. The broken and the deep file both hold a complete child before the bad part, so a
    // size of 0 shows that nothing is stored, and no cheat mode derived, until the whole file has
    // parsed.
    for (const TString& name : names) {
        EXPECT_FALSE(LoadConfigFile(name)) << name.CStr();
        EXPECT_EQ(TConfigTable::Instance().Size(), 0u) << name.CStr();
    }
}

// A cheat code made the way the game's tools make it: the computer id
// encrypted under the game's key text.
TString MakeCheatCode(const char* key, const char* plain) {
    TEncryption e;
    e.SetKey(TString(key));
    return e.EncryptString(TString(plain));
}

TEST_F(ConfigLoad, CheatModeNeedsACodeThatDecryptsToTheComputerId) {
    const char* key = "QmFzZTY0S2V5";
    const std::string good(MakeCheatCode(key, "PC-1234").View());
    // This code decrypts correctly to empty text, so a bare comparison with an absent or empty id
    // would match. The two rows using it demand "0" all the same.
    const std::string ofEmpty(MakeCheatCode(key, "").View());
    struct Case {
        const char* what;
        const char* encryptionKey;  // null: absent
        std::string cheatCode;
        const char* computerId;  // null: absent
        const char* mode;
    };
    // The damaged codes decode to odd sizes: five characters give 4 bytes, half a cipher block,
    // one character gives 1 byte, and twelve give 9 bytes, one block and a byte over.
    const Case cases[] = {
        {"matching code", key, good, "PC-1234", "1"},
        {"other computer", key, good, "PC-9999", "0"},
        {"no key", nullptr, good, "PC-1234", "0"},
        {"no code", key, "", "PC-1234", "0"},
        {"code under another key", "T3RoZXJLZXkx", good, "PC-1234", "0"},
        {"not base64", key, "!!not*base64!!", "PC-1234", "0"},
        {"cut short", key, good.substr(0, 5), "PC-1234", "0"},
        {"one character", key, "A", "PC-1234", "0"},
        {"empty text against an absent id", key, ofEmpty, nullptr, "0"},
        {"empty text against an empty id", key, ofEmpty, "", "0"},
        {"garbage against an absent id", key, "AAAAAAAAAAAA", nullptr, "0"},
    };
    for (const Case& c : cases) {
        // Clearing for each row makes a null entry truly absent instead of left over from the row
        // before. The cheat code is written last and in every row, so the mode is derived with the
        // other inputs already in place.
        TConfigTable::Instance().Clear();
        if (c.encryptionKey != nullptr) SetConfig(TString(configkey::kEncryptionKey), TString(c.encryptionKey));
        if (c.computerId != nullptr) SetConfig(TString(configkey::kComputerId), TString(c.computerId));
        SetConfig(TString(configkey::kCheatCode), TString(c.cheatCode.c_str()));
        EXPECT_EQ(Value(configkey::kCheatMode), c.mode) << c.what;
    }
}

TEST_F(ConfigLoad, EachOfTheThreeKeysRederivesCheatMode) {
    const char* key = "QmFzZTY0S2V5";
    SetConfig(TString(configkey::kCheatCode), MakeCheatCode(key, "PC-1"));
    EXPECT_EQ(Value(configkey::kCheatMode), "0");
    // The missing inputs were inserted as empty values.
    EXPECT_EQ(Value(configkey::kEncryptionKey), "");
    SetConfig(TString(configkey::kEncryptionKey), TString(key));
    EXPECT_EQ(Value(configkey::kCheatMode), "0");
    SetConfig(TString(configkey::kComputerId), TString("PC-1"));
    EXPECT_EQ(Value(configkey::kCheatMode), "1");
    // The mode is worked out afresh on each write and does not stay on: a changed id turns it off
    // again.
    SetConfig(TString(configkey::kComputerId), TString("PC-2"));
    EXPECT_EQ(Value(configkey::kCheatMode), "0");
    // Other keys leave it alone, even a direct write of cheatmode.
    SetConfig(TString(configkey::kCheatMode), TString("1"));
    EXPECT_EQ(Value(configkey::kCheatMode), "1");
}

// The listener is a plain function without captures, so what it hears goes into a global, which
// the test must clear first.
std::vector<std::pair<std::string, std::string>> gHeard;
void Listener(const TString& key, const TString& value) {
    // The listener sees the table as already updated, cheat mode included.
    gHeard.emplace_back(std::string(key.View()), std::string(value.View()) + "/" + Value(configkey::kCheatMode));
}

TEST_F(ConfigLoad, ListenerHearsEveryWriteAfterItIsInstalled) {
    SetConfig(TString("before"), TString("x"));
    gHeard.clear();
    EXPECT_EQ(SetConfigListener(&Listener), nullptr);
    SetConfig(TString("viewportscale"), TString("1.5"));
    SetConfig(TString(configkey::kComputerId), TString("id"));
    EXPECT_EQ(SetConfigListener(nullptr), &Listener);
    SetConfig(TString("after"), TString("y"));
    // The write of computerid also makes cheatmode be derived, yet only the caller's own key is
    // heard. The first entry shows "<absent>" because viewportscale derives nothing.
    const std::vector<std::pair<std::string, std::string>> expected = {{"viewportscale", "1.5/<absent>"},
                                                                       {"computerid", "id/0"}};
    EXPECT_EQ(gHeard, expected);
}

TEST_F(ConfigLoad, KeyNames) {
    struct Case {
        int code;
        const char* name;
    };
    // Function keys run from -100 to -89, so the number is the code plus 101: -95 gives F6. The
    // codes just outside, -101 and -88, have no name. Positive codes are characters written as
    // UTF-8, so 0xE9 becomes two bytes.
    const Case cases[] = {
        {13, "Enter"},        {27, "Escape"},   {9, "Tab"},         {8, "Backspace"},
        {-128, "Up"},         {-127, "Down"},   {-126, "Left"},     {-125, "Right"},
        {-124, "Paste"},      {-123, "PageUp"}, {-122, "PageDown"}, {-121, "ShiftKey"},
        {-120, "ControlKey"}, {-119, "AltKey"}, {-1, "Delete"},     {-100, "F1"},
        {-95, "F6"},          {-89, "F12"},     {'A', "A"},         {'7', "7"},
        {' ', " "},           {36, "$"},        {0xE9, "\xC3\xA9"}, {-88, ""},
        {-101, ""},           {0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(GetKeyName(c.code).View()), c.name) << c.code;
}

TEST_F(ConfigLoad, CommandLineIsOneStringWithQuotedBlanks) {
    struct Case {
        std::vector<const char*> args;
        const char* line;
    };
    // The program name is dropped and an empty argument adds nothing. An argument with a space or
    // tab is quoted from just after its first '=', or as a whole if it has none: "options=a=1 b"
    // becomes options="a=1 b".
    const Case cases[] = {
        {{"game"}, ""},
        {{"game", "--multiple", "-url=http://x/y"}, "--multiple -url=http://x/y"},
        {{"game", "-wd=/my games/x", "--cheat"}, "-wd=\"/my games/x\" --cheat"},
        {{"game", "two words"}, "\"two words\""},
        {{"game", "options=a=1 b", "x"}, "options=\"a=1 b\" x"},
        {{"game", "tab\there"}, "\"tab\there\""},
        {{"game", ""}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(BuildCommandLine(static_cast<int>(c.args.size()), c.args.data()).View()), c.line)
            << c.line;

    SetCommandLine(TString("--stringtest"));
    EXPECT_EQ(std::string(GetCommandLine().View()), "--stringtest");
    SetCommandLine(TString());
}

TEST_F(ConfigLoad, SwitchesAreFoundAnywhereCaseSensitively) {
    const TString line("--multiple -wd=\"/my games/x\" -url=http://h/p?a --cheat=abc more x-wnd=12");
    struct Case {
        const char* name;
        int skip;
        bool found;
        const char* value;
    };
    // The skip is the number of characters between the name and its value: 1 steps over the '=' in
    // "--cheat=abc". A quoted value runs to its closing quote, spaces included.
    const Case cases[] = {
        {"--multiple", 0, true, ""},      {"--Multiple", 0, false, ""},
        {"-wd=", 0, true, "/my games/x"}, {"-url=", 0, true, "http://h/p?a"},
        {"--cheat", 1, true, "abc"},      {"-wnd=", 0, true, "12"},  // inside another argument
        {"-pq=", 0, false, ""},           {"more", 0, true, ""},     // the value runs to the next space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasSwitch(line, c.name), c.found) << c.name;
        // Preset to the opposite of the expected result, so the call has to write the flag both
        // when it finds the switch and when it doesn't.
        bool found = !c.found;
        EXPECT_EQ(std::string(GetSwitchValue(line, c.name, c.skip, &found).View()), c.value) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }
    // A switch at the very end, and an unclosed quote.
    EXPECT_EQ(std::string(GetSwitchValue(TString("a --cheat"), "--cheat", 1).View()), "");
    EXPECT_EQ(std::string(GetSwitchValue(TString("-wd=\"open end"), "-wd=").View()), "open end");
}

TEST_F(ConfigLoad, ProgramPathsComeFromTheExecutable) {
    // With a null buffer getcwd allocates the result, so both strings are freed at the end.
    char* before = getcwd(nullptr, 0);
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(InitProgramPaths());
    char* after = getcwd(nullptr, 0);
    const std::string exe = Value(configkey::kExePath);
    const std::string dir = Value(configkey::kProgramDir);
    // InitProgramPaths moves the process into the executable's directory, so the startup directory
    // must be the one from before the call.
    EXPECT_EQ(Value(configkey::kStartupDir), before);
    // Ties the test to the name of the test binary: renaming that target means changing this text.
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "foundation_tests");
    EXPECT_EQ(dir, exe.substr(0, exe.rfind('/') + 1));
    // The stored program directory ends in a slash and getcwd's result does not, hence the one
    // added here.
    EXPECT_EQ(std::string(after) + "/", dir);
    // Goes back to the first directory so that later tests find relative paths unchanged.
    EXPECT_EQ(chdir(before), 0);
    free(before);
    free(after);
}

}  // namespace
}  // namespace CV50
