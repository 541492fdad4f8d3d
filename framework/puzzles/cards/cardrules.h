#pragma once
// The card game's rule data: card attributes, effects, conditions and
// triggers as the game data and the card_game element declare them, the
// global tables that own them until shutdown, the card and deck lists, the
// attribute attachments a card sprite carries and the display sprites they
// draw over it, and their evaluation: conditions tested, effects applied,
// triggers checked (cardeval.cpp). Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/xmlreader.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {

class ActionList;
class AttachedObject;
class Layer;
class Sprite;
class XmlNode;
struct Context;

namespace cards {

class Game;
class Stack;

enum EffectTarget : int32_t {
    kTargetComputer = 0,
    kTargetPlayer = 1,
    kTargetBoth = 2,
    kTargetMine = 3,
    kTargetOpponent = 4,
};

enum EffectType : int32_t {
    kEffectNothing = 0,
    kEffectScore = 1,
    kEffectSwap = 2,
    kEffectMatch = 3,
    kEffectModify = 4,
    kEffectCards = 5,
    kEffectTransfer = 6,
    kEffectReplace = 7,
    kEffectEnd = 8,
};

// The condition kinds, by element name; 0 for any other name.
enum ConditionKind : int32_t {
    kConditionNone = 0,
    kConditionAnd = 1,
    kConditionOr = 2,
    kConditionNot = 3,
    kConditionCard = 4,
    kConditionStack = 5,
    kConditionEmpty = 6,
    kConditionComputerCard = 7,
    kConditionPlayerCard = 8,
    kConditionCommonCard = 9,
    kConditionComputer = 10,
    kConditionPlayer = 11,
    kConditionToken = 12,
    kConditionSprite = 13,
    kConditionComputerScore = 14,
    kConditionPlayerScore = 15,
    kConditionPlaying = 16,
};

enum MatchMode : int32_t { kMatchAlways = 0, kMatchAny = 1, kMatchAll = 2 };

enum TriggerSide : int32_t { kSideComputer = 0, kSidePlayer = 1 };

struct CardCondition {
    // Whether the condition holds for the card (may be null) on the stack (may be null).
    bool Test(Game* game, Sprite* card, Stack* stack) const;
    // The stack the reference names when it is a stack of the same game, else the given one.
    Stack* ResolveStack(Stack* stack) const;

    int32_t kind = kConditionNone;
    std::string value;
    ObjectRef stack;
    // Owned by the condition table.
    std::vector<CardCondition*> children;
};

struct CardEffect {
    // Changes the game, the stack or the attachment's attribute, then runs the
    // card and stack actions; nothing when the condition fails.
    void Apply(Game* game, AttachedObject* attachment, Sprite* card, Stack* stack) const;
    // True without a condition.
    bool TestCondition(Game* game, Sprite* card, Stack* stack) const;

    bool score = false;  // the game's scores rather than the stack's
    int32_t target = kTargetBoth;
    int32_t type = kEffectNothing;
    std::string value;
    CardCondition* condition = nullptr;
    // A condition named before the game data declares it, looked up when tested.
    std::string conditionName;
    std::string cardActions;  // an action-list reference
    std::string stackActions;
};

struct CardTrigger {
    // Trips when its side's score reaches the value modifier applied to the
    // other side's; a trip applies the trip effect and runs trip_actions.
    bool Test(uint32_t computerScore, uint32_t playerScore, Game* game, Sprite* card, Stack* stack,
              const Context& context) const;

    int32_t side = kSideComputer;
    std::string value;
    CardEffect* trip = nullptr;
    SharedPtr<ActionList> tripActions;
};

class CardAttribute {
public:
    // Pushes a new attachment carrying this attribute onto the card; it draws
    // the display over the card and is destroyed when detached.
    void AttachTo(Sprite* card);

    // The steps ForEachCardAttribute runs: each applies one effect of the
    // attribute the attachment carries now. RunPhase answers the attribute's
    // next phase number above this one (0 when none), the others 0.
    static uint32_t RunActivate(uint32_t phase, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack);
    static uint32_t RunPlace(uint32_t phase, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack);
    static uint32_t RunFinal(uint32_t phase, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack);
    static uint32_t RunPhase(uint32_t phase, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack);

    std::string name;
    std::string display;
    CardEffect* activate = nullptr;
    CardEffect* place = nullptr;
    CardEffect* final = nullptr;
    std::map<uint32_t, CardEffect*> phases;
    // Set while card games exist; null once the sprite is gone.
    WeakHandle<Sprite> displaySprite;
    FloatPoint layerCentre;
    FloatPoint displayOffset;
};

int32_t AttributeAttachmentType();
// The attribute an attribute attachment carries; null for no attachment.
const CardAttribute* AttributeOf(const AttachedObject* attachment);

using AttributeStep = uint32_t (*)(uint32_t phase, Game* game, AttachedObject* attachment, Sprite* card, Stack* stack);
// Runs the step over the card's attribute attachments in order; the smallest
// non-zero answer, 0 when none.
uint32_t ForEachCardAttribute(Sprite* card, AttributeStep step, uint32_t phase, Game* game, Stack* stack);

// A score change under the side's modifiers: the change is taken in 64 bits,
// each modifier applied to it in order, and the result kept in 0..4294967295.
uint32_t ApplyScoreChange(uint32_t oldScore, uint32_t raw, const std::vector<ValueModifier<int32_t>>& modifiers);
// The other side's score once one side went from old to new: it gives what
// that side gains and receives what it loses, never below 0.
uint32_t TransferScore(uint32_t oldScore, uint32_t newScore, uint32_t other);
// Tests the live triggers in order and drops the ones that tripped.
void CheckTriggerList(std::vector<CardTrigger*>& live, uint32_t computerScore, uint32_t playerScore, Game* game,
                      Sprite* card, Stack* stack, const Context& context);

// Lookups by name; null for a name not defined.
CardAttribute* FindCardAttribute(std::string_view name);
CardEffect* FindCardEffect(std::string_view name);
CardCondition* FindCardCondition(std::string_view name);
// The deck's card names; null for a deck not defined.
const std::vector<std::string>* FindCardDeck(std::string_view name);
// The card's attribute names; a shared empty list for a card not defined.
const std::vector<std::string>& FindCardData(std::string_view name);

// Readers (the card_game element's children use them too).
CardEffect* ReadCardEffect(XmlNode* element);
// registerAs names the condition when the element has no "name" of its own.
CardCondition* ReadCardCondition(XmlNode* element, std::string_view registerAs = {});
CardTrigger* ReadCardTrigger(XmlNode* element, const Context& context);
int32_t ReadMatchMode(std::string_view text);

// The resource items' readers.
void ReadCardAttribute(XmlNode* element);
void ReadCardConditionItem(XmlNode* element);
void ReadCardData(XmlNode* element);
void ReadCardDeck(XmlNode* element);

bool HasCardAttribute(const Sprite* card, const CardAttribute* attribute);

// The display sprites' user count, shared by all games: the first user
// resolves every attribute's display in its context, the last one clears them.
void AcquireAttributeDisplays(const Context& context);
void ReleaseAttributeDisplays();
int32_t AttributeDisplayUsers();

// Objects replaced by a later definition of their name, kept until shutdown
// because stacks, effects and conditions may still point at them.
size_t RetiredRuleCount();

// The card's scale as drawn: its own run-time and XML scales times its game's.
float CardDrawScale(const Sprite* card);

}  // namespace cards
}  // namespace orvel
