#pragma once
// The action element names of the scene-facing families (timed sprite
// actions, layer fades, sprite and sprite-set, attach, bind, pointer, screen
// flow, flipbook loading, movement, particle and character actions), shared
// by the element-table test and the game's registration check.

#include <array>
#include <string_view>

namespace orvel::test {

inline constexpr std::array<std::string_view, 70> kElementNames = {
    // timed sprite actions
    "delay", "fade_alpha", "fade_aspect", "fade_attribute", "fade_color", "fade_flipbook_rate", "fade_glow",
    "fade_scale",
    // layer fades
    "fade_background_rate", "fade_layer_background", "fade_layer_color", "fade_layer_foreground",
    // sprite and sprite-set
    "add_to_sprite_set", "copy_sprite", "create_sprite_set", "decorate_string", "destroy_sprite_set", "disable",
    "draw_with_layer", "enable",
    // attach
    "attach_attribute_bar", "attach_attribute_listener", "attach_control", "attach_emitter", "attach_filter",
    "attach_flipbook", "attach_in_layer_filter", "attach_modifier", "attach_sprite", "attach_transformer",
    // bind and detach
    "bind_action_list", "bind_layer", "bind_modifier", "bind_sprite", "bind_sprite_set", "detach_object",
    // pointer and input
    "activate_listener", "apply_gesture", "block_hit_test", "block_mouse", "block_pointer", "cache_cursor",
    "cancel_drag", "chase_cursor", "drag", "unblock_hit_test", "unblock_pointer",
    // screen flow and credits
    "add_screen", "advance_action_sequence", "cache_screen", "check_solve_state", "disable_navigation_link",
    "enable_navigation_link", "exit_game", "next_credit", "start_credits", "stop_credits",
    // flipbook loading
    "cache_object", "set_flipbook",
    // movement
    "fade_angle", "move_to", "transform_item",
    // particle, emitter and character
    "activate_emitter", "activate_particlesystem", "add_character", "add_particlesystem", "character_anim",
    "character_physics", "deactivate_emitter", "deactivate_particlesystem"};

// The game-state families: inventory, tokens and charges, levels and hints,
// and the conditions on them.
inline constexpr std::array<std::string_view, 44> kGameStateElementNames = {
    // conditions
    "if_can_add_inventory_item", "if_found_all_in_view", "if_found_item", "if_has_charges", "if_has_inventory_item",
    "if_has_price_modifier", "if_has_tokens", "if_level_complete",
    // inventory
    "add_inventory_item", "find_item", "modify_inventory_item_price", "next_inventory_page", "previous_inventory_page",
    "queue_inventory_action_list", "remove_inventory_item", "replace_inventory_item", "restore_inventory_page",
    "restore_item_limit", "save_inventory_page", "set_item_limit", "use_inventory_item",
    // tokens and charges
    "add_charges", "add_tokens", "clear_all_charges", "clear_charges", "mark_tokens", "remove_charages",
    "remove_tokens", "reset_tokens_to_mark", "set_max_charges", "set_number_charges", "set_number_tokens",
    "set_token_drops", "spend_tokens",
    // levels and hints
    "add_hint", "complete_level", "hint_item", "hint_sprite", "select_level", "set_hints", "set_level_string",
    "set_update_hint_actions", "start_level", "update_hint_display"};

}  // namespace orvel::test
