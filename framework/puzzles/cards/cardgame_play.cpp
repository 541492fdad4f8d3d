// The flow of a card game: starting, dealing, turns, plays and their
// resolution, the computer's choice, dragging, passing, resetting and its
// triggers on scores.
#include <utility>

#include "engine/foundation/log.h"
#include "framework/actions/action.h"
#include "framework/actions/actionlist.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/scene/drag.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel::cards {

namespace {

using CV50::DebugLog;
using CV50::FormatArgs;

// Waits for one tick: its list's completion runs at the next update.
class NextTick : public Action {
public:
    // The state slot serves only as a mark: the first call sets it and waits, the next finds it
    // set, clears it and ends the list. The pointer stored there is not read back, only compared
    // with null.
    int Execute(const Context*, void** state) override {
        if (*state != nullptr) {
            *state = nullptr;
            return kActionDone;
        }
        *state = this;
        return kActionWait;
    }
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

// These two range tests rely on the numbering of StackType, where each side's deck, hand and
// discard are consecutive: 3 to 5 for the computer, 6 to 8 for the player. The field, 9, belongs
// to neither side.
bool IsComputerStack(StackType type) { return type >= kComputerDeck && type <= kComputerDiscard; }
bool IsPlayerStack(StackType type) { return type >= kPlayerDeck && type <= kPlayerDiscard; }
bool IsDiscard(StackType type) { return type == kCommonDiscard || type == kComputerDiscard || type == kPlayerDiscard; }

}  // namespace

// ---------------------------------------------------------------------------
// Games

void Game::Start() {
    // The turn state is still 0 in a new game, so this deal fills the hands of both sides; on
    // their own turn they would be skipped.
    Deal();
    // A game that already has a turn or has ended keeps its state, including one set by actions
    // that ran during the deal.
    if (turnState_ != 0) return;
    playsLeft_ = 1;
    turnState_ = 2;
    UpdateDragging(true);
}

void Game::PassTurn() {
    if (turnState_ != 1 && turnState_ != 2) return;
    // Gives up the plays that are left, so that EndPlay takes its last-play branch and hands the
    // turn over.
    playsLeft_ = 1;
    EndPlay();
}

void Game::ActivateCard(Sprite* card) {
    // For a card being dragged, which lies on no stack, the lookup falls back to the stack it was
    // picked from.
    Stack* stack = FindStackOfCard(card);
    if (stack != nullptr) ForEachCardAttribute(card, &CardAttribute::RunActivate, 0, this, stack);
}

void Game::PlayCardFrom(Stack* source, Stack* target, bool counts) {
    // An ended game keeps its result: no play scores until a new game starts.
    if (IsEnded() || source == nullptr || target == nullptr || playsInFlight == playsLeft_) return;
    Sprite* card = source->TopCard();
    if (card == nullptr) return;
    source->PopTop();
    // The target judges the card while it is off its source; a refusal puts it back on top and
    // leaves both counters untouched.
    if (!target->CanPlay(this, card)) {
        source->AddCard(card);
        return;
    }
    // EndPlay takes one play off for each play, so an uncounted one adds it beforehand: with 1
    // left this makes 2, EndPlay brings it back to 1 and the turn stays.
    if (!counts) ++playsLeft_;
    // Counted before the play actions start, because these may end at once and PlayCard then takes
    // the play off again.
    ++playsInFlight;
    const StackType from = source->GetType();
    // The side is decided by the stack the card came from, not by whose turn it is.
    if (IsComputerStack(from)) {
        target->RunComputerPlayActions(card);
    } else if (IsPlayerStack(from)) {
        target->RunPlayerPlayActions(card);
    } else {
        target->RunCommonPlayActions(card);
    }
}

bool Game::CanPlayFrom(Stack* source, Stack* target) {
    if (IsEnded() || source == nullptr || target == nullptr || playsInFlight == playsLeft_) return false;
    Sprite* card = source->TopCard();
    return card != nullptr && target->CanPlay(this, card);
}

uint32_t Game::Deal() {
    if (turnState_ == 3) return 0;
    const WeakHandle<Game> self(this);
    // Held while the stacks are dealt: deals that end at once must not move
    // the turn on before the last stack has its card.
    ++pendingDeals;
    uint32_t count = 0;
    for (size_t i = 0; i < stacks_.size(); ++i) {
        Stack* stack = stacks_[i].get();
        // While a deal or play waits on its actions its card is not on the stack yet, so an empty
        // stack alone does not mean that it needs a card.
        if (stack->TopCard() != nullptr || stack->dealing || stack->playing || !stack->IsAutoDeal()) continue;
        Stack* source = nullptr;
        switch (stack->GetType()) {
            case kCommonHand:
            case kField: source = commonDeck_; break;
            case kComputerHand:
                // A hand is not refilled during its owner's turn; EndPlay switches the turn before
                // it deals, which fills the hand after the last play. The common deck stands in
                // only when the side has no deck, not when that deck has run out.
                if (!IsComputerTurn()) source = computerDeck_ != nullptr ? computerDeck_ : commonDeck_;
                break;
            case kPlayerHand:
                if (!IsPlayerTurn()) source = playerDeck_ != nullptr ? playerDeck_ : commonDeck_;
                break;
            default: break;
        }
        if (source == nullptr || source->TopCard() == nullptr) continue;
        Sprite* card = source->PopTop();
        // Raised before the deal, since ContinueTurnAfterDeal lowers it when the deal ends,
        // possibly inside this very call.
        ++pendingDeals;
        stack->Deal(card);
        // The deal's actions may have destroyed the game, so from here only locals may be used.
        if (self.Get() == nullptr) return count + 1;
        ++count;
    }
    --pendingDeals;
    UpdateDragging(true);
    // Two deals that end at once take the count through 1, 2, 1, 2, 1 and, with the hold released,
    // 0, so the turn goes on once, here. If a deal still waits, the last one to end continues the
    // turn instead.
    if (count != 0 && pendingDeals == 0) ContinueTurn(nullptr);
    return count;
}

void Game::ContinueTurn(Sprite* card) {
    // The card only tells that a deal has ended; it is not used otherwise. The helper lowers the
    // count and comes back with null.
    if (card != nullptr) {
        ContinueTurnAfterDeal();
        return;
    }
    if (pendingDeals != 0) return;
    const WeakHandle<Game> self(this);
    if (turnState_ == 1 && computerTurnActions_) {
        ActionList::Run(computerTurnActions_, GetContext());
    } else if (turnState_ == 2 && playerTurnActions_) {
        ActionList::Run(playerTurnActions_, GetContext());
    }
    // The turn is read again because the actions just run may have changed it or destroyed the
    // game.
    if (self.Get() != nullptr && IsComputerTurn()) ComputerPlay(true);
}

void Game::ContinueTurnAfterDeal() {
    // The test keeps the unsigned count from wrapping below zero.
    if (pendingDeals != 0) --pendingDeals;
    UpdateDragging(true);
    ContinueTurn(nullptr);
}

void Game::PlayCard(Sprite* card, Stack* target) {
    if (target == nullptr) return;
    const WeakHandle<Game> self(this);
    UpdateDragging(false);
    // A dragged card comes straight from OnCardDropped and was never counted by PlayCardFrom; the
    // drag origin tells the two kinds of play apart.
    if (dragOrigin_ == nullptr && playsInFlight != 0) --playsInFlight;

    ForEachCardAttribute(card, &CardAttribute::RunPlace, 0, this, target);
    if (self.Get() == nullptr) return;
    // The phases in increasing number over every field card, each number once.
    uint32_t phase = 0;
    // The smallest nonzero number reported in a pass becomes the next phase: reports of 5 and 3
    // give 3. The pass in which every field card reports 0 is the last.
    do {
        uint32_t next = 0;
        for (size_t i = 0; i < stacks_.size(); ++i) {
            Stack* field = stacks_[i].get();
            if (field->GetType() != kField) continue;
            // The played card is not on the target yet, so it stands in for the target's top card.
            Sprite* fieldCard = field == target ? card : field->TopCard();
            if (fieldCard == nullptr) continue;
            const uint32_t reported = ForEachCardAttribute(fieldCard, &CardAttribute::RunPhase, phase, this, field);
            if (self.Get() == nullptr) return;
            if (reported != 0 && (next == 0 || reported < next)) next = reported;
        }
        phase = next;
    } while (phase != 0);
    ForEachCardAttribute(card, &CardAttribute::RunFinal, 0, this, target);
    if (self.Get() == nullptr) return;
    // Kept until the effects are done, because FindStackOfCard answers with it for a card that
    // lies on no stack.
    dragOrigin_ = nullptr;

    Stack* destination = target;
    if (card != nullptr) {
        const FloatPoint at = card->GetPosition();
        for (const auto& stack : stacks_) {
            // A discard stack under the card's current position takes it instead of the target; if
            // several are hit, the last in stack order wins.
            if (IsDiscard(stack->GetType()) && stack->HitTest(at)) destination = stack.get();
        }
    }
    // The card about to be covered goes to the bottom of its own deck. This must come before
    // AddCard, or the top card would be the one just played. Without a deck the old card stays
    // underneath.
    if (reclaimCards_ && destination->TopCard() != nullptr) {
        Sprite* old = destination->TopCard();
        Stack* deck = IsCommonCard(old) ? commonDeck_ : IsComputerCard(old) ? computerDeck_ : playerDeck_;
        if (deck != nullptr) deck->ReturnCard(destination->PopTop());
    }
    destination->AddCard(card);

    // Modifiers last for one play: what the effects left in them must not reach the next one.
    for (const auto& stack : stacks_) {
        stack->Computer().modifiers.clear();
        stack->Player().modifiers.clear();
    }
    computer_.modifiers.clear();
    player_.modifiers.clear();

    for (size_t i = 0; i < stacks_.size(); ++i) {
        stacks_[i]->CheckTriggers();
        if (self.Get() == nullptr) return;
    }
    CheckTriggers();
    if (self.Get() == nullptr) return;
    for (const auto& stack : stacks_) stack->RefreshDisplays();
    RefreshDisplays();

    // A requested reset waits until the played card lies on a stack and the triggers have run. It
    // replaces EndPlay, so the turn is not passed.
    if (resetRequested_) {
        Reset();
    } else {
        EndPlay();
    }
}

void Game::EndPlay() {
    const uint32_t left = playsLeft_;
    // With 3 plays left the side keeps its turn and has 2; with 1 the turn changes and the new
    // side starts with 1. A game not started or already ended keeps its state.
    if (left <= 1) {
        playsLeft_ = 1;
        if (turnState_ == 1) {
            turnState_ = 2;
        } else if (turnState_ == 2) {
            turnState_ = 1;
        }
    } else {
        playsLeft_ = left - 1;
    }
    const WeakHandle<Game> self(this);
    const uint32_t dealt = Deal();
    // When cards were dealt, Deal or the last waiting deal continues the turn; doing it here as
    // well would run the turn actions twice.
    if (dealt == 0 && self.Get() != nullptr) ContinueTurn(nullptr);
}

void Game::ComputerPlay(bool mayActivate) {
    computerQueue_.push_back(mayActivate);
    // A play asked for from inside a play waits for the outermost loop: the
    // chain play, deal, next play would otherwise nest once per play.
    if (inComputerLoop_ || computerTickScheduled_) return;
    RunComputerLoop();
}

void Game::RunComputerLoop() {
    const WeakHandle<Game> self(this);
    inComputerLoop_ = true;
    uint32_t plays = 0;
    while (!computerQueue_.empty()) {
        // The limit counts requests taken from the queue, so a second try after activating counts
        // as well. After 1000 the rest stay queued for the next tick.
        if (plays == kMaxComputerPlaysPerCall) {
            if (!warnedComputerPlays_) {
                warnedComputerPlays_ = true;
                DebugLog(FormatArgs("Warning: card game computer made %u plays in one call; the rest go on next tick",
                                    unsigned(plays)));
            }
            // While this is set, ComputerPlay only queues its requests, so no second loop starts
            // before the tick.
            computerTickScheduled_ = true;
            const bool finished = ActionList::Run(MakeSingleActionList(new NextTick), GetContext(),
                                                  [self](const SharedPtr<ActionList>&, Context, void*) {
                                                      Game* game = self.Get();
                                                      if (game == nullptr) return;
                                                      game->computerTickScheduled_ = false;
                                                      if (!game->inComputerLoop_) game->RunComputerLoop();
                                                  });
            // Without a layer to wait on, the list ends at once: nothing comes back.
            if (finished) computerTickScheduled_ = false;
            break;
        }
        // Taken off the queue before the play, which may add further requests.
        const bool mayActivate = computerQueue_.front();
        computerQueue_.pop_front();
        ComputerPlayOnce(mayActivate);
        if (self.Get() == nullptr) return;
        ++plays;
    }
    inComputerLoop_ = false;
}

void Game::ComputerPlayOnce(bool mayActivate) {
    const WeakHandle<Game> self(this);
    std::vector<Stack*> hands;
    for (const auto& stack : stacks_) {
        if (stack->GetType() == kComputerHand && stack->TopCard() != nullptr) hands.push_back(stack.get());
    }
    for (Stack* hand : hands) {
        for (const auto& stack : stacks_) {
            if (stack->GetType() == kField && stack->CanPlay(this, hand->TopCard())) {
                PlayCardFrom(hand, stack.get(), true);
                // The play may already have resolved, moved cards or destroyed the game, so
                // neither loop may go on.
                return;
            }
        }
    }
    if (!mayActivate) {
        // Even after activation no field takes a card, so the computer gives up this one play; any
        // plays left bring it back through ContinueTurn.
        EndPlay();
        return;
    }
    for (size_t i = 0; i < stacks_.size(); ++i) {
        Stack* stack = stacks_[i].get();
        if (stack->GetType() != kComputerHand || stack->TopCard() == nullptr) continue;
        ForEachCardAttribute(stack->TopCard(), &CardAttribute::RunActivate, 0, this, stack);
        if (self.Get() == nullptr) return;
    }
    // This runs inside the loop, so the second try is queued, not nested; false keeps it from
    // activating the cards again.
    ComputerPlay(false);
}

void Game::Reset() {
    resetRequested_ = false;
    computer_.score = 0;
    player_.score = 0;
    RefreshDisplays();
    // The live list is a working copy; triggers_ keeps the full set for each new round.
    liveTriggers_ = triggers_;
    for (const auto& stack : stacks_) stack->Reset();
    if (commonDeck_ != nullptr) ShuffleIntoStack(commonDeck_, commonCards_);
    if (computerDeck_ != nullptr) ShuffleIntoStack(computerDeck_, computerCards_);
    if (playerDeck_ != nullptr) ShuffleIntoStack(playerDeck_, playerCards_);
    // Must precede the deal, which does nothing in an ended game and skips the hand of the side on
    // turn. The state stays 0 until Start gives the player the turn.
    turnState_ = 0;
    Deal();
}

void Game::UpdateDragging(bool allow) {
    bool active = allow && IsPlayerTurn();
    for (const auto& stack : stacks_) {
        // One play still waiting on its actions, on whichever stack, blocks dragging altogether.
        if (stack->playing) active = false;
    }
    if (!dragCards_) return;
    int32_t width = 0;
    int32_t height = 0;
    if (Layer* layer = layer_.Get()) layer->GetSize(width, height);
    DragLimits limits;
    limits.bounds.right = width;
    limits.bounds.bottom = height;
    const WeakHandle<Game> self(this);
    for (const auto& stack : stacks_) {
        Sprite* top = stack->TopCard();
        if (top == nullptr) continue;
        if (!active || stack->GetType() != kPlayerHand) {
            top->ClearDraggable();
            continue;
        }
        // The callbacks read the game through a handle: the card may outlive it.
        top->SetDraggable(
            kDragMove, limits, {},
            [self](Sprite* card) {
                if (Game* game = self.Get()) game->OnCardPicked(card);
            },
            [self](Sprite* card) {
                if (Game* game = self.Get()) game->OnCardDropped(card);
            });
    }
}

void Game::OnCardPicked(Sprite* card) {
    for (const auto& stack : stacks_) {
        if (stack->TopCard() == card) {
            // While dragged the card lies on no stack; the origin remembers where a refused drop
            // must return it.
            stack->PopTop();
            dragOrigin_ = stack.get();
            return;
        }
    }
}

void Game::OnCardDropped(Sprite* card) {
    const FloatPoint at = card->GetPosition();
    for (size_t i = 0; i < stacks_.size(); ++i) {
        Stack* stack = stacks_[i].get();
        // Where stacks overlap, the first in stack order that takes the card gets it, so one that
        // refuses does not block those after it.
        if (stack->HitTest(at) && stack->CanPlay(this, card)) {
            // A dropped card resolves directly, without the target's play action lists.
            PlayCard(card, stack);
            return;
        }
    }
    if (dragOrigin_ != nullptr) dragOrigin_->AddCard(card);
    dragOrigin_ = nullptr;
}

void Game::CheckTriggers() {
    CheckTriggerList(liveTriggers_, computer_.score, player_.score, this, nullptr, nullptr, GetContext());
}

}  // namespace orvel::cards
