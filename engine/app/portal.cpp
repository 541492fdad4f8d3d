/*
 * Turns game-state changes into text calls for the host program, and the host's numeric codes into
 * flags the game polls. A key set in the store reaches OnSetState, which calls a Host function;
 * that builds the text, and PostToHost cuts it up and sends it. In the other direction
 * OnHostMessage changes the fields of gPortal, and the Query methods hand restart and menu
 * requests over once. An Install function must set the kest or pellor mode first, as the Host
 * functions do nothing without it. A changed pause, mute or ready flag reaches the sound only
 * through UpdatePortalMute.
 */
#include "engine/app/portal.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/app/application.h"
#include "engine/sys/clock.h"
#include "engine/app/platformdata.h"
#include "engine/sound/soundmanager.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"

namespace CV50 {

namespace {

// The last handler's destructor assigns a fresh object, so these initial values are also the reset
// values.
struct TPortalState {
    bool kest = false;
    bool pellor = false;
    bool sessionReadySent = false;
    bool jumpToMenu = false;
    bool restart = false;
    bool hostPause = false;
    bool gameMute = false;
    bool portalMuted = false;
    // Holds the volume from before the mute; meaningful only while portalMuted is true.
    float savedVolume = 0.0f;
    // Shares the play clock with gamePause: whichever pause comes first stops it, and it runs
    // again only when both are false.
    bool focusPause = false;
    bool ready = false;
    bool gamePause = false;
    bool scoreSubmitted = false;
    int breakCount = 0;
    uint32_t pauseStart = 0;
    uint32_t pausedTotal = 0;
    uint32_t lastBroadcast = 0;
    int level = 0;
    int sublevel = 0;
    int upsellLevels = 0;
    int maxLevels = 0;
    // In whole seconds of play; a negative value means no limit.
    int maxPlayTime = -1;
    // Lets code 7 tell a start from the menu, which needs no restart, from one during a game.
    bool atMenu = true;
    TClockPtr clock;
};

TPortalState gPortal;
int gHandlers = 0;

bool HostMode() { return gPortal.kest || gPortal.pellor; }

bool HasPq() { return HasSwitch(GetCommandLine(), "-pq="); }

TPlatform* Platform() {
    TApplication* app = GetApplication();
    return app != nullptr ? app->GetPlatform() : nullptr;
}

// The raw platform clock: engine time leaves the paused total out, so pauses
// measured on it would shrink themselves.
uint32_t RawTicks() {
    if (TPlatform* platform = Platform()) return platform->Backend()->GetTicks();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; 5 s and
    // 250,000,000 ns give 5250.
    return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

// Creates the clock on first use. Code that reads gPortal.clock directly must call this first.
TClock& PortalClock() {
    if (!gPortal.clock) gPortal.clock = TClock::Create();
    return *gPortal.clock;
}

long PlaySeconds() { return static_cast<long>(PortalClock().GetTime() / 1000); }

bool IsPlayTimeOver() {
    PortalClock();
    if (gPortal.maxPlayTime < 0) return false;
    // Whole seconds are compared, so with a limit of 60 a time of 60,999 ms is still allowed and
    // 61,000 ms is over.
    return PlaySeconds() > gPortal.maxPlayTime;
}

void UpdatePortalMute() {
    // Any one reason is enough for silence. Outside the pellor mode the game also stays silent
    // until it is ready.
    const bool silent = gPortal.hostPause || gPortal.gamePause || gPortal.focusPause || gPortal.gameMute ||
                        (!gPortal.pellor && !gPortal.ready);
    TSoundManager* sound = TSoundManager::Instance();
    if (silent && !gPortal.portalMuted) {
        // Leaves portalMuted false, so a later call tries again once a sound manager exists.
        if (sound == nullptr) return;
        // Must be read before the volume is set to zero. The portalMuted test keeps a second call
        // from saving that zero as the volume to restore.
        gPortal.savedVolume = sound->GetVolume(-1);
        sound->SetMasterVolume(0.0f);
        gPortal.portalMuted = true;
    } else if (!silent && gPortal.portalMuted) {
        if (sound != nullptr) sound->SetMasterVolume(gPortal.savedVolume);
        gPortal.portalMuted = false;
        gPortal.savedVolume = 0.0f;
    }
}

// The integer that starts one character after the switch's name; -1 when absent.
int PellorSwitch(std::string_view line, std::string_view name) {
    const size_t at = line.find(name);
    if (at == std::string_view::npos) return -1;
    // Skips one separator: in "-max_levels=5" the name has 11 characters, so reading starts at
    // index 12, the "5". A switch that ends the line gives 0, not -1.
    const size_t start = at + name.size() + 1;
    if (start >= line.size()) return 0;
    return GameStateInt(TString::FromBytes(line.substr(start)));
}

// --- host calls ------------------------------------------------------------------

void HostLoadBroadcast(int percent) {
    // Progress goes out only in the kest mode, and only until the session is reported ready.
    if (!gPortal.kest || gPortal.sessionReadySent) return;
    percent = std::clamp(percent, 0, 100);
    PostToHost("LoadBroadcast(\"<data><percentcomplete>" + std::to_string(percent) + "</percentcomplete></data>\")",
               true);
}

void HostSessionReady() {
    if (!HostMode() || gPortal.sessionReadySent) return;
    // Set before posting and cleared only by the full reset, so the call goes out once.
    gPortal.sessionReadySent = true;
    PostToHost("SessionReady(\"<data></data>\")", true);
}

void HostGameBreak() {
    if (!HostMode()) return;
    ++gPortal.breakCount;
    PostToHost("GameBreak(\"<data><breakpoint>" + std::to_string(gPortal.breakCount) + "</breakpoint></data>\")", true);
}

void HostScoreBroadcast(long score) {
    if (!HostMode() || !gPortal.ready) return;
    const uint32_t now = RawTicks();
    // A score that comes less than 5000 ms after the last one sent is dropped, not queued. Raw
    // ticks make the interval count through pauses too.
    if (now - gPortal.lastBroadcast < 5000) return;
    gPortal.lastBroadcast = now;
    PostToHost("ScoreBroadcast(\"<game><score>" + std::to_string(score) + "</score><time>" +
                   std::to_string(PlaySeconds()) + "</time></game>\")",
               false);
}

void HostGameReady(const TString& mode) {
    if (!HostMode()) return;
    PostToHost("GameReady(\"<data><mode>" + std::string(mode.View()) + "</mode></data>\")", true);
}

void HostScoreSubmit(long score) {
    if (gPortal.pellor) {
        // HostRestart posts nothing until this is set.
        gPortal.scoreSubmitted = true;
        PostToHost("ScoreSubmit(\"<game><score>" + std::to_string(score) + "</score><time>" +
                       std::to_string(PlaySeconds()) + "</time><level>" + std::to_string(gPortal.level) +
                       "</level><sublevel>" + std::to_string(gPortal.sublevel) + "</sublevel></game>\")",
                   false);
    } else if (gPortal.kest) {
        PostToHost("ScoreSubmit(\"<game><score>" + std::to_string(score) + "</score><time>" +
                       std::to_string(PlaySeconds()) + "</time></game>\")",
                   false);
    }
}

void HostGameEnd() {
    if (!HostMode()) return;
    // Cleared before the post because with "-pq=" PostToHost sets it again; in the opposite order
    // that mode would stay silent after a game ends.
    gPortal.ready = false;
    PostToHost("GameEnd(\"<gamedata></gamedata>\")", true);
}

void HostMaxLevelReached() {
    if (gPortal.pellor) PostToHost("MaxLevelReached", false);
}

void HostGoDeluxe() {
    if (gPortal.pellor)
        PostToHost("GoDeluxe", false);
    else if (gPortal.kest)
        PostToHost("CustomEvent(\"<gamedata>DeluxeDownload</gamedata>\")", false);
}

void HostRestart() {
    if (gPortal.pellor && IsPlayTimeOver() && gPortal.scoreSubmitted) PostToHost("Restart", false);
}

void HostSetPause(bool on) {
    if (!HostMode()) return;
    TClock& clock = PortalClock();
    // A repeated value is ignored, so the clock and the host see only real changes.
    if (on == gPortal.gamePause) return;
    gPortal.gamePause = on;
    // During a focus pause the clock already stands still, so only the flag changes and the host
    // isn't told. PortalResume looks at the flag later to decide whether the clock may run.
    if (!gPortal.focusPause) {
        if (on)
            clock.Pause();
        else
            clock.Resume();
        if (gPortal.pellor)
            PostToHost(on ? "GamePause(\"<data>true</data>\")" : "GamePause(\"<data>false</data>\")", false);
    }
    UpdatePortalMute();
}

void OnHostMessage(int code) {
    if (!HostMode()) return;
    switch (code) {
        case 1: gPortal.jumpToMenu = true; break;
        case 2: gPortal.hostPause = true; break;
        case 3: gPortal.hostPause = false; break;
        case 4:
            if (HasPq()) {
                if (TPlatform* platform = Platform()) platform->Backend()->SetCapture(false);
            }
            PortalPause();
            break;
        case 5:
        case 6:
        case 9:
        case 10: PortalResume(); break;
        case 7: {
            gPortal.ready = true;
            gPortal.lastBroadcast = 0;
            // Must come before PortalResume, which would otherwise return without restarting the
            // clock.
            gPortal.gamePause = false;
            PortalResume();
            TClock& clock = PortalClock();
            clock.Stop();
            clock.Resume();
            gPortal.breakCount = 0;
            // The first start after the menu only leaves the menu; a further code 7 asks for a
            // restart, which QueryRestartMode picks up.
            if (gPortal.atMenu)
                gPortal.atMenu = false;
            else
                gPortal.restart = true;
            break;
        }
        case 8: gPortal.restart = true; break;
        default: break;
    }
    // Runs for each code because PortalPause and PortalResume change the focus pause without
    // touching the sound.
    UpdatePortalMute();
}

}  // namespace

void PostToHost(const std::string& text, bool pauseAfter) {
    if (HasPq()) {
        // No host will answer with code 7 here, so each call itself marks the game ready.
        gPortal.ready = true;
        UpdatePortalMute();
        return;
    }
    if (gPortal.pellor) pauseAfter = false;
    TPlatform* platform = Platform();
    const uint64_t host = platform != nullptr ? platform->GetHostWindow() : 0;
    // The text with its NUL, cut into 8-byte pieces; the last piece's bytes after the NUL mean nothing.
    const size_t pieces = text.size() / 8 + 1;
    // The NUL may need a piece of its own: "Restart" (7 characters) fits in one, while "GoDeluxe"
    // (8) takes two, the second all zeros with nothing copied.
    for (size_t i = 0; i < pieces; ++i) {
        uint8_t piece[8] = {};
        const size_t from = i * 8;
        std::memcpy(piece, text.data() + from, std::min<size_t>(8, text.size() - from));
        // For "Restart" this gives 0x74736552 and lParam 0x00747261. The cast on the top byte
        // avoids shifting a set bit into the sign of an int.
        const uint32_t wParam = piece[0] | piece[1] << 8 | piece[2] << 16 | uint32_t(piece[3]) << 24;
        const uint32_t lParam = piece[4] | piece[5] << 8 | piece[6] << 16 | uint32_t(piece[7]) << 24;
        // A missing or vanished host fails silently: the game plays on without it.
        if (platform != nullptr) platform->Backend()->PostHostMessage(host, wParam, lParam);
    }
    // Pausing follows the last piece, so the whole text is posted before the game stops to wait
    // for a resume code.
    if (pauseAfter) PortalPause();
    UpdatePortalMute();
}

void PortalPause() {
    PortalClock();
    // A second pause must not move pauseStart, or the time already waited would be lost from the
    // total.
    if (gPortal.focusPause) return;
    gPortal.focusPause = true;
    gPortal.pauseStart = RawTicks();
    // HostSetPause has already stopped the clock in this case.
    if (gPortal.gamePause) return;
    gPortal.clock->Pause();
    if (TApplication* app = GetApplication()) {
        app->ShowCursor(false);
        app->GetPlatform()->ClearClassCursor();
    }
}

void PortalResume() {
    PortalClock();
    if (!gPortal.focusPause) return;
    gPortal.focusPause = false;
    // Unsigned subtraction stays right across a wrap of the ticks: from 0xFFFFFF00 to 0x100 it
    // gives 512 ms.
    gPortal.pausedTotal += RawTicks() - gPortal.pauseStart;
    // The game's own pause still holds the clock; HostSetPause(false) will start it.
    if (gPortal.gamePause) return;
    gPortal.clock->Resume();
    if (TApplication* app = GetApplication()) {
        const TPlatformDisplayState& display = app->GetPlatform()->Display();
        if (display.cursorImage) app->SetCursor(display.cursorImage, display.cursorHotX, display.cursorHotY);
        app->ShowCursor(true);
    }
}

uint32_t GetPortalPausedTime() { return HostMode() ? gPortal.pausedTotal : 0; }

// The mode flag belongs to the process, not to the handler, so a second call adds a handler but
// changes no mode.
void InstallKestHandler() {
    gPortal.kest = true;
    PortalClock();
    TGameState::AddHandler(new TKestPellorHandler());
}

void InstallPellorHandler() {
    gPortal.pellor = true;
    TGameState::AddHandler(new TKestPellorHandler());
}

void InstallNoltHandler() { TGameState::AddHandler(new TKestPellorHandler()); }

// --- the handler -------------------------------------------------------------------

TKestPellorHandler::TKestPellorHandler() { ++gHandlers; }

TKestPellorHandler::~TKestPellorHandler() {
    // Handlers of all modes count here, so deleting one of several leaves the mode, clock and
    // pause total in place.
    if (--gHandlers == 0) gPortal = TPortalState();
}

// The window message, load, session and mute keys return true even when no host mode is on; the
// others return false even when they caused a host call.
bool TKestPellorHandler::OnSetState(const TString& key, const TString& value) {
    const std::string_view k = key.View();
    const int number = GameStateInt(value);
    if (k == "windowmessage") {
        OnHostMessage(number);
        return true;
    }
    if (k == "loadbroadcast") {
        HostLoadBroadcast(100);
        return true;
    }
    if (k == "sessionready") {
        HostSessionReady();
        return true;
    }
    if (k == "mute") {
        if (HostMode()) {
            gPortal.gameMute = number != 0;
            UpdatePortalMute();
        }
        return true;
    }
    TGameState* store = TGameState::GetInstance();
    if (k == "cmdline") {
        if (gPortal.pellor) {
            const std::string_view line = value.View();
            // A missing switch gives -1, which for the play time means no limit; the other two
            // values are passed on by OnGetState as they are.
            gPortal.maxPlayTime = PellorSwitch(line, "-com_interval");
            gPortal.upsellLevels = PellorSwitch(line, "-upsell_levels");
            gPortal.maxLevels = PellorSwitch(line, "-max_levels");
        } else if (value.View().find("-nolt") != std::string_view::npos) {
            nolt_ = true;
        }
    } else if (k == "level") {
        gPortal.level = number;
        // The store supplies the other half of the pair, so a score submitted later carries both
        // numbers.
        gPortal.sublevel = store != nullptr ? GameStateInt(store->GetState(TString("sublevel"))) : 0;
    } else if (k == "sublevel") {
        gPortal.level = store != nullptr ? GameStateInt(store->GetState(TString("level"))) : 0;
        gPortal.sublevel = number;
    } else if (k == "pause") {
        HostSetPause(number != 0);
    } else if (k == "breaknow") {
        HostGameBreak();
    } else if (k == "score") {
        HostScoreBroadcast(number);
    } else if (k == "gamemode") {
        HostGameReady(value);
    } else if (k == "gameover") {
        // The score goes out before the game end, whose post can pause the game and clears the
        // ready flag.
        HostScoreSubmit(store != nullptr ? GameStateInt(store->GetState(TString("score"))) : 0);
        HostGameEnd();
    } else if (k == "nomorecontent") {
        HostMaxLevelReached();
    } else if (k == "downloadbutton") {
        HostGoDeluxe();
    } else if (k == "restartbutton") {
        HostRestart();
    }
    return false;
}

TString TKestPellorHandler::OnGetState(const TString& key, const TString& value) {
    const std::string_view k = key.View();
    if (k == "systemmode") {
        // Later tests win: nolt overrides kest, and kest overrides pellor. With no mode the
        // caller's value comes back unchanged.
        const char* mode = nullptr;
        if (gPortal.pellor) mode = "pellor";
        if (gPortal.kest) mode = "kest";
        if (nolt_) mode = "nolt";
        return mode != nullptr ? TString(mode) : value;
    }
    if (k == "upsellfrequency") return FormatArgs("%d", gPortal.upsellLevels);
    if (k == "restartbutton") return TString(IsPlayTimeOver() ? "1" : "0");
    if (k == "maxlevel") return FormatArgs("%d", gPortal.maxLevels);
    return value;
}

bool TKestPellorHandler::QueryRestartMode() {
    if (!HostMode() || !gPortal.restart) return false;
    // The request is handed over once; a second query returns false until code 7 or 8 asks again.
    gPortal.restart = false;
    gPortal.ready = true;
    UpdatePortalMute();
    return true;
}

bool TKestPellorHandler::QueryJumpToMenu() {
    if (!HostMode() || !gPortal.jumpToMenu) return false;
    gPortal.jumpToMenu = false;
    // Makes the next code 7 count as a start from the menu. Clearing ready stops score broadcasts
    // and, outside the pellor mode, silences the game.
    gPortal.atMenu = true;
    gPortal.ready = false;
    UpdatePortalMute();
    return true;
}

// Reports the mute that was applied, so it stays false while no sound manager has been there to
// silence.
bool TKestPellorHandler::QueryMuteGame() { return gPortal.portalMuted; }

// Covers the focus pause only; a pause set by the game through the "pause" key doesn't count.
bool TKestPellorHandler::QueryPaused() { return HostMode() && gPortal.focusPause; }

}  // namespace CV50
