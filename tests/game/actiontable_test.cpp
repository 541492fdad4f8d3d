// The action elements as the game program links them: every name of the
// action and library families is registered in the factory table and builds
// its class (the framework's objects reach the program through its OBJECT
// library), with its base (sprite action, conditional or plain action) and,
// for the names that share a class, the flag each sets.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "framework/actions/action.h"
#include "framework/actions/actionlist.h"
#include "framework/library/actions/attach.h"
#include "framework/library/actions/bindings.h"
#include "framework/library/actions/conditional.h"
#include "framework/library/actions/fades.h"
#include "framework/library/actions/flipbookload.h"
#include "framework/library/actions/layerfades.h"
#include "framework/library/actions/movement.h"
#include "framework/library/actions/particles.h"
#include "framework/library/actions/inputactions.h"
#include "framework/library/actions/screenflow.h"
#include "framework/library/actions/spriteaction.h"
#include "framework/library/actions/spritesets.h"
#include "framework/library/actions/airtrafficactions.h"
#include "framework/library/actions/applicationactions.h"
#include "framework/library/actions/assessmentactions.h"
#include "framework/library/actions/brainfuck.h"
#include "framework/library/actions/cardactions.h"
#include "framework/library/actions/characteraudio.h"
#include "framework/library/actions/combomatchactions.h"
#include "framework/library/actions/flow.h"
#include "framework/library/actions/gameclock.h"
#include "framework/library/actions/gridcombo.h"
#include "framework/library/actions/hintactions.h"
#include "framework/library/actions/hookactions.h"
#include "framework/library/actions/inventoryactions.h"
#include "framework/library/actions/layerstackactions.h"
#include "framework/library/actions/levelactions.h"
#include "framework/library/actions/pointeractions.h"
#include "framework/library/actions/profileactions.h"
#include "framework/library/actions/profileconditions.h"
#include "framework/library/actions/puzzlehooks.h"
#include "framework/library/actions/savedstate.h"
#include "framework/library/actions/sceneconditions.h"
#include "framework/library/actions/screenswitch.h"
#include "framework/library/actions/setbindings.h"
#include "framework/library/actions/spriteproperty.h"
#include "framework/library/actions/stateconditions.h"
#include "framework/library/actions/textflipbook.h"
#include "framework/library/actions/timedlist.h"
#include "framework/library/actions/tokenactions.h"
#include "framework/library/actions/visibility.h"
#include "framework/library/actions/waits.h"
#include "tests/framework/library/elementnames.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel {
namespace {

using namespace actions;

// Checks the action factory table against lists of expected element names, first by lookup and
// then by building an action from a bare element for each name. The row table pairs a name with a
// class test, a base and a flag reader, and the second test walks it, collecting names and
// counting bases. The collected names, joined with those of the other subsystems, must then equal
// the whole factory table. The last test covers near misses, which must be absent from the table
// and be dropped by an action list. Parsed documents are shared state, released after each element
// or list has been examined.
TEST(GameActionTable, RegistersTheFamilies) {
    // Taken by reference, so the lookups run on the live table that registration filled, not on a
    // copy.
    const ActionFactoryMap& table = ActionFactoryTable();
    size_t registered = 0;
    // This list is a separate, shorter one than the rows further down. Here a name only has to be
    // found; nothing is built from it.
    for (std::string_view name : test::kElementNames) {
        // EXPECT rather than ASSERT, so one run reports each missing name instead of stopping at
        // the first.
        EXPECT_EQ(table.count(name), 1u) << name;
        // Adds 1 for a registered name and 0 for a missing one.
        registered += table.count(name);
    }
    // Guards the list as well as the table: if a name were dropped from the list, the loop would
    // still pass, but the sum would be 69.
    EXPECT_EQ(registered, 70u);
}

// The kind of base a row expects. kSprite and kConditional are each checked with a cast to that
// base, while kAction means that both casts fail, so a plain action needs no test of its own.
enum class Base { kAction, kSprite, kConditional };

// Turns a class into an ordinary function, so that tests for different classes share one pointer
// type and fit in one column of the row table.
template <typename T>
bool Is(Action* a) {
    // The cast goes by the object's real type and gives null on a mismatch. It also succeeds for a
    // class derived from T, so a row proves "is a T", not "is exactly T".
    return dynamic_cast<T*>(a) != nullptr;
}

// Fills the flag column of rows that have no flag to compare. It never looks at the action, and
// its -1 lies outside the 0 and 1 of the real readers, so a row that pairs it with an expected 0
// or 1 fails.
int NoFlag(Action*) { return -1; }

// The whole table: every name of the action and library families, its class, its base and its pair flag.
int FlagActivateEmitter(Action* a) { return static_cast<actions::ActivateEmitter*>(a)->IsActivating() ? 1 : 0; }
// Like the other readers here, it uses static_cast, which checks nothing at run time, so the
// action passed in must be of the named class; the row's isClass column has to name the same
// class. It gives 1 for add_card_token and 0 for remove_card_token, and both rows are
// conditionals.
int FlagAddCardToken(Action* a) { return static_cast<actions::AddCardToken*>(a)->IsAdding() ? 1 : 0; }
// The partner of add_charges is registered as remove_charages, and that spelling is the one that
// must give 0. Both names build a conditional, unlike the token pair below.
int FlagAddCharges(Action* a) { return static_cast<actions::AddCharges*>(a)->IsAdding() ? 1 : 0; }
// Gives 1 for add_tokens and 0 for remove_tokens. These are plain actions, so for tokens only the
// flag tells adding from removing, and neither name can be used as a condition.
int FlagAddTokens(Action* a) { return static_cast<actions::AddTokens*>(a)->IsAdding() ? 1 : 0; }
// block_hit_test gives 1 and unblock_hit_test gives 0. If both names were registered with the same
// setting, the class test would still pass and only this value would differ.
int FlagBlockHitTest(Action* a) { return static_cast<actions::BlockHitTest*>(a)->IsBlocking() ? 1 : 0; }
// Read for block_pointer (1) and unblock_pointer (0). The similar block_mouse builds a class of
// its own and has no flag, so it must not be given this reader.
int FlagBlockPointer(Action* a) { return static_cast<actions::BlockPointer*>(a)->IsBlocking() ? 1 : 0; }
// One class both applies and drops the queue: commit_flag_queue gives 1 and clear_flag_queue gives
// 0. queue_flag is a separate class without a flag.
int FlagCommitFlagQueue(Action* a) { return static_cast<actions::CommitFlagQueue*>(a)->IsCommitting() ? 1 : 0; }
// Serves enable and disable only. enable_set and disable_set are two separate classes, so their
// rows use NoFlag and rely on the class test.
int FlagEnable(Action* a) { return static_cast<actions::Enable*>(a)->IsEnabling() ? 1 : 0; }
// enable_card_stack gives 1 and disable_card_stack gives 0. The class is unrelated to Enable as
// far as the rows go, so each needs its own reader.
int FlagEnableCardStack(Action* a) { return static_cast<actions::EnableCardStack*>(a)->IsEnabling() ? 1 : 0; }
// enable_navigation_link gives 1 and disable_navigation_link gives 0; as with the card stack, the
// flag is what tells the two rows apart.
int FlagEnableNavigationLink(Action* a) { return static_cast<actions::EnableNavigationLink*>(a)->IsEnabling() ? 1 : 0; }
// float_top_layer gives 1 and unfloat_top_layer gives 0. Locking is done differently:
// lock_top_layer and unlock_top_layer are two classes, so they have no flag to read.
int FlagFloatTopLayer(Action* a) { return static_cast<actions::FloatTopLayer*>(a)->IsFloating() ? 1 : 0; }
// The flag follows the muting, not the sound: mute_audio gives 1 and unmute_audio gives 0.
int FlagMuteAudio(Action* a) { return static_cast<actions::MuteAudio*>(a)->IsMuting() ? 1 : 0; }
// The flag is a direction here: next_inventory_page gives 1 and previous_inventory_page gives 0,
// although both build a class named for the forward move.
int FlagNextInventoryPage(Action* a) { return static_cast<actions::NextInventoryPage*>(a)->IsForward() ? 1 : 0; }
// save_inventory_page gives 1 and restore_inventory_page gives 0, so restoring is the same class
// with its flag cleared.
int FlagSaveInventoryPage(Action* a) { return static_cast<actions::SaveInventoryPage*>(a)->IsSaving() ? 1 : 0; }
// save_sprite_set gives 1 and restore_sprite_set gives 0. The create and destroy names for sprite
// sets have classes of their own and are not read here.
int FlagSaveSpriteSet(Action* a) { return static_cast<actions::SaveSpriteSet*>(a)->IsSaving() ? 1 : 0; }
// save_state gives 1 and restore_state gives 0. Not every save and restore pair works this way:
// save_screen and restore_screen build two different classes.
int FlagSaveState(Action* a) { return static_cast<actions::SaveState*>(a)->IsSaving() ? 1 : 0; }
// set_flag gives 1 and clear_flag gives 0. This pair takes effect through its own class, separate
// from the queue names read by FlagCommitFlagQueue.
int FlagSetFlag(Action* a) { return static_cast<actions::SetFlag*>(a)->IsSetting() ? 1 : 0; }
// The two names share no prefix that shows the pairing: set_fullscreen gives 1 and set_windowed
// gives 0.
int FlagSetFullScreen(Action* a) { return static_cast<actions::SetFullScreen*>(a)->IsFullScreen() ? 1 : 0; }
// set_layer_flag gives 1 and clear_layer_flag gives 0. The class differs from SetFlag, so the two
// readers cannot be swapped even though both call IsSetting.
int FlagSetLayerFlag(Action* a) { return static_cast<actions::SetLayerFlag*>(a)->IsSetting() ? 1 : 0; }
// Another pair that the names do not reveal: set_letterbox gives 1, and stretch_display builds the
// same class with the flag at 0.
int FlagSetLetterbox(Action* a) { return static_cast<actions::SetLetterbox*>(a)->IsLetterbox() ? 1 : 0; }
// set_solid_glow gives 1 and set_outer_glow gives 0. set_glow is a class of its own, so its row
// carries NoFlag.
int FlagSetSolidGlow(Action* a) { return static_cast<actions::SetSolidGlow*>(a)->IsSolid() ? 1 : 0; }
// show gives 1 and hide gives 0. The names for layers and sets, such as show_layer and hide_set,
// each have a separate class and are told apart by the class test alone.
int FlagShow(Action* a) { return static_cast<actions::Show*>(a)->IsShowing() ? 1 : 0; }
// show_all_sprites gives 1 and hide_all_sprites gives 0, from one class that is distinct from
// Show.
int FlagShowAllSprites(Action* a) { return static_cast<actions::ShowAllSprites*>(a)->IsShowing() ? 1 : 0; }
// show_character gives 1 and hide_character gives 0. Adding a character is a different class,
// which has no flag.
int FlagShowCharacter(Action* a) { return static_cast<actions::ShowCharacter*>(a)->IsShowing() ? 1 : 0; }

// What one registered name must produce. The rows are filled by position, so a change in the order
// of these fields means changing each row as well.
struct FullRow {
    // Used three ways: as the tag of the element that is parsed, as the trace text on a failure,
    // and as the key compared with the table. It has to match the registered spelling exactly,
    // even where that looks odd.
    const char* name;
    // Called without a null check, so each row must supply a function. The class it names must be
    // the one that the flag reader casts to.
    bool (*isClass)(Action*);
    // Compared with both casts, so a class that gained a second base would fail its row even if
    // the expected one were still there.
    Base base;
    // Also called unconditionally; a row without a flag passes NoFlag, not null.
    int (*flag)(Action*);
    // An int instead of a bool so that it can hold the -1 of NoFlag next to 0 and 1.
    int expectedFlag;
};

// The order of rows has no effect on the checks, because names are gathered in a set. A new name
// needs its row here, an entry in the shared list of all names, and higher totals in the test
// below; a new sprite action or conditional raises that count too. Two pairs share a class without
// a flag: delayed_actions with run_delayed_actions, and if_profile_active with
// if_profile_selected. For those, the rows prove the class only.
const FullRow kFullRows[] = {
    {"activate_card", &Is<actions::ActivateCard>, Base::kAction, &NoFlag, -1},
    {"activate_emitter", &Is<actions::ActivateEmitter>, Base::kAction, &FlagActivateEmitter, 1},
    {"activate_listener", &Is<actions::ActivateGestureListener>, Base::kAction, &NoFlag, -1},
    {"activate_particlesystem", &Is<actions::ActivateParticleSystem>, Base::kAction, &NoFlag, -1},
    {"activate_profile", &Is<actions::ActivateProfile>, Base::kAction, &NoFlag, -1},
    {"add_award", &Is<actions::AddAward>, Base::kAction, &NoFlag, -1},
    {"add_card", &Is<actions::AddCard>, Base::kAction, &NoFlag, -1},
    {"add_card_token", &Is<actions::AddCardToken>, Base::kConditional, &FlagAddCardToken, 1},
    {"add_character", &Is<actions::AddCharacter>, Base::kAction, &NoFlag, -1},
    {"add_charges", &Is<actions::AddCharges>, Base::kConditional, &FlagAddCharges, 1},
    {"add_combo_match", &Is<actions::AddComboMatch>, Base::kConditional, &NoFlag, -1},
    {"add_hint", &Is<actions::AddHint>, Base::kConditional, &NoFlag, -1},
    {"add_inventory_item", &Is<actions::AddInventoryItem>, Base::kAction, &NoFlag, -1},
    {"add_number_sequence", &Is<actions::AddNumberSequence>, Base::kAction, &NoFlag, -1},
    {"add_particlesystem", &Is<actions::AddParticleSystem>, Base::kAction, &NoFlag, -1},
    {"add_screen", &Is<actions::AddScreen>, Base::kAction, &NoFlag, -1},
    {"add_to_sprite_set", &Is<actions::AddToSpriteSet>, Base::kAction, &NoFlag, -1},
    {"add_tokens", &Is<actions::AddTokens>, Base::kAction, &FlagAddTokens, 1},
    {"add_word_recall", &Is<actions::AddWordRecall>, Base::kAction, &NoFlag, -1},
    {"advance_action_sequence", &Is<actions::AdvanceActionSequence>, Base::kAction, &NoFlag, -1},
    {"advance_combo_match_puzzle", &Is<actions::AdvanceComboMatchPuzzle>, Base::kAction, &NoFlag, -1},
    {"advance_towers_of_london", &Is<actions::AdvanceTowersOfLondon>, Base::kConditional, &NoFlag, -1},
    {"apply_gesture", &Is<actions::ApplyGesture>, Base::kAction, &NoFlag, -1},
    {"attach_attribute_bar", &Is<actions::AttachAttributeBar>, Base::kAction, &NoFlag, -1},
    {"attach_attribute_listener", &Is<actions::AttachAttributeListener>, Base::kAction, &NoFlag, -1},
    {"attach_control", &Is<actions::AttachControl>, Base::kAction, &NoFlag, -1},
    {"attach_emitter", &Is<actions::AttachEmitter>, Base::kAction, &NoFlag, -1},
    {"attach_filter", &Is<actions::AttachFilter>, Base::kAction, &NoFlag, -1},
    {"attach_flipbook", &Is<actions::AttachFlipbook>, Base::kAction, &NoFlag, -1},
    {"attach_in_layer_filter", &Is<actions::AttachInLayerFilter>, Base::kAction, &NoFlag, -1},
    {"attach_modifier", &Is<actions::AttachModifier>, Base::kAction, &NoFlag, -1},
    {"attach_sprite", &Is<actions::AttachSprite>, Base::kAction, &NoFlag, -1},
    {"attach_transformer", &Is<actions::AttachTransformer>, Base::kAction, &NoFlag, -1},
    {"bind_action_list", &Is<actions::BindActionList>, Base::kAction, &NoFlag, -1},
    {"bind_layer", &Is<actions::BindLayer>, Base::kAction, &NoFlag, -1},
    {"bind_modifier", &Is<actions::BindModifier>, Base::kAction, &NoFlag, -1},
    {"bind_sprite", &Is<actions::BindSprite>, Base::kAction, &NoFlag, -1},
    {"bind_sprite_set", &Is<actions::BindSpriteSet>, Base::kAction, &NoFlag, -1},
    {"block_hit_test", &Is<actions::BlockHitTest>, Base::kAction, &FlagBlockHitTest, 1},
    {"block_mouse", &Is<actions::BlockMouse>, Base::kAction, &NoFlag, -1},
    {"block_pointer", &Is<actions::BlockPointer>, Base::kAction, &FlagBlockPointer, 1},
    {"brainfuck", &Is<actions::Brainfuck>, Base::kAction, &NoFlag, -1},
    {"break_combo", &Is<actions::BreakCombo>, Base::kAction, &NoFlag, -1},
    {"cache_cursor", &Is<actions::CacheCursor>, Base::kAction, &NoFlag, -1},
    {"cache_object", &Is<actions::CacheObject>, Base::kAction, &NoFlag, -1},
    {"cache_screen", &Is<actions::CacheScreen>, Base::kAction, &NoFlag, -1},
    {"cancel_drag", &Is<actions::CancelDrag>, Base::kAction, &NoFlag, -1},
    {"character_anim", &Is<actions::CharacterAnim>, Base::kAction, &NoFlag, -1},
    {"character_physics", &Is<actions::CharacterPhysics>, Base::kAction, &NoFlag, -1},
    {"chase_cursor", &Is<actions::ChaseCursor>, Base::kAction, &NoFlag, -1},
    {"check_solve_state", &Is<actions::CheckSolveState>, Base::kAction, &NoFlag, -1},
    {"clear_all_charges", &Is<actions::ClearAllCharges>, Base::kAction, &NoFlag, -1},
    {"clear_charges", &Is<actions::ClearCharges>, Base::kAction, &NoFlag, -1},
    {"clear_flag", &Is<actions::SetFlag>, Base::kAction, &FlagSetFlag, 0},
    {"clear_flag_queue", &Is<actions::CommitFlagQueue>, Base::kAction, &FlagCommitFlagQueue, 0},
    {"clear_layer_flag", &Is<actions::SetLayerFlag>, Base::kAction, &FlagSetLayerFlag, 0},
    {"combo_event", &Is<actions::ComboEvent>, Base::kAction, &NoFlag, -1},
    {"commit_flag_queue", &Is<actions::CommitFlagQueue>, Base::kAction, &FlagCommitFlagQueue, 1},
    {"complete_level", &Is<actions::CompleteLevel>, Base::kAction, &NoFlag, -1},
    {"complete_word_recall_trial", &Is<actions::CompleteWordRecallTrial>, Base::kAction, &NoFlag, -1},
    {"compress_profile_slots", &Is<actions::CompressProfileSlots>, Base::kAction, &NoFlag, -1},
    {"copy_sprite", &Is<actions::CopySprite>, Base::kAction, &NoFlag, -1},
    {"create_sprite_set", &Is<actions::CreateSpriteSet>, Base::kAction, &NoFlag, -1},
    {"deactivate_emitter", &Is<actions::ActivateEmitter>, Base::kAction, &FlagActivateEmitter, 0},
    {"deactivate_particlesystem", &Is<actions::DeactivateParticleSystem>, Base::kAction, &NoFlag, -1},
    {"decorate_string", &Is<actions::DecorateString>, Base::kAction, &NoFlag, -1},
    {"delay", &Is<actions::Delay>, Base::kAction, &NoFlag, -1},
    {"delayed_actions", &Is<actions::RunDelayedActions>, Base::kAction, &NoFlag, -1},
    {"delete_profile", &Is<actions::DeleteProfile>, Base::kAction, &NoFlag, -1},
    {"destroy_sprite_set", &Is<actions::DestroySpriteSet>, Base::kAction, &NoFlag, -1},
    {"detach_object", &Is<actions::DetachObject>, Base::kAction, &NoFlag, -1},
    {"disable", &Is<actions::Enable>, Base::kAction, &FlagEnable, 0},
    {"disable_card_stack", &Is<actions::EnableCardStack>, Base::kAction, &FlagEnableCardStack, 0},
    {"disable_navigation_link", &Is<actions::EnableNavigationLink>, Base::kAction, &FlagEnableNavigationLink, 0},
    {"disable_set", &Is<actions::DisableSet>, Base::kAction, &NoFlag, -1},
    {"drag", &Is<actions::Drag>, Base::kAction, &NoFlag, -1},
    {"draw_with_layer", &Is<actions::DrawWithLayer>, Base::kAction, &NoFlag, -1},
    {"enable", &Is<actions::Enable>, Base::kAction, &FlagEnable, 1},
    {"enable_card_stack", &Is<actions::EnableCardStack>, Base::kAction, &FlagEnableCardStack, 1},
    {"enable_navigation_link", &Is<actions::EnableNavigationLink>, Base::kAction, &FlagEnableNavigationLink, 1},
    {"enable_set", &Is<actions::EnableSet>, Base::kAction, &NoFlag, -1},
    {"end_card_game", &Is<actions::EndCardGame>, Base::kAction, &NoFlag, -1},
    {"exit_game", &Is<actions::ExitGame>, Base::kAction, &NoFlag, -1},
    {"fade_alpha", &Is<actions::FadeAlpha>, Base::kSprite, &NoFlag, -1},
    {"fade_angle", &Is<actions::FadeAngle>, Base::kSprite, &NoFlag, -1},
    {"fade_aspect", &Is<actions::FadeAspect>, Base::kSprite, &NoFlag, -1},
    {"fade_attribute", &Is<actions::FadeAttribute>, Base::kSprite, &NoFlag, -1},
    {"fade_background_rate", &Is<actions::FadeBackgroundRate>, Base::kAction, &NoFlag, -1},
    {"fade_color", &Is<actions::FadeColor>, Base::kSprite, &NoFlag, -1},
    {"fade_flipbook_rate", &Is<actions::FadeFlipbookRate>, Base::kSprite, &NoFlag, -1},
    {"fade_glow", &Is<actions::FadeGlow>, Base::kSprite, &NoFlag, -1},
    {"fade_layer_background", &Is<actions::FadeLayerBackground>, Base::kAction, &NoFlag, -1},
    {"fade_layer_color", &Is<actions::FadeLayerColor>, Base::kAction, &NoFlag, -1},
    {"fade_layer_foreground", &Is<actions::FadeLayerForeground>, Base::kAction, &NoFlag, -1},
    {"fade_scale", &Is<actions::FadeScale>, Base::kSprite, &NoFlag, -1},
    {"find_item", &Is<actions::FindItem>, Base::kAction, &NoFlag, -1},
    {"float_top_layer", &Is<actions::FloatTopLayer>, Base::kAction, &FlagFloatTopLayer, 1},
    {"freeze_game_clock", &Is<actions::FreezeGameClock>, Base::kAction, &NoFlag, -1},
    {"goto", &Is<actions::Goto>, Base::kAction, &NoFlag, -1},
    {"hide", &Is<actions::Show>, Base::kAction, &FlagShow, 0},
    {"hide_all_sprites", &Is<actions::ShowAllSprites>, Base::kAction, &FlagShowAllSprites, 0},
    {"hide_character", &Is<actions::ShowCharacter>, Base::kAction, &FlagShowCharacter, 0},
    {"hide_layer", &Is<actions::HideLayer>, Base::kAction, &NoFlag, -1},
    {"hide_set", &Is<actions::HideSet>, Base::kAction, &NoFlag, -1},
    {"hint_item", &Is<actions::HintItem>, Base::kAction, &NoFlag, -1},
    {"hint_sprite", &Is<actions::HintSprite>, Base::kAction, &NoFlag, -1},
    {"hook_check_solve_state", &Is<actions::HookCheckSolveState>, Base::kAction, &NoFlag, -1},
    {"if_can_add_inventory_item", &Is<actions::IfCanAddInventoryItem>, Base::kConditional, &NoFlag, -1},
    {"if_can_play_card", &Is<actions::IfCanPlayCard>, Base::kConditional, &NoFlag, -1},
    {"if_can_walk", &Is<actions::IfCanWalk>, Base::kConditional, &NoFlag, -1},
    {"if_card_has_token", &Is<actions::IfCardHasToken>, Base::kConditional, &NoFlag, -1},
    {"if_cursor_mode", &Is<actions::IfCursorMode>, Base::kConditional, &NoFlag, -1},
    {"if_enabled", &Is<actions::IfEnabled>, Base::kConditional, &NoFlag, -1},
    {"if_exists", &Is<actions::IfExists>, Base::kConditional, &NoFlag, -1},
    {"if_flag", &Is<actions::IfFlag>, Base::kConditional, &NoFlag, -1},
    {"if_flipbook_mode", &Is<actions::IfFlipbookMode>, Base::kConditional, &NoFlag, -1},
    {"if_found_all_in_view", &Is<actions::IfFoundAllInView>, Base::kConditional, &NoFlag, -1},
    {"if_found_item", &Is<actions::IfFoundItem>, Base::kConditional, &NoFlag, -1},
    {"if_fullscreen", &Is<actions::IfFullScreen>, Base::kConditional, &NoFlag, -1},
    {"if_grid_has_move", &Is<actions::IfGridHasMove>, Base::kConditional, &NoFlag, -1},
    {"if_has_attached_object", &Is<actions::IfHasAttachedObject>, Base::kConditional, &NoFlag, -1},
    {"if_has_attribute", &Is<actions::IfHasAttribute>, Base::kConditional, &NoFlag, -1},
    {"if_has_award", &Is<actions::IfHasAward>, Base::kConditional, &NoFlag, -1},
    {"if_has_charges", &Is<actions::IfHasCharges>, Base::kConditional, &NoFlag, -1},
    {"if_has_glow", &Is<actions::IfHasGlow>, Base::kConditional, &NoFlag, -1},
    {"if_has_inventory_item", &Is<actions::IfHasInventoryItem>, Base::kConditional, &NoFlag, -1},
    {"if_has_locked_layer", &Is<actions::IfHasLockedLayer>, Base::kConditional, &NoFlag, -1},
    {"if_has_price_modifier", &Is<actions::IfHasPriceModifier>, Base::kConditional, &NoFlag, -1},
    {"if_has_profile", &Is<actions::IfHasProfile>, Base::kConditional, &NoFlag, -1},
    {"if_has_text", &Is<actions::IfHasText>, Base::kConditional, &NoFlag, -1},
    {"if_has_tokens", &Is<actions::IfHasTokens>, Base::kConditional, &NoFlag, -1},
    {"if_has_transformation", &Is<actions::IfHasTransformation>, Base::kConditional, &NoFlag, -1},
    {"if_has_word_recall", &Is<actions::IfHasWordRecall>, Base::kConditional, &NoFlag, -1},
    {"if_layer_cached", &Is<actions::IfLayerCached>, Base::kConditional, &NoFlag, -1},
    {"if_layer_exists", &Is<actions::IfLayerExists>, Base::kConditional, &NoFlag, -1},
    {"if_layer_flag", &Is<actions::IfLayerFlag>, Base::kConditional, &NoFlag, -1},
    {"if_letterbox", &Is<actions::IfLetterbox>, Base::kConditional, &NoFlag, -1},
    {"if_level_complete", &Is<actions::IfLevelComplete>, Base::kConditional, &NoFlag, -1},
    {"if_muted", &Is<actions::IfMuted>, Base::kConditional, &NoFlag, -1},
    {"if_name_matches", &Is<actions::IfNameMatches>, Base::kConditional, &NoFlag, -1},
    {"if_pointer_over", &Is<actions::IfPointerOver>, Base::kConditional, &NoFlag, -1},
    {"if_profile_active", &Is<actions::IfProfileIndex>, Base::kConditional, &NoFlag, -1},
    {"if_profile_selected", &Is<actions::IfProfileIndex>, Base::kConditional, &NoFlag, -1},
    {"if_progress_unsaved", &Is<actions::IfProgressUnsaved>, Base::kConditional, &NoFlag, -1},
    {"if_same_angle", &Is<actions::IfSameAngle>, Base::kConditional, &NoFlag, -1},
    {"if_sprite_angle", &Is<actions::IfSpriteAngle>, Base::kConditional, &NoFlag, -1},
    {"if_sprite_equals", &Is<actions::IfSpriteEquals>, Base::kConditional, &NoFlag, -1},
    {"if_sprite_over", &Is<actions::IfSpriteOver>, Base::kConditional, &NoFlag, -1},
    {"if_sprite_set_has_sprites", &Is<actions::IfSpriteSetHasSprites>, Base::kConditional, &NoFlag, -1},
    {"if_string_letter", &Is<actions::IfStringLetter>, Base::kConditional, &NoFlag, -1},
    {"if_supports_letterbox", &Is<actions::IfSupportsLetterbox>, Base::kConditional, &NoFlag, -1},
    {"if_visible", &Is<actions::IfVisible>, Base::kConditional, &NoFlag, -1},
    {"if_window_size", &Is<actions::IfWindowSize>, Base::kConditional, &NoFlag, -1},
    {"limit_to_cursor_mode", &Is<actions::LimitToCursorMode>, Base::kAction, &NoFlag, -1},
    {"load_profile", &Is<actions::LoadProfile>, Base::kAction, &NoFlag, -1},
    {"load_screen", &Is<actions::LoadScreen>, Base::kAction, &NoFlag, -1},
    {"lock_step", &Is<actions::LockStep>, Base::kAction, &NoFlag, -1},
    {"lock_top_layer", &Is<actions::LockTopLayer>, Base::kAction, &NoFlag, -1},
    {"mark_tokens", &Is<actions::MarkTokens>, Base::kAction, &NoFlag, -1},
    {"modify_inventory_item_price", &Is<actions::ModifyInventoryItemPrice>, Base::kAction, &NoFlag, -1},
    {"move_in_grid", &Is<actions::MoveInGrid>, Base::kAction, &NoFlag, -1},
    {"move_to", &Is<actions::MoveTo>, Base::kSprite, &NoFlag, -1},
    {"mute_audio", &Is<actions::MuteAudio>, Base::kAction, &FlagMuteAudio, 1},
    {"new_profile", &Is<actions::NewProfile>, Base::kAction, &NoFlag, -1},
    {"next_credit", &Is<actions::NextCredits>, Base::kAction, &NoFlag, -1},
    {"next_inventory_page", &Is<actions::NextInventoryPage>, Base::kAction, &FlagNextInventoryPage, 1},
    {"no_op", &Is<actions::NoOp>, Base::kAction, &NoFlag, -1},
    {"occupy_space", &Is<actions::OccupySpace>, Base::kAction, &NoFlag, -1},
    {"open_url", &Is<actions::OpenUrl>, Base::kAction, &NoFlag, -1},
    {"pass_turn", &Is<actions::PassTurn>, Base::kAction, &NoFlag, -1},
    {"pause", &Is<actions::Pause>, Base::kAction, &NoFlag, -1},
    {"pause_game_clock", &Is<actions::PauseGameClock>, Base::kAction, &NoFlag, -1},
    {"play_background_to_page", &Is<actions::PlayBackgroundToPage>, Base::kAction, &NoFlag, -1},
    {"play_card", &Is<actions::PlayCard>, Base::kAction, &NoFlag, -1},
    {"play_flipbook", &Is<actions::PlayFlipbook>, Base::kSprite, &NoFlag, -1},
    {"play_screen_sequence", &Is<actions::PlayScreenSequence>, Base::kAction, &NoFlag, -1},
    {"play_to_page", &Is<actions::PlayToPage>, Base::kSprite, &NoFlag, -1},
    {"play_wave", &Is<actions::PlayWaveAction>, Base::kAction, &NoFlag, -1},
    {"previous_inventory_page", &Is<actions::NextInventoryPage>, Base::kAction, &FlagNextInventoryPage, 0},
    {"purge_object_cache", &Is<actions::PurgeObjectCache>, Base::kAction, &NoFlag, -1},
    {"queue_action_list", &Is<actions::QueueActionList>, Base::kAction, &NoFlag, -1},
    {"queue_bound_action_list", &Is<actions::QueueBoundActionList>, Base::kAction, &NoFlag, -1},
    {"queue_delayed_actions", &Is<actions::QueueDelayedActions>, Base::kAction, &NoFlag, -1},
    {"queue_flag", &Is<actions::QueueFlag>, Base::kAction, &NoFlag, -1},
    {"queue_inventory_action_list", &Is<actions::QueueInventoryActionList>, Base::kConditional, &NoFlag, -1},
    {"random_actions", &Is<actions::RandomActions>, Base::kAction, &NoFlag, -1},
    {"record_symbol_coding_answer", &Is<actions::RecordSymbolCodingAnswer>, Base::kAction, &NoFlag, -1},
    {"record_towers_answer", &Is<actions::RecordTowersAnswer>, Base::kAction, &NoFlag, -1},
    {"remove_card_token", &Is<actions::AddCardToken>, Base::kConditional, &FlagAddCardToken, 0},
    {"remove_charages", &Is<actions::AddCharges>, Base::kConditional, &FlagAddCharges, 0},
    {"remove_from_sprite_set", &Is<actions::RemoveFromSpriteSet>, Base::kAction, &NoFlag, -1},
    {"remove_inventory_item", &Is<actions::RemoveInventoryItem>, Base::kAction, &NoFlag, -1},
    {"remove_layer", &Is<actions::RemoveLayer>, Base::kAction, &NoFlag, -1},
    {"remove_loading_screen", &Is<actions::RemoveLoadingScreen>, Base::kAction, &NoFlag, -1},
    {"remove_tokens", &Is<actions::AddTokens>, Base::kAction, &FlagAddTokens, 0},
    {"remove_top_layer", &Is<actions::RemoveTopLayer>, Base::kAction, &NoFlag, -1},
    {"rename_binding", &Is<actions::RenameBinding>, Base::kAction, &NoFlag, -1},
    {"rename_profile", &Is<actions::RenameProfile>, Base::kAction, &NoFlag, -1},
    {"replace_inventory_item", &Is<actions::ReplaceInventoryItem>, Base::kAction, &NoFlag, -1},
    {"reseed", &Is<actions::Reseed>, Base::kAction, &NoFlag, -1},
    {"reset_card_game", &Is<actions::ResetCardGame>, Base::kAction, &NoFlag, -1},
    {"reset_game_clock", &Is<actions::ResetGameClock>, Base::kAction, &NoFlag, -1},
    {"reset_profile", &Is<actions::ResetProfile>, Base::kAction, &NoFlag, -1},
    {"reset_tokens_to_mark", &Is<actions::ResetTokensToMark>, Base::kAction, &NoFlag, -1},
    {"restore_cursor_mode", &Is<actions::RestoreCursorMode>, Base::kAction, &NoFlag, -1},
    {"restore_inventory_page", &Is<actions::SaveInventoryPage>, Base::kAction, &FlagSaveInventoryPage, 0},
    {"restore_item_limit", &Is<actions::RestoreItemLimit>, Base::kAction, &NoFlag, -1},
    {"restore_screen", &Is<actions::RestoreScreen>, Base::kAction, &NoFlag, -1},
    {"restore_sprite_set", &Is<actions::SaveSpriteSet>, Base::kAction, &FlagSaveSpriteSet, 0},
    {"restore_state", &Is<actions::SaveState>, Base::kAction, &FlagSaveState, 0},
    {"resume", &Is<actions::Resume>, Base::kAction, &NoFlag, -1},
    {"resume_game_clock", &Is<actions::ResumeGameClock>, Base::kAction, &NoFlag, -1},
    {"rotate_side_match_piece", &Is<actions::RotateSideMatchPiece>, Base::kAction, &NoFlag, -1},
    {"run_action_list", &Is<actions::RunActionList>, Base::kAction, &NoFlag, -1},
    {"run_delayed_actions", &Is<actions::RunDelayedActions>, Base::kAction, &NoFlag, -1},
    {"run_sprite_action_list", &Is<actions::RunSpriteActionList>, Base::kSprite, &NoFlag, -1},
    {"save_inventory_page", &Is<actions::SaveInventoryPage>, Base::kAction, &FlagSaveInventoryPage, 1},
    {"save_profile", &Is<actions::SaveProfile>, Base::kAction, &NoFlag, -1},
    {"save_screen", &Is<actions::SaveScreen>, Base::kAction, &NoFlag, -1},
    {"save_sprite_set", &Is<actions::SaveSpriteSet>, Base::kAction, &FlagSaveSpriteSet, 1},
    {"save_state", &Is<actions::SaveState>, Base::kAction, &FlagSaveState, 1},
    {"select", &Is<actions::Select>, Base::kAction, &NoFlag, -1},
    {"select_level", &Is<actions::SelectLevel>, Base::kAction, &NoFlag, -1},
    {"select_plane", &Is<actions::SelectPlane>, Base::kAction, &NoFlag, -1},
    {"select_profile", &Is<actions::SelectProfile>, Base::kAction, &NoFlag, -1},
    {"set_action_set", &Is<actions::SetActionSet>, Base::kAction, &NoFlag, -1},
    {"set_alpha", &Is<actions::SetAlpha>, Base::kAction, &NoFlag, -1},
    {"set_angle", &Is<actions::SetAngle>, Base::kAction, &NoFlag, -1},
    {"set_aspect", &Is<actions::SetAspect>, Base::kAction, &NoFlag, -1},
    {"set_attribute", &Is<actions::SetAttribute>, Base::kAction, &NoFlag, -1},
    {"set_background", &Is<actions::SetBackground>, Base::kAction, &NoFlag, -1},
    {"set_background_frame", &Is<actions::SetBackgroundFrame>, Base::kAction, &NoFlag, -1},
    {"set_background_mode", &Is<actions::SetBackgroundMode>, Base::kAction, &NoFlag, -1},
    {"set_background_page", &Is<actions::SetBackgroundPage>, Base::kAction, &NoFlag, -1},
    {"set_background_rate", &Is<actions::SetBackgroundRate>, Base::kAction, &NoFlag, -1},
    {"set_button_click", &Is<actions::SetButtonClick>, Base::kAction, &NoFlag, -1},
    {"set_color", &Is<actions::SetColor>, Base::kAction, &NoFlag, -1},
    {"set_combo_actions", &Is<actions::SetComboActions>, Base::kAction, &NoFlag, -1},
    {"set_combo_broke_actions", &Is<actions::SetComboBrokeActions>, Base::kAction, &NoFlag, -1},
    {"set_control_group", &Is<actions::SetControlGroup>, Base::kAction, &NoFlag, -1},
    {"set_crash_status", &Is<actions::SetCrashStatus>, Base::kAction, &NoFlag, -1},
    {"set_current_screen", &Is<actions::SetCurrentScreen>, Base::kAction, &NoFlag, -1},
    {"set_cursor_enabled", &Is<actions::SetCursorEnabled>, Base::kAction, &NoFlag, -1},
    {"set_cursor_glow", &Is<actions::SetCursorGlow>, Base::kAction, &NoFlag, -1},
    {"set_cursor_mode", &Is<actions::SetCursorMode>, Base::kAction, &NoFlag, -1},
    {"set_default_click", &Is<actions::SetDefaultClick>, Base::kAction, &NoFlag, -1},
    {"set_drag_button", &Is<actions::SetDragButton>, Base::kAction, &NoFlag, -1},
    {"set_draggable", &Is<actions::SetDraggable>, Base::kAction, &NoFlag, -1},
    {"set_drop_targets", &Is<actions::SetDropTargets>, Base::kAction, &NoFlag, -1},
    {"set_enter_actions", &Is<actions::SetEnterActions>, Base::kAction, &NoFlag, -1},
    {"set_escape_actions", &Is<actions::SetEscapeActions>, Base::kAction, &NoFlag, -1},
    {"set_exit_request_actions", &Is<actions::SetExitRequestActions>, Base::kAction, &NoFlag, -1},
    {"set_flag", &Is<actions::SetFlag>, Base::kAction, &FlagSetFlag, 1},
    {"set_flipbook", &Is<actions::SetFlipbook>, Base::kAction, &NoFlag, -1},
    {"set_flipbook_mode", &Is<actions::SetFlipbookMode>, Base::kAction, &NoFlag, -1},
    {"set_flipbook_page", &Is<actions::SetFlipbookPage>, Base::kAction, &NoFlag, -1},
    {"set_flipbook_rate", &Is<actions::SetFlipbookRate>, Base::kAction, &NoFlag, -1},
    {"set_fullscreen", &Is<actions::SetFullScreen>, Base::kAction, &FlagSetFullScreen, 1},
    {"set_gain_focus_actions", &Is<actions::SetGainFocusActions>, Base::kAction, &NoFlag, -1},
    {"set_game_clock_time", &Is<actions::SetGameClockTime>, Base::kAction, &NoFlag, -1},
    {"set_game_mode", &Is<actions::SetGameMode>, Base::kAction, &NoFlag, -1},
    {"set_glow", &Is<actions::SetGlow>, Base::kAction, &NoFlag, -1},
    {"set_hints", &Is<actions::SetHints>, Base::kAction, &NoFlag, -1},
    {"set_item_limit", &Is<actions::SetItemLimit>, Base::kAction, &NoFlag, -1},
    {"set_keyboard_focus", &Is<actions::SetKeyboardFocus>, Base::kAction, &NoFlag, -1},
    {"set_layer_background", &Is<actions::SetLayerBackground>, Base::kAction, &NoFlag, -1},
    {"set_layer_color", &Is<actions::SetLayerColor>, Base::kAction, &NoFlag, -1},
    {"set_layer_flag", &Is<actions::SetLayerFlag>, Base::kAction, &FlagSetLayerFlag, 1},
    {"set_layer_foreground", &Is<actions::SetLayerForeground>, Base::kAction, &NoFlag, -1},
    {"set_layer_name", &Is<actions::SetLayerName>, Base::kAction, &NoFlag, -1},
    {"set_letterbox", &Is<actions::SetLetterbox>, Base::kAction, &FlagSetLetterbox, 1},
    {"set_level_layer", &Is<actions::SetLevelLayer>, Base::kAction, &NoFlag, -1},
    {"set_level_string", &Is<actions::SetLevelString>, Base::kAction, &NoFlag, -1},
    {"set_loading_screen", &Is<actions::SetLoadingScreen>, Base::kAction, &NoFlag, -1},
    {"set_lost_focus_actions", &Is<actions::SetLostFocusActions>, Base::kAction, &NoFlag, -1},
    {"set_max_charges", &Is<actions::SetMaxCharges>, Base::kAction, &NoFlag, -1},
    {"set_missed_key_actions", &Is<actions::SetMissedKeyActions>, Base::kAction, &NoFlag, -1},
    {"set_name", &Is<actions::SetName>, Base::kAction, &NoFlag, -1},
    {"set_next_screen", &Is<actions::SetNextScreen>, Base::kAction, &NoFlag, -1},
    {"set_number_charges", &Is<actions::SetNumberCharges>, Base::kAction, &NoFlag, -1},
    {"set_number_tokens", &Is<actions::SetNumberTokens>, Base::kAction, &NoFlag, -1},
    {"set_outer_glow", &Is<actions::SetSolidGlow>, Base::kAction, &FlagSetSolidGlow, 0},
    {"set_particlesystem_pos", &Is<actions::SetParticleSystemPos>, Base::kAction, &NoFlag, -1},
    {"set_pickup_cursor", &Is<actions::SetPickupCursor>, Base::kAction, &NoFlag, -1},
    {"set_plane_quadrant", &Is<actions::SetPlaneQuadrant>, Base::kAction, &NoFlag, -1},
    {"set_profile_name", &Is<actions::SetProfileName>, Base::kAction, &NoFlag, -1},
    {"set_save_problem_string", &Is<actions::SetSaveProblemString>, Base::kAction, &NoFlag, -1},
    {"set_scale", &Is<actions::SetScale>, Base::kAction, &NoFlag, -1},
    {"set_scale_to_bounds", &Is<actions::SetScaleToBounds>, Base::kAction, &NoFlag, -1},
    {"set_screen", &Is<actions::SetScreen>, Base::kAction, &NoFlag, -1},
    {"set_solid_glow", &Is<actions::SetSolidGlow>, Base::kAction, &FlagSetSolidGlow, 1},
    {"set_solve_actions", &Is<actions::SetSolveActions>, Base::kAction, &NoFlag, -1},
    {"set_solve_display", &Is<actions::SetSolveDisplay>, Base::kAction, &NoFlag, -1},
    {"set_sprite", &Is<actions::SetSprite>, Base::kAction, &NoFlag, -1},
    {"set_string", &Is<actions::SetString>, Base::kAction, &NoFlag, -1},
    {"set_string_alignment", &Is<actions::SetStringAlignment>, Base::kAction, &NoFlag, -1},
    {"set_string_letter", &Is<actions::SetStringLetter>, Base::kAction, &NoFlag, -1},
    {"set_subject_data", &Is<actions::SetSubjectData>, Base::kAction, &NoFlag, -1},
    {"set_temp_cursor_mode", &Is<actions::SetTempCursorMode>, Base::kAction, &NoFlag, -1},
    {"set_token_drops", &Is<actions::SetTokenDrops>, Base::kAction, &NoFlag, -1},
    {"set_total_planes", &Is<actions::SetTotalPlanes>, Base::kAction, &NoFlag, -1},
    {"set_towers_of_london", &Is<actions::SetTowersOfLondon>, Base::kAction, &NoFlag, -1},
    {"set_towers_of_london_string", &Is<actions::SetTowersOfLondonString>, Base::kAction, &NoFlag, -1},
    {"set_update_hint_actions", &Is<actions::SetUpdateHintActions>, Base::kAction, &NoFlag, -1},
    {"set_version_string", &Is<actions::SetVersionString>, Base::kAction, &NoFlag, -1},
    {"set_volume", &Is<actions::SetVolume>, Base::kAction, &NoFlag, -1},
    {"set_window_size", &Is<actions::SetWindowSize>, Base::kAction, &NoFlag, -1},
    {"set_windowed", &Is<actions::SetFullScreen>, Base::kAction, &FlagSetFullScreen, 0},
    {"set_word_recall_count", &Is<actions::SetWordRecallCount>, Base::kConditional, &NoFlag, -1},
    {"show", &Is<actions::Show>, Base::kAction, &FlagShow, 1},
    {"show_all_sprites", &Is<actions::ShowAllSprites>, Base::kAction, &FlagShowAllSprites, 1},
    {"show_character", &Is<actions::ShowCharacter>, Base::kAction, &FlagShowCharacter, 1},
    {"show_layer", &Is<actions::ShowLayer>, Base::kAction, &NoFlag, -1},
    {"show_set", &Is<actions::ShowSet>, Base::kAction, &NoFlag, -1},
    {"snap_to_cursor", &Is<actions::SnapToCursor>, Base::kAction, &NoFlag, -1},
    {"spawn_plane", &Is<actions::SpawnPlane>, Base::kAction, &NoFlag, -1},
    {"spend_tokens", &Is<actions::SpendTokens>, Base::kAction, &NoFlag, -1},
    {"start_action_sequence", &Is<actions::StartActionSequence>, Base::kAction, &NoFlag, -1},
    {"start_card_game", &Is<actions::StartCardGame>, Base::kAction, &NoFlag, -1},
    {"start_credits", &Is<actions::StartCredits>, Base::kAction, &NoFlag, -1},
    {"start_game_clock", &Is<actions::StartGameClock>, Base::kAction, &NoFlag, -1},
    {"start_level", &Is<actions::StartLevel>, Base::kAction, &NoFlag, -1},
    {"stop_action_sequence", &Is<actions::StopActionSequence>, Base::kAction, &NoFlag, -1},
    {"stop_credits", &Is<actions::StopCredits>, Base::kAction, &NoFlag, -1},
    {"stop_game_clock", &Is<actions::StopGameClock>, Base::kAction, &NoFlag, -1},
    {"stop_stream", &Is<actions::StopStream>, Base::kAction, &NoFlag, -1},
    {"stop_wave", &Is<actions::StopWaveAction>, Base::kAction, &NoFlag, -1},
    {"stretch_display", &Is<actions::SetLetterbox>, Base::kAction, &FlagSetLetterbox, 0},
    {"suspend_exit_request", &Is<actions::SuspendExitRequest>, Base::kAction, &NoFlag, -1},
    {"teleport", &Is<actions::Teleport>, Base::kAction, &NoFlag, -1},
    {"track_point", &Is<actions::TrackPoint>, Base::kAction, &NoFlag, -1},
    {"transform_item", &Is<actions::TransformItem>, Base::kSprite, &NoFlag, -1},
    {"unblock_hit_test", &Is<actions::BlockHitTest>, Base::kAction, &FlagBlockHitTest, 0},
    {"unblock_pointer", &Is<actions::BlockPointer>, Base::kAction, &FlagBlockPointer, 0},
    {"undo_word_recall", &Is<actions::UndoWordRecall>, Base::kAction, &NoFlag, -1},
    {"unfloat_top_layer", &Is<actions::FloatTopLayer>, Base::kAction, &FlagFloatTopLayer, 0},
    {"unlock_top_layer", &Is<actions::UnlockTopLayer>, Base::kAction, &NoFlag, -1},
    {"unmute_audio", &Is<actions::MuteAudio>, Base::kAction, &FlagMuteAudio, 0},
    {"update_hint_display", &Is<actions::UpdateHintDisplay>, Base::kAction, &NoFlag, -1},
    {"update_plane", &Is<actions::UpdatePlane>, Base::kAction, &NoFlag, -1},
    {"use_inventory_item", &Is<actions::UseInventoryItem>, Base::kConditional, &NoFlag, -1},
    {"wait_background_mode", &Is<actions::WaitBackgroundMode>, Base::kAction, &NoFlag, -1},
    {"wait_done_typing", &Is<actions::WaitDoneTyping>, Base::kAction, &NoFlag, -1},
    {"wait_flipbook_mode", &Is<actions::WaitFlipbookMode>, Base::kAction, &NoFlag, -1},
    {"wait_for_sprite", &Is<actions::WaitForSprite>, Base::kAction, &NoFlag, -1},
    {"walk_to", &Is<actions::WalkTo>, Base::kAction, &NoFlag, -1},
};

// The names of the sound stream and the online bridge families, registered
// by their own subsystems.
constexpr const char* kOtherFamilies[] = {
    "play_stream", "if_glimmet",           "if_has_cross_sell", "increment_glimmet_value",
    "play_swf",    "record_glimmet_event", "set_glimmet_enum",  "show_cross_sell"};

// Works in two stages. The loop builds an action per row and checks its class, base and flag,
// gathering names and counting bases. After it, the gathered names are compared with the shared
// list and, once the other families are added, with the factory table in both directions.
TEST(GameActionTable, EveryNameBuildsItsClass) {
    // Owns its strings and ignores repeats, so a name entered twice in the rows counts once and
    // leaves the size check below short when another name was replaced.
    std::set<std::string> covered;
    // Count what the casts really find, not what the rows claim, for comparison with fixed totals
    // at the end.
    size_t sprites = 0, conditionals = 0;
    for (const FullRow& row : kFullRows) {
        // Adds the row's name to failures reported inside this iteration, which would otherwise
        // all point at the same lines.
        SCOPED_TRACE(row.name);
        // For the row "delay" the text is "<delay/>". It has no attributes, so each class has to
        // be constructible from a bare element. The first literal is made a std::string because
        // two character pointers cannot be added.
        XmlNode* element = ParseText(std::string("<") + row.name + "/>");
        // ASSERT, since CreateAction needs an element. A failure here ends the whole test, so
        // later rows are not tried and the totals are not checked.
        ASSERT_NE(element, nullptr);
        // The caller owns the new action. Holding it in a unique_ptr frees it at the end of the
        // iteration, including when an ASSERT leaves the test early.
        std::unique_ptr<Action> action(CreateAction(element));
        // The checks below go through the pointer, so an element that gave no action must stop the
        // test here.
        ASSERT_NE(action, nullptr);
        // Comes before the flag is read, because the flag readers cast to this class without
        // checking.
        EXPECT_TRUE(row.isClass(action.get()));
        // Kept in a variable because it is used twice: for the row's own check and for the total.
        const bool sprite = dynamic_cast<SpriteAction*>(action.get()) != nullptr;
        // Tested independently of the sprite cast, since being one does not rule out the other in
        // C++.
        const bool conditional = dynamic_cast<Conditional*>(action.get()) != nullptr;
        // Compares two booleans, so it fails in both directions: a sprite action that lost its
        // base, or a plain action that gained it.
        EXPECT_EQ(sprite, row.base == Base::kSprite);
        // For add_charges the row says kConditional, so this cast must succeed while the sprite
        // cast must fail.
        EXPECT_EQ(conditional, row.base == Base::kConditional);
        // A bool adds as 0 or 1, so the sum is the number of rows whose action is a SpriteAction.
        sprites += sprite;
        conditionals += conditional;
        // Compares pairs by value: for "hide" the class is Show and the flag must be 0, which is
        // all that separates it from "show". Rows without a pair compare -1 with -1.
        EXPECT_EQ(row.flag(action.get()), row.expectedFlag);
        // Reached even when an EXPECT above failed, so a row with the wrong class still counts as
        // covered and does not cause a second failure below.
        covered.insert(row.name);
        // Runs once per row so that parsed elements do not pile up over the loop. The action is
        // still alive here and is destroyed at the closing brace, so its destructor runs after its
        // element has been released.
        ReleaseAllXmlDocuments();
    }
    // Counts distinct names. It comes before the other families are inserted, which would raise
    // it.
    EXPECT_EQ(covered.size(), 346u);
    // The eight sprite fades, move_to, play_flipbook, play_to_page, run_sprite_action_list and
    // transform_item. The fades of layers and of the background rate are plain actions and are not
    // in this number.
    EXPECT_EQ(sprites, 13u);
    // 46 names that start with "if_" and ten others, such as add_hint and use_inventory_item. With
    // the 13 sprite actions this leaves 346 - 13 - 56 = 277 plain actions.
    EXPECT_EQ(conditionals, 56u);
    // Equal sets rule out gaps on either side: a name missing from the rows and a name missing
    // from the shared list both fail. Building a set from the list makes its order irrelevant.
    EXPECT_EQ(covered, std::set<std::string>(test::kAllElementNames.begin(), test::kAllElementNames.end()));
    // Those and the other subsystems' names are the whole table.
    for (const char* name : kOtherFamilies) covered.insert(name);
    // A set of the same type as the covered names, so the two can be compared directly whatever
    // order the factory table keeps.
    std::set<std::string> table;
    // Copies the keys only; the factories themselves were already exercised by building each row's
    // action.
    for (const auto& entry : ActionFactoryTable()) table.insert(entry.first);
    // Finds strays in both directions: a registered name that no list mentions, or a listed name
    // that was never registered. The eight names of the other families are checked for presence
    // only, as no action is built from them here.
    EXPECT_EQ(table, covered);
    // 346 names from the rows plus the eight of the other families. Registering one more action
    // changes this number as well as the lists.
    EXPECT_EQ(ActionFactoryTable().size(), 354u);
}

// Names compare exactly: a name differing only in letter case is unknown and
// an action list skips it; remove_charges is not the charges pair's name.
TEST(GameActionTable, NamesCompareExactly) {
    // Four of these differ from a registered name only in case, for example "BRAINFUCK" and
    // "brainfuck". The fifth differs in spelling, as the table holds remove_charages.
    for (const char* name : {"Play_Card", "BRAINFUCK", "If_Grid_Has_Move", "Set_Towers_Of_London", "remove_charges"}) {
        // The lookup is made with the text exactly as written, so a hit would mean that the table
        // folds case or that the name was registered after all.
        EXPECT_EQ(ActionFactoryTable().count(std::string_view(name)), 0u) << name;
    }
    // Mixes three unknown names with two known ones, brainfuck and no_op, and puts a known one
    // between unknown ones, so that a list which stopped at the first unknown name would come out
    // shorter.
    XmlNode* element = ParseText("<l><Play_Card/><brainfuck/><COMBO_EVENT/><remove_charges/><no_op/></l>");
    // Stops here on a parse failure, because the list is created from this element.
    ASSERT_NE(element, nullptr);
    SharedPtr<ActionList> list = ActionList::Create(element, false);
    // Unknown children must not make the creation fail as a whole; a list still has to come back.
    ASSERT_TRUE(list);
    // Only brainfuck and no_op remain. Five would mean that unknown names leave entries behind,
    // and zero that the first unknown name, Play_Card, ended the reading.
    EXPECT_EQ(list->Size(), 2u);
    // Called while the list is still held; the list itself goes when the test returns, after its
    // elements have been released.
    ReleaseAllXmlDocuments();
}

}  // namespace
}  // namespace orvel
