// Reads arbitrary bytes as an old Metakit storage and visits every value it
// gives, blocked views unblocked: nothing may read outside the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/foundation/metakit.h"

namespace {

size_t Visit(const CV50::TMetakitView& view, int depth) {
    if (depth > 16) abort();  // the reader bounds nesting well below this
    size_t total = 0;
    CV50::TMetakitView flat;
    if (view.Find("_B", 'V') >= 0 && view.Unblock(&flat)) {
        total += Visit(flat, depth + 1);
    }
    const auto& properties = view.Properties();
    for (int row = 0; row < view.Rows(); ++row) {
        for (size_t p = 0; p < properties.size(); ++p) {
            const int i = static_cast<int>(p);
            if (properties[p].type == 'V') {
                total += Visit(view.Sub(i, row), depth + 1);
            } else {
                const std::string_view bytes = view.Bytes(i, row);
                for (char c : bytes) total += static_cast<unsigned char>(c);
                total += static_cast<size_t>(view.Int(i, row));
            }
        }
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CV50::TMetakitReader reader;
    if (reader.Read(data, size)) {
        volatile size_t sink = Visit(reader.Root(), 0);
        (void)sink;
    } else if (reader.Error().empty()) {
        abort();  // a failure always says why
    }
    return 0;
}
