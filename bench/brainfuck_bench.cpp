// brainfuck's interpreter against a bare switch loop over the same program,
// jump table and tape.
//
// BM_Brainfuck runs a nested-loop program of about 9,000,000 steps (under
// the step cap) through RunBrainfuck, as the brainfuck action does;
// BM_BareLoop runs the same program with the same jump table and tape in a
// plain switch with no step count.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/library/actions/brainfuck.h"

namespace {

// 200 x 120 x 122 turns of an innermost loop, printing a byte per middle turn.
std::u16string Program() {
    std::u16string program(200, u'+');
    program += u"[>" + std::u16string(120, u'+');
    program += u"[>" + std::u16string(122, u'+');
    program += u"[-]<.-]<-]";
    return program;
}

std::u16string BareLoop(const std::u16string& program, const std::vector<uint32_t>& jumps) {
    std::array<uint8_t, orvel::kBrainfuckTapeSize> tape{};
    std::u16string output;
    uint32_t cell = 0;
    size_t pc = 0;
    const size_t size = program.size();
    while (pc < size) {
        switch (program[pc]) {
            case u'+': ++tape[cell]; break;
            case u'-': --tape[cell]; break;
            case u'>':
                if (cell + 1 < orvel::kBrainfuckTapeSize) ++cell;
                break;
            case u'<':
                if (cell > 0) --cell;
                break;
            case u'.': output.push_back(char16_t(tape[cell])); break;
            case u'[':
                if (tape[cell] == 0) {
                    pc = jumps[pc];
                    continue;
                }
                break;
            case u']':
                if (tape[cell] != 0) {
                    pc = jumps[pc];
                    continue;
                }
                break;
            default: break;
        }
        ++pc;
    }
    return output;
}

void BM_Brainfuck(benchmark::State& state) {
    const std::u16string program = Program();
    const std::vector<uint32_t> jumps = orvel::BrainfuckJumps(program);
    uint64_t steps = 0;
    for (auto _ : state) {
        orvel::BrainfuckRun run = orvel::RunBrainfuck(program, jumps, "");
        if (run.stopped) state.SkipWithError("the program reached the cap");
        steps = run.steps;
        benchmark::DoNotOptimize(run.output.data());
    }
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_Brainfuck)->Unit(benchmark::kMillisecond);

void BM_BareLoop(benchmark::State& state) {
    const std::u16string program = Program();
    const std::vector<uint32_t> jumps = orvel::BrainfuckJumps(program);
    for (auto _ : state) {
        std::u16string output = BareLoop(program, jumps);
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
