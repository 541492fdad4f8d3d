#include "framework/online/bridgeactions.h"

#include "engine/app/modalwindow.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/online/flashhost.h"
#include "engine/online/gamestate.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/referencestring.h"
#include "framework/core/engineservices.h"
#include "framework/game/metrictables.h"
#include "framework/game/orvelwindow.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/pointer.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace corvane {

namespace {

// The store, or null with a log line naming what could not be done.
CV50::TGameState* Store(const char* what) {
    CV50::TGameState* state = CV50::TGameState::GetInstance();
    if (state == nullptr) DebugLog(FormatArgs("ERROR: no game state for %s", what));
    return state;
}

TString Key(const std::string& text) { return TString(text.c_str()); }

// What show_cross_sell remembers while the dialog is open.
struct CrossSellRun {
    CV50::TModalWindow* below = nullptr;  // the top modal window before the dialog
};

// DoModal waits for the dialog's close in HandleGetMessage, which only a
// coroutine may do, and the dialog's buttons run their commands in the waiting
// coroutine too. A script coroutine that waits takes the text as a command and
// runs it; with none, the text runs as a coroutine of its own, started the way
// a main script's returned function is.
void OpenCrossSellDialog(CV50::TWindowScript* script) {
    lua_State* main = script->GetMainState();
    const int top = lua_gettop(main);
    if (script->GetLuaState() != main) {
        script->DoLuaString("DoModal(\"xsell/xsell.lua\");");
    } else {
        script->DoLuaString("return function() DoModal(\"xsell/xsell.lua\"); end", -1, 1);
    }
    // The started function stays behind as the call's result.
    lua_settop(main, top);
}

}  // namespace

IncrementGlimmetValue::IncrementGlimmetValue(XmlNode* element) : name_(element->GetAttributeOr("name", "")) {}

int IncrementGlimmetValue::Execute(const Context* context, void** /*state*/) {
    if (CV50::TGameState* store = Store("increment_glimmet_value")) {
        store->SetStateInt(TString("++") + EvaluateValueString(name_.c_str(), context), 0);
    }
    return kActionDone;
}

SetGlimmetEnum::SetGlimmetEnum(XmlNode* element)
    : name_(element->GetAttributeOr("name", "")), value_(element->GetAttributeOr("value", "")) {}

int SetGlimmetEnum::Execute(const Context* context, void** /*state*/) {
    CV50::TGameState* store = Store("set_glimmet_enum");
    if (store == nullptr) return kActionDone;
    const TString name = EvaluateValueString(name_.c_str(), context);
    const TString value = EvaluateValueString(value_.c_str(), context);
    const auto& enumerations = GetMetricTables().enumerations;
    auto found = enumerations.find(std::string(name.View()));
    // Nothing fills the tables on this platform: an unmapped name or value is the rule, not a mistake.
    if (found == enumerations.end()) return kActionDone;
    auto text = found->second.values.find(std::string(value.View()));
    if (text == found->second.values.end()) return kActionDone;
    store->SetState(name, Key(text->second));
    return kActionDone;
}

RecordGlimmetEvent::RecordGlimmetEvent(XmlNode* element) : name_(element->GetAttributeOr("name", "")) {}

int RecordGlimmetEvent::Execute(const Context* context, void** /*state*/) {
    CV50::TGameState* store = Store("record_glimmet_event");
    if (store == nullptr) return kActionDone;
    if (Pointer* pointer = context->GetPointer()) {
        IntPoint at;
        pointer->GetCursor()->CopyPosition(at);
        store->SetStateInt(TString("XCoordinate"), at.x);
        store->SetStateInt(TString("YCoordinate"), at.y);
    }
    const TString name = EvaluateValueString(name_.c_str(), context);
    const auto& events = GetMetricTables().events;
    auto found = events.find(std::string(name.View()));
    // As for the enumerations: no table, no line.
    if (found == events.end()) return kActionDone;
    const MetricEvent& event = found->second;
    store->SetState(Key("begin-" + event.kind), name);
    for (const auto& [kind, valueName] : event.values) store->SetState(Key("add-" + kind), Key(valueName));
    store->SetState(Key("end-" + event.kind), name);
    return kActionDone;
}

int IfGlimmet::Execute(const Context* context, void** state) {
    if (*state) return StepChildRun(state);
    return RunBranch(CV50::GetConfigFlag(TString("glimmet")), context, state);
}

int IfHasCrossSell::Execute(const Context* context, void** state) {
    if (*state) return StepChildRun(state);
    return RunBranch(FrameworkFileExists(TString("xsell/xsell.lua")), context, state);
}

int ShowCrossSell::Execute(const Context* /*context*/, void** state) {
    CV50::TWindowManager* manager = CV50::GetWindowManager();
    if (*state == nullptr) {
        CV50::TWindowScript* script = manager != nullptr ? manager->GetScript() : nullptr;
        if (script == nullptr) {
            DebugLog(FormatArgs("ERROR: show_cross_sell: no window %s", manager ? "script" : "manager"));
            return kActionDone;
        }
        auto* run = new CrossSellRun{manager->GetTopModal()};
        OpenCrossSellDialog(script);
        SetInputBlocked(true);
        *state = run;
        return kActionWait;
    }
    auto* run = static_cast<CrossSellRun*>(*state);
    // A manager gone meanwhile has closed every dialog with it.
    if (manager != nullptr && manager->GetTopModal() != run->below) return kActionWait;
    SetInputBlocked(false);
    delete run;
    *state = nullptr;
    return kActionDone;
}

void ShowCrossSell::Stop(const Context* /*context*/, void** state) {
    if (*state == nullptr) return;
    SetInputBlocked(false);
    delete static_cast<CrossSellRun*>(*state);
    *state = nullptr;
}

PlaySWF::PlaySWF(XmlNode* element)
    : name_(element->GetAttributeOr("name", "")), detach_(element->GetBoolNegated("wait", true)) {
    XmlNode* complete = element->FindChild("complete");
    XmlNode* failed = element->FindChild("failed");
    if (complete) complete_ = ActionList::Create(complete, false);
    if (failed) failed_ = ActionList::Create(failed, false);
    if (!complete && !failed && element->HasChildren()) complete_ = ActionList::Create(element, false);
}

int PlaySWF::Execute(const Context* context, void** state) {
    if (*state == nullptr) {
        auto* host = new CV50::TFlashHost(EvaluateValueString(name_.c_str(), context));
        if (host->Start(false, false, false)) {
            *state = host;
            return detach_ ? kActionDetach : kActionWait;
        }
        delete host;
        if (failed_) ActionList::Run(failed_, *context);
        return kActionDone;
    }
    auto* host = static_cast<CV50::TFlashHost*>(*state);
    if (host->IsPlaying()) return kActionWait;
    delete host;
    *state = nullptr;
    if (complete_) ActionList::Run(complete_, *context);
    return kActionDone;
}

void PlaySWF::Stop(const Context* /*context*/, void** state) {
    delete static_cast<CV50::TFlashHost*>(*state);
    *state = nullptr;
}

}  // namespace corvane

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("increment_glimmet_value", &CreateActionOf<corvane::IncrementGlimmetValue>);
    RegisterAction("set_glimmet_enum", &CreateActionOf<corvane::SetGlimmetEnum>);
    RegisterAction("record_glimmet_event", &CreateActionOf<corvane::RecordGlimmetEvent>);
    RegisterAction("if_glimmet", &CreateActionOf<corvane::IfGlimmet>);
    RegisterAction("if_has_cross_sell", &CreateActionOf<corvane::IfHasCrossSell>);
    RegisterAction("show_cross_sell", &CreateActionOf<corvane::ShowCrossSell>);
    RegisterAction("play_swf", &CreateActionOf<corvane::PlaySWF>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
