#pragma once
// The profile_display element: a profile display (framework/scene/profiledisplay)
// made from the element's slot, its value children and its four lists.

namespace orvel {

class Layer;
class LayerLoaderBase;
class XmlNode;

namespace screenitems {

bool CreateProfileDisplay(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel
