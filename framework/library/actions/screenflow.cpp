// The screen, flow and credits actions.
#include "framework/library/actions/screenflow.h"

#include <chrono>
#include <string>

#include "engine/app/application.h"
#include "engine/foundation/log.h"
#include "framework/actions/actionhelpers.h"
#include "framework/actions/actionsequence.h"
#include "framework/core/engineservices.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/navnetwork.h"
#include "framework/scene/solvecheck.h"
#include "framework/state/screen.h"

namespace orvel::actions {

namespace {

// The load guards' wall clock: the application's time stands still between
// frames under a fixed step, and a load loop runs inside one frame.
uint32_t NowMs() {
    using namespace std::chrono;
    // The count wraps at 2^32 ms, about 49.7 days, so only the unsigned difference of two readings
    // means anything, never which of them is larger.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(uint32_t ms) {
    // With no application object this returns at once, and the loop in AddScreen then runs its
    // steps without a pause.
    if (CV50::TApplication* app = CV50::GetApplication()) app->Sleep(ms);
}

}  // namespace

int ExitGame::Execute(const Context*, void**) {
    EventExit::Post(EventExitArgListType(0));
    return kActionDone;
}

AddScreen::AddScreen(XmlNode* element) { screen_.Parse(RequiredAttribute(element, "screen")); }

int AddScreen::Execute(const Context* context, void**) {
    const std::string name = screen_.Evaluate(Of(context));
    Screen* screen = CreateScreen(name, true, true);
    if (!screen) return kActionDone;
    const uint32_t start = NowMs();
    // LoadStep returns true while work remains, so a screen that finishes in its first step leaves
    // the loop without sleeping.
    while (screen->LoadStep()) {
        // Only ticks move a waiting load list on: the stack's updates finish the load.
        if (screen->IsWaitingForLoadList()) break;
        // The limit is tested after a step, so at least one step runs and a slow one can overshoot
        // it. Unsigned subtraction survives the clock's wrap: a start of 4294967290 and a reading
        // of 4 give 10 ms.
        if (NowMs() - start >= kLoadLimitMs) {
            CV50::DebugLog(CV50::FormatArgs("Warning: add_screen %s still loading", name.c_str()));
            break;
        }
        SleepMs(kSleepMs);
        // The loop holds up the tick it runs in, so the asset loader is serviced here between
        // steps.
        ServiceAssetLoader();
    }
    return kActionDone;
}

CacheScreen::CacheScreen(XmlNode* element) { screen_.Parse(RequiredAttribute(element, "screen")); }

int CacheScreen::Execute(const Context* context, void** state) {
    // The slot is empty on the first run and holds the loading layer on later ones. It is filled
    // from a Layer pointer, and the cast back from void* must name that same type.
    auto* screen = static_cast<Layer*>(*state);
    if (!screen) {
        const std::string name = screen_.Evaluate(Of(context));
        if (IsPendingLayer(name)) return kActionDone;
        screen = CreateScreen(name, false, false);
        if (!screen) return kActionDone;
        *state = screen;
        AddCachedLayer(screen);
    }
    // One step per run, where AddScreen loops within a single call. The first step follows
    // creation directly, so a screen that loads in one step never waits.
    if (screen->LoadStep()) return kActionWait;
    *state = nullptr;
    return kActionDone;
}

// True only while a run waits on that very layer. The test for an empty slot comes first so that a
// key with a null layer cannot match an idle run.
bool CacheScreen::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    return *state && key.IsLayer() && *state == key.GetLayer();
}

CheckSolveState::CheckSolveState(XmlNode* element) {
    if (element) screen_.Parse(element->GetAttributeOr("screen", ""));
}

int CheckSolveState::Execute(const Context* context, void**) {
    // The attribute's text decides, not whether it resolves: a named layer that is not found does
    // nothing and does not fall back to the scene-wide check.
    if (screen_.IsEmpty()) {
        CheckSolveStates();
    } else if (Layer* layer = screen_.Resolve(Of(context))) {
        layer->EvaluateSolveStates();
    }
    return kActionDone;
}

AdvanceActionSequence::AdvanceActionSequence(XmlNode* element) {
    sequence_.Parse(RequiredAttribute(element, "sequence"));
    if (element) name_.Parse(element->GetAttributeOr("name", ""));
}

int AdvanceActionSequence::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    // The shared pointer keeps the sequence alive until Advance returns, even if the call drops
    // other references to it.
    if (SharedPtr<ActionSequence> sequence = sequence_.Resolve(c)) {
        // The view may point into scratch, so scratch has to outlive the call that uses it.
        std::string scratch;
        sequence->Advance(name_.View(c, scratch));
    }
    return kActionDone;
}

EnableNavigationLink::EnableNavigationLink(XmlNode* element, bool enable) : enable_(enable) {
    if (element) layer_.Parse(element->GetAttributeOr("layer", ""));
    link_.Parse(RequiredAttribute(element, "link"));
}

int EnableNavigationLink::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = layer_.Resolve(c);
    NavigationNetwork* network = layer ? layer->GetNavigationNetwork() : nullptr;
    // A layer that does not resolve and a layer without a network both end here, before the link
    // name is evaluated.
    if (!network) return kActionDone;
    const std::string link = link_.Evaluate(c);
    if (enable_) {
        network->EnableLink(link);
    } else {
        network->DisableLink(link);
    }
    return kActionDone;
}

int StartCredits::Execute(const Context*, void**) {
    EventRollCreditsStart::Fire(EventRollCreditsStartArgListType(0));
    return kActionDone;
}

int NextCredits::Execute(const Context*, void**) {
    EventRollCreditsLine::Fire(EventRollCreditsLineArgListType(0));
    return kActionDone;
}

int StopCredits::Execute(const Context*, void**) {
    EventRollCreditsStop::Fire(EventRollCreditsStopArgListType(0));
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("exit_game", &CreateActionOf<ExitGame>);
    RegisterAction("add_screen", &CreateActionOf<AddScreen>);
    RegisterAction("cache_screen", &CreateActionOf<CacheScreen>);
    RegisterAction("check_solve_state", &CreateActionOf<CheckSolveState>);
    RegisterAction("advance_action_sequence", &CreateActionOf<AdvanceActionSequence>);
    // Both names build the same class; the template flag supplies the constructor's enable
    // argument, which Execute uses to choose between the two calls.
    RegisterAction("enable_navigation_link", &CreatePairedAction<EnableNavigationLink, true>);
    RegisterAction("disable_navigation_link", &CreatePairedAction<EnableNavigationLink, false>);
    RegisterAction("start_credits", &CreateActionOf<StartCredits>);
    RegisterAction("next_credit", &CreateActionOf<NextCredits>);
    RegisterAction("stop_credits", &CreateActionOf<StopCredits>);
}

// The comma expression runs the registration for its effect and yields true. This object file must
// be linked in for the names to exist, which matters in a static library because nothing else
// refers to this constant.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
