/*
 * Decodes an Ogg Vorbis file held in memory by giving vorbisfile read, seek and tell callbacks
 * that share one TMemReader. The fixture gives each test its own folder, which SetUp must create
 * before Name, WriteFile or LogText are of use, and TearDown resets the log folder before deleting
 * it.
 */
#include "tests/engine/sound/soundtestutil.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/sound/sounddatasource.h"

namespace CV50::soundtest {

namespace {

// Points at the caller's bytes, which must outlive the decode. The position stays within 0 and the
// size, which MemRead's subtraction relies on.
struct TMemReader {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;
};

// Follows fread: returns whole items, and 0 at the end of the bytes.
size_t MemRead(void* ptr, size_t size, size_t items, void* source) {
    auto* r = static_cast<TMemReader*>(source);
    const size_t n = std::min(items * size, r->bytes->size() - r->position);
    std::memcpy(ptr, r->bytes->data() + r->position, n);
    r->position += n;
    return size ? n / size : 0;
}

// Clamps the target to the data: in 100 bytes, -10 from the end gives 90 and +10 gives 100.
int MemSeek(void* source, ogg_int64_t offset, int whence) {
    auto* r = static_cast<TMemReader*>(source);
    const auto size = static_cast<ogg_int64_t>(r->bytes->size());
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->position) : size;
    r->position = static_cast<size_t>(std::clamp<ogg_int64_t>(base + offset, 0, size));
    return 0;
}

// After seeking to the end, vorbisfile takes this value as the file's length.
long MemTell(void* source) { return static_cast<long>(static_cast<TMemReader*>(source)->position); }

}  // namespace

std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& ogg) {
    std::vector<uint8_t> pcm;
    TMemReader reader{&ogg};
    OggVorbis_File vf;
    // There is no close callback, since the reader is a local with nothing to release.
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, ov_callbacks{MemRead, MemSeek, nullptr, MemTell}) != 0) {
        ADD_FAILURE() << "the test's decoder cannot open the file";
        return pcm;
    }
    char chunk[65536];
    int link = 0;
    for (;;) {
        const long n = ov_read(&vf, chunk, sizeof(chunk), 0, 2, 1, &link);
        // OV_HOLE is negative too, so it must be tested before the exit below; it marks a gap in
        // the data, after which decoding can go on.
        if (n == OV_HOLE) continue;
        if (n <= 0) break;
        pcm.insert(pcm.end(), chunk, chunk + n);
    }
    ov_clear(&vf);
    return pcm;
}

void TSoundFolderTest::SetUp() {
    // The process id keeps test processes running side by side apart. A parameterised test's name
    // contains a slash, so the path can be nested.
    folder_ =
        std::filesystem::temp_directory_path() /
        ("hvsound-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    SetLogFolder(folder_.string().c_str());
    RegisterOggBuilder();
}

void TSoundFolderTest::TearDown() {
    SetConfig(TString("keepogguncompressed"), TString(""));
    SetLogFolder(nullptr);
    std::filesystem::remove_all(folder_);
}

TString TSoundFolderTest::Name(const std::string& name) const {
    return TString(("::" + (folder_ / name).string()).c_str());
}

TString TSoundFolderTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The stream's destructor flushes and closes the file before the caller can use the returned
    // name.
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Name(name);
}

// Gives an empty string when no log has been written.
std::string TSoundFolderTest::LogText() const {
    std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace CV50::soundtest
