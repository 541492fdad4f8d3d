// The screen-switching actions and the saved screen's.
#include "framework/library/actions/screenswitch.h"

#include "engine/foundation/log.h"
#include "framework/actions/actionhelpers.h"
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/state/screen.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/sections.h"

namespace orvel::actions {

namespace {

// Shared by the two actions that keep the screen they wait for in their state slot. An empty slot
// is false, so an idle run never matches a key with a null layer.
bool WaitsOn(void** state, const ActionRefKey& key) { return *state && key.IsLayer() && *state == key.GetLayer(); }

}  // namespace

// Judges the text alone, not whether the screen exists. The prefixes count only at the start,
// while "::" and ".." are refused anywhere: "common:menu" is refused, "menu" passes, and so does
// an empty name.
bool IsAcceptableSavedScreenName(std::string_view name) {
    const bool refused = name.find("::") != std::string_view::npos || name.find("..") != std::string_view::npos ||
                         name.starts_with("user:") || name.starts_with("common:") || name.starts_with("desktop:");
    if (refused) {
        // A string_view need not end in a null character, which %s relies on, hence the copy.
        const std::string text(name);
        CV50::DebugLog(CV50::FormatArgs("Warning: saved screen name %s refused", text.c_str()));
    }
    return !refused;
}

SetScreen::SetScreen(XmlNode* element) {
    if (!element) return;
    screen_.Parse(element->GetAttributeOr("screen", ""));
    loadingScreen_.Parse(element->GetAttributeOr("loading_screen", ""));
    setupActions_.Parse(element->GetAttributeOr("setup_actions", ""));
    restore_ = element->GetBool("restore", false);
}

// Nothing is switched within this call: it settles the three names, then posts the removal of the
// old layers and a one-action list that does the real work in RunSetScreen.
int SetScreen::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    std::string name;
    if (restore_) {
        if (profilesections::CurrentScreen* section = GetCurrentScreenSection()) name = section->GetScreen();
    }
    // A saved name is only taken when it is a plain screen name with a layer file.
    if (!name.empty() && (!IsAcceptableSavedScreenName(name) || !LayerFileExists(name))) name.clear();
    // Covers three cases alike: restore is off, nothing is saved, or the saved name was dropped
    // above. With restore on and "user:x" saved, the name is cleared and the screen attribute is
    // used.
    if (name.empty()) name = screen_.Evaluate(c);
    // These have to be evaluated now, because RunSetScreen ignores its context and works from
    // finished strings.
    std::string loading = loadingScreen_.Evaluate(c);
    std::string setup = setupActions_.Evaluate(c);
    // Posted ahead of the delayed list, since that list creates the new screen and the removal is
    // meant for the layers that were there before it.
    EventRemoveAllLayers::Post(EventRemoveAllLayersArgListType(0));
    SharedPtr<ActionList> list =
        MakeSingleActionList(new RunSetScreen(std::move(name), std::move(loading), std::move(setup)));
    EventRunDelayedActions::Post(EventRunDelayedActionsArgListType(list, nullptr, nullptr));
    return kActionDone;
}

RunSetScreen::RunSetScreen(std::string screen, std::string loadingScreen, std::string setupActions)
    : screen_(std::move(screen)), loadingScreen_(std::move(loadingScreen)), setupActions_(std::move(setupActions)) {}

// With a loading screen this runs as two actions. The first creates the loading screen and
// completes; the loading screen's load list holds the second, which creates the target, waits for
// it and then takes the loading screen away. Without one, a single action creates the target and
// waits.
int RunSetScreen::Execute(const Context*, void** state) {
    if (auto* waited = static_cast<Screen*>(*state)) {
        // This only asks and does not step the load, unlike CacheScreen; the screen's loading has
        // to advance elsewhere between runs.
        if (waited->IsLoading()) return kActionWait;
        *state = nullptr;
        if (Layer* topmost = GetTopmostLayer()) {
            // The removal is only posted, so hiding the layer takes it off the display without
            // waiting for that event.
            topmost->SetVisible(false);
            EventRemoveTopmostLayer::Post(EventRemoveTopmostLayerArgListType(0));
        }
        return kActionDone;
    }
    if (!loadingScreen_.empty()) {
        if (Screen* loading = CreateScreen(loadingScreen_, true, false)) {
            // The empty loading screen name ends the chain: the nested action skips this branch
            // and goes straight to the target screen. The setup actions travel with it, because
            // they belong to the target.
            loading->SetLoadList(MakeSingleActionList(new RunSetScreen(screen_, std::string(), setupActions_)));
            // The slot only stores: a layer locked there, or another loading
            // screen of this tick, would be left unfreed.
            if (GetTopmostLayer()) DestroyTopmostLayer();
            SetTopmostLayer(loading);
            return kActionDone;
        }
    }
    // Also reached when the loading screen could not be created, so the switch still goes ahead
    // without one.
    Screen* screen = CreateScreen(screen_, true, true);
    if (!screen) return kActionDone;
    // Set before the first wait, so the name is in place before later runs find the load finished.
    screen->SetLoadListName(setupActions_);
    *state = screen;
    return kActionWait;
}

bool RunSetScreen::RefersTo(const Context*, void** state, const ActionRefKey& key) { return WaitsOn(state, key); }

LoadScreen::LoadScreen(XmlNode* element) { screen_.Parse(RequiredAttribute(element, "screen")); }

// The first run creates the screen and waits even if it is loaded already; completion is seen on a
// later run at the earliest. Unlike RunSetScreen it sets no load list and leaves the topmost slot
// alone.
int LoadScreen::Execute(const Context* context, void** state) {
    auto* screen = static_cast<Screen*>(*state);
    if (!screen) {
        screen = CreateScreen(screen_.Evaluate(Of(context)), true, true);
        if (!screen) return kActionDone;
        *state = screen;
        return kActionWait;
    }
    if (screen->IsLoading()) return kActionWait;
    *state = nullptr;
    return kActionDone;
}

bool LoadScreen::RefersTo(const Context*, void** state, const ActionRefKey& key) { return WaitsOn(state, key); }

int SetNextScreen::Execute(const Context*, void**) {
    EventSetNextScreen::Post(EventSetNextScreenArgListType(0));
    return kActionDone;
}

PlayScreenSequence::PlayScreenSequence(XmlNode* element) { name_.Parse(RequiredAttribute(element, "name")); }

int PlayScreenSequence::Execute(const Context* context, void**) {
    GameData::Instance()->PlayScreenSequence(name_.Evaluate(Of(context)));
    return kActionDone;
}

SetLoadingScreen::SetLoadingScreen(XmlNode* element) {
    screen_.Parse(RequiredAttribute(element, "screen"));
    if (element) actionList_.Parse(element->GetAttributeOr("action_list", ""));
}

int SetLoadingScreen::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    const std::string screen = screen_.Evaluate(c);
    const std::string list = actionList_.Evaluate(c);
    // The event carries the evaluated texts, so changes to the context after this call do not
    // affect it.
    EventSetTopmostScreen::Post(
        EventSetTopmostScreenArgListType(CV50::TString(screen.c_str()), CV50::TString(list.c_str())));
    return kActionDone;
}

int RemoveLoadingScreen::Execute(const Context*, void**) {
    if (Layer* topmost = GetTopmostLayer()) {
        topmost->SetVisible(false);
        EventRemoveTopmostLayer::Post(EventRemoveTopmostLayerArgListType(0));
    }
    return kActionDone;
}

SaveScreen::SaveScreen(XmlNode* element) : slot_(ProfileSelector::Parse(Attr(element, "slot"), true)) {}

int SaveScreen::Execute(const Context*, void**) {
    // Without a section for the slot nothing is saved. The name is that of the layer at index 0,
    // whichever layer holds this action.
    if (auto* section = GetSectionBySlot<profilesections::CurrentScreen>(slot_)) section->SetScreen(GetLayerNameAt(0));
    return kActionDone;
}

int RestoreScreen::Execute(const Context*, void**) {
    const profilesections::CurrentScreen* section = GetCurrentScreenSection();
    const std::string name = section ? section->GetScreen() : std::string();
    // The saved name is checked on reading, because SaveScreen stores it unchecked.
    if (!IsAcceptableSavedScreenName(name)) return kActionDone;
    EventSetScreen::Post(EventSetScreenArgListType(CV50::TString(name.c_str())));
    return kActionDone;
}

SetCurrentScreen::SetCurrentScreen(XmlNode* element)
    : string_(RequiredAttribute(element, "string"), sprites::String::TypeId()),
      slot_(ProfileSelector::Parse(Attr(element, "slot"), true)),
      defaultKey_(Attr(element, "default_key")),
      append_(element && element->GetBool("append", false)) {}

int SetCurrentScreen::Execute(const Context* context, void**) {
    Sprite* sprite = string_.ResolveTyped(Of(context));
    // The type id must match exactly, which is what makes the static_cast below valid.
    if (!sprite || sprite->GetTypeId() != sprites::String::TypeId()) return kActionDone;
    auto* string = static_cast<sprites::String*>(sprite);
    // Has to come before SetTrailingKey, or it would wipe the key just set.
    string->SetText(std::u16string());  // also clears the suffix key
    const auto* section = GetSectionBySlot<profilesections::CurrentScreen>(slot_);
    if (!section) {
        // With no section there is no name to show, so the string falls back to its own key text.
        string->SetShowKeyText(true);
        return kActionDone;
    }
    const CV50::TString name = section->GetScreen().empty() ? defaultKey_ : CV50::TString(section->GetScreen().c_str());
    string->SetTrailingKey(name);
    // The key text shows beside the name with append, and alone when there is no name. With "map"
    // saved and append off, only the trailing key is left to show; with nothing saved and no
    // default key, the key text shows either way.
    string->SetShowKeyText(append_ || name.IsEmpty());
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // RunSetScreen has no name here: it is built only in code, by SetScreen and by RunSetScreen
    // itself.
    RegisterAction("set_screen", &CreateActionOf<SetScreen>);
    RegisterAction("load_screen", &CreateActionOf<LoadScreen>);
    RegisterAction("set_next_screen", &CreateActionOf<SetNextScreen>);
    RegisterAction("play_screen_sequence", &CreateActionOf<PlayScreenSequence>);
    RegisterAction("set_loading_screen", &CreateActionOf<SetLoadingScreen>);
    RegisterAction("remove_loading_screen", &CreateActionOf<RemoveLoadingScreen>);
    RegisterAction("save_screen", &CreateActionOf<SaveScreen>);
    RegisterAction("restore_screen", &CreateActionOf<RestoreScreen>);
    RegisterAction("set_current_screen", &CreateActionOf<SetCurrentScreen>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace
}  // namespace orvel::actions
