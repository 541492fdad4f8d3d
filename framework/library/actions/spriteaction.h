#pragma once
// actions::SpriteAction: the base of every action that changes one sprite over
// time. It gives them the sprite's turn queue (a run takes a ticket when it
// first executes and starts when the sprite serves that ticket; `force` takes
// the turn and drops the older runs, except those marked `always`), a phase
// machine around the subclass's Begin and Step with the nested lists
// `not_started`, `starting`, `interrupted` and `complete`, and detaching
// (unless `wait`, the list goes on and the action runs on by itself).
//
// A run that ends in any way calls Finish, then DestroyData; a run whose sprite
// was deleted under it (by one of its own lists) only frees its record. A run stopped while
// it holds the turn passes it on; one stopped before its turn leaves a dummy run
// that passes the turn on once it comes (during StopAllActionRuns, where that
// dummy would never run, the sprite's serving number moves past the ticket).

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/actionlist.h"
#include "framework/scene/sprite.h"

namespace orvel {

class Layer;
class Sprite;
class XmlNode;

namespace actions {

class SpriteAction : public Action {
public:
    enum : uint32_t { kDetach = 1, kForce = 2, kBlock = 4, kAlways = 8 };
    enum : uint32_t { kPhaseNew = 0, kPhaseDropping = 1, kPhaseStarting = 2, kPhaseRunning = 3, kPhaseCompleting = 4 };

    // The base of every run record: the sprite, its layer, the ticket taken
    // for this run (at construction), the phase and the nested run of a list.
    struct SpriteActionData {
        SpriteActionData(Layer* layer, Sprite* sprite);
        // Not virtual: each class gives its records back to its own typed pool.
        ~SpriteActionData() = default;
        SpriteActionData(const SpriteActionData&) = delete;
        SpriteActionData& operator=(const SpriteActionData&) = delete;

        // Whether the sprite still exists: an action run by the record (a nested
        // list, a listener) may delete it while the record holds it.
        bool SpriteAlive() const { return Tracked::IsLive(spriteSerial); }

        Layer* layer;
        Sprite* sprite;
        uint64_t spriteSerial;
        uint32_t ticket;
        uint32_t phase = kPhaseNew;
        void* childRun = nullptr;
    };

    // Reads `wait`, `force`, `block`, `always` and the nested lists.
    explicit SpriteAction(XmlNode* element);

    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    // The run's sprite (and, for a layer, any sprite in it), RefersToTarget, or
    // the nested list it runs.
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

    uint32_t GetFlags() const { return flags_; }

    // Passes the context sprite's turn of that ticket on once it comes.
    static void SkipSpriteTurn(const Context& context, uint32_t ticket);
    // Ticket records of dummy runs not yet ended.
    static size_t LiveDummyRuns();

protected:
    // Null when the sprite reference does not resolve: the action does nothing.
    virtual SpriteActionData* CreateData(const Context* context) = 0;
    virtual void DestroyData(SpriteActionData* data) = 0;
    // True when the change is complete already.
    virtual bool Begin(const Context* context, SpriteActionData* data) = 0;
    virtual bool Step(const Context* context, SpriteActionData* data) = 0;
    // Runs at every end of a run, before DestroyData.
    virtual void Finish(const Context* context, SpriteActionData* data) {}
    // Whether a further sprite of the record (a set member) is the key's sprite or lies in its layer.
    virtual bool RefersToTarget(const Context* context, SpriteActionData* data, const ActionRefKey& key) {
        return false;
    }

    // Whether the sprite (found in that layer) is the key's object or lies in its layer.
    static bool Matches(const Layer* layer, const Sprite* sprite, const ActionRefKey& key);

private:
    // Ends the run: Finish, the child slot (a jump label after status 1) into the state, DestroyData.
    int EndRun(const Context* context, void** state, SpriteActionData* data, int status);
    // Runs a nested list for the run; 3 leaves it in the child slot.
    int RunList(const SharedPtr<ActionList>& list, const Context* context, SpriteActionData* data);
    // Hands the turn of an ended run on.
    static void ReleaseTurn(SpriteActionData* data);

    uint32_t flags_ = 0;
    SharedPtr<ActionList> notStarted_;
    SharedPtr<ActionList> starting_;
    SharedPtr<ActionList> interrupted_;
    SharedPtr<ActionList> complete_;
};

// The one action of the list SkipSpriteTurn runs: waits for its ticket's turn
// on the context's sprite and passes it on.
class DummySpriteAction : public Action {
public:
    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
};

}  // namespace actions
}  // namespace orvel
