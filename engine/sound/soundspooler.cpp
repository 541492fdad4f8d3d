#include "engine/sound/soundspooler.h"

#include <cstring>

namespace CV50 {

TSoundSpooler::TSoundSpooler(boost::shared_ptr<TSound> sound, TSoundDataSourcePtr source) {
    playlist_.push_back(Entry{std::move(sound), std::move(source)});
}

bool TSoundSpooler::Fill(uint32_t count, void* buffer, bool loop, uint32_t* deliveredOut) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, count);
    undoPosition_ = position_;
    finished_.clear();
    uint32_t delivered = 0;
    uint32_t wanted = count;
    uint32_t sinceWrap = 0;
    bool wrapped = false;
    bool finished = playlist_.empty();
    while (!finished && wanted > 0) {
        TSoundSpooler::Entry& entry = playlist_.front();
        uint32_t chunk = wanted;
        const uint64_t total = entry.source ? entry.source->GetTotalBytes() : 0;
        if (uint64_t(position_) + chunk >= total) {
            finished = true;
            chunk = total > position_ ? static_cast<uint32_t>(total - position_) : 0;
        }
        const uint32_t got = chunk > 0 ? entry.source->Read(out + delivered, position_, chunk) : 0;
        if (got < chunk) {
            finished = true;
            chunk = got;
        }
        position_ += chunk;
        delivered += chunk;
        wanted -= chunk;
        sinceWrap += chunk;
        if (!finished) continue;
        if (loop) {
            // A whole pass of the source gave nothing: wrapping again would spin.
            if (wrapped && sinceWrap == 0) break;
            finished = false;
            wrapped = true;
            sinceWrap = 0;
            position_ = 0;
        } else {
            finished_.push_back(std::move(playlist_.front()));
            playlist_.pop_front();
            position_ = 0;
            finished = playlist_.empty();
        }
    }
    if (deliveredOut != nullptr) *deliveredOut = delivered;
    return !finished;
}

void TSoundSpooler::UndoFill() {
    for (auto it = finished_.rbegin(); it != finished_.rend(); ++it) playlist_.push_front(std::move(*it));
    finished_.clear();
    position_ = undoPosition_;
}

float TSoundSpooler::TotalDuration() const {
    float seconds = 0.0f;
    for (const Entry& entry : playlist_) {
        if (entry.source) seconds += static_cast<float>(entry.source->GetDuration());
    }
    return seconds;
}

TSoundDataSourcePtr TSoundSpooler::Front() const {
    return playlist_.empty() ? TSoundDataSourcePtr() : playlist_.front().source;
}

}  // namespace CV50
