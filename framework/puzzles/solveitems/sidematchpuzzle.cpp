/*
 * Keeps track of which side lies at which marker and checks that linked markers hold sides of the
 * same type. The constructor reads the border and piece marks through ReadMark, then joins them by
 * marker name; OnRotate shifts the sides of a piece by one mark, and Evaluate compares types
 * across the links. Marks are held by plain pointers, as are their sides, so marks_ and sides_
 * must not move their elements as they grow.
 */
#include "framework/puzzles/solveitems/sidematchpuzzle.h"

#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/marker.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"

namespace orvel::solveitems {

using CV50::DebugLog;
using CV50::FormatArgs;

SideMatchPuzzle::SideMatchPuzzle(XmlNode* element, Screen* screen) : rotate_(this, &SideMatchPuzzle::OnRotate) {
    const Context context(screen, nullptr);
    // A missing border or pieces child counts as empty.
    if (XmlNode* border = element->FindChild("border")) {
        for (XmlNode* child : border->Children()) {
            Mark* mark = ReadMark(child, screen);
            if (mark == nullptr) continue;
            // The cast holds because ReadMark returns null for anything but a Marker.
            static_cast<sprites::Marker*>(mark->marker.Get())->SetSprite(mark->current->sprite.Get());
            border_.push_back(mark);
        }
    }
    if (XmlNode* pieces = element->FindChild("pieces")) {
        for (XmlNode* child : pieces->Children()) {
            Piece piece;
            piece.sprite = ObjectRef(ReadRequiredAttribute(*child, "sprite")).Resolve(context);
            for (XmlNode* markElement : child->Children()) {
                if (Mark* mark = ReadMark(markElement, screen)) piece.marks.push_back(mark);
            }
            pieces_.push_back(std::move(piece));
        }
    }
    // A second pass, since a link may name a mark read later. An unknown name gives null, which
    // Evaluate passes over.
    for (auto& [name, mark] : index_) {
        if (mark->link.empty()) continue;
        auto it = index_.find(mark->link);
        mark->linked = it != index_.end() ? it->second : nullptr;
    }
}

SideMatchPuzzle::~SideMatchPuzzle() = default;

SideMatchPuzzle::Mark* SideMatchPuzzle::ReadMark(XmlNode* element, Screen* screen) {
    const Context context(screen, nullptr);
    const char* markText = ReadRequiredAttribute(*element, "mark");
    Sprite* marker = ObjectRef(markText, sprites::Marker::TypeId()).ResolveTyped(context);
    Sprite* sideSprite = ObjectRef(ReadRequiredAttribute(*element, "sprite")).Resolve(context);
    const char* type = ReadRequiredAttribute(*element, "type");
    if (marker == nullptr || marker->GetTypeId() != sprites::Marker::TypeId()) {
        DebugLog(FormatArgs("Warning: side_match_puzzle: no marker %s in %s", markText, screen->GetName().c_str()));
        return nullptr;
    }
    Side& side = sides_.emplace_back();
    side.sprite = sideSprite;
    side.type = type;
    Mark& mark = marks_.emplace_back();
    mark.marker = marker;
    // Both start on the same side; OnRotate needs saved equal to current when it begins and
    // restores that before it ends.
    mark.current = mark.saved = &side;
    mark.link = element->GetAttributeOr("link", "");
    index_[marker->GetName()] = &mark;
    return &mark;
}

bool SideMatchPuzzle::Evaluate(const Context&, int32_t&, int32_t&) {
    // Adds nothing to the counts: the state's result follows the pairs alone.
    for (const Piece& piece : pieces_) {
        for (const Mark* mark : piece.marks) {
            if (mark->linked != nullptr && mark->current->type != mark->linked->current->type) return false;
        }
    }
    return true;
}

void SideMatchPuzzle::OnRotate(const EventRotateSideMatchArgListType& args) {
    // A piece sprite gone before the dispatch turns nothing.
    Sprite* target = args.piece.Get();
    if (target == nullptr) return;
    for (Piece& piece : pieces_) {
        if (piece.sprite.Get() != target || piece.marks.empty()) continue;
        const size_t count = piece.marks.size();
        // Marks A, B, C with sides a, b, c end with c, a, b: B takes a, C takes b from B's saved
        // copy because B already holds a, and A takes c.
        for (size_t i = 0; i < count; ++i) {
            Mark* mark = piece.marks[i];
            Mark* next = piece.marks[(i + 1) % count];
            next->current = mark->saved;
            mark->saved = mark->current;
        }
        // The first mark gets its new side in the last step, after its saved copy was made, so the
        // copy is brought up to date here for the next turn.
        piece.marks.front()->saved = piece.marks.front()->current;
        for (Mark* mark : piece.marks) {
            Sprite* side = mark->current->sprite.Get();
            Sprite* marker = mark->marker.Get();
            if (side != nullptr && marker != nullptr) side->SetPosition(marker->GetPosition());
        }
    }
}

}  // namespace orvel::solveitems
