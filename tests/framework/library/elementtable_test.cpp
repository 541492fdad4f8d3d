// The action element table: each of the 70 names of the scene-facing
// families and the 44 of the game-state families builds its class (paired names with their flag, the names whose
// class is named otherwise: activate_listener, the particle-system actions,
// next_credit), the timed sprite actions derive from SpriteAction, and names
// compare exactly.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "framework/library/actions/attach.h"
#include "framework/library/actions/bindings.h"
#include "framework/library/actions/fades.h"
#include "framework/library/actions/flipbookload.h"
#include "framework/library/actions/layerfades.h"
#include "framework/library/actions/movement.h"
#include "framework/library/actions/particles.h"
#include "framework/library/actions/inputactions.h"
#include "framework/library/actions/screenflow.h"
#include "framework/library/actions/spriteaction.h"
#include "framework/library/actions/spritesets.h"
#include "framework/library/actions/inventoryactions.h"
#include "framework/library/actions/hintactions.h"
#include "framework/library/actions/levelactions.h"
#include "framework/library/actions/stateconditions.h"
#include "framework/library/actions/tokenactions.h"
#include "../core/xmltestutil.h"
#include "../actions/testactions.h"
#include "elementnames.h"

namespace orvel {
namespace {

using namespace actions;

// The class check, and the pair flag when the class has one (-1: no flag).
struct Row {
    // The element name exactly as it stands in the XML. It serves three times: it is wrapped into
    // a tag to build the action, it selects the expected flag, and it is collected for the
    // comparison with the shared name lists.
    const char* name;
    // A function pointer, because a table cell can't hold a type: each instantiation of Is<T>
    // carries the class in its code.
    bool (*isClass)(Action*);
    // Checked in both directions, so false also fails when the class does derive from
    // SpriteAction. The layer fades and fade_background_rate are false although their names begin
    // like the sprite fades.
    bool sprite;  // derived from SpriteAction
    // Reads the flag after an unchecked downcast, so it must belong to the class that isClass
    // names in the same row. Change the two cells together.
    int (*flag)(Action*);
};

// A class derived from T passes too, so a row proves that the action is at least a T, not exactly
// T. A null pointer gives false.
template <typename T>
bool Is(Action* a) {
    return dynamic_cast<T*>(a) != nullptr;
}

// The -1 equals the fall-through result of ExpectedFlag, so a row without a flag goes through the
// same comparison as a paired one. A plain name that happens to match one of the prefixes there
// would fail with -1 against 0 or 1.
int NoFlag(Action*) { return -1; }
// This reader and those below turn the bool into 1 or 0, which keeps -1 free for "no flag". The
// static_cast checks nothing at run time, so each may only be given an action of its own class.
int BlockPointerFlag(Action* a) { return static_cast<BlockPointer*>(a)->IsBlocking() ? 1 : 0; }
int BlockHitTestFlag(Action* a) { return static_cast<BlockHitTest*>(a)->IsBlocking() ? 1 : 0; }
int NavigationFlag(Action* a) { return static_cast<EnableNavigationLink*>(a)->IsEnabling() ? 1 : 0; }
int EnableFlag(Action* a) { return static_cast<Enable*>(a)->IsEnabling() ? 1 : 0; }
int EmitterFlag(Action* a) { return static_cast<ActivateEmitter*>(a)->IsActivating() ? 1 : 0; }
int TokensFlag(Action* a) { return static_cast<AddTokens*>(a)->IsAdding() ? 1 : 0; }
int ChargesFlag(Action* a) { return static_cast<AddCharges*>(a)->IsAdding() ? 1 : 0; }
// 1 for next_inventory_page, 0 for previous_inventory_page: both names build the same class and
// differ only in direction.
int PageFlag(Action* a) { return static_cast<NextInventoryPage*>(a)->IsForward() ? 1 : 0; }
// 1 for save_inventory_page, 0 for restore_inventory_page. The restore row comes first in the
// table, so the flag follows the name and not the position of the row.
int SavePageFlag(Action* a) { return static_cast<SaveInventoryPage*>(a)->IsSaving() ? 1 : 0; }

// The two names of a pair repeat the class and the reader, so only the flag tells them apart. The
// order of the rows is free, because the names end up in a set. A new element needs a row here, an
// entry in one of the shared name lists, the new total in the test below and, if it has a flag, a
// match in ExpectedFlag.
const Row kRows[] = {
    {"delay", &Is<Delay>, false, &NoFlag},
    {"fade_alpha", &Is<FadeAlpha>, true, &NoFlag},
    {"fade_aspect", &Is<FadeAspect>, true, &NoFlag},
    {"fade_attribute", &Is<FadeAttribute>, true, &NoFlag},
    {"fade_color", &Is<FadeColor>, true, &NoFlag},
    {"fade_flipbook_rate", &Is<FadeFlipbookRate>, true, &NoFlag},
    {"fade_glow", &Is<FadeGlow>, true, &NoFlag},
    {"fade_scale", &Is<FadeScale>, true, &NoFlag},
    {"fade_background_rate", &Is<FadeBackgroundRate>, false, &NoFlag},
    {"fade_layer_background", &Is<FadeLayerBackground>, false, &NoFlag},
    {"fade_layer_color", &Is<FadeLayerColor>, false, &NoFlag},
    {"fade_layer_foreground", &Is<FadeLayerForeground>, false, &NoFlag},
    {"add_to_sprite_set", &Is<AddToSpriteSet>, false, &NoFlag},
    {"copy_sprite", &Is<CopySprite>, false, &NoFlag},
    {"create_sprite_set", &Is<CreateSpriteSet>, false, &NoFlag},
    {"decorate_string", &Is<DecorateString>, false, &NoFlag},
    {"destroy_sprite_set", &Is<DestroySpriteSet>, false, &NoFlag},
    {"enable", &Is<Enable>, false, &EnableFlag},
    {"disable", &Is<Enable>, false, &EnableFlag},
    {"draw_with_layer", &Is<DrawWithLayer>, false, &NoFlag},
    {"attach_attribute_bar", &Is<AttachAttributeBar>, false, &NoFlag},
    {"attach_attribute_listener", &Is<AttachAttributeListener>, false, &NoFlag},
    {"attach_control", &Is<AttachControl>, false, &NoFlag},
    {"attach_emitter", &Is<AttachEmitter>, false, &NoFlag},
    {"attach_filter", &Is<AttachFilter>, false, &NoFlag},
    {"attach_flipbook", &Is<AttachFlipbook>, false, &NoFlag},
    {"attach_in_layer_filter", &Is<AttachInLayerFilter>, false, &NoFlag},
    {"attach_modifier", &Is<AttachModifier>, false, &NoFlag},
    {"attach_sprite", &Is<AttachSprite>, false, &NoFlag},
    {"attach_transformer", &Is<AttachTransformer>, false, &NoFlag},
    {"bind_action_list", &Is<BindActionList>, false, &NoFlag},
    {"bind_layer", &Is<BindLayer>, false, &NoFlag},
    {"bind_modifier", &Is<BindModifier>, false, &NoFlag},
    {"bind_sprite", &Is<BindSprite>, false, &NoFlag},
    {"bind_sprite_set", &Is<BindSpriteSet>, false, &NoFlag},
    {"detach_object", &Is<DetachObject>, false, &NoFlag},
    {"cache_object", &Is<CacheObject>, false, &NoFlag},
    {"set_flipbook", &Is<SetFlipbook>, false, &NoFlag},
    {"activate_emitter", &Is<ActivateEmitter>, false, &EmitterFlag},
    {"deactivate_emitter", &Is<ActivateEmitter>, false, &EmitterFlag},
    {"activate_particlesystem", &Is<ActivateParticleSystem>, false, &NoFlag},
    {"deactivate_particlesystem", &Is<DeactivateParticleSystem>, false, &NoFlag},
    {"add_particlesystem", &Is<AddParticleSystem>, false, &NoFlag},
    {"add_character", &Is<AddCharacter>, false, &NoFlag},
    {"character_anim", &Is<CharacterAnim>, false, &NoFlag},
    {"character_physics", &Is<CharacterPhysics>, false, &NoFlag},
    {"fade_angle", &Is<FadeAngle>, true, &NoFlag},
    {"move_to", &Is<MoveTo>, true, &NoFlag},
    {"transform_item", &Is<TransformItem>, true, &NoFlag},
    {"activate_listener", &Is<ActivateGestureListener>, false, &NoFlag},
    {"apply_gesture", &Is<ApplyGesture>, false, &NoFlag},
    {"block_hit_test", &Is<BlockHitTest>, false, &BlockHitTestFlag},
    {"unblock_hit_test", &Is<BlockHitTest>, false, &BlockHitTestFlag},
    {"block_mouse", &Is<BlockMouse>, false, &NoFlag},
    {"block_pointer", &Is<BlockPointer>, false, &BlockPointerFlag},
    {"unblock_pointer", &Is<BlockPointer>, false, &BlockPointerFlag},
    {"cache_cursor", &Is<CacheCursor>, false, &NoFlag},
    {"cancel_drag", &Is<CancelDrag>, false, &NoFlag},
    {"chase_cursor", &Is<ChaseCursor>, false, &NoFlag},
    {"drag", &Is<Drag>, false, &NoFlag},
    {"add_screen", &Is<AddScreen>, false, &NoFlag},
    {"advance_action_sequence", &Is<AdvanceActionSequence>, false, &NoFlag},
    {"cache_screen", &Is<CacheScreen>, false, &NoFlag},
    {"check_solve_state", &Is<CheckSolveState>, false, &NoFlag},
    {"enable_navigation_link", &Is<EnableNavigationLink>, false, &NavigationFlag},
    {"disable_navigation_link", &Is<EnableNavigationLink>, false, &NavigationFlag},
    {"exit_game", &Is<ExitGame>, false, &NoFlag},
    {"next_credit", &Is<NextCredits>, false, &NoFlag},
    {"start_credits", &Is<StartCredits>, false, &NoFlag},
    {"stop_credits", &Is<StopCredits>, false, &NoFlag},
    {"if_can_add_inventory_item", &Is<IfCanAddInventoryItem>, false, &NoFlag},
    {"if_found_all_in_view", &Is<IfFoundAllInView>, false, &NoFlag},
    {"if_found_item", &Is<IfFoundItem>, false, &NoFlag},
    {"if_has_charges", &Is<IfHasCharges>, false, &NoFlag},
    {"if_has_inventory_item", &Is<IfHasInventoryItem>, false, &NoFlag},
    {"if_has_price_modifier", &Is<IfHasPriceModifier>, false, &NoFlag},
    {"if_has_tokens", &Is<IfHasTokens>, false, &NoFlag},
    {"if_level_complete", &Is<IfLevelComplete>, false, &NoFlag},
    {"add_inventory_item", &Is<AddInventoryItem>, false, &NoFlag},
    {"find_item", &Is<FindItem>, false, &NoFlag},
    {"modify_inventory_item_price", &Is<ModifyInventoryItemPrice>, false, &NoFlag},
    {"next_inventory_page", &Is<NextInventoryPage>, false, &PageFlag},
    {"previous_inventory_page", &Is<NextInventoryPage>, false, &PageFlag},
    {"queue_inventory_action_list", &Is<QueueInventoryActionList>, false, &NoFlag},
    {"remove_inventory_item", &Is<RemoveInventoryItem>, false, &NoFlag},
    {"replace_inventory_item", &Is<ReplaceInventoryItem>, false, &NoFlag},
    {"restore_inventory_page", &Is<SaveInventoryPage>, false, &SavePageFlag},
    {"restore_item_limit", &Is<RestoreItemLimit>, false, &NoFlag},
    {"save_inventory_page", &Is<SaveInventoryPage>, false, &SavePageFlag},
    {"set_item_limit", &Is<SetItemLimit>, false, &NoFlag},
    {"use_inventory_item", &Is<UseInventoryItem>, false, &NoFlag},
    {"add_charges", &Is<AddCharges>, false, &ChargesFlag},
    {"add_tokens", &Is<AddTokens>, false, &TokensFlag},
    {"clear_all_charges", &Is<ClearAllCharges>, false, &NoFlag},
    {"clear_charges", &Is<ClearCharges>, false, &NoFlag},
    {"mark_tokens", &Is<MarkTokens>, false, &NoFlag},
    {"remove_charages", &Is<AddCharges>, false, &ChargesFlag},
    {"remove_tokens", &Is<AddTokens>, false, &TokensFlag},
    {"reset_tokens_to_mark", &Is<ResetTokensToMark>, false, &NoFlag},
    {"set_max_charges", &Is<SetMaxCharges>, false, &NoFlag},
    {"set_number_charges", &Is<SetNumberCharges>, false, &NoFlag},
    {"set_number_tokens", &Is<SetNumberTokens>, false, &NoFlag},
    {"set_token_drops", &Is<SetTokenDrops>, false, &NoFlag},
    {"spend_tokens", &Is<SpendTokens>, false, &NoFlag},
    {"add_hint", &Is<AddHint>, false, &NoFlag},
    {"complete_level", &Is<CompleteLevel>, false, &NoFlag},
    {"hint_item", &Is<HintItem>, false, &NoFlag},
    {"hint_sprite", &Is<HintSprite>, false, &NoFlag},
    {"select_level", &Is<SelectLevel>, false, &NoFlag},
    {"set_hints", &Is<SetHints>, false, &NoFlag},
    {"set_level_string", &Is<SetLevelString>, false, &NoFlag},
    {"set_update_hint_actions", &Is<SetUpdateHintActions>, false, &NoFlag},
    {"start_level", &Is<StartLevel>, false, &NoFlag},
    {"update_hint_display", &Is<UpdateHintDisplay>, false, &NoFlag},
};

// The first of a pair sets the flag, the second clears it.
int ExpectedFlag(const std::string& name) {
    // rfind with position 0 can match only at the start, so this is a prefix test. "unblock_"
    // covers both unblock names, and "disable" covers disable and disable_navigation_link. The
    // emitter name is written in full because deactivate_particlesystem has a class of its own and
    // must fall through to -1; remove_tokens is in full because remove_inventory_item has no flag.
    for (const char* second : {"unblock_", "disable", "deactivate_emitter", "remove_tokens", "remove_charages",
                               "previous_inventory_page", "restore_inventory_page"})
        if (name.rfind(second, 0) == 0) return 0;
    // No name matches both lists: "unblock_pointer" contains "block_" but does not start with it,
    // and "disable" does not start with "enable". "block_" does match block_mouse, which is why
    // the caller leaves that name out.
    for (const char* first : {"block_", "enable", "activate_emitter", "add_tokens", "add_charges",
                              "next_inventory_page", "save_inventory_page"})
        if (name.rfind(first, 0) == 0) return 1;
    return -1;
}

// Builds each action from an empty element such as <delay/>, so every class in the table has to be
// constructible with all of its attributes missing.
TEST(ActionElementTable, EachNameBuildsItsClass) {
    std::set<std::string> covered;
    for (const Row& row : kRows) {
        // The expectations below do not print the name themselves; the trace adds it to their
        // failure messages.
        SCOPED_TRACE(row.name);
        std::unique_ptr<Action> action(MakeTestAction(std::string("<") + row.name + "/>"));
        // Ends the whole test, not just this row, because the flag readers call through the
        // pointer.
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(row.isClass(action.get()));
        EXPECT_EQ(dynamic_cast<SpriteAction*>(action.get()) != nullptr, row.sprite);
        // A std::string makes the comparison below one of text; on the const char* it would
        // compare addresses.
        const std::string name = row.name;
        // block_mouse is no pair: it has no flag of its own.
        if (name != "block_mouse") {
            // For unblock_pointer both sides are 0, for block_pointer both are 1, and for delay
            // both are -1.
            EXPECT_EQ(row.flag(action.get()), ExpectedFlag(name));
        }
        covered.insert(name);
    }
    ReleaseAllXmlDocuments();
    // The table and the shared name list agree.
    std::set<std::string> listed(test::kElementNames.begin(), test::kElementNames.end());
    // The two lists are merged because kRows holds both groups of families in one table.
    listed.insert(test::kGameStateElementNames.begin(), test::kGameStateElementNames.end());
    // Fails either way round: for a listed name without a row and for a row whose name is not
    // listed.
    EXPECT_EQ(covered, listed);
    // 70 + 44 = 114. The fixed number catches a name dropped from the rows and the list alike,
    // which the comparison above can't see. A row entered twice does not show here, since the set
    // keeps one copy.
    EXPECT_EQ(covered.size(), 114u);
}

// Names compare exactly: another letter case is unknown and the list skips it.
TEST(ActionElementTable, LetterCaseMatters) {
    // Each of these becomes a name from kRows once lowercased, so letter case is the only reason
    // for the lookup to miss.
    for (const char* name : {"Fade_Alpha", "MOVE_TO", "Block_Pointer", "Next_Credit"}) {
        EXPECT_EQ(ActionFactoryTable().count(std::string_view(name)), 0u) << name;
        // An unknown name gives null through the building path too, not some default action.
        EXPECT_EQ(MakeTestAction(std::string("<") + name + "/>"), nullptr) << name;
    }
    // Of the four children only move_to is spelled as in the table, so the size is 1. It stands
    // between unknown elements, which shows that skipping one does not end the reading of the
    // list.
    SharedPtr<ActionList> list = TestList(R"(<l><Fade_Alpha/><MOVE_TO/><move_to/><Drag/></l>)");
    EXPECT_EQ(list->Size(), 1u);
    ReleaseAllXmlDocuments();
}

}  // namespace
}  // namespace orvel
