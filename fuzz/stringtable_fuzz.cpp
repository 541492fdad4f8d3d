// The string table loader over hostile bytes: the input is read as a table
// file (plain, or with a "ZXML" header of its own), or, when its first byte is
// odd, the rest is compressed into a well-formed "ZXML" file first so that the
// row reader is reached through inflation too. Every entry is then looked up.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/pack.h"
#include "engine/foundation/stringtable.h"

using namespace CV50;

namespace {

void PutLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Compressed(const uint8_t* data, size_t size) {
    uLongf packedSize = compressBound(size);
    std::string packed(packedSize, '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, data, size) != Z_OK) return std::string();
    packed.resize(packedSize);
    std::string out = "ZXML";
    PutLe32(out, static_cast<uint32_t>(packed.size()));
    PutLe32(out, static_cast<uint32_t>(size));
    return out + packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file;
    if (size > 0 && (data[0] & 1) != 0)
        file = Compressed(data + 1, size - 1);
    else
        file.assign(reinterpret_cast<const char*>(data), size);
    file.push_back('\0');  // a memory file needs an address even when empty

    const TString name("fuzz/strings.xml");
    RegisterMemoryFile(name, file.data(), static_cast<unsigned>(file.size() - 1));
    TStringTable table;
    table.Load(name);
    RegisterMemoryFile(name, nullptr, 0);

    std::vector<std::pair<TString, TString>> flash;
    table.GetFlashStrings(flash);
    // Parameters of every form: "%%", a reference to a label of the table,
    // a plain text, and a bad "%" form.
    const TString first = table.Entries().empty() ? TString("none") : table.Entries().begin()->first;
    const TString params[4] = {TString("%%"), TString("%") + first + TString("%"), TString("plain"), TString("%x")};
    for (const auto& entry : table.Entries()) {
        table.Lookup(entry.first, 4, params);
        table.Lookup(entry.first, 0, nullptr);
    }
    return 0;
}
