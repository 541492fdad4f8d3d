#pragma once
// Connects animated textures and atlases: each animation packs its frames into an
// atlas of its own, and atlas builds reach animations through these hooks.

namespace CV50 {

void InstallAnimationAtlasHooks();

}  // namespace CV50
