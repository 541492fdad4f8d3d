// settings.xml loading over hostile bytes: the input is read as the settings
// file, every child of its root becomes a configuration key, and the cheat
// mode is derived from whatever cheatcode and encryptionkey it carries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/pack.h"

using namespace CV50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (InstallConfigReactions(), true);
    (void)installed;

    std::string file(reinterpret_cast<const char*>(data), size);
    file.push_back('\0');  // a memory file needs an address even when empty

    const TString name("fuzz/settings.xml");
    RegisterMemoryFile(name, file.data(), static_cast<unsigned>(size));
    TConfigTable::Instance().Clear();
    LoadConfigFile(name);
    RegisterMemoryFile(name, nullptr, 0);

    // The derived key must exist and be a flag whatever the file held.
    const TString mode = GetConfig(TString(configkey::kCheatMode), TString("0"));
    if (!(mode == TString("0") || mode == TString("1"))) __builtin_trap();
    return 0;
}
