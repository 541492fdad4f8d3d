/*
 * Turns XML elements into card attributes, effects, conditions and triggers, and keeps them in
 * tables that live until a shutdown handler empties them. The readers nest: an attribute reads its
 * effects, a trigger its trip effect and an effect its condition, and each result is stored in its
 * own table and linked to by raw pointer. Those links survive a redefinition because the replaced
 * object is moved aside, not destroyed. Card and deck lists hold plain names to be looked up
 * later. On a card sprite, an attribute becomes an attachment that draws a display sprite shared
 * between cards, and that sprite is resolved only while the user count is above zero.
 */
#include "framework/puzzles/cards/cardrules.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/carddisplay.h"
#include "framework/puzzles/cards/cardgame.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel::cards {

namespace {

// Named objects, unnamed ones and the ones a later definition replaced: all
// owned here until shutdown.
template <typename T>
class RuleTable {
public:
    // Sees named objects only. The transparent std::less<> of the map lets a string_view be looked
    // up without building a string.
    T* Find(std::string_view name) const {
        auto it = named_.find(name);
        return it != named_.end() ? it->second.get() : nullptr;
    }
    // The returned pointer stays good until Clear, since moving a unique_ptr does not move the
    // object it owns. Objects with an empty name never replace one another.
    T* Add(const std::string& name, std::unique_ptr<T> object) {
        T* raw = object.get();
        if (name.empty()) {
            unnamed_.push_back(std::move(object));
            return raw;
        }
        std::unique_ptr<T>& slot = named_[name];
        // The first definition finds an empty slot and retires nothing; a second one under the
        // same name parks the old object here, so pointers already handed out still work.
        if (slot) retired_.push_back(std::move(slot));
        slot = std::move(object);
        return raw;
    }
    // An object already in the table entered under a name as well.
    void Name(const std::string& name, T* object) {
        for (auto it = unnamed_.begin(); it != unnamed_.end(); ++it) {
            if (it->get() != object) continue;
            std::unique_ptr<T> owned = std::move(*it);
            unnamed_.erase(it);
            Add(name, std::move(owned));
            return;
        }
    }
    void Clear() {
        named_.clear();
        unnamed_.clear();
        retired_.clear();
    }
    size_t Retired() const { return retired_.size(); }
    const std::map<std::string, std::unique_ptr<T>, std::less<>>& Named() const { return named_; }

private:
    std::map<std::string, std::unique_ptr<T>, std::less<>> named_;
    std::vector<std::unique_ptr<T>> unnamed_;
    std::vector<std::unique_ptr<T>> retired_;
};

// Built on first use, so a caller running during static initialisation still finds a constructed
// table.
RuleTable<CardAttribute>& Attributes() {
    static RuleTable<CardAttribute> table;
    return table;
}
RuleTable<CardEffect>& Effects() {
    static RuleTable<CardEffect> table;
    return table;
}
RuleTable<CardCondition>& Conditions() {
    static RuleTable<CardCondition> table;
    return table;
}
RuleTable<CardTrigger>& Triggers() {
    static RuleTable<CardTrigger> table;
    return table;
}
std::map<std::string, std::unique_ptr<std::vector<std::string>>, std::less<>>& Decks() {
    static std::map<std::string, std::unique_ptr<std::vector<std::string>>, std::less<>> decks;
    return decks;
}
// Kept by value for the program's life, as the card_deck profile section reads it.
std::map<std::string, std::vector<std::string>, std::less<>>& CardData() {
    static std::map<std::string, std::vector<std::string>, std::less<>> data;
    return data;
}

int32_t gAttributeDisplayUsers = 0;

// The rule types link to each other by raw pointer and never follow those links when destroyed, so
// the tables may be cleared in any order. Zeroing the user count makes a later
// ReleaseAttributeDisplays return at once.
void ClearRulesAtShutdown(const EventShutdownArgListType&) {
    Attributes().Clear();
    Effects().Clear();
    Conditions().Clear();
    Triggers().Clear();
    Decks().clear();
    gAttributeDisplayUsers = 0;
}

EventConnection gRulesGoAtShutdown(&ClearRulesAtShutdown);

// A missing attribute and an empty one both read as "", so callers test for absence with empty().
std::string Attribute(const XmlNode& e, const char* name) { return e.GetAttributeOr(name, ""); }

// The index is the enum value, so the names must stay in EffectType order: "match" at index 3
// gives kEffectMatch. A new type needs its name here and a higher loop bound.
int32_t EffectTypeOf(std::string_view text) {
    static const char* const kNames[] = {"nothing", "score",    "swap",    "match", "modify",
                                         "cards",   "transfer", "replace", "end"};
    for (int32_t i = 0; i < 9; ++i) {
        if (text == kNames[i]) return i;
    }
    return kEffectNothing;
}

// Only the first letter counts, in either case: "player" and "P" both give kTargetPlayer. Empty
// text and any other letter, as in "both", give kTargetBoth.
int32_t TargetOf(std::string_view text) {
    if (text.empty()) return kTargetBoth;
    switch (text[0]) {
        case 'C':
        case 'c': return kTargetComputer;
        case 'M':
        case 'm': return kTargetMine;
        case 'O':
        case 'o': return kTargetOpponent;
        case 'P':
        case 'p': return kTargetPlayer;
        default: return kTargetBoth;
    }
}

// Shifted by one because 0 means no known kind: "and" at index 0 gives 1 and "playing" at index 15
// gives 16. The names must keep the order of ConditionKind.
int32_t ConditionKindOf(std::string_view name) {
    static const char* const kNames[] = {
        "and",         "or",       "not",    "card",  "stack",  "empty",          "computer_card", "player_card",
        "common_card", "computer", "player", "token", "sprite", "computer_score", "player_score",  "playing"};
    for (int32_t i = 0; i < 16; ++i) {
        if (name == kNames[i]) return i + 1;
    }
    return kConditionNone;
}

// The display is null while no user has acquired the displays or once its sprite is gone. A
// negative scale also skips the drawing, while a scale of 0 passes this test.
void DrawAttribute(const CardAttribute& attribute, Sprite* card, const SpriteDrawData& d) {
    Sprite* display = attribute.displaySprite.Get();
    if (display == nullptr || CardDrawScale(card) < 0.0f) return;
    DrawDisplayQuad(display, d.position, d.up, attribute.displayOffset, d.color);
}

}  // namespace

// The number is drawn once and then shared, as HasCardAttribute and Stack::CanPlay recognise
// attribute attachments by comparing with it.
int32_t AttributeAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

// The attachment stores this attribute as a bare pointer, so the attribute has to outlive it; the
// table, which also keeps retired definitions, sees to that until shutdown.
void CardAttribute::AttachTo(Sprite* card) {
    if (card == nullptr) return;
    AttachedObject* object = AttachedObject::Create(AttributeAttachmentType(), std::string(), this);
    // Drawn from the record's data: a replace effect may change the attribute it carries.
    object->SetDrawAfterCallback([](Sprite* host, const AttachedObject* o, SpriteDrawData& d) {
        DrawAttribute(*static_cast<const CardAttribute*>(o->GetData()), host, d);
    });
    // Detaching frees the attachment, so a pointer to it must not be used afterwards.
    object->SetDetachCallback(
        [](Sprite*, const AttachedObject* o) { AttachedObject::Destroy(const_cast<AttachedObject*>(o)); });
    card->Attach(object);
}

CardAttribute* FindCardAttribute(std::string_view name) { return Attributes().Find(name); }
CardEffect* FindCardEffect(std::string_view name) { return Effects().Find(name); }
CardCondition* FindCardCondition(std::string_view name) { return Conditions().Find(name); }

// The pointer lasts until the deck is defined again or shutdown: unlike the rule tables, this map
// does not keep replaced lists.
const std::vector<std::string>* FindCardDeck(std::string_view name) {
    auto it = Decks().find(name);
    return it != Decks().end() ? it->second.get() : nullptr;
}

// A map entry keeps its address when other cards are added, so the reference stays good; defining
// the same card again changes the list behind it.
const std::vector<std::string>& FindCardData(std::string_view name) {
    static const std::vector<std::string> empty;
    auto it = CardData().find(name);
    return it != CardData().end() ? it->second : empty;
}

// A known name returns the existing effect and ignores the rest of the element, so an element with
// just a name works as a reference. The first definition therefore wins, whereas for conditions
// the last one does.
CardEffect* ReadCardEffect(XmlNode* element) {
    if (element == nullptr) return nullptr;
    const std::string name = Attribute(*element, "name");
    if (!name.empty()) {
        if (CardEffect* known = Effects().Find(name)) return known;
    }
    auto effect = std::make_unique<CardEffect>();
    element->ReadBool("score", effect->score, false);
    effect->value = Attribute(*element, "value");
    effect->cardActions = Attribute(*element, "card_actions");
    effect->stackActions = Attribute(*element, "stack_actions");
    const std::string_view typeText = element->GetAttributeOr("type", "");
    effect->type = EffectTypeOf(typeText);
    // An unknown type text reads as nothing but still has its target.
    const bool targetless = effect->type == kEffectSwap || effect->type == kEffectReplace ||
                            effect->type == kEffectEnd || typeText.empty() || typeText == "nothing";
    // The target is in the attribute called "effect": type="score" effect="player" gives
    // kTargetPlayer, while type="swap" keeps the default kTargetBoth whatever "effect" says.
    if (!targetless) effect->target = TargetOf(element->GetAttributeOr("effect", ""));
    // A child element takes precedence, and the "condition" attribute is then not read at all.
    if (XmlNode* child = element->FirstChild()) {
        effect->condition = ReadCardCondition(child);
    } else {
        const std::string condition = Attribute(*element, "condition");
        if (!condition.empty()) effect->condition = FindCardCondition(condition);
        // The name is kept only when the lookup failed; with no attribute it stays empty and the
        // effect has no condition.
        if (effect->condition == nullptr) effect->conditionName = condition;
    }
    return Effects().Add(name, std::move(effect));
}

// An element called "condition" is a reference and yields the existing object, or null if none has
// that name. Any other element defines a new condition and reads its children recursively, so they
// enter the table before their parent.
CardCondition* ReadCardCondition(XmlNode* element, std::string_view registerAs) {
    if (element == nullptr) return nullptr;
    const std::string own = Attribute(*element, "name");
    if (std::strcmp(element->GetName(), "condition") == 0) return FindCardCondition(own);
    auto condition = std::make_unique<CardCondition>();
    condition->kind = ConditionKindOf(element->GetName());
    condition->value = Attribute(*element, "value");
    condition->stack.Parse(element->GetAttributeOr("stack", ""));
    for (XmlNode* child : element->Children()) {
        // A reference that finds nothing is left out, so children never holds null.
        if (CardCondition* read = ReadCardCondition(child)) condition->children.push_back(read);
    }
    // The element's own name wins over registerAs, which is not passed down to children.
    // Redefining a name affects later lookups only; effects and parents already linked keep the
    // earlier condition.
    return Conditions().Add(!own.empty() ? own : std::string(registerAs), std::move(condition));
}

// Only a "trigger" element with a name can reuse an existing trigger; an element of another name
// always creates one.
CardTrigger* ReadCardTrigger(XmlNode* element, const Context& context) {
    if (element == nullptr) return nullptr;
    const std::string name = Attribute(*element, "name");
    if (std::strcmp(element->GetName(), "trigger") == 0 && element->HasAttribute("name")) {
        if (CardTrigger* known = Triggers().Find(name)) return known;
    }
    auto trigger = std::make_unique<CardTrigger>();
    // Only the exact text "player" selects the player's side; a missing or different type means
    // the computer.
    trigger->side = Attribute(*element, "type") == "player" ? kSidePlayer : kSideComputer;
    trigger->value = Attribute(*element, "value");
    if (XmlNode* trip = element->FindChild("trip")) trigger->trip = ReadCardEffect(trip);
    const std::string actions = Attribute(*element, "trip_actions");
    if (!actions.empty()) trigger->tripActions = ActionListRef(actions, false).Resolve(context);
    // Read after the attribute of the same name, so an inline list replaces a referenced one.
    if (XmlNode* child = element->FindChild("trip_actions")) trigger->tripActions = ActionList::Create(child, true);
    return Triggers().Add(name, std::move(trigger));
}

// A missing text is the most lenient mode, and an unrecognised one falls to kMatchAll, the
// strictest.
int32_t ReadMatchMode(std::string_view text) {
    if (text.empty() || text == "always") return kMatchAlways;
    if (text == "any") return kMatchAny;
    return kMatchAll;
}

void ReadCardAttribute(XmlNode* element) {
    auto attribute = std::make_unique<CardAttribute>();
    attribute->name = Attribute(*element, "name");
    attribute->display = Attribute(*element, "display");
    for (XmlNode* child : element->Children()) {
        const std::string_view kind = child->GetName();
        if (kind == "activate") {
            attribute->activate = ReadCardEffect(child);
        } else if (kind == "place") {
            attribute->place = ReadCardEffect(child);
        } else if (kind == "phase") {
            uint32_t number = 0;
            // A phase without a number goes under 0. Two phases with the same number share one
            // entry, and the later one is kept.
            child->ReadUInt("number", number, 0);
            attribute->phases[number] = ReadCardEffect(child);
        } else {
            // Any child that is not activate, place or phase lands here whatever its name, and the
            // last such child wins.
            attribute->final = ReadCardEffect(child);
        }
    }
    // Copied first because argument evaluation order is unspecified: the pointer could already be
    // moved from when attribute->name is read in the same call.
    const std::string name = attribute->name;
    Attributes().Add(name, std::move(attribute));
}

// Only the first child is read. It is registered under the item's name unless it carries a name of
// its own.
void ReadCardConditionItem(XmlNode* element) {
    XmlNode* child = element->FirstChild();
    if (child != nullptr) ReadCardCondition(child, Attribute(*element, "name"));
}

void ReadCardData(XmlNode* element) {
    std::vector<std::string> names;
    for (XmlNode* child : element->Children()) names.push_back(Attribute(*child, "name"));
    CardData()[Attribute(*element, "name")] = std::move(names);
}

void ReadCardDeck(XmlNode* element) {
    auto names = std::make_unique<std::vector<std::string>>();
    for (XmlNode* child : element->Children()) names->push_back(Attribute(*child, "name"));
    Decks()[Attribute(*element, "name")] = std::move(names);
}

// Compares identity, not names: a card carrying a retired definition does not match the newer
// attribute of the same name.
bool HasCardAttribute(const Sprite* card, const CardAttribute* attribute) {
    if (card == nullptr || attribute == nullptr) return false;
    for (size_t i = 0; i < card->GetAttachedObjectCount(); ++i) {
        const AttachedObject* object = card->GetAttachedObject(i);
        if (object->GetType() == AttributeAttachmentType() && object->GetData() == attribute) return true;
    }
    return false;
}

// Attributes are resolved only when the count leaves 0, so one defined while users exist has no
// display until the count has fallen to 0 and risen again.
void AcquireAttributeDisplays(const Context& context) {
    if (gAttributeDisplayUsers == 0) {
        for (const auto& [name, attribute] : Attributes().Named()) {
            attribute->displaySprite = nullptr;
            if (attribute->display.empty()) continue;
            Layer* layer = nullptr;
            Sprite* display = ObjectRef(attribute->display).Resolve(context, &layer);
            attribute->displaySprite = display;
            if (display == nullptr) continue;
            int32_t width = 0;
            int32_t height = 0;
            // Without a layer the size stays 0 by 0, the centre is the origin and the offset
            // equals the sprite's position.
            if (layer != nullptr) layer->GetSize(width, height);
            attribute->layerCentre = FloatPoint(float(width) * 0.5f, float(height) * 0.5f);
            const FloatPoint at = display->GetPosition();
            // The display's place relative to its layer's centre becomes its place relative to the
            // card. In an 800 by 600 layer, a display at (500, 250) has the centre (400, 300) and
            // the offset (100, -50).
            attribute->displayOffset = FloatPoint(at.x - attribute->layerCentre.x, at.y - attribute->layerCentre.y);
        }
    }
    ++gAttributeDisplayUsers;
}

void ReleaseAttributeDisplays() {
    // Keeps an unmatched release, such as one after the shutdown handler zeroed the count, from
    // going negative.
    if (gAttributeDisplayUsers == 0) return;
    if (--gAttributeDisplayUsers != 0) return;
    for (const auto& [name, attribute] : Attributes().Named()) attribute->displaySprite = nullptr;
}

int32_t AttributeDisplayUsers() { return gAttributeDisplayUsers; }

size_t RetiredRuleCount() {
    return Attributes().Retired() + Effects().Retired() + Conditions().Retired() + Triggers().Retired();
}

// The factors multiply: a run-time scale of 0.5, an XML scale of 2 and a game scale of 0.8 give
// 0.8. A card outside any game uses its own two scales, and null answers 1.
float CardDrawScale(const Sprite* card) {
    if (card == nullptr) return 1.0f;
    float scale = card->GetScale() * card->GetXmlScale();
    if (const Game* game = GameOfCard(card)) scale *= game->GetScale();
    return scale;
}

}  // namespace orvel::cards
