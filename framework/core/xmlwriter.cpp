#include "framework/core/xmlwriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orvel {

// ---- ChunkedBuffer -------------------------------------------------------------

void ChunkedBuffer::PutCharInNewBlock(char c) {
    if (blocks_.empty()) {
        blocks_.push_back(std::make_unique<char[]>(kBlockSize));
        current_ = 0;
    } else {
        // A block may be exactly full; the next one comes only when a byte needs it.
        ++current_;
        if (current_ == blocks_.size()) blocks_.push_back(std::make_unique<char[]>(kBlockSize));
    }
    block_ = blocks_[current_].get();
    offset_ = 0;
    block_[offset_++] = c;
}

void ChunkedBuffer::PutString(const char* text) {
    if (text) PutBytes(text, std::strlen(text));
}

void ChunkedBuffer::PutBytesAcrossBlocks(const char* bytes, size_t n) {
    while (n > 0) {
        if (block_ == nullptr || offset_ == kBlockSize) {
            PutCharInNewBlock(*bytes++);
            --n;
            continue;
        }
        const size_t take = std::min<size_t>(n, kBlockSize - offset_);
        std::memcpy(block_ + offset_, bytes, take);
        offset_ += static_cast<uint32_t>(take);
        bytes += take;
        n -= take;
    }
}

void ChunkedBuffer::PutUtf8(char16_t unit) {
    const uint32_t c = unit;
    if (c < 0x80) {
        PutChar(char(c));
    } else if (c < 0x800) {
        PutChar(char(0xC0 | (c >> 6)));
        PutChar(char(0x80 | (c & 0x3F)));
    } else {
        PutChar(char(0xE0 | (c >> 12)));
        PutChar(char(0x80 | ((c >> 6) & 0x3F)));
        PutChar(char(0x80 | (c & 0x3F)));
    }
}

void ChunkedBuffer::CopyTo(char* dest) const {
    if (blocks_.empty()) return;
    for (uint32_t b = 0; b < current_; ++b, dest += kBlockSize) std::memcpy(dest, blocks_[b].get(), kBlockSize);
    std::memcpy(dest, blocks_[current_].get(), offset_);
}

void ChunkedBuffer::Clear() {
    current_ = 0;
    offset_ = 0;
    block_ = blocks_.empty() ? nullptr : blocks_[0].get();
}

std::string ChunkedBuffer::ToString() const {
    std::string text(Size(), '\0');
    CopyTo(text.data());
    return text;
}

// ---- XmlWriter ---------------------------------------------------------------------

namespace {

const char* EntityFor(char16_t c) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}

// The bytes EntityFor replaces, as a table: the scan is on every saved text.
struct EntityBytes {
    bool needs[256] = {};
    constexpr EntityBytes() {
        for (unsigned char c : {'"', '&', '\'', '<', '>'}) needs[c] = true;
    }
};
constexpr EntityBytes kEntityBytes;

bool NeedsNoEntity(std::string_view text) {
    for (char c : text) {
        if (kEntityBytes.needs[static_cast<unsigned char>(c)]) return false;
    }
    return true;
}

}  // namespace

XmlWriter::XmlWriter(const char* indent, const char* lineEnd, const char* selfClose, ChunkedBuffer* output)
    : indent_(indent ? indent : ""),
      lineEnd_(lineEnd ? lineEnd : ""),
      selfClose_(selfClose ? selfClose : ""),
      output_(output ? output : new ChunkedBuffer()),
      ownsOutput_(output == nullptr) {}

XmlWriter::~XmlWriter() {
    if (ownsOutput_) delete output_;
}

const char* XmlWriter::IndentRun(size_t levels) {
    // One copy of the indent repeated, grown to the deepest level so far.
    const size_t bytes = levels * indent_.size();
    while (indentRun_.size() < bytes) indentRun_ += indent_;
    return indentRun_.data();
}

void XmlWriter::PutIndent(size_t levels) {
    if (indent_.empty() || levels == 0) return;
    output_->PutBytes(IndentRun(levels), levels * indent_.size());
}

void XmlWriter::BeginElement(const char* name) {
    if (name == nullptr) name = "";
    const size_t length = std::strlen(name);
    const size_t close = startTagOpen_ ? 1 + lineEnd_.size() : 0;
    const size_t indent = depth_ * indent_.size();
    // Most tags fit in the current block: closing the parent's start tag, the
    // indent and the new tag's name go in with one check.
    if (char* p = output_->Room(close + indent + 1 + length)) {
        if (startTagOpen_) {
            *p++ = '>';
            std::memcpy(p, lineEnd_.data(), lineEnd_.size());
            p += lineEnd_.size();
        }
        if (indent > 0) std::memcpy(p, IndentRun(depth_), indent);
        p += indent;
        *p++ = '<';
        std::memcpy(p, name, length);
        output_->Advance(close + indent + 1 + length);
    } else {
        if (startTagOpen_) {
            output_->PutChar('>');
            output_->PutBytes(lineEnd_.data(), lineEnd_.size());
        }
        PutIndent(depth_);
        output_->PutChar('<');
        output_->PutBytes(name, length);
    }
    if (depth_ == open_.size()) open_.emplace_back();
    open_[depth_++].assign(name, length);
    startTagOpen_ = true;
}

void XmlWriter::WriteLeafElement(const char* name, const char* attribute, std::string_view text) {
    if (name == nullptr) name = "";
    if (attribute == nullptr) attribute = "";
    const bool plain = NeedsNoEntity(text);
    const size_t nameLength = std::strlen(name), attributeLength = std::strlen(attribute);
    const size_t close = startTagOpen_ ? 1 + lineEnd_.size() : 0;
    const size_t indent = depth_ * indent_.size();
    const size_t n =
        close + indent + 1 + nameLength + attributeLength + 4 + text.size() + selfClose_.size() + 2 + lineEnd_.size();
    char* p = plain ? output_->Room(n) : nullptr;
    if (p == nullptr) {
        BeginElement(name);
        WriteTextAttribute(attribute, text);
        EndElement();
        return;
    }
    if (startTagOpen_) {
        *p++ = '>';
        std::memcpy(p, lineEnd_.data(), lineEnd_.size());
        p += lineEnd_.size();
    }
    if (indent > 0) std::memcpy(p, IndentRun(depth_), indent);
    p += indent;
    *p++ = '<';
    std::memcpy(p, name, nameLength);
    p += nameLength;
    *p++ = ' ';
    std::memcpy(p, attribute, attributeLength);
    p += attributeLength;
    *p++ = '=';
    *p++ = '"';
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p++ = '"';
    std::memcpy(p, selfClose_.data(), selfClose_.size());
    p += selfClose_.size();
    *p++ = '/';
    *p++ = '>';
    std::memcpy(p, lineEnd_.data(), lineEnd_.size());
    output_->Advance(n);
    startTagOpen_ = false;
}

void XmlWriter::EndElement() {
    if (depth_ == 0) return;
    const std::string& name = open_[--depth_];
    if (startTagOpen_) {
        startTagOpen_ = false;
        const size_t n = selfClose_.size() + 2 + lineEnd_.size();
        if (char* p = output_->Room(n)) {
            std::memcpy(p, selfClose_.data(), selfClose_.size());
            p += selfClose_.size();
            *p++ = '/';
            *p++ = '>';
            std::memcpy(p, lineEnd_.data(), lineEnd_.size());
            output_->Advance(n);
            return;
        }
        output_->PutBytes(selfClose_.data(), selfClose_.size());
        output_->PutBytes("/>", 2);
    } else {
        const size_t indent = depth_ * indent_.size();
        const size_t n = indent + 3 + name.size() + lineEnd_.size();
        if (char* p = output_->Room(n)) {
            if (indent > 0) std::memcpy(p, IndentRun(depth_), indent);
            p += indent;
            *p++ = '<';
            *p++ = '/';
            std::memcpy(p, name.data(), name.size());
            p += name.size();
            *p++ = '>';
            std::memcpy(p, lineEnd_.data(), lineEnd_.size());
            output_->Advance(n);
            return;
        }
        PutIndent(depth_);
        output_->PutBytes("</", 2);
        output_->PutBytes(name.data(), name.size());
        output_->PutChar('>');
    }
    output_->PutBytes(lineEnd_.data(), lineEnd_.size());
}

void XmlWriter::OpenAttribute(const char* name) {
    if (name == nullptr) name = "";
    OpenAttribute(name, std::strlen(name));
}

void XmlWriter::OpenAttribute(const char* name, size_t nameLength) {
    if (char* p = output_->Room(nameLength + 3)) {
        *p++ = ' ';
        std::memcpy(p, name, nameLength);
        p += nameLength;
        *p++ = '=';
        *p = '"';
        output_->Advance(nameLength + 3);
        return;
    }
    output_->PutChar(' ');
    output_->PutBytes(name, nameLength);
    output_->PutChar('=');
    output_->PutChar('"');
}

void XmlWriter::PutPlainAttribute(const char* name, const char* value, size_t n) {
    if (name == nullptr) name = "";
    if (n == 0) value = "";
    const size_t nameLength = std::strlen(name);
    if (char* p = output_->Room(nameLength + 4 + n)) {
        *p++ = ' ';
        std::memcpy(p, name, nameLength);
        p += nameLength;
        *p++ = '=';
        *p++ = '"';
        std::memcpy(p, value, n);
        p += n;
        *p = '"';
        output_->Advance(nameLength + 4 + n);
        return;
    }
    OpenAttribute(name, nameLength);
    output_->PutBytes(value, n);
    CloseAttribute();
}

void XmlWriter::PutEncoded(const char* text, size_t n) {
    // Runs without an entity go out in one piece.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!kEntityBytes.needs[static_cast<unsigned char>(text[i])]) continue;
        if (const char* entity = EntityFor(static_cast<unsigned char>(text[i]))) {
            output_->PutBytes(text + run, i - run);
            output_->PutString(entity);
            run = i + 1;
        }
    }
    output_->PutBytes(text + run, n - run);
}

void XmlWriter::WriteUIntAttribute(const char* name, uint32_t value) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    PutPlainAttribute(name, digits, size_t(end - digits));
}

void XmlWriter::WriteIntAttribute(const char* name, int32_t value) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    PutPlainAttribute(name, digits, size_t(end - digits));
}

void XmlWriter::WriteByteAttribute(const char* name, uint8_t value) { WriteUIntAttribute(name, value); }

void XmlWriter::WriteBoolAttribute(const char* name, bool value) { PutPlainAttribute(name, value ? "1" : "0", 1); }

void XmlWriter::WriteTextAttribute(const char* name, const char* text) {
    WriteTextAttribute(name, text != nullptr ? std::string_view(text) : std::string_view());
}

void XmlWriter::WriteTextAttribute(const char* name, std::string_view text) {
    // Saved names seldom hold an entity: those go out as plain bytes.
    if (NeedsNoEntity(text)) {
        PutPlainAttribute(name, text.data(), text.size());
        return;
    }
    OpenAttribute(name);
    PutEncoded(text.data(), text.size());
    CloseAttribute();
}

void XmlWriter::WriteStringAttribute(const char* name, const CV50::TString& text) {
    WriteTextAttribute(name, std::string_view(text.CStr(), size_t(text.ByteLength())));
}

void XmlWriter::WriteWideAttribute(const char* name, const std::u16string& text) {
    OpenAttribute(name);
    for (char16_t unit : text) {
        if (const char* entity = EntityFor(unit))
            output_->PutString(entity);
        else
            output_->PutUtf8(unit);
    }
    CloseAttribute();
}

namespace {

// "%.17g" of a float whose exact value has at most 17 significant digits, at
// most 16 binary places and a magnitude from 1e-4 below 2^53 (positions,
// scales, halves and quarters); 0 for any other. Such a value needs no
// rounding, so it prints as its exact decimal with the trailing zeros (and a
// bare point) dropped, which is what "%.17g" gives, far cheaper than the
// general conversion.
size_t ExactShortFloat(float value, char* out) {
    const double v = std::fabs(double(value));
    if (!(v < 9007199254740992.0)) return 0;
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    if (v == 0.0) {
        *p++ = '0';
        return size_t(p - out);
    }
    if (v < 1e-4) return 0;
    // value = n / 2^places exactly, so value = n * 5^places / 10^places.
    double scaled = v;
    uint32_t places = 0;
    while (scaled != std::floor(scaled)) {
        if (++places > 16) return 0;
        scaled *= 2.0;
    }
    uint64_t decimal = uint64_t(scaled);
    for (uint32_t i = 0; i < places; ++i) {
        if (decimal > UINT64_MAX / 5) return 0;
        decimal *= 5;
    }
    char digits[24];
    const size_t count = size_t(std::to_chars(digits, digits + sizeof digits, decimal).ptr - digits);
    // The fraction's trailing zeros are dropped.
    size_t used = count;
    size_t fraction = places;
    while (fraction > 0 && digits[used - 1] == '0') {
        --used;
        --fraction;
    }
    // Below 1, the zeros after the point are not among them.
    if (used > 17) return 0;
    if (count > places) {
        const size_t whole = count - places;
        std::memcpy(p, digits, whole);
        p += whole;
        if (fraction > 0) {
            *p++ = '.';
            std::memcpy(p, digits + whole, fraction);
            p += fraction;
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (size_t i = count; i < places; ++i) *p++ = '0';
        std::memcpy(p, digits, used);
        p += used;
    }
    return size_t(p - out);
}

}  // namespace

void XmlWriter::WriteFloatAttribute(const char* name, float value) {
    // to_chars with a precision is "%.17g" without the process locale.
    char digits[40];
    char* end = digits + ExactShortFloat(value, digits);
    if (end == digits)
        end = std::to_chars(digits, digits + sizeof digits, double(value), std::chars_format::general, 17).ptr;
    PutPlainAttribute(name, digits, size_t(end - digits));
}

void XmlWriter::WriteUnitAttribute(const char* name, float value) {
    // Converting a float outside the integer range is undefined: clamp first.
    if (!(value > 0.0f)) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    WriteUIntAttribute(name, static_cast<uint32_t>(value * 255.0f));
}

void XmlWriter::WriteSecondsAttribute(const char* name, int32_t milliseconds) {
    WriteFloatAttribute(name, static_cast<float>(milliseconds * 0.001 + 0.0005));
}

}  // namespace orvel
