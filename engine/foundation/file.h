#pragma once
// The engine's file handle. Every file the engine reads or writes goes through
// TFile, which owns one TFileData implementation chosen by the name at open
// time: "buffer:" is a growable in-memory buffer, every other name is resolved
// through the virtual names (vpath.h) to a disk file, a pack entry or a
// registered memory block.

#include <cstdint>
#include <cstdio>

#include "engine/foundation/tstring.h"

namespace CV50 {

// Open modes.
enum : int {
    kFileRead = 0,    // read an existing file
    kFileWrite = 1,   // create or truncate
    kFileAppend = 2,  // write at the end
    kFileUpdate = 3,  // read and write an existing file
};

// Seek origins. Note that 0 is the current position, not the start.
enum : int {
    kSeekCurrent = 0,
    kSeekStart = 1,
    kSeekEnd = 2,
};

// Seek arithmetic of the in-memory files: the new position, or the length when
// it falls outside 0..length (a position before the start counts as beyond the
// end). Sets *clamped.
int64_t SeekWithin(int64_t position, int64_t length, int offset, int origin, bool* clamped);

// One open file's implementation.
class TFileData {
public:
    virtual ~TFileData() = default;
    virtual bool Open(const TString& name, int mode) = 0;
    virtual void Close() = 0;
    virtual void UngetChar() = 0;
    virtual void Seek(int offset, int origin) = 0;
    virtual int Length() = 0;
    virtual int Tell() = 0;
    virtual unsigned Read(void* buffer, unsigned count) = 0;
    virtual unsigned Write(const void* buffer, unsigned count) = 0;
    virtual bool Eof() = 0;
    // The whole content in memory; null unless the implementation keeps one.
    virtual char* GetBuffer() { return nullptr; }
};

// A file on disk, through a C stdio stream.
class TDiskFileData : public TFileData {
public:
    TDiskFileData() = default;
    ~TDiskFileData() override { Close(); }
    TDiskFileData(const TDiskFileData&) = delete;
    TDiskFileData& operator=(const TDiskFileData&) = delete;

    bool Open(const TString& name, int mode) override;
    void Close() override;
    void UngetChar() override;
    void Seek(int offset, int origin) override;
    int Length() override;
    int Tell() override;
    unsigned Read(void* buffer, unsigned count) override;
    unsigned Write(const void* buffer, unsigned count) override;
    bool Eof() override;

private:
    FILE* stream_ = nullptr;
    int lastByte_ = -1;
};

// The "buffer:" file: a growable byte buffer (no terminating NUL).
class TStringFileData : public TFileData {
public:
    TStringFileData() = default;
    ~TStringFileData() override { Close(); }
    TStringFileData(const TStringFileData&) = delete;
    TStringFileData& operator=(const TStringFileData&) = delete;

    bool Open(const TString& name, int mode) override;
    void Close() override;
    void UngetChar() override;
    void Seek(int offset, int origin) override;
    int Length() override { return size_; }
    int Tell() override { return position_; }
    unsigned Read(void* buffer, unsigned count) override;
    unsigned Write(const void* buffer, unsigned count) override;
    bool Eof() override { return end_; }
    char* GetBuffer() override { return buffer_; }

private:
    int mode_ = 0;
    char* buffer_ = nullptr;
    int capacity_ = 0;
    int size_ = 0;
    int position_ = 0;
    bool end_ = true;
};

// The engine's file handle. Used by one thread at a time; not copied.
class TFile {
public:
    TFile();
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // Closes whatever is open, then opens the name in the mode (kFileRead...).
    bool Open(const TString& name, int mode);
    void Close();
    bool IsOpen() const { return data_ != nullptr; }

    // Each of these tolerates a closed handle.
    void Seek(int offset, int origin);
    int Length();                                        // 0 when closed
    int Tell();                                          // -1 when closed
    unsigned Read(void* buffer, unsigned count);         // 0 when closed
    unsigned Write(const void* buffer, unsigned count);  // 0 when closed
    void UngetChar();
    bool Eof();         // true when closed
    char* GetBuffer();  // null when closed

    // The implementation (tests, diagnostics); null when closed.
    TFileData* Data() const { return data_; }

private:
    TFileData* data_ = nullptr;
};

// stdio-like functions over a TFile pointer, for library callbacks.
TFile* OpenFile(const TString& name, int mode);
TFile* OpenFileByText(const char* name, int mode);
void FileClose(TFile* file);
void FileSeek(TFile* file, int offset, int origin);
int FileTell(TFile* file);
unsigned FileRead(TFile* file, void* buffer, unsigned count);
unsigned FileWrite(TFile* file, const void* buffer, unsigned count);
bool FileEof(TFile* file);
// -1 at the end or when nothing could be read, else the byte as 0..255.
int FileGetc(TFile* file);
void FileUngetc(TFile* file);
// True when the handle has no open implementation (null handles included).
bool FileError(TFile* file);
// True when the name resolves for reading.
bool FileExists(const TString& name);
bool FileExistsByText(const char* name);

}  // namespace CV50
