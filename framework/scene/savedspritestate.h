#pragma once
// The saved state of one sprite: five ordered maps by value name (bools,
// floats, unsigned values, texts and the sprite's named float attributes).
// Sprites fill it in Sprite::SaveState and read it in Sprite::RestoreState;
// the sprite_state profile section keeps one per layer and sprite.

#include <cstdint>
#include <map>
#include <string>

namespace orvel {

struct SavedSpriteState {
    std::map<std::string, bool> bools;
    std::map<std::string, float> floats;
    std::map<std::string, uint32_t> unsigneds;
    std::map<std::string, std::string> strings;
    std::map<std::string, float> attributes;

    void Clear() {
        bools.clear();
        floats.clear();
        unsigneds.clear();
        strings.clear();
        attributes.clear();
    }
    bool Empty() const {
        return bools.empty() && floats.empty() && unsigneds.empty() && strings.empty() && attributes.empty();
    }

    void SetBool(const std::string& key, bool value) { bools[key] = value; }
    void SetFloat(const std::string& key, float value) { floats[key] = value; }
    void SetUnsigned(const std::string& key, uint32_t value) { unsigneds[key] = value; }
    void SetString(const std::string& key, std::string value) { strings[key] = std::move(value); }
    void SetAttribute(const std::string& key, float value) { attributes[key] = value; }

    bool GetBool(const std::string& key, bool fallback) const { return Find(bools, key, fallback); }
    float GetFloat(const std::string& key, float fallback) const { return Find(floats, key, fallback); }
    uint32_t GetUnsigned(const std::string& key, uint32_t fallback) const { return Find(unsigneds, key, fallback); }
    const std::string& GetString(const std::string& key, const std::string& fallback) const {
        auto it = strings.find(key);
        return it == strings.end() ? fallback : it->second;
    }
    float GetAttribute(const std::string& key, float fallback) const { return Find(attributes, key, fallback); }

    friend bool operator==(const SavedSpriteState&, const SavedSpriteState&) = default;

private:
    template <typename M, typename V>
    static V Find(const M& map, const std::string& key, V fallback) {
        auto it = map.find(key);
        return it == map.end() ? fallback : it->second;
    }
};

}  // namespace orvel
