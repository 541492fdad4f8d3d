/*
 * Makes interleaved cosine samples and encodes them with libvorbisenc into an Ogg Vorbis stream
 * held in memory. EncodeTone takes its input from MakePcm, feeds it to the encoder in chunks, and
 * turns the resulting blocks into packets and the packets into pages. Claimed rates and lengths
 * are written over the encoder's own bytes, so the audio itself keeps its real rate and length.
 */
#include "tests/engine/sound/oggtone.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace CV50::soundtest {

namespace {

// Copies at once, because libogg owns the memory a page points to and reuses it on later calls.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<int16_t> MakePcm(uint32_t frames, int channels, int rate) {
    std::vector<int16_t> pcm(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double f = 220.0 * (c + 1);
            // Values stay within -11500 to 12500, so the cast cannot overflow. Frame 0 gives 12500
            // on channel 0 and about 11964 on channel 1.
            pcm[size_t(i) * channels + c] =
                static_cast<int16_t>(12000.0 * std::cos(2.0 * M_PI * f * i / rate + 0.3 * c) + 500.0);
        }
    }
    return pcm;
}

std::vector<uint8_t> EncodeTone(const TTone& tone) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, tone.channels, tone.rate, tone.quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, tone.serial);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    // Patched before ogg_stream_packetin copies the packet, so the page checksum covers the
    // claimed rate.
    if (tone.claimedRate > 0) {
        // "\x01vorbis", the version (4 bytes), the channels (1 byte), then the rate.
        for (int b = 0; b < 4; ++b) header.packet[12 + b] = static_cast<unsigned char>(tone.claimedRate >> (8 * b));
    }
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    // Flushing forces the three headers out, so audio starts on a fresh page as Vorbis in Ogg
    // requires.
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

    const auto frames = static_cast<uint32_t>(std::lround(tone.seconds * tone.rate));
    const std::vector<int16_t> pcm = MakePcm(frames, tone.channels, tone.rate);
    uint32_t done = 0;
    bool eos = false;
    while (!eos) {
        // 10000 frames go in as 4096, 4096 and 1808; the next n is 0, which tells the encoder the
        // stream has ended and leads to the page that stops the loop.
        const uint32_t n = std::min<uint32_t>(4096, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (uint32_t i = 0; i < n; ++i) {
                for (int c = 0; c < tone.channels; ++c) {
                    buffer[c][i] = pcm[size_t(done + i) * tone.channels + c] / 32768.0f;
                }
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    if (ogg_page_eos(&page)) {
                        eos = true;
                        // The granule position is bytes 6 to 13, low byte first. The checksum
                        // covers them, so it is redone before the page is copied.
                        if (tone.claimedFrames >= 0) {
                            for (int b = 0; b < 8; ++b) {
                                page.header[6 + b] = static_cast<unsigned char>(tone.claimedFrames >> (8 * b));
                            }
                            ogg_page_checksum_set(&page);
                        }
                    }
                    AppendPage(out, page);
                }
            }
        }
    }
    // The vorbis_info goes last, since the encoder state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace CV50::soundtest
