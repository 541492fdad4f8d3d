#include "framework/behaviours/standin_behaviours.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/scene/pointerevent.h"

namespace orvel {

namespace {

std::vector<std::string>& InputNames() {
    static std::vector<std::string> names;
    return names;
}

std::vector<std::string>& GestureNames() {
    static std::vector<std::string> names{"over", "out", "down", "up", "missed"};
    return names;
}

}  // namespace

uint32_t RegisterInputName(const char* name) {
    InputNames().emplace_back(name);
    return uint32_t(InputNames().size());
}

uint32_t InputNameCount() { return uint32_t(InputNames().size()); }

uint32_t FindInputName(std::string_view name) {
    const std::vector<std::string>& names = InputNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return uint32_t(i + 1);
    }
    return 0;
}

int32_t RegisterGestureName(const char* name) {
    if (int32_t id = FindGestureId(name)) return id;
    GestureNames().emplace_back(name);
    return int32_t(GestureNames().size());
}

int32_t FindGestureId(std::string_view name) {
    const std::vector<std::string>& names = GestureNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return int32_t(i + 1);
    }
    return 0;
}

void ParseGestureBinding(PointerEvent& binding, std::string_view text) {
    binding = PointerEvent(0, 0.0f, 0.0f, -1);
    const size_t open = text.find('(');
    binding.kind = FindGestureId(text.substr(0, open));
    if (open == std::string_view::npos) return;
    std::string_view rest = text.substr(open + 1);
    rest = rest.substr(0, rest.find(')'));
    int numbers = 0;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string piece(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (piece.empty()) continue;
        if ((piece[0] >= '0' && piece[0] <= '9') || piece[0] == '.' || piece[0] == '-') {
            (numbers++ == 0 ? binding.width : binding.height) = std::strtof(piece.c_str(), nullptr);
        } else {
            binding.inputIndex = int32_t(FindInputName(piece));
        }
    }
}

}  // namespace orvel
