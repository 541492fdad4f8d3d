#pragma once
// Encryption of the engine's stored player data (preferences values, hiscores,
// the cheat code): Blowfish in ECB mode with big-endian words and a byte-count
// padding, keyed from a base64 key text, with optional base64 armouring.
// Stored data depends on every detail here: the same key and mode must always
// give the same cipher text. Never log a key or a plain text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/tstring.h"

namespace CV50 {

// Standard base64 ("A-Z a-z 0-9 + /", "=" padding): 4 characters per 3 bytes
// or final 1 or 2 bytes.
std::string Base64Encode(const uint8_t* data, size_t length);
// Input whose length is not a multiple of 4 is read as if padded with "=".
// Each group of 4 gives 3 bytes, one less for a final "=" in the fourth place
// and one less again when the third is "=" too. Characters outside the
// alphabet (including "=" inside the text and bytes of 0x80 and above) are
// not rejected; they read as 0.
std::vector<uint8_t> Base64Decode(const char* text, size_t length);

// The Blowfish cipher (16 rounds, the published initial P-array and S-boxes).
class TBlowfish {
public:
    TBlowfish();

    // The standard key schedule. Key bytes are taken cyclically; only the first
    // 72 can reach the P-array. An empty key keys with the single byte 0.
    void SetKey(const uint8_t* key, size_t length);

    // One block as two big-endian halves, left first.
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;

    // ECB over a whole buffer padded with p = 8 - (n mod 8) bytes of value p
    // (a full block when n is already a multiple of 8). A length whose padded
    // size cannot be held gives an empty result.
    std::vector<uint8_t> EncryptBuffer(const uint8_t* data, size_t length) const;
    // Decrypts (a partial last block is zero-filled first) and strips the
    // padding named by the last input byte, read as signed. A count that would
    // give a negative length or more than the input, an empty input, and a
    // length whose rounded-up size cannot be held, give an empty result.
    std::vector<uint8_t> DecryptBuffer(const uint8_t* data, size_t length) const;
    // The size DecryptBuffer gives for the same input, found by decrypting only
    // the last block (the one holding the pad count).
    size_t DecryptedLength(const uint8_t* data, size_t length) const;
    // True when the input is whole blocks whose last one ends in p bytes of
    // value p, p from 1 to 8: the padding EncryptBuffer writes.
    bool HasWholePadding(const uint8_t* data, size_t length) const;

private:
    uint32_t F(uint32_t x) const;
    // The last block (zero-filled when partial) decrypted; false for an empty input.
    bool DecryptLastBlock(const uint8_t* data, size_t length, uint8_t block[8], size_t* tail) const;

    uint32_t p_[18];
    uint32_t s_[4][256];
};

class TEncryption {
public:
    // The built-in default key text; the configuration value "defaultencryptionkey"
    // overrides it (see configkey::kDefaultEncryptionKey).
    static constexpr char kBuiltInDefaultKey[] = "Zk3qTw8LpX2v";

    TEncryption();
    ~TEncryption();
    TEncryption(const TEncryption&) = delete;
    TEncryption& operator=(const TEncryption&) = delete;

    // Keys the cipher from a base64 key text (see KeyTextFor). Last length 0.
    void SetKey(const TString& keyText);

    // The key text SetKey decodes for keyText under the current configuration.
    // Unless "encryption" is "morethan12": a text holding a byte of 0x80 or above
    // becomes the default key text; any other length than 12 is padded from /
    // cut to the default text's first 12 characters; the last three characters
    // are always the default text's last three. In the long-key mode the text
    // is kept, except that an empty one (no key bytes) becomes the default.
    static TString KeyTextFor(const TString& keyText);
    // The default key text: "defaultencryptionkey" when it is 12 ASCII
    // characters, else (absent, empty or unusable) the built-in one.
    static TString DefaultKeyText();

    // Result of Encrypt and Decrypt without a key, or with a negative length or
    // a missing input: nothing written, the last length 0, and a log line.
    static constexpr int kFailed = -1;

    // Encrypts length bytes. With base64 the output is the base64 text plus a
    // terminating NUL. Returns 0 when the output fitted into output (capacity
    // bytes) and was written, the last length then being the bytes written;
    // otherwise the size needed, nothing written; kFailed as above.
    int Encrypt(const void* input, int length, void* output, int capacity, bool base64);
    // Decrypts length bytes (with base64, length characters of base64 text,
    // decoded first). Returns 0 when the plain text fitted and was written
    // (last length = its size), otherwise the size needed; kFailed as above.
    int Decrypt(const void* input, int length, void* output, int capacity, bool base64);
    // The size Decrypt gives for length bytes of raw (not base64) cipher text,
    // without decrypting more than its last block; kFailed as above, and the
    // last length is left as it was.
    int DecryptedLength(const void* input, int length);
    // True when length bytes of raw cipher text are whole output of Encrypt:
    // whole blocks with whole padding. Anything else was damaged
    // (a short value or a changed last block), not written empty.
    bool IsWholeCipherText(const void* input, int length);
    int GetLastLength() const { return lastLength_; }

    // The text's bytes and its terminating NUL, encrypted and base64 encoded;
    // empty when nothing was produced.
    TString EncryptString(const TString& text);
    // The base64 cipher text decrypted, up to the first NUL; empty when nothing
    // was produced.
    TString DecryptString(const TString& text);

private:
    std::unique_ptr<TBlowfish> cipher_;
    int lastLength_ = 0;
};

}  // namespace CV50
