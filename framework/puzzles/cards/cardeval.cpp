// Evaluating the card rules: conditions, effects on scores, plays and
// attributes, and triggers on scores.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/valuemodifier.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/sprite.h"

namespace orvel::cards {

namespace {

// from_chars leaves the value alone when it fails, so empty text, a leading sign or space, and a
// number past 32 bits all read as 0. Parsing stops at the first non-digit: "12ab" reads as 12.
uint32_t ReadUnsigned(std::string_view text) {
    uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Effect and trigger values: unsigned, computed exactly and kept in 0..4294967295.
uint32_t ApplyUnsigned(const std::string& value, uint32_t to) {
    return ValueModifier<uint32_t>(value.c_str()).Apply(to);
}

// Mine and opponent are relative to whose list holds the card, not to whose turn it is. A card in
// neither side's list, such as a common one, affects nobody under those two targets.
bool PlayerAffected(const CardEffect& effect, const Game* game, const Sprite* card) {
    switch (effect.target) {
        case kTargetBoth:
        case kTargetPlayer: return true;
        case kTargetMine: return game != nullptr && game->IsPlayerCard(card);
        case kTargetOpponent: return game != nullptr && game->IsComputerCard(card);
        default: return false;
    }
}

bool ComputerAffected(const CardEffect& effect, const Game* game, const Sprite* card) {
    switch (effect.target) {
        case kTargetBoth:
        case kTargetComputer: return true;
        case kTargetMine: return game != nullptr && game->IsComputerCard(card);
        case kTargetOpponent: return game != nullptr && game->IsPlayerCard(card);
        default: return false;
    }
}

// Whether match and transfer go the player's way for this card.
bool TowardsPlayer(const CardEffect& effect, const Game* game, const Sprite* card) {
    // Whatever fails these tests goes the computer's way, kTargetBoth included, because match and
    // transfer need a single direction.
    return effect.target == kTargetPlayer ||
           (effect.target == kTargetMine && game != nullptr && game->IsPlayerCard(card)) ||
           (effect.target == kTargetOpponent && game != nullptr && game->IsComputerCard(card));
}

// The reference is resolved at the moment of running, against the context given. An empty
// reference, or one that resolves to no list, does nothing.
void RunReferencedList(const std::string& reference, const Context& context) {
    if (reference.empty()) return;
    if (SharedPtr<ActionList> list = ActionListRef(reference, false).Resolve(context)) ActionList::Run(list, context);
}

// The 0 result tells ForEachCardAttribute that no later phase is wanted, which lets activate,
// place and final share the step signature with RunPhase.
uint32_t ApplyEffect(const CardEffect* effect, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack) {
    if (effect != nullptr) effect->Apply(game, attachment, card, stack);
    return 0;
}

}  // namespace

// The cast is unchecked: pass only attachments of AttributeAttachmentType, as ForEachCardAttribute
// does after comparing the type.
const CardAttribute* AttributeOf(const AttachedObject* attachment) {
    return attachment != nullptr ? static_cast<const CardAttribute*>(attachment->GetData()) : nullptr;
}

// ---------------------------------------------------------------------------
// Conditions

Stack* CardCondition::ResolveStack(Stack* given) const {
    // A stack named by the condition replaces the given one only when both belong to the same
    // game. With no given stack there is no game to compare, so even a name that resolves is
    // ignored and the result is null.
    if (stack.IsEmpty()) return given;
    const Context context = given != nullptr ? given->GetContext() : kEmptyContext;
    Stack* named = FindStack(stack.Resolve(context));
    if (named != nullptr && given != nullptr && named->GetGame() == given->GetGame()) return named;
    return given;
}

// The first switch settles the kinds that need no stack; those that break out of it go on to the
// second, where a missing stack makes the condition fail. Without children "and" holds and "or"
// does not, and an unknown kind holds.
bool CardCondition::Test(Game* game, Sprite* card, Stack* given) const {
    switch (kind) {
        case kConditionAnd:
            for (const CardCondition* child : children) {
                if (!child->Test(game, card, given)) return false;
            }
            return true;
        case kConditionOr:
            for (const CardCondition* child : children) {
                if (child->Test(game, card, given)) return true;
            }
            return false;
        // A missing child does not hold, so "not" without one holds.
        case kConditionNot: return children.empty() || !children.front()->Test(game, card, given);
        case kConditionCard: return card != nullptr && HasCardAttribute(card, FindCardAttribute(value));
        case kConditionComputerCard: return card != nullptr && game != nullptr && game->IsComputerCard(card);
        case kConditionPlayerCard: return card != nullptr && game != nullptr && game->IsPlayerCard(card);
        case kConditionCommonCard: return card != nullptr && game != nullptr && game->IsCommonCard(card);
        case kConditionComputer: return game != nullptr && game->IsComputerTurn();
        case kConditionPlayer: return game != nullptr && game->IsPlayerTurn();
        case kConditionStack:
        case kConditionEmpty:
        case kConditionToken:
        case kConditionSprite:
        case kConditionComputerScore:
        case kConditionPlayerScore:
        case kConditionPlaying: break;
        default: return true;
    }
    Stack* on = ResolveStack(given);
    if (on == nullptr) return false;
    switch (kind) {
        case kConditionStack: return HasCardAttribute(on->TopCard(), FindCardAttribute(value));
        case kConditionEmpty: return on->TopCard() == nullptr;
        case kConditionToken: return on->HasToken(value);
        case kConditionSprite: return ObjectRef(value).Resolve(on->GetContext()) != nullptr;
        // Reaching the threshold is enough: a score of 50 holds against "50". Text that does not
        // parse reads as 0, which any score reaches.
        case kConditionComputerScore: return on->Computer().score >= ReadUnsigned(value);
        case kConditionPlayerScore: return on->Player().score >= ReadUnsigned(value);
        case kConditionPlaying: return card != on->TopCard();
        default: return true;
    }
}

// ---------------------------------------------------------------------------
// Effects

bool CardEffect::TestCondition(Game* game, Sprite* card, Stack* stack) const {
    // A condition held directly wins over a named one, and the name is looked up at each test.
    // When neither yields a condition the effect applies unconditionally.
    const CardCondition* test = condition;
    if (test == nullptr && !conditionName.empty()) test = FindCardCondition(conditionName);
    return test == nullptr || test->Test(game, card, stack);
}

void CardEffect::Apply(Game* game, AttachedObject* attachment, Sprite* card, Stack* stack) const {
    // The condition gates the whole effect, including the two action lists at the end.
    if (!TestCondition(game, card, stack)) return;
    SideScore* player = nullptr;
    SideScore* computer = nullptr;
    // The score flag picks which pair of scores is changed: the game's totals, or those of the
    // stack. Both pointers are set together or stay null together, so testing one of them is
    // enough below.
    if (score && game != nullptr) {
        player = &game->Player();
        computer = &game->Computer();
    } else if (!score && stack != nullptr) {
        player = &stack->Player();
        computer = &stack->Computer();
    }
    const bool sides = player != nullptr;
    const bool common = game != nullptr && game->IsCommonCard(card);
    switch (type) {
        case kEffectScore:
            if (!sides) break;
            // A side that is not affected enters the loop as null and is skipped; with kTargetBoth
            // the two sides are computed independently, each from its own old score.
            for (SideScore* side : {PlayerAffected(*this, game, card) ? player : nullptr,
                                    ComputerAffected(*this, game, card) ? computer : nullptr}) {
                if (side == nullptr) continue;
                const uint32_t old = side->score;
                // The value gives the score as it would be without modifiers, and ApplyScoreChange
                // then reshapes the difference.
                side->score = ApplyScoreChange(old, ApplyUnsigned(value, old), side->modifiers);
            }
            break;
        case kEffectSwap:
            // Only the scores trade places; the modifiers stay with their sides and are not
            // applied to the change.
            if (sides) std::swap(player->score, computer->score);
            break;
        case kEffectMatch:
            // A common card belongs to neither side, so it has no direction to match or transfer
            // in.
            if (!sides || common) break;
            if (TowardsPlayer(*this, game, card)) {
                player->score = computer->score;
            } else {
                computer->score = player->score;
            }
            break;
        case kEffectModify: {
            if (!sides) break;
            // Nothing changes at once: the modifier is kept with the side and acts on its later
            // kEffectScore changes. It is signed because it works on a difference, which may be
            // negative.
            const ValueModifier<int32_t> modifier(value.c_str());
            if (PlayerAffected(*this, game, card)) player->modifiers.push_back(modifier);
            if (ComputerAffected(*this, game, card)) computer->modifiers.push_back(modifier);
            break;
        }
        case kEffectCards:
            if (game != nullptr) game->SetPlaysLeft(ApplyUnsigned(value, game->GetPlaysLeft()));
            break;
        case kEffectTransfer: {
            if (!sides || common) break;
            SideScore* receiver = TowardsPlayer(*this, game, card) ? player : computer;
            SideScore* giver = receiver == player ? computer : player;
            const uint32_t old = receiver->score;
            // Modifiers are bypassed here. If the value takes the receiver from 10 to 15, a giver
            // with 8 ends at 3.
            receiver->score = ApplyUnsigned(value, old);
            giver->score = TransferScore(old, receiver->score, giver->score);
            break;
        }
        case kEffectReplace:
            if (attachment == nullptr) break;
            // Only this attachment's data pointer is switched, so code holding the old attribute
            // must read it again, as RunPhase does. An unknown name leaves the attribute in place.
            if (CardAttribute* replacement = FindCardAttribute(value)) attachment->SetData(replacement);
            break;
        case kEffectEnd:
            if (game != nullptr) game->End();
            break;
        default: break;
    }
    // The lists run after the score changes, so their actions see the new scores. They also run
    // when the case above had nothing to change.
    if (game != nullptr) RunReferencedList(cardActions, Context(game->GetLayer(), card));
    if (stack != nullptr) RunReferencedList(stackActions, stack->GetContext());
}

uint32_t ApplyScoreChange(uint32_t oldScore, uint32_t raw, const std::vector<ValueModifier<int32_t>>& modifiers) {
    // Kept well inside 64 bits between steps, so a later "+" cannot overflow
    // after a saturated product; the result is clamped far below that anyway.
    constexpr int64_t kBound = int64_t(1) << 62;
    // Modifiers act on the change, not on the score. With old 10 and raw 15 the change is 5; a
    // modifier that doubles it makes 10, and the result is 20. They apply in list order, each to
    // the previous one's output.
    int64_t delta = int64_t(raw) - int64_t(oldScore);
    for (const ValueModifier<int32_t>& modifier : modifiers) {
        delta = std::clamp(modifier.ApplyWide(delta), -kBound, kBound);
    }
    // A loss as large as the score or larger stops at 0: old 10 with a change of -12 gives 0
    // rather than wrapping. The negation cannot overflow, as the change is within the bound.
    if (delta < 0 && -delta >= int64_t(oldScore)) return 0;
    const int64_t result = int64_t(oldScore) + delta;
    return result > int64_t(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max()
                                                                  : uint32_t(result);
}

// The other side moves opposite to the receiver's change. A fall from 10 to 4 raises 8 to 14,
// capped at the 32-bit maximum. A rise from 10 to 15 lowers 8 to 3, but lowers 3 only to 0, so the
// receiver can gain more than the other side loses.
uint32_t TransferScore(uint32_t oldScore, uint32_t newScore, uint32_t other) {
    if (newScore == oldScore) return other;
    if (newScore < oldScore) {
        const uint64_t sum = uint64_t(other) + (oldScore - newScore);
        return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(sum);
    }
    if (newScore - oldScore < other) return other - (newScore - oldScore);
    return 0;
}

// ---------------------------------------------------------------------------
// Attribute steps

uint32_t CardAttribute::RunActivate(uint32_t, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack) {
    // The attribute is used without a null test: the attachment must carry one, which
    // ForEachCardAttribute checks before calling a step.
    return ApplyEffect(AttributeOf(attachment)->activate, game, attachment, card, stack);
}

uint32_t CardAttribute::RunPlace(uint32_t, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack) {
    return ApplyEffect(AttributeOf(attachment)->place, game, attachment, card, stack);
}

uint32_t CardAttribute::RunFinal(uint32_t, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack) {
    return ApplyEffect(AttributeOf(attachment)->final, game, attachment, card, stack);
}

uint32_t CardAttribute::RunPhase(uint32_t phase, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack) {
    const CardAttribute* attribute = AttributeOf(attachment);
    // Only an exact match runs an effect, while the result is the next higher phase present, or 0
    // for none. With phases 1, 3 and 5, phase 1 runs its effect and returns 3; phase 2 runs
    // nothing and also returns 3.
    auto at = attribute->phases.find(phase);
    if (at != attribute->phases.end()) ApplyEffect(at->second, game, attachment, card, stack);
    // Read again: the phase's own effect may have replaced the attribute.
    attribute = AttributeOf(attachment);
    auto next = attribute->phases.upper_bound(phase);
    return next != attribute->phases.end() ? next->first : 0;
}

uint32_t ForEachCardAttribute(Sprite* card, AttributeStep step, uint32_t phase, Game* game, Stack* stack) {
    uint32_t smallest = 0;
    // By index, the count read each time: an effect's actions may attach to or detach from the card.
    for (size_t i = 0; card != nullptr && i < card->GetAttachedObjectCount(); ++i) {
        AttachedObject* object = const_cast<AttachedObject*>(card->GetAttachedObject(i));
        if (object->GetType() != AttributeAttachmentType() || object->GetData() == nullptr) continue;
        const uint32_t result = step(phase, game, object, card, stack);
        // Zero means no further phase and must not win the minimum: results 0, 5 and 3 give 3. The
        // caller thus learns the nearest phase that still has work on the card.
        if (result != 0 && (smallest == 0 || result < smallest)) smallest = result;
    }
    return smallest;
}

// ---------------------------------------------------------------------------
// Triggers

bool CardTrigger::Test(uint32_t computerScore, uint32_t playerScore, Game* game, Sprite* card, Stack* stack,
                       const Context& context) const {
    // The value is applied to the opposing score to get the threshold, so a trigger can be
    // relative. If it adds 10 and the computer has 20, a player trigger trips at 30.
    const bool tripped = side == kSidePlayer ? playerScore >= ApplyUnsigned(value, computerScore)
                                             : computerScore >= ApplyUnsigned(value, playerScore);
    if (!tripped) return false;
    // No attachment is passed, so a replace effect has nothing to act on here.
    if (trip != nullptr) trip->Apply(game, nullptr, card, stack);
    if (tripActions) ActionList::Run(tripActions, context);
    return true;
}

// A trigger that trips is dropped from the live list and so fires once. The scores are passed by
// value: changes made by one trigger's effect are not seen by the later ones in the same pass.
void CheckTriggerList(std::vector<CardTrigger*>& live, uint32_t computerScore, uint32_t playerScore, Game* game,
                      Sprite* card, Stack* stack, const Context& context) {
    // A copy: the trip actions may reach the list.
    const std::vector<CardTrigger*> tested = live;
    std::vector<CardTrigger*> kept;
    const WeakHandle<Game> alive(game);
    for (CardTrigger* trigger : tested) {
        const bool tripped = trigger->Test(computerScore, playerScore, game, card, stack, context);
        // The trip actions took the game away, and the list with it.
        if (game != nullptr && alive.Get() == nullptr) return;
        if (!tripped) kept.push_back(trigger);
    }
    // This overwrites whatever the trip actions did to the live list during the pass.
    live = std::move(kept);
}

}  // namespace orvel::cards
