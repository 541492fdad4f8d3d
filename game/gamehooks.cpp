#include "game/gamehooks.h"

#include "engine/app/application.h"
#include "engine/app/platformdata.h"
#include "engine/foundation/config.h"
#include "engine/foundation/format.h"
#include "framework/core/events.h"
#include "framework/game/gameentry.h"

namespace HvGame {

using namespace CV50;

const char* const kMedalNames[kMedalCount] = {
    "tarnwick_award1",
    "tarnwick_chapter1complete",
    "tarnwick_chapter2complete",
    "tarnwick_chapter3complete",
    "tarnwick_journalpg01",
    "tarnwick_journalpg02",
    "tarnwick_journalpg03",
    "tarnwick_journalpg04",
    "tarnwick_journalpg05",
    "tarnwick_journalpg06",
    "tarnwick_journalpg07",
    "tarnwick_journalpg08",
    "tarnwick_journalpg09",
    "tarnwick_journalpg10",
    "tarnwick_journalpg11",
    "tarnwick_journalpg12",
    "tarnwick_journalpg13",
    "tarnwick_journalpg14",
    "tarnwick_journalpg15",
    "tarnwick_journalpg16",
    "tarnwick_journalpg17",
    "tarnwick_journalpg18",
    "tarnwick_journalpg19",
    "tarnwick_journalpg20",
    "tarnwick_ferrykey",
    "tarnwick_lanternlit",
    "tarnwick_millwheel",
    "tarnwick_bellrope",
    "tarnwick_owlfeather",
    "tarnwick_saltcellar",
    "tarnwick_tidechart",
    "tarnwick_brasscompass",
    "tarnwick_quillpen",
    "tarnwick_inkwell",
    "tarnwick_seashell",
    "tarnwick_oldcoin",
    "tarnwick_harborlight",
    "tarnwick_chapelbell",
    "tarnwick_weathervane",
    "tarnwick_smithyforge",
    "tarnwick_bakersoven",
    "tarnwick_herbgarden",
    "tarnwick_mapfragment1",
    "tarnwick_mapfragment2",
    "tarnwick_mapfragment3",
    "tarnwick_mapfragment4",
    "tarnwick_lockbox",
    "tarnwick_cipherwheel",
    "tarnwick_rowboat",
    "tarnwick_fishingnet",
    "tarnwick_lighthouse",
    "tarnwick_cliffpath",
    "tarnwick_cavemouth",
    "tarnwick_tunnelgate",
    "tarnwick_gearpuzzle",
    "tarnwick_clocktower",
    "tarnwick_starchart",
    "tarnwick_moonphase",
    "tarnwick_tarnwater",
    "tarnwick_reedflute",
    "tarnwick_stonecircle",
    "tarnwick_ravensign",
    "tarnwick_hiddenroom",
    "tarnwick_secretdoor",
    "tarnwick_candlestub",
    "tarnwick_letterseal",
    "tarnwick_portrait",
    "tarnwick_music_box",
    "tarnwick_keeper",
    "tarnwick_ferryman",
    "tarnwick_widow",
    "tarnwick_mayor",
    "tarnwick_noclues",
    "tarnwick_speedrun",
    "tarnwick_allhints",
    "tarnwick_perfectmatch",
    "tarnwick_towerlondon",
    "tarnwick_airtraffic",
    "tarnwick_cardsharp",
    "tarnwick_finale",
};

namespace {
int g_framesLeftBeforeClose = 0;
}  // namespace

void ApplyGameDefaults() {
    SetConfig(ConfigKey::kGameName, kGameName);
    SetConfig(ConfigKey::kPublisher, kPublisher);
    SetConfig(ConfigKey::kSoftwareTextureCulling, "1");
    SetConfig(ConfigKey::kVerboseDebug, "1");
    // A key from settings.xml (a game ships its own there) keeps its place;
    // the built-in text is only the default.
    if (GetConfig(ConfigKey::kEncryptionKey).IsEmpty()) SetConfig(ConfigKey::kEncryptionKey, kDefaultEncryptionKey);
    SetConfig(ConfigKey::kHvGameHandle, kGameHandle);
}

void RegisterMedalNames() {
    SetConfig(FormatArgs("%s%d", "hvgamemodename", 1), TString(kGameModeName));
    for (int i = 1; i <= kMedalCount; ++i)
        SetConfig(FormatArgs("%s%d", "hvgamemedalname", i), TString(kMedalNames[i - 1]));
}

bool OnAppInit(const char* /*commandLine*/) {
    orvel::ApplyWindowTitle(kGameName);
    RegisterMedalNames();
    g_framesLeftBeforeClose = GetConfig(kCloseAfterFramesKey).ToInt();
    return orvel::StartFramework(kMainLoopScript);
}

bool OnAppMessage(EngineEvent* event) { return orvel::HandleAppMessage(event); }

void OnAppDraw() { orvel::DrawApp(); }

void OnAppUpdate(float seconds) {
    orvel::UpdateApp(seconds);
    // A scripted run ends the game as its quit button does.
    if (g_framesLeftBeforeClose > 0 && --g_framesLeftBeforeClose == 0) EndGame();
}

void EndGame() {
    // A close of the window only asks the player once the title has set its
    // close question; before the framework's window is up, it is the only way out.
    if (orvel::IsFrameworkWindowCreated()) {
        orvel::EventExit::Post(orvel::EventExitArgListType(0));
    } else if (TApplication* app = GetApplication()) {
        if (TPlatform* platform = app->GetPlatform()) platform->Backend()->PostMessage(sys::SysMessage{sys::kMsgClose});
    }
}

void OnAppShutdown() { orvel::StopFramework(); }

}  // namespace HvGame
