/*
 * Builds a board from its element once and redraws it whenever the update event fires. The
 * constructor resolves the templates and column sets, and keeps weak handles to the cloned balls
 * and the columns. It shows nothing by itself: the first drawing waits for the event or a call to
 * Show. Show takes the current problem from the globally selected set, hands each ball to
 * PlaceBall, then moves the correct action set from the last answer button to the new one. No
 * owner holds the display, so the layer's destroying event is what ends it.
 */
#include "framework/puzzles/towersdisplay.h"

#include "engine/foundation/log.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/core/events.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/towersproblem.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/state/screen.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/state/screenitems/screenitems.h"

namespace orvel::screenitems {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

size_t gLive = 0;

// The cast checks no kind, so pass only objects whose data is a SpriteLinkRecord. Null comes back
// for a null object and for a copy that is gone.
Sprite* CopyOf(const AttachedObject* object) {
    return object != nullptr ? static_cast<SpriteLinkRecord*>(object->GetData())->sprite.Get() : nullptr;
}

}  // namespace

size_t TowersDisplay::LiveCount() { return gLive; }

TowersDisplay::TowersDisplay(XmlNode* element, Layer* layer)
    : layer_(layer),
      buttonPrefix_(element->GetAttributeOr("btn_prefix", "")),
      correctRef_(element->GetAttributeOr("correct_actions", ""), true),
      incorrectRef_(element->GetAttributeOr("incorrect_actions", ""), true),
      updated_(this, &TowersDisplay::OnUpdated),
      layerGoing_(this, &TowersDisplay::OnDestroyingLayer) {
    ++gLive;
    const Context context(layer, nullptr);
    int ballSlot = 0, startSlot = 0, finishSlot = 0;
    for (XmlNode* child : element->Children()) {
        const std::string_view name = child->GetName();
        if (name == "ball") {
            if (ballSlot == kSlots) {
                DebugLog(
                    FormatArgs("Warning: towers_display in %s: a fourth ball is ignored", layer->GetName().c_str()));
                continue;
            }
            Ball& ball = balls_[ballSlot++];
            ball.color = ValueString(ReadRequiredAttribute(*child, "color")).Evaluate(context);
            Layer* owner = nullptr;
            Sprite* ballTemplate = ObjectRef(ReadRequiredAttribute(*child, "sprite")).Resolve(context, &owner);
            // The slot is already taken here, so a ball without a template still counts towards
            // the three. Its two handles stay null and Show skips it.
            if (ballTemplate == nullptr) continue;
            // Resolve may leave the owner null; the template's own layer then takes the copies.
            if (owner == nullptr) owner = ballTemplate->GetLayer();
            ball.start = CopyOf(ballTemplate->AttachLayerCopy(ballTemplate, owner, "start", false));
            ball.finish = CopyOf(ballTemplate->AttachLayerCopy(ballTemplate, owner, "finish", false));
        } else if (name == "start_columns" || name == "finish_columns") {
            const bool start = name == "start_columns";
            // The count runs on across repeated elements of the same name: two start_columns with
            // two columns each fill slots 0 to 2, and the fourth column is dropped.
            int& slot = start ? startSlot : finishSlot;
            WeakHandle<SpriteSet>* columns = start ? startColumns_ : finishColumns_;
            for (XmlNode* column : child->Children()) {
                ValueString(ReadRequiredAttribute(*column, "id")).Evaluate(context);
                if (slot == kSlots) {
                    DebugLog(FormatArgs("Warning: towers_display in %s: a fourth column is ignored",
                                        layer->GetName().c_str()));
                    continue;
                }
                // Position in the element decides the column number, not the id: the first column
                // read is column 0 in a problem's cells.
                columns[slot++] = SpriteSetRef(ReadRequiredAttribute(*column, "sprite_set")).Resolve(context);
            }
        }
    }
}

TowersDisplay::~TowersDisplay() { --gLive; }

void TowersDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // Nothing may touch the display after this. The private destructor keeps it on the heap, where
    // deleting itself is valid.
    if (args.layer == layer_.Raw()) delete this;
}

void TowersDisplay::PlaceBall(Sprite* ball, const std::string& color, const WeakHandle<SpriteSet>* columns,
                              uint32_t column, uint32_t row) {
    if (ball == nullptr) return;
    // The range test comes before the indexing because cells come straight from problem text:
    // "3_0" gives column 3, which has no set, so the ball is hidden.
    SpriteSet* set = column < kSlots ? columns[column].Get() : nullptr;
    Sprite* cell = set != nullptr && row < set->Count() ? set->EntrySprite(row) : nullptr;
    if (cell == nullptr) {
        DebugLog(FormatArgs("Warning: towers_display: no cell %u_%u for %s", column, row, color.c_str()));
        ball->SetVisible(false);
        return;
    }
    ball->SetPosition(cell->GetPosition());
    // Undoes the hiding an earlier problem may have caused.
    ball->SetVisible(true);
}

void TowersDisplay::Show() {
    Layer* layer = layer_.Get();
    TowersProblemSet* set = GetCurrentTowersProblemSet();
    const TowersProblem* problem = set != nullptr ? set->GetCurrentProblem() : nullptr;
    if (layer == nullptr || problem == nullptr) return;
    for (const Ball& ball : balls_) {
        if (ball.start.Raw() == nullptr && ball.finish.Raw() == nullptr) continue;
        auto it = problem->balls.find(ball.color);
        // A colour the problem does not list gets the zero cells, so its balls go to column 0, row
        // 0 on both sides.
        const TowersBall cells = it != problem->balls.end() ? it->second : TowersBall{};
        PlaceBall(ball.start.Get(), ball.color, startColumns_, cells.startColumn, cells.startRow);
        PlaceBall(ball.finish.Get(), ball.color, finishColumns_, cells.endColumn, cells.endRow);
    }
    const Context context(layer, nullptr);
    // With prefix "btn_" and solution "3" the button looked up is "btn_3".
    Sprite* button = ObjectRef(buttonPrefix_.Evaluate(context) + problem->solution).Resolve(context);
    Sprite* previous = correctButton_.Get();
    if (previous != nullptr && previous != button) {
        // Otherwise two buttons would answer correct.
        SharedPtr<ActionSet> incorrect =
            incorrectRef_.IsEmpty() ? SharedPtr<ActionSet>() : incorrectRef_.Resolve(context);
        // Without an incorrect set, the old button gets back what it had before it became the
        // correct one.
        previous->SetActionSet(incorrect ? incorrect : formerSet_);
    }
    if (button == nullptr) {
        correctButton_ = nullptr;
        formerSet_.Reset();
        return;
    }
    // When the same button answers two problems running, its set is already the correct one;
    // saving that would lose the set to restore later.
    if (button != previous) formerSet_ = button->GetActionSet();
    correctButton_ = button;
    button->SetActionSet(correctRef_.Resolve(context));
}

bool CreateTowersDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // The display deletes itself with its layer; the slot only marks the element's display made.
    if (*slot == nullptr) *slot = new TowersDisplay(element, screen);
    return false;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() { RegisterScreenElement("towers_display", &CreateTowersDisplay, {}, false); }

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::screenitems
