/*
 * Runs the solve check over the layer stack: it evaluates each layer, feeds the layer and
 * scene-wide progress displays, and runs a scene-wide action list once everything is solved. The
 * setters store that list, a hook and two displays in one shared record, which CheckSolveStates
 * reads. A layer transition wipes the record, so whatever was set before it must be set again.
 */
#include "framework/scene/solvecheck.h"

#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/tracked.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"

namespace orvel {

namespace {

// The scene-wide solve check's lists and displays, emptied by each layer transition.
struct GlobalSolve {
    SharedPtr<ActionList> solveList;
    SharedPtr<ActionList> hook;
    WeakHandle<Sprite> primary;
    bool primaryFromZero = false;
    WeakHandle<Sprite> secondary;
    bool secondaryFromZero = false;
};

GlobalSolve& Global() {
    static GlobalSolve global;
    return global;
}

void ResetOnTransition(const EventLayerTransitionArgListType&) { ResetGlobalSolveState(); }
EventConnection gTransitionReset(&ResetOnTransition);

}  // namespace

void SetGlobalSolveActions(SharedPtr<ActionList> list) { Global().solveList = std::move(list); }
void SetGlobalSolveHook(SharedPtr<ActionList> list) { Global().hook = std::move(list); }
void SetGlobalSolveDisplay(bool secondary, Sprite* display, bool fromZero) {
    GlobalSolve& g = Global();
    (secondary ? g.secondary : g.primary) = display;
    (secondary ? g.secondaryFromZero : g.primaryFromZero) = fromZero;
}

Sprite* GetGlobalSolveDisplay(bool secondary, bool* fromZero) {
    const GlobalSolve& g = Global();
    // The flag is written even when the display is unset or gone, so a null return says nothing
    // about it.
    if (fromZero) *fromZero = secondary ? g.secondaryFromZero : g.primaryFromZero;
    return (secondary ? g.secondary : g.primary).Get();
}

void ResetGlobalSolveState() { Global() = GlobalSolve(); }

bool CheckSolveStates() {
    GlobalSolve& g = Global();
    // The hook runs ahead of the stack copy below, so a layer it pushes or removes is already
    // accounted for in this walk.
    if (g.hook) ActionList::Run(g.hook, kEmptyContext);
    bool allSolved = true;
    int32_t total = 0, found = 0, start = 0;
    int32_t total2 = 0, found2 = 0, start2 = 0;
    // A solve list may push a screen: the walk is over the stack as it was.
    const std::vector<Layer*> stack = GetLayerStack();
    for (Layer* layer : stack) {
        if (const SharedPtr<ActionList>& hook = layer->GetSolveCheckHook())
            ActionList::Run(hook, Context(layer, nullptr));
        // The call stands left of the &&, so a layer is still evaluated after an earlier one
        // turned out unsolved.
        allSolved = layer->EvaluateSolveStates() && allSolved;
        layer->UpdateSolveDisplays();
        const int32_t t = layer->GetSolveTotal(), f = layer->GetSolveFound(), s = layer->GetSolveStartFound();
        const int32_t t2 = layer->GetSecondarySolveTotal(), f2 = layer->GetSecondarySolveFound(),
                      s2 = layer->GetSecondaryStartFound();
        bool fromZero = false;
        if (Sprite* display = layer->GetPrimarySolveDisplay(&fromZero)) {
            UpdateProgressFlipbook(display, t, f, fromZero ? 0 : s);
        }
        if (Sprite* display = layer->GetSecondarySolveDisplay(&fromZero)) {
            UpdateProgressFlipbook(display, t2, f2, fromZero ? 0 : s2);
        }
        // A start count of -1 keeps the layer out of the sums. Layers with total, found and start
        // of 5, 2, 0 and 3, 1, -1 add up to 5, 2, 0.
        if (g.primary.Get() && s != -1) {
            total += t;
            found += f;
            start += s;
        }
        if (g.secondary.Get() && s2 != -1) {
            total2 += t2;
            found2 += f2;
            start2 += s2;
        }
    }
    if (Sprite* display = g.primary.Get()) UpdateProgressFlipbook(display, total, found, g.primaryFromZero ? 0 : start);
    if (Sprite* display = g.secondary.Get()) {
        UpdateProgressFlipbook(display, total2, found2, g.secondaryFromZero ? 0 : start2);
    }
    // An empty stack counts as solved, since allSolved starts true. The list leaves the shared
    // record before it runs, so it runs once, and its actions can set a new list or repeat the
    // check without running it again.
    if (allSolved && g.solveList) {
        SharedPtr<ActionList> list = std::move(g.solveList);
        g.solveList.Reset();
        ActionList::Run(list, kEmptyContext);
    }
    return allSolved;
}

}  // namespace orvel
