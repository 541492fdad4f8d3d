#include "framework/behaviours/standin_behaviours.h"

#include <charconv>
#include <vector>

#include "framework/scene/triggertable.h"

namespace orvel {

namespace {

std::map<std::string, uint32_t, std::less<>>& InputNames() {
    static std::map<std::string, uint32_t, std::less<>> names;
    return names;
}

std::map<std::string, int32_t, std::less<>>& Gestures() {
    static std::map<std::string, int32_t, std::less<>> table = {
        {"over", 1}, {"out", 2}, {"down", 3}, {"up", 4}, {"missed", 5}};
    return table;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

uint32_t RegisterInputName(const char* name) {
    static uint32_t count = 0;
    InputNames()[name] = ++count;
    return count;
}

const std::map<std::string, uint32_t, std::less<>>& InputNameIds() { return InputNames(); }

int32_t GestureTable::Register(std::string_view name) {
    auto& table = Gestures();
    auto it = table.find(name);
    if (it != table.end()) return it->second;
    const int32_t kind = int32_t(table.size()) + 1;
    table.emplace(std::string(name), kind);
    return kind;
}

int32_t GestureTable::Find(std::string_view name) {
    auto it = Gestures().find(name);
    return it != Gestures().end() ? it->second : 0;
}

void ParseGestureBinding(PointerEvent& binding, std::string_view text) {
    binding = PointerEvent();
    size_t open = text.find_first_of("([");
    binding.kind = GestureTable::Find(Trim(text.substr(0, open)));
    if (open == std::string_view::npos) return;
    std::string_view params = text.substr(open + 1);
    size_t close = params.find_first_of(")]");
    params = params.substr(0, close);
    int numbers = 0;
    while (!params.empty()) {
        size_t comma = params.find(',');
        std::string_view piece = Trim(params.substr(0, comma));
        params = comma == std::string_view::npos ? std::string_view() : params.substr(comma + 1);
        if (piece.empty()) continue;
        float value = 0.0f;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error == std::errc() && end == piece.data() + piece.size()) {
            if (numbers == 0) binding.width = value;
            if (numbers == 1) binding.height = value;
            ++numbers;
        } else {
            auto it = InputNameIds().find(piece);
            binding.inputIndex = it != InputNameIds().end() ? int32_t(it->second) : 0;
        }
    }
}

}  // namespace orvel
