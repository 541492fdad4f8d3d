#pragma once
// The brainfuck action: a program of the eight-command tape language run on a
// 30000-cell tape inside one call, its output shown by a string sprite. The
// brackets jump through a table built once per element. A run stops after
// kBrainfuckStepCap steps, so a program that never ends cannot freeze the
// game: one "Warning:" line, and the output made so far is shown.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel {

class XmlNode;

inline constexpr uint32_t kBrainfuckTapeSize = 30000;
inline constexpr uint64_t kBrainfuckStepCap = 10000000;

// For each bracket the position the program goes on at when it jumps: past
// the matching bracket; an unmatched '[' past the end, an unmatched ']' the
// second unit. Other positions hold 0.
std::vector<uint32_t> BrainfuckJumps(std::u16string_view program);

struct BrainfuckRun {
    std::u16string output;
    uint64_t steps = 0;
    // The cap was reached with the program not at its end.
    bool stopped = false;
};

// Runs the program with its jump table over the input bytes; each unit
// visited is one step.
BrainfuckRun RunBrainfuck(std::u16string_view program, const std::vector<uint32_t>& jumps, std::string_view input,
                          uint64_t cap = kBrainfuckStepCap);

namespace actions {

class Brainfuck : public Action {
public:
    explicit Brainfuck(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
    ValueString input_;
    ObjectRef inputString_;
    std::u16string program_;
    std::vector<uint32_t> jumps_;
};

}  // namespace actions
}  // namespace orvel
