// Mounts arbitrary bytes as a pack and reads every entry it enters, whole and
// through seeks: nothing may read outside the file.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/foundation/file.h"
#include "engine/foundation/pack.h"
#include "engine/foundation/vpath.h"

namespace {

// Kept at namespace scope because an atexit handler takes no arguments.
std::string gRoot;

// Goes from the inside out, as rmdir removes only empty folders.
void RemoveFolder() {
    unlink((gRoot + "/assets/fuzz.hvp").c_str());
    rmdir((gRoot + "/assets").c_str());
    rmdir(gRoot.c_str());
}

std::string SetUpFolder() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/hvpackfuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    std::string root = pattern;
    std::string assets = root + "/assets";
    if (mkdir(assets.c_str(), 0700) != 0) abort();
    gRoot = root;
    atexit(RemoveFolder);
    CV50::SetFileProgramFolder(CV50::TString(root.c_str()));
    return assets + "/fuzz.hvp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CV50;
    // The folder is made once per process; later inputs overwrite the same pack file, which "wb"
    // truncates first.
    static const std::string packPath = SetUpFolder();
    FILE* out = std::fopen(packPath.c_str(), "wb");
    if (out == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);

    ResetFileSystem();
    OpenPack(TString("::assets/fuzz.hvp"));
    // A second mount of the same name reuses the slot.
    if (size > 0 && (data[0] & 1)) OpenPack(TString("::assets/fuzz.hvp"));

    TString key;
    char buffer[512];
    int visited = 0;
    // Entries that fail to open also count towards the limit of 64, which bounds the time a pack
    // with many entries can take.
    while (NextMappedFile(TString(""), key, true) && visited++ < 64) {
        TFile file;
        if (!file.Open(key, kFileRead)) continue;
        unsigned long total = 0;
        // Reads until a call returns 0, so a 1200-byte entry should add 512, 512 and 176 and match
        // its Length.
        for (unsigned n; (n = file.Read(buffer, sizeof(buffer))) > 0;) total += n;
        if (total != static_cast<unsigned long>(file.Length())) abort();
        // On a 200-byte entry the seeks aim at 197 and then 100; on a shorter one they can point
        // before its start.
        file.Seek(-3, kSeekEnd);
        file.Read(buffer, 8);
        file.Seek(-100, kSeekCurrent);
        file.UngetChar();
        file.Read(buffer, 2);
    }
    return 0;
}
