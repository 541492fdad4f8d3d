#pragma once
// The engine's device and frame callbacks, as the framework calls them:
// acceptance and settings change before a device is made; created, then
// reset; frame move and frame render; lost before every reset and before
// destruction; destroyed last; and every message of the main window. All but
// acceptance and settings change receive the platform.

#include <cstdint>

#include "engine/app/devicecaps.h"
#include "engine/app/frameloop.h"

namespace CV50 {

class TPlatform;
class TMutex;

bool IsDxutDeviceAcceptable(const TDeviceCaps& caps, bool windowed);
bool ModifyDxutDeviceSettings(TDeviceSettings& settings);
int OnDxutDeviceCreated(TPlatform* platform);
int OnDxutDeviceReset(TPlatform* platform);
void OnDxutFrameMove(double time, float elapsedSeconds, TPlatform* platform);
void OnDxutFrameRender(double time, float elapsedSeconds, TPlatform* platform);
void OnDxutDeviceLost(TPlatform* platform);
void OnDxutDeviceDestroyed(TPlatform* platform);
int64_t OnDxutMsgProc(uint32_t message, uint64_t wParam, int64_t lParam, bool& noFurtherProcessing,
                      TPlatform* platform);

// The engine's own set of callbacks above.
TFrameworkCallbacks EngineFrameworkCallbacks();

// The mutex the renderer's draw bracket takes; null while no renderer exists.
// The device callbacks hold it while device objects are released or restored.
TMutex* GetRendererMutex();

}  // namespace CV50
