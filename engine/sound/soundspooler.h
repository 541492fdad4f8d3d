#pragma once
// The playlist that feeds one instance's output buffer: it reads its sources
// in order, wrapping a looping source seamlessly inside one fill, and hands
// out silence once no data is left. When a source ends and another follows,
// the instance takes that entry's sound; a listener hears of each move and of
// the end. Nothing in the engine appends entries or sets a listener yet: they
// are game code's.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/sound/sounddatasource.h"

namespace CV50 {

class TSound;
class TSoundInstance;
class TSoundListener;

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
    // out; a looping source read whole within the fill is repeated from the
    // buffer. False when no data is left. delivered, when given, receives the data
    // bytes. A looping pass that delivers nothing ends the data, so a source
    // that reads nothing cannot spin.
    bool Fill(uint32_t count, void* buffer, bool loop, uint32_t* delivered = nullptr);
    // Takes back the latest Fill: the position and any entry it finished.
    void UndoFill();
    // Back to position 0 with every entry; a Fill made before it has nothing
    // left to take back or hand over.
    void Restart();
    // Sound thread, after a Fill that stands, without the output's lock (the
    // manager's queue is taken): for each entry the Fill finished, the instance
    // takes the next entry's sound, and with a listener a notice is queued
    // (next-source-started when an entry followed, else sound-finished at the
    // instance's sound's duration). A Fill taken back leaves nothing to do.
    void CommitFill();

    // Any thread: appends an entry, played once those before it have ended.
    void AddEntry(boost::shared_ptr<TSound> sound, TSoundDataSourcePtr source);
    // Any thread: the listener told of the playlist's moves; null for none.
    void SetListener(TSoundListener* listener) { listener_.store(listener, std::memory_order_release); }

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
    // Leaf: guards the playlist's entries against an append from another thread.
    mutable std::mutex entriesMutex_;
    std::atomic<TSoundListener*> listener_{nullptr};
    uint32_t undoPosition_ = 0;
    std::vector<Entry> finished_;  // entries the latest Fill removed, in order
    // What the latest Fill did at each entry's end, for CommitFill (sound thread only).
    struct Move {
        bool followed = false;           // another entry came next
        boost::shared_ptr<TSound> next;  // its sound
    };
    std::vector<Move> moves_;
};

}  // namespace CV50
