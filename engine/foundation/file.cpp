/*
 * Gives the engine one file interface over several kinds of storage. TFile::Open resolves a name,
 * picks a backend (disk stream, growing memory buffer, pack entry or memory file) and then
 * forwards every operation to it. The free functions at the end wrap TFile in a stdio-like form
 * that accepts a null file. A TFile owns its backend, and without one its operations do nothing
 * and return neutral values such as 0, -1 or end of file.
 */
#include "engine/foundation/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/pack.h"
#include "engine/foundation/vpath.h"

namespace CV50 {

// Computes a seek target in 64 bits, so adding the offset cannot overflow an int. A target outside
// 0 to length lands on length, even when it lies before the start: position 10 with offset -20 in
// a file of 100 gives -10, so the result is 100 with clamped set. The end position itself is in
// range.
int64_t SeekWithin(int64_t position, int64_t length, int offset, int origin, bool* clamped) {
    // An origin that is neither current nor start counts from the end.
    int64_t base = origin == kSeekCurrent ? position : origin == kSeekStart ? 0 : length;
    int64_t next = base + offset;
    *clamped = next < 0 || next > length;
    return *clamped ? length : next;
}

// ---------------------------------------------------------------------------
// TDiskFileData
// ---------------------------------------------------------------------------

bool TDiskFileData::Open(const TString& name, int mode) {
    Close();
    if (name.IsEmpty()) return false;
    // Modes other than the three below read. Write empties an existing file, append keeps it and
    // writes at its end, and update needs the file to exist already.
    const char* how = "rb";
    switch (mode) {
        case kFileWrite: how = "wb"; break;
        case kFileAppend: how = "ab"; break;
        case kFileUpdate: how = "rb+"; break;
        default: break;
    }
    TString path = DiskPath(name);
    FILE* f = std::fopen(path.CStr(), how);
    if (f == nullptr) return false;
    // A folder opens as a stream here but is no file: refuse it.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    stream_ = f;
    lastByte_ = -1;
    return true;
}

void TDiskFileData::Close() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    lastByte_ = -1;
}

// Pushes back the last byte Read delivered. It is forgotten afterwards, so a second call without a
// read in between does nothing.
void TDiskFileData::UngetChar() {
    if (stream_ == nullptr) return;
    if (lastByte_ >= 0) std::ungetc(lastByte_, stream_);
    lastByte_ = -1;
}

void TDiskFileData::Seek(int offset, int origin) {
    if (stream_ == nullptr) return;
    int whence = origin == kSeekCurrent ? SEEK_CUR : origin == kSeekStart ? SEEK_SET : SEEK_END;
    std::fseek(stream_, offset, whence);
}

// Makes stdio positions fit the int interface: the -1 that ftell returns on failure becomes 0, and
// files beyond INT_MAX report INT_MAX.
static int ClampToInt(long value) {
    if (value < 0) return 0;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Measures by moving to the end and back, so the caller's position is kept.
int TDiskFileData::Length() {
    if (stream_ == nullptr) return 0;
    long here = std::ftell(stream_);
    std::fseek(stream_, 0, SEEK_END);
    long end = std::ftell(stream_);
    std::fseek(stream_, here < 0 ? 0 : here, SEEK_SET);
    return ClampToInt(end);
}

int TDiskFileData::Tell() {
    if (stream_ == nullptr) return 0;
    return ClampToInt(std::ftell(stream_));
}

unsigned TDiskFileData::Read(void* buffer, unsigned count) {
    if (stream_ == nullptr || count == 0) return 0;
    size_t got = std::fread(buffer, 1, count, stream_);
    // Remembered for UngetChar; a read that delivers nothing leaves the earlier byte in place.
    if (got > 0) lastByte_ = static_cast<const unsigned char*>(buffer)[got - 1];
    return static_cast<unsigned>(got);
}

unsigned TDiskFileData::Write(const void* buffer, unsigned count) {
    if (stream_ == nullptr || count == 0) return 0;
    return static_cast<unsigned>(std::fwrite(buffer, 1, count, stream_));
}

// As usual with stdio, this turns true only after a read has tried to go past the end, not on
// reaching it.
bool TDiskFileData::Eof() {
    if (stream_ == nullptr) return true;
    return std::feof(stream_) != 0;
}

// ---------------------------------------------------------------------------
// TStringFileData
// ---------------------------------------------------------------------------

bool TStringFileData::Open(const TString&, int mode) {
    Close();
    // Has to follow Close, which marks the end as reached.
    end_ = false;
    mode_ = mode;
    return true;
}

void TStringFileData::Close() {
    std::free(buffer_);
    buffer_ = nullptr;
    mode_ = 0;
    position_ = 0;
    size_ = 0;
    capacity_ = 0;
    end_ = true;
}

// Short reads deliver what is left. The end flag is set only when more was asked for than
// remained: with 2 bytes left, reading 2 leaves it clear, while reading 3 returns 2 and sets it,
// matching the disk file.
unsigned TStringFileData::Read(void* buffer, unsigned count) {
    int64_t left = static_cast<int64_t>(size_) - position_;
    if (left < 0) left = 0;
    if (static_cast<int64_t>(count) > left) {
        end_ = true;
        count = static_cast<unsigned>(left);
    }
    if (count > 0) std::memcpy(buffer, buffer_ + position_, count);
    position_ += static_cast<int>(count);
    return count;
}

unsigned TStringFileData::Write(const void* buffer, unsigned count) {
    if (count == 0) return 0;
    int64_t end = static_cast<int64_t>(position_) + count;
    if (end > INT_MAX) return 0;  // beyond what the int fields can describe
    if (end > capacity_) {
        // Capacity doubles, and when that is too little twice the count is added. From empty,
        // writing 10 bytes allocates 20; from a full 20, writing 100 needs 120, doubling gives
        // only 40, so 40 + 200 = 240 is allocated.
        int64_t grown = static_cast<int64_t>(capacity_) * 2;
        if (grown < end) grown = static_cast<int64_t>(capacity_) * 2 + static_cast<int64_t>(count) * 2;
        if (grown > INT_MAX) grown = INT_MAX;
        // The old buffer is freed only after the copy, so a failed allocation returns 0 with the
        // contents and position unchanged.
        char* bigger = static_cast<char*>(std::malloc(static_cast<size_t>(grown)));
        if (bigger == nullptr) return 0;
        if (size_ > 0) std::memcpy(bigger, buffer_, static_cast<size_t>(size_));
        std::free(buffer_);
        buffer_ = bigger;
        capacity_ = static_cast<int>(grown);
    }
    // A seek past the size leaves a gap; it reads back as zero bytes.
    if (position_ > size_) std::memset(buffer_ + size_, 0, static_cast<size_t>(position_ - size_));
    std::memcpy(buffer_ + position_, buffer, count);
    position_ = static_cast<int>(end);
    if (position_ > size_) size_ = position_;
    return count;
}

void TStringFileData::Seek(int offset, int origin) {
    bool clamped = false;
    position_ = static_cast<int>(SeekWithin(position_, size_, offset, origin, &clamped));
    // A clamped seek moves to the end and leaves the end flag as it was; a seek within range
    // clears it.
    if (!clamped) end_ = false;
}

void TStringFileData::UngetChar() {
    Seek(-1, kSeekCurrent);
    end_ = false;
}

// ---------------------------------------------------------------------------
// TFile
// ---------------------------------------------------------------------------

// The file layer's locks are function-local statics, ready on first use.
TFile::TFile() = default;

TFile::~TFile() { Close(); }

static bool IsParentSegment(std::string_view segment) { return segment == ".."; }

// Creates the folders a file path below a data folder needs. The file name
// itself is not created; a ".." segment stops the walk.
static void CreateFoldersFor(const TString& path) {
    std::string_view p = path.View();
    TString folders[2] = {UserFolder(), CommonFolder()};
    for (int i = 0; i < 2; ++i) {
        std::string_view base = folders[i].View();
        // Skips a data folder that is unset or that does not begin this path; a path equal to the
        // folder needs nothing created.
        if (base.empty() || p.size() <= base.size() || p.compare(0, base.size(), base) != 0) continue;
        std::string_view rest = p.substr(base.size() + 1);
        std::string current(base);
        // The user's own folder is private to the user, while the common one is also open to the
        // group; the process umask may reduce both.
        mode_t folderMode = i == 0 ? 0700 : 0775;
        size_t start = 0;
        // Each slash ends one folder name, so the last part, the file name, is never reached. For
        // "save/slot1/a.dat" this creates "save" and then "save/slot1", parents first.
        for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/', start)) {
            std::string_view segment = rest.substr(start, slash - start);
            start = slash + 1;
            if (IsParentSegment(segment)) return;
            if (segment.empty() || segment == ".") continue;
            current += '/';
            current += segment;
            TString disk = DiskPath(TString::FromBytes(current));
            struct stat st;
            // The result of mkdir is not checked here; if a folder is still missing, opening the
            // file fails and TFile::Open returns false.
            if (stat(disk.CStr(), &st) != 0) mkdir(disk.CStr(), folderMode);
        }
        return;
    }
}

bool TFile::Open(const TString& name, int mode) {
    Close();
    // Tested before path resolution, since this exact name stands for an in-memory file and not
    // for a path.
    if (std::strcmp(name.CStr(), "buffer:") == 0) {
        data_ = new TStringFileData();
        data_->Open(TString(), mode);
        return true;
    }
    TPathKind kind = TPathKind::kNone;
    // The flag is true for the modes below kFileWrite, the same value FileExists passes, so
    // FileExists looks a name up the way a read does.
    TString path = ResolvePath(name, mode < kFileWrite, &kind);
    if (path.IsEmpty()) return false;
    TFileData* data = nullptr;
    if (kind == TPathKind::kPack) {
        data = new TFlatFileMap();
    } else if (kind == TPathKind::kMemory) {
        data = new TMemoryFile();
    } else {
        // Only disk files opened for writing get their missing folders made; reading creates
        // nothing.
        if (mode >= kFileWrite) CreateFoldersFor(path);
        data = new TDiskFileData();
    }
    if (!data->Open(path, mode)) {
        delete data;
        return false;
    }
    // Stored only once the backend has opened, so a failed Open leaves the TFile without one. Any
    // file open before has been closed by then.
    data_ = data;
    return true;
}

void TFile::Close() {
    delete data_;
    data_ = nullptr;
}

void TFile::Seek(int offset, int origin) {
    if (data_ != nullptr) data_->Seek(offset, origin);
}
int TFile::Length() { return data_ != nullptr ? data_->Length() : 0; }
int TFile::Tell() { return data_ != nullptr ? data_->Tell() : -1; }
unsigned TFile::Read(void* buffer, unsigned count) { return data_ != nullptr ? data_->Read(buffer, count) : 0; }
unsigned TFile::Write(const void* buffer, unsigned count) { return data_ != nullptr ? data_->Write(buffer, count) : 0; }
void TFile::UngetChar() {
    if (data_ != nullptr) data_->UngetChar();
}
bool TFile::Eof() { return data_ != nullptr ? data_->Eof() : true; }
char* TFile::GetBuffer() { return data_ != nullptr ? data_->GetBuffer() : nullptr; }

// ---------------------------------------------------------------------------
// stdio-like functions
// ---------------------------------------------------------------------------

TFile* OpenFile(const TString& name, int mode) {
    TFile* file = new TFile();
    if (!file->Open(name, mode)) {
        delete file;
        return nullptr;
    }
    return file;
}

TFile* OpenFileByText(const char* name, int mode) { return OpenFile(TString(name), mode); }

void FileClose(TFile* file) { delete file; }

void FileSeek(TFile* file, int offset, int origin) {
    if (file != nullptr) file->Seek(offset, origin);
}
int FileTell(TFile* file) { return file != nullptr ? file->Tell() : -1; }
unsigned FileRead(TFile* file, void* buffer, unsigned count) { return file != nullptr ? file->Read(buffer, count) : 0; }
unsigned FileWrite(TFile* file, const void* buffer, unsigned count) {
    return file != nullptr ? file->Write(buffer, count) : 0;
}
bool FileEof(TFile* file) { return file != nullptr ? file->Eof() : true; }

// Returns 0 to 255, or -1 when there is no byte. The second test is needed because the end is
// noticed only by a read that runs past it, so the first one can still pass at the last position.
int FileGetc(TFile* file) {
    if (FileEof(file)) return -1;
    unsigned char byte = 0;
    if (file->Read(&byte, 1) != 1) return -1;
    return byte;
}

void FileUngetc(TFile* file) {
    if (file != nullptr) file->UngetChar();
}

bool FileError(TFile* file) { return file == nullptr || !file->IsOpen(); }

// Only resolves the name and does not open it, so true does not promise that a later open
// succeeds.
bool FileExists(const TString& name) { return ResolvePath(name, true).NotEmpty(); }

bool FileExistsByText(const char* name) { return FileExists(TString(name)); }

}  // namespace CV50
