/*
 * Keeps the store's text values and offers writes and reads to one shared handler list. SetState
 * writes the map first and then asks the handlers in order, while GetState starts from the map and
 * lets them rewrite the answer. Plug-in libraries join that list as TDllGameState objects, which
 * forward changes, reads and queries to the handler their library made. List and store are
 * separate globals, and Destroy clears both.
 */
#include "engine/online/gamestate.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/sharedlib.h"
#include "engine/foundation/vpath.h"
#include "engine/online/hvplugin.h"
#include "engine/sound/soundmanager.h"

namespace CV50 {

namespace {

TGameState* gStore = nullptr;
// Set by the application object for its lifetime.
std::atomic<bool> gStoreAllowed{false};

// Built on first use, so a handler added during static initialisation of another source file finds
// a ready list.
std::vector<TGameStateHandler*>& HandlerList() {
    static std::vector<TGameStateHandler*> handlers;
    return handlers;
}

}  // namespace

// The loop stops once the number passes INT_MAX + 1, so a long run of digits can't overflow 64
// bits before the clamp. "-2147483648" negates to exactly INT_MIN; "99999999999" stops after ten
// digits and clamps to INT_MAX.
int GameStateInt(const TString& value) {
    const std::string_view text = value.View();
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        if (n > int64_t(INT_MAX) + 1) break;
    }
    if (negative) n = -n;
    return static_cast<int>(std::clamp<int64_t>(n, INT_MIN, INT_MAX));
}

// --- the store -----------------------------------------------------------------

TGameState* TGameState::GetInstance() {
    if (gStore == nullptr) {
        if (!gStoreAllowed.load(std::memory_order_acquire)) return nullptr;
        gStore = new TGameState();
    }
    return gStore;
}

void TGameState::AllowStore(bool allowed) { gStoreAllowed.store(allowed, std::memory_order_release); }

void TGameState::AddHandler(TGameStateHandler* handler) {
    if (handler == nullptr) {
        DebugLog(FormatArgs("Game state: a null handler was not added"));
        return;
    }
    std::vector<TGameStateHandler*>& handlers = HandlerList();
    if (std::find(handlers.begin(), handlers.end(), handler) != handlers.end()) {
        DebugLog(FormatArgs("Game state: a handler already listed was not added again"));
        return;
    }
    handlers.push_back(handler);
}

const std::vector<TGameStateHandler*>& TGameState::GetHandlers() { return HandlerList(); }

void TGameState::Destroy() {
    // Taken out of the list first: a handler's shutdown may still read the store.
    std::vector<TGameStateHandler*> handlers;
    handlers.swap(HandlerList());
    // Every Shutdown runs before the first delete, so the handlers still exist while one of them
    // shuts down. The list was swapped empty, so a read made from a Shutdown passes through none
    // of them.
    for (TGameStateHandler* handler : handlers) handler->Shutdown();
    for (TGameStateHandler* handler : handlers) delete handler;
    delete gStore;
    gStore = nullptr;
}

TGameState::~TGameState() = default;

void TGameState::SetState(const TString& keyIn, const TString& valueIn) {
    TString key = keyIn;
    TString value = valueIn;
    // The count goes up from what the handlers report, not from the raw entry, and they then see
    // the bare key: "++lives" with "3" reported stores "4" under "lives". Text without digits
    // counts as 0 and becomes "1".
    if (key.View().substr(0, 2) == "++") {
        key = TString::FromBytes(key.View().substr(2));
        const int current = GameStateInt(GetState(key));
        value = FormatArgs("%d", current == INT_MAX ? current : current + 1);
    }
    // The map is written before the handlers are asked, so one that consumes the change stops
    // later handlers and the mute step but not the stored value. The old raw value is kept for
    // that mute step.
    auto it = values_.find(key);
    const TString previous = it != values_.end() ? it->second : TString("");
    values_[key] = value;

    // Copied: a handler may add handlers while it is asked.
    const std::vector<TGameStateHandler*> handlers = HandlerList();
    for (TGameStateHandler* handler : handlers) {
        if (handler->OnSetState(key, value)) return;
    }
    if (key.View() != "mute") return;
    const bool muteNow = GameStateInt(value) != 0;
    const bool mutedBefore = GameStateInt(previous) != 0;
    TSoundManager* sound = TSoundManager::Instance();
    if (sound == nullptr) {
        if (muteNow != mutedBefore) DebugLog(FormatArgs("Game state: mute without a sound manager"));
        return;
    }
    // Only a change between zero and non-zero acts. Going from "1" to "2" must not read the volume
    // again, or the silenced one would replace the volume to restore.
    if (muteNow && !mutedBefore) {
        mutedVolume_ = sound->GetVolume(-1);
        sound->SetMasterVolume(0.0f);
    } else if (!muteNow && mutedBefore) {
        sound->SetMasterVolume(mutedVolume_);
        mutedVolume_ = 0.0f;
    }
}

void TGameState::SetStateInt(const TString& key, int value) { SetState(key, FormatArgs("%d", value)); }

// Each handler gets the answer of the one before, so the last in the list has the final say; the
// answer isn't written back to the map.
TString TGameState::GetState(const TString& key) {
    auto it = values_.find(key);
    TString value = it != values_.end() ? it->second : TString("");
    const std::vector<TGameStateHandler*> handlers = HandlerList();
    for (TGameStateHandler* handler : handlers) value = handler->OnGetState(key, value);
    return value;
}

bool TGameState::QueryRestartMode() {
    const std::vector<TGameStateHandler*> handlers = HandlerList();
    for (TGameStateHandler* handler : handlers) {
        if (handler->QueryRestartMode()) return true;
    }
    return false;
}

bool TGameState::QueryJumpToMenu() {
    const std::vector<TGameStateHandler*> handlers = HandlerList();
    for (TGameStateHandler* handler : handlers) {
        if (handler->QueryJumpToMenu()) return true;
    }
    return false;
}

bool TGameState::QueryMuteGame() {
    const std::vector<TGameStateHandler*> handlers = HandlerList();
    for (TGameStateHandler* handler : handlers) {
        if (handler->QueryMuteGame()) return true;
    }
    return GameStateInt(GetState(TString("mute"))) != 0;
}

// --- plug-ins --------------------------------------------------------------------

TDllGameState::~TDllGameState() {
    // The plug-in's own export must free the handler, and before dlclose, which may unmap the code
    // that does it. After a failed Load there is no handler and only an opened library is closed.
    if (handler_ != nullptr && destroy_ != nullptr) reinterpret_cast<THvDestroyHandlerFn>(destroy_)(handler_);
    handler_ = nullptr;
    if (module_ != nullptr) dlclose(module_);
}

bool TDllGameState::Load(const TString& name) {
    module_ = OpenPluginLibrary(name, DiskPath(TString("assets")));
    if (module_ == nullptr) {
        DebugLog(FormatArgs("Plug-in %s: not a library in the assets folder", name));
        return false;
    }
    create_ = dlsym(module_, "CreateHandler");
    // Both exports are found before a handler is made, so none exists that couldn't be handed
    // back. The failure returns leave the library to the destructor.
    destroy_ = create_ != nullptr ? dlsym(module_, "DestroyHandler") : nullptr;
    if (create_ == nullptr || destroy_ == nullptr) {
        DebugLog(FormatArgs("Plug-in %s: CreateHandler or DestroyHandler missing", name));
        return false;
    }
    handler_ = reinterpret_cast<THvCreateHandlerFn>(create_)();
    if (handler_ == nullptr) {
        DebugLog(FormatArgs("Plug-in %s: CreateHandler gave no handler", name));
        return false;
    }
    DebugLog(FormatArgs("Plug-in %s loaded", name));
    return true;
}

bool TDllGameState::OnSetState(const TString& key, const TString& value) {
    return handler_ != nullptr && handler_->OnSetState(key.CStr(), value.CStr());
}

TString TDllGameState::OnGetState(const TString& key, const TString& value) {
    if (handler_ == nullptr) return value;
    const char* answer = handler_->OnGetState(key.CStr(), value.CStr());
    return answer != nullptr ? TString(answer) : value;
}

bool TDllGameState::QueryRestartMode() { return handler_ != nullptr && handler_->QueryRestartMode(); }
bool TDllGameState::QueryJumpToMenu() { return handler_ != nullptr && handler_->QueryJumpToMenu(); }
bool TDllGameState::QueryMuteGame() { return handler_ != nullptr && handler_->QueryMuteGame(); }
bool TDllGameState::QueryPaused() { return handler_ != nullptr && handler_->QueryPaused(); }

int LoadPluginHandlers() {
    int added = 0;
    for (const TString& name : ListPluginNames()) {
        auto* handler = new TDllGameState();
        // Only a loaded handler enters the list, which owns it from then on; deleting a failed one
        // also closes its library.
        if (!handler->Load(name)) {
            delete handler;
            continue;
        }
        TGameState::AddHandler(handler);
        ++added;
    }
    return added;
}

}  // namespace CV50
