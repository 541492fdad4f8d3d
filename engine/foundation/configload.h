#pragma once
// Filling and watching the configuration: settings.xml, the program paths,
// the reactions to writes (cheat mode, the platform's listener), key names and
// the command line with its switch search.

#include "engine/foundation/config.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

// The settings file read at start-up (relative to the program folder).
inline constexpr char kSettingsFile[] = "::assets/settings.xml";

// The first call of the program: makes the calling thread engine thread 0,
// installs the write reactions, sets the program paths (the program folder
// becomes the working folder) and loads kSettingsFile.
void LoadConfig();

// Every child element of the document's root becomes a key (SetConfig with the
// element's name and the text of its first child when that is text, else the
// empty text), after UpdateCheatMode. False, with no message, when the file is
// missing or does not parse.
bool LoadConfigFile(const TString& name);

// exepath (from /proc/self/exe), programdir (exepath through its last "/") and
// startupdir (the working folder at start); the program folder then becomes
// the working folder. Returns false when the program path cannot be read.
bool InitProgramPaths();

// Re-derives cheatmode from cheatcode, encryptionkey and computerid: "1" only
// when cheatcode decrypts (under encryptionkey) to a non-empty text equal to
// computerid; anything else, a malformed cheat code included, gives "0".
// Writes go straight into the table, without reactions.
void UpdateCheatMode();

// Installs the reactions SetConfig runs after each write (LoadConfig does this).
void InstallConfigReactions();

// The platform's reaction to every write, installed by the application object
// once it holds its platform and removed (null) before the platform goes.
using ConfigListener = void (*)(const TString& key, const TString& value);
ConfigListener SetConfigListener(ConfigListener listener);

// Engine key codes that are not their own character.
enum EngineKeyCode : int {
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyEnter = 13,
    kKeyEscape = 27,
    kKeyUp = -128,
    kKeyDown = -127,
    kKeyLeft = -126,
    kKeyRight = -125,
    kKeyPaste = -124,
    kKeyPageUp = -123,
    kKeyPageDown = -122,
    kKeyShift = -121,
    kKeyControl = -120,
    kKeyAlt = -119,
    kKeyF1 = -100,
    kKeyF12 = -89,
    kKeyDelete = -1,
};

// "Enter", "Up", "F1"... or the one-character text of the code point (empty
// for a code that is no character).
TString GetKeyName(int code);

// The command line as one text: the arguments after the program name joined by
// single spaces; an argument holding white space is quoted after its first "="
// (-wd="/my games/x"), or whole when it has none.
TString BuildCommandLine(int argc, const char* const* argv);
// The process's command line (empty until set at start-up).
void SetCommandLine(const TString& commandLine);
TString GetCommandLine();

// Switches are found by a case-sensitive search anywhere in the command line.
bool HasSwitch(const TString& commandLine, const char* name);
// The text after the switch (skipping skip further bytes) up to the next space;
// a value that begins with a double quote runs to the closing quote, quotes
// removed. found (optional) tells whether the switch occurs at all.
TString GetSwitchValue(const TString& commandLine, const char* name, int skip = 0, bool* found = nullptr);

}  // namespace CV50
