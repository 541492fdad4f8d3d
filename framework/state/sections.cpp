/*
 * Holds the program-wide flag set and reads and writes several small profile sections. A flag
 * lookup goes to the active profile's flags and also consults the global set, or falls back on
 * that set alone when there is no section to ask. While a layer file loads, its `if` element asks
 * the same flags and has the loader read the chosen branch. The typed accessors near the end find
 * a section by its type id, so the ids must be registered before any of them is used.
 */
#include "framework/state/sections.h"

#include <utility>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/core/nodehandler.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/scene/layer.h"
#include "framework/state/profile.h"

namespace orvel {

namespace {

std::set<std::string, std::less<>> gGlobalFlags;

// The new set is built first and then moved in whole, so no flag of an earlier configuration
// lingers. A missing configuration or a missing `flags` element leaves the set empty.
void OnLoadSysConfig(const EventLoadSysConfigArgListType& args) {
    std::set<std::string, std::less<>> flags;
    const XmlNode* element = args.sysConfig != nullptr ? args.sysConfig->FindChild("flags") : nullptr;
    if (element != nullptr) {
        for (XmlNode* child : element->Children()) {
            if (const char* name = child->GetAttribute("name")) flags.insert(name);
        }
    }
    gGlobalFlags = std::move(flags);
}

// Declared after gGlobalFlags, which is therefore constructed before the connection and destroyed
// after it.
EventConnection gReadGlobalFlags(&OnLoadSysConfig);

// An `if` whose chosen branch is being read: done once the branch's children are.
struct BranchState : ElementState {
    bool done = false;
};

// The branch an `if` reads: null for none.
XmlNode* ChosenBranch(XmlNode* e, Layer* layer) {
    const Context context(layer, nullptr);
    const CV50::TString flag = EvaluateValueString(e->GetAttributeOr("flag", ""), &context);
    bool set = false;
    // An empty flag name counts as not set, without asking the flags.
    if (!flag.View().empty()) set = HasLoadTimeFlag(flag.View());
    if (!set) return e->FindChild("false");
    if (XmlNode* branch = e->FindChild("true")) return branch;
    const int count = e->GetChildCount();
    // With the flag set and no `true` child, the element's own children are the branch, as in an
    // `if` that directly holds one sprite element. A lone `false` child leaves nothing to read.
    if (count > 1 || (count == 1 && std::string_view(e->FirstChild()->GetName()) != "false")) return e;
    return nullptr;
}

// True means the element is still in progress. The first call picks the branch and stores the
// state; later calls find that state and only report whether the branch is done.
bool HandleIf(XmlNode* e, Layer* layer, LayerLoaderBase& loader, ElementStatePtr& state) {
    if (state) return !static_cast<BranchState*>(state.get())->done;
    XmlNode* branch = ChosenBranch(e, layer);
    if (!branch || !branch->HasChildren()) return false;
    auto* branchState = new BranchState;
    // The state takes ownership before the callback is handed over, since the callback writes
    // through the raw pointer.
    state.reset(branchState);
    loader.WhenReady(branch, [branchState] { branchState->done = true; });
    // Tested rather than assumed false, which covers a callback that already ran inside WhenReady.
    return !branchState->done;
}

// Once, during static initialisation (README: Conventions, registration): a
// layer file's `if` reads a branch by the flags, which live here.
void RegisterElements() { NodeHandler<Layer>::Instance().Register("if", &HandleIf); }

const bool gRegistered = (RegisterElements(), true);

template <typename T>
T* ActiveSection() {
    return static_cast<T*>(GetActiveSection(T::typeId));
}

}  // namespace

bool HasGlobalFlag(std::string_view name) { return gGlobalFlags.find(name) != gGlobalFlags.end(); }

void SetGlobalFlags(std::set<std::string, std::less<>> flags) { gGlobalFlags = std::move(flags); }

namespace profilesections {

// A constant initialiser is in place before any dynamic initialisation runs, so it cannot
// overwrite an id that another file's registration stores here.
int Flags::typeId = -1;
int CurrentScreen::typeId = -1;
int GameClock::typeId = -1;
int Hints::typeId = -1;
int HighScores::typeId = -1;

void Flags::Load(const XmlNode& section) {
    std::string name;
    for (XmlNode* child : section.Children()) {
        if (ReadSavedText(*child, "name", name)) flags_.insert(name);
    }
}

// Queued flags are not written: one that is still waiting for CommitQueue is absent from the saved
// profile.
void Flags::Save(XmlWriter& writer) {
    for (const std::string& name : flags_) {
        writer.BeginElement("flag");
        writer.WriteTextAttribute("name", name);
        writer.EndElement();
    }
}

// Removes only the set flag. Has still answers true while the same name is queued or global.
void Flags::Clear(std::string_view name) {
    auto it = flags_.find(name);
    if (it != flags_.end()) flags_.erase(it);
}

void Flags::CommitQueue() {
    flags_.insert(queued_.begin(), queued_.end());
    queued_.clear();
}

bool Flags::Has(std::string_view name) const {
    if (name.empty()) return false;
    return flags_.find(name) != flags_.end() || queued_.find(name) != queued_.end() || HasGlobalFlag(name);
}

void CurrentScreen::Load(const XmlNode& section) { ReadSavedText(section, "screen", screen_); }

void CurrentScreen::Save(XmlWriter& writer) { writer.WriteTextAttribute("screen", screen_.c_str()); }

// transition_ is the last member, so actions_ exists before the connection does and outlives it.
Hints::Hints() : transition_(this, &Hints::OnLayerTransition) {}

void Hints::Load(const XmlNode& section) {
    section.ReadUInt("number", number_, 0);
    section.ReadUInt("max", max_, 0);
}

void Hints::Save(XmlWriter& writer) {
    writer.WriteUIntAttribute("number", number_);
    writer.WriteUIntAttribute("max", max_);
}

void Hints::Set(uint32_t number, uint32_t max, bool run) {
    number_ = number;
    max_ = max;
    if (run) RunActions();
}

// The test also covers a number above the maximum, which Set and Load do not prevent: after Set(5,
// 3, false) this returns false and the number stays 5.
bool Hints::Add(bool run) {
    if (number_ >= max_) return false;
    ++number_;
    if (run) RunActions();
    return true;
}

bool Hints::Use(bool run) {
    if (number_ == 0) return false;
    --number_;
    if (run) RunActions();
    return true;
}

void Hints::SetActions(uint32_t count, SharedPtr<ActionList> list) {
    actions_[count] = std::move(list);
    if (count == number_) RunActions();
}

// Callers change number_ first, so the list looked up is the one for the new count. A count with
// no entry, a null list or an empty list does nothing.
void Hints::RunActions() {
    auto it = actions_.find(number_);
    if (it == actions_.end() || !it->second || it->second->Size() == 0) return;
    // A copy: the list may replace its own entry while it runs.
    SharedPtr<ActionList> list = it->second;
    ActionList::Run(list, Context());
}

void HighScores::Load(const XmlNode& section) {
    std::string type;
    for (XmlNode* child : section.Children()) {
        if (!ReadSavedText(*child, "type", type)) continue;
        uint32_t value = 0;
        child->ReadUInt("value", value, 0);
        // A type listed twice keeps its last value.
        scores_[type] = value;
    }
}

void HighScores::Save(XmlWriter& writer) {
    for (const auto& [type, value] : scores_) {
        writer.BeginElement("score");
        writer.WriteTextAttribute("type", type.c_str());
        writer.WriteUIntAttribute("value", value);
        writer.EndElement();
    }
}

}  // namespace profilesections

profilesections::Flags* GetFlagsSection() { return ActiveSection<profilesections::Flags>(); }
profilesections::CurrentScreen* GetCurrentScreenSection() { return ActiveSection<profilesections::CurrentScreen>(); }
profilesections::Hints* GetHintsSection() { return ActiveSection<profilesections::Hints>(); }
profilesections::HighScores* GetHighScoresSection() { return ActiveSection<profilesections::HighScores>(); }

bool HasActiveFlag(std::string_view name) {
    const profilesections::Flags* flags = GetFlagsSection();
    return flags != nullptr ? flags->Has(name) : HasGlobalFlag(name);
}

// Differs from HasActiveFlag only in the first test, which keeps the section from being asked
// before the stored profiles are loaded.
bool HasLoadTimeFlag(std::string_view name) {
    if (!AreProfilesLoaded()) return HasGlobalFlag(name);
    const profilesections::Flags* flags = GetFlagsSection();
    return flags != nullptr ? flags->Has(name) : HasGlobalFlag(name);
}

}  // namespace orvel
