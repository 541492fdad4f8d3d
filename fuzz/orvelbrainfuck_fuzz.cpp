// brainfuck against a plain scanning interpreter: the first byte splits the
// rest into a program and an input; both run with the same step cap and must
// agree on the output, the steps taken and whether the cap stopped them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/library/actions/brainfuck.h"

using namespace orvel;

namespace {

constexpr uint64_t kCap = 200000;

// Each bracket scans for its partner as it is reached, counting nesting.
BrainfuckRun Scan(std::u16string_view program, std::string_view input, uint64_t cap) {
    BrainfuckRun run;
    std::array<uint8_t, kBrainfuckTapeSize> tape{};
    size_t cell = 0, read = 0, pc = 0;
    const size_t size = program.size();
    while (pc < size) {
        if (run.steps == cap) {
            run.stopped = true;
            break;
        }
        ++run.steps;
        const char16_t c = program[pc];
        if (c == u'+') {
            ++tape[cell];
        } else if (c == u'-') {
            --tape[cell];
        } else if (c == u'>') {
            if (cell + 1 < kBrainfuckTapeSize) ++cell;
        } else if (c == u'<') {
            if (cell > 0) --cell;
        } else if (c == u'.') {
            run.output.push_back(char16_t(tape[cell]));
        } else if (c == u',') {
            if (read < input.size()) tape[cell] = uint8_t(input[read++]);
        } else if (c == u'[' && tape[cell] == 0) {
            size_t depth = 1, at = pc;
            while (depth > 0 && ++at < size) {
                if (program[at] == u'[') ++depth;
                if (program[at] == u']') --depth;
            }
            pc = at < size ? at + 1 : size;
            continue;
        } else if (c == u']' && tape[cell] != 0) {
            size_t depth = 1, at = pc;
            while (depth > 0 && at > 0) {
                --at;
                if (program[at] == u']') ++depth;
                if (program[at] == u'[') --depth;
            }
            pc = depth == 0 ? at + 1 : 1;
            continue;
        }
        ++pc;
    }
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    std::u16string program;
    // Mostly commands: each byte maps onto the eight, or onto another unit when its top bits say so.
    static const char16_t kUnits[] = u"+-<>.,[]";
    for (size_t i = 1; i < size - split; ++i) {
        const uint8_t b = data[i];
        program.push_back(b >= 0xF0 ? char16_t(b) : kUnits[b % 8]);
    }
    const std::string input(reinterpret_cast<const char*>(data) + size - split, split);
    const BrainfuckRun fast = RunBrainfuck(program, BrainfuckJumps(program), input, kCap);
    const BrainfuckRun plain = Scan(program, input, kCap);
    if (fast.output != plain.output || fast.steps != plain.steps || fast.stopped != plain.stopped) std::abort();
    return 0;
}
