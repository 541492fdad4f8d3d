/*
 * Simulates a sound device in memory: buffers store samples but nothing is heard, and play cursors
 * move only when Advance or AdvanceBytes is called. The device and its buffers share one state
 * object with the lock and a text log of calls, which a test can read back and clear. Tests can
 * also force failures: no driver, refused locks or a lost buffer. A lost buffer refuses most calls
 * until Restore or SetLost clears the state.
 */
#include "engine/sound/out/nullsoundout.h"

#include <atomic>
#include <cstring>

namespace CV50::snd {

namespace {
std::atomic<bool> gFailCreate{false};
}

// One lock for the device and all its buffers: the calls come from the test's
// threads (the sound thread, the main thread), never from an audio thread.
struct TNullSoundDevice::Shared {
    std::recursive_mutex mutex;
    std::vector<std::string> calls;
    // Weak, because every buffer holds this object through a shared pointer; strong pointers here
    // would form a cycle and nothing would be freed.
    std::vector<std::weak_ptr<TNullSoundBuffer>> buffers;
    TPcmFormat primary;
};

int32_t TNullSoundDevice::Create(TSoundDevicePtr* device) {
    *device = nullptr;
    if (gFailCreate.load()) return kDevErrNoDriver;
    device->reset(new TNullSoundDevice());
    return kDevOk;
}

void TNullSoundDevice::SetFailCreate(bool fail) { gFailCreate.store(fail); }

TNullSoundDevice::TNullSoundDevice() : shared_(std::make_shared<Shared>()) {}

TNullSoundDevice::~TNullSoundDevice() = default;

int32_t TNullSoundDevice::SetPrimaryFormat(const TPcmFormat& format) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    // Logged before the checks, so a refused call shows up too, for example as "SetPrimaryFormat 2
    // 44100 8".
    shared_->calls.push_back("SetPrimaryFormat " + std::to_string(format.channels) + " " + std::to_string(format.rate) +
                             " " + std::to_string(format.bitsPerSample));
    if (format.bitsPerSample != 16 || format.channels == 0 || format.rate == 0) return kDevErrInvalidArg;
    shared_->primary = format;
    return kDevOk;
}

int32_t TNullSoundDevice::CreateSoundBuffer(const TPcmFormat& format, uint32_t bytes, TSoundBufferPtr* buffer) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    shared_->calls.push_back("CreateSoundBuffer " + std::to_string(format.channels) + " " +
                             std::to_string(format.rate) + " " + std::to_string(bytes));
    *buffer = nullptr;
    // The size must be a whole number of sample frames: with a block of 4 bytes, 4096 is accepted
    // and 4098 refused.
    if (format.bitsPerSample != 16 || format.channels == 0 || format.rate == 0 || bytes == 0 ||
        bytes % format.blockAlign != 0) {
        return kDevErrInvalidArg;
    }
    auto made = std::make_shared<TNullSoundBuffer>(shared_, format, bytes);
    shared_->buffers.push_back(made);
    *buffer = made;
    return kDevOk;
}

void TNullSoundDevice::Advance(uint32_t ms) {
    for (auto& buffer : Buffers()) {
        // Rounds down to whole frames, in 64 bits so the product cannot overflow. At 176400 bytes
        // per second and a block of 4, 5 ms is 882 bytes and moves 880. The remainder is not
        // carried over, so ten such steps move 8800 bytes where one step of 50 ms moves 8820.
        buffer->AdvanceBytes(static_cast<uint32_t>(uint64_t(ms) * buffer->GetFormat().bytesPerSecond / 1000 /
                                                   buffer->GetFormat().blockAlign * buffer->GetFormat().blockAlign));
    }
}

std::vector<std::shared_ptr<TNullSoundBuffer>> TNullSoundDevice::Buffers() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    std::vector<std::shared_ptr<TNullSoundBuffer>> live;
    for (auto& weak : shared_->buffers) {
        // Buffers already released are skipped, though their expired entries stay in the list.
        if (auto buffer = weak.lock()) live.push_back(buffer);
    }
    return live;
}

std::shared_ptr<TNullSoundBuffer> TNullSoundDevice::LastBuffer() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    // Null also when the newest buffer has been released; older live ones are not tried.
    return shared_->buffers.empty() ? nullptr : shared_->buffers.back().lock();
}

std::vector<std::string> TNullSoundDevice::Calls() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    return shared_->calls;
}

void TNullSoundDevice::ClearCalls() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    shared_->calls.clear();
}

// ---------------------------------------------------------------------------

TNullSoundBuffer::TNullSoundBuffer(std::shared_ptr<TNullSoundDevice::Shared> shared, const TPcmFormat& format,
                                   uint32_t bytes)
    : shared_(std::move(shared)), format_(format), data_(bytes, 0) {}

void TNullSoundBuffer::Record(const std::string& call) { shared_->calls.push_back(call); }

int32_t TNullSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** data) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    Record("Lock " + std::to_string(offset) + " " + std::to_string(bytes));
    *data = nullptr;
    if (lost_) return kDevErrBufferLost;
    // Tested after the lost state, so a lost buffer does not use up any of the requested failures.
    if (failLocks_ > 0) {
        --failLocks_;
        return kDevErrInvalidCall;
    }
    // Subtracting avoids the overflow that offset + bytes could have. In a 1000 byte buffer,
    // offset 900 allows at most 100 bytes: a range does not wrap, so a caller must lock the two
    // parts one after the other.
    if (locked_ || bytes == 0 || offset > data_.size() || bytes > data_.size() - offset) return kDevErrInvalidArg;
    // Stays set after the mutex is released, so a second Lock is refused until Unlock.
    locked_ = true;
    *data = data_.data() + offset;
    return kDevOk;
}

int32_t TNullSoundBuffer::Unlock(void* data, uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    Record("Unlock");
    // The lost state is not tested, so a lock taken before the loss can still be closed.
    if (!locked_) return kDevErrInvalidCall;
    locked_ = false;
    return kDevOk;
}

int32_t TNullSoundBuffer::Play() { return Start(false); }

int32_t TNullSoundBuffer::PlayOnce() { return Start(true); }

int32_t TNullSoundBuffer::Start(bool once) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    Record(once ? "PlayOnce" : "Play");
    if (lost_) return kDevErrBufferLost;
    // The cursor is left alone, so playback goes on from where Stop or SetCurrentPosition left it.
    playing_ = true;
    once_ = once;
    return kDevOk;
}

int32_t TNullSoundBuffer::Stop() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    Record("Stop");
    playing_ = false;
    return kDevOk;
}

int32_t TNullSoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    if (lost_) return kDevErrBufferLost;
    if (play != nullptr) *play = play_;
    // Wraps at the end: in 1000 bytes, play 900 with a lead of 200 gives write 100. The size is
    // not 0, as CreateSoundBuffer refuses empty buffers.
    if (write != nullptr) *write = static_cast<uint32_t>((uint64_t(play_) + lead_) % data_.size());
    return kDevOk;
}

int32_t TNullSoundBuffer::SetCurrentPosition(uint32_t play) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    Record("SetCurrentPosition " + std::to_string(play));
    if (lost_) return kDevErrBufferLost;
    if (play >= data_.size()) return kDevErrInvalidArg;
    // Rounded down to a frame start: with a block of 4, position 10 becomes 8.
    play_ = play - play % format_.blockAlign;
    return kDevOk;
}

int32_t TNullSoundBuffer::SetVolume(int32_t hundredths) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    Record("SetVolume " + std::to_string(hundredths));
    if (lost_) return kDevErrBufferLost;
    if (hundredths < kVolumeMin || hundredths > kVolumeMax) return kDevErrInvalidArg;
    volume_ = hundredths;
    return kDevOk;
}

int32_t TNullSoundBuffer::GetVolume(int32_t* hundredths) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    *hundredths = volume_;
    return kDevOk;
}

int32_t TNullSoundBuffer::GetStatus(uint32_t* status) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    Record("GetStatus");
    *status = lost_ ? kStatusBufferLost : (playing_ ? kStatusPlaying | (once_ ? 0u : kStatusLooping) : 0u);
    return kDevOk;
}

int32_t TNullSoundBuffer::Restore() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    Record("Restore");
    // Only a lost buffer is silenced, so the caller must fill it again; an intact one keeps its
    // samples. Cursor, volume and playing state survive either way.
    if (lost_) {
        lost_ = false;
        std::memset(data_.data(), 0, data_.size());
    }
    return kDevOk;
}

void TNullSoundBuffer::FailLocks(int n) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    failLocks_ = n;
}

void TNullSoundBuffer::SetLost(bool lost) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    // Leaves the playing state as it is: GetStatus hides it during the loss and shows it again
    // afterwards.
    lost_ = lost;
}

void TNullSoundBuffer::SetWriteLead(uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    lead_ = bytes;
}

void TNullSoundBuffer::AdvanceBytes(uint32_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    if (!playing_ || data_.empty()) return;
    // Reaching the end exactly counts as finished: in 1000 bytes, 900 plus 100 stops and rewinds.
    if (once_ && uint64_t(play_) + bytes >= data_.size()) {
        // The end of a sound played once: it stops there.
        play_ = 0;
        playing_ = false;
        return;
    }
    // A looping buffer wraps instead: 900 plus 300 in 1000 bytes gives 200.
    play_ = static_cast<uint32_t>((uint64_t(play_) + bytes) % data_.size());
}

bool TNullSoundBuffer::IsPlaying() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    return playing_;
}

int32_t TNullSoundBuffer::Volume() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    return volume_;
}

uint32_t TNullSoundBuffer::PlayCursor() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    return play_;
}

std::vector<uint8_t> TNullSoundBuffer::Data() {
    std::lock_guard<std::recursive_mutex> lock(shared_->mutex);
    // Returned as a copy made under the lock, so later writes do not change what the caller holds.
    return data_;
}

}  // namespace CV50::snd
