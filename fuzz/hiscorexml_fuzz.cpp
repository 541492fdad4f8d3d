// The hiscore file's XML reader: the input is the text, enciphered and
// checksummed here as the file holds it, so every input reaches the parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/config.h"
#include "engine/foundation/encryption.h"
#include "engine/online/hiscores.h"

using namespace CV50;

namespace {
constexpr char kKey[] = "Zk3qTw8LpX2v";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static THvHiscores* hiscores = [] {
        SetConfig(TString("encryptionkey"), TString(kKey));
        return new THvHiscores(false);
    }();
    static TEncryption* cipher = [] {
        auto* c = new TEncryption();
        c->SetKey(TString(kKey));
        return c;
    }();
    std::vector<uint8_t> file((size / 8 + 1) * 8);
    if (cipher->Encrypt(data, static_cast<int>(size), file.data(), static_cast<int>(file.size()), false) != 0)
        __builtin_trap();
    const uint32_t sum = HiscoreChecksum(file.data(), file.size());
    const uint8_t sumBytes[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)};
    uint8_t check[8];
    if (cipher->Encrypt(sumBytes, 4, check, 8, false) != 0) __builtin_trap();
    file.insert(file.end(), check, check + 8);
    hiscores->LoadFromBytes(file.data(), file.size());
    return 0;
}
