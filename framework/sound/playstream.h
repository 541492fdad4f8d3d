#pragma once
// actions::PlayStream: the "play_stream" element. Starts a stream through the
// music loop (a looping stream cross-fades in over `fade_time`, a one-shot one
// plays beside the loop) and, with `wait` or an `action_list`, stays with the
// stream until it is no longer playing, then runs the list in the context of
// that last call. A stopped run runs no list.

#include <cstdint>
#include <string>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel {

class XmlNode;

namespace actions {

class PlayStream : public Action {
public:
    explicit PlayStream(XmlNode* element);

    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;

    uint32_t FadeTime() const { return fadeMs_; }
    bool Waits() const { return wait_; }
    // Runs whose state is held (waiting or detached), over all play_stream actions.
    static size_t LiveRunCount();

private:
    ValueString stream_;
    ValueString clock_;
    ActionListRef actionList_;
    uint32_t fadeMs_ = 500;
    bool wait_ = false;
};

}  // namespace actions
}  // namespace orvel
