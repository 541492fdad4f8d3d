// A test plug-in: appends every change it is offered, and its destruction, to
// the file HV_PLUGIN_LOG names; consumes "plugin.take"; answers "fromplugin"
// with "pluginanswer" and "nullanswer" with null.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/online/hvplugin.h"

namespace {

void Note(const char* text) {
    const char* path = std::getenv("HV_PLUGIN_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(text, f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

class TRecorder final : public THvPluginHandler {
public:
    bool OnSetState(const char* key, const char* value) override {
        char line[512];
        std::snprintf(line, sizeof line, "set %s=%s", key, value);
        Note(line);
        return std::strcmp(key, "plugin.take") == 0;
    }
    const char* OnGetState(const char* key, const char* value) override {
        if (std::strcmp(key, "fromplugin") == 0) return "pluginanswer";
        if (std::strcmp(key, "nullanswer") == 0) return nullptr;
        return value;
    }
    bool QueryRestartMode() override { return false; }
    bool QueryJumpToMenu() override { return true; }
    bool QueryMuteGame() override { return false; }
    bool QueryPaused() override { return false; }
};

}  // namespace

extern "C" THvPluginHandler* CreateHandler() { return new TRecorder(); }

extern "C" void DestroyHandler(THvPluginHandler* handler) {
    Note("destroyed");
    delete static_cast<TRecorder*>(handler);
}
