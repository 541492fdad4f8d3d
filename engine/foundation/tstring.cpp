/*
 * Implements a reference-counted UTF-8 text that is addressed by character index, with the code
 * point conversions and comparison it rests on. Copies share one buffer; a change first calls
 * Detach to get a private copy and then Grow for room, and must leave the terminator, both counts
 * and the cached position right. Counts are worked out on demand, with a negative value for
 * unknown. Index-based reads go through CharToByteOffset, which walks from the last position it
 * found and records the new one in the buffer, so reading writes to shared state too. For that
 * reason such readers call ReaderDetach before they take a pointer into the text.
 */
#include "engine/foundation/tstring.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/collate.h"
#include "engine/foundation/thread.h"

namespace CV50 {

namespace {

// Stands in for a null text, so that a handle without a buffer still gives out a valid, terminated
// pointer.
const char kEmptyText[1] = {0};

// Sequence length announced by a lead byte; stray continuation bytes count as one.
inline int SeqLen(unsigned char lead) {
    // The tests run from the highest lead downwards, so each needs only a lower bound. Bytes 0xF8
    // to 0xFF also count as four-byte leads.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Moves over one character, never past the terminator.
inline uint32_t StepForward(const char* text, uint32_t off) {
    // The length comes from the lead byte alone and the following bytes are not checked, except
    // that the terminator stops the step. A sequence cut off by the end of the text is therefore
    // one shorter character.
    const int n = SeqLen(static_cast<unsigned char>(text[off]));
    for (int k = 0; k < n && text[off] != 0; ++k) ++off;
    return off;
}

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Moves back over one character from a character boundary, by the forward rule.
// Answers false, leaving off alone, when the bytes behind do not show the boundary
// for certain (stray continuation bytes, a lead byte whose sequence swallows the
// next lead): only a walk from the start can tell then.
inline bool StepBackward(const char* text, uint32_t& off) {
    if (off == 0) return false;
    // Backs up over at most three continuation bytes to a possible lead. For C3 A9 with off at 2,
    // p goes from 1 to 0 and n becomes 2, which matches the length C3 announces, so off becomes 0.
    // For E3 41 42 with off at 3, p stops at 42, but E3 two bytes earlier announces three bytes
    // and reaches over it, so the answer is false.
    uint32_t p = off - 1;
    uint32_t n = 1;
    while (p > 0 && n < 4 && IsContinuation(static_cast<unsigned char>(text[p]))) {
        --p;
        ++n;
    }
    const auto lead = static_cast<unsigned char>(text[p]);
    // A stray continuation byte is a character of its own only where nothing comes before it.
    if (IsContinuation(lead) ? (p != 0 || n != 1) : SeqLen(lead) != static_cast<int>(n)) return false;
    // p starts a character only when no lead byte in the three bytes before it reaches over it.
    for (uint32_t k = 1; k <= 3 && k <= p; ++k)
        if (SeqLen(static_cast<unsigned char>(text[p - k])) > static_cast<int>(k)) return false;
    off = p;
    return true;
}

// Index in the upper half, byte offset in the lower: character 3 at byte 5 packs to
// 0x0000000300000005. One word lets a single atomic store publish both, so a reader can't see the
// index of one pair with the offset of another.
inline uint64_t PackCache(uint32_t index, uint32_t offset) { return (static_cast<uint64_t>(index) << 32) | offset; }

// Optional replacement for LookupCollateCompare; null means the default lookup is used.
std::atomic<TCollateCompareFn (*)()> gCollateLookup{nullptr};

// A null result is kept like any other, and CompareText then falls back to the C library
// comparisons.
TCollateCompareFn CollateCompare() {
    // Looked up once per process; a static local makes the first lookup thread-safe.
    static const TCollateCompareFn fn = [] {
        TCollateCompareFn (*lookup)() = gCollateLookup.load(std::memory_order_acquire);
        return lookup ? lookup() : LookupCollateCompare();
    }();
    return fn;
}

// Character count of a sum: known only when both sides are known.
inline int32_t SumCounts(int32_t a, int32_t b) { return (a >= 0 && b >= 0) ? a + b : -1; }

}  // namespace

// ---------------------------------------------------------------------------
// UTF-8 helpers
// ---------------------------------------------------------------------------

int Utf8Encode(uint32_t cp, char* out) {
    // Writes one to four bytes without a terminator and returns how many. Code point 0 gives a
    // single zero byte, so callers that build text must turn it away themselves. As an example,
    // 0xE9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        // These three values are treated as not encodable, like anything above 0x10FFFF; 0 tells
        // the caller that nothing was written.
        if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) return 0;
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF) {
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

// Reads one character. The result 0 stands for a null pointer, the terminator, a stray
// continuation byte or a sequence that ends early, and the searches below take it as a reason to
// stop.
uint32_t Utf8Decode(const char* text) {
    if (!text) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const int n = SeqLen(p[0]);
    if (n == 1) return p[0] < 0x80 ? p[0] : 0;
    // Indexed by sequence length; keeps the payload bits of the lead byte. For E2 82 AC the lead
    // leaves 2, and two shifts by six bits give 0x20AC.
    static const uint32_t kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t value = p[0] & kLeadMask[n];
    for (int k = 1; k < n; ++k) {
        // A byte without its high bit (the terminator included) ends the sequence early.
        if ((p[k] & 0x80) == 0) return 0;
        value = (value << 6) | (p[k] & 0x3F);
    }
    return value;
}

// Counts with StepForward, so the result agrees with the offsets CharToByteOffset finds, also for
// malformed text.
int Utf8Length(const char* text) {
    if (!text) return 0;
    int count = 0;
    uint32_t off = 0;
    while (text[off] != 0) {
        off = StepForward(text, off);
        ++count;
    }
    return count;
}

// Bytes taken by the first n characters, or by the whole text when it has fewer. Zero or a
// negative n gives 0.
int Utf8ByteCount(const char* text, int n) {
    if (!text) return 0;
    uint32_t off = 0;
    for (int k = 0; k < n && text[off] != 0; ++k) off = StepForward(text, off);
    return static_cast<int>(off);
}

// Returns 0 for anything outside ASCII, not the value itself, so callers test for < 128 first.
uint32_t AsciiToLower(uint32_t cp) {
    if (cp >= 128) return 0;
    return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
}

bool AsciiIsDigit(uint32_t cp) { return cp >= '0' && cp <= '9'; }

// Takes effect only when called before the first comparison, because CollateCompare keeps the
// outcome of its one lookup for the rest of the process.
void SetCollateLookup(TCollateCompareFn (*lookup)()) { gCollateLookup.store(lookup, std::memory_order_release); }

// Null compares as an empty text. When a collation function is available it decides alone and
// ignoreCase has no influence; the flag matters only for the fallback. Callers may rely on the
// sign of the result, not on its size.
int CompareText(const char* a, const char* b, bool ignoreCase) {
    if (!a) a = kEmptyText;
    if (!b) b = kEmptyText;
    if (TCollateCompareFn fn = CollateCompare()) return fn(a, b);
    if (ignoreCase) return strcasecmp(a, b);
    const int r = std::strcmp(a, b);  // strcmp compares as unsigned char
    return (r > 0) - (r < 0);
}

// ---------------------------------------------------------------------------
// TStringBuffer
// ---------------------------------------------------------------------------

uint32_t TStringBuffer::CharToByteOffset(uint32_t index) {
    // Character 0 is at byte 0 whatever the cache holds, so this path neither reads nor changes
    // the cached pair.
    if (index == 0) return 0;
    const uint64_t cached = cache.load(std::memory_order_relaxed);
    const uint32_t ci = static_cast<uint32_t>(cached >> 32);
    const uint32_t co = static_cast<uint32_t>(cached);
    uint32_t off;
    bool exact = true;
    // At or past the cached character, the walk continues from there, which keeps a loop over
    // rising indexes from starting over at each step.
    if (index >= ci) {
        off = co;
        for (uint32_t k = ci; k < index; ++k) {
            if (text[off] == 0) {
                exact = false;
                break;
            }
            off = StepForward(text, off);
        }
    } else {
        bool walked = false;
        // Walks back only when that is the shorter way. With character 10 cached, index 7 takes
        // three steps back, while index 4 is reached from the start. If StepBackward can't be
        // certain of a boundary, the walk from the start takes over.
        if (index > ci / 2) {
            off = co;
            walked = true;
            for (uint32_t k = index; k < ci && walked; ++k) walked = StepBackward(text, off);
        }
        if (!walked) {
            off = 0;
            for (uint32_t k = 0; k < index; ++k) {
                if (text[off] == 0) {
                    exact = false;
                    break;
                }
                off = StepForward(text, off);
            }
        }
    }
    // An index past the end would leave a wrong pair behind; keep only exact ones.
    if (exact) cache.store(PackCache(index, off), std::memory_order_relaxed);
    return off;
}

// ---------------------------------------------------------------------------
// TString: buffers
// ---------------------------------------------------------------------------

TStringBuffer* TString::NewBuffer(uint32_t capacity) {
    // The capacity counts bytes including the terminator and is at least 16. Only the terminator
    // is written here; the caller fills in the text and both counts.
    auto* b = new TStringBuffer;
    b->capacity = std::max<uint32_t>(capacity, 16);
    b->text = new char[b->capacity];
    b->text[0] = 0;
    b->creatorThread = GetThreadIndex();
    return b;
}

// Gives up one reference and frees the buffer with the last one; fetch_sub returns the count
// before the decrease, hence the test for 1. The acquire-release order makes the other threads'
// use of the buffer finish before it is deleted. Null is accepted.
void TString::Release(TStringBuffer* b) noexcept {
    if (b && b->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete[] b->text;
        delete b;
    }
}

TString::TString(const char* text) {
    auto* b = new TStringBuffer;
    b->creatorThread = GetThreadIndex();
    // A null pointer still gets a real buffer holding an empty text, with both counts known.
    if (!text) {
        b->capacity = 16;
        b->text = new char[16];
        b->text[0] = 0;
        b->charCount.store(0, std::memory_order_relaxed);
        b->byteCount.store(0, std::memory_order_relaxed);
    } else {
        const size_t n = std::strlen(text);
        b->capacity = static_cast<uint32_t>(n + 1);
        b->text = new char[n + 1];
        std::memcpy(b->text, text, n + 1);
        b->byteCount.store(static_cast<int32_t>(n), std::memory_order_relaxed);
        // Zero bytes are zero characters and one byte is one character, so the count is known
        // without a walk. Longer texts are not counted here.
        if (n <= 1) b->charCount.store(static_cast<int32_t>(n), std::memory_order_relaxed);
    }
    buf_ = b;
}

// Shares the buffer and copies no text. Relaxed order is enough because other already holds a
// reference that keeps the buffer alive.
TString::TString(const TString& other) noexcept : buf_(other.buf_) {
    if (buf_) buf_->refCount.fetch_add(1, std::memory_order_relaxed);
}

TString::~TString() { Release(buf_); }

TString& TString::operator=(const TString& other) noexcept {
    // Comparing buffers and not addresses covers self-assignment as well as two handles that
    // already share one text.
    if (buf_ == other.buf_) return *this;
    if (other.buf_) other.buf_->refCount.fetch_add(1, std::memory_order_relaxed);
    Release(buf_);
    buf_ = other.buf_;
    return *this;
}

TString& TString::operator=(TString&& other) noexcept {
    if (this != &other) {
        Release(buf_);
        buf_ = other.buf_;
        // The source is left without a buffer, which reads as an empty text.
        other.buf_ = nullptr;
    }
    return *this;
}

// Makes this handle the sole owner of its buffer before a change, so that other handles keep the
// old text. A sole owner returns at once even when capacity asks for more room, so a caller that
// needs room must still call Grow. Pointers taken from the text before this call may belong to the
// old buffer afterwards.
void TString::Detach(uint32_t capacity) {
    if (!buf_ || buf_->refCount.load(std::memory_order_acquire) <= 1) return;
    const TStringBuffer* old = buf_;
    const int mb = ByteLength();
    // Same sizes as a copy through the text constructor, unless more room is asked for.
    auto* b = new TStringBuffer;
    b->capacity = std::max(capacity, static_cast<uint32_t>(mb) + 1);
    b->text = new char[b->capacity];
    std::memcpy(b->text, old->text, static_cast<size_t>(mb) + 1);
    b->byteCount.store(mb, std::memory_order_relaxed);
    // The copy has the same text, so a known character count still holds.
    b->charCount.store(old->charCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    b->creatorThread = GetThreadIndex();
    Release(buf_);
    buf_ = b;
}

void TString::ReaderDetach() const {
    // Index-based reads update the buffer's cached position, so a handle sharing a buffer made
    // under another thread index takes its own copy first. Threads that never registered all read
    // index 0 and count as the same thread here.
    if (buf_ && buf_->refCount.load(std::memory_order_acquire) > 1 && buf_->creatorThread != GetThreadIndex())
        const_cast<TString*>(this)->Detach();
}

// Needs an existing buffer that no other handle shares, because the text is replaced in place;
// callers run Detach first. The new capacity is exactly what was asked for, with no spare room,
// and pointers into the old text become invalid.
void TString::Grow(uint32_t capacity) {
    if (buf_->capacity >= capacity) return;
    char* text = new char[capacity];
    const uint32_t used = static_cast<uint32_t>(ByteLength()) + 1;
    std::memcpy(text, buf_->text, used);
    delete[] buf_->text;
    buf_->text = text;
    buf_->capacity = capacity;
}

// Zero and code points that Utf8Encode refuses give an empty text.
TString TString::FromChar(uint32_t codePoint) {
    char enc[4];
    if (codePoint == 0) return TString();
    const int n = Utf8Encode(codePoint, enc);
    if (n == 0) return TString();
    TString r(NewBuffer(static_cast<uint32_t>(n) + 1));
    std::memcpy(r.buf_->text, enc, static_cast<size_t>(n));
    r.buf_->text[n] = 0;
    r.buf_->charCount.store(1, std::memory_order_relaxed);
    r.buf_->byteCount.store(n, std::memory_order_relaxed);
    return r;
}

// The bytes need no terminator and are not checked. A zero byte among them is copied and counted
// in ByteLength, while character walks end at it. A null pointer gives an empty text whatever n
// is.
TString TString::FromBytes(const char* text, size_t n) {
    if (!text) n = 0;
    TString r(NewBuffer(static_cast<uint32_t>(n + 1)));
    if (n) std::memcpy(r.buf_->text, text, n);
    r.buf_->text[n] = 0;
    r.buf_->byteCount.store(static_cast<int32_t>(n), std::memory_order_relaxed);
    return r;
}

// The new text is built before the old buffer is released, so text may point into this string
// itself. AssignBytes works the same way.
TString& TString::AssignText(const char* text) { return *this = TString(text); }

TString& TString::AssignBytes(const char* text, size_t n) { return *this = FromBytes(text, n); }

TString TString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TString r = VFormat(format, args);
    va_end(args);
    return r;
}

TString TString::VFormat(const char* format, va_list args) {
    if (!format) return TString("");
    char local[4096];
    // The list may be walked twice: the first pass works on a copy.
    va_list first;
    va_copy(first, args);
    const int n = std::vsnprintf(local, sizeof local, format, first);
    va_end(first);
    if (n < 0) return TString("");
    // vsnprintf returns the length without the terminator: 4095 bytes still fit in the local
    // array, while 4096 need the second pass into a buffer of exactly that size.
    if (n < static_cast<int>(sizeof local)) return TString(local);
    TString r;
    r.Reserve(static_cast<uint32_t>(n) + 1);
    va_list second;
    va_copy(second, args);
    std::vsnprintf(r.buf_->text, static_cast<size_t>(n) + 1, format, second);
    va_end(second);
    // Reserve recorded counts of 0 for the empty text, and vsnprintf then wrote past them
    // directly. Marking both unknown makes the next reader measure again.
    r.buf_->byteCount.store(-1, std::memory_order_relaxed);
    r.buf_->charCount.store(-1, std::memory_order_relaxed);
    return r;
}

// ---------------------------------------------------------------------------
// TString: reading
// ---------------------------------------------------------------------------

const char* TString::CStr() const { return (buf_ && buf_->text) ? buf_->text : kEmptyText; }

bool TString::IsEmpty() const { return !buf_ || !buf_->text || buf_->text[0] == 0; }

// Counts characters on first need and keeps the result in the buffer, where other handles sharing
// it benefit too. Code that changes the text must update the count or set it to -1.
int TString::Length() const {
    if (!buf_) return 0;
    int32_t c = buf_->charCount.load(std::memory_order_relaxed);
    if (c < 0) {
        c = Utf8Length(buf_->text);
        buf_->charCount.store(c, std::memory_order_relaxed);
    }
    return c;
}

int TString::ByteLength() const {
    if (!buf_) return 0;
    int32_t c = buf_->byteCount.load(std::memory_order_relaxed);
    if (c < 0) {
        c = static_cast<int32_t>(std::strlen(buf_->text));
        buf_->byteCount.store(c, std::memory_order_relaxed);
    }
    return c;
}

// Negative indexes count from the end and stop at the first character; an index past the end is
// passed through for the caller to test. With five characters, -2 gives 3, -9 gives 0 and 7 stays
// 7.
int TString::NormalizeIndex(int index) const {
    if (index < 0) {
        index += Length();
        if (index < 0) index = 0;
    }
    return index;
}

// kFromEnd means the end at which the search direction begins: the last character when going
// backwards, otherwise the first. Other starts are limited to Length(), one past the last
// character, which the searches handle separately.
int TString::FindStart(int start, int flags) const {
    if (start == kFromEnd) return (flags & kBackwards) ? Length() - 1 : 0;
    return std::min(NormalizeIndex(start), Length());
}

// Returns 0 past the end and for a character that does not decode. Index 0 needs no offset, so it
// leaves the cache alone and does not have to detach.
uint32_t TString::CharAt(int index) const {
    if (!buf_) return 0;
    index = NormalizeIndex(index);
    if (index >= Length()) return 0;
    if (index == 0) return Utf8Decode(buf_->text);
    ReaderDetach();
    return Utf8Decode(buf_->text + buf_->CharToByteOffset(static_cast<uint32_t>(index)));
}

bool TString::IsAscii() const {
    if (!buf_) return true;
    for (const char* p = buf_->text; *p; ++p)
        if (static_cast<unsigned char>(*p) & 0x80) return false;
    return true;
}

int TString::ToInt(int index) const {
    if (!buf_) return 0;
    index = NormalizeIndex(index);
    // Index 0 is let through for an empty text, where strtol finds no digits and gives 0.
    if (index != 0 && index >= Length()) return 0;
    ReaderDetach();
    const long v = std::strtol(buf_->text + buf_->CharToByteOffset(static_cast<uint32_t>(index)), nullptr, 10);
    // long may be wider than int, so the value is limited and not cut: "3000000000" gives
    // 2147483647.
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

unsigned TString::ToUnsigned(int index, int base) const {
    if (!buf_) return 0;
    index = NormalizeIndex(index);
    if (index != 0 && index >= Length()) return 0;
    ReaderDetach();
    // There is no clamping here, unlike ToInt. strtoul accepts a minus sign, so "-1" gives
    // 4294967295.
    return static_cast<unsigned>(
        std::strtoul(buf_->text + buf_->CharToByteOffset(static_cast<uint32_t>(index)), nullptr, base));
}

float TString::ToFloat(int index) const {
    if (!buf_) return 0;
    index = NormalizeIndex(index);
    if (index != 0 && index >= Length()) return 0;
    ReaderDetach();
    return static_cast<float>(std::strtod(buf_->text + buf_->CharToByteOffset(static_cast<uint32_t>(index)), nullptr));
}

// ---------------------------------------------------------------------------
// TString: comparison
// ---------------------------------------------------------------------------

int TString::Compare(const TString& other, int flags) const {
    // A shared buffer means equal texts without looking at them. A handle without a buffer equals
    // an empty text and sorts before any other.
    if (buf_ == other.buf_) return 0;
    if (buf_ && other.buf_) return CompareText(buf_->text, other.buf_->text, (flags & kIgnoreCase) != 0);
    if (buf_) return IsEmpty() ? 0 : 1;
    return other.IsEmpty() ? 0 : -1;
}

bool TString::operator==(const TString& other) const {
    // Different byte lengths settle the answer without a comparison. They also keep texts of
    // different size unequal even if a collation function would rank them the same.
    if (ByteLength() != other.ByteLength()) return false;
    return Compare(other, 0) == 0;
}

// ---------------------------------------------------------------------------
// TString: building and changing
// ---------------------------------------------------------------------------

TString operator+(const TString& a, const TString& b) {
    // A handle without a buffer has length 0, and the tests on ab and bb keep its null buffer from
    // being dereferenced.
    const int ab = a.ByteLength();
    const int bb = b.ByteLength();
    TString r(TString::NewBuffer(static_cast<uint32_t>(ab + bb) + 1));
    if (ab) std::memcpy(r.buf_->text, a.buf_->text, static_cast<size_t>(ab));
    if (bb) std::memcpy(r.buf_->text + ab, b.buf_->text, static_cast<size_t>(bb));
    r.buf_->text[ab + bb] = 0;
    r.buf_->byteCount.store(ab + bb, std::memory_order_relaxed);
    // Reads the stored counts instead of calling Length, so joining never triggers a walk; if
    // either side is unknown, so is the sum.
    const int32_t ac = a.buf_ ? a.buf_->charCount.load(std::memory_order_relaxed) : 0;
    const int32_t bc = b.buf_ ? b.buf_->charCount.load(std::memory_order_relaxed) : 0;
    r.buf_->charCount.store(SumCounts(ac, bc), std::memory_order_relaxed);
    return r;
}

TString& TString::operator+=(const TString& other) {
    if (!other.buf_) return *this;
    // The second handle keeps the old buffer alive and raises its reference count, so the append
    // detaches into a new buffer and still has the original bytes to read. Without it, Grow would
    // free the text being copied.
    if (&other == this) {
        const TString copy(other);
        return *this += copy;
    }
    if (!buf_) return *this = other;
    const int32_t mb = ByteLength();
    const int32_t ob = other.ByteLength();
    const uint32_t need = static_cast<uint32_t>(mb + ob) + 1;
    // This also covers another handle that shares this buffer: after Detach, other still points to
    // the old, unchanged text. Passing the final size avoids a second allocation in Grow.
    if (buf_->refCount.load(std::memory_order_acquire) > 1) Detach(need);
    if (buf_->capacity < need) Grow(need);
    TStringBuffer* b = buf_;
    std::memcpy(b->text + mb, other.buf_->text, static_cast<size_t>(ob));
    b->text[mb + ob] = 0;
    b->byteCount.store(mb + ob, std::memory_order_relaxed);
    const int32_t mc = b->charCount.load(std::memory_order_relaxed);
    if (mc >= 0)
        b->charCount.store(SumCounts(mc, other.buf_->charCount.load(std::memory_order_relaxed)),
                           std::memory_order_relaxed);
    return *this;
}

TString& TString::AppendChar(uint32_t codePoint) {
    if (codePoint == 0) return *this;
    char enc[4];
    const int n = Utf8Encode(codePoint, enc);
    if (n == 0) return *this;
    if (!buf_) {
        buf_ = NewBuffer(5);
        buf_->charCount.store(0, std::memory_order_relaxed);
        buf_->byteCount.store(0, std::memory_order_relaxed);
    }
    const int mb = ByteLength();
    // Five bytes are the longest encoding plus the terminator. Detach makes room only when the
    // buffer is shared, and Grow does so when it is not; after a copying Detach, Grow finds enough
    // room and does nothing.
    Detach(static_cast<uint32_t>(mb) + 5);
    Grow(static_cast<uint32_t>(mb) + 5);
    std::memcpy(buf_->text + mb, enc, static_cast<size_t>(n));
    buf_->text[mb + n] = 0;
    buf_->byteCount.store(mb + n, std::memory_order_relaxed);
    const int32_t c = buf_->charCount.load(std::memory_order_relaxed);
    if (c >= 0) buf_->charCount.store(c + 1, std::memory_order_relaxed);
    return *this;
}

// The copy shares this buffer until AppendChar detaches it, so this text stays as it was.
TString TString::PlusChar(uint32_t codePoint) const {
    TString r(*this);
    r.AppendChar(codePoint);
    return r;
}

// The bytes are copied into a text of their own first, so they may come from this string's buffer.
TString& TString::AppendBytes(const char* text, size_t n) { return *this += FromBytes(text, n); }

TString& TString::Insert(int index, const TString& s) {
    if (s.IsEmpty()) return *this;
    if (&s == this) {
        const TString copy(s);
        return Insert(index, copy);
    }
    index = NormalizeIndex(index);
    // Both ends are handed to the concatenations, so the code below deals only with an index
    // inside the text and a buffer that exists.
    if (index == 0) return *this = s + *this;
    if (!buf_ || index >= Length()) return *this += s;
    const int mb = ByteLength();
    const int sb = s.ByteLength();
    Detach(static_cast<uint32_t>(mb + sb) + 1);
    Grow(static_cast<uint32_t>(mb + sb) + 1);
    const uint32_t off = buf_->CharToByteOffset(static_cast<uint32_t>(index));
    // The tail moves together with its terminator. Inserting "XY" at 2 into "abcd" moves three
    // bytes from offset 2 to 4, and the copy that follows gives "abXYcd". memmove is needed
    // because the two ranges can overlap.
    std::memmove(buf_->text + off + sb, buf_->text + off, static_cast<size_t>(mb) - off + 1);
    std::memcpy(buf_->text + off, s.buf_->text, static_cast<size_t>(sb));
    buf_->charCount.store(
        SumCounts(buf_->charCount.load(std::memory_order_relaxed), s.buf_->charCount.load(std::memory_order_relaxed)),
        std::memory_order_relaxed);
    buf_->byteCount.store(mb + sb, std::memory_order_relaxed);
    // The cached pair stays right when it lies at or before the insertion point.
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(buf_->cache.load(std::memory_order_relaxed) >> 32))
        buf_->cache.store(0, std::memory_order_relaxed);
    return *this;
}

TString& TString::Erase(int index, int count) {
    Detach();
    if (IsEmpty()) return *this;
    const int len = Length();
    if (index < 0) index = std::max(index + len, 0);
    if (index >= len) return *this;
    // A negative count erases everything from index to the end.
    if (count < 0) count = len - index;
    const uint32_t off = buf_->CharToByteOffset(static_cast<uint32_t>(index));
    // The sum is formed in 64 bits, so a very large count can't overflow and simply cuts off the
    // rest of the text.
    if (static_cast<int64_t>(index) + count >= len) {
        buf_->text[off] = 0;
        buf_->charCount.store(index, std::memory_order_relaxed);
        buf_->byteCount.store(static_cast<int32_t>(off), std::memory_order_relaxed);
    } else {
        const int mb = ByteLength();
        const uint32_t cut = static_cast<uint32_t>(Utf8ByteCount(buf_->text + off, count));
        // Closes the gap and takes the terminator along. Erasing two characters at 1 from "abcdef"
        // moves the four bytes of "def" and its terminator to offset 1, which leaves "adef".
        std::memmove(buf_->text + off, buf_->text + off + cut, static_cast<size_t>(mb) - off - cut + 1);
        buf_->byteCount.store(mb - static_cast<int>(cut), std::memory_order_relaxed);
        buf_->charCount.store(len - count, std::memory_order_relaxed);
    }
    // CharToByteOffset leaves the cache alone for index 0, so a pair from further on may still be
    // there; its offset no longer fits the shortened text.
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(buf_->cache.load(std::memory_order_relaxed) >> 32))
        buf_->cache.store(0, std::memory_order_relaxed);
    return *this;
}

TString TString::Mid(int index, int count) const {
    if (IsEmpty()) return TString();
    ReaderDetach();
    index = NormalizeIndex(index);
    const int len = Length();
    if (index >= len) return TString();
    // Only -1 asks for the whole rest; other negative counts give an empty text. Comparing with
    // len - index avoids adding index and count, which could overflow.
    if (count == -1 || count > len - index) count = len - index;
    if (count <= 0) return TString();
    const uint32_t off = buf_->CharToByteOffset(static_cast<uint32_t>(index));
    // Characters become bytes here: in "añb", index 1 and count 2 start at byte 1 and take three
    // bytes, two for ñ and one for b.
    const int nb = Utf8ByteCount(buf_->text + off, count);
    TString r(NewBuffer(static_cast<uint32_t>(nb) + 1));
    std::memcpy(r.buf_->text, buf_->text + off, static_cast<size_t>(nb));
    r.buf_->text[nb] = 0;
    r.buf_->charCount.store(count, std::memory_order_relaxed);
    r.buf_->byteCount.store(nb, std::memory_order_relaxed);
    return r;
}

// Changes only A to Z. Bytes of longer sequences lie outside that range, and since no character
// changes its size, the counts and the cached position stay right.
TString& TString::ToLower() {
    Detach();
    if (!buf_) return *this;
    for (char* p = buf_->text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
    return *this;
}

// Allocates a new buffer even when the present one is large enough, so afterwards the handle is
// also the sole owner. Use EnsureCapacity to avoid needless copies.
void TString::Reserve(uint32_t capacity) {
    const int mb = ByteLength();
    // Never smaller than the text it has to hold.
    TStringBuffer* b = NewBuffer(std::max(capacity, static_cast<uint32_t>(mb) + 1));
    if (buf_) std::memcpy(b->text, buf_->text, static_cast<size_t>(mb));
    b->text[mb] = 0;
    b->byteCount.store(mb, std::memory_order_relaxed);
    b->charCount.store(buf_ ? buf_->charCount.load(std::memory_order_relaxed) : 0, std::memory_order_relaxed);
    Release(buf_);
    buf_ = b;
}

// Does not separate handles: a shared buffer that is large enough stays shared, so Detach is still
// needed before writing.
void TString::EnsureCapacity(uint32_t capacity) {
    if (!buf_ || buf_->capacity < capacity) Reserve(capacity);
}

// ---------------------------------------------------------------------------
// TString: searching
// ---------------------------------------------------------------------------

int TString::FindChar(uint32_t codePoint, int flags, int start) const {
    if (IsEmpty()) return -1;
    const int len = Length();
    const bool backwards = (flags & kBackwards) != 0;
    const bool ignoreCase = (flags & kIgnoreCase) != 0;
    const int after = (flags & kAfterMatch) ? 1 : 0;
    int i = FindStart(start, flags);
    // A start past the end finds nothing going forwards, but going backwards it begins at the last
    // character.
    if (i >= len) {
        if (!backwards) return -1;
        i = len - 1;
    }
    // Case is ignored for ASCII letters only. The range test matters because AsciiToLower would
    // turn other characters into 0.
    if (ignoreCase && codePoint < 128) codePoint = AsciiToLower(codePoint);
    for (;;) {
        if (i < 0 || i >= len) return -1;
        uint32_t c = CharAt(i);
        // A character that doesn't decode ends the search, so a match beyond it is not reported
        // and code point 0 is never found.
        if (c == 0) return -1;
        if (ignoreCase && c < 128) c = AsciiToLower(c);
        if (c == codePoint) return i + after;
        if (flags & kAnchored) return -1;
        i += backwards ? -1 : 1;
    }
}

int TString::Find(const TString& sought, int flags, int start) const {
    if (IsEmpty()) return -1;
    ReaderDetach();
    const int len = Length();
    const bool backwards = (flags & kBackwards) != 0;
    const bool ignoreCase = (flags & kIgnoreCase) != 0;
    const bool anchored = (flags & kAnchored) != 0;
    int i = FindStart(start, flags);
    if (i >= len) {
        if (!backwards) return -1;
        i = len - 1;
    }
    if (i < 0) return -1;
    const int soughtLen = sought.Length();
    // First start index that leaves too few characters for the sought text: with five characters
    // and two sought, limit is 4 and the last possible start is 3.
    const int limit = len - soughtLen + 1;
    const int added = (flags & kAfterMatch) ? soughtLen : 0;
    const int mb = ByteLength();
    const int sb = sought.ByteLength();
    // Taken after ReaderDetach, which may have exchanged the buffer; nothing below replaces it, so
    // the pointer stays good.
    const char* text = buf_->text;
    const char* want = sought.CStr();

    // Forward, exact and unanchored: let the C library find byte candidates,
    // then turn the candidate's byte offset back into a character index.
    if (!backwards && !ignoreCase && !anchored && sb > 0) {
        uint32_t off = buf_->CharToByteOffset(static_cast<uint32_t>(i));
        // idx and off advance together and describe the same character. Searching "añb" for "b"
        // gives a hit at byte 3; the ñ before it rules out plain counting, so the walk goes from
        // byte 0 to 1 to 3 and idx ends at 2.
        int idx = i;
        while (idx < limit) {
            const size_t hit = std::string_view(text, static_cast<size_t>(mb))
                                   .find(std::string_view(want, static_cast<size_t>(sb)), off);
            if (hit == std::string_view::npos) return -1;
            const auto p = static_cast<uint32_t>(hit);
            // Plain ASCII up to the candidate (no high bit, no NUL): one byte per character.
            // Written as two byte reductions so that the compiler vectorises the scan.
            const auto* bytes = reinterpret_cast<const unsigned char*>(text);
            unsigned char high = 0;
            unsigned char low = 0xFF;
            for (uint32_t k = off; k < p; ++k) {
                high |= bytes[k];
                low = std::min(low, bytes[k]);
            }
            const bool plain = (high & 0x80u) == 0 && (p == off || low != 0);
            if (plain) {
                idx += static_cast<int>(p - off);
                off = p;
            } else {
                // Walk character by character; a character that does not decode ends the search.
                while (off < p) {
                    if (idx >= limit || Utf8Decode(text + off) == 0) return -1;
                    off = StepForward(text, off);
                    ++idx;
                }
                if (off > p) continue;  // the candidate lies inside a character
            }
            if (idx >= limit || Utf8Decode(text + off) == 0) return -1;
            // Records the match, so that a caller such as Replace gets its byte offset without
            // another walk.
            buf_->cache.store(PackCache(static_cast<uint32_t>(idx), off), std::memory_order_relaxed);
            return idx + added;
        }
        return -1;
    }

    // Declared outside the branch because want points into it for the whole loop. ToLower detaches
    // it from sought, which stays unchanged.
    TString lowered;
    if (ignoreCase) {
        lowered = sought;
        lowered.ToLower();
        want = lowered.CStr();
    }
    for (;;) {
        // Going backwards, a start at or past limit is not a reason to give up, since lower
        // indexes may still match.
        if (i < 0 || (!backwards && i >= limit)) return -1;
        const uint32_t off = buf_->CharToByteOffset(static_cast<uint32_t>(i));
        if (Utf8Decode(text + off) == 0) return -1;
        bool match;
        if (ignoreCase) {
            match = true;
            // Compares one decoded character at a time, because the matching characters need not
            // have the same bytes. Only the searched text is lowered here; the sought one already
            // is.
            uint32_t t = off;
            uint32_t s = 0;
            for (int k = 0; k < soughtLen; ++k) {
                uint32_t c = Utf8Decode(text + t);
                if (c < 128) c = AsciiToLower(c);
                if (c != Utf8Decode(want + s)) {
                    match = false;
                    break;
                }
                t = StepForward(text, t);
                s = StepForward(want, s);
            }
        } else {
            // The sought bytes must fit before the terminator.
            match = off + static_cast<uint32_t>(sb) <= static_cast<uint32_t>(mb) &&
                    std::memcmp(text + off, want, static_cast<size_t>(sb)) == 0;
        }
        if (match) return i + added;
        if (anchored) return -1;
        i += backwards ? -1 : 1;
    }
}

TString& TString::Replace(const TString& sought, const TString& replacement, int flags, int start) {
    if (sought.IsEmpty()) return *this;
    // Own handles, so that a sought or replacement text sharing this buffer stays intact.
    const TString s(sought);
    const TString r(replacement);
    Detach();
    if (IsEmpty()) return *this;
    const bool backwards = (flags & kBackwards) != 0;
    // h has to be the start of the match, so the flag that would return the position behind it is
    // removed.
    const int findFlags = flags & ~kAfterMatch;
    const int soughtLen = s.Length();
    const int replLen = r.Length();
    const int rb = r.ByteLength();
    int from = start;
    for (;;) {
        const int h = Find(s, findFlags, from);
        if (h < 0) break;
        const uint32_t o = buf_->CharToByteOffset(static_cast<uint32_t>(h));
        // The bytes actually matched: with ignore case they may differ from sought's.
        const int matched = Utf8ByteCount(buf_->text + o, soughtLen);
        const int mb = ByteLength();
        // Size change in bytes. Replacing "-" with "++" in "a-b-c" has h, o and matched at 1 and d
        // at 1: four bytes move from offset 2 to 3, giving "a++b-c", and a forward search goes on
        // at character 3.
        const int d = rb - matched;
        if (d > 0) Grow(static_cast<uint32_t>(mb + d) + 1);
        if (d != 0)
            std::memmove(buf_->text + o + rb, buf_->text + o + matched, static_cast<size_t>(mb) - o - matched + 1);
        if (rb) std::memcpy(buf_->text + o, r.CStr(), static_cast<size_t>(rb));
        if (static_cast<uint32_t>(h) < static_cast<uint32_t>(buf_->cache.load(std::memory_order_relaxed) >> 32))
            buf_->cache.store(0, std::memory_order_relaxed);
        const int32_t c = buf_->charCount.load(std::memory_order_relaxed);
        if (c >= 0) buf_->charCount.store(c + replLen - soughtLen, std::memory_order_relaxed);
        buf_->byteCount.store(mb + d, std::memory_order_relaxed);
        if (!(flags & kAll)) break;
        if (backwards) {
            // At the first character h - 1 would be -1, which stands for the end of the text and
            // would start the backward search over.
            if (h == 0) break;
            from = h - 1;
        } else {
            // Continues behind the inserted text, so a replacement that contains the sought text
            // is not replaced again and the loop ends.
            from = h + replLen;
        }
    }
    return *this;
}

int TString::FindFirstOf(const TString& set, int start) const {
    if (IsEmpty() || set.IsEmpty()) return -1;
    const int i = FindStart(start, 0);
    if (i >= Length()) return -1;
    return FindCharSet(set, i, false);
}

// Finds the first character from start on that is in the set or, with invert, the first that is
// not. The set is decoded once and sorted so that each character costs one binary search.
// Characters that don't decode count as 0 and don't end this search, unlike in Find and FindChar.
int TString::FindCharSet(const TString& set, int start, bool invert) const {
    if (IsEmpty()) return -1;
    std::vector<uint32_t> members;
    for (uint32_t off = 0; set.CStr()[off] != 0; off = StepForward(set.CStr(), off))
        members.push_back(Utf8Decode(set.CStr() + off));
    std::sort(members.begin(), members.end());
    ReaderDetach();
    const int len = Length();
    int i = NormalizeIndex(start);
    if (i >= len) return -1;
    // From here the offset moves along with i, so the loop needs no lookup per character; the pair
    // is stored once, when a match is found.
    uint32_t off = buf_->CharToByteOffset(static_cast<uint32_t>(i));
    for (; i < len; ++i) {
        const bool found = std::binary_search(members.begin(), members.end(), Utf8Decode(buf_->text + off));
        if (found != invert) {
            buf_->cache.store(PackCache(static_cast<uint32_t>(i), off), std::memory_order_relaxed);
            return i;
        }
        off = StepForward(buf_->text, off);
    }
    return -1;
}

}  // namespace CV50
