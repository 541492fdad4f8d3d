// The action factory and the action base's defaults.
#include "framework/actions/action.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "framework/core/xmlreader.h"
#include "testactions.h"

namespace orvel {
namespace {

// Checks the action factory, which turns an XML element's name into an action through a table of
// creator functions, and the answers the action base gives when a subclass overrides nothing. The
// two family tables list the expected names and are used twice: a parameterised test looks each
// name up, and a counting test adds up all the names to predict the numbers that the test
// program's own registrations got. An action registered or dropped elsewhere therefore has to be
// entered here too, or the count no longer fits. The small action below carries a number that
// shows which creator built it.
struct Marked : Action {
    explicit Marked(int mark) : mark(mark) {}
    int Execute(const Context*, void**) override { return kActionDone; }
    void Stop(const Context*, void**) override {}
    int mark;
};
// Both creators ignore the node, so the mark alone tells them apart. The new action belongs to
// whoever asked for it.
Action* CreateFirst(XmlNode*) { return new Marked(1); }
Action* CreateSecond(XmlNode*) { return new Marked(2); }

// Lookup is by exact name. A miss is reported as null rather than as an error, and list building
// relies on that to skip elements it doesn't know.
TEST(ActionFactory, UnknownNamesAndOtherLetterCaseYieldNull) {
    // The second and third names differ from the registered "test_trace" in letter case only and
    // the fourth by one trailing underscore, so a lookup that folded case or matched prefixes
    // would fail here. "label" is an element that lists handle themselves, so it has no creator.
    for (const char* xml : {"<nosuch/>", "<Test_Trace/>", "<TEST_TRACE/>", "<test_trace_/>", "<label/>"}) {
        // Adds the element to each failure message, since the loop reports every miss from the
        // same place.
        SCOPED_TRACE(xml);
        EXPECT_EQ(MakeTestAction(xml), nullptr);
    }
    // A null node is a permitted argument and gives null as well.
    EXPECT_EQ(CreateAction(nullptr), nullptr);
    SharedPtr<ActionList> list = TestList(R"(<l><nosuch/><TEST_TRACE/><test_trace/></l>)");
    // Of the three children only the lower-case "test_trace" makes an action. The other two leave
    // no null entry behind, so the size is 1 and not 3.
    EXPECT_EQ(list->Size(), 1u);
}

// Registering a name again replaces its creator without an error. Nothing here takes "test_twice"
// out again, so it stays registered for the tests that run later in the same process.
TEST(ActionFactory, SecondRegistrationOfANameKeepsTheLaterCreator) {
    int first = RegisterAction("test_twice", &CreateFirst);
    int second = RegisterAction("test_twice", &CreateSecond);
    // The returned number counts registrations, not distinct names: it rises by one although the
    // name was already in the table.
    EXPECT_EQ(second, first + 1);
    Action* action = MakeTestAction("<test_twice/>");
    // The cast gives null both for a missing action and for one of another type, so the single
    // assertion below covers both.
    auto* marked = dynamic_cast<Marked*>(action);
    ASSERT_NE(marked, nullptr);
    // A mark of 2 can only come from CreateSecond; 1 would mean that the first creator had been
    // kept.
    EXPECT_EQ(marked->mark, 2);
    // The factory hands over a plain pointer that no list has taken, so the test must delete it.
    delete action;
    // The table still holds one entry for the name, so its size can be smaller than the number of
    // registrations.
    EXPECT_EQ(ActionFactoryTable().count("test_twice"), 1u);
}

// The actions each file registers, by the file's name. The framework's own
// come first: "play_stream", the online bridge's seven, the two screen-sequence
// actions, the stand-in show and hide, the timed sprite actions and delay, the
// layer fades, the flow actions, the screen, stack, hook and application
// actions, the sprite, attach, bind and particle families, the sprite property,
// text, flipbook and wait actions, and the pointer and movement actions.
struct RegisteredFamily {
    // Becomes part of a generated test name, so it may hold only letters, digits and underscores.
    const char* file;
    // Each entry stands for one registration. A name entered twice would still pass the lookup but
    // would raise the expected count by one.
    std::vector<const char*> names;
};
// The order of families and names doesn't affect the sum, but moving a family changes the index in
// its test name.
const RegisteredFamily kFrameworkActions[] = {
    {"audio", {"play_stream"}},
    {"bridgeactions",
     {"increment_glimmet_value", "set_glimmet_enum", "record_glimmet_event", "if_glimmet", "if_has_cross_sell",
      "show_cross_sell", "play_swf"}},
    {"screenswitch",
     {"set_next_screen", "play_screen_sequence", "set_screen", "load_screen", "set_loading_screen",
      "remove_loading_screen"}},
    {"visibility", {"show", "hide"}},
    {"fades",
     {"fade_alpha", "fade_color", "fade_glow", "fade_scale", "fade_aspect", "fade_attribute", "fade_flipbook_rate",
      "delay"}},
    {"layerfades", {"fade_layer_foreground", "fade_layer_color", "fade_layer_background", "fade_background_rate"}},
    {"screenflow",
     {"exit_game", "add_screen", "cache_screen", "check_solve_state", "advance_action_sequence",
      "enable_navigation_link", "disable_navigation_link", "start_credits", "next_credit", "stop_credits"}},
    {"layerstackactions",
     {"remove_layer", "remove_top_layer", "lock_top_layer", "unlock_top_layer", "float_top_layer", "unfloat_top_layer",
      "set_level_layer"}},
    {"hookactions",
     {"start_action_sequence", "stop_action_sequence", "set_action_set", "set_gain_focus_actions",
      "set_lost_focus_actions", "set_exit_request_actions", "set_escape_actions", "set_enter_actions",
      "set_missed_key_actions", "suspend_exit_request"}},
    {"applicationactions",
     {"set_fullscreen", "set_windowed", "set_letterbox", "stretch_display", "set_window_size", "set_game_mode",
      "set_version_string", "set_crash_status", "open_url", "purge_object_cache"}},
    {"spritesets",
     {"enable", "disable", "draw_with_layer", "copy_sprite", "create_sprite_set", "destroy_sprite_set",
      "add_to_sprite_set", "decorate_string"}},
    {"attach",
     {"attach_sprite", "attach_flipbook", "attach_attribute_bar", "attach_attribute_listener", "attach_filter",
      "attach_modifier", "attach_emitter", "attach_transformer", "attach_control", "attach_in_layer_filter"}},
    {"bindings",
     {"bind_sprite", "bind_layer", "bind_sprite_set", "bind_action_list", "bind_modifier", "detach_object"}},
    {"flipbookload", {"cache_object", "set_flipbook"}},
    {"particles",
     {"activate_emitter", "deactivate_emitter", "activate_particlesystem", "deactivate_particlesystem",
      "add_particlesystem", "add_character", "character_anim", "character_physics"}},
    {"spriteproperty",
     {"set_alpha", "set_angle", "set_aspect", "set_scale", "set_scale_to_bounds", "set_color", "set_glow",
      "set_solid_glow", "set_outer_glow", "set_attribute", "set_sprite", "set_name"}},
    {"textflipbook",
     {"set_string", "set_string_alignment", "set_string_letter", "set_flipbook_mode", "set_flipbook_page",
      "set_flipbook_rate", "set_background", "set_background_frame", "set_background_mode", "set_background_page",
      "set_background_rate"}},
    {"timedlist", {"run_sprite_action_list", "play_flipbook", "play_to_page", "play_background_to_page"}},
    {"waits", {"wait_for_sprite", "wait_flipbook_mode", "wait_background_mode", "wait_done_typing"}},
    {"pointeractions",
     {"drag", "chase_cursor", "cancel_drag", "cache_cursor", "block_pointer", "unblock_pointer", "block_mouse",
      "block_hit_test", "unblock_hit_test", "apply_gesture", "activate_listener"}},
    {"movement", {"fade_angle", "move_to", "transform_item"}},
};
// Then the library's scene conditions, flow, visibility, game-clock, profile,
// puzzle and game actions (show and hide above).
const RegisteredFamily kSceneLibraryActions[] = {
    {"sceneconditions",
     {"if_can_walk",
      "if_cursor_mode",
      "if_enabled",
      "if_exists",
      "if_flipbook_mode",
      "if_fullscreen",
      "if_has_attached_object",
      "if_has_attribute",
      "if_has_glow",
      "if_has_locked_layer",
      "if_has_text",
      "if_has_transformation",
      "if_layer_cached",
      "if_layer_exists",
      "if_layer_flag",
      "if_letterbox",
      "if_muted",
      "if_name_matches",
      "if_pointer_over",
      "if_same_angle",
      "if_sprite_angle",
      "if_sprite_equals",
      "if_sprite_over",
      "if_sprite_set_has_sprites",
      "if_string_letter",
      "if_supports_letterbox",
      "if_visible",
      "if_window_size"}},
    {"flow",
     {"goto", "no_op", "pause", "resume", "run_action_list", "queue_action_list", "queue_bound_action_list",
      "queue_delayed_actions", "run_delayed_actions", "delayed_actions", "random_actions", "reseed"}},
    {"visibility",
     {"show_all_sprites", "hide_all_sprites", "show_character", "hide_character", "show_layer", "hide_layer",
      "show_set", "hide_set", "enable_set", "disable_set", "set_layer_background", "set_layer_foreground",
      "set_layer_color", "set_layer_flag", "clear_layer_flag", "set_layer_name"}},
    {"gameclock",
     {"start_game_clock", "stop_game_clock", "pause_game_clock", "resume_game_clock", "reset_game_clock",
      "freeze_game_clock", "set_game_clock_time"}},
    {"profileactions",
     {"set_flag", "clear_flag", "queue_flag", "commit_flag_queue", "clear_flag_queue", "new_profile", "rename_profile",
      "reset_profile", "select_profile", "activate_profile", "delete_profile", "compress_profile_slots", "load_profile",
      "save_profile", "set_profile_name", "add_award", "set_save_problem_string"}},
    {"profileconditions",
     {"if_flag", "if_has_profile", "if_profile_active", "if_profile_selected", "if_progress_unsaved", "if_has_award"}},
    {"screenswitch", {"save_screen", "restore_screen", "set_current_screen"}},
    {"savedstate", {"save_sprite_set", "restore_sprite_set", "save_state", "restore_state"}},
    {"assessmentactions",
     {"set_towers_of_london", "advance_towers_of_london", "set_towers_of_london_string", "record_towers_answer",
      "record_symbol_coding_answer", "set_subject_data", "set_word_recall_count", "undo_word_recall", "add_word_recall",
      "complete_word_recall_trial", "add_number_sequence", "if_has_word_recall"}},
    {"cardactions",
     {"start_card_game", "reset_card_game", "pass_turn", "play_card", "add_card_token", "remove_card_token",
      "activate_card", "add_card", "end_card_game", "enable_card_stack", "disable_card_stack", "if_can_play_card",
      "if_card_has_token"}},
    {"pointeractions",
     {"set_cursor_mode", "set_temp_cursor_mode", "restore_cursor_mode", "limit_to_cursor_mode", "set_cursor_enabled",
      "set_cursor_glow", "set_pickup_cursor", "snap_to_cursor", "set_drag_button", "set_draggable", "set_drop_targets",
      "set_keyboard_focus", "select", "set_button_click", "set_default_click", "track_point"}},
    {"setbindings", {"remove_from_sprite_set", "rename_binding", "set_control_group"}},
    {"characteraudio",
     {"walk_to", "teleport", "set_particlesystem_pos", "play_wave", "stop_wave", "stop_stream", "set_volume",
      "mute_audio", "unmute_audio"}},
    {"airtrafficactions", {"spawn_plane", "select_plane", "set_plane_quadrant", "set_total_planes", "update_plane"}},
    {"puzzlehooks",
     {"lock_step", "rotate_side_match_piece", "set_solve_display", "set_solve_actions", "hook_check_solve_state"}},
    {"stateconditions",
     {"if_can_add_inventory_item", "if_has_inventory_item", "if_has_price_modifier", "if_has_tokens", "if_has_charges",
      "if_level_complete", "if_found_item", "if_found_all_in_view"}},
    {"tokenactions",
     {"add_tokens", "remove_tokens", "mark_tokens", "reset_tokens_to_mark", "spend_tokens", "set_number_tokens",
      "set_token_drops", "add_charges", "remove_charages", "set_max_charges", "clear_charges", "clear_all_charges",
      "set_number_charges"}},
    {"inventoryactions",
     {"add_inventory_item", "remove_inventory_item", "replace_inventory_item", "use_inventory_item", "find_item",
      "next_inventory_page", "previous_inventory_page", "save_inventory_page", "restore_inventory_page",
      "queue_inventory_action_list", "set_item_limit", "restore_item_limit", "modify_inventory_item_price"}},
    {"levelactions", {"start_level", "complete_level", "select_level", "set_level_string"}},
    {"hintactions",
     {"add_hint", "set_hints", "update_hint_display", "set_update_hint_actions", "hint_item", "hint_sprite"}},
    {"gridcombo",
     {"move_in_grid", "occupy_space", "if_grid_has_move", "set_combo_actions", "set_combo_broke_actions", "combo_event",
      "break_combo"}},
    {"combomatchactions", {"add_combo_match", "advance_combo_match_puzzle"}},
    {"brainfuck", {"brainfuck"}},
};

// Takes a half-open range, so that one function serves both arrays whatever their lengths. The
// size is cast because the registration numbers it is compared with are int.
int CountNames(const RegisteredFamily* begin, const RegisteredFamily* end) {
    int count = 0;
    for (const RegisteredFamily* f = begin; f != end; ++f) count += static_cast<int>(f->names.size());
    return count;
}

// Has no state of its own; the family is the parameter, so a missing name fails only the test of
// its own family.
class RegisteredActions : public testing::TestWithParam<RegisteredFamily> {};

// Uses EXPECT rather than ASSERT so that one run reports every missing name of the family; the
// name is streamed because the count alone wouldn't identify it.
TEST_P(RegisteredActions, EachNameIsInTheTableOnce) {
    for (const char* name : GetParam().names) EXPECT_EQ(ActionFactoryTable().count(name), 1u) << name;
}

// Joins the file name and the position in the list. The first framework family gives "audio_0", so
// its full test name is "Framework/RegisteredActions.EachNameIsInTheTableOnce/audio_0".
std::string FamilyName(const testing::TestParamInfo<RegisteredFamily>& info) {
    // The same file name may stand in both lists: the index keeps names apart.
    return std::string(info.param.file) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Framework, RegisteredActions, testing::ValuesIn(kFrameworkActions), FamilyName);
// The index starts again from 0 for this list, and the prefix separates it from the framework's:
// "visibility" is "visibility_3" there and "visibility_2" here.
INSTANTIATE_TEST_SUITE_P(SceneLibrary, RegisteredActions, testing::ValuesIn(kSceneLibraryActions), FamilyName);

// Checks that registration numbers have no gaps and start at one. If the two tables hold N names
// together, the test program's first registration must have got N + 1, its second N + 2, and so
// on. One name missing from the tables makes every comparison fail by one.
TEST(ActionFactory, RegistrationsCountFromOne) {
    // The test program's registrations follow the framework's and the library's.
    const int kFrameworkRegistrations = CountNames(std::begin(kFrameworkActions), std::end(kFrameworkActions)) +
                                        CountNames(std::begin(kSceneLibraryActions), std::end(kSceneLibraryActions));
    // These are the numbers that the test program's registrations returned, kept in the order in
    // which they were made.
    const std::vector<int>& results = TestRegistrationResults();
    // An empty vector would let the loop below pass without comparing anything.
    ASSERT_FALSE(results.empty());
    // The index is zero-based and the numbers start at one, hence the added 1.
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], kFrameworkRegistrations + static_cast<int>(i) + 1);
}

// The child-run helpers take the address of an action's state slot, and a null slot means that no
// child is running. An action can thus call them without checking first whether it ever started a
// child.
TEST(Action, RefersToNothingByDefaultAndNullChildRunsAreNoOps) {
    // Marked doesn't override RefersTo, so the call below reaches the base's version.
    Marked action(0);
    void* state = nullptr;
    EXPECT_FALSE(action.RefersTo(nullptr, &state, ActionRefKey::ForLayer(TestLayer(1))));
    // With no child in the slot there is nothing to stop, and the call must return without
    // touching it.
    Action::StopChildRun(&state);
    // Stepping an absent child answers done, so an action that waits for its child finishes
    // instead of waiting forever.
    EXPECT_EQ(Action::StepChildRun(&state), kActionDone);
    // A null list counts as one that has already finished, so an optional branch needs no special
    // case in the caller.
    EXPECT_EQ(Action::RunChildList(SharedPtr<ActionList>(), nullptr, &state), kActionDone);
    // None of the three calls may leave a run in the slot, because a later step or stop would take
    // it for a live child.
    EXPECT_EQ(state, nullptr);
}

// A key holds one kind of object, and the getter for the other kind gives null. Code that compares
// keys can therefore ask for both without checking the kind first. Both objects use the number 1,
// so the kind is all that separates them.
TEST(Action, RefKeysTellLayersFromSprites) {
    ActionRefKey layer = ActionRefKey::ForLayer(TestLayer(1));
    ActionRefKey sprite = ActionRefKey::ForSprite(TestSprite(1));
    EXPECT_EQ(layer.GetLayer(), TestLayer(1));
    EXPECT_EQ(layer.GetSprite(), nullptr);
    EXPECT_EQ(sprite.GetSprite(), TestSprite(1));
    EXPECT_EQ(sprite.GetLayer(), nullptr);
}

}  // namespace
}  // namespace orvel
