#pragma once
// Sound data sources: signed 16-bit little-endian interleaved PCM at any byte
// position, built per file extension by registered builders. The Ogg Vorbis
// builder decodes streamed from the file, from an in-memory copy of the file,
// or (short in-memory sounds) once into a TMemDataSource.

#include <cstdint>
#include <map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/foundation/tstring.h"

namespace CV50 {

// The most PCM bytes one refill of an output reads: half of its buffer.
constexpr uint32_t kSoundFillBytes = 262144;

class TSoundDataSource {
public:
    virtual ~TSoundDataSource() = default;
    // Copies up to count bytes from byte position on; the bytes delivered.
    virtual uint32_t Read(void* buffer, uint32_t position, uint32_t count) = 0;
    virtual uint64_t GetTotalBytes() = 0;
    virtual uint32_t GetRate() = 0;
    virtual int32_t GetChannels() = 0;
    virtual double GetDuration() = 0;
};

using TSoundDataSourcePtr = boost::shared_ptr<TSoundDataSource>;

// An Ogg Vorbis stream through vorbisfile. One decoder position: a read at
// another position seeks first, so several playlists may share the source.
class TOggDataSource : public TSoundDataSource {
public:
    TOggDataSource();
    ~TOggDataSource() override;
    TOggDataSource(const TOggDataSource&) = delete;
    TOggDataSource& operator=(const TOggDataSource&) = delete;

    uint32_t Read(void* buffer, uint32_t position, uint32_t count) override;
    uint64_t GetTotalBytes() override { return totalBytes_; }
    uint32_t GetRate() override { return rate_; }
    int32_t GetChannels() override { return channels_; }
    double GetDuration() override { return duration_; }

    // Opens the file (or the file with ".ogg" appended) streamed or from a copy
    // in memory. A missing file gives false without a log line; a file that is
    // not Ogg Vorbis, or whose rate or channel count (1 to 8 play) the output
    // cannot take, logs "OGG file could not be opened" with its name and why.
    virtual bool Open(const TString& name, bool streamed);

private:
    struct Decoder;
    void Close();
    // Decodes count bytes from the decoder's position; stops at the end of the
    // usable links, on a decoder error or after too many holes.
    uint32_t Decode(uint8_t* buffer, uint32_t count);

    uint32_t rate_ = 0;
    int32_t channels_ = 0;
    double duration_ = 0.0;
    uint64_t totalBytes_ = 0;
    Decoder* decoder_ = nullptr;
    uint32_t position_ = 0;
    bool positionKnown_ = false;
};

// A whole sound decoded into memory; read-only once made.
class TMemDataSource : public TSoundDataSource {
public:
    // The most it decodes; a sound claiming more stays an Ogg source.
    static constexpr uint64_t kMaxBytes = 64ull << 20;

    // Decodes the whole source (up to kMaxBytes), keeping only what decoded.
    explicit TMemDataSource(TSoundDataSource& source);

    uint32_t Read(void* buffer, uint32_t position, uint32_t count) override;
    uint64_t GetTotalBytes() override { return data_.size(); }
    uint32_t GetRate() override { return rate_; }
    int32_t GetChannels() override { return channels_; }
    double GetDuration() override { return duration_; }

private:
    std::vector<uint8_t> data_;
    int32_t channels_ = 0;
    uint32_t rate_ = 0;
    double duration_ = 0.0;
};

class TSoundDataSourceBuilder {
public:
    virtual ~TSoundDataSourceBuilder() = default;
    virtual TSoundDataSourcePtr Build(const TString& name, bool streamed) = 0;
};

class TOggDataSourceBuilder : public TSoundDataSourceBuilder {
public:
    // A TMemDataSource when the sound fits one fill (kSoundFillBytes), or is
    // in memory and under 2 s (or keepogguncompressed is set) and fits
    // kMaxBytes; else the Ogg source, streamed or over the file's bytes.
    TSoundDataSourcePtr Build(const TString& name, bool streamed) override;
};

// Extension (without the dot) to builder; builders are not owned.
using TSoundBuilderMap = std::map<TString, TSoundDataSourceBuilder*>;
TSoundBuilderMap& SoundDataSourceBuilders();

// Enters or replaces the builder of an extension; null removes it.
void RegisterSoundBuilder(const TString& extension, TSoundDataSourceBuilder* builder);
// Enters the one Ogg builder under "ogg". The application calls it at start-up.
void RegisterOggBuilder();

// The name when that file exists, else the name plus "." and the first
// registered extension whose file exists, else empty.
TString FindSoundFile(const TString& name);
// The source for a file: by its own registered extension, else by the first
// registered extension under which name + "." + extension exists. Empty when
// nothing fits or the builder fails.
TSoundDataSourcePtr BuildSoundSource(const TString& name, bool streamed);

}  // namespace CV50
