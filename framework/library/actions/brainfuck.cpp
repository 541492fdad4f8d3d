// The brainfuck action and its interpreter.
#include "framework/library/actions/brainfuck.h"

#include <array>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/actions/actionhelpers.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/stringsprite.h"

namespace orvel {

// Runs the tape program held in an element's attribute and puts what it prints into a string
// sprite. The constructor builds the bracket table from the program text, and both are indexed by
// the same positions, so the interpreter must get a program together with its own table. Each
// Execute begins with a zeroed tape and reads its input anew, so nothing carries over between
// runs. The sprite's text changes only after the run has ended, at the program's end or at the
// step cap.
std::vector<uint32_t> BrainfuckJumps(std::u16string_view program) {
    const uint32_t size = uint32_t(program.size());
    std::vector<uint32_t> jumps(size, 0);
    std::vector<uint32_t> open;
    for (uint32_t i = 0; i < size; ++i) {
        if (program[i] == u'[') {
            open.push_back(i);
        } else if (program[i] == u']') {
            if (open.empty()) {
                jumps[i] = 1;
            } else {
                // The innermost open bracket is the match. Both entries point one past the
                // partner: for "[-]" entry 0 becomes 3 and entry 2 becomes 1.
                jumps[i] = open.back() + 1;
                jumps[open.back()] = i + 1;
                open.pop_back();
            }
        }
    }
    for (uint32_t i : open) jumps[i] = size;
    return jumps;
}

BrainfuckRun RunBrainfuck(std::u16string_view program, const std::vector<uint32_t>& jumps, std::string_view input,
                          uint64_t cap) {
    BrainfuckRun run;
    std::array<uint8_t, kBrainfuckTapeSize> tape{};
    uint32_t cell = 0;
    size_t read = 0;
    const size_t size = program.size();
    const char16_t* code = program.data();
    const uint32_t* jump = jumps.data();
    size_t pc = 0;
    uint64_t steps = 0;
    while (pc < size) {
        // The loop condition is tested first, so a program that ends after exactly cap steps is
        // not marked as stopped.
        if (steps == cap) {
            run.stopped = true;
            break;
        }
        ++steps;
        switch (code[pc]) {
            // Cells are unsigned bytes and wrap: 255 plus one gives 0, and 0 minus one gives 255.
            case u'+': ++tape[cell]; break;
            case u'-': --tape[cell]; break;
            case u'>':
                if (cell + 1 < kBrainfuckTapeSize) ++cell;
                break;
            case u'<':
                if (cell > 0) --cell;
                break;
            case u'.': run.output.push_back(char16_t(tape[cell])); break;
            case u',':
                // Once the input is used up the cell keeps its value; no zero is stored to mark
                // the end.
                if (read < input.size()) tape[cell] = uint8_t(input[read++]);
                break;
            case u'[':
                if (tape[cell] == 0) {
                    // The entry is already the next position, so continue must skip the ++pc
                    // below.
                    pc = jump[pc];
                    continue;
                }
                break;
            case u']':
                if (tape[cell] != 0) {
                    pc = jump[pc];
                    continue;
                }
                break;
            default: break;
        }
        ++pc;
    }
    run.steps = steps;
    return run;
}

namespace actions {

Brainfuck::Brainfuck(XmlNode* element) {
    const char* string = element ? element->GetAttributeOr("string", "") : "";
    string_ = ObjectRef(string, sprites::String::TypeId());
    input_.Parse(element ? element->GetAttributeOr("input", "") : "");
    inputString_ = ObjectRef(element ? element->GetAttributeOr("input_string", "") : "", sprites::String::TypeId());
    if (element) element->ReadWideString("program", program_);
    jumps_ = BrainfuckJumps(program_);
}

int Brainfuck::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* out = string_.ResolveTyped(c);
    // The exact type is checked because the static_cast further down relies on it.
    if (!out || out->GetTypeId() != sprites::String::TypeId()) return kActionDone;
    std::string input;
    // A given input_string wins over input, and if it finds no string sprite the program does not
    // run.
    if (inputString_.IsEmpty()) {
        input = input_.Evaluate(c);
    } else {
        Sprite* in = inputString_.ResolveTyped(c);
        if (!in || in->GetTypeId() != sprites::String::TypeId()) return kActionDone;
        std::u16string text;
        static_cast<sprites::String*>(in)->GetText(text);
        input.reserve(text.size());
        // Only the low byte of each unit is kept: U+0141 is read as 0x41, the letter A.
        for (char16_t unit : text) input.push_back(char(uint8_t(unit)));
    }
    const BrainfuckRun run = RunBrainfuck(program_, jumps_, input);
    if (run.stopped) {
        CV50::DebugLog(CV50::FormatArgs("Warning: brainfuck stopped after %u steps", unsigned(run.steps)));
    }
    // The text as made: the text graphic shows "<" and "\" as themselves.
    auto* sprite = static_cast<sprites::String*>(out);
    sprite->SetBaseText(run.output);
    sprite->SetShowKeyText(false);
    return kActionDone;
}

namespace {
// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() { RegisterAction("brainfuck", &CreateActionOf<Brainfuck>); }

const bool gRegistered = (RegisterElements(), true);
}  // namespace

}  // namespace actions
}  // namespace orvel
