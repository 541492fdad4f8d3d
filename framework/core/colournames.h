#pragma once
// Colour names. A colour attribute may name a colour of the game data's table
// in place of giving its channels (XmlNode::ReadColor); the table belongs to
// the scene, which installs its lookup here during static initialisation.
// Main thread only.

#include <cstdint>

namespace orvel {

struct Context;

struct ColourNames {
    // The ARGB of the name the text gives (its tokens resolved for the context).
    uint32_t (*lookup)(const char* text, const Context* context) = nullptr;
    // Whether the table has been read, so that a name now means what the data says.
    bool (*ready)() = nullptr;
};

void SetColourNames(const ColourNames& names);
// Without an installed table every name is unknown: transparent black, with a warning.
uint32_t LookUpColourName(const char* text, const Context* context);
bool ColourNamesReady();

}  // namespace orvel
