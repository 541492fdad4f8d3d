#pragma once
// Stand-in for the game state's sprite-state record until the profile store
// lands: the typed maps a sprite kind writes its saved keys into and reads
// them back from. Only the string and unsigned maps the page-playing kinds use.

#include <cstdint>
#include <map>
#include <string>

namespace orvel {

struct SavedSpriteState {
    std::map<std::string, std::string> strings;
    std::map<std::string, uint32_t> unsigneds;

    const std::string& GetString(const std::string& key, const std::string& fallback) const {
        auto it = strings.find(key);
        return it == strings.end() ? fallback : it->second;
    }
    uint32_t GetUnsigned(const std::string& key, uint32_t fallback) const {
        auto it = unsigneds.find(key);
        return it == unsigneds.end() ? fallback : it->second;
    }
};

}  // namespace orvel
