// mkclicks: the sample game's sounds, 44100 Hz stereo Ogg Vorbis, the same
// files every run. Into the first folder given: the button click, "click.ogg",
// 80 ms of a decaying two-tone tick with a touch of noise, "pickup.ogg", a
// lower, longer one for the room's key, and the lights' "ding.ogg", a longer
// ringing two-tone note. Into the second,
// when given: the music loops "title_theme.ogg" and "room_theme.ogg" (4 s
// each: a soft held three-note chord, every partial a whole number of
// cycles, under a tune of eight plucked notes of the chord's own notes an
// octave or two up, each dying away within its half second, so the loops
// join without a seam; the two use different notes) and the one-shot "chime.ogg".

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

struct TClick {
    const char* file;
    double seconds;
    double low, high;  // Hz
    double decay;      // per second
    float level;
};

// Interleaved float samples in -1..1.
std::vector<float> Render(const TClick& click) {
    const int frames = static_cast<int>(click.seconds * kRate);
    std::vector<float> pcm(static_cast<size_t>(frames) * kChannels);
    uint32_t seed = 0x2545F491u;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / double(1u << 24)) * 2.0 - 1.0;
        // A 2 ms attack keeps the start from popping.
        const double attack = std::min(1.0, t / 0.002);
        const double envelope = attack * std::exp(-click.decay * t);
        const double tone = 0.6 * std::sin(2.0 * M_PI * click.high * t) + 0.3 * std::sin(2.0 * M_PI * click.low * t);
        const double v = click.level * envelope * (tone + 0.1 * noise);
        for (int c = 0; c < kChannels; ++c) pcm[static_cast<size_t>(i) * kChannels + c] = static_cast<float>(v);
    }
    return pcm;
}

// A chord of whole-hertz partials held for `seconds` (a whole number of seconds
// loops seamlessly), or, with decay > 0, struck and dying away.
struct TChord {
    const char* file;
    double seconds;
    double partials[3];
    double decay;
    float level;
};

std::vector<float> Render(const TChord& chord) {
    const int frames = static_cast<int>(chord.seconds * kRate);
    std::vector<float> pcm(static_cast<size_t>(frames) * kChannels);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (double f : chord.partials) v += std::sin(2.0 * M_PI * f * t);
        double envelope = 1.0;
        if (chord.decay > 0.0) envelope = std::min(1.0, t / 0.005) * std::exp(-chord.decay * t);
        v *= chord.level * envelope / 3.0;
        for (int c = 0; c < kChannels; ++c) pcm[static_cast<size_t>(i) * kChannels + c] = static_cast<float>(v);
    }
    return pcm;
}

// A music loop: a held chord (whole-hertz partials over a whole number of
// seconds) and a tune of plucked notes, one every half second, each with a
// touch of its octave and a short fade at its end so that nothing sounds at
// the loop's seam but the chord.
struct TTune {
    const char* file;
    double partials[3];  // the held chord
    double notes[8];     // the tune, in order
};

std::vector<float> Render(const TTune& tune) {
    constexpr double kStep = 0.5;  // seconds a note
    constexpr double kChordLevel = 0.3, kNoteLevel = 0.35;
    const int noteFrames = static_cast<int>(kStep * kRate);
    const int frames = noteFrames * 8;
    std::vector<float> pcm(static_cast<size_t>(frames) * kChannels);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double chord = 0.0;
        for (double f : tune.partials) chord += std::sin(2.0 * M_PI * f * t);
        const double f = tune.notes[i / noteFrames];
        const double u = static_cast<double>(i % noteFrames) / kRate;  // time into the note
        const double end = kStep - u;
        const double envelope = std::min(1.0, u / 0.005) * std::exp(-5.0 * u) * std::min(1.0, end / 0.02);
        const double note = std::sin(2.0 * M_PI * f * u) + 0.25 * std::sin(4.0 * M_PI * f * u);
        const double v = kChordLevel * chord / 3.0 + kNoteLevel * envelope * note / 1.25;
        for (int c = 0; c < kChannels; ++c) pcm[static_cast<size_t>(i) * kChannels + c] = static_cast<float>(v);
    }
    return pcm;
}

bool WritePages(std::FILE* out, ogg_stream_state& os, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) != 0 : ogg_stream_pageout(&os, &page) != 0) {
        if (std::fwrite(page.header, 1, page.header_len, out) != static_cast<size_t>(page.header_len)) return false;
        if (std::fwrite(page.body, 1, page.body_len, out) != static_cast<size_t>(page.body_len)) return false;
    }
    return true;
}

bool Encode(const std::vector<float>& pcm, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "mkclicks: cannot write %s\n", path.c_str());
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, kChannels, kRate, 0.5f) != 0) {
        std::fprintf(stderr, "mkclicks: the encoder refuses the format\n");
        vorbis_info_clear(&vi);
        std::fclose(out);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "mkclicks");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    bool ok = WritePages(out, os, true);

    const size_t frames = pcm.size() / kChannels;
    size_t done = 0;
    bool eos = false;
    while (ok && !eos) {
        const size_t n = std::min<size_t>(1024, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                for (int c = 0; c < kChannels; ++c) buffer[c][i] = pcm[(done + i) * kChannels + c];
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        while (ok && vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (ok && vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                ok = WritePages(out, os, false);
                if (packet.e_o_s) eos = true;
            }
        }
    }
    if (ok) ok = WritePages(out, os, true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "mkclicks: writing %s failed\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: mkclicks <waves folder> [<streams folder>]\n");
        return 2;
    }
    const TClick clicks[] = {
        {"click.ogg", 0.08, 900.0, 2400.0, 60.0, 0.7f},
        // The room's key taken up: lower and longer than the click.
        {"pickup.ogg", 0.25, 520.0, 1320.0, 14.0, 0.6f},
        // The lights' cell lit by a beam: a bell-like ding ringing out over 0.6 s.
        {"ding.ogg", 0.6, 1320.0, 2640.0, 6.0, 0.5f},
    };
    for (const TClick& click : clicks) {
        if (!Encode(Render(click), std::string(argv[1]) + "/" + click.file)) return 1;
    }
    if (argc < 3) return 0;
    // The title in C major, the room in G major, lower; neither tune touches the other's chord notes.
    const TTune tunes[] = {
        {"title_theme.ogg", {262.0, 330.0, 392.0}, {524.0, 660.0, 784.0, 660.0, 1048.0, 784.0, 660.0, 784.0}},
        {"room_theme.ogg", {196.0, 247.0, 294.0}, {494.0, 588.0, 784.0, 588.0, 494.0, 588.0, 988.0, 784.0}},
    };
    for (const TTune& tune : tunes) {
        if (!Encode(Render(tune), std::string(argv[2]) + "/" + tune.file)) return 1;
    }
    const TChord chime = {"chime.ogg", 1.0, {1047.0, 1568.0, 2093.0}, 4.0, 0.6f};
    return Encode(Render(chime), std::string(argv[2]) + "/" + chime.file) ? 0 : 1;
}
