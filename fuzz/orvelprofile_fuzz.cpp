// A stored profile from hostile bytes: the input up to its first NUL is the
// record's orvelname, the rest its orvelxml. The profile is loaded, saved,
// loaded again and saved again: the second save must equal the first.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/foundation/config.h"
#include "engine/foundation/prefs.h"
#include "engine/foundation/vpath.h"
#include "framework/state/profile.h"
#include "framework/state/profilestore.h"

using namespace orvel;

namespace {

const CV50::TString kXml("orvelxml");
const CV50::TString kName("orvelname");

void Open() {
    static bool once = [] {
        char pattern[] = "/tmp/orvelprofile_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) __builtin_trap();
        CV50::SetUserFolder(CV50::TString(pattern));
        CV50::SetConfig(CV50::TString(CV50::configkey::kEncryptionKey), CV50::TString("FuzzKey"));
        return true;
    }();
    (void)once;
    InitProfiles();
}

std::string Stored(const CV50::TString& key) {
    CV50::TPrefsDB* db = GetUserPrefs();
    const int n = db->GetBytes(key, nullptr, 0, 0);
    if (n <= 0) return std::string();
    std::string bytes(size_t(n), '\0');
    db->GetBytes(key, bytes.data(), n, 0);
    return bytes;
}

// Loads what is stored and saves it again; the record's text and name.
std::string LoadAndSave() {
    LoadProfiles();
    SaveProfiles();
    return Stored(kXml) + '\n' + Stored(kName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(bytes, 0, size);
    const size_t nameLength = nul != nullptr ? size_t(static_cast<const char*>(nul) - bytes) : 0;
    const size_t xmlStart = nul != nullptr ? nameLength + 1 : 0;
    if (size - xmlStart == 0) return 0;  // an unsaved record is removed, not loaded
    Open();
    CV50::TPrefsDB* db = GetUserPrefs();
    while (db->GetUserCount() > 0) db->RemoveUser(0);
    db->SetInt(CV50::TString("orvelslot"), 0, 0, false);
    db->SetString(kName, CV50::TString::FromBytes(bytes, nameLength), 0, false);
    db->SetBytes(kXml, bytes + xmlStart, int(size - xmlStart), 0, false);
    db->SetInt(CV50::TString("orvelactive"), 0, -1, true);
    const std::string first = LoadAndSave();
    const std::string second = LoadAndSave();
    if (first != second) __builtin_trap();
    ShutdownProfiles();
    return 0;
}
