// A test local hiscore server: notes each call in the file HV_PLUGIN_LOG names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The file is opened and closed for each line, so a note is complete when the call returns.
// Without the variable nothing is noted.
void Note(const std::string& text) {
    const char* path = std::getenv("HV_PLUGIN_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(text.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

}  // namespace

// The number only has to be recognisable: it comes back as the server argument and shows up in the
// notes.
extern "C" int32_t HiscoreServer_CreateLocalServer() {
    Note("create");
    return 77;
}

// Two modes and one medal give "info 77 game key modes a b medals c". A count of 0 leaves just the
// word.
extern "C" void HiscoreServer_SetServerInfo(int32_t server, const char* gameId, const char* key, const char** modes,
                                            int modeCount, const char** medals, int medalCount) {
    std::string line = "info " + std::to_string(server) + " " + gameId + " " + key + " modes";
    for (int i = 0; i < modeCount; ++i) line += std::string(" ") + modes[i];
    line += " medals";
    for (int i = 0; i < medalCount; ++i) line += std::string(" ") + medals[i];
    Note(line);
}

extern "C" void HiscoreServer_LoadServerDefFile(int32_t server) { Note("deffile " + std::to_string(server)); }
