// The application actions.
#include "framework/library/actions/applicationactions.h"

#include <string>

#include "framework/actions/actionhelpers.h"
#include "framework/core/engineservices.h"
#include "framework/core/events.h"
#include "framework/core/filerequest.h"
#include "framework/game/gameentry.h"
#include "framework/core/sysconfig.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/crashrecord.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/profilestore.h"

namespace orvel::actions {

int SetFullScreen::Execute(const Context*, void**) {
    // The preferences are stored on each run, even when the mode already matched and nothing was
    // switched.
    SetFullScreenIfChanged(fullscreen_);
    StoreDisplayPreferences();
    return kActionDone;
}

int SetLetterbox::Execute(const Context*, void**) {
    SetLetterboxIfChanged(letterbox_);
    StoreDisplayPreferences();
    return kActionDone;
}

SetWindowSize::SetWindowSize(XmlNode* element) {
    // Without an element both sizes stay 0, the same value the reads below are given as their last
    // argument.
    if (!element) return;
    element->ReadUInt("width", width_, 0);
    element->ReadUInt("height", height_, 0);
}

int SetWindowSize::Execute(const Context*, void**) {
    // The size is only requested here: the event carries it as signed ints, and a size of 0 is
    // passed on as it is.
    EventSetWindowedSize::Post(EventSetWindowedSizeArgListType(int(width_), int(height_)));
    return kActionDone;
}

SetGameMode::SetGameMode(XmlNode* element) {
    // The attribute is parsed once here but evaluated on each run, so the mode can depend on the
    // context the action runs in.
    if (element) mode_.Parse(element->GetAttributeOr("mode", ""));
}

int SetGameMode::Execute(const Context* context, void**) {
    const std::string mode = mode_.Evaluate(Of(context));
    // The orvel:: prefix is needed: inside this member the plain name SetGameMode means the class
    // itself, not the free function.
    orvel::SetGameMode(CV50::TString(mode.c_str()));
    return kActionDone;
}

SetVersionString::SetVersionString(XmlNode* element) {
    string_.SetRequiredType(sprites::String::TypeId());
    if (element) string_.Parse(element->GetAttributeOr("string", ""));
}

int SetVersionString::Execute(const Context* context, void**) {
    // When the reference yields no string sprite the action does nothing and still reports done.
    if (sprites::String* text = ResolveString(string_, Of(context))) {
        // Only the text is replaced and the key's text hidden; the base text stays, unlike in
        // SetCrashStatus, so a prefix set there remains visible.
        text->SetText(GetVersionString());
        text->SetShowKeyText(false);
    }
    return kActionDone;
}

SetCrashStatus::SetCrashStatus(XmlNode* element) {
    string_.SetRequiredType(sprites::String::TypeId());
    if (element) string_.Parse(element->GetAttributeOr("string", ""));
}

int SetCrashStatus::Execute(const Context* context, void**) {
    if (sprites::String* text = ResolveString(string_, Of(context))) {
        // The base text is cleared first, so that no prefix is left in front of the crash status.
        text->SetBaseText(std::u16string());
        text->SetText(BuildCrashStatusText());
        text->SetShowKeyText(false);
    }
    return kActionDone;
}

OpenUrl::OpenUrl(XmlNode* element) {
    if (!element) return;
    url_.Parse(element->GetAttributeOr("url", ""));
    filename_.Parse(element->GetAttributeOr("filename", ""));
}

int OpenUrl::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    std::string address;
    // The choice depends on whether a url was given, not on what it evaluates to: a url expression
    // that evaluates to empty text does not fall back to the file.
    if (!url_.IsEmpty()) {
        address = url_.Evaluate(c);
    } else {
        const std::string file = filename_.Evaluate(c);
        // The text is copied into the string at once, since the buffer behind the pointer is
        // static and not owned here. A null result leaves the address empty.
        if (const char* text = ReadFileToStaticBuffer(CV50::TString(file.c_str()))) address = text;
        // A file saved with a line end would otherwise name an address the opener refuses.
        while (!address.empty() &&
               (address.back() == '\r' || address.back() == '\n' || address.back() == ' ' || address.back() == '\t')) {
            // One character goes per pass: for "abc \r\n" the line feed, the carriage return and
            // then the blank are removed, leaving "abc". The emptiness test comes first in the
            // condition because back() on an empty string is undefined.
            address.pop_back();
        }
    }
    OpenUrlText(CV50::TString(address.c_str()));
    return kActionDone;
}

int PurgeObjectCache::Execute(const Context*, void**) {
    PurgeFlipbookCache(false);
    return kActionDone;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // Two names share one class here: the template's bool becomes the constructor's second
    // argument, so set_windowed is a SetFullScreen holding false. The letterbox pair below works
    // the same way.
    RegisterAction("set_fullscreen", &CreatePairedAction<SetFullScreen, true>);
    RegisterAction("set_windowed", &CreatePairedAction<SetFullScreen, false>);
    RegisterAction("set_letterbox", &CreatePairedAction<SetLetterbox, true>);
    RegisterAction("stretch_display", &CreatePairedAction<SetLetterbox, false>);
    RegisterAction("set_window_size", &CreateActionOf<SetWindowSize>);
    RegisterAction("set_game_mode", &CreateActionOf<SetGameMode>);
    RegisterAction("set_version_string", &CreateActionOf<SetVersionString>);
    RegisterAction("set_crash_status", &CreateActionOf<SetCrashStatus>);
    RegisterAction("open_url", &CreateActionOf<OpenUrl>);
    RegisterAction("purge_object_cache", &CreateActionOf<PurgeObjectCache>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace
}  // namespace orvel::actions
