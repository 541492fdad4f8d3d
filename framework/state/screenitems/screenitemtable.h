#pragma once
// The screen-item table: the screen-item elements of this folder and of the
// scene's controls, registered in one block at start-up. The puzzles register
// theirs beside their own code. Main thread only.

#include <vector>

namespace orvel {

class Layer;
class LayerLoaderBase;
class XmlNode;

// The elements in registration order, with their wait flags.
struct ScreenItemElement {
    const char* name;
    bool (*factory)(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);
    bool wait;
};
const std::vector<ScreenItemElement>& GetScreenItemElements();

}  // namespace orvel
