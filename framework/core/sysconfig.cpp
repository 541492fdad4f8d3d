/*
 * Reads the window, aspect, full-screen, lost-focus and language settings from the XML
 * configuration and applies them. LoadSysConfig fires the loaded document through two events; the
 * second leads back into ReadSysConfig, which stores the aspect, then has ComputeDisplayRect fit
 * it into the window and announce the change. EventSaveConfig leads to WriteUserConfig. The
 * aspect, the full-screen wish and a waiting lost-focus element are shared file-level state.
 * Window size and position are constants here, so their setters change nothing.
 */
#include "framework/core/sysconfig.h"

#include <cmath>
#include <memory>
#include <utility>

#include "engine/app/application.h"
#include "engine/app/frameloop.h"
#include "engine/foundation/config.h"
#include "engine/foundation/log.h"
#include "engine/foundation/mathtypes.h"
#include "framework/core/engineservices.h"
#include "framework/core/events.h"
#include "framework/core/display.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

float gAspectWidth = 4.0f;
float gAspectHeight = 3.0f;
// The mode asked for while HasDisplay is false. Once a display exists SetFullScreenIfChanged no
// longer updates it, so it can differ from the real state.
bool gFullScreenWish = false;

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;
// "No position given" for the window position.
constexpr int32_t kNoPosition = 1048576;

// Once this returns true, callers use GetApplication() without a null check of their own.
bool HasDisplay() {
    CV50::TFramework* framework = CV50::GetFramework();
    return CV50::GetApplication() != nullptr && framework != nullptr && framework->HasDevice();
}

void OnLoadUserConfig(const EventLoadUserConfigArgListType& args) { ReadSysConfig(args.sysConfig, args.userConfig); }
void OnSaveConfig(const EventSaveConfigArgListType& args) { WriteUserConfig(args.writer); }
void OnSetWindowedSize(const EventSetWindowedSizeArgListType& args) { SetWindowSize(args.width, args.height); }

EventConnection gReadSysConfig(&OnLoadUserConfig);
EventConnection gWriteUserConfig(&OnSaveConfig);
EventConnection gSetWindowSize(&OnSetWindowedSize);

const XmlNode* Child(const XmlNode* node, const char* name) {
    return node != nullptr ? node->FindChild(name) : nullptr;
}

bool UsableSide(float side) { return std::isfinite(side) && side > 0.0f; }

// Both sides usable, and the display fitted into the window at least a pixel each way.
bool UsableAspect(float width, float height) {
    if (!UsableSide(width) || !UsableSide(height)) return false;
    int windowWidth = 0, windowHeight = 0;
    GetWindowSize(&windowWidth, &windowHeight);
    // A finite, positive aspect can still fail: 5000 : 1 in the 1024-wide window would leave a
    // display about 0.2 pixels high.
    const DisplayRect r = FitDisplayRect(windowWidth, windowHeight, width, height);
    return r.right - r.left >= 1 && r.bottom - r.top >= 1;
}

// The lost_focus element while its colour names a game-data colour, until the game data has loaded.
std::unique_ptr<XmlNodeCopy> gLostFocusPending;

}  // namespace

CV50::TString SysConfigFileName() {
    return CV50::TString(CV50::GetConfigFlag(CV50::TString("cheatmode")) ? "syscheats.ogc" : "sysconfig.ogc");
}

bool LoadSysConfig() {
    const CV50::TString name = SysConfigFileName();
    XmlNode* root = nullptr;
    XmlDocumentId id = 0;
    if (FrameworkFileExists(name)) {
        root = LoadAndParseFile(name, &id);
    } else {
        DebugLog(FormatArgs("Warning: no system configuration %s: the defaults apply", name));
    }
    EventLoadSysConfig::Fire(EventLoadSysConfigArgListType(root));
    // The user configuration is null in this load, so ReadSysConfig takes full screen from the
    // size element, or false without one, and the language from the system.
    EventLoadUserConfig::Fire(EventLoadUserConfigArgListType(root, nullptr));
    // The nodes belong to the document, so a handler that needs one later has to clone it, as
    // ReadSysConfig does. Afterwards root is just compared with null.
    if (id != 0) ReleaseXmlDocument(id);
    return root != nullptr;
}

void ReadSysConfig(const XmlNode* sysConfig, const XmlNode* userConfig) {
    uint32_t lostFocus = 0;
    // A repeated read must not leave the element of an earlier one waiting.
    gLostFocusPending.reset();
    if (const XmlNode* element = Child(sysConfig, "lost_focus")) {
        // An empty color attribute counts as no name, and the channels are read instead. With a
        // name, the colour set for now is 0.
        const char* named = element->GetAttribute("color");
        if (named != nullptr && named[0] != 0) {
            // The game data's colours are not there yet: the element waits for them.
            gLostFocusPending.reset(element->Clone());
        } else {
            CV50::TColor32 color;
            element->ReadColorChannels(color, CV50::TColor32::FromRaw(0));
            lostFocus = color.value;
        }
    }
    SetLostFocusColor(lostFocus);

    uint32_t width = 800, height = 600;
    bool fullscreen = false;
    int32_t x = kNoPosition, y = kNoPosition;
    bool allowResize = false;
    float aspectWidth = 4.0f, aspectHeight = 3.0f;
    const XmlNode* size = Child(sysConfig, "size");
    // A size element wins over aspect, and over the size and mode in the user's video element. Its
    // sides also become the aspect: 1280 x 720 gives 1280 : 720. A missing side reads as 0 and
    // ends in the 4 : 3 fallback below.
    if (size != nullptr) {
        size->ReadUInt("width", width, 0);
        size->ReadUInt("height", height, 0);
        size->ReadBool("fullscreen", fullscreen, false);
        aspectWidth = float(width);
        aspectHeight = float(height);
    } else if (const XmlNode* aspect = Child(sysConfig, "aspect")) {
        aspect->ReadFloat("width", aspectWidth, 0.0f);
        aspect->ReadFloat("height", aspectHeight, 0.0f);
        aspect->ReadBool("allow_resize", allowResize, false);
    }
    if (const XmlNode* video = Child(userConfig, "video")) {
        if (size == nullptr) {
            video->ReadUInt("width", width, width);
            video->ReadUInt("height", height, height);
            video->ReadBool("fullscreen", fullscreen, fullscreen);
        }
        // The position is read even with a size element, which supplies none itself.
        video->ReadInt("x", x, kNoPosition);
        video->ReadInt("y", y, kNoPosition);
    }
    bool saveOnExit = true;
    if (const XmlNode* profile = Child(sysConfig, "profile")) profile->ReadBool("save_on_exit", saveOnExit, true);
    (void)saveOnExit;  // read and not used

    // A side of 0 (an empty <size/>) would divide by 0 in the display rectangle;
    // an aspect so far out that the display would lose a side takes no click.
    if (!UsableAspect(aspectWidth, aspectHeight)) {
        DebugLog(FormatArgs("Warning: the game aspect %f : %f is not usable: 4 : 3 instead", double(aspectWidth),
                            double(aspectHeight)));
        aspectWidth = 4.0f;
        aspectHeight = 3.0f;
    }
    SetGameAspect(aspectWidth, aspectHeight);

    SetAllowResize(allowResize);
    SetWindowSize(int(width), int(height));
    SetWindowPosition(x, y);
    SetFullScreenIfChanged(fullscreen);
    ComputeDisplayRect();

    // The system language holds unless the user configuration gives a code; from "de-AT" the loop
    // below requests "de".
    CV50::TString language(GetSystemLanguage());
    if (const XmlNode* element = Child(userConfig, "language")) {
        if (const char* code = element->GetAttribute("code")) language = CV50::TString(code);
    }
    // The first two characters; a one-letter code passes its letter and the terminating zero.
    char code[3] = {0, 0, 0};
    const char* text = language.CStr();
    for (int i = 0; i < 2 && text[i] != 0; ++i) code[i] = text[i];
    StringTable::Instance().RequestLanguage(code);
}

// Moving empties the global, so the element is handed over once; a further call returns null until
// another read stores one.
std::unique_ptr<XmlNodeCopy> TakePendingLostFocus() { return std::move(gLostFocusPending); }

// The attribute names are those ReadSysConfig looks for under video, so both must change together.
void WriteUserConfig(XmlWriter* writer) {
    if (writer == nullptr) {
        DebugLog(FormatArgs("ERROR: no writer for the user configuration"));
        return;
    }
    int width = 0, height = 0, x = 0, y = 0;
    GetWindowSize(&width, &height);
    GetWindowPosition(&x, &y);
    writer->BeginElement("video");
    writer->WriteIntAttribute("width", width);
    writer->WriteIntAttribute("height", height);
    writer->WriteIntAttribute("x", x);
    writer->WriteIntAttribute("y", y);
    writer->WriteBoolAttribute("fullscreen", IsFullScreen());
    writer->EndElement();
}

void GetGameAspect(float* width, float* height) {
    if (width) *width = gAspectWidth;
    if (height) *height = gAspectHeight;
}

// Stores the sides unchecked and leaves the display rectangle as it was; a caller changing the
// aspect must run ComputeDisplayRect afterwards.
void SetGameAspect(float width, float height) {
    gAspectWidth = width;
    gAspectHeight = height;
}

void ComputeDisplayRect() {
    int wn = 0, hn = 0;
    GetWindowSize(&wn, &hn);
    float aw = 4.0f, ah = 3.0f;
    GetGameAspect(&aw, &ah);
    // The configuration reader keeps both sides finite and positive; a caller that did not gets 4 : 3.
    if (!(aw > 0.0f) || !(ah > 0.0f) || !std::isfinite(aw) || !std::isfinite(ah)) {
        aw = 4.0f;
        ah = 3.0f;
    }
    // The rectangle is stored before the event fires, so handlers that ask for it see the new one.
    SetDisplayRect(FitDisplayRect(wn, hn, aw, ah));
    EventUpdateDisplaySize::Fire(EventUpdateDisplaySizeArgListType(0));
}

void GetWindowSize(int* width, int* height) {
    if (width) *width = kWindowWidth;
    if (height) *height = kWindowHeight;
}

void GetWindowPosition(int* x, int* y) {
    if (x) *x = 0;
    if (y) *y = 0;
}

// The window keeps its fixed size, position and resize state on this platform.
void SetWindowSize(int /*width*/, int /*height*/) {}
void SetWindowPosition(int /*x*/, int /*y*/) {}
void SetAllowResize(bool /*allow*/) {}

const char* GetSystemLanguage() { return "en"; }
bool SupportsLetterbox() { return true; }
int GetFrameRate() { return 60; }

bool IsFullScreen() {
    if (!HasDisplay()) return gFullScreenWish;
    return CV50::GetApplication()->IsFullscreen();
}

void SetFullScreenIfChanged(bool fullscreen) {
    if (!HasDisplay()) {
        gFullScreenWish = fullscreen;
        return;
    }
    CV50::TApplication* app = CV50::GetApplication();
    if (app->IsFullscreen() != fullscreen) app->SetFullscreen(fullscreen);
}

bool GetFullScreenWish() { return gFullScreenWish; }

bool IsLetterbox() {
    CV50::TApplication* app = CV50::GetApplication();
    return app != nullptr && app->IsLetterbox();
}

// Unlike full screen, no wish is kept: without an application the request is logged and dropped,
// and has to be repeated once one exists.
void SetLetterboxIfChanged(bool letterbox) {
    CV50::TApplication* app = CV50::GetApplication();
    if (app == nullptr) {
        DebugLog(FormatArgs("ERROR: no application to set the letterbox on"));
        return;
    }
    if (app->IsLetterbox() != letterbox) app->SetLetterbox(letterbox);
}

}  // namespace orvel
