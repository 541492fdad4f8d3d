// The card elements: the resource items of the game data, registered at
// static initialisation (card_game is in the screen-item table).
#include <string>

#include "framework/core/nodehandler.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/puzzles/cards/cardrules.h"
#include "framework/puzzles/cards/cardtokens.h"
#include "framework/scene/resourcelayer.h"
#include "framework/scene/screen.h"
#include "framework/state/resourceitems.h"

namespace orvel::cards {

namespace {

// The items that read their element once: the loader calls a handler once
// per element, as each answers that it is done.
template <void (*Read)(XmlNode*)>
bool Item(XmlNode* element, ResourceLayer*, LayerLoaderBase&, ElementStatePtr&) {
    Read(element);
    return false;
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    ResourceItemTable("card_attribute", &Item<&ReadCardAttribute>, false);
    ResourceItemTable("card_condition", &Item<&ReadCardConditionItem>, false);
    ResourceItemTable("card_data", &Item<&ReadCardData>, true);
    ResourceItemTable("card_deck", &Item<&ReadCardDeck>, true);
    ResourceItemTable("card_token", &Item<&ReadCardToken>, false);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::cards
