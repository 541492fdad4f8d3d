#pragma once
// Stand-in for the game data's colour table until the scene lands: named
// colours for XmlNode::ReadColor. A name not in the table is entered with
// colour 0 (transparent black), and 0 is returned.

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"

namespace orvel {

CV50::TColor32 GetGameDataColor(const CV50::TString& name);
void SetGameDataColor(const CV50::TString& name, CV50::TColor32 color);
bool HasGameDataColor(const CV50::TString& name);

}  // namespace orvel
