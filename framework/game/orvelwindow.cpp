#include "framework/game/orvelwindow.h"

#include <cmath>

#include "engine/app/application.h"
#include "engine/app/modalwindow.h"
#include "framework/sound/audio.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/log.h"
#include "engine/render/renderer.h"
#include "framework/actions/actionlist.h"
#include "framework/behaviours/gesture.h"
#include "framework/core/clock.h"
#include "framework/core/events.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/quad.h"
#include "framework/core/randomstream.h"
#include "framework/core/stringtable.h"
#include "framework/core/sysconfig.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layerfill.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/pointer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/profilestore.h"
#include "framework/core/gametimer.h"

namespace orvel {

namespace {

bool gWindowCreated = false;

struct HookSlot {
    SharedPtr<ActionList> list;
    bool keep = false;
};

HookSlot gHooks[int(HookKind::kCount)];
bool gInputBlocked = false;
bool gAppHasFocus = false;
bool gExitSuspended = false;
bool gExitDeferred = false;
// A close of the window posted the exit itself, or put up its question over
// this many layers; an exit while the question is still up answers the close.
bool gClosedDirectly = false;
bool gCloseAsked = false;
size_t gLayersBelowCloseQuestion = 0;

// The shown layers, the one in the topmost slot (where popups go) among them.
size_t ShownLayerCount() { return GetLayerStack().size() + (GetTopmostLayer() != nullptr ? 1 : 0); }
WeakHandle<Sprite> gKeyboardFocus;

void RunHook(HookKind kind) {
    const SharedPtr<ActionList>& list = gHooks[int(kind)].list;
    if (list) ActionList::Run(list, kEmptyContext);
}

void OnLayerTransition(const EventLayerTransitionArgListType&) { ResetHookActions(); }
void OnSpriteDestroyedFocus(const EventDestroyingSpriteArgListType& args) {
    if (gKeyboardFocus.Raw() == args.sprite) gKeyboardFocus = WeakHandle<Sprite>();
}

EventConnection gResetHookActions(&OnLayerTransition);
EventConnection gOnSpriteDestroyedFocus(&OnSpriteDestroyedFocus);

}  // namespace

// Made on the first call, so the id does not depend on which static object asks first.
uint32_t MouseLeftButton() {
    static const uint32_t id = RegisterInputName("mouse_left");
    return id;
}

namespace {

// Once, during static initialisation (README: Conventions, registration):
// "mouse_left" is the first input name.
void RegisterElements() { MouseLeftButton(); }

const bool gRegistered = (RegisterElements(), true);

}  // namespace

bool IsFrameworkWindowCreated() { return gWindowCreated; }
void SetFrameworkWindowCreated(bool created) { gWindowCreated = created; }

// ---- the window ---------------------------------------------------------------------------------

OrvelWindow::OrvelWindow() {
    SetupQuadGeometry();
    AudioInit();
    EventLoadGameData::Post(EventLoadGameDataArgListType(0));
    pointer_ = AcquirePointer("", false);
    SetFrameworkWindowCreated(true);
}

CV50::TWindow* OrvelWindow::Create() { return new OrvelWindow(); }

void OrvelWindow::PostChildrenInit(const CV50::TWindowStyle& style) {
    if (CV50::TModalWindow* parent = GetModalParent()) {
        parent->SetFocusWindow(this);
        CV50::TWindowManager* manager = CV50::GetWindowManager();
        if (manager != nullptr && manager->GetTopModal() == parent) manager->SetFocus(this);
        parent->AddTracked(this);
    }
    CV50::TWindow::PostChildrenInit(style);
}

void OrvelWindow::Draw() {
    if (gInputBlocked) return;
    CV50::TRenderer* renderer = CV50::FindRenderer();
    if (renderer == nullptr) return;  // headless: nothing to draw into
    // Render targets (the string sprites' text) are drawn outside the scene.
    renderer->EndDraw(1);
    RefreshStringSprites();
    if (!renderer->BeginDraw()) return;  // device lost: nothing more this frame
    renderer->Begin2d();
    ForgetBoundTexture();
    DrawScene();
    renderer->End2d();
}

bool OrvelWindow::OnMouseDown(CV50::TWindowPoint point) {
    if (!gInputBlocked && pointer_ != nullptr) pointer_->OnButtonDown(MouseLeftButton());
    return CV50::TWindow::OnMouseDown(point);
}

bool OrvelWindow::OnMouseUp(CV50::TWindowPoint point) {
    if (!gInputBlocked && pointer_ != nullptr) pointer_->OnButtonUp(MouseLeftButton());
    return CV50::TWindow::OnMouseUp(point);
}

bool OrvelWindow::OnMouseMove(CV50::TWindowPoint point) {
    if (gInputBlocked || pointer_ == nullptr) return CV50::TWindow::OnMouseMove(point);
    pointer_->OnMouseMove(point.x, point.y);
    if (CV50::TApplication* app = CV50::GetApplication()) app->ShowCursor(!pointer_->GetCursor()->HasPicture());
    // Taken: the window manager routes a move nobody took a second time, which
    // would run the whole hover test again.
    return true;
}

bool OrvelWindow::OnMouseLeave() {
    if (!gInputBlocked && pointer_ != nullptr) pointer_->OnMouseLeave();
    return CV50::TWindow::OnMouseLeave();
}

bool OrvelWindow::OnChar(const CV50::TString& text) {
    if (!gInputBlocked && !text.IsEmpty()) {
        const uint32_t c = text.CharAt(0);
        if (c == 27) {
            RunEscapeActions();
        } else if (c == 13) {
            RunEnterActions();
        } else if (c >= 0x10000 && c <= 0x10FFFF) {
            // Text is UTF-16: a character past the basic plane goes as its surrogate pair.
            RouteKey(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            RouteKey(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            RouteKey(char16_t(c));
        }
    }
    return CV50::TWindow::OnChar(text);
}

bool TickTask::Run() {
    OrvelTick();
    if (CV50::TWindowManager* manager = CV50::GetWindowManager()) manager->Invalidate();
    return true;
}

// ---- the tick -----------------------------------------------------------------------------------

void OrvelTick() {
    // Saves a commit could not write (another copy of the game held the file) go on trying.
    RetryUserPrefsCommit();
    if (GetGameTimer() == nullptr) return;
    if (StringTable::Instance().LoadStep()) return;
    const uint32_t stir = GetFrameworkTime() % 16;
    RandomStream* random = DefaultRandomStream();
    for (uint32_t i = 0; i < stir; ++i) random->NextFloat();
    UpdateFrameDelta();
    GetGameTimer()->Update();
    Dispatcher::Instance().ProcessQueue();
    if (IsFrameworkExiting()) return;
    ResolveLostFocusColor();
    UpdatePointers();
    UpdateCursors();
    AudioUpdate();
    UpdateAllLayers();
    UpdateActionRuns();
    if (gExitDeferred && !gExitSuspended) {
        gExitDeferred = false;
        RequestExit();
    }
}

// ---- hook lists ---------------------------------------------------------------------------------

void SetHookActions(HookKind kind, SharedPtr<ActionList> list, bool keep) {
    if (kind == HookKind::kExitRequest) gExitSuspended = false;
    gHooks[int(kind)].list = std::move(list);
    gHooks[int(kind)].keep = keep;
}

const SharedPtr<ActionList>& GetHookActions(HookKind kind) { return gHooks[int(kind)].list; }

void ResetHookActions() {
    gKeyboardFocus = WeakHandle<Sprite>();
    for (HookSlot& slot : gHooks) {
        if (!slot.keep) slot.list = SharedPtr<ActionList>();
    }
}

void RunEscapeActions() { RunHook(HookKind::kEscape); }
void RunEnterActions() { RunHook(HookKind::kEnter); }

void RouteKey(char16_t character) {
    if (Sprite* sprite = gKeyboardFocus.Get()) {
        sprite->OnChar(character);
        return;
    }
    RunHook(HookKind::kMissedKey);
}

void SetInputBlocked(bool blocked) {
    gInputBlocked = blocked;
    if (blocked) {
        if (CV50::TApplication* app = CV50::GetApplication()) app->ShowCursor(true);
    }
}

bool IsInputBlocked() { return gInputBlocked; }

void SetKeyboardFocus(Sprite* sprite, bool flag) {
    Sprite* previous = gKeyboardFocus.Get();
    if (previous == sprite) return;
    if (previous != nullptr) previous->EndTextInput();
    gKeyboardFocus = WeakHandle<Sprite>(sprite);
    if (sprite != nullptr) sprite->BeginTextInput(flag);
    // The on-screen keyboard would show or hide here; this platform has none.
}

Sprite* GetKeyboardFocus() { return gKeyboardFocus.Get(); }

void SetAppFocus(bool focused) {
    if (focused == gAppHasFocus) return;
    gAppHasFocus = focused;
    EventAppFocus::Fire(EventAppFocusArgListType(focused ? 1 : 0));
    RunHook(focused ? HookKind::kGainFocus : HookKind::kLostFocus);
}

bool HasAppFocus() { return gAppHasFocus; }

void RequestExit() {
    if (gExitSuspended) {
        gExitDeferred = true;
        return;
    }
    if (!gHooks[int(HookKind::kExitRequest)].list) {
        gClosedDirectly = true;
        EventExit::Post(EventExitArgListType(0));
        return;
    }
    gCloseAsked = true;
    gLayersBelowCloseQuestion = ShownLayerCount();
    RunHook(HookKind::kExitRequest);
}

void SuspendExitRequest() { gExitSuspended = true; }
bool IsExitSuspended() { return gExitSuspended; }
bool IsExitDeferred() { return gExitDeferred; }

bool IsExitByWindowClose() { return gClosedDirectly || (gCloseAsked && ShownLayerCount() > gLayersBelowCloseQuestion); }

void DrawScene() {
    const DisplayRect& r = GetDisplayRect();
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Before the configuration has placed the game there is no area to frame.
    CV50::TRenderer* renderer = CV50::FindRenderer();
    const bool area = w > 0 && h > 0 && renderer != nullptr;
    // The layers, the cursors and the dimming draw into the game area: with it
    // as the viewport, each projection spans the game area, not the window.
    const CV50::TRect game(r.left, r.top, r.right, r.bottom);
    if (area) renderer->PushViewport(game);
    DrawAllLayers();
    if (area) renderer->PopViewport();
    // The bars fill the rest of the window, in window pixels.
    if (area && (r.left != 0 || r.top != 0)) {
        int32_t wn = 0, hn = 0;
        GetWindowSize(&wn, &hn);
        SetOrthoProjection(float(wn), float(hn));
        if (r.left != 0) {
            FillColorRect(IntRect{-10, r.left, -10, hn + 10}, 0xFF000000u);
            FillColorRect(IntRect{r.right, wn + 10, -10, hn + 10}, 0xFF000000u);
        } else {
            FillColorRect(IntRect{-10, wn + 10, -10, r.top}, 0xFF000000u);
            FillColorRect(IntRect{-10, wn + 10, r.bottom, hn + 10}, 0xFF000000u);
        }
    }
    if (area) renderer->PushViewport(game);
    DrawPointerCursors();
    const uint32_t lostFocusColor = GetLostFocusColor();
    if (area && !gAppHasFocus && (lostFocusColor >> 24) != 0) {
        SetOrthoProjection(float(w), float(h));
        FillColorRect(IntRect{-10, w + 10, -10, h + 10}, lostFocusColor);
    }
    if (area) renderer->PopViewport();
}

void ResetWindowState() {
    for (HookSlot& slot : gHooks) slot = HookSlot();
    gInputBlocked = false;
    gAppHasFocus = false;
    gExitSuspended = false;
    gExitDeferred = false;
    gClosedDirectly = gCloseAsked = false;
    gLayersBelowCloseQuestion = 0;
    gKeyboardFocus = WeakHandle<Sprite>();
}

}  // namespace orvel
