/*
 * Serves read-only files out of memory: blocks already in the program, and byte ranges of packs
 * mapped from disk. OpenPack checks a pack's whole directory, maps the file, stores the mapping in
 * a slot of one process-wide list and then enters each accepted name in the path map as text
 * holding slot, offset and length. TFlatFileMap::Open later parses that text, finds the slot and
 * shares its mapping; TMemoryFile::Open does the same with an address and a length. The pack
 * list's mutex guards the slots, and an open entry owns a share of its mapping, so it no longer
 * depends on the slot.
 */
#include "engine/foundation/pack.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"

namespace CV50 {

namespace {

// A pack's position here is written into the "@index:..." text of its entries, so slots may be
// replaced in place or appended, but not reordered or erased singly: names already entered would
// then lead to another pack.
struct TPackList {
    TMutex mutex;
    std::vector<TFileMapHandler> packs;
};

// The initialisation of a function-local static is thread-safe, so threads that come here first at
// the same time still share one list and one mutex.
TPackList& Packs() {
    static TPackList* list = new TPackList();  // lives until the process ends
    return *list;
}

// The decimal number at text[from...], as an unsigned 64-bit value; false for
// no digits or a number too large.
bool ParseDecimal(std::string_view text, size_t from, uint64_t* value) {
    uint64_t v = 0;
    size_t i = from;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests for overflow before it happens. With v = 1844674407370955161 a digit of 5 passes
        // and gives exactly UINT64_MAX, while for a digit of 6 the limit drops to
        // 1844674407370955160 and the number is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    // Also covers a start at or past the end of the text. Characters after the digits are not an
    // error: the callers rely on that to parse "4096" out of "&4096,100" and find the comma
    // themselves.
    if (i == from) return false;
    *value = v;
    return true;
}

// Assembled byte by byte, so neither the alignment of the bytes nor the machine's own byte order
// matters: 10 01 00 00 (hex) gives 0x110, which is 272.
uint32_t LittleEndian32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

// One accepted directory entry, held back until the whole directory has been read. The offset
// counts from the start of the pack file, not from the end of the directory.
struct TPackEntry {
    TString key;
    uint32_t offset;
    uint32_t length;
};

}  // namespace

// ---------------------------------------------------------------------------
// Memory files
// ---------------------------------------------------------------------------

void RegisterMemoryFile(const TString& name, const void* address, unsigned length) {
    if (address == nullptr) {
        RemoveMappedPath(name);
        return;
    }
    char text[64];
    // A block at address 4096 of 100 bytes becomes "&4096,100". The longest text, 20 digits of
    // address and 10 of length, fits the buffer easily. TMemoryFile::Open parses this form, so the
    // two must change together. Only the address is recorded: the block itself must outlive the
    // name.
    std::snprintf(text, sizeof(text), "&%" PRIuPTR ",%u", reinterpret_cast<uintptr_t>(address), length);
    SetMappedPath(name, TString(text), TPathKind::kMemory);
}

bool TMemoryFile::Open(const TString& name, int mode) {
    // Closing first means that a refused open leaves an empty file behind, not the previous block.
    Close();
    mode_ = mode;
    if (mode >= kFileWrite) return false;
    std::string_view text = name.View();
    uint64_t address = 0;
    uint64_t length = 0;
    // Parsing from index 1 skips the leading '&' without checking it. Address 0 is refused because
    // a null data_ stands for a closed file, and the UINTPTR_MAX test matters where pointers are
    // narrower than 64 bits.
    if (text.empty() || !ParseDecimal(text, 1, &address) || address == 0 || address > UINTPTR_MAX) return false;
    size_t comma = text.find(',');
    // Length() and Tell() answer in int, so a longer block could not be described and is refused.
    if (comma == std::string_view::npos || !ParseDecimal(text, comma + 1, &length) || length > INT32_MAX) {
        Close();
        return false;
    }
    data_ = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(address));
    length_ = static_cast<int>(length);
    position_ = 0;
    return true;
}

void TMemoryFile::Close() {
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
}

unsigned TMemoryFile::Read(void* buffer, unsigned count) {
    // Needs position_ to be no greater than length_, or the unsigned difference would wrap to a
    // huge count. Read keeps to that itself; Seek leaves it to the range it hands to SeekWithin.
    unsigned left = static_cast<unsigned>(length_) - position_;
    if (count > left) count = left;
    // A closed file has a null data_ and nothing left, so the copy is skipped there; memcpy must
    // not be given null pointers even for zero bytes.
    if (count > 0) std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return count;
}

void TMemoryFile::Seek(int offset, int origin) {
    bool clamped = false;
    position_ = static_cast<unsigned>(SeekWithin(position_, length_, offset, origin, &clamped));
}

// ---------------------------------------------------------------------------
// Mappings
// ---------------------------------------------------------------------------

bool TFileMapData::Open(const TString& name) {
    Close();
    std::string_view text = name.View();
    // A pack name such as "::assets/a.hvp" becomes "assets/a.hvp" before FullPathName makes a disk
    // path of it.
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') text.remove_prefix(2);
    if (text.empty()) return false;
    TString path = FullPathName(TString::FromBytes(text));
    int fd = ::open(path.CStr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // mmap refuses a length of zero, so an empty file fails here already. Folders and devices are
    // turned away too, as they have no fixed contents to map.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return false;
    }
    void* view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // The members are set only once everything has succeeded, so Close() never meets a half-made
    // mapping.
    fd_ = fd;
    view_ = static_cast<const unsigned char*>(view);
    size_ = static_cast<size_t>(st.st_size);
    return true;
}

void TFileMapData::Close() {
    // Unmapping needs the size, so this comes before the members are cleared. The cleared members
    // make a second Close(), such as the destructor's, do nothing.
    if (view_ != nullptr) munmap(const_cast<unsigned char*>(view_), size_);
    if (fd_ >= 0) ::close(fd_);
    view_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

bool TFileMapHandler::Open(const TString& name) {
    // The name is kept even when the mapping fails: OpenPack compares slot names, so a later mount
    // of the same pack finds this slot again and can fill it.
    name_ = name;
    // A new mapping object is made instead of reopening the present one, because open entries may
    // share the old one and still read through it.
    auto data = std::make_shared<TFileMapData>();
    if (!data->Open(name)) {
        data_.reset();
        return false;
    }
    data_ = std::move(data);
    return true;
}

// ---------------------------------------------------------------------------
// Packs
// ---------------------------------------------------------------------------

int PackCount() {
    TMutexLock lock(Packs().mutex);
    return static_cast<int>(Packs().packs.size());
}

void ClearPacks() {
    TMutexLock lock(Packs().mutex);
    Packs().packs.clear();
}

void FindPacks(const TString& folder) {
    std::vector<TString> names;
    TDirectoryReader reader(folder);
    TString name;
    while (reader.Next(name)) {
        // The text may stand anywhere in the name, so "a.hvp.bak" is taken as a pack too.
        if (name.View().find(".hvp") != std::string_view::npos) names.push_back(name);
    }
    // The reader lists in byte order already; sort anyway, it is the rule.
    std::sort(names.begin(), names.end(), [](const TString& a, const TString& b) { return a.View() < b.View(); });
    // The result is ignored on purpose of the loop: a pack that cannot be mounted does not keep
    // the later ones from being tried.
    for (const TString& packFile : names) OpenPack(TString("::assets/") + packFile);
}

bool OpenPack(const TString& packName) {
    // The directory is read and the pack mapped before any lock is taken; then
    // the pack list's lock is held only to fill the slot, and the path map's only
    // to enter the names. Neither is held while waiting for the other, whatever
    // the caller holds (a scan holds the path map's).
    TFile file;
    if (!file.Open(packName, kFileRead)) return false;
    // The fifth byte ends the string for strcmp, and the filler makes a short read fail the
    // comparison: a file holding just "HV" is compared as "HVXX".
    char magic[5] = {'X', 'X', 'X', 'X', '\0'};
    file.Read(magic, 4);
    if (std::strcmp(magic, "HVPK") != 0) return false;

    // Read the whole directory before entering anything: a pack cut short
    // mounts nothing.
    const int64_t fileLength = file.Length();
    std::vector<TPackEntry> entries;
    bool truncated = false;
    unsigned refused = 0;
    unsigned char word[4];
    if (file.Read(word, 4) != 4) {
        truncated = true;
    } else {
        uint32_t count = LittleEndian32(word);
        // A count with the top bit set is taken as zero, so such a pack still gets a slot but
        // enters no names.
        if (count >= 0x80000000u) count = 0;
        for (uint32_t i = 0; i < count; ++i) {
            unsigned char nameLength = 0;
            // The length is a single byte, at most 255, so any name fits. It is not NUL-terminated
            // and is always used together with nameLength.
            char entryName[256];
            unsigned char numbers[8];
            if (file.Read(&nameLength, 1) != 1 || file.Read(entryName, nameLength) != nameLength ||
                file.Read(numbers, 8) != 8) {
                truncated = true;
                break;
            }
            uint32_t offset = LittleEndian32(numbers);
            uint32_t length = LittleEndian32(numbers + 4);
            // An entry whose bytes are not all inside the file is left out.
            if (offset >= 0x80000000u || length >= 0x80000000u || static_cast<int64_t>(offset) + length > fileLength) {
                // The sum is made in 64 bits and cannot wrap. In a file of 1000 bytes, offset 900
                // with length 100 is kept and with length 101 is skipped; the other entries still
                // count.
                continue;
            }
            // An empty name, or one that would stand for a player's file or
            // a path outside the game, is never entered.
            if (IsReservedAssetName(std::string_view(entryName, nameLength))) {
                ++refused;
                continue;
            }
            TString key = TString::FromBytes(entryName, nameLength);
            key.ToLower();
            entries.push_back(TPackEntry{std::move(key), offset, length});
        }
    }
    file.Close();
    // Checked before the mapping and the slot are touched, so a failed remount leaves the pack's
    // earlier slot and names as they were.
    if (truncated) {
        DebugLog(FormatArgs("ERROR: truncated pack %s", packName.CStr()));
        return false;
    }
    if (refused > 0) {
        DebugLog(FormatArgs("Warning: pack %s: %u entries refused (an empty name or a folder prefix)", packName.CStr(),
                            refused));
    }

    // A pack whose mapping failed still takes its slot and enters its names:
    // opening one of them then logs and fails.
    TFileMapHandler handler;
    if (!handler.Open(packName)) DebugLog(FormatArgs("Failed to open flat file %s", packName.CStr()));
    size_t slot = 0;
    {
        TPackList& list = Packs();
        TMutexLock lock(list.mutex);
        slot = list.packs.size();
        // A remount must reuse its slot, since names entered earlier carry the slot's number.
        // Names are compared byte for byte, so another spelling of the same path takes a slot of
        // its own.
        for (size_t i = 0; i < list.packs.size(); ++i) {
            if (list.packs[i].Name().View() == packName.View()) {
                slot = i;
                break;
            }
        }
        if (slot < list.packs.size()) {
            // Drops the slot's share of the old mapping; it is unmapped here unless an open entry
            // still holds it.
            list.packs[slot] = std::move(handler);
        } else {
            list.packs.push_back(std::move(handler));
        }
    }

    // Entered after the slot is filled, so a name never points at an empty slot.
    std::vector<std::pair<TString, TPathEntry>> mapped;
    mapped.reserve(entries.size());
    for (const TPackEntry& entry : entries) {
        char text[64];
        // Offset 272 and length 100 in slot 2 give "@2:272,100". The '@', ':' and ',' are what
        // TFlatFileMap::Open looks for.
        std::snprintf(text, sizeof(text), "@%d:%ld,%ld", static_cast<int>(slot), static_cast<long>(entry.offset),
                      static_cast<long>(entry.length));
        mapped.emplace_back(entry.key, TPathEntry{TString(text), TPathKind::kPack});
    }
    SetMappedPaths(mapped);
    return true;
}

// ---------------------------------------------------------------------------
// Pack entries
// ---------------------------------------------------------------------------

bool TFlatFileMap::Open(const TString& name, int mode) {
    TPackList& list = Packs();
    // Held until the mapping has been copied into mapping_, so that a mount on another thread
    // cannot replace the slot between finding it and sharing it.
    TMutexLock lock(list.mutex);
    Close();
    std::string_view text = name.View();
    uint64_t index = 0;
    if (text.empty() || !ParseDecimal(text, 1, &index) || index >= list.packs.size()) return false;
    const TFileMapHandler& pack = list.packs[static_cast<size_t>(index)];
    // The slot of a pack whose mapping failed has a name but no view, and its entries end here.
    if (pack.GetView() == nullptr) {
        DebugLog(FormatArgs("error reading %s from flat file", name.CStr()));
        return false;
    }
    size_t colon = text.find(':');
    size_t comma = text.find(',');
    uint64_t offset = 0;
    uint64_t length = 0;
    if (colon == std::string_view::npos || comma == std::string_view::npos || !ParseDecimal(text, colon + 1, &offset) ||
        !ParseDecimal(text, comma + 1, &length)) {
        Close();
        return false;
    }
    // The slot may have been remounted on a shorter file since the name was made.
    const std::shared_ptr<TFileMapData>& mapping = pack.Mapping();
    // The order of the tests matters: once offset is known to be within the size, the subtraction
    // cannot wrap. With 1000 bytes mapped and offset 900, a length up to 100 is accepted.
    if (length > INT32_MAX || offset > mapping->Size() || length > mapping->Size() - offset) {
        DebugLog(FormatArgs("error reading %s from flat file", name.CStr()));
        Close();
        return false;
    }
    // data_ points into this mapping, so the share must be held for as long as data_ is used.
    mapping_ = mapping;
    data_ = mapping->View() + offset;
    mode_ = mode;
    length_ = static_cast<int>(length);
    position_ = 0;
    end_ = false;
    return true;
}

void TFlatFileMap::Close() {
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
    end_ = true;
    mapping_.reset();
}

unsigned TFlatFileMap::Read(void* buffer, unsigned count) {
    unsigned left = static_cast<unsigned>(length_ - position_);
    // Reading exactly what is left does not set the end: after all 10 bytes of a 10-byte entry
    // Eof() is still false, and the next read returns 0 and makes it true.
    if (count > left) {
        end_ = true;
        count = left;
    }
    if (count > 0) std::memcpy(buffer, data_ + position_, count);
    position_ += static_cast<int>(count);
    return count;
}

void TFlatFileMap::Seek(int offset, int origin) {
    bool clamped = false;
    position_ = static_cast<int>(SeekWithin(position_, length_, offset, origin, &clamped));
    // A seek that had to be clamped leaves the end flag as it was; one that landed where it was
    // asked clears it.
    if (!clamped) end_ = false;
}

void TFlatFileMap::UngetChar() {
    Seek(-1, kSeekCurrent);
    // Cleared here as well because Seek keeps the flag when the step back was clamped, as at the
    // start of the entry.
    end_ = false;
}

}  // namespace CV50
