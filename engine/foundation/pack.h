#pragma once
// Memory files and packs: read-only virtual files that live outside the disk
// folders.
//
// A memory file is a block of bytes in the program, entered in the path map
// as "&address,length". A pack (".hvp") bundles many asset files:
//
//   "HVPK"  entry count (u32 LE)  directory  data...
//   directory entry: name length (u8), name bytes, offset (u32 LE), length (u32 LE)
//
// Its entries are entered in the path map as "@index:offset,length" and read
// by copying from a read-only memory mapping of the whole pack.

#include <cstddef>
#include <memory>

#include "engine/foundation/file.h"
#include "engine/foundation/vpath.h"

namespace CV50 {

// Enters a block under the lower-cased name; a null address removes the name.
void RegisterMemoryFile(const TString& name, const void* address, unsigned length);

// Mounts every pack (a file name containing ".hvp") of the folder, in sorted
// order, each opened as "::assets/" + its file name.
void FindPacks(const TString& folder);
// Mounts one pack; a later mount of the same name reuses its slot. Returns
// false when nothing was mounted.
bool OpenPack(const TString& packName);

// Number of pack slots (tests, diagnostics).
int PackCount();
// Forgets every pack slot (mappings stay alive while open entries use them).
void ClearPacks();

// Read-only mapping of one whole file.
class TFileMapData {
public:
    TFileMapData() = default;
    ~TFileMapData() { Close(); }
    TFileMapData(const TFileMapData&) = delete;
    TFileMapData& operator=(const TFileMapData&) = delete;

    // A leading "::" is dropped; relative names are taken from the program folder.
    bool Open(const TString& name);
    void Close();
    const unsigned char* View() const { return view_; }
    size_t Size() const { return size_; }

private:
    int fd_ = -1;
    const unsigned char* view_ = nullptr;
    size_t size_ = 0;
};

// One slot of the pack list: a shared mapping and the pack's name.
class TFileMapHandler {
public:
    TFileMapHandler() = default;
    virtual ~TFileMapHandler() = default;

    bool Open(const TString& name);
    void Close() { data_.reset(); }
    const unsigned char* GetView() const { return data_ ? data_->View() : nullptr; }
    const std::shared_ptr<TFileMapData>& Mapping() const { return data_; }
    const TString& Name() const { return name_; }

private:
    std::shared_ptr<TFileMapData> data_;
    TString name_;
};

// A registered memory block, opened by its "&address,length" path. Read-only.
class TMemoryFile : public TFileData {
public:
    bool Open(const TString& name, int mode) override;
    void Close() override;
    void UngetChar() override { Seek(-1, kSeekCurrent); }
    void Seek(int offset, int origin) override;
    int Length() override { return length_; }
    int Tell() override { return static_cast<int>(position_); }
    unsigned Read(void* buffer, unsigned count) override;
    unsigned Write(const void*, unsigned) override { return 0; }
    // True as soon as the position reaches the length.
    bool Eof() override { return position_ == static_cast<unsigned>(length_); }

private:
    const unsigned char* data_ = nullptr;
    unsigned position_ = 0;
    int length_ = 0;
    int mode_ = 0;
};

// One entry of a mounted pack, opened by its "@index:offset,length" path.
// Opens in any mode; writes write nothing.
class TFlatFileMap : public TFileData {
public:
    bool Open(const TString& name, int mode) override;
    void Close() override;
    void UngetChar() override;
    void Seek(int offset, int origin) override;
    int Length() override { return length_; }
    int Tell() override { return position_; }
    unsigned Read(void* buffer, unsigned count) override;
    unsigned Write(const void*, unsigned) override { return 0; }
    // Like a stdio stream: true only after a read asked for more than was left.
    bool Eof() override { return end_; }

private:
    int mode_ = 0;
    const unsigned char* data_ = nullptr;
    int length_ = 0;
    int position_ = 0;
    bool end_ = true;
    // Keeps the pack mapped while the entry is open, even if its slot is remounted.
    std::shared_ptr<TFileMapData> mapping_;
};

}  // namespace CV50
