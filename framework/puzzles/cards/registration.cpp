// The card elements: the resource items of the game data, registered at
// static initialisation, and the screen item card_game.
#include <string>

#include "framework/core/nodehandler.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/scene/resourcelayer.h"
#include "framework/state/screen.h"
#include "framework/state/resourceitems.h"
#include "framework/state/screenitems/screenitems.h"

namespace orvel::cards {

namespace {

// The items that read their element once: the loader calls a handler once
// per element, as each answers that it is done.
template <void (*Read)(XmlNode*)>
bool Item(XmlNode* element, ResourceLayer*, LayerLoaderBase&, ElementStatePtr&) {
    Read(element);
    return false;
}

// The card game keeps itself; the slot only marks the element's game made.
bool CreateCardGame(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    if (*slot != nullptr) return false;
    HandleCardGameElement(element, screen);
    *slot = element;
    return false;
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    ResourceItemTable("card_attribute", &Item<&ReadCardAttribute>, false);
    ResourceItemTable("card_condition", &Item<&ReadCardConditionItem>, false);
    ResourceItemTable("card_data", &Item<&ReadCardData>, true);
    ResourceItemTable("card_deck", &Item<&ReadCardDeck>, true);
    ResourceItemTable("card_token", &Item<&ReadCardToken>, false);
    RegisterScreenElement("card_game", &CreateCardGame, {}, true);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::cards
