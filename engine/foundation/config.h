#pragma once
// The process-wide configuration: key text -> value text, ordered by TString's
// ordering (byte-wise, case-sensitive). Read from any thread; written mostly on
// the main thread, so the table sits under a reader-writer lock.

#include <cstddef>
#include <map>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "engine/foundation/tstring.h"

namespace CV50 {

// Key names used by more than one part of the engine. Code refers to these,
// never to a repeated literal.
namespace configkey {
inline constexpr char kExePath[] = "exepath";
inline constexpr char kProgramDir[] = "programdir";
inline constexpr char kStartupDir[] = "startupdir";
inline constexpr char kUserData[] = "userdata";
inline constexpr char kCommonData[] = "commondata";
inline constexpr char kWorkingDir[] = "workingdir";
inline constexpr char kActiveX[] = "activex";
inline constexpr char kCheatCode[] = "cheatcode";
inline constexpr char kCheatMode[] = "cheatmode";
// The key text games give their stored-data encryption (preferences, hiscores, cheat code).
inline constexpr char kEncryptionKey[] = "encryptionkey";
// "morethan12" lets the encryption helper keep key texts longer than 12 characters.
inline constexpr char kEncryption[] = "encryption";
// The 12-character base64 text that pads, completes or replaces an unusable
// encryption key. Its default is the value every shipped game's stored data was
// written with; a game may set its own (12 ASCII base64 characters) without a rebuild.
inline constexpr char kDefaultEncryptionKey[] = "defaultencryptionkey";
inline constexpr char kComputerId[] = "computerid";
inline constexpr char kInstallKey[] = "installkey";
inline constexpr char kGameName[] = "gamename";
inline constexpr char kInternalName[] = "internalname";
inline constexpr char kBuildTag[] = "buildtag";
inline constexpr char kPublisher[] = "publisher";
inline constexpr char kVersion[] = "version";
inline constexpr char kWindowTitle[] = "windowtitle";
inline constexpr char kMemoryMax[] = "memorymax";
inline constexpr char kVirtualVram[] = "virtualvram";
inline constexpr char kViewportScale[] = "viewportscale";
// Engine time advances 1000/60 ms per frame, without pacing (repeatable runs).
inline constexpr char kFixedStep[] = "fixedstep";
inline constexpr char kCollectSpecs[] = "collectspecs";
inline constexpr char kGetSpecs[] = "getspecs";
inline constexpr char kCollectDxSpecs[] = "collectdxspecs";
inline constexpr char kStopDxSpecs[] = "stopdxspecs";
inline constexpr char kDumpDxSpecs[] = "dumpdxspecs";
inline constexpr char kSpecs[] = "specs";
inline constexpr char kDownloadUrl[] = "downloadurl";
inline constexpr char kStringTest[] = "stringtest";
inline constexpr char kNoJit[] = "nojit";
inline constexpr char kNoOsHotKey[] = "nooshotkey";
inline constexpr char kNoFlipCenter[] = "noflipcenter";
inline constexpr char kFixDrawSprite[] = "fixdrawsprite";
inline constexpr char kSoftwareTextureCulling[] = "softwaretextureculling";
inline constexpr char kAutoSlow[] = "autoslow";
inline constexpr char kVerboseDebug[] = "verbosedebug";
inline constexpr char kAnimReadOldScript[] = "animreadoldscript";
inline constexpr char kDebugTextCalibration[] = "debugtextcalibration";
inline constexpr char kNeedShaders[] = "needshaders";
inline constexpr char kDisableAlphaTest[] = "disablealphatest";
inline constexpr char kVsyncWinMode[] = "vsyncwinmode";
inline constexpr char kGfxNull[] = "gfxnull";
inline constexpr char kShutdown[] = "shutdown";
inline constexpr char kCurrentSpriteCount[] = "current_sprite_count";
inline constexpr char kHiscoreLocal[] = "hiscorelocal";
inline constexpr char kHiscoreAnon[] = "hiscoreanon";
inline constexpr char kGlimmet[] = "glimmet";
inline constexpr char kPostMetrics[] = "postmetrics";
inline constexpr char kSite[] = "site";
inline constexpr char kPortalName[] = "portalname";
inline constexpr char kPostMetricsId[] = "postmetricsid";
inline constexpr char kPostSettingsParam[] = "postsettingsparam";
inline constexpr char kHvGameHandle[] = "hvgamehandle";
inline constexpr char kHvGameModeName[] = "hvgamemodename";
inline constexpr char kHvGameMedalName[] = "hvgamemedalname";
inline constexpr char kKeepOggUncompressed[] = "keepogguncompressed";
inline constexpr char kWarnOnDeadSound[] = "warnondeadsound";
inline constexpr char kAssertOnDroppedSound[] = "assert_on_dropped_sound";
inline constexpr char kDxBroken[] = "dxbroken";
inline constexpr char kFlashMajorVersion[] = "flashmajorversion";
inline constexpr char kPreRelease[] = "prerelease";
inline constexpr char k3dDebug[] = "3ddebug";
inline constexpr char kAtlasDebug[] = "atlasdebug";
inline constexpr char kAssetDebug[] = "assetdebug";
inline constexpr char kMonitorFrequency[] = "monitorfrequency";
inline constexpr char kNoWindow[] = "nowindow";
inline constexpr char kPortraitOrientation[] = "portraitorientation";
}  // namespace configkey

// The table itself. Entries are never removed while the program runs, only
// all at once when the application object goes away (Clear).
class TConfigTable {
public:
    // The one table of the process; valid from static initialisation to exit.
    static TConfigTable& Instance();

    // A copy of the value, or of the default when the key is absent; never inserts.
    TString Get(const TString& key, const TString& defaultValue = TString()) const;
    bool Contains(const TString& key) const;
    // Inserts or replaces. No reactions: the raw store under SetConfig.
    void Set(const TString& key, const TString& value);
    // The value, inserting an empty one first when the key is absent.
    TString GetOrInsertEmpty(const TString& key);
    void Clear();
    size_t Size() const;
    // A copy of every entry in key order.
    std::vector<std::pair<TString, TString>> Snapshot() const;

private:
    TConfigTable() = default;

    mutable std::shared_mutex mutex_;
    std::map<TString, TString> map_;
};

// Called by SetConfig after every store, outside the table's lock, with the key
// and value just written. The application shell installs its reactions here
// (cheat mode, platform notifications); none are installed by default.
using ConfigReaction = void (*)(const TString& key, const TString& value);
// Installs (or with null removes) the reaction; returns the previous one.
ConfigReaction SetConfigReaction(ConfigReaction reaction);

// The value of key, or a copy of defaultValue when it is absent. Never inserts.
TString GetConfig(const TString& key, const TString& defaultValue = TString());
// The value (empty when absent) read as a decimal integer from its first
// character, as atoi does, then tested for non-zero: "1", "2", "-1" are true;
// "0", "", "yes", "true" are false.
bool GetConfigFlag(const TString& key);
// Stores key -> value (inserting or replacing), then runs the installed reaction.
void SetConfig(const TString& key, const TString& value);

}  // namespace CV50
