/*
 * Builds XML text in a chain of fixed-size blocks. XmlWriter turns element and attribute calls
 * into bytes and hands them straight to its ChunkedBuffer, keeping only the names of the open
 * elements and whether the last start tag still awaits its end. That tag stays unfinished so
 * attributes can follow; the next BeginElement or EndElement completes it. Numbers go out as they
 * are, while text passes through EntityFor first. The finished text is read with CopyTo or
 * ToString.
 */
#include "framework/core/xmlwriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace orvel {

// ---- ChunkedBuffer -------------------------------------------------------------

void ChunkedBuffer::PutChar(char c) {
    if (blocks_.empty()) {
        blocks_.push_back(std::make_unique<char[]>(kBlockSize));
        current_ = 0;
        offset_ = 0;
    } else if (offset_ == kBlockSize) {
        // A block may be exactly full; the next one comes only when a byte needs it.
        ++current_;
        // After Clear the later blocks are still there, so a new one is allocated only when
        // current_ has moved past the last of them.
        if (current_ == blocks_.size()) blocks_.push_back(std::make_unique<char[]>(kBlockSize));
        offset_ = 0;
    }
    blocks_[current_][offset_++] = c;
}

void ChunkedBuffer::PutString(const char* text) {
    if (text) PutBytes(text, std::strlen(text));
}

void ChunkedBuffer::PutBytes(const char* bytes, size_t n) {
    // What fits in the current block goes in one copy; PutChar opens the next.
    while (n > 0) {
        // A full or missing block is opened by sending one byte through PutChar, which keeps that
        // logic in one place. With offset_ at 16380, ten bytes go as 4 copied, 1 through PutChar
        // into the next block, then 5 copied.
        if (blocks_.empty() || offset_ == kBlockSize) {
            PutChar(*bytes++);
            --n;
            continue;
        }
        const size_t take = std::min<size_t>(n, kBlockSize - offset_);
        std::memcpy(blocks_[current_].get() + offset_, bytes, take);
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
        // The lead byte carries the high bits and each following byte six more: 0xE9 gives 0xC3
        // (0xE9 >> 6 is 3), then 0xA9.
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
    // PutChar leaves a block only when it is full, so the blocks before current_ are copied whole
    // and only the last is cut at offset_. No terminator is added.
    for (uint32_t b = 0; b < current_; ++b, dest += kBlockSize) std::memcpy(dest, blocks_[b].get(), kBlockSize);
    std::memcpy(dest, blocks_[current_].get(), offset_);
}

void ChunkedBuffer::Clear() {
    current_ = 0;
    offset_ = 0;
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

}  // namespace

// The three strings are copied, with null taken as empty because a std::string cannot be built
// from null. The output is kept as a pointer, so a buffer passed in must outlive the writer's use
// of it.
XmlWriter::XmlWriter(const char* indent, const char* lineEnd, const char* selfClose, ChunkedBuffer* output)
    : indent_(indent ? indent : ""),
      lineEnd_(lineEnd ? lineEnd : ""),
      selfClose_(selfClose ? selfClose : ""),
      output_(output ? output : new ChunkedBuffer()),
      ownsOutput_(output == nullptr) {}

XmlWriter::~XmlWriter() {
    if (ownsOutput_) delete output_;
}

void XmlWriter::PutIndent(size_t levels) {
    for (size_t i = 0; i < levels; ++i) output_->PutBytes(indent_.data(), indent_.size());
}

void XmlWriter::BeginElement(const char* name) {
    // Needed for open_ below, which builds a std::string from the name.
    if (name == nullptr) name = "";
    if (startTagOpen_) {
        output_->PutChar('>');
        output_->PutBytes(lineEnd_.data(), lineEnd_.size());
    }
    // Indented before the name is pushed, so the depth counts the ancestors only. EndElement pops
    // before it indents, which lines the end tag up with its start tag.
    PutIndent(open_.size());
    output_->PutChar('<');
    output_->PutString(name);
    open_.emplace_back(name);
    startTagOpen_ = true;
}

void XmlWriter::EndElement() {
    if (open_.empty()) return;
    // Moved out first, since pop_back destroys the stored string and the end tag still needs the
    // name.
    const std::string name = std::move(open_.back());
    open_.pop_back();
    if (startTagOpen_) {
        output_->PutBytes(selfClose_.data(), selfClose_.size());
        output_->PutString("/>");
        startTagOpen_ = false;
    } else {
        PutIndent(open_.size());
        output_->PutString("</");
        output_->PutBytes(name.data(), name.size());
        output_->PutChar('>');
    }
    output_->PutBytes(lineEnd_.data(), lineEnd_.size());
}

void XmlWriter::OpenAttribute(const char* name) {
    output_->PutChar(' ');
    output_->PutString(name);
    output_->PutString("=\"");
}

void XmlWriter::PutPlainAttribute(const char* name, const char* value, size_t n) {
    OpenAttribute(name);
    output_->PutBytes(value, n);
    CloseAttribute();
}

void XmlWriter::PutEncoded(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The cast keeps bytes from 0x80 up positive; they match no entity, so UTF-8 sequences
        // pass through unchanged.
        if (const char* entity = EntityFor(static_cast<unsigned char>(text[i])))
            output_->PutString(entity);
        else
            output_->PutChar(text[i]);
    }
}

void XmlWriter::WriteUIntAttribute(const char* name, uint32_t value) {
    char digits[16];
    // to_chars writes no terminator, so the length comes from the returned end. Ten digits are the
    // most a uint32_t needs.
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

void XmlWriter::WriteFloatAttribute(const char* name, float value) {
    // to_chars with a precision is "%.17g" without the process locale.
    char digits[40];
    // 0.1f comes out as 0.10000000149011612, the float's own value rather than the shorter decimal
    // it was written from.
    char* end = std::to_chars(digits, digits + sizeof digits, double(value), std::chars_format::general, 17).ptr;
    PutPlainAttribute(name, digits, size_t(end - digits));
}

void XmlWriter::WriteUnitAttribute(const char* name, float value) {
    // Converting a float outside the integer range is undefined: clamp first.
    if (!(value > 0.0f)) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    // The fraction is dropped, not rounded: 0.5 gives 127.5 and is written as 127.
    WriteUIntAttribute(name, static_cast<uint32_t>(value * 255.0f));
}

void XmlWriter::WriteSecondsAttribute(const char* name, int32_t milliseconds) {
    WriteFloatAttribute(name, static_cast<float>(milliseconds * 0.001 + 0.0005));
}

}  // namespace orvel
