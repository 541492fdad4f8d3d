/*
 * Turns gesture names into ids, parses binding texts into pointer events, and recognises clicks,
 * holds and data-defined sequences. Names are numbered in registration order, and both the parser
 * and the sequence reader work with those numbers. ClickHold turns button and motion calls into
 * gestures delivered through its pointer. Sequence receives gestures through OnGesture, advances
 * one tracker per definition, and delivers the sequence's own gesture when a run completes.
 * Definitions are shared by all Sequence recognisers, and a generation counter tells these when
 * their trackers have become stale.
 */
#include "framework/behaviours/gesture.h"

#include <climits>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "engine/foundation/log.h"
#include "framework/actions/actionset.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/pointer.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// The recognisers' own gestures, ids 6 on, in this order (BuiltInGesture names them).
constexpr const char* kGestureNames[] = {
    "circle",     "any",         "click",      "hold",       "side_side",   "infinity",
    "sweep_left", "sweep_right", "swipe_down", "swipe_left", "swipe_right", "swipe_up",
    "drag_down",  "drag_left",   "drag_right", "drag_up",    "up_down",     "figure8",
};
// Checks the length only: 23 - 6 + 1 = 18 names. Reordering either the array or the enum still
// compiles but gives names the wrong ids.
static_assert(std::size(kGestureNames) == size_t(kGestureFigure8 - kGestureCircle + 1));

// The two members are inverses and must grow together. Ids start at 1, which leaves 0 to mean an
// unknown name.
struct GestureTable {
    std::map<std::string, int32_t, std::less<>> ids;
    std::vector<std::string> names;  // index id - 1

    int32_t Add(std::string_view name) {
        auto it = ids.find(name);
        if (it != ids.end()) return it->second;
        names.emplace_back(name);
        const int32_t id = int32_t(names.size());
        ids.emplace(std::string(name), id);
        return id;
    }
};

// The order is the numbering: over 1, out 2, down 3, up 4, missed 5, then circle 6 to figure8 23.
// A new built-in name anywhere but at the end would shift the ids after it.
void RegisterGestureNames(GestureTable& table) {
    for (const char* name : {"over", "out", "down", "up", "missed"}) table.Add(name);
    for (const char* name : kGestureNames) table.Add(name);
}

// Created on first use with the built-in names, so their ids never depend on
// which static initialiser asks first.
GestureTable& Gestures() {
    static GestureTable table = [] {
        GestureTable t;
        RegisterGestureNames(t);
        return t;
    }();
    return table;
}

GestureSettings& Settings() {
    static GestureSettings settings;
    return settings;
}

// Definitions are held by pointer so that their addresses survive growth of the vector;
// ReadGestureSequence hands such addresses out.
struct SequenceModule {
    std::vector<std::unique_ptr<GestureSequence>> definitions;
    uint32_t generation = 0;
};

SequenceModule& Sequences() {
    static SequenceModule module;
    return module;
}

XmlNode* GesturesElement(const EventLoadSysConfigArgListType& args) {
    return args.sysConfig ? args.sysConfig->FindChild("gestures") : nullptr;
}

EventConnection gReadGestureNeuter(&ReadGestureNeuter);
EventConnection gReadGestureSettings(&ReadGestureSettings);
EventConnection gClearGestureSequences(&ClearGestureSequences);

// Saturates instead of overflowing: the digits are data-file text.
int32_t ReadDigits(std::string_view s, size_t& i) {
    int64_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        n = n * 10 + (s[i] - '0');
        // Clamping after every digit keeps n * 10 + 9 well within 64 bits, however many digits
        // follow.
        if (n > INT32_MAX) n = INT32_MAX;
        ++i;
    }
    return int32_t(n);
}

}  // namespace

// ---- tables -------------------------------------------------------------------------------------

int32_t RegisterGesture(std::string_view name) { return Gestures().Add(name); }

int32_t FindGestureId(std::string_view name) {
    const GestureTable& table = Gestures();
    auto it = table.ids.find(name);
    return it != table.ids.end() ? it->second : 0;
}

std::string GestureName(int32_t id) {
    const GestureTable& table = Gestures();
    return id >= 1 && size_t(id) <= table.names.size() ? table.names[size_t(id) - 1] : std::string();
}

// ---- settings -----------------------------------------------------------------------------------

const GestureSettings& GetGestureSettings() { return Settings(); }
void SetGestureSettings(const GestureSettings& settings) { Settings() = settings; }

// Writes false when the element is missing, so a reload does not keep an old value. The other
// settings are left to ReadGestureSettings.
void ReadGestureNeuter(const EventLoadSysConfigArgListType& args) {
    bool neuter = false;
    if (XmlNode* element = GesturesElement(args)) element->ReadBool("neuter", neuter, false);
    Settings().neuter = neuter;
}

void ReadGestureSettings(const EventLoadSysConfigArgListType& args) {
    const GestureSettings defaults;
    GestureSettings& settings = Settings();
    settings.clickMoveLimit = defaults.clickMoveLimit;
    settings.holdThreshold = defaults.holdThreshold;
    if (XmlNode* element = GesturesElement(args)) {
        element->ReadInt("click_move_limit", settings.clickMoveLimit, defaults.clickMoveLimit);
        element->ReadMilliseconds("hold_threshold", settings.holdThreshold, defaults.holdThreshold);
    }
}

// ---- bindings -----------------------------------------------------------------------------------

void PointerEvent::Parse(std::string_view text) {
    // Example: "click[40w 30h]" gives kind 8, width 40 and height 30. A number followed by
    // anything but w is taken as the height.
    width = height = 0.0f;
    inputIndex = 0;
    size_t open = text.find('[');
    if (open == std::string_view::npos) {
        kind = FindGestureId(text);
        inputIndex = -1;
    } else {
        kind = FindGestureId(text.substr(0, open));
        while (open != std::string_view::npos) {
            const size_t close = text.find(']', open + 1);
            // An unclosed bracket runs to the end of the text.
            const std::string_view s =
                text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
            if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
                size_t i = 0;
                while (i < s.size()) {
                    while (i < s.size() && s[i] == ' ') ++i;
                    if (i == s.size()) break;
                    const int32_t n = ReadDigits(s, i);
                    (i < s.size() && s[i] == 'w' ? width : height) = float(n);
                    // Steps over the unit letter, and also guarantees progress when ReadDigits
                    // consumed nothing.
                    ++i;
                }
            } else {
                // A bracket that does not start with a digit names an input; with several of these
                // the last one wins.
                inputIndex = int32_t(FindInputId(s));
            }
            if (close == std::string_view::npos) break;
            open = text.find('[', close + 1);
        }
    }
    // The setting is applied while parsing, so events parsed earlier keep their kind when it
    // changes.
    if (Settings().neuter && kind > kMouseMissed) kind = FindGestureId("any");
}

// ---- gesture sequences --------------------------------------------------------------------------

const GestureSequence* ReadGestureSequence(XmlNode* element) {
    const char* name = element->GetAttribute("name");
    if (!name) {
        DebugLog(FormatArgs("Warning: %s lacks %s", element->GetName(), "name"));
        return nullptr;
    }
    auto sequence = std::make_unique<GestureSequence>();
    sequence->name = name;
    // Reading a known name again reuses its gesture id but still adds a separate definition.
    sequence->id = RegisterGesture(name);
    element->ReadBool("start_anywhere", sequence->startAnywhere, false);
    element->ReadBool("count_each", sequence->countEach, false);
    element->ReadBool("reset_on_break", sequence->resetOnBreak, false);
    ParseGestureBindings(element->GetAttributeOr("break_gesture", ""), sequence->breakGesture);
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        SequenceStep step;
        ParseGestureBindings(child->GetAttributeOr("gesture", ""), step.bindings);
        child->ReadUInt("count", step.count, 1);
        sequence->steps.push_back(std::move(step));
    }
    Sequences().definitions.push_back(std::move(sequence));
    // The pointer stays valid until ClearGestureSequences deletes the definitions.
    return Sequences().definitions.back().get();
}

size_t GestureSequenceCount() { return Sequences().definitions.size(); }
const GestureSequence& GetGestureSequence(size_t index) { return *Sequences().definitions[index]; }
uint32_t GestureSequenceGeneration() { return Sequences().generation; }

// Gesture names and their ids stay registered; only the definitions go. The new generation makes
// each Sequence rebuild its trackers at its next Sync.
void ClearGestureSequences(const EventShutdownArgListType&) {
    Sequences().definitions.clear();
    ++Sequences().generation;
}

// ---- recognisers --------------------------------------------------------------------------------

namespace gestures {

void ClickHold::OnButtonDown(IntPoint point, uint32_t input) {
    if (input != input_) return;
    press_ = point;
    moved_ = holding_ = held_ = false;
    pressTime_ = GetFrameTime();
}

// The limit applies per axis: with 2, a move of (2, 2) is still a click but (3, 0) is not. Moving
// beyond it ends a hold in progress and restarts the hold clock, so a pointer that comes to rest
// elsewhere can still become a hold.
void ClickHold::OnMove(IntPoint point) {
    const int32_t limit = GetGestureSettings().clickMoveLimit;
    if (std::abs(point.x - press_.x) <= limit && std::abs(point.y - press_.y) <= limit) return;
    moved_ = true;
    if (holding_) {
        pointer_->DeliverGesture(kGestureHold, int32_t(input_), -1);
        press_ = point;
        holding_ = false;
    }
    pressTime_ = GetFrameTime();
}

void ClickHold::Update() {
    if (holding_ || !pointer_->IsButtonDown(int32_t(input_))) return;
    // A negative threshold counts as 0; cast directly to unsigned it would become a huge wait.
    const int32_t threshold = GetGestureSettings().holdThreshold;
    // Wrap-safe: the difference of two frame times.
    if (GetFrameTime() - pressTime_ < uint32_t(threshold > 0 ? threshold : 0)) return;
    // holding_ ends with motion or release, while held_ lasts until the next press and keeps the
    // release from being a click.
    holding_ = held_ = true;
    DeliverWithMotionSize(kGestureHold, int32_t(input_));
}

void ClickHold::OnButtonUp(IntPoint, uint32_t input) {
    if (input != input_) return;
    if (!moved_ && !held_) DeliverWithMotionSize(kGestureClick, int32_t(input_));
    // Every release of this input delivers "any", after the click if there was one.
    DeliverWithMotionSize(kGestureAny, int32_t(input_));
    holding_ = false;
    pointer_->DeliverGesture(kGestureHold, int32_t(input_), -1);
}

Sequence::Sequence(Pointer* pointer) : Recognizer(pointer) { Sync(); }

void Sequence::Sync() {
    if (generation_ != GestureSequenceGeneration()) {
        trackers_.clear();
        generation_ = GestureSequenceGeneration();
    }
    // Definitions are only appended between clears, so existing trackers keep their indices and
    // their runs.
    for (size_t i = trackers_.size(); i < GestureSequenceCount(); ++i) {
        Tracker t;
        t.definition = i;
        t.start = kInactive;
        trackers_.push_back(t);
    }
}

void Sequence::Reset() {
    Sync();
    for (Tracker& t : trackers_) t.start = kInactive;
}

// Takes one match of the current step. With counts 2 and 1, the first match leaves 1 remaining,
// the second moves to the next step, and the third wraps to the start and delivers. A count of 0
// acts like 1.
void Sequence::Advance(Tracker& t, const GestureSequence& s) {
    if (t.remaining > 1) {
        --t.remaining;
        return;
    }
    t.current = t.current + 1 < s.steps.size() ? t.current + 1 : 0;
    t.remaining = s.steps[t.current].count;
    if (s.countEach || t.current == t.start) DeliverWithMotionSize(s.id, -1);
}

void Sequence::OnGesture(const PointerEvent& event) {
    Sync();
    // By index: a delivery may run lists that read more definitions.
    for (size_t i = 0; i < trackers_.size(); ++i) {
        // After a clear, the trackers' definition indices no longer refer to anything, so the walk
        // stops.
        if (generation_ != GestureSequenceGeneration()) return;
        Tracker& t = trackers_[i];
        const GestureSequence& s = GetGestureSequence(t.definition);
        if (s.steps.empty()) continue;
        if (t.start != kInactive) {
            // An event matching neither the current step nor the break gesture leaves the run
            // where it is.
            if (s.steps[t.current].bindings.HasMatch(event)) {
                Advance(t, s);
            } else if (s.breakGesture.HasMatch(event)) {
                t.start = kInactive;
                if (s.resetOnBreak) pointer_->DeliverGesture(s.id, -1, -1);
            }
        }
        // Not an else: the event that broke a run may also start the next one.
        if (t.start == kInactive) {
            if (s.startAnywhere) {
                // The first matching step becomes the start, and the run completes on returning to
                // it. Started at step 1 of three, it goes through 1, 2 and 0.
                for (size_t step = 0; step < s.steps.size() && t.start == kInactive; ++step) {
                    if (s.steps[step].bindings.HasMatch(event)) t.start = step;
                }
            } else if (s.steps[0].bindings.HasMatch(event)) {
                t.start = 0;
            }
            if (t.start != kInactive) {
                t.current = t.start;
                t.remaining = s.steps[t.start].count;
                // The starting event already counts as the first match of its step.
                Advance(t, s);
            }
        }
    }
}

}  // namespace gestures

}  // namespace orvel
