/*
 * Starts a named stream through PlayLoop and, when asked to wait or given an action list, follows
 * it until its play count is zero. The first Execute starts the sound and parks a pooled record in
 * the caller's state; later calls find that record and poll it. The list runs on the call that
 * sees the count at zero.
 */
#include "framework/sound/playstream.h"

#include "framework/actions/actionlist.h"
#include "framework/actions/referencestring.h"
#include "framework/core/clock.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/sound/audio.h"

namespace orvel::actions {

namespace {

struct PlayStreamRun {
    // Shared ownership keeps the polled Stream alive even if its declaration is removed meanwhile.
    SharedPtr<Stream> stream;
    SharedPtr<ActionList> list;
};

RunRecordPool<PlayStreamRun>& Runs() {
    static RunRecordPool<PlayStreamRun> pool;
    return pool;
}

// Once, during static initialisation (README: Conventions, registration).
const bool gRegistered = (RegisterAction("play_stream", &CreateActionOf<PlayStream>), true);

}  // namespace

PlayStream::PlayStream(XmlNode* element) {
    if (!element) return;
    stream_.Parse(element->GetAttributeOr("stream", ""));
    clock_.Parse(element->GetAttributeOr("clock", ""));
    actionList_.Parse(element->GetAttributeOr("action_list", ""), true);
    // A negative or NaN time switches at once; the reader clamps a large one.
    int32_t ms = 500;
    element->ReadMilliseconds("fade_time", ms, 500);
    fadeMs_ = ms > 0 ? uint32_t(ms) : 0u;
    int32_t wait = 0;
    element->ReadInt("wait", wait, 0);
    wait_ = wait != 0;
}

int PlayStream::Execute(const Context* context, void** state) {
    if (auto* run = static_cast<PlayStreamRun*>(*state)) {
        // The count drops on a release, not when the sound ends, so a stream that has run out
        // still holds the run here.
        if (run->stream && run->stream->IsPlaying()) return kActionWait;
        // Copied out first, because the record goes back to the pool before the list runs.
        SharedPtr<ActionList> list = run->list;
        Runs().Give(run);
        *state = nullptr;
        if (list) ActionList::Run(list, context ? *context : Context());
        return kActionDone;
    }
    const Context& runContext = context ? *context : kEmptyContext;
    std::string scratch;
    SharedPtr<Stream> stream = PlayLoop(stream_.View(runContext, scratch), fadeMs_,
                                        GetClock(CV50::TString(clock_.Evaluate(runContext).c_str())));
    if (!stream) return kActionDone;
    if (!wait_ && actionList_.IsEmpty()) return kActionDone;
    PlayStreamRun* run = Runs().Take();
    // Without a record the stream plays on, but nothing waits and the list is not run.
    if (!run) return kActionDone;
    run->stream = stream;
    // Resolved against the starting context, yet run later with the context of the finishing call.
    if (!actionList_.IsEmpty()) run->list = actionList_.Resolve(runContext);
    *state = run;
    return wait_ ? kActionWait : kActionDetach;
}

// Ends only the following: the stream is not released and the list does not run.
void PlayStream::Stop(const Context*, void** state) {
    Runs().Give(static_cast<PlayStreamRun*>(*state));
    *state = nullptr;
}

size_t PlayStream::LiveRunCount() { return Runs().LiveCount(); }

}  // namespace orvel::actions
