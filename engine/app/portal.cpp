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

struct TPortalState {
    bool kest = false;
    bool pellor = false;
    bool sessionReadySent = false;
    bool jumpToMenu = false;
    bool restart = false;
    bool hostPause = false;
    bool gameMute = false;
    bool portalMuted = false;
    float savedVolume = 0.0f;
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
    int maxPlayTime = -1;
    bool atMenu = true;
    TClockPtr clock;
};

TPortalState g_portal;
int g_handlers = 0;

bool HostMode() { return g_portal.kest || g_portal.pellor; }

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
    return static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
}

TClock& PortalClock() {
    if (!g_portal.clock) g_portal.clock = TClock::Create();
    return *g_portal.clock;
}

long PlaySeconds() { return static_cast<long>(PortalClock().GetTime() / 1000); }

bool IsPlayTimeOver() {
    PortalClock();
    if (g_portal.maxPlayTime < 0) return false;
    return PlaySeconds() > g_portal.maxPlayTime;
}

void UpdatePortalMute() {
    const bool silent = g_portal.hostPause || g_portal.gamePause || g_portal.focusPause || g_portal.gameMute ||
                        (!g_portal.pellor && !g_portal.ready);
    TSoundManager* sound = TSoundManager::Instance();
    if (silent && !g_portal.portalMuted) {
        if (sound == nullptr) return;
        g_portal.savedVolume = sound->GetVolume(-1);
        sound->SetMasterVolume(0.0f);
        g_portal.portalMuted = true;
    } else if (!silent && g_portal.portalMuted) {
        if (sound != nullptr) sound->SetMasterVolume(g_portal.savedVolume);
        g_portal.portalMuted = false;
        g_portal.savedVolume = 0.0f;
    }
}

// The integer that starts one character after the switch's name; -1 when absent.
int PellorSwitch(std::string_view line, std::string_view name) {
    const size_t at = line.find(name);
    if (at == std::string_view::npos) return -1;
    const size_t start = at + name.size() + 1;
    if (start >= line.size()) return 0;
    return GameStateInt(TString::FromBytes(line.substr(start)));
}

// --- host calls ------------------------------------------------------------------

void HostLoadBroadcast(int percent) {
    if (!g_portal.kest || g_portal.sessionReadySent) return;
    percent = std::clamp(percent, 0, 100);
    PostToHost("LoadBroadcast(\"<data><percentcomplete>" + std::to_string(percent) + "</percentcomplete></data>\")",
               true);
}

void HostSessionReady() {
    if (!HostMode() || g_portal.sessionReadySent) return;
    g_portal.sessionReadySent = true;
    PostToHost("SessionReady(\"<data></data>\")", true);
}

void HostGameBreak() {
    if (!HostMode()) return;
    ++g_portal.breakCount;
    PostToHost("GameBreak(\"<data><breakpoint>" + std::to_string(g_portal.breakCount) + "</breakpoint></data>\")",
               true);
}

void HostScoreBroadcast(long score) {
    if (!HostMode() || !g_portal.ready) return;
    const uint32_t now = RawTicks();
    if (now - g_portal.lastBroadcast < 5000) return;
    g_portal.lastBroadcast = now;
    PostToHost("ScoreBroadcast(\"<game><score>" + std::to_string(score) + "</score><time>" +
                   std::to_string(PlaySeconds()) + "</time></game>\")",
               false);
}

void HostGameReady(const TString& mode) {
    if (!HostMode()) return;
    PostToHost("GameReady(\"<data><mode>" + std::string(mode.View()) + "</mode></data>\")", true);
}

void HostScoreSubmit(long score) {
    if (g_portal.pellor) {
        g_portal.scoreSubmitted = true;
        PostToHost("ScoreSubmit(\"<game><score>" + std::to_string(score) + "</score><time>" +
                       std::to_string(PlaySeconds()) + "</time><level>" + std::to_string(g_portal.level) +
                       "</level><sublevel>" + std::to_string(g_portal.sublevel) + "</sublevel></game>\")",
                   false);
    } else if (g_portal.kest) {
        PostToHost("ScoreSubmit(\"<game><score>" + std::to_string(score) + "</score><time>" +
                       std::to_string(PlaySeconds()) + "</time></game>\")",
                   false);
    }
}

void HostGameEnd() {
    if (!HostMode()) return;
    g_portal.ready = false;
    PostToHost("GameEnd(\"<gamedata></gamedata>\")", true);
}

void HostMaxLevelReached() {
    if (g_portal.pellor) PostToHost("MaxLevelReached", false);
}

void HostGoDeluxe() {
    if (g_portal.pellor)
        PostToHost("GoDeluxe", false);
    else if (g_portal.kest)
        PostToHost("CustomEvent(\"<gamedata>DeluxeDownload</gamedata>\")", false);
}

void HostRestart() {
    if (g_portal.pellor && IsPlayTimeOver() && g_portal.scoreSubmitted) PostToHost("Restart", false);
}

void HostSetPause(bool on) {
    if (!HostMode()) return;
    TClock& clock = PortalClock();
    if (on == g_portal.gamePause) return;
    g_portal.gamePause = on;
    if (!g_portal.focusPause) {
        if (on)
            clock.Pause();
        else
            clock.Resume();
        if (g_portal.pellor)
            PostToHost(on ? "GamePause(\"<data>true</data>\")" : "GamePause(\"<data>false</data>\")", false);
    }
    UpdatePortalMute();
}

void OnHostMessage(int code) {
    if (!HostMode()) return;
    switch (code) {
        case 1: g_portal.jumpToMenu = true; break;
        case 2: g_portal.hostPause = true; break;
        case 3: g_portal.hostPause = false; break;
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
            g_portal.ready = true;
            g_portal.lastBroadcast = 0;
            g_portal.gamePause = false;
            PortalResume();
            TClock& clock = PortalClock();
            clock.Stop();
            clock.Resume();
            g_portal.breakCount = 0;
            if (g_portal.atMenu)
                g_portal.atMenu = false;
            else
                g_portal.restart = true;
            break;
        }
        case 8: g_portal.restart = true; break;
        default: break;
    }
    UpdatePortalMute();
}

}  // namespace

void PostToHost(const std::string& text, bool pauseAfter) {
    if (HasPq()) {
        g_portal.ready = true;
        UpdatePortalMute();
        return;
    }
    if (g_portal.pellor) pauseAfter = false;
    TPlatform* platform = Platform();
    const uint64_t host = platform != nullptr ? platform->GetHostWindow() : 0;
    // The text with its NUL, cut into 8-byte pieces; the last piece's bytes after the NUL mean nothing.
    const size_t pieces = text.size() / 8 + 1;
    for (size_t i = 0; i < pieces; ++i) {
        uint8_t piece[8] = {};
        const size_t from = i * 8;
        std::memcpy(piece, text.data() + from, std::min<size_t>(8, text.size() - from));
        const uint32_t wParam = piece[0] | piece[1] << 8 | piece[2] << 16 | uint32_t(piece[3]) << 24;
        const uint32_t lParam = piece[4] | piece[5] << 8 | piece[6] << 16 | uint32_t(piece[7]) << 24;
        // A missing or vanished host fails silently: the game plays on without it.
        if (platform != nullptr) platform->Backend()->PostHostMessage(host, wParam, lParam);
    }
    if (pauseAfter) PortalPause();
    UpdatePortalMute();
}

void PortalPause() {
    PortalClock();
    if (g_portal.focusPause) return;
    g_portal.focusPause = true;
    g_portal.pauseStart = RawTicks();
    if (g_portal.gamePause) return;
    g_portal.clock->Pause();
    if (TApplication* app = GetApplication()) {
        app->ShowCursor(false);
        app->GetPlatform()->ClearClassCursor();
    }
}

void PortalResume() {
    PortalClock();
    if (!g_portal.focusPause) return;
    g_portal.focusPause = false;
    g_portal.pausedTotal += RawTicks() - g_portal.pauseStart;
    if (g_portal.gamePause) return;
    g_portal.clock->Resume();
    if (TApplication* app = GetApplication()) {
        const TPlatformDisplayState& display = app->GetPlatform()->Display();
        if (display.cursorImage) app->SetCursor(display.cursorImage, display.cursorHotX, display.cursorHotY);
        app->ShowCursor(true);
    }
}

uint32_t GetPortalPausedTime() { return HostMode() ? g_portal.pausedTotal : 0; }

void InstallKestHandler() {
    g_portal.kest = true;
    PortalClock();
    TGameState::AddHandler(new TKestPellorHandler());
}

void InstallPellorHandler() {
    g_portal.pellor = true;
    TGameState::AddHandler(new TKestPellorHandler());
}

void InstallNoltHandler() { TGameState::AddHandler(new TKestPellorHandler()); }

// --- the handler -------------------------------------------------------------------

TKestPellorHandler::TKestPellorHandler() { ++g_handlers; }

TKestPellorHandler::~TKestPellorHandler() {
    if (--g_handlers == 0) g_portal = TPortalState();
}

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
            g_portal.gameMute = number != 0;
            UpdatePortalMute();
        }
        return true;
    }
    TGameState* store = TGameState::GetInstance();
    if (k == "cmdline") {
        if (g_portal.pellor) {
            const std::string_view line = value.View();
            g_portal.maxPlayTime = PellorSwitch(line, "-com_interval");
            g_portal.upsellLevels = PellorSwitch(line, "-upsell_levels");
            g_portal.maxLevels = PellorSwitch(line, "-max_levels");
        } else if (value.View().find("-nolt") != std::string_view::npos) {
            nolt_ = true;
        }
    } else if (k == "level") {
        g_portal.level = number;
        g_portal.sublevel = store != nullptr ? GameStateInt(store->GetState(TString("sublevel"))) : 0;
    } else if (k == "sublevel") {
        g_portal.level = store != nullptr ? GameStateInt(store->GetState(TString("level"))) : 0;
        g_portal.sublevel = number;
    } else if (k == "pause") {
        HostSetPause(number != 0);
    } else if (k == "breaknow") {
        HostGameBreak();
    } else if (k == "score") {
        HostScoreBroadcast(number);
    } else if (k == "gamemode") {
        HostGameReady(value);
    } else if (k == "gameover") {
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
        const char* mode = nullptr;
        if (g_portal.pellor) mode = "pellor";
        if (g_portal.kest) mode = "kest";
        if (nolt_) mode = "nolt";
        return mode != nullptr ? TString(mode) : value;
    }
    if (k == "upsellfrequency") return FormatArgs("%d", g_portal.upsellLevels);
    if (k == "restartbutton") return TString(IsPlayTimeOver() ? "1" : "0");
    if (k == "maxlevel") return FormatArgs("%d", g_portal.maxLevels);
    return value;
}

bool TKestPellorHandler::QueryRestartMode() {
    if (!HostMode() || !g_portal.restart) return false;
    g_portal.restart = false;
    g_portal.ready = true;
    UpdatePortalMute();
    return true;
}

bool TKestPellorHandler::QueryJumpToMenu() {
    if (!HostMode() || !g_portal.jumpToMenu) return false;
    g_portal.jumpToMenu = false;
    g_portal.atMenu = true;
    g_portal.ready = false;
    UpdatePortalMute();
    return true;
}

bool TKestPellorHandler::QueryMuteGame() { return g_portal.portalMuted; }

bool TKestPellorHandler::QueryPaused() { return HostMode() && g_portal.focusPause; }

}  // namespace CV50
