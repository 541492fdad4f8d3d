#pragma once
// The framework's XML writer: elements and double-quoted attributes, no text
// content, in the dialect the framework's reader (xmlreader.h) reads back.
// Saved profiles and the user configuration are written through it. Output
// goes into a ChunkedBuffer of 16384-byte blocks, so text already written
// never moves; the caller copies the finished text out in one piece. Numbers
// are written the same in every locale. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/tstring.h"

namespace orvel {

class ChunkedBuffer {
public:
    static constexpr uint32_t kBlockSize = 16384;

    ChunkedBuffer() = default;
    ChunkedBuffer(const ChunkedBuffer&) = delete;
    ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;

    void PutChar(char c);
    // Up to the terminator; null writes nothing.
    void PutString(const char* text);
    void PutBytes(const char* bytes, size_t n);
    // One 16-bit unit as 1 to 3 UTF-8 bytes.
    void PutUtf8(char16_t unit);

    size_t Size() const { return size_t(current_) * kBlockSize + offset_; }
    // Copies Size() bytes to dest (nothing when empty).
    void CopyTo(char* dest) const;
    std::string ToString() const;
    // Empties the buffer, keeping its blocks for the next text.
    void Clear();
    // Blocks allocated so far.
    size_t BlockCount() const { return blocks_.size(); }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    uint32_t current_ = 0;
    uint32_t offset_ = 0;
};

class XmlWriter {
public:
    // With a null output the writer makes a buffer of its own and deletes it.
    XmlWriter(const char* indent, const char* lineEnd, const char* selfClose, ChunkedBuffer* output = nullptr);
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    ChunkedBuffer* GetBuffer() const { return output_; }

    void BeginElement(const char* name);
    // Closes the innermost open element; nothing when none is open.
    void EndElement();
    size_t OpenElementCount() const { return open_.size(); }

    // Each appends ` name="value"` to the open start tag; callers write
    // attributes before the element's first child.
    void WriteUIntAttribute(const char* name, uint32_t value);
    void WriteIntAttribute(const char* name, int32_t value);
    void WriteByteAttribute(const char* name, uint8_t value);
    void WriteBoolAttribute(const char* name, bool value);
    void WriteTextAttribute(const char* name, const char* text);
    void WriteTextAttribute(const char* name, std::string_view text);
    void WriteStringAttribute(const char* name, const CV50::TString& text);
    // Each unit entity-encoded or as UTF-8.
    void WriteWideAttribute(const char* name, const std::u16string& text);
    // The float's exact value as a double, 17 significant digits ("%.17g").
    void WriteFloatAttribute(const char* name, float value);
    // 0..1 (clamped, NaN as 0) times 255, truncated.
    void WriteUnitAttribute(const char* name, float value);
    // Milliseconds as seconds (ms * 0.001 + 0.0005, so the reader's truncation gives ms back).
    void WriteSecondsAttribute(const char* name, int32_t milliseconds);

private:
    void OpenAttribute(const char* name);
    void CloseAttribute() { output_->PutChar('"'); }
    // ` name="value"` with the value as it is (digits, no entity).
    void PutPlainAttribute(const char* name, const char* value, size_t n);
    void PutEncoded(const char* text, size_t n);
    void PutIndent(size_t levels);

    std::string indent_;
    std::string lineEnd_;
    std::string selfClose_;
    ChunkedBuffer* output_;
    bool ownsOutput_;
    bool startTagOpen_ = false;
    std::vector<std::string> open_;
};

}  // namespace orvel
