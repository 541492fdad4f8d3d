/*
 * Loads a Metakit file image from memory into a tree of TMetakitView objects whose cells are then
 * looked up by property index and row. Read locates the commit through the tails at the end of the
 * image, parses the textual structure description into property lists, then follows the structure
 * walk, a stream of variable-length integers giving row counts and column locations. Columns carry
 * no tag in that stream, so they must be pulled strictly in property order. ReadViewColumn and
 * ReadSequence call each other to descend into subviews. The helpers share data_, limit_, flipped_
 * and two budgets, which Read sets before it decodes a column.
 */
#include "engine/foundation/metakit.h"

#include <climits>
#include <cstring>

namespace CV50 {

namespace {

// Deeper than any layout this reader is for; the walk follows the
// description, so this also bounds the recursion.
constexpr int kMaxDepth = 8;
// Commit tails followed from the end before giving up.
constexpr int kMaxSkips = 64;
// Offsets in the format are 32-bit; preference files are a few kilobytes.
constexpr size_t kMaxFileSize = size_t{1} << 28;
// Cells a file may hold per byte of its size.
constexpr int64_t kCellsPerByte = 4;

// strchr also matches the terminating NUL of its search string, so a NUL type has to be excluded
// separately.
bool ValidType(char type) { return std::strchr("SBILFDV", type) != nullptr && type != '\0'; }

// Parses a property list up to its closing ']' (or the end at the top).
bool ParseProperties(std::string_view text, size_t& i, int depth, std::vector<TMetakitProperty>* out) {
    if (depth > kMaxDepth) {
        return false;
    }
    // Leaves i on the ']' here as at the end of a list: the caller that consumed the '[' checks
    // for the bracket and steps over it.
    if (i < text.size() && text[i] == ']') {
        return true;  // an empty list
    }
    for (;;) {
        TMetakitProperty property;
        const size_t start = i;
        // A NUL in the text stops this scan too, since strchr finds its own terminator; no later
        // branch accepts it, so the list is rejected.
        while (i < text.size() && std::strchr(",[]:", text[i]) == nullptr) {
            ++i;
        }
        // Refuses empty names, and with them a trailing comma: "a:S," comes back here with nothing
        // left to read.
        if (i == start) {
            return false;
        }
        property.name.assign(text.substr(start, i - start));
        // For "a:I,b[c:S]" the result is a with type I, then b with type V whose sub list holds c
        // with type S. A bracketed list implies V, so no type letter follows it.
        if (i < text.size() && text[i] == '[') {
            ++i;
            property.type = 'V';
            if (!ParseProperties(text, i, depth + 1, &property.sub) || i >= text.size() || text[i] != ']') {
                return false;
            }
            ++i;
        } else if (i < text.size() && text[i] == ':') {
            if (i + 1 >= text.size() || !ValidType(text[i + 1])) {
                return false;
            }
            property.type = text[i + 1];
            i += 2;
        }
        out->push_back(std::move(property));
        if (i >= text.size() || text[i] == ']') {
            return true;
        }
        if (text[i] != ',') {
            return false;
        }
        ++i;
    }
}

// Width in bits of an integer column of this many rows and bytes: sub-byte
// widths of short columns are told apart by odd byte counts. -1 when no
// width fits.
int AccessWidth(int rows, uint32_t colSize) {
    if (colSize == 0) {
        return 0;
    }
    // Indexed by rows - 1 and byte count - 1; 0 marks a size no width produces. Three rows in 2
    // bytes give 4 bits (12 bits, padded to 16), while five rows in 4 bytes give 0 and so end as
    // -1.
    static constexpr uint8_t kShort[7][6] = {
        {8, 16, 1, 32, 2, 4}, {4, 8, 1, 16, 2, 0}, {2, 4, 8, 1, 0, 16}, {2, 4, 0, 8, 1, 0},
        {1, 2, 4, 0, 8, 0},   {1, 2, 4, 0, 0, 8},  {1, 2, 0, 4, 0, 0},
    };
    // The division drops the padding of the last byte: 100 one-bit rows take 13 bytes, and 104 /
    // 100 is 1. Rows must be at least 1 here; callers read columns only for views that have rows.
    int64_t w = (int64_t{colSize} * 8) / rows;
    if (rows <= 7 && colSize <= 6) {
        w = kShort[rows - 1][colSize - 1];
    }
    switch (w) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
        case 64: return static_cast<int>(w);
        default: return -1;
    }
}

}  // namespace

// Reads the format's variable-length integers within one column or walk.
class TMetakitReader::TCursor {
public:
    TCursor(const uint8_t* p, uint32_t n) : p_(p), end_(p + n) {}
    bool AtEnd() const { return p_ == end_; }

    // 7 bits a byte, most significant first, the last byte marked by its top
    // bit; a leading zero byte makes the value negative (stored inverted).
    bool Pull(int64_t* value) {
        // Example: 0x81 is 1; 0x01 0x80 is 128; 0x00 0x80 is -1, the inverse of 0. After a failure
        // the cursor may already have moved, so the caller has to give up the walk.
        if (p_ >= end_) {
            return false;
        }
        const bool negative = *p_ == 0;
        uint64_t v = 0;
        for (int n = 0;; ++n) {
            // At most six bytes are consumed, the leading zero included, which keeps v far from
            // overflowing 64 bits.
            if (p_ >= end_ || n >= 6) {
                return false;
            }
            const uint8_t b = *p_++;
            v = (v << 7) + b;
            if (b & 0x80) {
                break;
            }
        }
        // The last byte was added with its marker bit still set, so it comes off once here; v is
        // at least 0x80 by then, and the subtraction cannot wrap.
        const int64_t magnitude = static_cast<int64_t>(v - 0x80);
        // This cap is what lets callers narrow a non-negative result to int or uint32_t without
        // losing bits.
        if (magnitude > INT32_MAX) {
            return false;
        }
        *value = negative ? ~magnitude : magnitude;
        return true;
    }
    // Compares with the bytes left instead of advancing first, so p_ never passes end_. On failure
    // neither the cursor nor *out changes.
    bool Take(uint32_t n, const uint8_t** out) {
        if (static_cast<size_t>(end_ - p_) < n) {
            return false;
        }
        *out = p_;
        p_ += n;
        return true;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// A view without a property list answers with a shared static empty one, so the returned reference
// is valid in either case.
const std::vector<TMetakitProperty>& TMetakitView::Properties() const {
    static const std::vector<TMetakitProperty> kNone;
    return properties_ ? *properties_ : kNone;
}

// Name and type must both match, so a column stored under another type counts as absent. The -1
// for "not found" can go straight into Bytes, Int or Sub, which answer it with their empty value.
int TMetakitView::Find(std::string_view name, char type) const {
    const std::vector<TMetakitProperty>& properties = Properties();
    for (size_t i = 0; i < properties.size(); ++i) {
        if (properties[i].name == name && properties[i].type == type) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Each property fills just one of bytes_, ints_ and views_, so asking with the wrong accessor
// finds an empty column and yields nothing. The result points into this view's own strings and
// must not outlive them.
std::string_view TMetakitView::Bytes(int property, int row) const {
    if (property < 0 || static_cast<size_t>(property) >= bytes_.size() || row < 0 ||
        static_cast<size_t>(row) >= bytes_[property].size()) {
        return {};
    }
    return bytes_[property][row];
}

int64_t TMetakitView::Int(int property, int row) const {
    if (property < 0 || static_cast<size_t>(property) >= ints_.size() || row < 0 ||
        static_cast<size_t>(row) >= ints_[property].size()) {
        return 0;
    }
    return ints_[property][row];
}

// Out-of-range requests get a static empty view, so lookups can be chained without checking each
// level.
const TMetakitView& TMetakitView::Sub(int property, int row) const {
    static const TMetakitView kEmpty;
    if (property < 0 || static_cast<size_t>(property) >= views_.size() || row < 0 ||
        static_cast<size_t>(row) >= views_[property].size()) {
        return kEmpty;
    }
    return views_[property][row];
}

// Rebuilds one flat view from a blocked one. All rows of "_B" but the last are blocks; the last
// holds the rows that separate them. With blocks of 3 and 2 rows and a one-row separator view,
// rows_ is 3 and the result has 3 + 1 + 2 = 6 rows. The result is built aside, so a false return
// leaves *out alone.
bool TMetakitView::Unblock(TMetakitView* out) const {
    const int b = Find("_B", 'V');
    if (b < 0) {
        return false;
    }
    TMetakitView flat;
    // The pointer aims at the nested list but shares ownership of the whole one, so flat's
    // properties stay alive after this view is gone. Dereferencing properties_ is fine because
    // Find succeeded.
    flat.properties_ = TPropertyList(properties_, &(*properties_)[b].sub);
    const size_t columns = flat.Properties().size();
    flat.bytes_.resize(columns);
    flat.ints_.resize(columns);
    flat.views_.resize(columns);
    // Fills exactly one cell per column before counting the row, keeping the filled column vectors
    // as long as rows_.
    auto append = [&](const TMetakitView& from, int row) {
        for (size_t c = 0; c < columns; ++c) {
            const int p = static_cast<int>(c);
            switch (flat.Properties()[c].type) {
                case 'S':
                case 'B': flat.bytes_[c].emplace_back(from.Bytes(p, row)); break;
                case 'V': flat.views_[c].push_back(from.Sub(p, row)); break;
                default: flat.ints_[c].push_back(from.Int(p, row)); break;
            }
        }
        ++flat.rows_;
    };
    // Fewer than two rows is a view that was never blocked out: one block at most.
    const int blocks = rows_ < 2 ? rows_ : rows_ - 1;
    // With no rows the index is -1 and Sub gives the empty view; with one row this is the block
    // itself, and the loop below never uses it as separators.
    const TMetakitView& separators = Sub(b, rows_ - 1);
    if (rows_ >= 2 && separators.Rows() != blocks - 1) {
        return false;
    }
    for (int i = 0; i < blocks; ++i) {
        const TMetakitView& block = Sub(b, i);
        // Cells are copied by column index, so a block with rows must have the same number of
        // columns as the result.
        if (block.Properties().size() != columns && block.Rows() > 0) {
            return false;
        }
        for (int r = 0; r < block.Rows(); ++r) {
            append(block, r);
        }
        // Separator row i belongs between block i and block i + 1, which restores the original row
        // order; nothing follows the last block.
        if (i + 1 < blocks) {
            append(separators, i);
        }
    }
    *out = std::move(flat);
    return true;
}

// Accepts the two-letter mark in either order, "JL" or "LJ"; the XOR forces the second letter to
// be the other one. The size test comes first so that short input is not indexed.
bool TMetakitReader::HasHeader(const uint8_t* data, size_t size) {
    return size >= 8 && (data[0] == 'J' || data[0] == 'L') && (data[0] ^ data[1]) == ('J' ^ 'L') && data[2] == 0x1A &&
           (data[3] & 0x40) == 0;
}

// Keeps the first reason only. Inner helpers fail first with the precise message, and the general
// one their callers add while unwinding is ignored. Returning false lets callers write return
// Fail(...).
bool TMetakitReader::Fail(const std::string& why) {
    if (error_.empty()) {
        error_ = why;
    }
    return false;
}

bool TMetakitReader::TakeBytes(uint32_t bytes) {
    // Columns may share bytes; copying them again and again is not a file.
    if (bytes > byteBudget_) {
        return Fail("values overlap beyond the file's size");
    }
    byteBudget_ -= bytes;
    return true;
}

bool TMetakitReader::TakeCells(int64_t rows, size_t properties) {
    // A view without properties still walks its rows: count them as one cell each.
    const int64_t width = static_cast<int64_t>(properties == 0 ? 1 : properties);
    // Dividing the budget instead of multiplying the rows avoids overflow. A 1000-byte file starts
    // with 4064 cells, so a view of 10 properties may have at most 406 rows. Callers charge the
    // budget before allocating the columns.
    if (rows < 0 || rows > INT32_MAX || rows > cellBudget_ / width) {
        return Fail("a row count is impossible for the file's size");
    }
    cellBudget_ -= rows * width;
    return true;
}

bool TMetakitReader::Read(const uint8_t* data, size_t size) {
    // Fail never replaces a message, so one left from an earlier Read would hide the new reason.
    error_.clear();
    description_.clear();
    // The new tree goes in only at the very end, so a failed Read leaves an empty root, not a
    // partial one.
    root_ = TMetakitView();
    data_ = data;
    limit_ = 0;
    if (data == nullptr || size < 24) {
        return Fail("too short");
    }
    if (size > kMaxFileSize) {
        return Fail("too large");
    }
    // Every cell (a row's value, integer or subview, over all views) a file
    // holds costs memory here whatever its size in the file: a budget
    // proportional to the file bounds the memory. Each cell of this reader's
    // layouts takes at least two bits of the file.
    cellBudget_ = static_cast<int64_t>(size) * kCellsPerByte + 64;
    // Twice the file size leaves room for some sharing of bytes between columns while still
    // bounding what gets copied into strings.
    byteBudget_ = static_cast<int64_t>(size) * 2;
    uint32_t rootPos = 0;
    uint32_t rootLen = 0;
    size_t end = size;
    // From the end: skip tails step back over data appended later, then a
    // commit tail names the structure walk and a skip tail leads to the header.
    for (int step = 0;; ++step) {
        if (step >= kMaxSkips || end < 16) {
            return Fail("no commit tail");
        }
        // Each tail is 8 bytes: a tag byte, a 24-bit count and a 32-bit offset, both big-endian
        // whatever the byte order of the column data.
        const uint8_t* m = data + end - 8;
        const uint32_t count = (uint32_t{m[1]} << 16) | (uint32_t{m[2]} << 8) | m[3];
        const uint32_t offset = (uint32_t{m[4]} << 24) | (uint32_t{m[5]} << 16) | (uint32_t{m[6]} << 8) | m[7];
        const bool skip = ((m[0] & 0xF0) == 0x90 || (m[0] == 0x80 && count == 0)) && offset > 0;
        const bool commit = m[0] == 0x80 && count > 0 && offset > 0;
        if (commit) {
            const uint8_t* s = data + end - 16;
            const uint32_t skipCount = (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 8) | s[3];
            const uint32_t back = (uint32_t{s[4]} << 24) | (uint32_t{s[5]} << 16) | (uint32_t{s[6]} << 8) | s[7];
            const bool isSkip = ((s[0] & 0xF0) == 0x90 || (s[0] == 0x80 && skipCount == 0)) && back > 0;
            // The 8 bytes before a commit tail must be a skip tail, whose offset is the distance
            // from the header to that skip tail.
            if (!isSkip || back > end - 16) {
                return Fail("the commit tail has no skip tail before it");
            }
            const size_t head = end - 16 - back;
            if (!HasHeader(data + head, end - head) || data[head + 3] == 0x80) {
                return Fail("no header where the tails point");
            }
            flipped_ = data[head] != 'J';
            data_ = data + head;
            // From here on positions count from the header, not from the start of the buffer, and
            // the two tails lie outside the readable range. The size cap makes this fit 32 bits.
            limit_ = static_cast<uint32_t>(end - 16 - head);
            rootPos = offset;
            rootLen = count;
            break;
        }
        if (!skip || offset > end - 8) {
            return Fail("no commit tail");
        }
        // In a 1000-byte image whose last tail skips 200, end becomes 1000 - 8 - 200 = 792 and the
        // next tail is read at 784. The check above keeps this from wrapping, and end shrinks on
        // every pass.
        end = end - 8 - offset;
    }
    if (rootPos > limit_ || rootLen > limit_ - rootPos) {
        return Fail("the structure lies outside the file");
    }

    TCursor walk(data_ + rootPos, rootLen);
    int64_t sias = 0;
    int64_t length = 0;
    const uint8_t* text = nullptr;
    if (!walk.Pull(&sias) || sias != 0 || !walk.Pull(&length) || length < 0 ||
        !walk.Take(static_cast<uint32_t>(length), &text)) {
        return Fail("the structure description is damaged");
    }
    description_.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    auto properties = std::make_shared<std::vector<TMetakitProperty>>();
    size_t i = 0;
    // An empty description is a root without properties; the parser would refuse it as an empty
    // name. Comparing i with the size catches a stray ']' that ended the top list early.
    if (!description_.empty() && (!ParseProperties(description_, i, 1, properties.get()) || i != description_.size())) {
        return Fail("the structure description does not parse");
    }
    // The walk already past its sias and description: rows, then the columns.
    int64_t rows = 0;
    if (!walk.Pull(&rows) || !TakeCells(rows, properties->size())) {
        return Fail("the root row count is damaged");
    }
    TMetakitView root;
    root.properties_ = properties;
    root.rows_ = static_cast<int>(rows);
    root.bytes_.resize(properties->size());
    root.ints_.resize(properties->size());
    root.views_.resize(properties->size());
    if (rows > 0) {
        for (size_t p = 0; p < properties->size(); ++p) {
            const TMetakitProperty& property = (*properties)[p];
            bool ok = false;
            // The same choice by type is made in ReadSequence and in Unblock; a new property type
            // has to be handled in all three. The root is read here because its description sits
            // between the leading zero and the row count.
            switch (property.type) {
                case 'S':
                case 'B': ok = ReadBytesColumn(walk, property.type, root.rows_, &root.bytes_[p]); break;
                case 'V':
                    // The subview list shares ownership with the root's list, so the parsed
                    // properties must not be changed or moved once views refer to them.
                    ok = ReadViewColumn(walk, TMetakitView::TPropertyList(root.properties_, &property.sub), root.rows_,
                                        1, &root.views_[p]);
                    break;
                default: ok = ReadIntColumn(walk, property.type, root.rows_, &root.ints_[p]); break;
            }
            if (!ok) {
                return Fail("a column of the root is damaged");
            }
        }
    }
    // Leftover bytes mean that the columns read did not match the description, even if each one
    // looked plausible.
    if (!walk.AtEnd()) {
        return Fail("the structure walk has bytes left over");
    }
    root_ = std::move(root);
    return true;
}

// Reads a size and, only when it is not zero, a position. On success pos + size is at most limit_,
// which the column readers rely on when they form pointers from data_.
bool TMetakitReader::PullLocation(TCursor& cur, TColumn* col) {
    int64_t size = 0;
    int64_t pos = 0;
    if (!cur.Pull(&size) || size < 0) {
        return Fail("a column size is damaged");
    }
    if (size > 0 && (!cur.Pull(&pos) || pos < 0)) {
        return Fail("a column position is damaged");
    }
    if (pos > limit_ || size > limit_ - pos) {
        return Fail("a column lies outside the file");
    }
    col->pos = static_cast<uint32_t>(pos);
    col->size = static_cast<uint32_t>(size);
    return true;
}

// Widths under 8 are unsigned and packed from the low bits up; wider values are sign-extended. For
// width 2 and index 5 the bit is 10, so byte 1 is shifted right by 2 and masked with 3.
bool TMetakitReader::IntAt(const TColumn& col, int width, int index, int64_t* value) const {
    if (width == 0) {
        *value = 0;
        return true;
    }
    const uint64_t bit = static_cast<uint64_t>(index) * static_cast<uint64_t>(width);
    const uint64_t byte = bit / 8;
    const uint64_t bytes = width < 8 ? 1 : static_cast<uint64_t>(width / 8);
    // Checked against the column for every value, because a width derived from a short column's
    // size alone does not prove that each row fits.
    if (byte + bytes > col.size) {
        return false;
    }
    const uint8_t* p = data_ + col.pos + byte;
    if (width < 8) {
        *value = (*p >> (bit % 8)) & ((1 << width) - 1);
        return true;
    }
    uint64_t v = 0;
    for (uint64_t k = 0; k < bytes; ++k) {
        // Little-endian unless the header says the writer was big-endian.
        const uint8_t b = flipped_ ? p[k] : p[bytes - 1 - k];
        v = (v << 8) | b;
    }
    switch (width) {
        case 8: *value = static_cast<int8_t>(v); break;
        case 16: *value = static_cast<int16_t>(v); break;
        case 32: *value = static_cast<int32_t>(v); break;
        default: *value = static_cast<int64_t>(v); break;
    }
    return true;
}

// Pulls up to three locations: the joined values, their sizes, and the memo column. The sizes
// location is present only when there are values, so pulling it regardless would misread the rest
// of the walk.
bool TMetakitReader::ReadBytesColumn(TCursor& cur, char type, int rows, std::vector<std::string>* out) {
    TColumn data;
    TColumn sizes;
    TColumn memo;
    if (!PullLocation(cur, &data) || (data.size > 0 && !PullLocation(cur, &sizes)) || !PullLocation(cur, &memo)) {
        return false;
    }
    out->assign(static_cast<size_t>(rows), std::string());
    if (data.size > 0) {
        const int width = AccessWidth(rows, sizes.size);
        // Width 0 is refused too: it would make every size zero although the column holds data.
        if (width <= 0) {
            return Fail("a size column does not fit its rows");
        }
        uint32_t offset = 0;
        for (int r = 0; r < rows; ++r) {
            int64_t n = 0;
            // offset never exceeds data.size, so the unsigned subtraction cannot wrap. Sizes go
            // through the signed reader, hence the test for negatives.
            if (!IntAt(sizes, width, r, &n) || n < 0 || n > data.size - offset) {
                return Fail("a value runs past its column");
            }
            if (!TakeBytes(static_cast<uint32_t>(n))) {
                return false;
            }
            (*out)[r].assign(reinterpret_cast<const char*>(data_ + data.pos + offset), static_cast<size_t>(n));
            offset += static_cast<uint32_t>(n);
        }
        if (offset != data.size) {
            return Fail("the value sizes do not add up to their column");
        }
    }
    if (memo.size > 0) {
        // Large values live in columns of their own: (rows skipped, location) pairs.
        TCursor walk(data_ + memo.pos, memo.size);
        // Both the skip and the loop's own step advance the row: skips of 1 and 2 name rows 1 and
        // 4. Since skip must be less than rows - row, the index stays inside out.
        for (int64_t row = 0; !walk.AtEnd(); ++row) {
            int64_t skip = 0;
            TColumn value;
            if (!walk.Pull(&skip) || skip < 0 || skip >= rows - row) {
                return Fail("a memo entry names no row");
            }
            row += skip;
            // A row takes its value from the joined column or from a memo, not both, so a row
            // already filled is an error.
            if (!PullLocation(walk, &value) || !(*out)[row].empty()) {
                return Fail("a memo entry is damaged");
            }
            if (!TakeBytes(value.size)) {
                return false;
            }
            (*out)[row].assign(reinterpret_cast<const char*>(data_ + value.pos), value.size);
        }
    }
    // B values keep their bytes exactly as stored; only S values lose a terminator.
    if (type == 'S') {
        // Texts are stored with their NUL; an empty text is stored as nothing.
        for (std::string& s : *out) {
            if (!s.empty()) {
                if (s.back() != '\0') {
                    return Fail("a text lacks its terminator");
                }
                s.pop_back();
            }
        }
    }
    return true;
}

bool TMetakitReader::ReadIntColumn(TCursor& cur, char type, int rows, std::vector<int64_t>* out) {
    TColumn col;
    if (!PullLocation(cur, &col)) {
        return false;
    }
    int width = AccessWidth(rows, col.size);
    const int fixed = type == 'F' ? 32 : type == 'I' ? 0 : 64;
    if (width < 0 || (fixed != 0 && col.size != 0 && width != fixed)) {
        return Fail("an integer column does not fit its rows");
    }
    out->assign(static_cast<size_t>(rows), 0);
    // A column of size 0 has width 0 and means that all rows are zero, which the assign above has
    // already done.
    for (int r = 0; r < rows && width > 0; ++r) {
        if (!IntAt(col, width, r, &(*out)[r])) {
            return Fail("an integer runs past its column");
        }
    }
    return true;
}

bool TMetakitReader::ReadViewColumn(TCursor& cur, const TMetakitView::TPropertyList& sub, int rows, int depth,
                                    std::vector<TMetakitView>* out) {
    TColumn col;
    if (!PullLocation(cur, &col)) {
        return false;
    }
    out->assign(static_cast<size_t>(rows), TMetakitView());
    // Set before the early return below, so even an empty subview knows its columns.
    for (TMetakitView& v : *out) {
        v.properties_ = sub;
    }
    if (col.size == 0) {
        return true;  // every subview is empty
    }
    // Tested only when there is data to descend into; each nested level arrives with depth one
    // higher, which bounds the recursion between this method and ReadSequence.
    if (depth >= kMaxDepth) {
        return Fail("subviews nest too deep");
    }
    // The column holds each row's subview in turn: rows, then its columns.
    TCursor walk(data_ + col.pos, col.size);
    for (TMetakitView& v : *out) {
        if (!ReadSequence(walk, sub, depth + 1, &v)) {
            return false;
        }
    }
    if (!walk.AtEnd()) {
        return Fail("a subview column has bytes left over");
    }
    return true;
}

bool TMetakitReader::ReadSequence(TCursor& cur, const TMetakitView::TPropertyList& properties, int depth,
                                  TMetakitView* view) {
    int64_t sias = 0;
    int64_t rows = 0;
    // A subview repeats the root's leading zero and row count but has no description of its own;
    // its properties come from the parent. TakeCells also rejects negative counts, so the
    // narrowing below is exact.
    if (!cur.Pull(&sias) || sias != 0 || !cur.Pull(&rows) || !TakeCells(rows, properties->size())) {
        return Fail("a subview's row count is damaged");
    }
    view->rows_ = static_cast<int>(rows);
    if (rows == 0) {
        return true;  // no columns: the accessors answer empty
    }
    const size_t count = properties->size();
    // All three arrays get a slot for every property so that one property index works in each;
    // only the one matching the type is filled.
    view->bytes_.assign(count, {});
    view->ints_.assign(count, {});
    view->views_.assign(count, {});
    for (size_t p = 0; p < count; ++p) {
        const TMetakitProperty& property = (*properties)[p];
        bool ok = false;
        switch (property.type) {
            case 'S':
            case 'B': ok = ReadBytesColumn(cur, property.type, view->rows_, &view->bytes_[p]); break;
            case 'V':
                ok = ReadViewColumn(cur, TMetakitView::TPropertyList(properties, &property.sub), view->rows_, depth,
                                    &view->views_[p]);
                break;
            default: ok = ReadIntColumn(cur, property.type, view->rows_, &view->ints_[p]); break;
        }
        if (!ok) {
            return Fail("a column is damaged");
        }
    }
    return true;
}

}  // namespace CV50
