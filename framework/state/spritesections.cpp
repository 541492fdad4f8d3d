/*
 * Remembers sprites by name instead of by pointer, so that the records outlive the layers they
 * describe. Both sections use nested maps, layer name first, then set or sprite name. The XML Load
 * and Save pair moves those maps to and from the profile, while the other Save overloads and
 * Restore exchange single entries with live sprites. Saved texts are loaded as they stand; the
 * ones that become file paths are checked only when a sprite state is restored.
 */
#include "framework/state/spritesections.h"

#include <array>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/state/profile.h"

namespace orvel {

namespace {

// Saved texts that the sprite kinds turn into file paths, by the object they restore.
constexpr std::array<const char*, 2> kPathKeys[] = {{"page_path", "page_obj"}, {"back_anim", nullptr}};

}  // namespace

// Checks the text alone and never touches the file system. The empty name passes, since it holds
// nothing to refuse.
bool IsAcceptableSavedName(std::string_view name) {
    if (name.empty()) return true;
    if (name.front() == '/' || name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos)
        return false;
    for (char c : name) {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
        // otherwise be negative and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    // ".." as a whole step.
    size_t start = 0;
    // Walks the steps between slashes. For "a/../b" the steps are "a" (0 to 1) and then ".." (2 to
    // 4), which is refused, while "a..b" is one step and passes. The last step ends at size(),
    // which moves start to size() + 1 and ends the loop.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

namespace profilesections {

int SpriteSet::typeId = -1;
int SpriteState::typeId = -1;

// Mirrors the nesting that Save writes. An element whose name cannot be read is skipped together
// with everything below it. Members are appended in file order, so two sets of the same name under
// one layer name join into one.
void SpriteSet::Load(const XmlNode& section) {
    std::string layerName, setName;
    for (XmlNode* layer : section.Children()) {
        if (!ReadSavedText(*layer, "name", layerName)) continue;
        auto& sets = sets_[layerName];
        for (XmlNode* set : layer->Children()) {
            if (!ReadSavedText(*set, "name", setName)) continue;
            auto& members = sets[setName];
            for (XmlNode* sprite : set->Children()) {
                Member member;
                if (!ReadSavedText(*sprite, "name", member.sprite)) continue;
                // The result is ignored on purpose of the format: Save writes an empty layer name
                // for a sprite that had no layer, and such a member is kept.
                ReadSavedText(*sprite, "layer", member.layer);
                members.push_back(std::move(member));
            }
        }
    }
}

void SpriteSet::Save(XmlWriter& writer) {
    for (const auto& [layerName, sets] : sets_) {
        writer.BeginElement("layer");
        writer.WriteTextAttribute("name", layerName);
        for (const auto& [setName, members] : sets) {
            writer.BeginElement("sprite_set");
            writer.WriteTextAttribute("name", setName);
            for (const Member& member : members) {
                writer.BeginElement("sprite");
                writer.WriteTextAttribute("name", member.sprite);
                writer.WriteTextAttribute("layer", member.layer);
                writer.EndElement();
            }
            writer.EndElement();
        }
        writer.EndElement();
    }
}

// Overwrites the whole entry. Null members are skipped, and an empty list still leaves an entry,
// so a later Restore returns true with no members instead of false.
void SpriteSet::Save(const std::string& layer, const std::string& set, const std::vector<Sprite*>& members) {
    std::vector<Member>& stored = sets_[layer][set];
    stored.clear();
    for (const Sprite* sprite : members) {
        if (sprite == nullptr) continue;
        const Layer* owner = sprite->GetLayer();
        stored.push_back({owner != nullptr ? owner->GetName() : std::string(), sprite->GetName()});
    }
}

bool SpriteSet::Restore(const std::string& layer, const std::string& set, std::vector<Sprite*>& members) const {
    auto byLayer = sets_.find(layer);
    if (byLayer == sets_.end()) return false;
    auto bySet = byLayer->second.find(set);
    if (bySet == byLayer->second.end()) return false;
    // Cleared only once the entry is known to exist, so a false result leaves the caller's list
    // untouched.
    members.clear();
    for (const Member& member : bySet->second) {
        Layer* owner = FindLayer(member.layer);
        Sprite* sprite = owner != nullptr ? owner->FindSprite(member.sprite) : nullptr;
        // A sprite or layer that is gone is dropped silently: three stored names with one missing
        // give two members, and the result is still true.
        if (sprite != nullptr) members.push_back(sprite);
    }
    return true;
}

// Each value's element name gives its type and its `name` attribute the key in the record. An
// element of any other name is ignored. The element names must stay the same as those in Save, or
// the values are lost on the next load.
void SpriteState::Load(const XmlNode& section) {
    std::string layerName, spriteName, key;
    // A NaN or an infinity would reach the sprite's place, angle or attributes
    // on restore: the reader refuses such a value (one warning each) and it is
    // left out, so the sprite keeps its own. A missing value reads 0.
    auto readFinite = [](const XmlNode& value, float& out) {
        // A failed read with the attribute present means a bad value, which is left out; with the
        // attribute absent, the default of 0 is accepted.
        return value.ReadFloat("value", out, 0.0f) || !value.HasAttribute("value");
    };
    for (XmlNode* layer : section.Children()) {
        if (!ReadSavedText(*layer, "name", layerName)) continue;
        auto& sprites = states_[layerName];
        for (XmlNode* sprite : layer->Children()) {
            if (!ReadSavedText(*sprite, "name", spriteName)) continue;
            SavedSpriteState& record = sprites[spriteName];
            for (XmlNode* value : sprite->Children()) {
                if (!ReadSavedText(*value, "name", key)) continue;
                const std::string_view kind = value->GetName();
                if (kind == "bool") {
                    record.SetBool(key, value->GetBool("value", false));
                } else if (kind == "float") {
                    float f = 0.0f;
                    if (readFinite(*value, f)) record.SetFloat(key, f);
                } else if (kind == "uint") {
                    uint32_t u = 0;
                    value->ReadUInt("value", u, 0);
                    record.SetUnsigned(key, u);
                } else if (kind == "string") {
                    record.SetString(key, ReadSavedText(*value, "value"));
                } else if (kind == "attribute") {
                    float f = 0.0f;
                    if (readFinite(*value, f)) record.SetAttribute(key, f);
                }
            }
        }
    }
}

void SpriteState::Save(XmlWriter& writer) {
    // Runs the passed writer between BeginElement and EndElement, so that the value attribute
    // lands on the element just opened, after its name.
    auto value = [&writer](const char* element, const std::string& name, auto write) {
        writer.BeginElement(element);
        writer.WriteTextAttribute("name", name);
        write();
        writer.EndElement();
    };
    for (const auto& [layerName, sprites] : states_) {
        writer.BeginElement("layer");
        writer.WriteTextAttribute("name", layerName);
        for (const auto& [spriteName, record] : sprites) {
            writer.BeginElement("sprite");
            writer.WriteTextAttribute("name", spriteName);
            // Pairs, not structured bindings: clang 14 cannot capture a binding in a lambda.
            for (const auto& e : record.bools)
                value("bool", e.first, [&] { writer.WriteBoolAttribute("value", e.second); });
            for (const auto& e : record.floats)
                value("float", e.first, [&] { writer.WriteFloatAttribute("value", e.second); });
            for (const auto& e : record.unsigneds)
                value("uint", e.first, [&] { writer.WriteUIntAttribute("value", e.second); });
            for (const auto& e : record.strings)
                value("string", e.first, [&] { writer.WriteTextAttribute("value", e.second); });
            for (const auto& e : record.attributes)
                value("attribute", e.first, [&] { writer.WriteFloatAttribute("value", e.second); });
            writer.EndElement();
        }
        writer.EndElement();
    }
}

void SpriteState::Save(const Layer& layer, const Sprite& sprite) {
    SavedSpriteState& record = states_[layer.GetName()][sprite.GetName()];
    // Clearing first drops keys from an earlier save that the sprite no longer writes; without it
    // they would come back on the next restore.
    record.Clear();
    sprite.SaveState(record);
}

// The pointer leads into states_, so it stays owned by the section, and a later Save of the same
// sprite changes the record it shows. Lookups by find add no empty entries.
const SavedSpriteState* SpriteState::Find(const std::string& layer, const std::string& sprite) const {
    auto byLayer = states_.find(layer);
    if (byLayer == states_.end()) return nullptr;
    auto bySprite = byLayer->second.find(sprite);
    return bySprite == byLayer->second.end() ? nullptr : &bySprite->second;
}

bool SpriteState::Restore(const Layer& layer, Sprite& sprite) const {
    const SavedSpriteState* stored = Find(layer.GetName(), sprite.GetName());
    if (stored == nullptr) return false;
    // Works on a copy, so dropping a refused text changes only what the sprite receives; the
    // stored record keeps it.
    SavedSpriteState record = *stored;
    // page_path and page_obj name one flipbook: a refused half drops both.
    for (const auto& keys : kPathKeys) {
        bool refused = false;
        for (const char* key : keys) {
            // A null key only pads the shorter group and is treated as a text that is not there,
            // so the log call below never sees one.
            auto it = key != nullptr ? record.strings.find(key) : record.strings.end();
            if (it == record.strings.end() || IsAcceptableSavedName(it->second)) continue;
            CV50::DebugLog(
                CV50::FormatArgs("Warning: the saved %s \"%s\" of sprite %s in layer %s is not a name: dropped", key,
                                 it->second.c_str(), sprite.GetName().c_str(), layer.GetName().c_str()));
            refused = true;
        }
        if (!refused) continue;
        // Drops the whole group. With page_path "books/a" and page_obj "../x", the second is
        // refused and both are erased, while back_anim is judged on its own.
        for (const char* key : keys) {
            if (key != nullptr) record.strings.erase(key);
        }
    }
    return sprite.RestoreState(record);
}

}  // namespace profilesections

profilesections::SpriteSet* GetSpriteSetSection() {
    return static_cast<profilesections::SpriteSet*>(GetActiveSection(profilesections::SpriteSet::typeId));
}

profilesections::SpriteState* GetSpriteStateSection() {
    return static_cast<profilesections::SpriteState*>(GetActiveSection(profilesections::SpriteState::typeId));
}

}  // namespace orvel
