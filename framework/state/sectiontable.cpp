// The profile section table: every section type of the program, registered in
// one block in record order. Its own file so that the section base stays below
// the kinds that derive from it.
#include "framework/state/assessment.h"
#include "framework/state/inventorysections.h"
#include "framework/state/itemlist.h"
#include "framework/state/levels.h"
#include "framework/state/profilesection.h"
#include "framework/state/sections.h"
#include "framework/state/spritesections.h"
#include "framework/state/tokensections.h"

namespace orvel {

namespace {

template <typename T>
void Register(const char* name) {
    T::typeId = RegisterProfileSection(name, &T::Create);
}

// Once, during static initialisation (README: Conventions, registration), in
// record order.
void RegisterElements() {
    Register<profilesections::CardDeck>("card_deck");
    Register<profilesections::QOLVAProfile>("QOLVAProfile");
    Register<profilesections::Charges>("charges");
    Register<profilesections::CurrentScreen>("current_screen");
    Register<profilesections::Flags>("flags");
    Register<profilesections::GameClock>("game_clock");
    Register<profilesections::HighScores>("high_scores");
    Register<profilesections::Hints>("hints");
    Register<profilesections::Inventory>("inventory");
    Register<profilesections::InventoryLimits>("inventory_limits");
    Register<profilesections::ItemList>("item_list");
    Register<profilesections::Levels>("levels");
    Register<profilesections::SpriteSet>("sprite_set");
    Register<profilesections::SpriteState>("sprite_state");
    Register<profilesections::Tokens>("tokens");
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
