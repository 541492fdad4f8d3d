#pragma once
// TString: the engine's text type. A handle to a shared, reference-counted
// UTF-8 buffer with copy on write. Lengths and indexes count code points
// ("characters"); byte lengths are kept beside them.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace CV50 {

// ---------------------------------------------------------------------------
// UTF-8 and character helpers
// ---------------------------------------------------------------------------

// Writes the code point to out (room for 4 bytes) and returns the bytes
// written: 0 for U+FEFF, U+FFFE, U+FFFF and anything above U+10FFFF.
int Utf8Encode(uint32_t codePoint, char* out);
// Decodes the sequence at text; 0 for a malformed sequence.
uint32_t Utf8Decode(const char* text);
// Number of code points of a NUL-terminated text (0 for null).
int Utf8Length(const char* text);
// Bytes spanned by the first n code points, stopping at the terminator.
int Utf8ByteCount(const char* text, int n);
// Lower case of a code point below 128; 0 for any other.
uint32_t AsciiToLower(uint32_t codePoint);
// True for a decimal digit below 128.
bool AsciiIsDigit(uint32_t codePoint);

// Compares two NUL-terminated texts: negative, 0 or positive. The collation
// library decides when present; otherwise bytes (unsigned) or, ignoring case,
// ASCII letters folded to lower case.
int CompareText(const char* a, const char* b, bool ignoreCase);

// The optional collation library's compare function (two UTF-8 texts).
using TCollateCompareFn = int (*)(const char* a, const char* b);
// CompareText looks the collation library up once, on its first call in the
// process, and keeps the result (null when there is no library). By default it
// asks the collation handler for the library beside the program; this replaces
// that lookup and must be installed before the first comparison.
void SetCollateLookup(TCollateCompareFn (*lookup)());

// ---------------------------------------------------------------------------
// Shared buffer
// ---------------------------------------------------------------------------

// One shared text. Counts and the index cache are filled in lazily by readers
// on any thread, so they are atomics; the cache keeps index and offset in one
// word so a reader never sees one without the other.
struct TStringBuffer {
    char* text = nullptr;  // capacity bytes, NUL-terminated
    std::atomic<int32_t> refCount{1};
    std::atomic<int32_t> charCount{-1};  // -1 while not yet counted
    std::atomic<int32_t> byteCount{-1};  // -1 while not yet counted
    uint32_t capacity = 0;               // terminator included
    std::atomic<uint64_t> cache{0};      // (index << 32) | byte offset
    int32_t creatorThread = 0;

    // Byte offset of a character index, through the one-entry cache.
    uint32_t CharToByteOffset(uint32_t index);
};

// ---------------------------------------------------------------------------
// TString
// ---------------------------------------------------------------------------

class TString {
public:
    // Search and comparison flags (combine with CombineFlags or |).
    enum : int {
        kIgnoreCase = 1,
        kAll = 2,
        kBackwards = 4,
        kAfterMatch = 8,
        kAnchored = 16,
    };
    // Start value meaning "from the end" for the search operations.
    static constexpr int kFromEnd = -100000000;

    static int CombineFlags(int a = 0, int b = 0, int c = 0, int d = 0, int e = 0) { return a | b | c | d | e; }

    // --- construction, assignment, release ---
    TString() noexcept = default;
    // A buffer holding the text; a null pointer gives an empty buffer.
    TString(const char* text);  // NOLINT(google-explicit-constructor): text literals are strings
    TString(const TString& other) noexcept;
    TString(TString&& other) noexcept : buf_(other.buf_) { other.buf_ = nullptr; }
    ~TString();

    TString& operator=(const TString& other) noexcept;
    TString& operator=(TString&& other) noexcept;
    TString& operator=(const char* text) { return AssignText(text); }

    // One-character string; null handle for 0 or a refused code point.
    static TString FromChar(uint32_t codePoint);
    // n bytes copied, then a terminator.
    static TString FromBytes(const char* text, size_t n);
    static TString FromBytes(std::string_view text) { return FromBytes(text.data(), text.size()); }

    TString& AssignText(const char* text);
    TString& AssignBytes(const char* text, size_t n);

    // printf-style formatting into a new string.
    static TString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static TString VFormat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

    // --- reading ---
    const char* CStr() const;
    std::string_view View() const { return std::string_view(CStr(), static_cast<size_t>(ByteLength())); }
    bool IsEmpty() const;
    bool NotEmpty() const { return !IsEmpty(); }
    int Length() const;
    int ByteLength() const;
    // Code point at a character index (negative counts from the end); 0 past the end.
    uint32_t CharAt(int index) const;
    bool IsAscii() const;
    int ToInt(int index = 0) const;
    unsigned ToUnsigned(int index = 0, int base = 10) const;
    float ToFloat(int index = 0) const;

    // index + length for a negative index, 0 when still negative.
    int NormalizeIndex(int index) const;
    // Start index of a search with these flags (kFromEnd handled).
    int FindStart(int start, int flags) const;

    // --- comparison ---
    int Compare(const TString& other, int flags = 0) const;
    bool operator==(const TString& other) const;
    bool operator<(const TString& other) const { return Compare(other, 0) < 0; }

    // --- building and changing ---
    friend TString operator+(const TString& a, const TString& b);
    TString& operator+=(const TString& other);
    TString& AppendChar(uint32_t codePoint);
    TString PlusChar(uint32_t codePoint) const;
    TString& AppendBytes(const char* text, size_t n);
    TString& Insert(int index, const TString& s);
    TString& Erase(int index, int count);
    TString Mid(int index, int count = -1) const;
    TString& ToLower();
    // Gives this handle an unshared buffer of max(n, 16) bytes holding the text.
    void Reserve(uint32_t capacity);
    // Reserve only when there is no buffer or it is smaller than n.
    void EnsureCapacity(uint32_t capacity);

    // --- searching ---
    int FindChar(uint32_t codePoint, int flags = 0, int start = 0) const;
    int Find(const TString& sought, int flags = 0, int start = 0) const;
    // Replaces sought (first match, or every one with kAll) in place.
    // An empty sought text does nothing.
    TString& Replace(const TString& sought, const TString& replacement, int flags = 0, int start = 0);
    int FindFirstOf(const TString& set, int start = 0) const;
    int FindCharSet(const TString& set, int start, bool invert) const;

    // --- introspection (tests, diagnostics) ---
    const TStringBuffer* Buffer() const { return buf_; }
    bool SharesBufferWith(const TString& other) const { return buf_ != nullptr && buf_ == other.buf_; }

private:
    explicit TString(TStringBuffer* buffer) noexcept : buf_(buffer) {}
    static TStringBuffer* NewBuffer(uint32_t capacity);
    static void Release(TStringBuffer* buffer) noexcept;

    // Writers: give this handle a buffer of its own when shared, with room for
    // at least capacity bytes (so that a detach and a growth copy the text once).
    void Detach(uint32_t capacity = 0);
    // Readers that use the index cache: detach when shared with another thread's buffer.
    void ReaderDetach() const;
    // Grows (exactly) to at least n bytes, keeping text and counts.
    void Grow(uint32_t capacity);

    // Mutable: readers may swap in a private copy of a shared buffer.
    mutable TStringBuffer* buf_ = nullptr;
};

}  // namespace CV50

template <>
struct std::hash<CV50::TString> {
    size_t operator()(const CV50::TString& s) const noexcept { return std::hash<std::string_view>()(s.View()); }
};
