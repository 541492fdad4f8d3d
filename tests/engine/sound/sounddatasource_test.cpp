/*
 * Checks the sources that turn Ogg Vorbis files into 16-bit samples: TOggDataSource, which decodes
 * as it is read, and TMemDataSource, which decodes another source once and keeps the bytes. Tones
 * are encoded on the spot, written to the test folder and compared byte for byte with DecodeAll's
 * output. FindSoundFile settles which file a name means and BuildSoundSource chooses between the
 * two kinds of source. The later tests feed in refused headers, chained and damaged streams and
 * false lengths, where a source must end its data cleanly and report sizes that callers can rely
 * on.
 */
#include "engine/sound/sounddatasource.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "tests/engine/sound/soundtestutil.h"

namespace CV50 {
namespace {

using soundtest::DecodeAll;
using soundtest::EncodeTone;
using soundtest::TTone;

// Adds nothing to the folder fixture; it gives these tests a suite name of their own.
class TSoundDataSourceTest : public soundtest::TSoundFolderTest {};

// Reads the whole source in uneven pieces, then checks random seeks against
// the expected bytes.
void ExpectReadsMatch(TSoundDataSource& source, const std::vector<uint8_t>& expected, uint32_t seed) {
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // next line.
    ASSERT_EQ(source.GetTotalBytes(), expected.size());
    std::vector<uint8_t> got(expected.size() + 64, 0xAB);
    uint32_t position = 0;
    uint32_t piece = 777;
    while (position < expected.size()) {
        // Read may return less than was asked, so the position moves by what came back. The last
        // piece can ask for more than is left and must be cut at the end of the sound.
        const uint32_t n = source.Read(got.data() + position, position, piece);
        ASSERT_GT(n, 0u) << "at " << position;
        position += n;
        // Gives sizes without a pattern: 777, 2333, 7001, 994 and so on. The added 2 keeps a piece
        // from becoming 0, which would make Read return 0 and look like an early end.
        piece = piece * 3 % 20011 + 2;
    }
    EXPECT_EQ(source.Read(got.data(), position, 100), 0u);
    got.resize(expected.size());
    EXPECT_TRUE(got == expected);

    // A fixed seed gives the same positions in each run, so a failure can be repeated.
    std::mt19937 random(seed);
    // Two bytes for each sample of each channel: 4 for stereo, 12 for six channels.
    const uint32_t frame = static_cast<uint32_t>(source.GetChannels()) * 2;
    for (int i = 0; i < 20; ++i) {
        const uint32_t at = random() % static_cast<uint32_t>(expected.size());
        // Aligned and unaligned positions alike.
        const uint32_t start = (i % 2 == 0) ? at - at % frame : at;
        // Since start lies below the size, at least one byte is left. Cutting the count to the
        // rest means the read must deliver it in full.
        const uint32_t count = std::min<uint32_t>(1 + random() % 30000, static_cast<uint32_t>(expected.size()) - start);
        std::vector<uint8_t> part(count);
        ASSERT_EQ(source.Read(part.data(), start, count), count) << "at " << start;
        EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + start)) << "at " << start;
    }
}

TEST_F(TSoundDataSourceTest, FindSoundFileTakesTheBareNameThenRegisteredExtensions) {
    // One byte is not a playable sound, and it doesn't matter: the search goes by which files
    // exist, not by what they hold.
    WriteFile("both", {1});
    WriteFile("both.ogg", {1});
    WriteFile("onlyext.ogg", {1});
    struct Case {
        const char* name;
        const char* found;  // relative to the folder, "" for none
    };
    const Case cases[] = {{"both", "both"}, {"onlyext", "onlyext.ogg"}, {"neither", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TString expected = *c.found ? Name(c.found) : TString();
        EXPECT_EQ(FindSoundFile(Name(c.name)), expected);
    }
}

TEST_F(TSoundDataSourceTest, BuildSoundSourceChoosesTheBuilderByExtension) {
    const TString tone = WriteFile("tone.ogg", EncodeTone(TTone{0.5, 22050, 1}));
    // The file has to exist, so that refusing "tone.wav" below is down to its extension and not to
    // a missing file.
    WriteFile("tone.wav", {0});
    struct Case {
        const char* name;
        bool built;
    };
    // The registered extension; the extension added to a bare name; an
    // extension without a builder.
    const Case cases[] = {{"tone.ogg", true}, {"tone", true}, {"tone.wav", false}, {"absent", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildSoundSource(Name(c.name), true) != nullptr, c.built);
    }
    // A null builder takes the extension off the register. That affects both functions: the full
    // name no longer builds, and the bare name "tone" no longer resolves to tone.ogg.
    RegisterSoundBuilder(TString("ogg"), nullptr);
    EXPECT_EQ(BuildSoundSource(tone, true), nullptr);
    EXPECT_EQ(FindSoundFile(Name("tone")), TString());
    // Put back by hand, since other tests in the same run build Ogg sources as well.
    RegisterOggBuilder();
}

TEST_F(TSoundDataSourceTest, StreamedInMemoryAndDecodedReadsEqualTheDecode) {
    const std::vector<uint8_t> ogg = EncodeTone(TTone{1.2, 44100, 2});
    const std::vector<uint8_t> expected = DecodeAll(ogg);
    const TString name = WriteFile("tone.ogg", ogg);
    for (bool streamed : {true, false}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        TOggDataSource source;
        ASSERT_TRUE(source.Open(name, streamed));
        EXPECT_EQ(source.GetRate(), 44100u);
        EXPECT_EQ(source.GetChannels(), 2);
        EXPECT_NEAR(source.GetDuration(), 1.2, 0.001);
        ExpectReadsMatch(source, expected, streamed ? 1 : 2);
        // The source has just been read to its end and at random places. The copy must still begin
        // at byte 0, whatever position the source was left at.
        TMemDataSource memory(source);
        EXPECT_EQ(memory.GetDuration(), source.GetDuration());
        ExpectReadsMatch(memory, expected, 3);
    }
}

TEST_F(TSoundDataSourceTest, OpenAddsTheOggExtensionToABareName) {
    WriteFile("bare.ogg", EncodeTone(TTone{0.2, 22050, 1}));
    TOggDataSource source;
    EXPECT_TRUE(source.Open(Name("bare"), true));
}

// Three things decide: the decoded size against one output fill, whether the sound is streamed,
// and keepogguncompressed. The short tone is 1.5 * 22050 * 2 = 66,150 bytes and is decoded either
// way; the long one is decoded only when it is in memory and the setting asks for it.
TEST_F(TSoundDataSourceTest, ShortInMemorySoundsAreDecodedOnce) {
    const TString shortTone = WriteFile("short.ogg", EncodeTone(TTone{1.5, 22050, 1}));
    // 320,000 bytes: more than one output fill.
    const TString longTone = WriteFile("long.ogg", EncodeTone(TTone{20.0, 8000, 1}));
    struct Case {
        const char* what;
        TString name;
        bool streamed;
        bool keep;
        bool decoded;
    };
    const Case cases[] = {
        {"1.5 s in memory", shortTone, false, false, true},
        {"20 s in memory", longTone, false, false, false},
        {"20 s in memory, keepogguncompressed", longTone, false, true, true},
        // Shorter than a fill: a loop of it then never seeks back to its start.
        {"1.5 s streamed", shortTone, true, false, true},
        {"20 s streamed", longTone, true, false, false},
        {"20 s streamed, keepogguncompressed", longTone, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changed between builds, so BuildSoundSource has to look the setting up afresh each time
        // and not remember its first value.
        SetConfig(TString("keepogguncompressed"), TString(c.keep ? "1" : "0"));
        TSoundDataSourcePtr source = BuildSoundSource(c.name, c.streamed);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(dynamic_cast<TMemDataSource*>(source.get()) != nullptr, c.decoded);
        EXPECT_EQ(dynamic_cast<TOggDataSource*>(source.get()) != nullptr, !c.decoded);
    }
}

TEST_F(TSoundDataSourceTest, RefusedFilesLogAndMissingFilesFailSilently) {
    TOggDataSource missing;
    EXPECT_FALSE(missing.Open(Name("nothing.ogg"), true));
    EXPECT_EQ(BuildSoundSource(Name("nothing.ogg"), false), nullptr);
    // A missing file is the caller's business: neither the source nor BuildSoundSource writes a
    // line for it.
    EXPECT_EQ(LogText(), "");

    // Each refusal is one line naming the file and why.
    struct Case {
        TString name;
        const char* why;
    } cases[] = {
        {WriteFile("text.ogg", std::vector<uint8_t>(300, 'x')), "not Ogg Vorbis data"},
        {WriteFile("empty.ogg", {}), "not Ogg Vorbis data"},
        {WriteFile("nine.ogg", EncodeTone(TTone{0.3, 22050, 9})), "9 channels (1 to 8 play)"},
    };
    for (const Case& c : cases) {
        for (bool streamed : {true, false}) {
            SCOPED_TRACE(c.name.CStr());
            // Each round starts with no log, so that the single line counted below can only come
            // from this Open.
            std::filesystem::remove(folder_ / "logfile.txt");
            TOggDataSource source;
            EXPECT_FALSE(source.Open(c.name, streamed));
            // After a failed Open, Read has to return 0 before it touches the destination, which
            // is null here.
            EXPECT_EQ(source.Read(nullptr, 0, 100), 0u);
            const std::string line =
                std::string("Warning: OGG file could not be opened: ") + c.name.CStr() + ": " + c.why;
            const std::string log = LogText();
            EXPECT_NE(log.find(line), std::string::npos) << log;
            // The first and the last match are the same place, so the text occurs once. With no
            // match at all both would be npos and equal too; the check before this rules that out.
            EXPECT_EQ(log.find("could not be opened"), log.rfind("could not be opened")) << log;
        }
    }
}

// A header claiming a few hertz made a short tone last for days, and the output
// then converted it for seconds under its lock at every volume change.
TEST_F(TSoundDataSourceTest, RatesOutsideEightThousandToOneNinetyTwoThousandAreRefused) {
    struct Case {
        int64_t rate;
        bool opened;
    };
    // Both limits are allowed themselves: 8000 and 192000 open, while 7999 and 192001 do not.
    const Case cases[] = {{1, false}, {7999, false}, {8000, true}, {44100, true}, {192000, true}, {192001, false}};
    for (const Case& c : cases) {
        TTone tone{0.3, 44100, 1};
        // Only the claimed rate changes; the tone is still made as 0.3 s at 44100, which is 13,230
        // frames.
        tone.claimedRate = c.rate;
        const TString name = WriteFile("claimed.ogg", EncodeTone(tone));
        for (bool streamed : {true, false}) {
            SCOPED_TRACE(std::to_string(c.rate) + (streamed ? " streamed" : " in memory"));
            std::filesystem::remove(folder_ / "logfile.txt");
            TOggDataSource source;
            EXPECT_EQ(source.Open(name, streamed), c.opened);
            const bool logged = LogText().find("OGG file could not be opened") != std::string::npos;
            EXPECT_EQ(logged, !c.opened);
            if (c.opened) {
                EXPECT_EQ(source.GetRate(), static_cast<uint32_t>(c.rate));
                // The duration follows the claimed rate: the same 13,230 frames last about 1.65 s
                // at 8000 and about 0.07 s at 192000.
                EXPECT_NEAR(source.GetDuration(), 0.3 * 44100 / static_cast<double>(c.rate), 0.001);
            }
            EXPECT_EQ(BuildSoundSource(name, streamed) != nullptr, c.opened);
        }
    }
}

// Any count from 1 to 8 plays (5.1 music among them).
TEST_F(TSoundDataSourceTest, OneToEightChannelsAreAccepted) {
    for (int channels : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(channels);
        const std::vector<uint8_t> ogg = EncodeTone(TTone{0.3, 22050, channels});
        const TString name = WriteFile("multi.ogg", ogg);
        TOggDataSource source;
        ASSERT_TRUE(source.Open(name, true));
        EXPECT_EQ(source.GetChannels(), channels);
        // The frame size changes with the channel count, from 2 to 16 bytes, so the aligned seeks
        // land on different boundaries in each round.
        ExpectReadsMatch(source, DecodeAll(ogg), 4);
    }
}

TEST_F(TSoundDataSourceTest, MemDataSourceReadAtItsSizeGivesNothing) {
    const TString name = WriteFile("tone.ogg", EncodeTone(TTone{0.4, 22050, 2}));
    TOggDataSource ogg;
    ASSERT_TRUE(ogg.Open(name, false));
    TMemDataSource memory(ogg);
    const auto size = static_cast<uint32_t>(memory.GetTotalBytes());
    ASSERT_GT(size, 0u);
    uint8_t byte = 0;
    EXPECT_EQ(memory.Read(&byte, size, 1), 0u);
    // Past the end, size minus position would wrap round to a huge unsigned number, so the
    // position has to be tested before anything is subtracted from it.
    EXPECT_EQ(memory.Read(&byte, size + 1000, 1), 0u);
    EXPECT_EQ(memory.Read(&byte, size - 1, 1), 1u);
}

TEST_F(TSoundDataSourceTest, AChainedStreamEndsAtTheFirstLinkInAnotherFormat) {
    // In a chained stream whole Ogg streams follow one another. The second link has the format of
    // the first and continues the sound; the third has another rate and channel count and ends it.
    // The fourth matches the first again, yet must not be picked up.
    const std::vector<uint8_t> first = EncodeTone(TTone{0.5, 22050, 2, 11});
    const std::vector<uint8_t> same = EncodeTone(TTone{0.25, 22050, 2, 12});
    const std::vector<uint8_t> other = EncodeTone(TTone{0.5, 44100, 1, 13});
    std::vector<uint8_t> chain = first;
    chain.insert(chain.end(), same.begin(), same.end());
    chain.insert(chain.end(), other.begin(), other.end());
    const std::vector<uint8_t> last = EncodeTone(TTone{0.5, 22050, 2, 14});
    chain.insert(chain.end(), last.begin(), last.end());  // never reached
    std::vector<uint8_t> expected = DecodeAll(first);
    const std::vector<uint8_t> second = DecodeAll(same);
    expected.insert(expected.end(), second.begin(), second.end());

    const TString name = WriteFile("chain.ogg", chain);
    for (bool streamed : {true, false}) {
        SCOPED_TRACE(streamed);
        TOggDataSource source;
        ASSERT_TRUE(source.Open(name, streamed));
        // The duration counts the accepted links alone: 0.5 + 0.25 s.
        EXPECT_NEAR(source.GetDuration(), 0.75, 0.001);
        std::vector<uint8_t> all(expected.size() + 100000, 0xEE);
        // A single call has to cross from the first link into the second by itself and stop before
        // the third, although there is room for 100,000 bytes more.
        EXPECT_EQ(source.Read(all.data(), 0, static_cast<uint32_t>(all.size())), expected.size());
        // Nothing of the refused link was written.
        EXPECT_TRUE(std::all_of(all.begin() + static_cast<long>(expected.size()), all.end(),
                                [](uint8_t b) { return b == 0xEE || b == 0; }));
        all.resize(expected.size());
        EXPECT_TRUE(all == expected);
    }
}

TEST_F(TSoundDataSourceTest, ADamagedStreamEndsItsReadWithoutCountingTheDamage) {
    std::vector<uint8_t> ogg = EncodeTone(TTone{4.0, 44100, 2, 1, -1, 0.9f});
    const std::vector<uint8_t> intact = DecodeAll(ogg);
    // Garbage over the middle of the audio pages.
    const size_t at = ogg.size() * 2 / 3;
    for (size_t i = at; i < at + 40; ++i) ogg[i] = static_cast<uint8_t>(i * 37);
    const TString name = WriteFile("damaged.ogg", ogg);
    TOggDataSource source;
    ASSERT_TRUE(source.Open(name, true));
    ASSERT_EQ(source.GetTotalBytes(), intact.size());
    std::vector<uint8_t> all(static_cast<size_t>(source.GetTotalBytes()));
    uint32_t position = 0;
    // 4 s of stereo are about 705,600 bytes, or some 173 reads of 4096. The limit of 1000 leaves
    // room for short reads and still ends the test if the reads make next to no progress.
    for (int reads = 0; reads < 1000 && position < all.size(); ++reads) {
        const uint32_t n = source.Read(all.data() + position, position, 4096);
        if (n == 0) break;
        position += n;
    }
    EXPECT_LE(position, all.size());
    // The damage sits at two thirds of the file. Half of the decoded sound is a loose lower bound,
    // since file positions and decoded positions do not match exactly.
    EXPECT_GT(position, intact.size() / 2);
    // What came before the damage is the intact sound.
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + static_cast<long>(intact.size() / 2), intact.begin()));
}

TEST_F(TSoundDataSourceTest, AMemDataSourceKeepsOnlyWhatDecodesAndIsCapped) {
    // The stream claims ten times the frames it holds (its last page's
    // granule position; the sound needs several pages for that to count).
    const std::vector<uint8_t> ogg = EncodeTone(TTone{3.0, 22050, 1, 1, 661500, 0.9f});
    const std::vector<uint8_t> expected = DecodeAll(ogg);
    const TString name = WriteFile("liar.ogg", ogg);
    TOggDataSource source;
    ASSERT_TRUE(source.Open(name, false));
    // The Ogg source can only go by the claim and reports the larger size. The copy has really
    // decoded the sound, so its size and duration come from the bytes it got.
    ASSERT_GT(source.GetTotalBytes(), expected.size());
    TMemDataSource memory(source);
    EXPECT_EQ(memory.GetTotalBytes(), expected.size());
    EXPECT_NEAR(memory.GetDuration(), 3.0, 0.05);  // the lie also drops the end trim

    // Claiming gigabytes: even with keepogguncompressed it stays an Ogg source.
    const TString huge = WriteFile("huge.ogg", EncodeTone(TTone{3.0, 22050, 2, 1, int64_t(1) << 31, 0.9f}));
    SetConfig(TString("keepogguncompressed"), TString("1"));
    TSoundDataSourcePtr built = BuildSoundSource(huge, false);
    ASSERT_NE(built, nullptr);
    EXPECT_GT(built->GetTotalBytes(), TMemDataSource::kMaxBytes);
    // 8 GB claimed: cut to what 32-bit byte positions reach, in whole frames.
    EXPECT_LE(built->GetTotalBytes(), UINT32_MAX);
    // UINT32_MAX is not a multiple of 4, so cutting there would split a frame; the largest whole
    // size below it is 4,294,967,292.
    EXPECT_EQ(built->GetTotalBytes() % 4, 0u);
    EXPECT_NE(dynamic_cast<TOggDataSource*>(built.get()), nullptr);
}

}  // namespace
}  // namespace CV50
