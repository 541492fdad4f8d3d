#pragma once
// The playlist that feeds one instance's output buffer: it reads its sources
// in order, wrapping a looping source seamlessly inside one fill, and hands
// out silence once no data is left.

#include <cstdint>
#include <deque>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/sound/sounddatasource.h"

namespace CV50 {

class TSound;
class TSoundInstance;

class TSoundSpooler {
public:
    struct Entry {
        boost::shared_ptr<TSound> sound;
        TSoundDataSourcePtr source;
    };

    // One entry: the sound and its source, at position 0.
    TSoundSpooler(boost::shared_ptr<TSound> sound, TSoundDataSourcePtr source);
    virtual ~TSoundSpooler() = default;
    TSoundSpooler(const TSoundSpooler&) = delete;
    TSoundSpooler& operator=(const TSoundSpooler&) = delete;

    // Fills all count bytes of buffer: data, then zeros once the playlist runs
    // out. False when no data is left. delivered, when given, receives the data
    // bytes. A looping pass that delivers nothing ends the data, so a source
    // that reads nothing cannot spin.
    bool Fill(uint32_t count, void* buffer, bool loop, uint32_t* delivered = nullptr);
    // Takes back the latest Fill: the position and any entry it finished.
    void UndoFill();

    // Seconds: the sum of the entries' durations.
    float TotalDuration() const;
    // The first entry's source, or empty.
    TSoundDataSourcePtr Front() const;
    void SetOwner(const boost::weak_ptr<TSoundInstance>& owner) { owner_ = owner; }
    uint32_t GetPosition() const { return position_; }

protected:
    std::deque<Entry> playlist_;
    uint32_t position_ = 0;
    boost::weak_ptr<TSoundInstance> owner_;

private:
    uint32_t undoPosition_ = 0;
    std::vector<Entry> finished_;  // entries the latest Fill removed, in order
};

}  // namespace CV50
