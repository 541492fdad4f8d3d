/*
 * Turns credits text into lines and puts them on a screen one at a time. CreateCreditsRoll builds
 * the roll on its first call and has Load parse the requested file; three events then rewind it,
 * show the next line or end the running lists. Each shown part is a clone of a hidden template,
 * removed and deleted by its run's completion, or by ShowText when the list ends at once. When the
 * clone held in lastShown_ ends, current_ returns to the first line. The roll deletes itself when
 * its screen is destroyed.
 */
#include "framework/state/screenitems/creditsroll.h"

#include <cstdlib>

#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/utf8.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/screenitems/screenitems.h"

namespace orvel::screenitems {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

// Raised in Build and lowered in the destructor, so the count holds because Create runs Build on
// each roll it makes.
size_t gLiveRolls = 0;
// Raised before use: the first roll gets id 1 and tag 1 * 8 + 4 = 12, the second gets tag 20.
uint64_t gNextRollId = 0;

// 4 modulo 8: apart from the sequences' odd tags, the timed lists' 2 modulo 4
// and any record's address.
void* TagOf(uint64_t id) { return reinterpret_cast<void*>(uintptr_t(id << 3 | 4)); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// For "[Role]|Ann" and a line end, the bracket stores Role as the left heading, the bar switches
// to the right part, and the line end stores Ann there and sets twoParts. A text with n line ends
// gives n + 1 entries, the last one blank, so the result is never empty.
std::vector<CreditsLine> ParseCredits(std::string_view bytes) {
    std::vector<CreditsLine> lines(1);
    // The decoder reads zero-terminated text: the bytes up to the first NUL.
    const std::string text(bytes);
    const char* at = text.c_str();
    std::u16string t;
    bool inRight = false;
    bool heading = false;
    bool previousCr = false;
    while (*at != 0) {
        const uint32_t c = DecodeUtf8Char(&at);
        // A second bar in a line, or a closing bracket without an open heading, stays in the text.
        // An unclosed heading ends at the bar or line end and still counts as a heading.
        if (c == '\r' || c == '\n' || (c == '|' && !inRight) || (c == ']' && heading)) {
            size_t end = t.size();
            while (end > 0 && IsBlank(t[end - 1])) --end;
            CreditsLine& line = lines.back();
            // An empty buffer stores nothing, or the line end after "[Role]" would wipe the
            // heading just stored.
            if (end > 0) {
                (inRight ? line.right : line.left) = t.substr(0, end);
                (inRight ? line.rightHeading : line.leftHeading) = heading;
            }
            line.twoParts = inRight;
            if (c == '|') inRight = true;
            heading = false;
            // Each part starts with an empty buffer.
            t.clear();
            // The CR of a CR LF pair has already opened the next line, so its LF adds none; two
            // LFs in a row still give a blank line.
            if (c == '\r' || (c == '\n' && !previousCr)) {
                lines.emplace_back();
                inRight = false;
            }
        } else if (c == '[' && t.empty()) {
            // Leading blanks never enter the buffer, so an indented "[Role]" is a heading, while
            // the bracket in "A [B]" is plain text.
            heading = true;
        } else if (c == ' ' || c == '\t') {
            if (!t.empty()) t.push_back(char16_t(c));
        } else {
            AppendUtf16(t, c);
        }
        previousCr = c == '\r';
    }
    // What follows the last line end is no line of its own.
    lines.back() = CreditsLine();
    return lines;
}

size_t CreditsRoll::LiveCount() { return gLiveRolls; }

CreditsRoll* CreditsRoll::Create(XmlNode* element, Layer* screen) {
    if (!HasRequiredAttributes(*element, {"path", "center_section", "center_name", "side_section", "side_name",
                                          "left_actions", "center_actions", "right_actions"}))
        return nullptr;
    auto* roll = new CreditsRoll();
    roll->Build(element, screen);
    return roll;
}

bool CreditsRoll::Build(XmlNode* element, Layer* screen) {
    ++gLiveRolls;
    screen_ = screen;
    tag_ = TagOf(++gNextRollId);
    startConnection_ = EventConnection(this, &CreditsRoll::OnStart);
    lineConnection_ = EventConnection(this, &CreditsRoll::OnLine);
    stopConnection_ = EventConnection(this, &CreditsRoll::OnStop);
    layerConnection_ = EventConnection(this, &CreditsRoll::OnDestroyingLayer);
    const Context context(screen, nullptr);
    auto resolveTemplate = [&](const char* attribute) {
        // Resolved as a string sprite because ShowText casts the clone to that type without a
        // check.
        Sprite* sprite =
            ObjectRef(element->GetAttributeOr(attribute, ""), sprites::String::TypeId()).ResolveTyped(context);
        if (sprite) {
            sprite->SetVisible(false);
        } else {
            DebugLog(FormatArgs("Warning: credits_roll in %s finds no string %s", screen->GetName().c_str(),
                                element->GetAttributeOr(attribute, "")));
        }
        return WeakHandle<Sprite>(sprite);
    };
    centerSection_ = resolveTemplate("center_section");
    centerName_ = resolveTemplate("center_name");
    sideSection_ = resolveTemplate("side_section");
    sideName_ = resolveTemplate("side_name");
    leftList_ = ActionListRef(element->GetAttributeOr("left_actions", ""), false).Resolve(context);
    centerList_ = ActionListRef(element->GetAttributeOr("center_actions", ""), false).Resolve(context);
    rightList_ = ActionListRef(element->GetAttributeOr("right_actions", ""), false).Resolve(context);
    path_ = element->GetAttributeOr("path", "");
    request_ = RequestFile(CV50::TString(path_.c_str()), &AllocateFileBuffer, 0, 4);
    return true;
}

CreditsRoll::~CreditsRoll() {
    --gLiveRolls;
    // Nonzero only while Load or LoadText has not taken the request over. Runs are not cancelled
    // here; their completions hold a weak handle to the roll.
    if (request_ != 0) CancelFileRequest(request_);
    layerConnection_.Disconnect();
    stopConnection_.Disconnect();
    lineConnection_.Disconnect();
    startConnection_.Disconnect();
}

bool CreditsRoll::Load() {
    if (loaded_) return false;
    loaded_ = true;
    void* raw = nullptr;
    char* data = nullptr;
    uint32_t size = 0;
    const FileRequestId request = request_;
    // Cleared before polling, so neither LoadText nor the destructor cancels a request that was
    // already collected.
    request_ = 0;
    if (request == 0 || PollFileRequest(request, &raw, &data, &size) != kFileDelivered) {
        lines_.assign(1, CreditsLine());
        lines_[0].left = u"Credits could not be loaded";
        DebugLog(FormatArgs("Warning: credits_roll cannot read %s", path_.c_str()));
        current_ = 0;
        return false;
    }
    // Parsing copies the text into lines_, so the buffer can be freed right after.
    LoadText(std::string_view(data, size));
    std::free(raw);
    return false;
}

void CreditsRoll::LoadText(std::string_view bytes) {
    if (request_ != 0) CancelFileRequest(request_);
    request_ = 0;
    loaded_ = true;
    lines_ = ParseCredits(bytes);
    current_ = 0;
}

void CreditsRoll::Start() { current_ = 0; }

void CreditsRoll::ShowLine() {
    if (current_ >= lines_.size()) return;
    // Copied and stepped past before any list runs, so a list that asks for another line gets the
    // next one and cannot change this text midway.
    const CreditsLine line = lines_[current_];
    ++current_;
    // The last shown is the line's last clone whose list waits; a line whose
    // clones all ended at once leaves none, so the roll does not start over for it.
    bool shown = false;
    Sprite* waiting = nullptr;
    auto show = [&](const std::u16string& text, bool centred, bool heading, const SharedPtr<ActionList>& list) {
        if (text.empty()) return;
        if (Sprite* clone = ShowText(text, centred, heading, list, shown)) waiting = clone;
    };
    if (line.twoParts) {
        show(line.left, false, line.leftHeading, leftList_);
        show(line.right, false, line.rightHeading, rightList_);
    } else {
        show(line.left, true, line.leftHeading, centerList_);
    }
    // A blank line shows nothing and leaves lastShown_ alone, so the clone before it can still
    // rewind the roll when it ends.
    if (waiting) {
        lastShown_ = waiting;
    } else if (shown) {
        lastShown_ = WeakHandle<Sprite>();
    }
}

Sprite* CreditsRoll::ShowText(const std::u16string& text, bool centred, bool heading, const SharedPtr<ActionList>& list,
                              bool& shown) {
    const WeakHandle<Sprite>& source =
        centred ? (heading ? centerSection_ : centerName_) : (heading ? sideSection_ : sideName_);
    Sprite* pattern = source.Get();
    if (!pattern) {
        DebugLog(FormatArgs("Warning: credits_roll in %s has no template for a %s %s", screen_->GetName().c_str(),
                            centred ? "centred" : "side", heading ? "heading" : "name"));
        return nullptr;
    }
    auto* clone = static_cast<sprites::String*>(pattern->Clone(pattern->GetClock()));
    if (!clone) return nullptr;
    // Nameless: the template stays the one its name finds.
    clone->SetName(std::string());
    clone->SetLayer(screen_);
    // A copy keeps neither place nor colour: the clone starts where its
    // template stands, in its colour; the list may move and tint it from there.
    clone->SetPosition(pattern->GetPosition());
    clone->SetColor(pattern->GetColor());
    screen_->AddSprite(clone, pattern);
    clone->SetText(text);
    clone->SetShowKeyText(false);
    shown = true;
    // Taken before the run, since the list may delete the clone; the raw pointer is not used once
    // Run returns.
    const WeakHandle<Sprite> handle(clone);
    WeakHandle<CreditsRoll> self(this);
    const bool ended = ActionList::Run(
        list, Context(screen_, clone),
        [self](const SharedPtr<ActionList>&, Context context, void*) {
            CreditsRoll* roll = self.Get();
            if (!roll) return;
            Sprite* sprite = context.GetSprite();
            // Compared before the delete below, which would empty the handle. A next line must be
            // shown before this clone's list ends, or the roll starts over.
            if (sprite == roll->lastShown_.Get()) roll->current_ = 0;
            // Deleted only if the layer still held it, so a sprite already taken off is not
            // deleted here.
            if (sprite && roll->screen_->RemoveSprite(sprite)) delete sprite;
        },
        tag_);
    if (!ended) return handle.Get();
    // Ended within the call (no wait, nothing to run, or refused by its limit):
    // no completion comes, so the clone goes now.
    if (Sprite* done = handle.Get(); done && screen_->RemoveSprite(done)) delete done;
    return nullptr;
}

// If the clone in lastShown_ is still running, its completion also rewinds the roll; with no run
// waiting, current_ stays.
void CreditsRoll::Stop() { CancelRunsByTag(tag_, true); }

void CreditsRoll::OnStart(const EventRollCreditsStartArgListType&) { Start(); }
void CreditsRoll::OnLine(const EventRollCreditsLineArgListType&) { ShowLine(); }
void CreditsRoll::OnStop(const EventRollCreditsStopArgListType&) { Stop(); }

// Nothing may touch a member after the delete, which also drops the connection that made this
// call.
void CreditsRoll::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == screen_) delete this;
}

bool CreateCreditsRoll(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // The slot carries the roll from one call to the next, so it must start null; later calls only
    // go on to Load.
    if (!*slot) {
        *slot = CreditsRoll::Create(element, screen);
        if (!*slot) return false;
    }
    return static_cast<CreditsRoll*>(*slot)->Load();
}

}  // namespace orvel::screenitems
