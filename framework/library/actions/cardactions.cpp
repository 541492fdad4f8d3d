// The card game actions and conditions.
#include "framework/library/actions/cardactions.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/state/assessment.h"

namespace orvel::actions {

namespace {

// Connects card elements to the game and stack objects attached to sprites. Constructors only
// store references and value strings; these are resolved against the context at each run, so an
// element follows whatever its names refer to at that moment. Most of the actions make one call on
// the game or stack and are done. The token action and the two conditions also choose a branch,
// and they keep "no" apart from "could not be asked". The element names are bound to their classes
// during static initialisation, at the end.
cards::Game* GameAt(const ObjectRef& ref, const Context& context) { return cards::FindGame(ref.Resolve(context)); }

// The two stacks of a play when both are found and belong to one game.
bool PlayStacks(const ObjectRef& fromRef, const ObjectRef& toRef, const ObjectRef& gameRef, const Context& context,
                cards::Stack*& from, cards::Stack*& to) {
    Sprite* fromSprite = fromRef.Resolve(context);
    Sprite* toSprite = toRef.Resolve(context);
    if (!fromSprite || !toSprite) return false;
    const cards::Game* game = GameAt(gameRef, context);
    // The game may be null here. Then only sprites with a stack of their own are found, not cards
    // lying in a stack.
    from = StackOfSprite(fromSprite, game);
    to = StackOfSprite(toSprite, game);
    // The named game only helps to find the stacks. It is not compared with theirs, so callers
    // take the game from the stack.
    return from && to && from->GetGame() == to->GetGame();
}

}  // namespace

cards::Stack* StackOfSprite(const Sprite* sprite, const cards::Game* game) {
    // An attached stack comes first, so a sprite that has one is never looked up as a card.
    if (cards::Stack* stack = cards::FindStack(sprite)) return stack;
    return game ? game->FindStackOfCard(sprite) : nullptr;
}

StartCardGame::StartCardGame(XmlNode* element) : game_(RequiredAttribute(element, "game")) {}

int StartCardGame::Execute(const Context* context, void**) {
    if (cards::Game* game = GameAt(game_, Of(context))) game->Start();
    return kActionDone;
}

ResetCardGame::ResetCardGame(XmlNode* element) : game_(RequiredAttribute(element, "game")) {}

int ResetCardGame::Execute(const Context* context, void**) {
    if (cards::Game* game = GameAt(game_, Of(context))) game->RequestReset();
    return kActionDone;
}

PassTurn::PassTurn(XmlNode* element) : game_(RequiredAttribute(element, "game")) {}

int PassTurn::Execute(const Context* context, void**) {
    if (cards::Game* game = GameAt(game_, Of(context))) game->PassTurn();
    return kActionDone;
}

// The turn's allowance is used up unless end_turn says otherwise, also when there is no element.
PlayCard::PlayCard(XmlNode* element)
    : from_(Attr(element, "from_stack")),
      to_(Attr(element, "to_stack")),
      game_(Attr(element, "game")),
      endTurn_(element == nullptr || element->GetBool("end_turn", true)) {}

int PlayCard::Execute(const Context* context, void**) {
    cards::Stack* from = nullptr;
    cards::Stack* to = nullptr;
    // The pointers are set and share one game only when PlayStacks returns true, so from may be
    // used only behind this test.
    if (PlayStacks(from_, to_, game_, Of(context), from, to)) from->GetGame()->PlayCardFrom(from, to, endTurn_);
    return kActionDone;
}

AddCardToken::AddCardToken(XmlNode* element, bool add)
    : Conditional(element, true), stack_(Attr(element, "stack")), add_(add) {
    token_.Parse(RequiredAttribute(element, "token"));
}

int AddCardToken::Execute(const Context* context, void** state) {
    // A set state means the branch chosen earlier is still running. It is stepped on its own, so
    // the token is not added or removed a second time.
    if (*state) return StepChildRun(state);
    const Context& c = Of(context);
    // Unlike in play_card, the sprite must carry the stack itself; a card lying in a stack is not
    // traced back to it.
    cards::Stack* stack = cards::FindStack(stack_.Resolve(c));
    if (!stack) return kActionDone;
    const std::string token = token_.Evaluate(c);
    // The call's result picks the branch: a remove_card_token whose RemoveToken returns false
    // takes the false side.
    return RunBranch(add_ ? stack->AddToken(token) : stack->RemoveToken(token), &c, state);
}

ActivateCard::ActivateCard(XmlNode* element) : game_(RequiredAttribute(element, "game")) {}

int ActivateCard::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // The card comes from the context, not from an attribute, so the element has to run on the
    // card's own sprite.
    if (cards::Game* game = GameAt(game_, c)) game->ActivateCard(c.GetSprite());
    return kActionDone;
}

AddCard::AddCard(XmlNode* element) { card_.Parse(RequiredAttribute(element, "card")); }

int AddCard::Execute(const Context* context, void**) {
    // Without a deck section nothing is stored. Names are not compared with those present, so
    // adding one card twice appends two entries.
    if (profilesections::CardDeck* deck = GetCardDeckSection()) deck->Cards().push_back(card_.Evaluate(Of(context)));
    return kActionDone;
}

EndCardGame::EndCardGame(XmlNode* element) : game_(RequiredAttribute(element, "game")) {}

int EndCardGame::Execute(const Context* context, void**) {
    if (cards::Game* game = GameAt(game_, Of(context))) game->End();
    return kActionDone;
}

EnableCardStack::EnableCardStack(XmlNode* element, bool enable) : stack_(Attr(element, "stack")), enable_(enable) {}

int EnableCardStack::Execute(const Context* context, void**) {
    if (cards::Stack* stack = cards::FindStack(stack_.Resolve(Of(context)))) stack->SetEnabled(enable_);
    return kActionDone;
}

IfCanPlayCard::IfCanPlayCard(XmlNode* element)
    : SceneCondition(element),
      from_(Attr(element, "from_stack")),
      to_(Attr(element, "to_stack")),
      game_(Attr(element, "game")) {}

bool IfCanPlayCard::Test(const Context& context, bool& holds) {
    cards::Stack* from = nullptr;
    cards::Stack* to = nullptr;
    // Returning false leaves holds unset and means the question could not be asked, which differs
    // from a play the game forbids.
    if (!PlayStacks(from_, to_, game_, context, from, to)) return false;
    holds = from->GetGame()->CanPlayFrom(from, to);
    return true;
}

IfCardHasToken::IfCardHasToken(XmlNode* element) : SceneCondition(element), stack_(Attr(element, "stack")) {
    token_.Parse(RequiredAttribute(element, "token"));
}

bool IfCardHasToken::Test(const Context& context, bool& holds) {
    cards::Stack* stack = cards::FindStack(stack_.Resolve(context));
    // A missing stack is not the same as a missing token: only the latter returns true with holds
    // false.
    if (!stack) return false;
    holds = stack->HasToken(token_.Evaluate(context));
    return true;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("start_card_game", &CreateActionOf<StartCardGame>);
    RegisterAction("reset_card_game", &CreateActionOf<ResetCardGame>);
    RegisterAction("pass_turn", &CreateActionOf<PassTurn>);
    RegisterAction("play_card", &CreateActionOf<PlayCard>);
    // One class serves both names of a pair; the template's flag becomes the constructor's second
    // argument.
    RegisterAction("add_card_token", &CreatePairedAction<AddCardToken, true>);
    RegisterAction("remove_card_token", &CreatePairedAction<AddCardToken, false>);
    RegisterAction("activate_card", &CreateActionOf<ActivateCard>);
    RegisterAction("add_card", &CreateActionOf<AddCard>);
    RegisterAction("end_card_game", &CreateActionOf<EndCardGame>);
    RegisterAction("enable_card_stack", &CreatePairedAction<EnableCardStack, true>);
    RegisterAction("disable_card_stack", &CreatePairedAction<EnableCardStack, false>);
    RegisterAction("if_can_play_card", &CreateActionOf<IfCanPlayCard>);
    RegisterAction("if_card_has_token", &CreateActionOf<IfCardHasToken>);
}

// The comma expression runs the registration and then yields true, so initialising this constant
// is what registers the elements.
const bool gRegistered = (RegisterElements(), true);

}  // namespace
}  // namespace orvel::actions
