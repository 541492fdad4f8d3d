#include "engine/app/enginemain.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/app/application.h"
#include "engine/app/display.h"
#include "engine/app/endsignals.h"
#include "engine/app/devicecallbacks.h"
#include "engine/app/frameloop.h"
#include "engine/app/systemspecs.h"
#include "engine/app/singleinstance.h"
#include "engine/app/windowmanager.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/log.h"
#include "engine/foundation/sharedlib.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/app/portal.h"
#include "engine/render/renderer.h"
#include "engine/sound/soundmanager.h"

namespace CV50 {

uint32_t StartupRandomSeed(uint32_t milliseconds) { return (milliseconds * 8627u) % 104729u; }

TStartSwitches ReadStartSwitches(const TString& commandLine, bool allowMultiple) {
    TStartSwitches s;
    s.hostWindow = HasSwitch(commandLine, "-wnd=");
    s.cheat = HasSwitch(commandLine, "--cheat");
    s.multiple = HasSwitch(commandLine, "--multiple");
    s.allowMultiple = allowMultiple || s.hostWindow || s.multiple;
    return s;
}

TString ReadCheatCode(const TString& commandLine, bool* found) {
    std::string_view line = commandLine.View();
    size_t at = line.find("--cheat");
    if (found != nullptr) *found = at != std::string_view::npos;
    if (at == std::string_view::npos) return TString("");
    // The character right after the switch is a separator ("=" or a space).
    size_t start = at + 7 + 1;
    if (start >= line.size()) return TString("");
    std::string_view rest = line.substr(start);
    return TString::FromBytes(rest.substr(0, rest.find(' ')));
}

std::vector<std::pair<TString, TString>> ParseOptionPairs(const TString& commandLine) {
    std::vector<std::pair<TString, TString>> pairs;
    std::string_view line = commandLine.View();
    size_t at = line.find("options=");
    if (at == std::string_view::npos) return pairs;
    std::string_view rest = line.substr(at + 8);
    while (!rest.empty() && rest.front() != ' ') {
        size_t eq = rest.find('=');
        if (eq == std::string_view::npos) break;
        std::string_view key = rest.substr(0, eq);
        rest = rest.substr(eq + 1);
        size_t sep = rest.find('&');
        if (sep == std::string_view::npos) sep = rest.find(' ');
        std::string_view value = sep == std::string_view::npos ? rest : rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
        pairs.emplace_back(TString::FromBytes(key), TString::FromBytes(value));
    }
    return pairs;
}

void ApplyOptionPairs(const TString& commandLine) {
    for (const auto& [key, value] : ParseOptionPairs(commandLine)) SetConfig(key, value);
}

// --- libraries -------------------------------------------------------------

TString RunTestHarness(const TString& programFolder, const TString& commandLine) {
    void* library = OpenLibraryInFolder(programFolder, kTestHarnessLibrary, true);
    if (library == nullptr) return commandLine;
    using TTestHook = int (*)(const char** commandLine);
    auto hook = reinterpret_cast<TTestHook>(dlsym(library, "TestHook"));
    if (hook == nullptr) return commandLine;
    // The harness stays loaded: the text it hands back may live in it.
    const char* line = commandLine.CStr();
    hook(&line);
    return TString(line);
}

TString ReadVersionResource() {
    constexpr int kParts[4] = {HV_VERSION_PARTS};
    return FormatArgs("%d.%d.%d.%d", kParts[0], kParts[1], kParts[2], kParts[3]);
}

// --- start-up and shutdown ---------------------------------------------------

static std::unique_ptr<sys::TSysBackend> DefaultBackend() { return sys::CreateSdlBackend(); }
static TBackendFactory gBackendFactory = nullptr;

TBackendFactory SetBackendFactory(TBackendFactory factory) {
    TBackendFactory previous = gBackendFactory;
    gBackendFactory = factory;
    return previous;
}

TPlatform* CreatePlatform(sys::TSysBackend* backend, const TString& commandLine, int showCommand, bool allowMultiple,
                          int* exitCode) {
    if (exitCode != nullptr) *exitCode = 0;
    std::srand(StartupRandomSeed(backend != nullptr ? backend->GetTicks() : 0));
    if (!allowMultiple) {
        TString programPath = GetConfig(configkey::kExePath);
        if (programPath.IsEmpty()) programPath = FileProgramPath();
        pid_t other = 0;
        if (AcquireSingleInstance(InstanceLockPath(programPath), &other) == TInstanceResult::kOther) {
            // No log folder yet: the person who started this copy reads the reason here.
            const bool asked = AskOtherInstanceToRaise(other);
            std::fprintf(stderr, "Another copy is already running (process %ld); %s.\n", static_cast<long>(other),
                         asked ? "it was asked to come forward" : "it could not be asked to come forward");
            return nullptr;
        }
    }
    auto* platform = new TPlatform(backend, commandLine, showCommand, allowMultiple);
    platform->SetVersion(ReadVersionResource());
    return platform;
}

namespace {

// What EngineMain builds, torn down in reverse by Shutdown.
struct TEngineRun {
    std::unique_ptr<sys::TSysBackend> backend;
    TPlatform* platform = nullptr;  // owned by the application once it exists
    TApplication* application = nullptr;
    std::unique_ptr<TFramework> framework;
};

int Shutdown(TEngineRun& run, ShutdownHook shutdown, int exitCode) {
    if (shutdown != nullptr) shutdown();
    if (run.application != nullptr) {
        if (TWindowManager* manager = run.application->GetWindowManager()) manager->Teardown();
    }
    TGameState::Destroy();
    // The device goes while the platform its callbacks get still exists.
    if (run.framework) run.framework->DestroyDevice();
    if (run.application != nullptr) {
        delete run.application;  // deletes the platform
    } else {
        delete run.platform;
    }
    run.application = nullptr;
    run.platform = nullptr;
    run.framework.reset();
    run.backend.reset();
    return exitCode;
}

}  // namespace

int EngineMain(void* instance, void* previousInstance, const char* commandLineText, int showCommand, InitHook init,
               EventHook event, DrawHook draw, UpdateHook update, ShutdownHook shutdown, bool allowMultiple) {
    TString commandLine(commandLineText != nullptr ? commandLineText : "");
    TString programFolder = GetConfig(configkey::kProgramDir);
    if (programFolder.IsEmpty()) programFolder = FileProgramFolder();

    // The test harness may replace the command line.
    commandLine = RunTestHarness(programFolder, commandLine);
    SetCommandLine(commandLine);

    // Switches, then the platform (single instance unless allowed).
    const TStartSwitches switches = ReadStartSwitches(commandLine, allowMultiple);
    // Before SDL starts, and for the whole run: a signal ends the game cleanly.
    InstallEndSignalHandlers();
    struct TSignalsBack {
        ~TSignalsBack() { RestoreEndSignalHandlers(); }
    } signalsBack;
    TEngineRun run;
    run.backend = gBackendFactory != nullptr ? gBackendFactory() : DefaultBackend();
    if (!run.backend) {
        DebugLog(FormatArgs("No video system: cannot start"));
        std::fprintf(stderr, "No video system: cannot start\n");
        return -1;
    }
    int exitCode = 0;
    run.platform = CreatePlatform(run.backend.get(), commandLine, showCommand, switches.allowMultiple, &exitCode);
    if (run.platform == nullptr) return exitCode;
    TPlatform* platform = run.platform;

    // Hooks.
    platform->SetHooks(draw, update, event, shutdown);

    // Embedding: the host window must exist.
    if (switches.hostWindow) {
        const uint64_t host = sys::ParseHostWindowId(GetSwitchValue(commandLine, "-wnd=").CStr());
        if (host == 0 || !run.backend->IsValidHostWindow(host)) {
            DebugLog(FormatArgs("-wnd= does not name a window: exiting"));
            delete platform;
            return -1;
        }
        platform->SetHostWindow(host);
        platform->SetEmbedded(true);
        SetConfig(configkey::kActiveX, "1");
    }

    // Portal editions: one handler per switch, in this order.
    if (HasSwitch(commandLine, "-kest")) InstallKestHandler();
    if (HasSwitch(commandLine, "-pellor")) InstallPellorHandler();
    if (HasSwitch(commandLine, "-nolt")) InstallNoltHandler();
    if (HasSwitch(commandLine, "-kest") || HasSwitch(commandLine, "-pellor") || HasSwitch(commandLine, "-nolt")) {
        platform->SetPortalEdition(true);
    }
    // ActiveX test mode.
    if (HasSwitch(commandLine, "--axtest")) {
        platform->SetEmbedded(true);
        platform->SetActiveXTest(true);
    }
    // Data folders and the log.
    platform->SetupDataFolders(platform->GetGameName());
    const bool pq = HasSwitch(commandLine, "-pq=");
    if (!platform->IsEmbedded() || pq) SetLogFolder(platform->GetUserFolder().CStr());

    // The framework, so that the init hook can set a mode.
    run.framework = std::make_unique<TFramework>(run.backend.get(), platform);

    // The application object.
    run.application = new TApplication(platform);

    // ActiveX test mode hosts itself; no main window exists yet.
    if (platform->IsActiveXTest()) SetConfig(configkey::kActiveX, "1");

    // Renderer and sound.
    GetRenderer();
    (new TSoundManager())->IsReady();

    // Folders.
    SetConfig(configkey::kInstallKey, programFolder);
    SetConfig(configkey::kStartupDir, platform->GetStartupFolder());

    // Cheat code and option pairs.
    bool cheat = false;
    TString cheatCode = ReadCheatCode(commandLine, &cheat);
    if (cheat) SetConfig(configkey::kCheatCode, cheatCode);
    ApplyOptionPairs(commandLine);
    run.application->ApplyMetricsOption();

    // "-pq=" is a host-less kest edition: a second kest handler when "-kest" came too.
    if (pq) {
        platform->SetPortalEdition(true);
        InstallKestHandler();
    }

    // Plug-in handlers.
    LoadPluginHandlers();

    // Game-state values.
    if (TGameState* state = TGameState::GetInstance()) {
        state->SetState("cmdline", commandLine);
        state->SetState("commondatadir", platform->GetCommonFolder());
        state->SetState("userdatadir", platform->GetUserFolder());
    }

    // Callbacks and framework settings.
    run.framework->SetCallbacks(EngineFrameworkCallbacks());
    run.framework->SetCursorSettings(true, true);
    if (!GetConfigFlag(configkey::kNoOsHotKey)) run.framework->SetShortcutKeys(true, true);

    // The game's init hook, then the frame loop.
    if (init != nullptr && init(commandLine.CStr())) {
        // The frames draw on a viewport of their own above the one the init hook left.
        if (TRenderer* renderer = GetRenderer()) renderer->PushViewport(renderer->GetViewport());
        exitCode = run.framework->MainLoop([platform, &run] {
            platform->SetDisplayMode(640, 480, false, false, 0);
            return run.framework->HasDevice();
        });
    } else {
        DebugLog(FormatArgs(kInitFailedMessage));
        exitCode = run.framework->GetExitCode();
    }
    return Shutdown(run, shutdown, exitCode);
}

}  // namespace CV50
