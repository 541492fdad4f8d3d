/*
 * Fills the configuration table at start-up and handles the command line text. LoadConfig drives
 * the order: it installs the write reactions, records the program paths and changes the working
 * folder, then reads the settings file through SetConfig. Each such write comes back to
 * OnConfigWritten, which re-derives the cheat mode when one of its three inputs changed and then
 * tells the platform listener. The command line is built once as a single text, kept under a
 * mutex, and searched by the switch functions, which work on whatever text they are handed.
 */
#include "engine/foundation/configload.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/foundation/collate.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/format.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/vpath.h"
#include "engine/foundation/xmldoc.h"

namespace CV50 {

namespace {

// Atomic, so the listener can be swapped on one thread while another thread is writing
// configuration values.
std::atomic<ConfigListener> gListener{nullptr};

std::mutex gCommandLineMutex;
TString gCommandLine;

bool IsCheatKey(const TString& key) {
    std::string_view k = key.View();
    return k == configkey::kEncryptionKey || k == configkey::kCheatCode || k == configkey::kComputerId;
}

// The cheat mode is brought up to date before the listener runs, so a listener that reads it sees
// the value matching this write.
void OnConfigWritten(const TString& key, const TString& value) {
    if (IsCheatKey(key)) UpdateCheatMode();
    // The pointer is loaded once into a local, so the null test and the call use the same listener
    // even if it is replaced in between.
    if (ConfigListener listener = gListener.load()) listener(key, value);
}

}  // namespace

void InstallConfigReactions() { SetConfigReaction(&OnConfigWritten); }

// Returns the listener that was installed before, so a caller can put it back.
ConfigListener SetConfigListener(ConfigListener listener) { return gListener.exchange(listener); }

void UpdateCheatMode() {
    TConfigTable& table = TConfigTable::Instance();
    const TString code = table.GetOrInsertEmpty(TString(configkey::kCheatCode));
    const TString key = table.GetOrInsertEmpty(TString(configkey::kEncryptionKey));
    bool cheat = false;
    // Both texts must be present: TEncryption replaces an empty key text with the default one, so
    // without this test a code would be decrypted under a key nobody configured.
    if (code.NotEmpty() && key.NotEmpty()) {
        TEncryption encryption;
        encryption.SetKey(key);
        const TString plain = encryption.DecryptString(code);
        // A cheat code that decrypts to nothing must not match an absent computer id.
        cheat = plain.NotEmpty() && plain == table.Get(TString(configkey::kComputerId), TString(""));
    }
    table.Set(TString(configkey::kCheatMode), TString(cheat ? "1" : "0"));
}

bool LoadConfigFile(const TString& name) {
    TiXmlDocument doc;
    if (!LoadXmlDocument(doc, name)) return false;
    UpdateCheatMode();
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr) return true;
    // Only element children are visited, in document order, so when a name occurs twice the later
    // element is written last. An empty root or a missing one still counts as a successful load.
    for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const TiXmlNode* first = e->FirstChild();
        const TiXmlText* text = first != nullptr ? first->ToText() : nullptr;
        SetConfig(TString(e->Value()), TString(text != nullptr ? text->Value() : ""));
    }
    return true;
}

bool InitProgramPaths() {
    const TString exePath = FileProgramPath();
    if (exePath.IsEmpty()) return false;
    std::string_view view = exePath.View();
    // The slash is kept in the folder: "/opt/game/run" has its last slash at 9, so the first 10
    // characters, "/opt/game/", are taken.
    size_t slash = view.rfind('/');
    const TString programDir =
        slash == std::string_view::npos ? exePath : TString::FromBytes(view.substr(0, slash + 1));

    // Must be read before the chdir below, which would otherwise make it the program folder. With
    // a null buffer getcwd allocates the text itself, hence the free; on failure the value stays
    // empty.
    TString startupDir("");
    if (char* cwd = getcwd(nullptr, 0)) {
        startupDir = TString(cwd);
        free(cwd);
    }
    if (chdir(programDir.CStr()) != 0) {
        // The working folder stays; assets are then looked up from there.
    }
    SetConfig(TString(configkey::kExePath), exePath);
    SetConfig(TString(configkey::kProgramDir), programDir);
    SetConfig(TString(configkey::kStartupDir), startupDir);
    return true;
}

void LoadConfig() {
    RegisterThreadIndex();
    // Text comparison finds the optional collation library on first use.
    SetCollateLookup(&LookupCollateCompare);
    // The reactions come before the first SetConfig, and the paths before the settings file, whose
    // name is relative to the program folder.
    InstallConfigReactions();
    InitProgramPaths();
    LoadConfigFile(TString(kSettingsFile));
}

TString GetKeyName(int code) {
    switch (code) {
        case kKeyEnter: return TString("Enter");
        case kKeyEscape: return TString("Escape");
        case kKeyTab: return TString("Tab");
        case kKeyBackspace: return TString("Backspace");
        case kKeyUp: return TString("Up");
        case kKeyDown: return TString("Down");
        case kKeyLeft: return TString("Left");
        case kKeyRight: return TString("Right");
        case kKeyPaste: return TString("Paste");
        case kKeyPageUp: return TString("PageUp");
        case kKeyPageDown: return TString("PageDown");
        case kKeyShift: return TString("ShiftKey");
        case kKeyControl: return TString("ControlKey");
        case kKeyAlt: return TString("AltKey");
        case kKeyDelete: return TString("Delete");
        default: break;
    }
    // The function keys are consecutive negative codes, so the number is the distance from F1 plus
    // one: -98 gives -98 + 100 + 1 = 3, "F3". This has to precede the test for codes of zero or
    // less.
    if (code >= kKeyF1 && code <= kKeyF12) return FormatArgs("F%d", code - kKeyF1 + 1);
    if (code <= 0) return TString("");
    TString name = TString::FromChar(static_cast<uint32_t>(code));
    return name.IsEmpty() ? TString("") : name;
}

TString BuildCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (i > 1) line.push_back(' ');
        if (arg.find_first_of(" \t\r\n\v\f") == std::string_view::npos) {
            line.append(arg);
            continue;
        }
        // Quote after the first "=" so that "-wd=" still matches as a switch.
        size_t eq = arg.find('=');
        // For -wd=/my games/x the "=" is at 3, so split is 4 and the result is -wd="/my games/x".
        // Without "=" split is 0 and the quote opens the argument.
        size_t split = eq == std::string_view::npos ? 0 : eq + 1;
        line.append(arg.substr(0, split));
        line.push_back('"');
        line.append(arg.substr(split));
        line.push_back('"');
    }
    return TString::FromBytes(line.data(), line.size());
}

void SetCommandLine(const TString& commandLine) {
    std::lock_guard lock(gCommandLineMutex);
    gCommandLine = commandLine;
}

TString GetCommandLine() {
    std::lock_guard lock(gCommandLineMutex);
    return gCommandLine.IsEmpty() ? TString("") : gCommandLine;
}

bool HasSwitch(const TString& commandLine, const char* name) {
    return name != nullptr && commandLine.View().find(name) != std::string_view::npos;
}

TString GetSwitchValue(const TString& commandLine, const char* name, int skip, bool* found) {
    std::string_view line = commandLine.View();
    size_t at = name != nullptr ? line.find(name) : std::string_view::npos;
    if (found != nullptr) *found = at != std::string_view::npos;
    if (at == std::string_view::npos) return TString("");
    // A negative skip counts as 0. A switch at the very end of the line gives an empty value
    // although found is true.
    size_t start = at + std::string_view(name).size() + static_cast<size_t>(skip > 0 ? skip : 0);
    if (start >= line.size()) return TString("");
    std::string_view rest = line.substr(start);
    if (rest.front() == '"') {
        // In "/my games/x" with its quotes the closing quote is at 12, so 11 characters from index
        // 1 are returned. Without a closing quote the value runs to the end of the line.
        size_t close = rest.find('"', 1);
        return TString::FromBytes(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return TString::FromBytes(rest.substr(0, rest.find(' ')));
}

}  // namespace CV50
