#pragma once
// The metrics recorder: a game-state handler that keeps plain keys as values
// and stopwatch timers and reads a small block grammar ("begin-status",
// "begin-session", "begin-elapsed N", "add-state", "add-timer", "add-value",
// "end-...") that defines records written as comma-separated lines into
// "metrics.txt" in the user's data folder: a status block at once, an elapsed
// block once the play time reaches its minutes, session blocks at shutdown.
// The play time is carried between runs in "time.dat" (4 bytes, milliseconds,
// little-endian), replaced whole at destruction. Nothing is written before the
// data folder is known ("userdatadir"). Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/online/gamestate.h"

namespace CV50 {

class TMetricsGameStateHandler;

// A value of a block, read when the block is written.
class TGameStateValue {
public:
    virtual ~TGameStateValue() = default;
    virtual TString GetValue(TMetricsGameStateHandler& recorder) const = 0;
};
using TGameStateValuePtr = std::shared_ptr<TGameStateValue>;

// The text itself.
class TConstValue : public TGameStateValue {
public:
    explicit TConstValue(const TString& text) : text_(text) {}
    TString GetValue(TMetricsGameStateHandler& recorder) const override { return text_; }

private:
    TString text_;
};

// The value last stored through the recorder under the key; "" when none.
class TStatusValue : public TGameStateValue {
public:
    explicit TStatusValue(const TString& name) : name_(name) {}
    TString GetValue(TMetricsGameStateHandler& recorder) const override;

private:
    TString name_;
};

// The timer's elapsed whole seconds; "0" for an unknown timer.
class TElapsedTimeValue : public TGameStateValue {
public:
    explicit TElapsedTimeValue(const TString& name) : name_(name) {}
    TString GetValue(TMetricsGameStateHandler& recorder) const override;

private:
    TString name_;
};

// A record definition: a name and its values in order.
class TStatusBlock {
public:
    virtual ~TStatusBlock() = default;
    void Add(const TGameStateValuePtr& value) { values_.push_back(value); }
    const TString& GetName() const { return name_; }
    void SetName(const TString& name) { name_ = name; }
    const std::vector<TGameStateValuePtr>& GetValues() const { return values_; }

private:
    TString name_;
    std::vector<TGameStateValuePtr> values_;
};

class TMetricsGameStateHandler : public TGameStateHandler {
public:
    // Block grammar states.
    enum : int { kIdle = 0, kSessionOpen = 1, kStatusOpen = 2, kElapsedOpen = 3, kElapsedSkipped = 4 };

    TMetricsGameStateHandler();
    ~TMetricsGameStateHandler() override;
    TMetricsGameStateHandler(const TMetricsGameStateHandler&) = delete;
    TMetricsGameStateHandler& operator=(const TMetricsGameStateHandler&) = delete;

    bool OnSetState(const TString& key, const TString& value) override;
    TString OnGetState(const TString& key, const TString& value) override;
    bool QueryRestartMode() override;
    bool QueryJumpToMenu() override;
    bool QueryMuteGame() override;
    bool QueryPaused() override;
    // Writes every session block (in name order).
    void Shutdown() override;

    // Writes the elapsed blocks whose minute count the play time has reached.
    void CheckTimers();

    // The value last stored under the key, "" when none.
    TString GetStoredValue(const TString& key) const;
    // The timer's elapsed milliseconds; false for a timer never mentioned.
    bool GetElapsed(const TString& name, int32_t* ms) const;
    // (now - start) + carried-over milliseconds.
    uint32_t GetTotalPlayTime() const;
    uint32_t GetCarriedOver() const { return carriedOver_; }
    int GetBlockState() const { return blockState_; }

protected:
    // Writes the blocks now due, "time.dat" and the computer's specification
    // records; once. The concrete class's destructor calls it (WriteBlock is
    // its own).
    void Finish();
    virtual void WriteBlock(const TStatusBlock& block) = 0;
    // Appends one record line: the name, the time stamp, the quoted values.
    void AppendRecord(const TString& name, const std::vector<TString>& values);
    void WriteError(const TString& text);

private:
    void RebuildPaths();
    void ReadCarriedOver();
    void ApplyTimerRule(const TString& name, const TString& value);
    bool HandleBlockKey(const TString& key, const TString& value);
    void WriteSpecs();

    std::map<TString, TString> values_;
    std::map<TString, int32_t> timers_;
    TString dataFolder_;
    TString outputName_{"/metrics.txt"};
    TString outputPath_;
    TString timePath_;
    uint32_t startTime_ = 0;
    uint32_t carriedOver_ = 0;
    bool enabled_ = false;
    bool finished_ = false;
    int blockState_ = kIdle;
    TStatusBlock* current_ = nullptr;
    std::unique_ptr<TStatusBlock> statusBlock_;  // the open status block
    std::map<TString, std::unique_ptr<TStatusBlock>> sessions_;
    std::map<int, std::unique_ptr<TStatusBlock>> elapsed_;
};

// The metrics handler the application installs.
class TGlimmetHandler : public TMetricsGameStateHandler {
public:
    TGlimmetHandler() = default;
    ~TGlimmetHandler() override;

protected:
    void WriteBlock(const TStatusBlock& block) override;
};

// A value as one field of a record: quotes doubled, line breaks turned into
// spaces; enclosed in quotes unless it starts with a digit and holds no comma,
// quote or line break.
TString QuoteMetricsField(const TString& value);

}  // namespace CV50
