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

}  // namespace orvel::test
