// A test plug-in that exports "CreateHandler" only: the engine must not use it.
#include "engine/online/hvplugin.h"

namespace {

class TSilent final : public THvPluginHandler {
public:
    bool OnSetState(const char*, const char*) override { return true; }
    const char* OnGetState(const char*, const char* value) override { return value; }
    bool QueryRestartMode() override { return true; }
    bool QueryJumpToMenu() override { return true; }
    bool QueryMuteGame() override { return true; }
    bool QueryPaused() override { return true; }
};

TSilent gSilent;

}  // namespace

extern "C" THvPluginHandler* CreateHandler() { return &gSilent; }
