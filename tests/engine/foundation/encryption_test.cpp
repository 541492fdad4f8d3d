/*
 * Checks encryption from the bottom up: the Blowfish cipher on single blocks and on padded
 * buffers, then Base64, then the class that joins both behind a key text. The two lower layers are
 * held mainly to known outputs, padding rules and lengths, the class to round trips, return codes
 * and one fixed cipher text. The key text depends on two values in the global configuration table,
 * so the class's tests share a fixture that pins both, and single tests override them for a scope.
 * In the class's calls a null output asks for the size needed, and 0 means that the output was
 * written.
 */
#include "engine/foundation/encryption.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/config.h"

namespace CV50 {
namespace {

std::string S(const TString& s) { return std::string(s.View()); }

// Reads two digits per byte, so "F0" gives the single byte 0xF0. A last odd digit is dropped,
// because the loop needs both characters of a pair, and std::stoi throws on text that is not
// hexadecimal.
std::vector<uint8_t> Hex(const char* hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Sets a configuration value for the life of a test and puts the old one back.
class ScopedConfig {
public:
    // The old value is read in the initialisers, before the body overwrites it.
    ScopedConfig(const char* key, const char* value)
        : key_(key), had_(TConfigTable::Instance().Contains(key_)), old_(GetConfig(key_)) {
        TConfigTable::Instance().Set(key_, TString(value));
    }
    // A key that was absent stays in the table with empty text, so Contains reports it from then
    // on. Nested scopes end in reverse order, so an inner one brings back the value set by the
    // outer one.
    ~ScopedConfig() { TConfigTable::Instance().Set(key_, had_ ? old_ : TString("")); }

private:
    // Declared first because members are initialised in this order and the other two are looked up
    // with it.
    TString key_;
    bool had_;
    TString old_;
};

// ---------------------------------------------------------------------------
// Blowfish block cipher
// ---------------------------------------------------------------------------

TEST(Blowfish, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        // Keys of 1 and 24 bytes: the schedule cycles through short keys.
        {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::vector<uint8_t> key = Hex(c.key), plain = Hex(c.plain), cipher = Hex(c.cipher);
        TBlowfish bf;
        bf.SetKey(key.data(), key.size());
        // Packs the bytes with the most significant first, so 01 23 45 67 becomes 0x01234567. The
        // casts matter: a uint8_t would be promoted to signed int, where a shift by 24 can reach
        // the sign bit.
        uint32_t l = (uint32_t{plain[0]} << 24) | (uint32_t{plain[1]} << 16) | (uint32_t{plain[2]} << 8) | plain[3];
        uint32_t r = (uint32_t{plain[4]} << 24) | (uint32_t{plain[5]} << 16) | (uint32_t{plain[6]} << 8) | plain[7];
        // EncryptBlock and DecryptBlock work in place, so the plain halves are kept here for the
        // comparison at the end.
        const uint32_t l0 = l, r0 = r;
        bf.EncryptBlock(l, r);
        EXPECT_EQ(l,
                  (uint32_t{cipher[0]} << 24) | (uint32_t{cipher[1]} << 16) | (uint32_t{cipher[2]} << 8) | cipher[3]);
        EXPECT_EQ(r,
                  (uint32_t{cipher[4]} << 24) | (uint32_t{cipher[5]} << 16) | (uint32_t{cipher[6]} << 8) | cipher[7]);
        bf.DecryptBlock(l, r);
        EXPECT_EQ(l, l0);
        EXPECT_EQ(r, r0);
    }
}

TEST(Blowfish, BufferIsBigEndianEcbWithCountPadding) {
    // The same key and plain text as the first published vector, so its cipher block can be
    // expected again here.
    const std::vector<uint8_t> key(8, 0);
    TBlowfish bf;
    bf.SetKey(key.data(), key.size());

    // 8 zero bytes: the known block, then a whole block of padding (eight 8s).
    const std::vector<uint8_t> zeros(8, 0);
    const std::vector<uint8_t> out = bf.EncryptBuffer(zeros.data(), zeros.size());
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), Hex("4EF997456198DD78"));
    // ECB: the padding block is the same as encrypting it alone.
    const std::vector<uint8_t> empty = bf.EncryptBuffer(nullptr, 0);
    // Even empty input gives one block, since padding is always added: 1 to 8 bytes, each holding
    // the count.
    ASSERT_EQ(empty.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), empty);
    // Decrypts the bare block, because DecryptBuffer would strip the very padding to be looked at.
    uint32_t l = (uint32_t{empty[0]} << 24) | (uint32_t{empty[1]} << 16) | (uint32_t{empty[2]} << 8) | empty[3];
    uint32_t r = (uint32_t{empty[4]} << 24) | (uint32_t{empty[5]} << 16) | (uint32_t{empty[6]} << 8) | empty[7];
    bf.DecryptBlock(l, r);
    EXPECT_EQ(l, 0x08080808u);
    EXPECT_EQ(r, 0x08080808u);
}

TEST(Blowfish, DecryptStripsOnlyAValidPadCount) {
    const std::vector<uint8_t> key = Bytes("key");
    TBlowfish bf;
    bf.SetKey(key.data(), key.size());
    struct Case {
        uint8_t last;  // the last plain byte of one block, read back as the pad count
        size_t expected;
    };
    // A count of 1 to 8 is taken off, 0 leaves the block whole, and anything above 8 gives an
    // empty result. Just the last byte is judged: with 8 the block vanishes although the seven
    // bytes before it are letters.
    const Case cases[] = {{1, 7}, {8, 0}, {0, 8}, {9, 0}, {0x7F, 0}, {0x80, 0}, {0xFF, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.last});
        // Spells "ABCDEFG" and then the count byte. The block goes through EncryptBlock because
        // EncryptBuffer would add padding of its own after it.
        uint32_t l = 0x41424344, r = 0x45464700u | c.last;
        bf.EncryptBlock(l, r);
        uint8_t block[8];
        for (int i = 0; i < 4; ++i) {
            // Writes the halves out with the high byte first: the shifts are 24, 16, 8 and 0.
            block[i] = static_cast<uint8_t>(l >> (24 - 8 * i));
            block[4 + i] = static_cast<uint8_t>(r >> (24 - 8 * i));
        }
        const std::vector<uint8_t> plain = bf.DecryptBuffer(block, 8);
        ASSERT_EQ(plain.size(), c.expected);
        // The explicit 8 keeps the final NUL in the string, which the row with count 0 expects
        // back as its eighth byte.
        EXPECT_EQ(std::string(plain.begin(), plain.end()), std::string("ABCDEFG\0", 8).substr(0, c.expected));
    }
}

// A length near the top of size_t once wrapped the rounded-up buffer size to a
// few bytes and copied the whole claimed length into it.
TEST(Blowfish, LengthsWhosePaddedSizeWrapsGiveEmptyResults) {
    const std::vector<uint8_t> key = Bytes("key");
    TBlowfish bf;
    bf.SetKey(key.data(), key.size());
    const uint8_t byte = 0;
    // SIZE_MAX - 7 is the largest multiple of 8, so SIZE_MAX - 6 is the smallest length that
    // rounds up past the range of size_t. Only one real byte stands behind the pointer, so the
    // call must give up before it reads by the claimed length.
    for (const size_t length : {SIZE_MAX, SIZE_MAX - 3, SIZE_MAX - 6}) {
        SCOPED_TRACE(length);
        EXPECT_TRUE(bf.DecryptBuffer(&byte, length).empty());
        EXPECT_TRUE(bf.EncryptBuffer(&byte, length).empty());
    }
}

// The length alone (what a null-buffer read asks) must match a full decryption
// for every input: whole and partial last blocks, valid and refused pad counts.
TEST(Blowfish, DecryptedLengthMatchesTheDecryptedBuffer) {
    const std::vector<uint8_t> key = Bytes("key");
    TBlowfish bf;
    bf.SetKey(key.data(), key.size());
    EXPECT_EQ(bf.DecryptedLength(nullptr, 0), 0u);
    std::vector<uint8_t> input;
    for (size_t length = 1; length <= 40; ++length) {
        SCOPED_TRACE(length);
        // Gives varied bytes that wrap at 256: 48 for length 1, 85 for length 2, and 14 for length
        // 7, from 270.
        input.push_back(static_cast<uint8_t>(length * 37 + 11));
        // Here the input is arbitrary bytes treated as cipher text, so the last block may be
        // partial and its pad count may be anything. Below, real cipher text must report the
        // original length.
        EXPECT_EQ(bf.DecryptedLength(input.data(), input.size()), bf.DecryptBuffer(input.data(), input.size()).size());
        const std::vector<uint8_t> cipher = bf.EncryptBuffer(input.data(), length);
        EXPECT_EQ(bf.DecryptedLength(cipher.data(), cipher.size()), length);
    }
}

// Whole output of the cipher always decrypts to its length minus 1 to 8, its
// padding intact; a value cut short, or whose pad count is changed, is damaged.
TEST(Blowfish, WholePaddingTellsWholeOutputFromDamage) {
    const std::vector<uint8_t> key = Bytes("key");
    TBlowfish bf;
    bf.SetKey(key.data(), key.size());
    std::vector<uint8_t> input;
    for (size_t length = 0; length <= 20; ++length) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cipher = bf.EncryptBuffer(input.data(), length);
        EXPECT_TRUE(bf.HasWholePadding(cipher.data(), cipher.size()));
        // One byte less is no longer a multiple of 8, so it cannot be whole output.
        EXPECT_FALSE(bf.HasWholePadding(cipher.data(), cipher.size() - 1));
        // The last block encrypted again with a pad count of 0, and of 9.
        for (const uint8_t count : {0, 9}) {
            // Rebuilds the padded plain text with another count. For length 5 the cipher has 8
            // bytes: decryption gives 5, resize fills up to 7 with zeros, and the count becomes
            // the eighth. Encrypting that gives 16 bytes, of which the first 8 are kept.
            std::vector<uint8_t> plain = bf.DecryptBuffer(cipher.data(), cipher.size());
            plain.resize(cipher.size() - 1);
            plain.push_back(count);
            std::vector<uint8_t> damaged = bf.EncryptBuffer(plain.data(), plain.size());
            damaged.resize(cipher.size());  // without the block of padding EncryptBuffer added
            EXPECT_FALSE(bf.HasWholePadding(damaged.data(), damaged.size())) << int(count);
        }
        // Added after the checks, so that the input holds exactly the loop's length at the start
        // of each round.
        input.push_back(static_cast<uint8_t>(length * 37 + 11));
    }
    // Nothing at all is not whole output, since even empty text encrypts to 8 bytes.
    EXPECT_FALSE(bf.HasWholePadding(nullptr, 0));
}

// ---------------------------------------------------------------------------
// Base64
// ---------------------------------------------------------------------------

TEST(Base64, EncodesAndDecodesStandardVectors) {
    // The rows of plain letters cover the three endings: two, one and no '=' signs. The last row's
    // bytes split into the six-bit values 62, 63, 62, 63, the two symbols of the alphabet that are
    // not letters or digits.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& [plain, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(plain), std::strlen(plain)), text);
        EXPECT_EQ(Base64Decode(text, std::strlen(text)), Bytes(plain));
    }
}

TEST(Base64, DecodesUnpaddedAndForeignCharacters) {
    struct Case {
        // Both fields are std::string and are passed on with their size, because several results
        // contain NUL bytes that would end a C string early.
        std::string text;
        std::string bytes;
    };
    // "Z" has the value 25, six bits 011001; followed by zeros its first byte is 01100100, or
    // 0x64. The literal before "B" is split because B is a hexadecimal digit and would otherwise
    // be read as part of the \xFF escape.
    const Case cases[] = {
        {"Zg", "f"},                    // read as "Zg=="
        {"Zm8", "fo"},                  // read as "Zm8="
        {"Z", std::string("\x64", 1)},  // read as "Z===": one byte
        {"Zm9vYmFyZg", "foobarf"},
        // Outside the alphabet reads as 0 ('A'), bytes of 0x80 and above included.
        {"!!!B", std::string("\0\0\1", 3)},
        {"\xC3\xA9\xFF"
         "B",
         std::string("\0\0\1", 3)},
        {"\x80\x80\x80\x80", std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Decode(c.text.data(), c.text.size()), Bytes(c.bytes));
    }
    EXPECT_TRUE(Base64Decode(nullptr, 0).empty());
}

// ---------------------------------------------------------------------------
// TEncryption
// ---------------------------------------------------------------------------

class EncryptionTest : public testing::Test {
protected:
    // Twelve-character mode and the built-in default key, whatever the process set.
    ScopedConfig mode_{configkey::kEncryption, ""};
    ScopedConfig default_{configkey::kDefaultEncryptionKey, TEncryption::kBuiltInDefaultKey};
};

TEST_F(EncryptionTest, RoundTripsEveryLengthUpToThreeBlocks) {
    TEncryption enc;
    enc.SetKey("c2VjcmV0S2V5");
    const std::string source = "0123456789abcdefghijk";
    for (int n = 0; n <= 17; ++n) {
        for (bool base64 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "length " << n << (base64 ? " base64" : " raw"));
            // Padding always adds at least one byte, so a full block grows: 7 bytes need 8, 8 need
            // 16, and 17 need 24.
            const int cipherSize = (n / 8 + 1) * 8;
            // Base64 turns each started group of 3 bytes into 4 characters, plus one for the
            // terminator: 8 cipher bytes give 3 groups, 12 characters and a size of 13.
            const int expectedSize = base64 ? (cipherSize + 2) / 3 * 4 + 1 : cipherSize;
            // A null output asks for the size without writing. The same call with enough room
            // returns 0.
            const int needed = enc.Encrypt(source.data(), n, nullptr, 0, base64);
            ASSERT_EQ(needed, expectedSize);
            std::vector<char> out(static_cast<size_t>(needed));
            ASSERT_EQ(enc.Encrypt(source.data(), n, out.data(), needed, base64), 0);
            EXPECT_EQ(enc.GetLastLength(), needed);
            if (base64) {
                EXPECT_EQ(out.back(), '\0');
            }

            // The terminator counts in the output size but is not part of the text to decode.
            const int inLength = base64 ? needed - 1 : needed;
            const int plainSize = enc.Decrypt(out.data(), inLength, nullptr, 0, base64);
            // One extra byte serves as a marker behind the plain text. Decrypt is told of n bytes
            // only, so the marker must survive.
            std::vector<char> plain(static_cast<size_t>(n) + 1, '#');
            if (n == 0) {
                EXPECT_EQ(plainSize, 0);
            } else {
                EXPECT_EQ(plainSize, n);
            }
            ASSERT_EQ(enc.Decrypt(out.data(), inLength, plain.data(), n, base64), 0);
            EXPECT_EQ(enc.GetLastLength(), n);
            EXPECT_EQ(std::string(plain.data(), n), source.substr(0, n));
            EXPECT_EQ(plain[n], '#');  // nothing written past the plain text
        }
    }
}

TEST_F(EncryptionTest, TooSmallOutputWritesNothing) {
    TEncryption enc;
    enc.SetKey("");
    const char text[] = "ten bytes!";
    char out[32];
    std::memset(out, '#', sizeof out);
    // Both offers are one short: 10 bytes pad to 16, and 16 bytes make 24 characters plus a
    // terminator, 25. The return value is the size needed, and the last length stays 0 because
    // nothing was written.
    EXPECT_EQ(enc.Encrypt(text, 10, out, 15, false), 16);
    EXPECT_EQ(enc.Encrypt(text, 10, out, 24, true), 25);
    EXPECT_EQ(enc.GetLastLength(), 0);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));

    ASSERT_EQ(enc.Encrypt(text, 10, out, 16, false), 0);
    // Reads the first 16 bytes of the array and offers 9 bytes of the second half for a result of
    // 10, so that half must keep its marker characters.
    EXPECT_EQ(enc.Decrypt(out, 16, out + 16, 9, false), 10);
    EXPECT_EQ(enc.GetLastLength(), 16);  // still the last output actually written
    EXPECT_EQ(std::string(out + 16, 16), std::string(16, '#'));
}

TEST_F(EncryptionTest, StringFormsUseBase64AndTheTerminator) {
    TEncryption enc;
    enc.SetKey("");
    const TString cipher = enc.EncryptString("hello");  // 6 bytes with the NUL, 8 after padding
    EXPECT_EQ(cipher.ByteLength(), 12);
    // Stored data depends on this exact output for the built-in default key.
    EXPECT_EQ(S(cipher), "wSJoiTSQ9co=");
    EXPECT_EQ(S(enc.DecryptString(cipher)), "hello");
    EXPECT_EQ(S(enc.DecryptString(enc.EncryptString(""))), "");
    // The literals are split because the 'c' of "code" is a hexadecimal digit and would be taken
    // into the \xAF escape.
    EXPECT_EQ(S(enc.DecryptString(enc.EncryptString("un\xC3\xAF"
                                                    "code"))),
              "un\xC3\xAF"
              "code");

    // Decryption stops at the first NUL.
    const char withNul[] = "ab\0cd";
    char out[64];
    // Passes all 5 bytes, the inner NUL included, so the cipher text holds "cd" although
    // DecryptString does not return it.
    ASSERT_EQ(enc.Encrypt(withNul, 5, out, sizeof out, true), 0);
    EXPECT_EQ(S(enc.DecryptString(out)), "ab");
}

TEST_F(EncryptionTest, TwelveCharacterModeCompletesTheKeyText) {
    struct Case {
        const char* key;
        const char* used;
    };
    // The result has 12 characters: up to nine from the key, filled up to nine from the start of
    // the default, then the default's last three. So "abc" gives abc, Zk3qTw and X2v. Keys that
    // differ only after the ninth character come out the same.
    const Case cases[] = {
        {"", "Zk3qTw8LpX2v"},
        {"abc", "abcZk3qTwX2v"},
        {"ABCDEFGHIJKL", "ABCDEFGHIX2v"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIX2v"},
        {"ABCDEFGHIX2v", "ABCDEFGHIX2v"},
        {"abc\xC3\xA9", "Zk3qTw8LpX2v"},  // non-ASCII: the default instead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(S(TEncryption::KeyTextFor(c.key)), c.used);
        // SetKey keys with exactly that text.
        TEncryption given, used;
        given.SetKey(c.key);
        // Works because completing a completed text changes nothing: the first nine characters are
        // kept and the last three are already the default's.
        used.SetKey(c.used);
        EXPECT_EQ(S(given.EncryptString("probe")), S(used.EncryptString("probe")));
    }
}

TEST_F(EncryptionTest, LongKeyModeKeepsTheKeyText) {
    ScopedConfig longKeys(configkey::kEncryption, "morethan12");
    EXPECT_EQ(S(TEncryption::KeyTextFor("ABCDEFGHIJKLMNOP")), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(S(TEncryption::KeyTextFor("abc")), "abc");

    // In twelve-character mode both keys would end up as the same text. Different cipher text
    // shows that the characters after the ninth count here.
    TEncryption sixteen, twelve;
    sixteen.SetKey("ABCDEFGHIJKLMNOP");
    twelve.SetKey("ABCDEFGHIX2v");
    EXPECT_NE(S(sixteen.EncryptString("probe")), S(twelve.EncryptString("probe")));
    EXPECT_EQ(S(sixteen.DecryptString(sixteen.EncryptString("probe"))), "probe");
}

TEST_F(EncryptionTest, DefaultKeyTextIsAConfigurationValue) {
    {
        // Limited to its own braces so that the pinned default is back before the values below are
        // tried.
        ScopedConfig own(configkey::kDefaultEncryptionKey, "QUJDREVGR0hJ");
        EXPECT_EQ(S(TEncryption::KeyTextFor("")), "QUJDREVGR0hJ");
        EXPECT_EQ(S(TEncryption::KeyTextFor("xy")), "xyQUJDREV0hJ");
    }
    // A value the twelve-character mode cannot use falls back to the built-in key.
    for (const char* bad : {"short", "QUJDREVGR0hJQUJD", "QUJDREVGR0\xC3\xA9"}) {
        SCOPED_TRACE(bad);
        // The first two have the wrong length, 5 and 16 characters. The third has the right 12
        // bytes but is refused because two of them are not ASCII.
        ScopedConfig own(configkey::kDefaultEncryptionKey, bad);
        EXPECT_EQ(S(TEncryption::KeyTextFor("")), "Zk3qTw8LpX2v");
    }
}

// Inputs that used to read outside their buffers.
TEST_F(EncryptionTest, DecryptingNothingGivesNothing) {
    TEncryption enc;
    enc.SetKey("");
    char out[8] = {};
    // A successful call first sets the last length to 8, so the zeros below prove that decrypting
    // nothing resets it.
    ASSERT_EQ(enc.Encrypt("abc", 3, out, 8, false), 0);
    for (bool base64 : {false, true}) {
        EXPECT_EQ(enc.Decrypt("", 0, nullptr, 0, base64), 0);
        EXPECT_EQ(enc.GetLastLength(), 0);
        EXPECT_EQ(enc.Decrypt(nullptr, 0, out, 8, base64), 0);
        EXPECT_EQ(enc.GetLastLength(), 0);
    }
    EXPECT_EQ(S(enc.DecryptString("")), "");
}

TEST_F(EncryptionTest, DecryptingBase64WithHighBytesStaysInBounds) {
    TEncryption enc;
    enc.SetKey("");
    // Nine bytes outside ASCII and three exclamation marks make 12 characters, which decode to 9
    // bytes. That is the upper limit for the size checked below.
    const std::string text = "\xFF\xFE\x80\x81\xC3\xA9\xE2\x82\xAC!!!";
    const int size = enc.Decrypt(text.data(), static_cast<int>(text.size()), nullptr, 0, true);
    EXPECT_GE(size, 0);
    EXPECT_LE(size, 9);
    // Same as the text with every foreign character read as 'A'.
    TEncryption same;
    same.SetKey("");
    EXPECT_EQ(S(enc.DecryptString(TString(text.c_str()))), S(same.DecryptString("AAAAAAAAAAAA")));
}

TEST_F(EncryptionTest, EmptyLongKeyFallsBackToTheDefaultKey) {
    ScopedConfig longKeys(configkey::kEncryption, "morethan12");
    TEncryption empty, fallback;
    empty.SetKey("");
    // Long key mode keeps this text as it is, and the fixture has set the configured default to
    // the same text, so both objects must produce the same cipher text.
    fallback.SetKey(TEncryption::kBuiltInDefaultKey);
    const TString cipher = empty.EncryptString("probe");
    EXPECT_EQ(S(cipher), S(fallback.EncryptString("probe")));
    EXPECT_EQ(S(empty.DecryptString(cipher)), "probe");
}

// Misuse is a failure the caller can tell from success: nothing is written.
TEST_F(EncryptionTest, MisuseFailsAndWritesNothing) {
    TEncryption unkeyed;
    TEncryption keyed;
    // An empty key text still counts as a key, since the default takes its place. Only the object
    // on which SetKey was not called is without one.
    keyed.SetKey("");
    struct Case {
        const char* name;
        TEncryption* enc;
        const char* input;
        int length;
    };
    // A keyed object accepts null input of length 0, so the second row shows that a missing key
    // fails even when there is nothing to process.
    const Case cases[] = {
        {"no key", &unkeyed, "abcdefgh", 8},
        {"no key, no input", &unkeyed, nullptr, 0},
        {"negative length", &keyed, "abcdefgh", -1},
        {"missing input", &keyed, nullptr, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool base64 : {false, true}) {
            char out[32];
            // Fills the buffer with a known byte, so that comparing all 32 bytes afterwards shows
            // any write at all.
            std::memset(out, 0x5A, sizeof out);
            EXPECT_EQ(c.enc->Encrypt(c.input, c.length, out, sizeof out, base64), TEncryption::kFailed);
            EXPECT_EQ(c.enc->GetLastLength(), 0);
            EXPECT_EQ(c.enc->Decrypt(c.input, c.length, out, sizeof out, base64), TEncryption::kFailed);
            EXPECT_EQ(c.enc->GetLastLength(), 0);
            EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\x5A'));
        }
    }
    // The string forms have no return code, so failure shows as empty text. The second input is
    // the cipher text of "hello" under the default key, so the empty result comes from the missing
    // key and not from the data.
    EXPECT_EQ(S(unkeyed.EncryptString("abc")), "");
    EXPECT_EQ(S(unkeyed.DecryptString("wSJoiTSQ9co=")), "");
}

}  // namespace
}  // namespace CV50
