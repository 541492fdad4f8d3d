#pragma once
// Screen items that show a number in a text sprite and bring it up to date
// when its source announces a change: the token display (the active
// profile's token counts, with the current level's goal and expert lists),
// the charges display (one charge type as digits and as a flipbook gauge) and
// the attribute display (a float attribute of a sprite). Each is deleted with
// its screen; every sprite it shows in is watched and skipped once gone.

#include <cstdint>
#include <string>

#include "framework/actions/referencestring.h"
#include "framework/core/event.h"
#include "framework/core/tracked.h"

namespace orvel {

class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventSpriteAttributeUpdatedArgListType;
struct EventUpdateChargesArgListType;
struct EventUpdateTokensArgListType;

namespace screenitems {

class TokenDisplay {
public:
    // Null (with a warning) without a string attribute or a text sprite it names.
    static TokenDisplay* Create(XmlNode* element, Layer* screen);
    ~TokenDisplay();
    TokenDisplay(const TokenDisplay&) = delete;
    TokenDisplay& operator=(const TokenDisplay&) = delete;

    void Refresh();
    // The count the display shows (at least 0).
    uint32_t Count() const;

private:
    TokenDisplay() = default;
    void OnUpdateTokens(const EventUpdateTokensArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    Layer* screen_ = nullptr;
    WeakHandle<Sprite> string_;
    bool total_ = false;
    bool lifetime_ = false;
    std::string type_;
    bool hasType_ = false;
    bool suffix_ = false;
    bool goalReached_ = false;
    ActionListRef goalActions_;
    bool expertReached_ = false;
    ActionListRef expertActions_;
    EventConnection tokensConnection_;
    EventConnection layerConnection_;
};

class ChargesDisplay {
public:
    ChargesDisplay(XmlNode* element, Layer* screen);
    ~ChargesDisplay();
    ChargesDisplay(const ChargesDisplay&) = delete;
    ChargesDisplay& operator=(const ChargesDisplay&) = delete;

    void Refresh();

private:
    void OnUpdateCharges(const EventUpdateChargesArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    Layer* screen_;
    WeakHandle<Sprite> digital_;
    WeakHandle<Sprite> analog_;
    std::string type_;
    EventConnection chargesConnection_;
    EventConnection layerConnection_;
};

class AttributeDisplay {
public:
    // Null (with a warning) without attribute or string, or when the text
    // sprite or the watched sprite is not found.
    static AttributeDisplay* Create(XmlNode* element, Layer* screen);
    ~AttributeDisplay();
    AttributeDisplay(const AttributeDisplay&) = delete;
    AttributeDisplay& operator=(const AttributeDisplay&) = delete;

    void Refresh();
    // An update of the watched sprite's attribute refreshes; any other is ignored.
    void OnUpdate(const EventSpriteAttributeUpdatedArgListType& args);
    static size_t LiveCount();

private:
    AttributeDisplay() = default;
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    WeakHandle<Sprite> watched_;
    Layer* screen_ = nullptr;
    WeakHandle<Sprite> string_;
    std::string attribute_;
    bool forceInt_ = false;
    EventConnection layerConnection_;
};

bool CreateTokenDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);
bool CreateChargesDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);
bool CreateAttributeDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
