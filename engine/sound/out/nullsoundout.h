#pragma once
// The null sound output: silent. Play cursors move only when the owner of the
// device calls Advance, every call is recorded, and device creation, Lock and
// a buffer's memory (lost) can be made to fail. Tests and tools use it.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sound/out/soundout.h"

namespace CV50::snd {

class TNullSoundBuffer;

class TNullSoundDevice : public TSoundDevice {
public:
    // Creation fails with kDevErrNoDriver while failCreate is set.
    static int32_t Create(TSoundDevicePtr* device);
    static void SetFailCreate(bool fail);

    ~TNullSoundDevice() override;

    const char* Name() const override { return "null"; }
    int32_t SetPrimaryFormat(const TPcmFormat& format) override;
    int32_t CreateSoundBuffer(const TPcmFormat& format, uint32_t bytes, TSoundBufferPtr* buffer) override;

    // Moves the play cursor of every playing buffer on by ms of its format.
    void Advance(uint32_t ms);
    // The buffers made so far that still exist, oldest first.
    std::vector<std::shared_ptr<TNullSoundBuffer>> Buffers();
    // The latest buffer made, or null.
    std::shared_ptr<TNullSoundBuffer> LastBuffer();

    // The calls of the device and its buffers, one text each ("Play",
    // "SetVolume -2500", "Lock 0 262144"...), oldest first.
    std::vector<std::string> Calls();
    void ClearCalls();

    // State shared with the buffers (which keep it alive).
    struct Shared;

private:
    TNullSoundDevice();
    std::shared_ptr<Shared> shared_;
};

class TNullSoundBuffer : public TSoundBuffer {
public:
    TNullSoundBuffer(std::shared_ptr<TNullSoundDevice::Shared> shared, const TPcmFormat& format, uint32_t bytes);

    uint32_t GetBytes() const override { return static_cast<uint32_t>(data_.size()); }
    const TPcmFormat& GetFormat() const override { return format_; }
    int32_t Lock(uint32_t offset, uint32_t bytes, void** data) override;
    int32_t Unlock(void* data, uint32_t bytes) override;
    int32_t Play() override;
    int32_t PlayOnce() override;
    int32_t Stop() override;
    int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    int32_t SetCurrentPosition(uint32_t play) override;
    int32_t SetVolume(int32_t hundredths) override;
    int32_t GetVolume(int32_t* hundredths) override;
    int32_t GetStatus(uint32_t* status) override;
    int32_t Restore() override;

    // Test controls: the next n Locks fail; the buffer's memory is lost (every
    // call but GetStatus and Restore fails with kDevErrBufferLost until Restore).
    void FailLocks(int n);
    void SetLost(bool lost);
    // Moves the play cursor on by bytes when playing (Advance does it by time).
    void AdvanceBytes(uint32_t bytes);
    // How far the write cursor leads the play cursor (0 unless set).
    void SetWriteLead(uint32_t bytes);

    // Inspection.
    bool IsPlaying();
    int32_t Volume();
    uint32_t PlayCursor();
    std::vector<uint8_t> Data();

private:
    void Record(const std::string& call);
    // Play and PlayOnce: recorded under their own names.
    int32_t Start(bool once);

    std::shared_ptr<TNullSoundDevice::Shared> shared_;
    TPcmFormat format_;
    std::vector<uint8_t> data_;
    uint32_t play_ = 0;
    uint32_t lead_ = 0;
    int32_t volume_ = 0;
    bool playing_ = false;
    bool once_ = false;  // stops at the end of the buffer
    bool lost_ = false;
    bool locked_ = false;
    int failLocks_ = 0;
};

}  // namespace CV50::snd
