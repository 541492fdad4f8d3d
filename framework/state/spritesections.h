#pragma once
// The sprite_set and sprite_state profile sections: sprite sets of screens
// kept by layer and set name, and sprites' saved states kept by layer and
// sprite name, so that a later visit shows them as the player left them.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/state/profilesection.h"
#include "framework/scene/savedspritestate.h"

namespace orvel {

class Layer;
class Sprite;

// Whether a saved name may be handed back to a sprite that turns it into a
// path: no location prefix (":"), no absolute path, no ".." step, no backslash,
// no control character.
bool IsAcceptableSavedName(std::string_view name);

namespace profilesections {

class SpriteSet : public ProfileSection {
public:
    struct Member {
        std::string layer;
        std::string sprite;
        friend bool operator==(const Member&, const Member&) = default;
    };
    using Sets = std::map<std::string, std::map<std::string, std::vector<Member>>>;

    static int typeId;
    static ProfileSection* Create() { return new SpriteSet(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    // The entry of the layer's and the set's names becomes the members' names, in order.
    void Save(const std::string& layer, const std::string& set, const std::vector<Sprite*>& members);
    // False without an entry; otherwise the members are replaced by the stored
    // sprites still found on the layer stack, in order.
    bool Restore(const std::string& layer, const std::string& set, std::vector<Sprite*>& members) const;
    const Sets& GetSets() const { return sets_; }

private:
    Sets sets_;
};

class SpriteState : public ProfileSection {
public:
    using States = std::map<std::string, std::map<std::string, SavedSpriteState>>;

    static int typeId;
    static ProfileSection* Create() { return new SpriteState(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    // Replaces the record of the layer's and the sprite's names by the sprite's state.
    void Save(const Layer& layer, const Sprite& sprite);
    // False without a record; otherwise the sprite's answer. A stored name the
    // sprite would take as a path and that is not acceptable is left out (logged).
    bool Restore(const Layer& layer, Sprite& sprite) const;
    const SavedSpriteState* Find(const std::string& layer, const std::string& sprite) const;

private:
    States states_;
};

}  // namespace profilesections

profilesections::SpriteSet* GetSpriteSetSection();
profilesections::SpriteState* GetSpriteStateSection();

}  // namespace orvel
