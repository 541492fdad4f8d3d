// The hiscore file over hostile bytes: checksum, decipher and parse. Whatever
// loads must print into a file that loads again.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/config.h"
#include "engine/online/hiscores.h"

using namespace CV50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static THvHiscores* hiscores = [] {
        SetConfig(TString("encryptionkey"), TString("Zk3qTw8LpX2v"));
        return new THvHiscores(false);
    }();
    if (hiscores->LoadFromBytes(data, size)) {
        const std::vector<uint8_t> again = hiscores->BuildFile();
        if (!hiscores->LoadFromBytes(again.data(), again.size())) __builtin_trap();
    }
    return 0;
}
