// A card game's stack: reading it, its cards, its tokens, dealing and
// playing onto it, which card it takes and its triggers.
#include <algorithm>
#include <string>
#include <utility>

#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/referencestring.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"

namespace orvel::cards {

// A name's position is its index into actions_, for attributes and child elements alike, so the
// order must match the ActionListIndex constants.
const char* const Stack::kActionListNames[kActionListCount] = {
    "deal_actions",   "discard_actions",  "common_play_actions", "computer_play_actions", "player_play_actions",
    "common_actions", "computer_actions", "player_actions",      "reset_actions"};

// Attributes are read before child elements, so an inline action list, action set or condition
// replaces the one named by an attribute.
Stack::Stack(Game* game, XmlNode* element, const Context& context) : game_(game), layer_(context.GetLayer()) {
    type_ = ParseStackType(element->GetAttributeOr("type", "field"));
    // The default depends on type_, which must be read first: a field stack deals automatically
    // only when told to, other types unless told not to.
    element->ReadBool("auto_deal", autoDeal_, type_ != kField);
    Layer* spriteLayer = nullptr;
    Sprite* sprite = ResolveSprite(ReadRequiredAttribute(*element, "sprite"), context, &spriteLayer);
    if (sprite != nullptr) {
        sprite_ = sprite;
        spriteLayer_ = spriteLayer;
        attachment_ = AttachedObject::Create(StackAttachmentType(), std::string(), this);
        // The callbacks hold a bare this, so the stack must stay at one address and detach before
        // it is gone, as the destructor does.
        attachment_->SetPostDrawCallback([this](Sprite*, const AttachedObject*) { DrawTop(); });
        // The top card is tested in place of the sprite it covers. An empty stack or a missed card
        // answers false and leaves out alone.
        attachment_->SetBeforeHitTestCallback(
            [this](Sprite*, const AttachedObject*, std::string_view mode, FloatPoint point, Sprite*& out) {
                Sprite* top = TopCard();
                return top != nullptr && top->FindHit(mode, point, out);
            });
        // Clearing attachment_ here stops the destructor from detaching an object that has already
        // been destroyed.
        attachment_->SetDetachCallback([this](Sprite*, const AttachedObject* object) {
            sprite_ = nullptr;
            spriteLayer_ = nullptr;
            attachment_ = nullptr;
            AttachedObject::Destroy(const_cast<AttachedObject*>(object));
        });
        sprite->Attach(attachment_);
    }
    const char* condition = element->GetAttribute("condition");
    // Looked up once, at construction: the condition has to be defined by now, or condition_ stays
    // null and CanPlay refuses every card.
    if (condition != nullptr) condition_ = FindCardCondition(condition);
    actionCondition_ = ReadMatchMode(element->GetAttributeOr("action_condition", ""));
    attributeCondition_ = ReadMatchMode(element->GetAttributeOr("attribute_condition", ""));
    for (int32_t i = 0; i < kActionListCount; ++i) actions_[i] = ResolveList(*element, kActionListNames[i], context);
    const char* set = element->GetAttribute("action_set");
    if (set != nullptr && *set != '\0') actionSet_ = ActionSetRef(set, false).Resolve(context);

    for (XmlNode* child : element->Children()) {
        const std::string_view name = child->GetName();
        auto list = std::find_if(std::begin(kActionListNames), std::end(kActionListNames),
                                 [&](const char* n) { return name == n; });
        if (list != std::end(kActionListNames)) {
            actions_[list - std::begin(kActionListNames)] = ActionList::Create(child, true);
        } else if (name == "computer_display") {
            computer_.display = std::make_unique<ScoreDisplay>(child, context);
        } else if (name == "player_display") {
            player_.display = std::make_unique<ScoreDisplay>(child, context);
        } else if (name == "action_set") {
            actionSet_ = ActionSet::Create(child, context);
        } else if (name == "trigger") {
            if (CardTrigger* trigger = ReadCardTrigger(child, context)) triggers_.push_back(trigger);
        } else if (name == "token_slot") {
            TokenSlot slot;
            slot.sprite = ResolveSprite(ReadRequiredAttribute(*child, "sprite"), context);
            slot.filter = child->GetAttributeOr("filter", "");
            tokenSlots_.push_back(std::move(slot));
        } else {
            // Any unlisted element name is taken as a condition, and the last one read is kept.
            condition_ = ReadCardCondition(child);
        }
    }
    // triggers_ keeps the declared set while liveTriggers_ shrinks as triggers trip; Reset copies
    // the full set back.
    liveTriggers_ = triggers_;
}

Stack::~Stack() {
    // Detaching runs the callback set in the constructor, which writes to this stack, so it has to
    // happen while the members still exist.
    if (Sprite* sprite = sprite_.Get(); sprite != nullptr && attachment_ != nullptr) sprite->Detach(attachment_);
    ForgetTokenHolder(this);
}

bool Stack::Holds(const Sprite* card) const {
    return card != nullptr && std::find(cards_.begin(), cards_.end(), card) != cards_.end();
}

void Stack::RedirectCard(Sprite* card) {
    // Drawn by the game-data layer, which is never drawn: the card shows only
    // through its stack's own drawing of the top card.
    SetSpriteDrawRedirect(layer_.Get(), card, GameData::Instance(), true);
    card->SetActionSet(actionSet_);
}

// The back of cards_ is the top. The old top is hidden before the push so that only one card of
// the stack is visible.
void Stack::AddCard(Sprite* card) {
    if (card == nullptr) return;
    if (!cards_.empty()) cards_.back()->SetVisible(false);
    RedirectCard(card);
    cards_.push_back(card);
    card->SetVisible(true);
    SharedPtr<ActionList> list;
    // The first match with a list wins: a common card without common_actions still falls through
    // to the computer and player tests. The list runs on the stack's sprite, not on the card.
    if (game_->IsCommonCard(card) && actions_[kCommonActions]) {
        list = actions_[kCommonActions];
    } else if (game_->IsComputerCard(card) && actions_[kComputerActions]) {
        list = actions_[kComputerActions];
    } else if (game_->IsPlayerCard(card) && actions_[kPlayerActions]) {
        list = actions_[kPlayerActions];
    }
    if (list) ActionList::Run(list, Context(spriteLayer_.Get(), sprite_.Get()));
}

// Lifts the draw redirect and hands the card over without destroying it; null when the stack is
// empty.
Sprite* Stack::PopTop() {
    if (cards_.empty()) return nullptr;
    Sprite* card = cards_.back();
    cards_.pop_back();
    SetSpriteDrawRedirect(layer_.Get(), card, nullptr, true);
    // The card takes over the sprite's placement so that it goes on from where the stack showed
    // it. If the sprite is gone, the card keeps the values it had.
    if (Sprite* sprite = sprite_.Get()) {
        card->SetPosition(sprite->GetPosition());
        card->SetScale(sprite->GetScale());
        card->SetAspect(sprite->GetAspect());
        card->SetColor(sprite->GetColor());
    }
    if (!cards_.empty()) cards_.back()->SetVisible(true);
    return card;
}

// Puts the card at the bottom: returning C to [A, B] gives [C, A, B] with B still on top.
// Emptiness is tested before the push, as C may show only when it is the sole card.
void Stack::ReturnCard(Sprite* card) {
    if (card == nullptr) return;
    RedirectCard(card);
    card->SetVisible(cards_.empty());
    cards_.push_front(card);
}

// Only compares the pointer and never reads through it. Whether it was the top must be settled
// before the erase, after which back() is already another card.
void Stack::ForgetCard(const Sprite* card) {
    const bool wasTop = !cards_.empty() && cards_.back() == card;
    cards_.erase(std::remove(cards_.begin(), cards_.end(), card), cards_.end());
    if (wasTop && !cards_.empty()) cards_.back()->SetVisible(true);
}

// An empty stack is tested by its own sprite, so it can still be hit as a place to play on. The
// target's own click mode applies in both cases.
bool Stack::HitTest(FloatPoint point) const {
    Sprite* target = TopCard();
    if (target == nullptr) target = sprite_.Get();
    return target != nullptr && target->HitTestLayerPoint(point, target->GetClickMode());
}

Context Stack::GetContext() const { return Context(spriteLayer_.Get(), sprite_.Get()); }

void Stack::RefreshDisplays() {
    if (computer_.display) computer_.display->Update(computer_.score);
    if (player_.display) player_.display->Update(player_.score);
}

// The cards go through PopTop one by one, not through a plain clear, because each needs its draw
// redirect lifted. The reset actions run last and so find the stack empty, enabled and with zero
// scores.
void Stack::Reset() {
    computer_.score = 0;
    player_.score = 0;
    RefreshDisplays();
    liveTriggers_ = triggers_;
    while (!cards_.empty()) PopTop();
    for (TokenSlot& slot : tokenSlots_) {
        Sprite* sprite = slot.sprite.Get();
        if (CardToken* token = TokenOnSprite(sprite)) DetachTokenFromSprite(sprite, token);
    }
    enabled_ = true;
    if (actions_[kResetActions]) ActionList::Run(actions_[kResetActions], GetContext());
}

// Runs after the stack's sprite is drawn and copies its placement every time, so the top card
// follows a sprite that moves, scales or fades.
void Stack::DrawTop() {
    Sprite* top = TopCard();
    Sprite* sprite = sprite_.Get();
    if (top == nullptr || sprite == nullptr) return;
    top->SetPosition(sprite->GetPosition());
    top->SetScale(sprite->GetScale());
    top->SetAspect(sprite->GetAspect());
    top->SetAngle(sprite->GetAngle());
    top->SetColor(sprite->GetColor());
    top->Draw();
}

// Takes the first free slot whose filter accepts the name; an empty filter accepts any. The answer
// of PlaceToken is final, and a refusal there does not move on to the next slot.
bool Stack::AddToken(std::string_view name) {
    for (TokenSlot& slot : tokenSlots_) {
        if (!slot.filter.empty() && !WildcardMatch(slot.filter, name)) continue;
        Sprite* sprite = slot.sprite.Get();
        if (sprite == nullptr || TokenOnSprite(sprite) != nullptr) continue;
        return PlaceToken(sprite, this, name);
    }
    return false;
}

// Stops at the first slot that gave the token up. An unknown token name answers false without
// looking at the slots.
bool Stack::RemoveToken(std::string_view name) {
    CardToken* token = FindCardToken(name);
    if (token == nullptr) return false;
    for (TokenSlot& slot : tokenSlots_) {
        if (DetachTokenFromSprite(slot.sprite.Get(), token)) return true;
    }
    return false;
}

bool Stack::HasToken(std::string_view name) const {
    CardToken* token = FindCardToken(name);
    if (token == nullptr) return false;
    for (const TokenSlot& slot : tokenSlots_) {
        if (TokenOnSprite(slot.sprite.Get()) == token) return true;
    }
    return false;
}

// FinishDeal is reached by one of two ways: directly when there is no list or Run reports it
// finished, or from the completion callback when the list has to wait. Until then the card is not
// in cards_.
void Stack::Deal(Sprite* card) {
    if (card == nullptr) return;
    card->ClearDraggable();
    if (const SharedPtr<ActionList>& list = actions_[kDealActions]) {
        // The completion reaches the stack through its game: the game may go
        // (its table with it) while the list waits.
        const WeakHandle<Game> game(game_);
        const WeakHandle<Sprite> dealt(card);
        const bool finished = ActionList::Run(list, Context(layer_.Get(), card),
                                              [game, dealt, this](const SharedPtr<ActionList>&, Context, void*) {
                                                  if (game.Get() == nullptr) return;
                                                  // The card may have gone while the list waited;
                                                  // FinishDeal then gets null, adds nothing and still
                                                  // lets the turn go on.
                                                  FinishDeal(dealt.Get());
                                              });
        dealing = !finished;
        if (!finished) return;
    }
    FinishDeal(card);
}

void Stack::FinishDeal(Sprite* card) {
    // Cleared before the game is called, so that a new deal begun from there does not have its
    // flag overwritten on return.
    dealing = false;
    AddCard(card);
    if (card != nullptr) {
        game_->ContinueTurn(card);
    } else {
        game_->ContinueTurnAfterDeal();
    }
}

void Stack::RunComputerPlayActions(Sprite* card) { RunPlayActions(kComputerPlayActions, card); }
void Stack::RunPlayerPlayActions(Sprite* card) { RunPlayActions(kPlayerPlayActions, card); }
void Stack::RunCommonPlayActions(Sprite* card) { RunPlayActions(kCommonPlayActions, card); }

// Follows the pattern of Deal, with the playing flag held while the list waits. The weak game
// handle is tested before this is touched, because the stack may have gone along with its game.
void Stack::RunPlayActions(ActionListIndex index, Sprite* card) {
    if (const SharedPtr<ActionList>& list = actions_[index]) {
        const WeakHandle<Game> game(game_);
        const WeakHandle<Sprite> played(card);
        const bool finished = ActionList::Run(list, Context(layer_.Get(), card),
                                              [game, played, this](const SharedPtr<ActionList>&, Context, void*) {
                                                  if (game.Get() == nullptr) return;
                                                  FinishPlay(played.Get());
                                              });
        playing = !finished;
        if (!finished) return;
    }
    FinishPlay(card);
}

void Stack::FinishPlay(Sprite* card) {
    // Cleared before PlayCard for the same reason as in FinishDeal: the game must not find the
    // stack still busy with a play that has ended.
    playing = false;
    game_->PlayCard(card, this);
}

// The stack's own condition must hold first, and a stack without one takes nothing. If either
// match mode is kMatchAlways, the card's attributes are not consulted.
bool Stack::CanPlay(Game* game, Sprite* card) {
    if (!enabled_ || condition_ == nullptr || !condition_->Test(game, card, this)) return false;
    if (actionCondition_ == kMatchAlways || attributeCondition_ == kMatchAlways) return true;
    size_t attributes = 0;
    size_t passed = 0;
    for (size_t i = 0; card != nullptr && i < card->GetAttachedObjectCount(); ++i) {
        const AttachedObject* object = card->GetAttachedObject(i);
        if (object->GetType() != AttributeAttachmentType()) continue;
        const CardAttribute* attribute = AttributeOf(object);
        ++attributes;
        size_t effects = 0;
        size_t effectsPassed = 0;
        // An effect the attribute does not define is not counted, so it neither helps nor blocks.
        auto judge = [&](const CardEffect* effect) {
            if (effect == nullptr) return;
            ++effects;
            if (effect->TestCondition(game, card, this)) ++effectsPassed;
        };
        judge(attribute->activate);
        judge(attribute->place);
        for (const auto& [number, effect] : attribute->phases) judge(effect);
        judge(attribute->final);
        // An attribute passes when all its effects do, or under kMatchAny when at least one does.
        // With 1 of 3 effects passing it counts only under kMatchAny; with no effects, 0 equals 0
        // and it passes.
        if (effectsPassed == effects || (actionCondition_ == kMatchAny && effectsPassed > 0)) ++passed;
    }
    // A card without attributes passes as 0 of 0. If 2 of 3 attributes pass, the answer is true
    // under kMatchAny and false under kMatchAll.
    if (passed == attributes) return true;
    return attributeCondition_ == kMatchAny && passed > 0;
}

// The list is passed by reference and loses the triggers that trip, so each fires at most once
// until Reset.
void Stack::CheckTriggers() {
    CheckTriggerList(liveTriggers_, computer_.score, player_.score, game_, TopCard(), this, GetContext());
}

}  // namespace orvel::cards
