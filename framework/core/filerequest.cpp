/*
 * Keeps opened files in a map by request id until they are read or cancelled. RequestFile opens
 * the stream and notes its length; PollFileRequest takes the entry out, gets a buffer from the
 * requester's allocator and reads the file in one go; ReadFileToStaticBuffer runs both steps at
 * once. The map has no lock, and a request neither polled nor cancelled keeps its stream.
 */
#include "framework/core/filerequest.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/foundation/file.h"
#include "engine/foundation/log.h"
#include "framework/core/engineservices.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TFile;
using CV50::TString;

namespace {

struct FileRequest {
    std::string path;
    FileAllocator allocator = nullptr;
    uint32_t extraBytes = 0;
    uint32_t alignment = 1;
    std::unique_ptr<TFile> stream;
    uint32_t size = 0;
};

struct FileCache {
    std::map<FileRequestId, FileRequest> requests;
    FileRequestId nextId = 0;
};

FileCache& Cache() {
    static FileCache cache;
    return cache;
}

}  // namespace

FileRequestId RequestFile(const TString& path, FileAllocator allocator, uint32_t extraBytes, uint32_t alignment) {
    auto stream = std::make_unique<TFile>();
    if (!allocator || !stream->Open(path, CV50::kFileRead)) {
        // A missing file is said plainly (optional files are asked for only
        // when they exist); one that is there and cannot be read is an error.
        if (allocator && !FrameworkFileExists(path)) {
            DebugLog(FormatArgs("No file %s", path));
        } else {
            DebugLog(FormatArgs("ERROR: cannot open file: %s", path));
        }
        return 0;
    }
    int length = stream->Length();
    FileCache& cache = Cache();
    // Skips 0 when the counter wraps, because 0 tells the caller that there is no request.
    if (++cache.nextId == 0) ++cache.nextId;
    FileRequest& request = cache.requests[cache.nextId];
    request.path = path.CStr();
    request.allocator = allocator;
    request.extraBytes = extraBytes;
    request.alignment = alignment == 0 ? 1 : alignment;
    request.stream = std::move(stream);
    // A negative length counts as an empty file, which is still delivered, with size 0.
    request.size = length > 0 ? static_cast<uint32_t>(length) : 0;
    return cache.nextId;
}

FileRequestId RequestOptionalFile(const TString& path, FileAllocator allocator, uint32_t extraBytes,
                                  uint32_t alignment) {
    if (!FrameworkFileExists(path)) return 0;
    return RequestFile(path, allocator, extraBytes, alignment);
}

int PollFileRequest(FileRequestId id, void** raw, char** data, uint32_t* size) {
    FileCache& cache = Cache();
    auto it = cache.requests.find(id);
    if (!raw || !data) {
        DebugLog(FormatArgs("ERROR: poll of file request %u without a place for the buffer", id));
        return kFileNoRequest;
    }
    if (it == cache.requests.end()) {
        DebugLog(FormatArgs("ERROR: poll of a file request that is gone: %u", id));
        return kFileNoRequest;
    }
    // Taken out of the map before the allocator runs, so a failed allocation ends the request too
    // and a second poll finds nothing.
    FileRequest request = std::move(it->second);
    cache.requests.erase(it);
    void* buffer = nullptr;
    // Summed in 64 bits so that it cannot wrap; the limit below leaves 8 bytes of room for the
    // allocator to round up to whole words.
    uint64_t total = uint64_t(request.size) + request.extraBytes;
    char* at = total <= UINT32_MAX - 8 ? request.allocator(static_cast<uint32_t>(total), &buffer, request.alignment, 4)
                                       : nullptr;
    if (!at) {
        DebugLog(FormatArgs("ERROR: no buffer for file: %s", request.path.c_str()));
        return kFileNoRequest;
    }
    uint32_t read = request.stream->Read(at, request.size);
    // Clears the extra bytes and whatever a short read left: with size 100, 1 extra byte and 60
    // read, 41 bytes become 0.
    std::memset(at + read, 0, static_cast<size_t>(total - read));
    *raw = buffer;
    *data = at;
    if (size) *size = read;
    return kFileDelivered;
}

void CancelFileRequest(FileRequestId id) { Cache().requests.erase(id); }

size_t PendingFileRequestCount() { return Cache().requests.size(); }

char* AllocateFileBuffer(uint32_t size, void** raw, uint32_t alignment, uint32_t wordSize) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) alignment = 1;
    if (wordSize == 0) wordSize = 1;
    size_t rounded = (size_t(size) + wordSize - 1) / wordSize * wordSize;
    // Room to move the start up to the alignment: size 10 in words of 4 gives 12, and alignment 32
    // makes the block 44 bytes. The final 1 keeps the request above zero.
    void* block = std::malloc(rounded + alignment - 1 + 1);
    *raw = block;
    if (!block) return nullptr;
    uintptr_t p = reinterpret_cast<uintptr_t>(block);
    p = (p + alignment - 1) / alignment * alignment;
    return reinterpret_cast<char*>(p);
}

const char* ReadFileToStaticBuffer(const TString& path) {
    static char text[256];
    FileRequestId id = RequestFile(path, &AllocateFileBuffer, 0, 4);
    if (id == 0) return nullptr;
    void* raw = nullptr;
    char* data = nullptr;
    uint32_t size = 0;
    if (PollFileRequest(id, &raw, &data, &size) != kFileDelivered) return nullptr;
    // Leaves a byte for the terminator: a 300-byte file is cut to 255.
    size_t n = size < sizeof(text) - 1 ? size : sizeof(text) - 1;
    std::memcpy(text, data, n);
    text[n] = '\0';
    std::free(raw);
    return text;
}

}  // namespace orvel
