#pragma once
// The application actions: the display mode (full screen or a window,
// letterbox or stretch, a windowed size), the hiscore game mode, the version
// and air-traffic crash texts in string sprites, opening a web page and
// emptying the object cache. Each works at once.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

// set_fullscreen (true) and set_windowed: switches only when the state differs.
class SetFullScreen : public Action {
public:
    SetFullScreen(XmlNode*, bool fullscreen) : fullscreen_(fullscreen) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    bool IsFullScreen() const { return fullscreen_; }

private:
    bool fullscreen_;
};

// set_letterbox (true) and stretch_display.
class SetLetterbox : public Action {
public:
    SetLetterbox(XmlNode*, bool letterbox) : letterbox_(letterbox) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    bool IsLetterbox() const { return letterbox_; }

private:
    bool letterbox_;
};

// Posts EventSetWindowedSize.
class SetWindowSize : public Action {
public:
    explicit SetWindowSize(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// The game mode of later hiscore entries.
class SetGameMode : public Action {
public:
    explicit SetGameMode(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ValueString mode_;
};

// The string sprite shows its prefix and the configured version in place of its key's text.
class SetVersionString : public Action {
public:
    explicit SetVersionString(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ObjectRef string_;
};

// The string sprite shows the crash status alone.
class SetCrashStatus : public Action {
public:
    explicit SetCrashStatus(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ObjectRef string_;
};

// Opens the url, or else the address a data file holds (its first 255 bytes,
// trailing line ends and blanks dropped), through the application.
class OpenUrl : public Action {
public:
    explicit OpenUrl(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ValueString url_;
    ValueString filename_;
};

// Releases the cached objects not locked in the cache.
class PurgeObjectCache : public Action {
public:
    explicit PurgeObjectCache(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

}  // namespace orvel::actions
