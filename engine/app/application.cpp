/*
 * Builds and tears down the one application object and the services around it: window and asset
 * managers, string table, task lists, font cache, configuration and file layer. The constructor
 * publishes the object through a global pointer early, because the time source, the video memory
 * notice and the configuration listener are plain functions that find it with GetApplication. It
 * then makes the managers, hands them to the platform, and only after that starts the file system
 * and reads strings. The destructor unhooks and deletes these in a fixed order and ends with the
 * network wait. The remaining methods mostly forward to the platform and fall back to a neutral
 * result when there is none.
 */
#include "engine/app/application.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid.hpp>

#include "engine/models/containerfile.h"
#include "engine/app/endsignals.h"
#include "engine/app/gamestatescript.h"
#include "engine/app/platformdata.h"
#include "engine/app/screenwindow.h"
#include "engine/sys/clock.h"
#include "engine/app/script.h"
#include "engine/app/textwindow.h"
#include "engine/app/windowmanager.h"
#include "engine/app/windowscript.h"
#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/configload.h"
#include "engine/foundation/dxerror.h"
#include "engine/foundation/format.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/pack.h"
#include "engine/foundation/random.h"
#include "engine/foundation/stringtable.h"
#include "engine/foundation/vpath.h"
#include "engine/online/gamestate.h"
#include "engine/online/metrics.h"
#include "engine/online/metricsupload.h"
#include "engine/online/simplehttp.h"
#include "engine/render/animatedtexture.h"
#include "engine/render/fontcache.h"
#include "engine/render/imagefile.h"
#include "engine/render/minivecdraw.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/texture.h"
#include "engine/sound/sound.h"
#include "engine/sound/sounddatasource.h"
#include "engine/sound/out/nullsoundout.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundmanagerdata.h"

namespace CV50 {

namespace {

// Set with release order in the constructor and read with acquire order, so a thread that sees the
// pointer also sees what was written before the store. The store comes early: members filled in
// later by the constructor are not covered by it.
std::atomic<TApplication*> gApplication{nullptr};

// The exit's network wait: the upload's share, then the time a cancelled
// transfer takes to stop (libcurl checks about once a second).
constexpr uint32_t kExitUploadMs = 4000;
constexpr uint32_t kCancelledTransferMs = 1500;

// The built-in cursor: a 32 x 32 arrow, palette PNG with a transparent colour.
const unsigned char kSystemCursorPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x03, 0x00, 0x00, 0x00, 0x0e, 0x14, 0x92, 0x67, 0x00, 0x00, 0x00, 0x09, 0x50,
    0x4c, 0x54, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x83, 0xdd, 0xcf, 0xd2, 0x00, 0x00, 0x00,
    0x01, 0x74, 0x52, 0x4e, 0x53, 0x00, 0x40, 0xe6, 0xd8, 0x66, 0x00, 0x00, 0x00, 0x54, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0x60, 0x80, 0x01, 0x01, 0x18, 0x43, 0x04, 0xc6, 0x90, 0x84, 0x31, 0xa4, 0x1c, 0x60, 0x8c, 0x09, 0x30,
    0xc6, 0x12, 0x18, 0x63, 0x25, 0x8c, 0xb1, 0xca, 0x01, 0xc6, 0x98, 0x00, 0x63, 0x2c, 0x81, 0x31, 0x56, 0xc2, 0x18,
    0x50, 0x45, 0x52, 0xab, 0x42, 0x03, 0x20, 0x8c, 0x59, 0x53, 0xa0, 0x52, 0x61, 0x0b, 0xa1, 0x96, 0xba, 0x41, 0x75,
    0x89, 0x32, 0x42, 0x19, 0x22, 0x8c, 0x2b, 0x61, 0x2e, 0xcc, 0x84, 0xb9, 0x28, 0xcb, 0x01, 0xdd, 0x69, 0xa2, 0x0c,
    0x34, 0x01, 0x00, 0x09, 0x51, 0x11, 0x6d, 0x45, 0xcf, 0x1a, 0x6c, 0x00, 0x00, 0x01, 0x9a, 0x74, 0x45, 0x58, 0x74,
    0x43, 0x6f, 0x6d, 0x6d, 0x65, 0x6e, 0x74, 0x00, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73,
    0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e,
    0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20,
    0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f,
    0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67,
    0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63,
    0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72,
    0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69,
    0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75,
    0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20,
    0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e,
    0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72,
    0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65,
    0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65,
    0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73,
    0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e,
    0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20,
    0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f,
    0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67,
    0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63,
    0x75, 0x72, 0x73, 0x6f, 0x72, 0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x73, 0x6f, 0x72,
    0x20, 0x65, 0x6e, 0x67, 0x69, 0x6e, 0x65, 0x20, 0x63, 0x75, 0x72, 0x7a, 0x25, 0x5a, 0x93, 0x00, 0x00, 0x00, 0x00,
    0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
static_assert(sizeof(kSystemCursorPng) == 597, "the built-in cursor image is 597 bytes");

// The steady clock ignores changes to the system's date. Cut to 32 bits, the value wraps after
// about 49.7 days, so compare times by unsigned subtraction, not by size.
uint32_t MonotonicMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The platform is passed in because the constructor needs the command line before it sets
// platform_.
TString CommandLineOf(const TPlatform* platform) {
    return platform != nullptr ? platform->GetCommandLineText() : GetCommandLine();
}

// The platform's reaction to a configuration write, while the application
// object exists and holds its platform.
void PlatformConfigListener(const TString& key, const TString& value) {
    TApplication* app = GetApplication();
    if (TPlatform* platform = app != nullptr ? app->GetPlatform() : nullptr) platform->OnConfigChanged(key, value);
}

// The string files of one folder prefix ("user:" or "common:"): file names
// that begin with "string" and contain ".xml", in the file layer's order.
void AddStringFiles(TStringTable& table, const char* prefix) {
    const TString pre(prefix);
    TString key;
    // The key is both input and output: it starts empty, and each call moves it on to the next
    // mapped name until there are no more.
    while (NextMappedFile(pre, key, false)) {
        const TString file = key.Mid(pre.Length());
        // For "user:strings.xml" the five characters of the prefix are cut off, "string" is found
        // at 0 and ".xml" at 7, so the file is added under its full key. "user:mystrings.xml"
        // fails, as "string" is found at 2. The ".xml" may stand anywhere in the name, not only at
        // the end.
        if (file.Find(TString("string")) == 0 && file.Find(TString(".xml")) >= 0) table.AddFile(key);
    }
}

// Hardware address of the first interface that is not a loopback and has a
// non-zero address; false when there is none or the list cannot be read.
bool FirstHardwareAddress(uint8_t* out, size_t* length) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
        // An entry may carry no address at all, so the null test comes first. Only AF_PACKET
        // entries hold a hardware address, and the cast to sockaddr_ll below is valid only for
        // them.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
        if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        // sll_addr has room for 8 bytes, so a longer stated length would make the loop and the
        // copy read past it.
        if (link->sll_halen == 0 || link->sll_halen > 8) continue;
        bool zero = true;
        for (int i = 0; i < link->sll_halen; ++i) zero = zero && link->sll_addr[i] == 0;
        if (zero) continue;
        // The caller's buffer must hold at least 8 bytes; ComputeComputerId passes 16.
        std::memcpy(out, link->sll_addr, link->sll_halen);
        *length = link->sll_halen;
        // The flag ends the loop through its condition instead of a return, so the list is still
        // freed below.
        found = true;
    }
    freeifaddrs(list);
    return found;
}

// 16 upper-case hex digits of a SHA-1 name hash of the bytes: the address
// itself never leaves the machine.
TString HashToId(const uint8_t* bytes, size_t length) {
    // The namespace goes into every hash: changing one byte here would change the identifier of
    // every machine.
    static const boost::uuids::uuid kNamespace = {
        {0x6b, 0x1f, 0x3c, 0x52, 0x9e, 0x04, 0x4d, 0x8a, 0xb7, 0x21, 0x5d, 0xc0, 0x3e, 0x97, 0x48, 0x16}};
    boost::uuids::name_generator_sha1 generate(kNamespace);
    const boost::uuids::uuid hash = generate(bytes, length);
    static const char kDigits[] = "0123456789ABCDEF";
    char text[17];
    // Only the first 8 of the 16 hash bytes are used, high half first: a byte 0x3F becomes '3' and
    // 'F'. That fills text[0] to text[15] and leaves text[16] for the terminator.
    for (int i = 0; i < 8; ++i) {
        text[2 * i] = kDigits[hash.data[i] >> 4];
        text[2 * i + 1] = kDigits[hash.data[i] & 15];
    }
    text[16] = 0;
    return TString(text);
}

}  // namespace

// Null before the constructor's store and again once the destructor has cleared it, so callers
// test the result.
TApplication* GetApplication() { return gApplication.load(std::memory_order_acquire); }

namespace {

// The clocks and the renderer read the application's time through this while
// the application object lives.
uint32_t CurrentApplicationTime() {
    TApplication* app = GetApplication();
    return app != nullptr ? app->GetTime() : 0;
}

void NoticeOutOfVideoMemory() {
    if (TApplication* app = GetApplication()) app->OnOutOfVideoMemory();
}

}  // namespace

void TApplication::ApplyMetricsOption() {
    if (!GetConfigFlag(TString("glimmet"))) return;
    // The constructor sets the same flag when it adds the handler, so the option can be applied
    // repeatedly without a second handler counting everything twice. Turning the option off does
    // not remove a handler.
    if (metricsHandlerMade_) return;
    TGameState::AddHandler(new TGlimmetHandler());
    metricsHandlerMade_ = true;
}

// Without a usable hardware address a fresh GUID is hashed instead. The result has the same
// 16-digit form, but it then differs from one call to the next.
TString ComputeComputerId() {
    uint8_t bytes[16];
    size_t length = 0;
    if (!FirstHardwareAddress(bytes, &length)) {
        CreateGuid(bytes);
        length = 16;
    }
    return HashToId(bytes, length);
}

void TApplication::RegisterSystemCursorImage() {
    // A file that already exists under this name wins over the built-in image.
    if (FileExists(TString(kSystemCursorName))) return;
    RegisterMemoryFile(TString(kSystemCursorName), kSystemCursorPng, sizeof(kSystemCursorPng));
}

// Takes over the platform, which the destructor deletes; it may be null, and then the platform
// steps are skipped. The order matters: configuration defaults first, then the managers and their
// asset builders, then the platform links and the listener, and last the folders, files and
// strings.
TApplication::TApplication(TPlatform* platform) {
    resetTasks_ = new TTaskList();
    UpdateCheatMode();
    RegisterJp2Formats();

    // Not attached to the platform yet: these writes cause no platform reaction.
    gApplication.store(this, std::memory_order_release);
    SetApplicationTimeSource(&CurrentApplicationTime);
    SetOutOfVideoMemoryNotice(&NoticeOutOfVideoMemory);
    TGameState::AllowStore(true);
    // The limits are byte counts written as text: 512 MiB here and 52 MiB on the next line.
    SetConfig(TString("memorymax"), TString("536870912"));
    SetConfig(TString("virtualvram"), TString("54525952"));
    const TString commandLine = CommandLineOf(platform);
    bool found = false;
    // The found flag, not the returned text, decides whether the configuration is written, so a
    // switch given with an empty value still counts as given.
    const TString url = GetSwitchValue(commandLine, "-url=", 0, &found);
    if (found) SetConfig(TString("downloadurl"), url);
    if (HasSwitch(commandLine, "--stringtest")) SetConfig(TString("stringtest"), TString("1"));

    platform_ = platform;
    windowManager_ = new TWindowManager();
    assetManager_ = new TAssetManager();
    SetAssetManager(assetManager_);
    RegisterTextureAssetBuilders(*assetManager_);
    RegisterAnimationAssetBuilders(*assetManager_);
    RegisterScriptAssetBuilder(*assetManager_);
    RegisterSoundAssetBuilders(*assetManager_);
    RegisterContainerAssetBuilders(*assetManager_);
    stringTable_ = new TStringTable();
    taskList_ = new TTaskList();
    // The cache is fetched, not made with new here, so the destructor ends it with
    // DestroyFontCache instead of delete.
    fontCache_ = GetFontCache();
    if (platform_ != nullptr) {
        platform_->SetApplication(this);
        // A backend without audio (the null one) gets the silent output.
        sys::TSysBackend* backend = platform_->Backend();
        if (backend != nullptr && !backend->HasAudioOutput())
            SetPlatformSoundDeviceFactory(&snd::TNullSoundDevice::Create);
        platform_->SetWindowManager(windowManager_);
        platform_->SetAssetManager(assetManager_);
        platform_->SetStringTable(stringTable_);
        platform_->SetTaskList(taskList_);
        platform_->SetFontCache(fontCache_);
        // From here on every configuration write reaches the platform.
        InstallConfigReactions();
        // The listener goes in after the managers have been handed over, so a reaction to a write
        // finds the platform fully linked.
        SetConfigListener(&PlatformConfigListener);

        // Three GUIDs of 16 bytes fill the 12 words that seed the platform's random generator.
        uint32_t words[12];
        for (int i = 0; i < 3; ++i) {
            uint8_t guid[16];
            CreateGuid(guid);
            for (int w = 0; w < 4; ++w) {
                const uint8_t* b = guid + 4 * w;
                // The lowest byte comes first, whatever the machine's byte order: 01 02 03 04
                // gives 0x04030201. Widening to uint32_t before the shift keeps a top byte of 0x80
                // or more from overflowing a signed int.
                words[4 * i + w] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            }
        }
        platform_->Random().SeedByArray(words, 12);
    }

    if (TWindowScript* script = InstallWindowScript(windowManager_)) BindGameStateFunctions(script->GetMainState());
    SetConfig(TString("computerid"), ComputeComputerId());
    if (platform_ != nullptr) {
        // The folders are set before InitFileSystem and before the "user:" and "common:" string
        // files are looked for.
        SetUserFolder(platform_->GetUserFolder());
        SetCommonFolder(platform_->GetCommonFolder());
        SetDesktopFolder(platform_->GetDesktopFolder());
    }
    const bool glimmet = GetConfigFlag(TString("glimmet"));
    // The handler is added when the option is on or when PostSettings answers true; setting the
    // flag keeps ApplyMetricsOption from adding another.
    if (glimmet || PostSettings(false)) {
        TGameState::AddHandler(new TGlimmetHandler());
        metricsHandlerMade_ = true;
    }

    // The hook is in place before the file system starts. It is a plain function pointer, which is
    // why RegisterSystemCursorImage has to work without an object.
    SetBuiltInFilesHook(&TApplication::RegisterSystemCursorImage);
    InitFileSystem();
    // A missing file leaves the table empty; start-up goes on. Labels are looked
    // up only when the game has a string table: without one every label would
    // read "#####".
    const bool haveStrings = stringTable_->Load(TString("strings.xml"));
    AddStringFiles(*stringTable_, "user:");
    AddStringFiles(*stringTable_, "common:");
    // Only the result for strings.xml decides this; the extra string files do not turn translation
    // on by themselves.
    SetLabelTranslation(haveStrings);

    const TString gameName = platform_ != nullptr ? platform_->GetGameName() : GetConfig(TString("gamename"));
    const TString version = platform_ != nullptr ? platform_->GetVersion() : GetConfig(TString("version"));
    if (platform_ != nullptr) SetConfig(TString(configkey::kBuildTag), platform_->GetInternalName());
    DebugLog(FormatArgs("%s, version %s.", gameName, version));
    // The values are written back so that later readers of the configuration see the same name and
    // version as the log, whichever source they came from.
    SetConfig(TString("gamename"), gameName);
    SetConfig(TString("version"), version);

    RegisterOggBuilder();
    assetManager_->ServiceLoader();
    if (GetConfigFlag(TString("noflipcenter"))) SetNoFlipCenter(true);
}

// Order is the whole point here: users go before what they use, and every global pointer or hook
// is cleared before its target is deleted. The windows go first, while the assets, the renderer
// and the platform still exist.
TApplication::~TApplication() {
    FreeRasteriserScratch();

    delete windowManager_;
    windowManager_ = nullptr;
    if (platform_ != nullptr) platform_->SetWindowManager(nullptr);

    // The tasks are dropped now, but the list object lives on until further down, so AddTask and
    // RemoveTask still have a list to work on during the steps between.
    taskList_->Clear();
    DeleteTextRasteriser();

    // The loader goes before the renderer, the sound manager and the platform.
    // It holds no device objects of its own: device textures are made on the
    // device's thread.
    if (TLoader* loader = assetManager_->GetLoader()) {
        loader->Stop();
        loader->ServiceCompleted();
    }
    ReleaseRenderer();
    // The sound manager goes before the device factory is reset. Deleting a null instance would do
    // nothing.
    delete TSoundManager::Instance();
    SetPlatformSoundDeviceFactory(nullptr);

    TGameState::AllowStore(false);
    // The notice and the time source point at functions that look up this object, so they are
    // removed before the global pointer is cleared. From then on GetApplication answers null.
    SetOutOfVideoMemoryNotice(nullptr);
    SetApplicationTimeSource(nullptr);
    gApplication.store(nullptr, std::memory_order_release);
    // The listener was installed only when there was a platform, so it is removed under the same
    // condition.
    if (platform_ != nullptr) SetConfigListener(nullptr);

    if (platform_ != nullptr) {
        // The platform outlives these objects by a few lines; clearing its pointers first keeps it
        // from holding deleted ones when it is destroyed itself.
        platform_->SetStringTable(nullptr);
        platform_->SetAssetManager(nullptr);
        platform_->SetTaskList(nullptr);
        platform_->SetFontCache(nullptr);
        platform_->SetApplication(nullptr);
    }
    SetLabelTranslation(false);
    delete stringTable_;
    stringTable_ = nullptr;
    // The global asset manager pointer is cleared before the object behind it is deleted.
    SetAssetManager(nullptr);
    delete assetManager_;
    assetManager_ = nullptr;
    delete taskList_;
    taskList_ = nullptr;
    DestroyFontCache();
    fontCache_ = nullptr;
    // The platform was handed to the constructor and is owned here, so the caller must not delete
    // it as well.
    delete platform_;
    platform_ = nullptr;

    // After the platform is gone: the upload reads its keys from the configuration.
    // The only network wait of the exit, and it comes last: EngineMain's Shutdown
    // ran the game's shutdown hook first, which closed the profile store (its
    // pending commit written) and the game state. The wait is capped, and a
    // termination signal (the handlers stay in place until EngineMain returns)
    // ends it at once, as does one that ended the session before it began.
    PostMetricsAtExit(kExitUploadMs, &EndSignalArrived);
    // Jobs whose owners let go may still be writing through the file layer:
    // they are cancelled too, and stop at libcurl's next progress call.
    TSimpleHttp::CancelTransfers();
    // This wait has its own cap, so together with the upload's 4000 ms the two limits come to 5500
    // ms. Running out of time is only logged; the shutdown goes on.
    if (!TSimpleHttp::WaitForTransfers(kCancelledTransferMs))
        DebugLog(FormatArgs("an HTTP request outlived the shutdown"));
    // The configuration has to last until here, because the upload above still reads from it.
    TConfigTable::Instance().Clear();
    ClearPathCache();
    ClearJp2Formats();
    delete resetTasks_;
    resetTasks_ = nullptr;
}

// The steady clock serves while there is no platform, which includes the start of the constructor
// and the end of the destructor.
uint32_t TApplication::GetTime() const { return platform_ != nullptr ? platform_->GetTime() : MonotonicMs(); }

void TApplication::Sleep(uint32_t ms) const {
    if (platform_ != nullptr)
        platform_->Sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// This asks the platform and not the member, unlike the getters below, so without a platform the
// answer is null even though a window manager was made.
TWindowManager* TApplication::GetWindowManager() const {
    return platform_ != nullptr ? platform_->GetWindowManager() : nullptr;
}
TStringTable* TApplication::GetStringTable() const { return stringTable_; }
TAssetManager* TApplication::GetAssetManager() const { return assetManager_; }

void TApplication::AddTask(TTask* task) { taskList_->Add(task); }
bool TApplication::RemoveTask(TTask* task) { return taskList_->Remove(task); }
TTaskList* TApplication::GetTaskList() const { return taskList_; }
// Device reset tasks are kept in a list of their own; GetTaskList does not return them and
// RemoveTask does not search it.
void TApplication::AddDeviceResetTask(TTask* task) { resetTasks_->Add(task); }

void TApplication::SetDisplayMode(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t multisample) {
    TRenderer* renderer = GetRenderer();
    TLoader* loader = assetManager_->GetLoader();
    // The loader's Flush is paired with the EndFlush at the end of this method, with the whole
    // mode change between them. An early return added in between would leave the flush open.
    if (loader != nullptr) loader->Flush();
    // The root screen is made only on the first call. Later mode changes keep the existing root,
    // and this block does not resize it.
    if (windowManager_ != nullptr && windowManager_->GetRoot() == nullptr) {
        TWindow* screen = TScreen::Create();
        windowManager_->SetRoot(screen);
        // The root takes the game size, not the viewport of a device that may not exist yet.
        screen->SetSize(width, height);
    }
    if (platform_ != nullptr) platform_->SetDisplayMode(width, height, fullscreen, letterbox, multisample);
    renderer->SetParameter(TString("initcache"), TString("1"));
    // Renderer parameters are passed as text, so a width of 800 goes in as "800".
    renderer->SetParameter(TString("width"), FormatArgs("%d", width));
    renderer->SetParameter(TString("height"), FormatArgs("%d", height));
    // Popping before pushing replaces the full-screen clip rectangle. Pushing alone would leave
    // one more entry on the stack after every mode change, with the old size beneath the new one.
    renderer->PopClipRect();
    renderer->PushClipRect(TRect(0, 0, width, height));
    if (loader != nullptr) loader->EndFlush();
}

void TApplication::GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox,
                                  int32_t* multisample) const {
    // The locals start as zero and false, so without a platform the caller gets those values. Each
    // output pointer may be null when that value is not wanted.
    int w = 0, h = 0, ms = 0;
    bool fs = false, lb = false;
    if (platform_ != nullptr) platform_->GetDisplayMode(&w, &h, &fs, &lb, &ms);
    if (width) *width = w;
    if (height) *height = h;
    if (fullscreen) *fullscreen = fs;
    if (letterbox) *letterbox = lb;
    if (multisample) *multisample = ms;
}

// False means either that there is no platform or that the platform itself answered false.
bool TApplication::SetFullscreen(bool fullscreen) {
    return platform_ != nullptr && platform_->SetFullscreen(fullscreen);
}
bool TApplication::IsFullscreen() const { return platform_ != nullptr && platform_->IsFullscreen(); }

bool TApplication::WindowFits() const {
    if (platform_ == nullptr) return false;
    // The test uses the game's own width and height from the display state, not the current window
    // size.
    const TPlatformDisplayState& state = platform_->Display();
    return platform_->WindowFits(state.gameWidth, state.gameHeight);
}

bool TApplication::SetLetterbox(bool letterbox) { return platform_ != nullptr && platform_->SetLetterbox(letterbox); }
bool TApplication::IsLetterbox() const { return platform_ != nullptr && platform_->Display().letterbox; }
int TApplication::GetMouseMode() const { return platform_ != nullptr ? platform_->Display().mouseMode : 0; }

void TApplication::ShowCursor(bool show) {
    if (platform_ != nullptr) platform_->ShowCursor(show);
}
void TApplication::SetCursor(const TAssetPtr& image, int32_t hotspotX, int32_t hotspotY) {
    if (platform_ != nullptr) platform_->SetCursor(image, hotspotX, hotspotY);
}
void TApplication::SetDialogBoxMode(bool on) {
    if (platform_ != nullptr) platform_->SetDialogBoxMode(on);
}
bool TApplication::IsDeviceUsable() const {
    const TRendererImpl* impl = GetRendererImpl();
    // Having no renderer implementation counts as usable; only an existing one that reports a bad
    // device gives false. This is the reverse of the neighbouring methods, which answer false when
    // their object is absent.
    return impl == nullptr || impl->IsDeviceOk();
}
void TApplication::OpenUrl(const TString& url) {
    if (platform_ != nullptr) platform_->OpenUrlInHost(url);
}
bool TApplication::SetClipboardText(const TString& text) {
    return platform_ != nullptr && platform_->SetClipboardText(text);
}
TString TApplication::GetClipboardText() const {
    return platform_ != nullptr ? platform_->GetClipboardText() : TString();
}
void TApplication::PostQuit(int code) {
    // The request goes to the backend; without a platform or a backend it is dropped and the exit
    // code is lost.
    if (platform_ != nullptr && platform_->Backend() != nullptr) platform_->Backend()->PostQuit(code);
}
void TApplication::OnOutOfVideoMemory() {}

int TApplication::RandRange(int low, int high) {
    if (platform_ == nullptr) return low;
    // The CV50 qualifier is needed: inside the class the plain name finds this method, which hides
    // the free function. The numbers come from the platform's generator seeded in the constructor;
    // without a platform the answer is simply low.
    return CV50::RandRange(platform_->Random(), low, high);
}
float TApplication::RandFloat() {
    if (platform_ == nullptr) return 0.0f;
    return CV50::RandFloat(platform_->Random());
}

}  // namespace CV50
