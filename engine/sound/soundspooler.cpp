/*
 * Turns a queue of sources into one continuous byte stream and remembers enough of the latest Fill
 * to take it back. A Fill changes the playlist at once but only records what this means for the
 * instance; CommitFill then passes that on, while UndoFill or Restart discards it. CommitFill has
 * to come before the next Fill, which clears the record.
 */
#include "engine/sound/soundspooler.h"

#include <algorithm>
#include <cstring>

#include "engine/sound/sound.h"
#include "engine/sound/soundmanager.h"

namespace CV50 {

TSoundSpooler::TSoundSpooler(boost::shared_ptr<TSound> sound, TSoundDataSourcePtr source) {
    playlist_.push_back(Entry{std::move(sound), std::move(source)});
}

// Holds the entries' lock throughout, source reads included, so an AddEntry from another thread
// waits for the fill to end.
bool TSoundSpooler::Fill(uint32_t count, void* buffer, bool loop, uint32_t* deliveredOut) {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, count);
    undoPosition_ = position_;
    // Lets go of the entries an earlier Fill removed, so UndoFill reaches back one fill and no
    // further.
    finished_.clear();
    moves_.clear();
    uint32_t delivered = 0;
    uint32_t wanted = count;
    uint32_t sinceWrap = 0;
    uint32_t passStart = 0;  // where the latest pass from position 0 began in out
    bool wrapped = false;
    bool finished = playlist_.empty();
    while (!finished && wanted > 0) {
        TSoundSpooler::Entry& entry = playlist_.front();
        uint32_t chunk = wanted;
        const uint64_t total = entry.source ? entry.source->GetTotalBytes() : 0;
        // The sum is taken in 64 bits so it cannot wrap. With 1000 bytes in total, position 800
        // and 300 wanted, the source ends here and the chunk shrinks to 200. Landing exactly on
        // the end counts as finished too. A missing source has total 0, which makes the chunk 0
        // and skips the Read.
        if (uint64_t(position_) + chunk >= total) {
            finished = true;
            chunk = total > position_ ? static_cast<uint32_t>(total - position_) : 0;
        }
        const uint32_t got = chunk > 0 ? entry.source->Read(out + delivered, position_, chunk) : 0;
        // A short read ends the source, whatever its stated total.
        if (got < chunk) {
            finished = true;
            chunk = got;
        }
        position_ += chunk;
        delivered += chunk;
        wanted -= chunk;
        sinceWrap += chunk;
        if (!finished) continue;
        // A looping front entry is never removed, so the entries behind it are not reached while
        // loop is set.
        if (loop) {
            // A whole pass of the source gave nothing: wrapping again would spin.
            if (wrapped && sinceWrap == 0) break;
            finished = false;
            if (wrapped) {
                // The whole source is in this fill already: the rest repeats
                // it, where reading again would seek back once a pass.
                const uint32_t pass = sinceWrap;
                uint32_t n = 0;
                while (wanted > 0) {
                    n = std::min(pass, wanted);
                    std::memcpy(out + delivered, out + passStart, n);
                    delivered += n;
                    wanted -= n;
                }
                // The next fill goes on where the last copy stopped. With a 100-byte source at
                // position 60 and 350 bytes wanted, 40 are read, then a full pass of 100, then
                // copies of 100, 100 and 10 follow, and the position becomes 10.
                position_ = n % pass;
                break;
            }
            wrapped = true;
            sinceWrap = 0;
            passStart = delivered;
            position_ = 0;
        } else {
            finished_.push_back(std::move(playlist_.front()));
            playlist_.pop_front();
            position_ = 0;
            finished = playlist_.empty();
            // Recorded after the pop, so the front is now the entry that follows. The loop goes on
            // with it in the same buffer, leaving no gap between sources.
            moves_.push_back(finished ? Move{} : Move{true, playlist_.front().sound});
        }
    }
    if (deliveredOut != nullptr) *deliveredOut = delivered;
    return !finished;
}

void TSoundSpooler::UndoFill() {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    moves_.clear();
    // Walks backwards because each entry is pushed to the front: with A and B finished and C
    // waiting, B goes in first, then A, giving A, B, C.
    for (auto it = finished_.rbegin(); it != finished_.rend(); ++it) playlist_.push_front(std::move(*it));
    finished_.clear();
    position_ = undoPosition_;
}

void TSoundSpooler::Restart() {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    moves_.clear();
    for (auto it = finished_.rbegin(); it != finished_.rend(); ++it) playlist_.push_front(std::move(*it));
    finished_.clear();
    position_ = 0;
    // Cleared as well, so an UndoFill arriving after the restart cannot bring the old position
    // back.
    undoPosition_ = 0;
}

void TSoundSpooler::CommitFill() {
    std::vector<Move> moves;
    {
        std::lock_guard<std::mutex> lock(entriesMutex_);
        // Swapped out so that the entries' lock is free when QueueRequest takes the manager's
        // mutex; a second commit finds nothing.
        moves.swap(moves_);
    }
    if (moves.empty()) return;
    const boost::shared_ptr<TSoundInstance> owner = owner_.lock();
    if (!owner) return;
    TSoundListener* listener = listener_.load(std::memory_order_acquire);
    for (const Move& move : moves) {
        // Done before the notice is queued and even without a listener, so the duration read below
        // belongs to the entry that ended last.
        if (move.followed) owner->SetSound(move.next);
        TSoundManager* manager = TSoundManager::Instance();
        if (listener == nullptr || manager == nullptr) continue;
        if (move.followed) {
            manager->QueueRequest(TSoundNotice{owner, listener, 0});
            continue;
        }
        // Finished once the instance's clock has passed its sound; a sound too
        // short to count still waits a millisecond rather than read as a move.
        const TSoundPtr sound = owner->GetSound();
        if (!sound) continue;
        const auto ms = static_cast<int32_t>(sound->GetDuration() * 1000.0f);
        manager->QueueRequest(TSoundNotice{owner, listener, std::max(ms, 1)});
    }
}

void TSoundSpooler::AddEntry(boost::shared_ptr<TSound> sound, TSoundDataSourcePtr source) {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    playlist_.push_back(Entry{std::move(sound), std::move(source)});
}

// Counts the entries still in the playlist, the front one in full however far it has been read.
float TSoundSpooler::TotalDuration() const {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    float seconds = 0.0f;
    for (const Entry& entry : playlist_) {
        if (entry.source) seconds += static_cast<float>(entry.source->GetDuration());
    }
    return seconds;
}

TSoundDataSourcePtr TSoundSpooler::Front() const {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    return playlist_.empty() ? TSoundDataSourcePtr() : playlist_.front().source;
}

}  // namespace CV50
