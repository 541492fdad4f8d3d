#pragma once
// The card game model: a card_game screen item builds one Game on its table
// sprite with its stacks, each on a sprite of its own. Cards are copies of
// the game's base sprite in the table's layer, carried from stack to stack;
// what a card is comes from its attribute attachments and from the deck
// list that made it. Here are the stacks (cardstack.cpp: their primitive
// operations, dealing and playing onto them, which card they take), the
// decks and their shuffle, the score displays and how stacks and cards draw
// and are hit; and the flow of a game (cardgame_play.cpp): starting, dealing,
// the turns of the player and the computer, plays and their resolution,
// dragging, passing, ending and resetting. Main thread only.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/context.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class ActionList;
class ActionSet;
class AttachedObject;
class Layer;
class Sprite;
class XmlNode;
namespace sprites {
class Flipbook;
class String;
}  // namespace sprites

namespace cards {

struct CardCondition;
struct CardTrigger;
class Game;

// Side times three plus kind (side: common 0, computer 1, player 2; kind: deck 0, hand 1, discard 2).
enum StackType : int32_t {
    kCommonDeck = 0,
    kCommonHand = 1,
    kCommonDiscard = 2,
    kComputerDeck = 3,
    kComputerHand = 4,
    kComputerDiscard = 5,
    kPlayerDeck = 6,
    kPlayerHand = 7,
    kPlayerDiscard = 8,
    kField = 9,
};

// The type text's number; field for any other text.
StackType ParseStackType(std::string_view text);

int32_t GameAttachmentType();
int32_t StackAttachmentType();
int32_t CardAttachmentType();

// A reference resolved in the context; an empty text names nothing (it would
// otherwise stand for the context's own sprite).
Sprite* ResolveSprite(std::string_view text, const Context& context, Layer** outLayer = nullptr);
// The list the attribute names; empty without the attribute or with an empty one.
SharedPtr<ActionList> ResolveList(const XmlNode& element, const char* name, const Context& context);

class ScoreDisplay {
public:
    // From a computer_display or player_display element: "flipbook" and
    // "string" name the sprites ("sprite" names either kind), "max_value".
    ScoreDisplay(XmlNode* element, const Context& context);
    ScoreDisplay(sprites::Flipbook* flipbook, sprites::String* string, uint32_t maxValue);

    // The flipbook plays to the value's page of max_value, the string shows
    // the value with its digits grouped by threes, in place of its key's text.
    void Update(uint32_t value);
    // The page a value gives a flipbook of that many pages.
    static uint32_t PageFor(uint32_t value, uint32_t maxValue, uint32_t pages);

    sprites::Flipbook* GetFlipbook() const;
    sprites::String* GetString() const;

private:
    WeakHandle<Sprite> flipbook_;
    WeakHandle<Sprite> string_;
    uint32_t maxValue_ = 0;
};

struct TokenSlot {
    std::string filter;
    WeakHandle<Sprite> sprite;
};

// One side's score, its modifiers and display.
struct SideScore {
    std::vector<ValueModifier<int32_t>> modifiers;
    uint32_t score = 0;
    std::unique_ptr<ScoreDisplay> display;
};

class Stack {
public:
    // Reads one child of the game's "stacks" element in the context of the table's layer.
    Stack(Game* game, XmlNode* element, const Context& context);
    // Detaches the stack attachment from the sprite; singletons placed here forget it.
    ~Stack();
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    StackType GetType() const { return type_; }
    bool IsAutoDeal() const { return autoDeal_; }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    Game* GetGame() const { return game_; }
    Sprite* GetSprite() const { return sprite_.Get(); }
    Layer* GetLayer() const { return layer_.Get(); }
    const std::deque<Sprite*>& GetCards() const { return cards_; }
    size_t Size() const { return cards_.size(); }
    bool Holds(const Sprite* card) const;

    Sprite* TopCard() const { return cards_.empty() ? nullptr : cards_.back(); }
    void AddCard(Sprite* card);
    // Takes the top card off (the caller owns it then): it leaves its draw
    // redirect and takes the stack sprite's place, scale, aspect and colour.
    Sprite* PopTop();
    // Puts the card at the bottom, shown only when the stack was empty; runs nothing.
    void ReturnCard(Sprite* card);
    // Forgets a card that is going away wherever it lies.
    void ForgetCard(const Sprite* card);
    bool HitTest(FloatPoint point) const;
    Context GetContext() const;
    void RefreshDisplays();
    void Reset();

    // Whether the stack takes the card: enabled, a condition that holds and
    // the card's attributes judged by the two match modes.
    bool CanPlay(Game* game, Sprite* card);
    // Deals the card in: deal_actions first (the dealing flag while they
    // wait), then the card goes on top and the game's turn goes on.
    void Deal(Sprite* card);
    // The play actions of a card played from that side; the play resolves
    // once they end (the playing flag while they wait).
    void RunComputerPlayActions(Sprite* card);
    void RunPlayerPlayActions(Sprite* card);
    void RunCommonPlayActions(Sprite* card);
    void CheckTriggers();

    bool AddToken(std::string_view name);
    bool RemoveToken(std::string_view name);
    bool HasToken(std::string_view name) const;

    SideScore& Computer() { return computer_; }
    SideScore& Player() { return player_; }
    CardCondition* GetCondition() const { return condition_; }
    std::vector<CardTrigger*>& LiveTriggers() { return liveTriggers_; }
    const SharedPtr<ActionSet>& GetActionSet() const { return actionSet_; }
    bool dealing = false;
    bool playing = false;

    enum ActionListIndex : int32_t {
        kDealActions,
        kDiscardActions,
        kCommonPlayActions,
        kComputerPlayActions,
        kPlayerPlayActions,
        kCommonActions,
        kComputerActions,
        kPlayerActions,
        kResetActions,
        kActionListCount,
    };
    static const char* const kActionListNames[kActionListCount];

private:
    void DrawTop();
    void RedirectCard(Sprite* card);
    void FinishDeal(Sprite* card);
    void RunPlayActions(ActionListIndex index, Sprite* card);
    void FinishPlay(Sprite* card);

    StackType type_ = kField;
    bool autoDeal_ = false;
    bool enabled_ = true;
    std::deque<Sprite*> cards_;
    WeakHandle<Layer> spriteLayer_;
    WeakHandle<Sprite> sprite_;
    Game* game_;
    WeakHandle<Layer> layer_;
    std::vector<TokenSlot> tokenSlots_;
    AttachedObject* attachment_ = nullptr;
    SideScore computer_;
    SideScore player_;
    CardCondition* condition_ = nullptr;
    int32_t actionCondition_ = 0;
    int32_t attributeCondition_ = 0;
    std::vector<CardTrigger*> liveTriggers_;
    std::vector<CardTrigger*> triggers_;
    SharedPtr<ActionList> actions_[kActionListCount];
    SharedPtr<ActionSet> actionSet_;
};

class Game : public Tracked {
public:
    // Builds the game on the table sprite (the game attachment then owns it):
    // its displays, stacks and shuffled decks.
    Game(XmlNode* element, Layer* layer, Sprite* table, const Context& context);
    // Deletes the stacks, takes the card attachment off every card and frees
    // it, and gives up the display sprites.
    ~Game() override;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    Layer* GetLayer() const { return layer_.Get(); }
    Sprite* GetTable() const { return table_.Get(); }
    Sprite* GetBase() const { return base_.Get(); }
    float GetScale() const { return scale_; }
    Context GetContext() const { return Context(layer_.Get(), table_.Get()); }
    const std::vector<std::unique_ptr<Stack>>& GetStacks() const { return stacks_; }
    Stack* GetCommonDeck() const { return commonDeck_; }
    Stack* GetComputerDeck() const { return computerDeck_; }
    Stack* GetPlayerDeck() const { return playerDeck_; }
    const std::vector<Sprite*>& GetCommonCards() const { return commonCards_; }
    const std::vector<Sprite*>& GetComputerCards() const { return computerCards_; }
    const std::vector<Sprite*>& GetPlayerCards() const { return playerCards_; }
    bool IsCommonCard(const Sprite* card) const;
    bool IsComputerCard(const Sprite* card) const;
    bool IsPlayerCard(const Sprite* card) const;
    bool IsComputerTurn() const { return turnState_ == 1; }
    bool IsPlayerTurn() const { return turnState_ == 2; }
    int32_t GetTurnState() const { return turnState_; }
    void SetTurnState(int32_t state) { turnState_ = state; }
    void End() { turnState_ = 3; }
    bool IsEnded() const { return turnState_ == 3; }
    void RequestReset() { resetRequested_ = true; }
    bool IsResetRequested() const { return resetRequested_; }
    uint32_t GetPlaysLeft() const { return playsLeft_; }
    void SetPlaysLeft(uint32_t plays) { playsLeft_ = plays < 1 ? 1 : plays; }
    Stack* GetDragOrigin() const { return dragOrigin_; }
    void SetDragOrigin(Stack* stack) { dragOrigin_ = stack; }
    SideScore& Computer() { return computer_; }
    SideScore& Player() { return player_; }
    std::vector<CardTrigger*>& LiveTriggers() { return liveTriggers_; }
    uint32_t pendingDeals = 0;
    uint32_t playsInFlight = 0;

    // The flow of a game. Start deals and gives the player the first turn;
    // PassTurn ends the current play with one play left; ActivateCard applies
    // the activate effects of the card's attributes on its stack.
    void Start();
    void PassTurn();
    void ActivateCard(Sprite* card);
    // Plays the source's top card onto the target: nothing while every play
    // left is in flight; a refused card goes back. A play that does not count
    // leaves the plays left as they were.
    void PlayCardFrom(Stack* source, Stack* target, bool counts);
    bool CanPlayFrom(Stack* source, Stack* target);
    // Deals into every empty auto_deal stack from its deck; the cards dealt.
    uint32_t Deal();
    // After a deal (card set) or a play: once no deal waits, the turn actions
    // run and the computer plays on its turn.
    void ContinueTurn(Sprite* card);
    // The resolution of a play: effects, phases, destination, scores and triggers.
    void PlayCard(Sprite* card, Stack* target);
    void EndPlay();
    // The computer's play: the first hand card some field takes, else (once)
    // every hand card activated and another try, else the play ends. Nested
    // requests wait for the outermost call's loop, which hands the rest to the
    // next tick after kMaxComputerPlaysPerCall.
    void ComputerPlay(bool mayActivate);
    void Reset();
    // Makes the player's hand cards draggable while the player may play, and
    // every other top card not draggable.
    void UpdateDragging(bool allow);
    void OnCardPicked(Sprite* card);
    void OnCardDropped(Sprite* card);
    void CheckTriggers();
    static constexpr uint32_t kMaxComputerPlaysPerCall = 1000;

    // The first stack holding the card, else the drag origin; null for a null card.
    Stack* FindStackOfCard(const Sprite* card) const;
    void RefreshDisplays();
    // Makes the deck's cards and shuffles them into the stack.
    void BuildDeck(Stack* stack, std::string_view deck, std::vector<Sprite*>& cards);
    // Attaches the card's attributes and the game's card attachment and puts
    // the card into the table's layer right after the table.
    void AttachCard(Sprite* card, std::string_view name);
    void ShuffleIntoStack(Stack* stack, std::vector<Sprite*>& cards);

private:
    friend class Stack;
    void ForgetCard(const Sprite* card);
    void BuildPlayerDeck(Stack* stack);
    Sprite* MakeCard(std::string_view name);
    void ComputerPlayOnce(bool mayActivate);
    void RunComputerLoop();
    void ContinueTurnAfterDeal();

    WeakHandle<Layer> layer_;
    WeakHandle<Sprite> table_;
    AttachedObject* gameAttachment_ = nullptr;
    AttachedObject* cardAttachment_ = nullptr;
    WeakHandle<Sprite> base_;
    WeakHandle<Sprite> back_;
    float scale_ = 1.0f;
    std::vector<Sprite*> commonCards_;
    std::vector<Sprite*> computerCards_;
    std::vector<Sprite*> playerCards_;
    SideScore computer_;
    SideScore player_;
    std::vector<CardTrigger*> liveTriggers_;
    std::vector<CardTrigger*> triggers_;
    std::vector<std::unique_ptr<Stack>> stacks_;
    Stack* commonDeck_ = nullptr;
    Stack* computerDeck_ = nullptr;
    Stack* playerDeck_ = nullptr;
    bool reclaimCards_ = false;
    bool dragCards_ = true;
    Stack* dragOrigin_ = nullptr;
    int32_t turnState_ = 0;
    uint32_t playsLeft_ = 1;
    bool resetRequested_ = false;
    SharedPtr<ActionList> computerTurnActions_;
    SharedPtr<ActionList> playerTurnActions_;
    bool destroying_ = false;
    // The computer's play requests waiting for the loop of the outermost call.
    std::deque<bool> computerQueue_;
    bool inComputerLoop_ = false;
    bool computerTickScheduled_ = false;
    bool warnedComputerPlays_ = false;
};

// The game whose game attachment is on the sprite, or null.
Game* FindGame(const Sprite* sprite);
// The stack whose stack attachment is on the sprite, or null.
Stack* FindStack(const Sprite* sprite);
// The game whose card attachment the card carries, or null.
Game* GameOfCard(const Sprite* card);
// Games alive (tests, diagnostics).
size_t LiveGameCount();

// The card_game screen element's handler: builds the game on the sprite
// "table" names; answers false either way (the game reads its own children).
bool HandleCardGameElement(XmlNode* element, Layer* layer);

}  // namespace cards
}  // namespace orvel
