// Sound speed: refilling one output half from a streamed Ogg through the data
// source and the playlist against a bare vorbisfile read loop, and mixing one
// second of 16 playing buffers with the SDL backend's mixer against a bare
// summing loop with the same gains and saturation.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/sound/out/sdlsoundout.h"
#include "engine/sound/sounddatasource.h"
#include "engine/sound/soundspooler.h"
#include "tests/engine/sound/oggtone.h"

namespace {

using namespace CV50;

// Compares two stages of sound output with plain loops that do the same job. The refill pair
// decodes one temporary Ogg file, written on first use and removed at exit; each keeps its decoder
// open across iterations, so opening is not timed. The mixing pair builds equal inputs and walks
// through them in chunks, leaving samples in an output buffer that the next chunk overwrites. This
// constant is the bytes per refill: as 16-bit stereo it holds 65,536 frames, about 1.49 seconds at
// 44100 Hz.
constexpr uint32_t kHalf = 262144;

struct TBenchTone {
    std::string path;
    TBenchTone() {
        // A writable array, because mkdtemp puts the name it chose over the X characters in place.
        char pattern[] = "/tmp/hvsoundbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        path = std::string(pattern) + "/tone.ogg";
        const std::vector<uint8_t> ogg = soundtest::EncodeTone(soundtest::TTone{10.0, 44100, 2, 1, -1, 0.4f});
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(ogg.data(), 1, ogg.size(), out);
        std::fclose(out);
    }
    ~TBenchTone() {
        // The file goes first, since rmdir removes only an empty folder.
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

const TBenchTone& Tone() {
    // Made on the first call and destroyed at normal exit, so both refill benchmarks read the same
    // file.
    static TBenchTone tone;
    return tone;
}

void BM_RefillHalfThroughSpooler(benchmark::State& state) {
    boost::shared_ptr<TOggDataSource> source(new TOggDataSource());
    if (!source->Open(TString(("::" + Tone().path).c_str()), true)) {
        state.SkipWithError("the tone does not open");
        return;
    }
    TSoundSpooler spooler(nullptr, source);
    std::vector<uint8_t> half(kHalf);
    for (auto _ : state) {
        spooler.Fill(kHalf, half.data(), true);
        benchmark::DoNotOptimize(half.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kHalf);
}
BENCHMARK(BM_RefillHalfThroughSpooler)->Unit(benchmark::kMillisecond);

void BM_RefillHalfBareOvRead(benchmark::State& state) {
    OggVorbis_File vf;
    if (ov_fopen(Tone().path.c_str(), &vf) != 0) {
        state.SkipWithError("the tone does not open");
        return;
    }
    std::vector<uint8_t> half(kHalf);
    for (auto _ : state) {
        uint32_t got = 0;
        int link = 0;
        while (got < kHalf) {
            // ov_read hands back at most one decoded packet, often far less than asked for, so the
            // loop repeats until the half is full. The arguments 0, 2, 1 ask for little-endian,
            // 16-bit, signed samples.
            const long n = ov_read(&vf, reinterpret_cast<char*>(half.data() + got), int(kHalf - got), 0, 2, 1, &link);
            if (n <= 0) {
                // At the end of the stream ov_read returns 0; going back to the first sample lets
                // the tone loop within a half.
                ov_pcm_seek(&vf, 0);
                continue;
            }
            got += static_cast<uint32_t>(n);
        }
        benchmark::DoNotOptimize(half.data());
    }
    ov_clear(&vf);
    state.SetBytesProcessed(int64_t(state.iterations()) * kHalf);
}
BENCHMARK(BM_RefillHalfBareOvRead)->Unit(benchmark::kMillisecond);

constexpr int kBuffers = 16;
constexpr size_t kChunkFrames = 1024;
constexpr size_t kSecondFrames = 44100;

struct TMixInputs {
    std::vector<std::vector<int16_t>> buffers;
    std::vector<float> gains;
    TMixInputs() {
        for (int b = 0; b < kBuffers; ++b) {
            buffers.push_back(soundtest::MakePcm(kSecondFrames, 2, 44100 - b * 1000));
            // Volumes run from 0 down to -4500 in steps of 300, turned into gains once, outside
            // the timed loops.
            gains.push_back(snd::GainOfVolume(-b * 300));
        }
    }
};

void BM_MixSecondSdlMixer(benchmark::State& state) {
    TMixInputs inputs;
    std::vector<int16_t> out(kChunkFrames * 2);
    std::vector<float> accum(kChunkFrames * 2);
    snd::TMixSource sources[kBuffers];
    for (auto _ : state) {
        for (size_t frame = 0; frame < kSecondFrames; frame += kChunkFrames) {
            // 44100 is no multiple of 1024: after 43 full chunks, 68 frames are left for the last
            // one.
            const size_t n = std::min(kChunkFrames, kSecondFrames - frame);
            // Two interleaved samples make a frame, so the chunk at frame 1024 starts at sample
            // 2048. The pointers move with every chunk and are set again each time.
            for (int b = 0; b < kBuffers; ++b) sources[b] = {inputs.buffers[b].data() + frame * 2, inputs.gains[b]};
            snd::MixSources(out.data(), accum.data(), n * 2, sources, kBuffers);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_MixSecondSdlMixer)->Unit(benchmark::kMillisecond);

void BM_MixSecondBareLoop(benchmark::State& state) {
    TMixInputs inputs;
    std::vector<int16_t> out(kChunkFrames * 2);
    std::vector<float> accum(kChunkFrames * 2);
    for (auto _ : state) {
        for (size_t frame = 0; frame < kSecondFrames; frame += kChunkFrames) {
            const size_t samples = std::min(kChunkFrames, kSecondFrames - frame) * 2;
            // The sums below add to what is there, so the last chunk's must be cleared first.
            std::fill(accum.begin(), accum.begin() + static_cast<long>(samples), 0.0f);
            for (int b = 0; b < kBuffers; ++b) {
                const int16_t* in = inputs.buffers[b].data() + frame * 2;
                const float gain = inputs.gains[b];
                for (size_t i = 0; i < samples; ++i) accum[i] += in[i] * gain;
            }
            for (size_t i = 0; i < samples; ++i) {
                // Sixteen loud buffers can sum far past 16 bits, so the float total is clamped
                // before it is narrowed: 40000 becomes 32767 instead of wrapping to a negative
                // sample.
                out[i] = static_cast<int16_t>(std::lrintf(std::clamp(accum[i], -32768.0f, 32767.0f)));
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_MixSecondBareLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
