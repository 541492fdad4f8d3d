// TString against std::string on the same work: copying, appending, finding and
// indexing by character position.
//
// Copying is constant time (a shared buffer); sequential character indexing
// costs about the same per step whatever the length.
// Per-character appends grow the buffer exactly, so they are reported only.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/foundation/tstring.h"

using CV50::TString;

namespace {

// The letters step by 7 through a cycle of 23, giving 'a', 'h', 'o', 'v', then 'f' because 28 % 23
// is 5. 7 and 23 share no factor, so every letter from 'a' to 'w' turns up before the pattern
// repeats. 'x' and '-' never occur, which the search benchmarks rely on.
std::string AsciiText(size_t n) {
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 7) % 23));
    return s;
}

// Mixed 1- to 4-byte characters; returns the character count through chars.
std::string MixedText(size_t chars) {
    // The pieces are 1, 2, 3, 1 and 4 bytes long, so five characters take 11 bytes. 64 characters
    // make 12 full rounds (132 bytes) and four more pieces (7 bytes), 139 bytes in all.
    static const char* const kPieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "b", "\xF0\x9F\x98\x80"};
    std::string s;
    for (size_t i = 0; i < chars; ++i) s += kPieces[i % 5];
    return s;
}

// --- copy ---

void BM_Copy_TString(benchmark::State& state) {
    // The source is built before the timed loop, so a pass measures only the copy and the release
    // of that copy.
    const TString source(AsciiText(static_cast<size_t>(state.range(0))).c_str());
    for (auto _ : state) {
        TString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
// With the library's default multiplier of 8 the lengths run 16, 64, 512, 4096, 32768, 262144 and
// 1048576.
BENCHMARK(BM_Copy_TString)->Range(16, 1 << 20);

void BM_Copy_StdString(benchmark::State& state) {
    const std::string source = AsciiText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // This copy duplicates the bytes, so its time grows with the length, unlike the shared
        // buffer above.
        std::string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_Copy_StdString)->Range(16, 1 << 20);

// --- append whole strings: one string joined to another ---

void BM_AppendWhole_TString(benchmark::State& state) {
    const TString a(AsciiText(static_cast<size_t>(state.range(0))).c_str());
    const TString b(AsciiText(static_cast<size_t>(state.range(0))).c_str());
    for (auto _ : state) {
        // Each pass starts from a fresh copy of a, so the join is n plus n characters every time
        // instead of growing from pass to pass.
        TString s(a);
        s += b;
        benchmark::DoNotOptimize(s.CStr());
    }
}
BENCHMARK(BM_AppendWhole_TString)->Range(16, 1 << 16);

void BM_AppendWhole_StdString(benchmark::State& state) {
    const std::string a = AsciiText(static_cast<size_t>(state.range(0)));
    const std::string b = AsciiText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string s(a);
        s += b;
        // Handing the data pointer to DoNotOptimize keeps the compiler from dropping the append as
        // unused work.
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_AppendWhole_StdString)->Range(16, 1 << 16);

// --- append 32-byte pieces after reserving the total ---

void BM_AppendReserved_TString(benchmark::State& state) {
    const TString piece(AsciiText(32).c_str());
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TString s;
        // The request covers all the pieces and one byte more: 8 pieces ask for 257. The
        // std::string version asks for the same number, so both start with equal room.
        s.Reserve(static_cast<uint32_t>(count) * 32 + 1);
        for (int i = 0; i < count; ++i) s += piece;
        benchmark::DoNotOptimize(s.CStr());
    }
    // Items are single appends, so the reported rate can be compared between piece counts.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendReserved_TString)->Range(8, 4096);

void BM_AppendReserved_StdString(benchmark::State& state) {
    const std::string piece = AsciiText(32);
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        s.reserve(static_cast<size_t>(count) * 32 + 1);
        for (int i = 0; i < count; ++i) s += piece;
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendReserved_StdString)->Range(8, 4096);

// --- per-character appends (exact growth) ---

void BM_AppendChar_TString(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TString s;
        // AppendChar takes a character code, not a byte; the codes stay within 'a' to 'z', one
        // byte each in UTF-8, to match the push_back version.
        for (int i = 0; i < count; ++i) s.AppendChar('a' + static_cast<uint32_t>(i % 26));
        benchmark::DoNotOptimize(s.CStr());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendChar_TString)->Range(16, 16384);

void BM_AppendChar_StdString(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        // std::string grows its buffer by a factor, so the cost of a push_back stays constant on
        // average however many there are.
        for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendChar_StdString)->Range(16, 16384);

// --- find a word placed at the end of the text ---

const char kNeedle[] = "needle-in-text";

// The generated letters hold no 'x' or '-', so the needle can match only at the end and the search
// has to cross the whole text.
void BM_Find_TString(benchmark::State& state) {
    const TString hay((AsciiText(static_cast<size_t>(state.range(0))) + kNeedle).c_str());
    const TString needle(kNeedle);
    for (auto _ : state) benchmark::DoNotOptimize(hay.Find(needle));
    // The rate counts the generated text only; the 14 bytes of the needle are left out, here and
    // in the std::string version.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Find_TString)->Range(64, 1 << 16);

void BM_Find_StdString(benchmark::State& state) {
    const std::string hay = AsciiText(static_cast<size_t>(state.range(0))) + kNeedle;
    const std::string needle(kNeedle);
    for (auto _ : state) benchmark::DoNotOptimize(hay.find(needle));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Find_StdString)->Range(64, 1 << 16);

// Non-ASCII text: candidates have to be mapped back to character indexes.
void BM_FindMixed_TString(benchmark::State& state) {
    const TString hay((MixedText(static_cast<size_t>(state.range(0))) + kNeedle).c_str());
    const TString needle(kNeedle);
    for (auto _ : state) benchmark::DoNotOptimize(hay.Find(needle));
    // Characters are counted instead of bytes, since the two differ here: 64 characters are 139
    // bytes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindMixed_TString)->Range(64, 1 << 16);

void BM_FindMixed_StdString(benchmark::State& state) {
    const std::string hay = MixedText(static_cast<size_t>(state.range(0))) + kNeedle;
    const std::string needle(kNeedle);
    // This search answers with a byte offset, 139 for 64 characters, and so has no mapping to
    // characters to pay for.
    for (auto _ : state) benchmark::DoNotOptimize(hay.find(needle));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindMixed_StdString)->Range(64, 1 << 16);

// --- character indexing: every character in turn ---

void BM_CharAtSequential_TString(benchmark::State& state) {
    const TString s(MixedText(static_cast<size_t>(state.range(0))).c_str());
    const int n = s.Length();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < n; ++i) sum += s.CharAt(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CharAtSequential_TString)->Range(64, 1 << 16);

void BM_CharAtBackward_TString(benchmark::State& state) {
    const TString s(MixedText(static_cast<size_t>(state.range(0))).c_str());
    const int n = s.Length();
    for (auto _ : state) {
        uint32_t sum = 0;
        // The index must be signed: the loop ends when it falls below 0. Walking from the end
        // shows what a step back costs next to a step forward.
        for (int i = n - 1; i >= 0; --i) sum += s.CharAt(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CharAtBackward_TString)->Range(64, 1 << 16);

// std::string holds no character index: the same work is a walk from the start.
void BM_CharAtSequential_StdString(benchmark::State& state) {
    const std::string s = MixedText(static_cast<size_t>(state.range(0)));
    const int n = CV50::Utf8Length(s.c_str());
    for (auto _ : state) {
        uint32_t sum = 0;
        // Utf8ByteCount turns the character index into a byte offset before one character is
        // decoded. As the walk restarts for each index, 64 characters cost 0 + 1 + ... + 63 = 2016
        // steps a pass.
        for (int i = 0; i < n; ++i) sum += CV50::Utf8Decode(s.c_str() + CV50::Utf8ByteCount(s.c_str(), i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// The range stops at 4096 because the work grows with the square of the length.
BENCHMARK(BM_CharAtSequential_StdString)->Range(64, 4096);

// Byte indexing of ASCII text: the floor for one step.
void BM_ByteIndex_StdString(benchmark::State& state) {
    const std::string s = AsciiText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        uint32_t sum = 0;
        // The cast keeps a byte from being sign-extended where char is signed.
        for (size_t i = 0; i < s.size(); ++i) sum += static_cast<unsigned char>(s[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ByteIndex_StdString)->Range(64, 1 << 16);

}  // namespace

// This expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
