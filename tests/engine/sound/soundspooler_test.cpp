/*
 * Fills plain byte buffers from a TSoundSpooler and checks what lands in them, how many bytes
 * count as delivered and where the position ends. The source's bytes follow from their offset, and
 * Expected computes the same value, so a wrong wrap or a skipped byte shows up as a mismatch. Fill
 * returns true while data can follow and false once it has run out; the position carries over from
 * one call to the next, so the order of fills within a test matters.
 */
#include "engine/sound/soundspooler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sound/soundtestutil.h"

namespace CV50 {
namespace {

// Bytes 1, 2, 3 ... (mod 251, never 0) so that zero fill is visible; a
// "dead" source claims its size but reads nothing, like a stream gone bad.
class TCountingSource : public TSoundDataSource {
public:
    TCountingSource(uint32_t bytes, bool dead = false) : bytes_(bytes), dead_(dead) {}
    // The position check comes first, so the unsigned subtraction cannot wrap. A read near the end
    // is cut short: 700 bytes asked at 700 of 1000 give 300. Reads that yield nothing are not
    // counted in reads_.
    uint32_t Read(void* buffer, uint32_t position, uint32_t count) override {
        if (dead_ || position >= bytes_) return 0;
        const uint32_t n = std::min(count, bytes_ - position);
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((position + i) % 251 + 1);
        reads_++;
        return n;
    }
    uint64_t GetTotalBytes() override { return bytes_; }
    uint32_t GetRate() override { return 1000; }
    int32_t GetChannels() override { return 1; }
    // 1000 samples a second, mono, two bytes each, make 2000 bytes a second, so 1000 bytes last
    // 0.5 s.
    double GetDuration() override { return bytes_ / 2000.0; }
    int reads_ = 0;

private:
    uint32_t bytes_;
    bool dead_;
};

// Must stay the same formula as in TCountingSource::Read: position 250 gives 251, position 251
// starts again at 1.
uint8_t Expected(uint32_t position) { return static_cast<uint8_t>(position % 251 + 1); }

TEST(TSoundSpoolerTest, ALoopingSourceWrapsInsideOneFill) {
    TSoundSpooler spooler(nullptr, TSoundDataSourcePtr(new TCountingSource(1000)));
    std::vector<uint8_t> out(2500, 0xEE);
    uint32_t delivered = 0;
    EXPECT_TRUE(spooler.Fill(2500, out.data(), true, &delivered));
    EXPECT_EQ(delivered, 2500u);
    for (uint32_t i = 0; i < 2500; ++i) ASSERT_EQ(out[i], Expected(i % 1000)) << i;
    // 2500 bytes are two whole passes of 1000 and 500 bytes of a third.
    EXPECT_EQ(spooler.GetPosition(), 500u);
    EXPECT_FLOAT_EQ(spooler.TotalDuration(), 0.5f);
}

// A loop shorter than a fill: the source is read for one pass (two reads when
// the fill starts inside it) and the rest repeats it, whatever its length;
// the next fill goes on where this one stopped.
TEST(TSoundSpoolerTest, ALoopReadWholeInAFillIsRepeatedNotReadAgain) {
    struct Case {
        uint32_t bytes;
        // 262144 is a multiple of 2, 4 and 8, so those loops end each fill where they began it;
        // 1000 and 3 leave remainders of 144 and 1, so their second fill starts at another offset.
        uint32_t start;  // where the first fill leaves the loop
    } cases[] = {{2, 0}, {4, 0}, {8, 3}, {1000, 999}, {3, 1}};
    const uint32_t kFill = 262144;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes from " + std::to_string(c.start));
        // The spooler's pointer owns the source; the raw pointer is kept only to reach reads_ and
        // is valid as long as the spooler lives.
        auto* source = new TCountingSource(c.bytes);
        TSoundSpooler spooler(nullptr, TSoundDataSourcePtr(source));
        std::vector<uint8_t> out(kFill);
        if (c.start != 0) {
            ASSERT_TRUE(spooler.Fill(c.start, out.data(), true));
        }
        for (int fill = 0; fill < 2; ++fill) {
            const uint32_t from = spooler.GetPosition();
            // Reset for each fill, so that the positioning fill and the previous turn do not count
            // towards the limit.
            source->reads_ = 0;
            uint32_t delivered = 0;
            EXPECT_TRUE(spooler.Fill(kFill, out.data(), true, &delivered));
            EXPECT_EQ(delivered, kFill);
            // Reading a 2-byte loop again for each pass would take 131072 reads.
            EXPECT_LE(source->reads_, 3);
            for (uint32_t i = 0; i < kFill; ++i) ASSERT_EQ(out[i], Expected((from + i) % c.bytes)) << i;
            EXPECT_EQ(spooler.GetPosition(), (from + kFill) % c.bytes);
        }
    }
}

TEST(TSoundSpoolerTest, AOneShotGivesTheRestThenZeros) {
    TSoundSpooler spooler(nullptr, TSoundDataSourcePtr(new TCountingSource(1000)));
    std::vector<uint8_t> out(700, 0xEE);
    EXPECT_TRUE(spooler.Fill(700, out.data(), false));
    uint32_t delivered = 0;
    // Only 300 of the 1000 bytes are left, so the fill reports the end and pads the other 400 with
    // zeros.
    EXPECT_FALSE(spooler.Fill(700, out.data(), false, &delivered));
    EXPECT_EQ(delivered, 300u);
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(out[i], Expected(700 + i)) << i;
    for (uint32_t i = 300; i < 700; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(spooler.Front(), nullptr);  // the finished entry has left the playlist

    // The last fill left zeros at the back of the buffer; overwriting them makes sure the zeros
    // checked below come from the next fill.
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_FALSE(spooler.Fill(700, out.data(), false, &delivered));
    EXPECT_EQ(delivered, 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
}

TEST(TSoundSpoolerTest, ALoopingSourceWithNothingToGiveEndsTheData) {
    // Without the end these would spin in Fill forever.
    struct Case {
        const char* what;
        uint32_t bytes;
        bool dead;
    };
    const Case cases[] = {{"0 bytes", 0, false}, {"a stream that reads nothing", 4000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSoundSpooler spooler(nullptr, TSoundDataSourcePtr(new TCountingSource(c.bytes, c.dead)));
        std::vector<uint8_t> out(1024, 0xEE);
        // Starts at 1 so that the 0 expected below has to be written by Fill.
        uint32_t delivered = 1;
        EXPECT_FALSE(spooler.Fill(1024, out.data(), true, &delivered));
        EXPECT_EQ(delivered, 0u);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(TSoundSpoolerTest, ALoopThatStartsAtItsEndStillWraps) {
    auto* source = new TCountingSource(1000);
    TSoundSpooler spooler(nullptr, TSoundDataSourcePtr(source));
    std::vector<uint8_t> out(1000);
    // Exactly the source: the position wraps to 0 at the end of the fill.
    EXPECT_TRUE(spooler.Fill(1000, out.data(), true));
    EXPECT_EQ(spooler.GetPosition(), 0u);
    EXPECT_TRUE(spooler.Fill(10, out.data(), true));
    EXPECT_EQ(out[0], Expected(0));
}

TEST(TSoundSpoolerTest, UndoFillTakesBackPositionAndFinishedEntry) {
    TSoundSpooler spooler(nullptr, TSoundDataSourcePtr(new TCountingSource(1000)));
    std::vector<uint8_t> out(800);
    EXPECT_TRUE(spooler.Fill(800, out.data(), false));
    // Uses up the last 200 bytes, which ends the entry. The undo has to bring back both the entry
    // and the position, and it reaches back over this fill only: to 800, not to 0.
    EXPECT_FALSE(spooler.Fill(800, out.data(), false));
    spooler.UndoFill();
    EXPECT_NE(spooler.Front(), nullptr);
    EXPECT_EQ(spooler.GetPosition(), 800u);
    uint32_t delivered = 0;
    EXPECT_FALSE(spooler.Fill(800, out.data(), false, &delivered));
    EXPECT_EQ(delivered, 200u);
    EXPECT_EQ(out[0], Expected(800));
}

}  // namespace
}  // namespace CV50
