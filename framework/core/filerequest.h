#pragma once
// The two-call protocol through which the framework reads its data files: a
// file is requested (opened), then polled, which reads it whole into a buffer
// from the requester's allocator. Requests are keyed by request, not by path,
// so two loaders reading one file in the same tick each get their own. A
// delivered buffer belongs to the caller (std::free its raw pointer, or hand
// it to ParseXmlDocument, which frees it with the document). Main thread only.

#include <cstddef>
#include <cstdint>

#include "engine/foundation/tstring.h"

namespace orvel {

// Identifies one pending request; 0 is none.
using FileRequestId = uint32_t;

// Allocates size bytes (rounded up to wordSize) aligned to alignment; stores
// the allocation in *raw and returns the aligned data pointer, or null.
using FileAllocator = char* (*)(uint32_t size, void** raw, uint32_t alignment, uint32_t wordSize);

// PollFileRequest results.
enum : int {
    kFileNoRequest = 0,  // the id names no pending request: the owner treats the file as unreadable
    kFileDelivered = 2,
};

// Opens the path for reading and records the request; 0 when it cannot be
// opened (a plain log line for a missing file, an error for any other failure). extraBytes are added after the file's bytes.
FileRequestId RequestFile(const CV50::TString& path, FileAllocator allocator, uint32_t extraBytes, uint32_t alignment);
// RequestFile for a file the owner does without (a layer's edit file, an
// image's hit mask): 0 and no log line when there is no such file.
FileRequestId RequestOptionalFile(const CV50::TString& path, FileAllocator allocator, uint32_t extraBytes,
                                  uint32_t alignment);
// Reads the requested file into a new buffer and ends the request: kFileDelivered
// with *raw, *data and *size (the bytes actually read; size may be null), or
// kFileNoRequest with a log line when the id is gone (cancelled, delivered, never
// made) or the buffer could not be had. The bytes after the file read as 0.
int PollFileRequest(FileRequestId id, void** raw, char** data, uint32_t* size);
// Closes and forgets a pending request; nothing happens for an id that is gone.
void CancelFileRequest(FileRequestId id);
size_t PendingFileRequestCount();

// The default allocator (std::malloc).
char* AllocateFileBuffer(uint32_t size, void** raw, uint32_t alignment, uint32_t wordSize);

// The file's first 255 bytes as a zero-terminated text in one static buffer
// (overwritten by the next call), or null with a log line when it cannot be read.
const char* ReadFileToStaticBuffer(const CV50::TString& path);

}  // namespace orvel
