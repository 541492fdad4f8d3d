#include "engine/app/standin_windowmanager.h"

#include "engine/app/application.h"
#include "engine/app/engineevent.h"
#include "engine/foundation/asset.h"

namespace CV50 {

bool TWindowManager::HandleEvent(const EngineEvent* event) {
    if (event != nullptr && event->type == kEventClose) {
        if (TApplication* app = GetApplication()) app->PostQuit(0);
    }
    return true;
}

bool TWindowManager::Update(float) {
    TApplication* app = GetApplication();
    if (app == nullptr) return false;
    if (TAssetManager* assets = app->GetAssetManager()) assets->ServiceLoader();
    if (TTaskList* tasks = app->GetTaskList()) tasks->Update(0);
    return true;
}

void TWindowManager::Draw() {
    TApplication* app = GetApplication();
    if (app == nullptr) return;
    if (app->IsDeviceUsable()) {
        if (TTaskList* tasks = app->GetTaskList()) tasks->Update(1);
    }
    needsRedraw_ = false;
    ++draws_;
    GetApplicationParts()->DrawFrame();
}

void TWindowManager::Teardown() {
    root_ = nullptr;
    script_ = nullptr;
}

void CalibrateTextRasteriser() {}
void FreeRasteriserScratch() {}
void DeleteTextRasteriser() {}

}  // namespace CV50
