#pragma once
// A read-only reader of Metakit storage files, the format that older releases
// kept "prefsdb.dat" in. It knows what that layout needs: the header and the
// commit tails (either byte order), the structure description, string (S),
// bytes (B), integer (I, L, F, D) and subview (V) columns with their memos,
// and blocked views (_B). Everything is read from one buffer and checked
// against its length first; a damaged file gives false and a reason, never a
// read outside the buffer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace CV50 {

// One property of a view: its name, its type letter and, for a subview, the
// subview's own properties.
struct TMetakitProperty {
    std::string name;
    char type = 'S';
    std::vector<TMetakitProperty> sub;
};

// The rows of one view, read whole. Columns are kept per property: texts and
// bytes in `bytes`, integers in `ints`, subviews in `views` (the unused two
// of the three are empty for a property).
class TMetakitView {
public:
    int Rows() const { return rows_; }
    const std::vector<TMetakitProperty>& Properties() const;
    // Index of the property with this name and type, -1 when there is none.
    int Find(std::string_view name, char type) const;

    // A text without its NUL, or raw bytes; empty for an index out of range.
    std::string_view Bytes(int property, int row) const;
    int64_t Int(int property, int row) const;
    // The subview of a row; an empty view for an index out of range.
    const TMetakitView& Sub(int property, int row) const;

    // The rows of a blocked view (one property "_B" whose last row holds the
    // separator rows): block 0, separator 0, block 1, ..., the last block.
    // False (and out untouched) when this view is not a well-formed blocked view.
    bool Unblock(TMetakitView* out) const;

private:
    friend class TMetakitReader;

    using TPropertyList = std::shared_ptr<const std::vector<TMetakitProperty>>;
    // Shared by every row of a subview column (and with the reader's description):
    // an empty subview costs no copy of its properties.
    TPropertyList properties_;
    int rows_ = 0;
    std::vector<std::vector<std::string>> bytes_;
    std::vector<std::vector<int64_t>> ints_;
    std::vector<std::vector<TMetakitView>> views_;
};

class TMetakitReader {
public:
    // The leading bytes of every Metakit storage, in either byte order.
    static bool HasHeader(const uint8_t* data, size_t size);

    // Reads a whole storage file. False with Error() set when it is not one
    // or is damaged anywhere.
    bool Read(const uint8_t* data, size_t size);
    const std::string& Error() const { return error_; }
    // The top-level views (one row holding each of them).
    const TMetakitView& Root() const { return root_; }
    // The structure description as stored.
    const std::string& Description() const { return description_; }
    bool BigEndian() const { return flipped_; }

private:
    struct TColumn {
        uint32_t pos = 0;
        uint32_t size = 0;
    };
    class TCursor;

    bool Fail(const std::string& why);
    bool PullLocation(TCursor& cur, TColumn* col);
    bool ReadSequence(TCursor& cur, const TMetakitView::TPropertyList& properties, int depth, TMetakitView* view);
    bool ReadBytesColumn(TCursor& cur, char type, int rows, std::vector<std::string>* out);
    bool ReadIntColumn(TCursor& cur, char type, int rows, std::vector<int64_t>* out);
    bool ReadViewColumn(TCursor& cur, const TMetakitView::TPropertyList& sub, int rows, int depth,
                        std::vector<TMetakitView>* out);
    bool IntAt(const TColumn& col, int width, int index, int64_t* value) const;
    // Takes rows x properties cells (a value, an integer or a subview each) from the budget.
    bool TakeCells(int64_t rows, size_t properties);
    bool TakeBytes(uint32_t bytes);

    const uint8_t* data_ = nullptr;  // the file from its header on
    uint32_t limit_ = 0;             // bytes of data_ that columns may use
    bool flipped_ = false;
    int64_t cellBudget_ = 0;  // cells the file can still hold
    int64_t byteBudget_ = 0;  // value bytes the file can still hold
    std::string error_;
    std::string description_;
    TMetakitView root_;
};

}  // namespace CV50
