/*
 * Holds the fixed table of screen items and feeds it to the screen's element registry during
 * static initialisation. The initialiser of a constant at the end of the file starts the work: it
 * walks the table, then draws the attached-object types. Other code can read the same table
 * through the getter at any time.
 */
#include "framework/state/screenitems/screenitemtable.h"

#include "framework/scene/gridcontrol.h"
#include "framework/scene/radiogroup.h"
#include "framework/state/screenitems/creditsroll.h"
#include "framework/state/screenitems/displays.h"
#include "framework/state/screenitems/gametimedisplay.h"
#include "framework/state/screenitems/inventorydisplay.h"
#include "framework/state/screenitems/itemlistdisplay.h"
#include "framework/state/screenitems/leveldisplay.h"
#include "framework/state/screenitems/profiledisplay.h"
#include "framework/state/screenitems/screenitems.h"
#include "framework/state/screenitems/slider.h"

namespace orvel {

// A function-local static is built on the first call, so the table is complete even when another
// static initialiser asks for it before this file's own have run.
const std::vector<ScreenItemElement>& GetScreenItemElements() {
    // Table order.
    static const std::vector<ScreenItemElement> elements = {
        {"action_group", &screenitems::ApplyActionGroup, false},
        {"attribute_display", &screenitems::CreateAttributeDisplay, false},
        {"charges_display", &screenitems::CreateChargesDisplay, false},
        {"credits_roll", &screenitems::CreateCreditsRoll, false},
        {"game_time_display", &screenitems::CreateGameTimeDisplay, false},
        {"grid_control", &screenitems::CreateGridControl, false},
        {"inventory_display", &screenitems::CreateInventoryDisplay, false},
        {"item_list_display", &screenitems::CreateItemListDisplay, true},
        {"level_display", &screenitems::CreateLevelDisplay, false},
        {"popup_menu", &screenitems::ApplyPopupMenu, false},
        {"profile_display", &screenitems::CreateProfileDisplay, false},
        {"radio_group", &screenitems::CreateRadioGroup, false},
        {"slider", &screenitems::CreateSlider, false},
        {"token_display", &screenitems::CreateTokenDisplay, false},
    };
    return elements;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // The empty begin callback means the element is always taken.
    for (const ScreenItemElement& element : GetScreenItemElements())
        RegisterScreenElement(element.name, element.factory, {}, element.wait);
    // The items' attached-object types are taken here, at start-up, in this order.
    GameTimeDisplayAttachedType();
    GridControlAttachedType();
    // This getter keeps the type from its first call, so if other start-up code asked earlier, the
    // number was fixed then and this call changes nothing.
    SliderAttachedType();
}

// The comma expression runs the registration for its side effect and leaves true as the value.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
