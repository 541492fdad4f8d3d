/*
 * Turns the stream of game-state keys into comma-separated records on disk. A key that is set goes
 * through the block grammar first; what the grammar leaves alone reaches the path settings, the
 * timers and the stored values. Blocks hold readers rather than results, so WriteBlock asks the
 * recorder for the values at the moment of writing and AppendRecord adds the line to the output
 * file. Nothing calls back when time passes: the set, get and query hooks drive CheckTimers, which
 * writes elapsed blocks as they fall due. The data folder must be set before elapsed blocks are
 * defined, because the time carried over decides which of them are already done.
 */
#include "engine/online/metrics.h"

#include <tinyxml.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "engine/sys/clock.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"

namespace CV50 {

namespace {

bool StartsWith(const TString& text, std::string_view prefix) { return text.View().starts_with(prefix); }

// The key from the given byte on; empty when the key is shorter.
TString Tail(const TString& key, size_t from) {
    const std::string_view v = key.View();
    return from < v.size() ? TString::FromBytes(v.substr(from)) : TString();
}

// The data folder is a real path; its files are opened as such (the file
// layer's real names must already exist).
bool WriteWhole(const TString& path, const char* mode, const void* data, size_t size) {
    std::FILE* file = std::fopen(path.CStr(), mode);
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    // fclose comes first in the test so that the file is closed even after a short write; its
    // result counts because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

}  // namespace

TString TStatusValue::GetValue(TMetricsGameStateHandler& recorder) const { return recorder.GetStoredValue(name_); }

TString TElapsedTimeValue::GetValue(TMetricsGameStateHandler& recorder) const {
    int32_t ms = 0;
    if (!recorder.GetElapsed(name_, &ms)) return TString("0");
    // Whole seconds, rounded down: 7999 ms gives "7".
    return FormatArgs("%d", ms / 1000);
}

TString QuoteMetricsField(const TString& value) {
    const std::string_view v = value.View();
    std::string out;
    // An empty value becomes a pair of quotes, so the field stays visible, and the empty test must
    // come before v[0] is read. 12 stays bare, while -5 is quoted because it starts with a sign.
    bool quote = v.empty() || v[0] < '0' || v[0] > '9';
    for (const char c : v) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') quote = true;
        // A record stays on one line whatever its values hold.
        out += c == '\r' || c == '\n' ? ' ' : c;
        if (c == '"') out += '"';
    }
    if (quote) out = "\"" + out + "\"";
    return TString::FromBytes(out);
}

TMetricsGameStateHandler::TMetricsGameStateHandler() : startTime_(GetEngineTime()) {}

TMetricsGameStateHandler::~TMetricsGameStateHandler() = default;

// CheckTimers must run before the total is saved: the next run skips every elapsed block whose
// minutes the saved time covers, so a block due now and not written would never appear.
void TMetricsGameStateHandler::Finish() {
    if (finished_) return;
    finished_ = true;
    CheckTimers();
    if (timePath_.NotEmpty()) {
        const uint32_t total = GetTotalPlayTime();
        // The shifts fix the byte order whatever the machine's own is, matching ReadCarriedOver:
        // 70000 ms is stored as 70 11 01 00 in hexadecimal.
        const unsigned char bytes[4] = {static_cast<unsigned char>(total), static_cast<unsigned char>(total >> 8),
                                        static_cast<unsigned char>(total >> 16),
                                        static_cast<unsigned char>(total >> 24)};
        // Written beside and renamed over, so a failed write keeps the old time.
        const TString part = timePath_ + TString(".part");
        if (!WriteWhole(part, "wb", bytes, 4) || std::rename(part.CStr(), timePath_.CStr()) != 0) {
            DebugLog(FormatArgs("cannot write %s", timePath_));
            std::remove(part.CStr());
        }
    }
    WriteSpecs();
}

void TMetricsGameStateHandler::WriteSpecs() {
    if (dataFolder_.IsEmpty()) return;
    SetConfig(TString(configkey::kGetSpecs), dataFolder_);
    const TString specs = GetConfig(TString(configkey::kSpecs));
    if (specs.IsEmpty()) return;
    TiXmlDocument doc;
    doc.Parse(specs.CStr());
    const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
    if (root == nullptr) {
        WriteError(TString("Unreadable computer specifications"));
        return;
    }
    // Names and texts are collected in step, an element without text giving "", so that column n
    // of the first record always describes column n of the second.
    std::vector<TString> names;
    std::vector<TString> texts;
    for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        names.push_back(TString(e->Value()));
        texts.push_back(TString(e->GetText() != nullptr ? e->GetText() : ""));
    }
    AppendRecord(TString("ComputerSpecFields"), names);
    AppendRecord(TString("ComputerSpecs"), texts);
}

// The timers' clock, one ahead of the engine's: a timer started at engine time 0
// (the init hook's usual moment) must read as running, not as standing at 0.
namespace {
uint32_t TimerNow() { return GetEngineTime() + 1; }
}  // namespace

// Unsigned arithmetic keeps the difference right even when the engine clock wraps. Started at
// 2000, now at 62000 with 60000 carried over, the total is 120000 ms, or two minutes.
uint32_t TMetricsGameStateHandler::GetTotalPlayTime() const { return GetEngineTime() - startTime_ + carriedOver_; }

void TMetricsGameStateHandler::RebuildPaths() {
    // Without a folder there is nowhere to write: not "/time.dat".
    outputPath_ = dataFolder_.IsEmpty() ? TString() : dataFolder_ + outputName_;
    timePath_ = dataFolder_.IsEmpty() ? TString() : dataFolder_ + TString("/time.dat");
}

// A missing or short file counts as no earlier play time. With no data folder the path is empty,
// the open fails and the result is 0 as well.
void TMetricsGameStateHandler::ReadCarriedOver() {
    carriedOver_ = 0;
    std::FILE* file = std::fopen(timePath_.CStr(), "rb");
    if (file == nullptr) return;
    unsigned char bytes[4];
    const bool whole = std::fread(bytes, 1, 4, file) == 4;
    std::fclose(file);
    if (whole)
        carriedOver_ =
            uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

TString TMetricsGameStateHandler::GetStoredValue(const TString& key) const {
    auto it = values_.find(key);
    return it != values_.end() ? it->second : TString();
}

// A count of 0 or more is a standing timer's elapsed time. A negative one belongs to a running
// timer and holds the elapsed time minus the clock, so adding the clock gives the time: started
// from 0 at clock 1000 it holds -1000, and at clock 4500 it reads 3500. On false, *ms is left
// untouched, so callers set it beforehand.
bool TMetricsGameStateHandler::GetElapsed(const TString& name, int32_t* ms) const {
    auto it = timers_.find(name);
    if (it == timers_.end()) return false;
    *ms = it->second >= 0 ? it->second : static_cast<int32_t>(static_cast<uint32_t>(it->second) + TimerNow());
    return true;
}

// Every plain key has a timer of the same name, driven by its value: "0" stops it and keeps its
// time, a value beginning with "restart" runs it from zero, and any other value starts it if it
// stands. A running timer is not disturbed by a further nonzero value.
void TMetricsGameStateHandler::ApplyTimerRule(const TString& name, const TString& value) {
    const uint32_t now = TimerNow();
    int32_t& count = timers_[name];  // a timer never mentioned stands at 0
    if (value == TString("0")) {
        if (count < 0) count = static_cast<int32_t>(static_cast<uint32_t>(count) + now);
    } else if (StartsWith(value, "restart")) {
        count = static_cast<int32_t>(0u - now);
    } else if (count >= 0) {
        // Resumes without losing time: standing at 3500 when the clock is 10000, the count becomes
        // -6500, which reads 3500 now and 4500 a second later.
        count = static_cast<int32_t>(static_cast<uint32_t>(count) - now);
    }
}

bool TMetricsGameStateHandler::OnSetState(const TString& key, const TString& value) {
    // Runs before the key is applied, so a block that is already due is written with the values
    // from before this change.
    CheckTimers();
    if (HandleBlockKey(key, value)) return true;

    if (key == TString("commondatadir")) return false;
    if (key == TString("userdatadir")) {
        // Start-up gives the user folder; a script or plug-in cannot move the files.
        if (dataFolder_.NotEmpty()) {
            if (value != dataFolder_)
                DebugLog(FormatArgs("metrics data folder stays %s, %s ignored", dataFolder_, value));
            return false;
        }
        dataFolder_ = value;
        RebuildPaths();
        if (dataFolder_.IsEmpty()) return false;
        SetConfig(TString(configkey::kCollectSpecs), dataFolder_);
        ReadCarriedOver();
        enabled_ = true;
        return false;
    }
    if (key == TString("outputfile")) {
        if (HasParentSegment(value.View())) {
            DebugLog(FormatArgs("metrics output file %s refused, %s kept", value, outputName_));
            return false;
        }
        outputName_ = StartsWith(value, "/") ? value : TString("/") + value;
        RebuildPaths();
        ReadCarriedOver();
        enabled_ = true;
        return false;
    }
    // The timer's name starts at byte 13, after the 12 bytes of the prefix and one separator. The
    // timer is left standing at the given time; a negative number becomes 0, since a negative
    // count would mean a running timer.
    if (StartsWith(key, "elapsed-time")) {
        const int32_t ms = GameStateInt(value);
        timers_[Tail(key, 13)] = ms >= 0 ? ms : 0;
        values_[key] = value;
        return false;
    }
    ApplyTimerRule(key, value);
    values_[key] = value;
    return false;
}

// Returns true for each key it consumes. While a block is open that is every key, known or not, so
// ordinary state changes made between "begin-" and "end-" are neither stored nor timed, and a
// nested "begin-" opens nothing. current_ merely points into statusBlock_, sessions_ or elapsed_,
// which own the blocks.
bool TMetricsGameStateHandler::HandleBlockKey(const TString& key, const TString& value) {
    switch (blockState_) {
        case kIdle:
            if (key == TString("begin-status")) {
                statusBlock_ = std::make_unique<TStatusBlock>();
                statusBlock_->SetName(value);
                current_ = statusBlock_.get();
                blockState_ = kStatusOpen;
                return true;
            }
            if (key == TString("begin-session")) {
                // Beginning a session under a name already used reopens its block, and the new
                // values are added behind the old ones.
                std::unique_ptr<TStatusBlock>& block = sessions_[value];
                if (!block) block = std::make_unique<TStatusBlock>();
                block->SetName(value);
                current_ = block.get();
                blockState_ = kSessionOpen;
                return true;
            }
            if (StartsWith(key, "begin-elapsed")) {
                // The minutes follow the 13 bytes of the prefix and one separator: "begin-elapsed
                // 10" gives 10.
                const int minutes = GameStateInt(Tail(key, 14));
                blockState_ = kElapsedOpen;
                current_ = nullptr;
                if (minutes <= 0) {
                    // The "add-" keys up to the block's "end-" touch no block.
                    WriteError(TString("Incorrect time value in: ") + key);
                } else if (carriedOver_ / 60000 >= static_cast<uint32_t>(minutes)) {
                    // An earlier run has already passed this mark, so the definition is read over
                    // without being kept. With 600000 ms carried over, a block for 10 minutes is
                    // skipped and one for 11 is kept.
                    blockState_ = kElapsedSkipped;
                } else {
                    // The map holds one block per minute count: a second definition for the same
                    // minute extends the first and replaces its name.
                    std::unique_ptr<TStatusBlock>& block = elapsed_[minutes];
                    if (!block) block = std::make_unique<TStatusBlock>();
                    block->SetName(value);
                    current_ = block.get();
                }
                return true;
            }
            return false;
        case kElapsedSkipped:
            if (StartsWith(key, "end-")) blockState_ = kIdle;
            return true;
        default:
            // Any "end-" key closes whichever block is open. A status block is written here and
            // dropped; session and elapsed blocks stay in their maps until they are due.
            if (StartsWith(key, "end-")) {
                if (blockState_ == kStatusOpen && statusBlock_) WriteBlock(*statusBlock_);
                statusBlock_.reset();
                blockState_ = kIdle;
                current_ = nullptr;
            } else if (current_ != nullptr) {
                if (key == TString("add-state"))
                    current_->Add(std::make_shared<TStatusValue>(value));
                else if (key == TString("add-timer"))
                    current_->Add(std::make_shared<TElapsedTimeValue>(value));
                else if (key == TString("add-value"))
                    current_->Add(std::make_shared<TConstValue>(value));
            }
            return true;
    }
}

// The time is padded on the left to 12 characters, and an unknown timer reads 0. Other keys pass
// through with the value they came with.
TString TMetricsGameStateHandler::OnGetState(const TString& key, const TString& value) {
    CheckTimers();
    if (!StartsWith(key, "elapsed-time")) return value;
    int32_t ms = 0;
    GetElapsed(Tail(key, 13), &ms);
    return FormatArgs("%12d", ms);
}

// This query and the three after it never ask for anything; they serve as regular moments at which
// due blocks get written.
bool TMetricsGameStateHandler::QueryRestartMode() {
    CheckTimers();
    return false;
}
bool TMetricsGameStateHandler::QueryJumpToMenu() {
    CheckTimers();
    return false;
}
bool TMetricsGameStateHandler::QueryMuteGame() {
    CheckTimers();
    return false;
}
bool TMetricsGameStateHandler::QueryPaused() {
    CheckTimers();
    return false;
}

void TMetricsGameStateHandler::Shutdown() {
    for (const auto& [name, block] : sessions_) WriteBlock(*block);
    TGameStateHandler::Shutdown();
}

// The map is ordered by minutes, so the loop can stop at the first block not yet due. At 125000 ms
// the total is 2 whole minutes: blocks 1 and 2 are written and 3 waits. Each block leaves the map
// before it is written, so it appears once.
void TMetricsGameStateHandler::CheckTimers() {
    while (enabled_ && !elapsed_.empty()) {
        auto first = elapsed_.begin();
        if (GetTotalPlayTime() / 60000 < static_cast<uint32_t>(first->first)) return;
        std::unique_ptr<TStatusBlock> block = std::move(first->second);
        elapsed_.erase(first);
        // An elapsed block still open is being filled: it was taken out of the map.
        if (current_ == block.get()) current_ = nullptr;
        WriteBlock(*block);
    }
}

// The file is opened and closed for each record, so earlier lines do not depend on a later orderly
// exit. The name goes in unquoted, followed by the local date and time and the total play time in
// seconds.
void TMetricsGameStateHandler::AppendRecord(const TString& name, const std::vector<TString>& values) {
    if (outputPath_.IsEmpty() || dataFolder_.IsEmpty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    TString line = name + TString(",");
    line += FormatArgs("%02d.%02d.%04d,%02d:%02d:%02d,%d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                       local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(GetTotalPlayTime() / 1000));
    for (const TString& v : values) line += TString(",") + QuoteMetricsField(v);
    line += TString("\r\n");
    WriteWhole(outputPath_, "ab", line.CStr(), static_cast<size_t>(line.ByteLength()));  // else the line is lost
}

void TMetricsGameStateHandler::WriteError(const TString& text) {
    AppendRecord(TString("TGlimmetHandlerError"), std::vector<TString>{text});
}

// Finish has to run here, while this class's WriteBlock can still be reached; in the base
// destructor the virtual call would no longer lead to it.
TGlimmetHandler::~TGlimmetHandler() { Finish(); }

void TGlimmetHandler::WriteBlock(const TStatusBlock& block) {
    std::vector<TString> texts;
    for (const TGameStateValuePtr& value : block.GetValues()) texts.push_back(value->GetValue(*this));
    AppendRecord(block.GetName(), texts);
}

}  // namespace CV50
