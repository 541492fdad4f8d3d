#include "engine/sound/sounddatasource.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/log.h"

namespace CV50 {

namespace {

// Consecutive holes a read accepts before it gives up on the stream.
constexpr int kMaxHoles = 64;

// A frame is read through a 16-byte block and the output mixes at most 8
// channels; an output half holds a whole number of frames of any count.
constexpr int kMaxOggChannels = 8;

// What a failed ov_open_callbacks means, for the log line.
const char* OpenErrorText(int error) {
    switch (error) {
        case OV_EREAD: return "the file could not be read";
        case OV_ENOTVORBIS: return "not Ogg Vorbis data";
        case OV_EVERSION: return "an unknown Vorbis version";
        case OV_EBADHEADER: return "a damaged Vorbis header";
        default: return "the decoder could not start";
    }
}

// The output converts a fixed number of source frames per step under its lock:
// a stream claiming a few hertz would hold that lock for seconds and last for
// days. Real streams lie well inside these rates.
constexpr long kMinOggRate = 8000;
constexpr long kMaxOggRate = 192000;

// ---- vorbisfile callbacks over a TFile (streamed) ----

size_t OggFileRead(void* ptr, size_t size, size_t items, void* source) {
    auto* file = static_cast<TFile*>(source);
    if (size == 0 || items == 0) return 0;
    const size_t want = std::min<size_t>(size * items, UINT_MAX / 2);
    const unsigned got = file->Read(ptr, static_cast<unsigned>(want - want % size));
    // Whole items only: a partial one is given back to the file.
    const unsigned partial = got % size;
    if (partial != 0) file->Seek(-static_cast<int>(partial), kSeekCurrent);
    return got / size;
}

int OggFileSeek(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<TFile*>(source);
    if (offset < INT_MIN || offset > INT_MAX) return -1;
    int origin = 0;
    switch (whence) {
        case SEEK_SET: origin = kSeekStart; break;
        case SEEK_CUR: origin = kSeekCurrent; break;
        case SEEK_END: origin = kSeekEnd; break;
        default: return -1;
    }
    if (!file->IsOpen()) return -1;
    file->Seek(static_cast<int>(offset), origin);
    return 0;
}

int OggFileClose(void* source) {
    delete static_cast<TFile*>(source);
    return 0;
}

long OggFileTell(void* source) { return static_cast<TFile*>(source)->Tell(); }

// ---- vorbisfile callbacks over a copy of the file (in memory) ----

struct TMemoryStream {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

size_t MemRead(void* ptr, size_t size, size_t items, void* source) {
    auto* stream = static_cast<TMemoryStream*>(source);
    if (size == 0) return 0;
    const size_t left = stream->bytes.size() - stream->position;
    const size_t n = std::min(items, left / size);
    if (n == 0) return 0;  // an empty file has no bytes to point at
    std::memcpy(ptr, stream->bytes.data() + stream->position, n * size);
    stream->position += n * size;
    return n;
}

int MemSeek(void* source, ogg_int64_t offset, int whence) {
    auto* stream = static_cast<TMemoryStream*>(source);
    const auto size = static_cast<ogg_int64_t>(stream->bytes.size());
    ogg_int64_t base = 0;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<ogg_int64_t>(stream->position); break;
        case SEEK_END: base = size; break;
        default: return -1;
    }
    if (offset > size || offset < -size) offset = offset < 0 ? -size : size;
    stream->position = static_cast<size_t>(std::clamp<ogg_int64_t>(base + offset, 0, size));
    return 0;
}

int MemClose(void* source) {
    delete static_cast<TMemoryStream*>(source);
    return 0;
}

long MemTell(void* source) { return static_cast<long>(static_cast<TMemoryStream*>(source)->position); }

}  // namespace

struct TOggDataSource::Decoder {
    OggVorbis_File file{};
    int usableLinks = 0;
};

// ---------------------------------------------------------------------------
// TOggDataSource
// ---------------------------------------------------------------------------

TOggDataSource::TOggDataSource() = default;

TOggDataSource::~TOggDataSource() { Close(); }

void TOggDataSource::Close() {
    if (decoder_ != nullptr) {
        ov_clear(&decoder_->file);  // closes the data source through its callback
        delete decoder_;
        decoder_ = nullptr;
    }
    positionKnown_ = false;
}

bool TOggDataSource::Open(const TString& name, bool streamed) {
    Close();
    auto* file = new TFile();
    if (!file->Open(name, kFileRead) && !file->Open(name + TString(".ogg"), kFileRead)) {
        delete file;
        return false;
    }
    decoder_ = new Decoder();
    void* source = nullptr;
    ov_callbacks callbacks{};
    if (streamed) {
        source = file;
        callbacks = ov_callbacks{OggFileRead, OggFileSeek, OggFileClose, OggFileTell};
    } else {
        auto* stream = new TMemoryStream();
        file->Seek(0, kSeekEnd);
        const int size = std::max(file->Tell(), 0);
        file->Seek(0, kSeekStart);
        stream->bytes.resize(static_cast<size_t>(size));
        const unsigned got = size > 0 ? file->Read(stream->bytes.data(), static_cast<unsigned>(size)) : 0;
        stream->bytes.resize(got);
        delete file;
        source = stream;
        callbacks = ov_callbacks{MemRead, MemSeek, MemClose, MemTell};
    }
    const int opened = ov_open_callbacks(source, &decoder_->file, nullptr, 0, callbacks);
    if (opened != 0) {
        // A failed open leaves the data source to its caller.
        callbacks.close_func(source);
        delete decoder_;
        decoder_ = nullptr;
        DebugLog(FormatArgs("Warning: OGG file could not be opened: %s: %s", name, OpenErrorText(opened)));
        return false;
    }
    OggVorbis_File& vf = decoder_->file;
    const vorbis_info* info = ov_info(&vf, 0);
    TString refusal;
    if (info == nullptr) {
        refusal = TString("no stream information");
    } else if (info->rate < kMinOggRate || info->rate > kMaxOggRate) {
        refusal = TString::Format("a rate of %ld Hz (%ld to %ld play)", info->rate, kMinOggRate, kMaxOggRate);
    } else if (info->channels < 1 || info->channels > kMaxOggChannels) {
        refusal = TString::Format("%d channels (1 to %d play)", info->channels, kMaxOggChannels);
    }
    uint64_t frames = 0;
    double seconds = 0.0;
    if (refusal.IsEmpty()) {
        // A chained stream plays up to its first link in another format.
        const long links = ov_streams(&vf);
        for (long link = 0; link < links; ++link) {
            const vorbis_info* linkInfo = ov_info(&vf, static_cast<int>(link));
            if (linkInfo == nullptr || linkInfo->rate != info->rate || linkInfo->channels != info->channels) break;
            const ogg_int64_t linkFrames = ov_pcm_total(&vf, static_cast<int>(link));
            const double linkSeconds = ov_time_total(&vf, static_cast<int>(link));
            if (linkFrames < 0 || linkSeconds < 0) break;
            frames += static_cast<uint64_t>(linkFrames);
            seconds += linkSeconds;
            decoder_->usableLinks = static_cast<int>(link) + 1;
        }
        if (decoder_->usableLinks == 0) refusal = TString("no readable length");
    }
    if (!refusal.IsEmpty()) {
        Close();
        DebugLog(FormatArgs("Warning: OGG file could not be opened: %s: %s", name, refusal));
        return false;
    }
    rate_ = static_cast<uint32_t>(info->rate);
    channels_ = info->channels;
    duration_ = seconds;
    // Byte positions are 32-bit: a longer claim is cut to the whole frames they reach.
    const uint64_t frameBytes = static_cast<uint64_t>(channels_) * 2;
    totalBytes_ = std::min(frames, UINT32_MAX / frameBytes) * frameBytes;
    position_ = 0;
    positionKnown_ = ov_pcm_seek(&vf, 0) == 0;
    return true;
}

uint32_t TOggDataSource::Decode(uint8_t* buffer, uint32_t count) {
    uint32_t delivered = 0;
    int holes = 0;
    while (delivered < count) {
        int link = -1;
        const int want = static_cast<int>(std::min<uint32_t>(count - delivered, INT_MAX));
        const long n = ov_read(&decoder_->file, reinterpret_cast<char*>(buffer + delivered), want, 0, 2, 1, &link);
        if (n == 0) break;
        if (n == OV_HOLE) {
            if (++holes > kMaxHoles) {
                positionKnown_ = false;
                break;
            }
            continue;
        }
        if (n < 0 || n > want || link < 0 || link >= decoder_->usableLinks) {
            // An error, or the first bytes of a link in another format: none of
            // it counts, and the decoder is no longer where position_ says.
            if (n > 0) std::memset(buffer + delivered, 0, static_cast<size_t>(std::min<long>(n, want)));
            positionKnown_ = false;
            break;
        }
        holes = 0;
        delivered += static_cast<uint32_t>(n);
    }
    return delivered;
}

uint32_t TOggDataSource::Read(void* buffer, uint32_t position, uint32_t count) {
    if (decoder_ == nullptr || count == 0 || position >= totalBytes_) return 0;
    // The stream may decode past what its last page claims; the claim is the sound.
    count = static_cast<uint32_t>(std::min<uint64_t>(count, totalBytes_ - position));
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t frameBytes = static_cast<uint32_t>(channels_) * 2;
    uint32_t delivered = 0;
    if (!positionKnown_ || position != position_) {
        const uint32_t frame = position / frameBytes;
        positionKnown_ = false;
        if (ov_pcm_seek(&decoder_->file, frame) != 0) return 0;
        positionKnown_ = true;
        position_ = frame * frameBytes;
        // A position inside a frame: the rest of that frame first.
        const uint32_t skip = position - position_;
        if (skip != 0) {
            uint8_t first[16];
            const uint32_t got = Decode(first, frameBytes);
            position_ += got;
            if (got < frameBytes) return 0;
            delivered = std::min(frameBytes - skip, count);
            std::memcpy(out, first + skip, delivered);
            if (delivered == count) return delivered;
        }
    }
    const uint32_t whole = (count - delivered) / frameBytes * frameBytes;
    if (whole > 0) {
        const uint32_t got = Decode(out + delivered, whole);
        position_ += got;
        delivered += got;
        if (got < whole) return delivered;
    }
    // The decoder hands out whole frames: a request ending inside one takes
    // the frame's first bytes (the decoder is then ahead of the caller).
    const uint32_t rest = count - delivered;
    if (rest > 0) {
        uint8_t frame[16];
        const uint32_t got = Decode(frame, frameBytes);
        position_ += got;
        const uint32_t n = std::min(rest, got);
        std::memcpy(out + delivered, frame, n);
        delivered += n;
    }
    return delivered;
}

// ---------------------------------------------------------------------------
// TMemDataSource
// ---------------------------------------------------------------------------

TMemDataSource::TMemDataSource(TSoundDataSource& source)
    : channels_(source.GetChannels()), rate_(source.GetRate()), duration_(source.GetDuration()) {
    const uint64_t claimed = source.GetTotalBytes();
    const uint64_t wanted = std::min(claimed, kMaxBytes);
    // Grown as the decoder delivers, so a stream claiming more than it holds
    // costs only what it really holds.
    constexpr uint64_t kChunk = 1u << 18;
    data_.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, 8u << 20)));
    while (data_.size() < wanted) {
        const size_t start = data_.size();
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, wanted - start));
        data_.resize(start + n);
        const uint32_t got = source.Read(data_.data() + start, static_cast<uint32_t>(start), n);
        data_.resize(start + std::min(got, n));
        if (got < n) break;
    }
    data_.shrink_to_fit();
    if (data_.size() < claimed && rate_ > 0 && channels_ > 0) {
        duration_ = static_cast<double>(data_.size()) / (double(rate_) * channels_ * 2);
    }
}

uint32_t TMemDataSource::Read(void* buffer, uint32_t position, uint32_t count) {
    if (position >= data_.size()) return 0;
    const auto n = static_cast<uint32_t>(std::min<size_t>(count, data_.size() - position));
    std::memcpy(buffer, data_.data() + position, n);
    return n;
}

// ---------------------------------------------------------------------------
// Builders
// ---------------------------------------------------------------------------

TSoundDataSourcePtr TOggDataSourceBuilder::Build(const TString& name, bool streamed) {
    boost::shared_ptr<TOggDataSource> ogg(new TOggDataSource());
    if (!ogg->Open(name, streamed)) return TSoundDataSourcePtr();
    // A stream shorter than an output fill is decoded whole: looping it from
    // the file would seek back to its start many times a fill.
    const bool fitsFill = ogg->GetTotalBytes() <= kSoundFillBytes;
    const bool keep = !streamed && (ogg->GetDuration() < 2.0 || GetConfigFlag(TString("keepogguncompressed")));
    if ((fitsFill || keep) && ogg->GetTotalBytes() <= TMemDataSource::kMaxBytes) {
        return TSoundDataSourcePtr(new TMemDataSource(*ogg));
    }
    return ogg;
}

TSoundBuilderMap& SoundDataSourceBuilders() {
    static TSoundBuilderMap builders;
    return builders;
}

void RegisterSoundBuilder(const TString& extension, TSoundDataSourceBuilder* builder) {
    if (builder == nullptr) {
        SoundDataSourceBuilders().erase(extension);
    } else {
        SoundDataSourceBuilders()[extension] = builder;
    }
}

void RegisterOggBuilder() {
    static TOggDataSourceBuilder builder;
    RegisterSoundBuilder(TString("ogg"), &builder);
}

TString FindSoundFile(const TString& name) {
    if (FileExists(name)) return name;
    for (const auto& [extension, builder] : SoundDataSourceBuilders()) {
        TString candidate = name + TString(".") + extension;
        if (FileExists(candidate)) return candidate;
    }
    return TString();
}

TSoundDataSourcePtr BuildSoundSource(const TString& name, bool streamed) {
    const std::string_view text = name.View();
    const size_t dot = text.rfind('.');
    if (dot != std::string_view::npos) {
        auto found = SoundDataSourceBuilders().find(TString::FromBytes(text.substr(dot + 1)));
        if (found != SoundDataSourceBuilders().end()) return found->second->Build(name, streamed);
    }
    for (const auto& [extension, builder] : SoundDataSourceBuilders()) {
        if (FileExists(name + TString(".") + extension)) return builder->Build(name, streamed);
    }
    return TSoundDataSourcePtr();
}

}  // namespace CV50
