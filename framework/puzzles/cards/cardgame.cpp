/*
 * Builds a card game from its element and ties its life to the table sprite. The game hangs on the
 * table through one attachment, whose detach callback deletes it, and on its cards through a
 * second, shared attachment that scales them, draws their backs and drops them from the lists when
 * they detach. Decks are made by cloning the base sprite once per card name, attaching the named
 * attributes and shuffling the clones into a stack. The finders at the end go back from a sprite
 * to its game or stack through these attachments.
 */
#include "framework/puzzles/cards/cardgame.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionset.h"
#include "framework/actions/referencestring.h"
#include "framework/core/randomstream.h"
#include "framework/core/requiredattribute.h"
#include "framework/core/easing.h"
#include "framework/core/wildcard.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/carddisplay.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/assessment.h"

namespace orvel::cards {

namespace {

using CV50::DebugLog;
using CV50::FormatArgs;

size_t gLiveGames = 0;

template <typename T>
const AttachedObject* FindAttached(const Sprite* sprite, int32_t type) {
    if (sprite == nullptr) return nullptr;
    for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i) {
        const AttachedObject* object = sprite->GetAttachedObject(i);
        if (object->GetType() == type) return object;
    }
    return nullptr;
}

// The cast is unchecked, so the type number must be the one under which a T was attached. A null
// sprite, or one without such an attachment, gives null.
template <typename T>
T* DataOf(const Sprite* sprite, int32_t type) {
    const AttachedObject* object = FindAttached<T>(sprite, type);
    return object != nullptr ? static_cast<T*>(object->GetData()) : nullptr;
}

bool Contains(const std::vector<Sprite*>& cards, const Sprite* card) {
    return card != nullptr && std::find(cards.begin(), cards.end(), card) != cards.end();
}

// Removes every occurrence and does nothing when the card is absent, so ForgetCard can run it on
// all three lists without knowing the owner.
void Erase(std::vector<Sprite*>& cards, const Sprite* card) {
    cards.erase(std::remove(cards.begin(), cards.end(), card), cards.end());
}

}  // namespace

Sprite* ResolveSprite(std::string_view text, const Context& context, Layer** outLayer) {
    // Cleared first, so the caller reads null rather than a stale layer when the text is empty.
    if (outLayer != nullptr) *outLayer = nullptr;
    if (text.empty()) return nullptr;
    return ObjectRef(text).Resolve(context, outLayer);
}

SharedPtr<ActionList> ResolveList(const XmlNode& element, const char* name, const Context& context) {
    const char* text = element.GetAttribute(name);
    if (text == nullptr || *text == '\0') return SharedPtr<ActionList>();
    return ActionListRef(text, false).Resolve(context);
}

StackType ParseStackType(std::string_view text) {
    // The position in this table is cast straight to StackType, so the order must match the
    // enumeration: "computer_deck", at index 3, becomes StackType(3). Text that matches no name
    // becomes a field stack.
    static const char* const kNames[] = {"common_deck",   "common_hand",   "common_discard",
                                         "computer_deck", "computer_hand", "computer_discard",
                                         "player_deck",   "player_hand",   "player_discard"};
    for (int32_t i = 0; i < 9; ++i) {
        if (text == kNames[i]) return StackType(i);
    }
    return kField;
}

// The number is allocated on the first call and kept for the program's run. Each kind has its own,
// which is what lets DataOf cast the attachment's data.
int32_t GameAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}
int32_t StackAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}
int32_t CardAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

// ---------------------------------------------------------------------------
// Score displays

ScoreDisplay::ScoreDisplay(XmlNode* element, const Context& context) {
    element->ReadUInt("max_value", maxValue_, 0);
    // A sprite is accepted only if its type matches the wanted role, which the static casts in
    // GetFlipbook and GetString rely on. A missing or unsuitable sprite leaves the earlier choice
    // alone.
    auto take = [&](const char* attribute, bool flipbook, bool string) {
        Sprite* sprite = ResolveSprite(element->GetAttributeOr(attribute, ""), context);
        if (sprite == nullptr) return;
        if (flipbook && sprite->GetTypeId() == sprites::Flipbook::TypeId()) flipbook_ = sprite;
        if (string && sprite->GetTypeId() == sprites::String::TypeId()) string_ = sprite;
    };
    // The general attribute is read first, so that "flipbook" and "string" can override it when
    // they name a suitable sprite.
    take("sprite", true, true);
    take("flipbook", true, false);
    take("string", false, true);
}

ScoreDisplay::ScoreDisplay(sprites::Flipbook* flipbook, sprites::String* string, uint32_t maxValue)
    : flipbook_(flipbook), string_(string), maxValue_(maxValue) {}

sprites::Flipbook* ScoreDisplay::GetFlipbook() const { return static_cast<sprites::Flipbook*>(flipbook_.Get()); }
sprites::String* ScoreDisplay::GetString() const { return static_cast<sprites::String*>(string_.Get()); }

// Maps the score in proportion onto the pages: 30 of 100 on 10 pages gives page 3, while 100 would
// give 10 and is held at the last page, 9. A zero maximum or an empty flipbook gives page 0 and
// avoids dividing by zero or wrapping pages - 1.
uint32_t ScoreDisplay::PageFor(uint32_t value, uint32_t maxValue, uint32_t pages) {
    if (maxValue == 0 || pages == 0) return 0;
    const float page = float(value) / float(maxValue) * float(pages);
    // Clamped as a float: a large score against a small maximum would overflow the conversion.
    if (page >= float(pages - 1)) return pages - 1;
    return uint32_t(page);
}

void ScoreDisplay::Update(uint32_t value) {
    if (sprites::Flipbook* flipbook = GetFlipbook()) {
        const uint32_t page = PageFor(value, maxValue_, flipbook->GetPageCount());
        // Starting playback only on a different page keeps repeated updates with the same score
        // from restarting it.
        if (page != flipbook->GetPage()) flipbook->PlayToPage(page, &EaseLinear, false, 128);
    }
    if (sprites::String* string = GetString()) {
        // The number replaces what the sprite's key shows (a placeholder such as "0"), not follows it.
        string->SetShowKeyText(false);
        string->SetNumber(value, u",", 3, 1);
    }
}

// ---------------------------------------------------------------------------
// Games

Game::Game(XmlNode* element, Layer* layer, Sprite* table, const Context& context) : layer_(layer), table_(table) {
    // The order below matters: making cards needs the shared attachment, the base sprite and the
    // layer, so the stacks, which fill their decks as they are read, come after all of these.
    ++gLiveGames;
    gameAttachment_ = AttachedObject::Create(GameAttachmentType(), std::string(), this);
    // The table is going: the game goes with it. Nothing captured, as the
    // callback's own record is destroyed before the game.
    gameAttachment_->SetDetachCallback([](Sprite*, const AttachedObject* object) {
        auto* game = static_cast<Game*>(object->GetData());
        game->gameAttachment_ = nullptr;
        AttachedObject::Destroy(const_cast<AttachedObject*>(object));
        delete game;
    });
    table->Attach(gameAttachment_);

    // One attachment serves all the cards and carries the game as its data, which is how
    // GameOfCard gets from a card to its game.
    cardAttachment_ = AttachedObject::Create(CardAttachmentType(), std::string(), this);
    cardAttachment_->SetDrawCallback([this](Sprite*, const AttachedObject*, SpriteDrawData& d) {
        // The up vector's length carries the size, so scaling it resizes the card without touching
        // the sprite's own settings.
        d.up = FloatPoint(d.up.x * scale_, d.up.y * scale_);
    });
    cardAttachment_->SetDrawAfterCallback([this](Sprite* card, const AttachedObject*, SpriteDrawData& d) {
        Sprite* back = back_.Get();
        // A draw scale of zero or less counts as face down; only then is the back drawn over the
        // card.
        if (back == nullptr || CardDrawScale(card) > 0.0f) return;
        DrawDisplayQuad(back, d.position, FloatPoint(-d.up.x, -d.up.y), FloatPoint(), d.color);
    });
    // Shared by every card: a card's detach only forgets the card; the game frees it.
    cardAttachment_->SetDetachCallback([this](Sprite* card, const AttachedObject*) {
        // The destructor detaches cards while walking the card lists. Without this flag ForgetCard
        // would erase from the list being walked and invalidate the loop.
        if (!destroying_) ForgetCard(card);
    });

    const char* base = ReadRequiredAttribute(*element, "base");
    base_ = ResolveSprite(base, context);
    back_ = ResolveSprite(element->GetAttributeOr("back", ""), context);
    element->ReadFloat("scale", scale_, 1.0f);
    element->ReadBool("reclaim_cards", reclaimCards_, false);
    element->ReadBool("drag_cards", dragCards_, true);

    // Paired with the two release calls in the destructor.
    AcquireAttributeDisplays(context);
    AcquireTokenDisplays(context);

    if (XmlNode* child = element->FindChild("computer_display")) {
        computer_.display = std::make_unique<ScoreDisplay>(child, context);
    }
    if (XmlNode* child = element->FindChild("player_display")) {
        player_.display = std::make_unique<ScoreDisplay>(child, context);
    }
    computerTurnActions_ = ResolveList(*element, "computer_turn_actions", context);
    playerTurnActions_ = ResolveList(*element, "player_turn_actions", context);

    const Context tableContext(layer, nullptr);
    if (XmlNode* stacks = element->FindChild("stacks")) {
        for (XmlNode* child : stacks->Children()) {
            stacks_.push_back(std::make_unique<Stack>(this, child, tableContext));
            Stack* stack = stacks_.back().get();
            // Only the three deck types are filled here; stacks of other types get no cards from
            // this loop. If a deck type occurs twice, both stacks are filled and the pointer keeps
            // the later one.
            switch (stack->GetType()) {
                case kCommonDeck:
                    commonDeck_ = stack;
                    BuildDeck(stack, element->GetAttributeOr("common_deck", ""), commonCards_);
                    break;
                case kComputerDeck:
                    computerDeck_ = stack;
                    BuildDeck(stack, element->GetAttributeOr("computer_deck", ""), computerCards_);
                    break;
                case kPlayerDeck:
                    playerDeck_ = stack;
                    // The player's cards come from the profile's deck section, not from an
                    // attribute of the element like the other two decks.
                    BuildPlayerDeck(stack);
                    break;
                default: break;
            }
        }
    }
    if (XmlNode* triggers = element->FindChild("triggers")) {
        for (XmlNode* child : triggers->Children()) {
            if (CardTrigger* trigger = ReadCardTrigger(child, context)) triggers_.push_back(trigger);
        }
    }
    // The full list is kept apart from the live one, from which CheckTriggerList drops triggers as
    // they trip.
    liveTriggers_ = triggers_;
}

Game::~Game() {
    // Must be set before the first card is detached, as the shared detach callback reads it.
    destroying_ = true;
    stacks_.clear();
    for (std::vector<Sprite*>* list : {&commonCards_, &computerCards_, &playerCards_}) {
        for (Sprite* card : *list) card->Detach(cardAttachment_);
        list->clear();
    }
    // Only after the loop above has detached the cards, since they all point at this one
    // attachment.
    AttachedObject::Destroy(cardAttachment_);
    cardAttachment_ = nullptr;
    // When the table's detach callback deletes the game it has already cleared this pointer and
    // destroyed the attachment, so the block is skipped and nothing is freed twice.
    if (gameAttachment_ != nullptr) {
        // Deleted other than through the table: the attachment must not call back.
        gameAttachment_->SetDetachCallback({});
        if (Sprite* table = table_.Get()) table->Detach(gameAttachment_);
        AttachedObject::Destroy(gameAttachment_);
    }
    computer_.display.reset();
    player_.display.reset();
    ReleaseAttributeDisplays();
    ReleaseTokenDisplays();
    --gLiveGames;
}

bool Game::IsCommonCard(const Sprite* card) const { return Contains(commonCards_, card); }
bool Game::IsComputerCard(const Sprite* card) const { return Contains(computerCards_, card); }
bool Game::IsPlayerCard(const Sprite* card) const { return Contains(playerCards_, card); }

Stack* Game::FindStackOfCard(const Sprite* card) const {
    if (card == nullptr) return nullptr;
    for (const auto& stack : stacks_) {
        if (stack->Holds(card)) return stack.get();
    }
    // A card lifted out of its stack is held by none, so the stack its drag began from stands in.
    // The card itself is not compared: any card that no stack holds gets this answer.
    return dragOrigin_;
}

void Game::RefreshDisplays() {
    if (computer_.display) computer_.display->Update(computer_.score);
    if (player_.display) player_.display->Update(player_.score);
}

// Drops the game's pointers to the card, in the owner lists and in the stacks; the sprite itself
// is not destroyed.
void Game::ForgetCard(const Sprite* card) {
    Erase(commonCards_, card);
    Erase(computerCards_, card);
    Erase(playerCards_, card);
    // A card whose sprite goes must not stay in a stack.
    for (const auto& stack : stacks_) stack->ForgetCard(card);
}

Sprite* Game::MakeCard(std::string_view name) {
    // Base and layer are weak handles and may have gone since the game was made; then no card can
    // be made and the result is null.
    Sprite* base = base_.Get();
    Layer* layer = layer_.Get();
    if (base == nullptr || layer == nullptr) return nullptr;
    Sprite* card = base->Clone(layer->GetClock());
    if (card == nullptr) {
        DebugLog(FormatArgs("Warning: card_game base %s cannot be copied", base->GetName().c_str()));
        return nullptr;
    }
    AttachCard(card, name);
    return card;
}

void Game::AttachCard(Sprite* card, std::string_view name) {
    for (const std::string& attribute : FindCardData(name)) {
        // Attribute names that are not found are skipped, so a card may end up with fewer
        // attributes than its data lists, or with none.
        if (CardAttribute* found = FindCardAttribute(attribute)) found->AttachTo(card);
    }
    card->Attach(cardAttachment_);
    if (Layer* layer = layer_.Get()) {
        card->SetLayer(layer);
        layer->AddSprite(card, table_.Get());
    }
}

void Game::BuildDeck(Stack* stack, std::string_view deck, std::vector<Sprite*>& cards) {
    std::vector<Sprite*> made;
    if (const std::vector<std::string>* names = FindCardDeck(deck)) {
        for (const std::string& name : *names) {
            Sprite* card = MakeCard(name);
            // All cards clone the same base, so one failure ends the deck. The cards already made
            // are still shuffled in.
            if (card == nullptr) break;
            made.push_back(card);
            // Recorded as owned before the shuffle: this list decides whose card it is and lets
            // the destructor detach it, whichever stack it moves to later.
            cards.push_back(card);
        }
    }
    ShuffleIntoStack(stack, made);
}

void Game::BuildPlayerDeck(Stack* stack) {
    std::vector<Sprite*> made;
    // Without a deck section the stack simply stays empty.
    if (profilesections::CardDeck* deck = GetCardDeckSection()) {
        for (const std::string& name : deck->Cards()) {
            Sprite* card = MakeCard(name);
            if (card == nullptr) break;
            made.push_back(card);
            playerCards_.push_back(card);
        }
    }
    ShuffleIntoStack(stack, made);
}

void Game::ShuffleIntoStack(Stack* stack, std::vector<Sprite*>& cards) {
    const RandomStreamRef random(DefaultRandomStream());
    std::vector<Sprite*> shuffled;
    shuffled.reserve(cards.size());
    // Draws without replacement: each round moves one random card from those left, so no card is
    // lost or repeated. With three cards the index is taken modulo 3, then 2, then 1, and the loop
    // ends before a modulo by zero.
    while (!cards.empty()) {
        const size_t index = random() % cards.size();
        shuffled.push_back(cards[index]);
        cards.erase(cards.begin() + std::ptrdiff_t(index));
    }
    // The caller's vector comes back in the shuffled order, the order in which the cards are added
    // to the stack.
    cards = std::move(shuffled);
    if (stack == nullptr) return;
    for (Sprite* card : cards) stack->AddCard(card);
}

Game* FindGame(const Sprite* sprite) { return DataOf<Game>(sprite, GameAttachmentType()); }
Stack* FindStack(const Sprite* sprite) { return DataOf<Stack>(sprite, StackAttachmentType()); }
Game* GameOfCard(const Sprite* card) { return DataOf<Game>(card, CardAttachmentType()); }
size_t LiveGameCount() { return gLiveGames; }

bool HandleCardGameElement(XmlNode* element, Layer* layer) {
    const Context context(layer, nullptr);
    Layer* tableLayer = nullptr;
    Sprite* table = ResolveSprite(ReadRequiredAttribute(*element, "table"), context, &tableLayer);
    if (table == nullptr) {
        DebugLog(FormatArgs("Warning: card_game without its table in %s", layer->GetName().c_str()));
        return false;
    }
    // The pointer is not kept here because the constructor hands the game to the table, whose
    // detach callback deletes it. The layer in which the table was found is preferred over the one
    // being loaded, so cards are created beside their table.
    new Game(element, tableLayer != nullptr ? tableLayer : layer, table, context);
    return false;
}

}  // namespace orvel::cards
