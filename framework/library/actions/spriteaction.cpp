// The sprite actions' turn queue and phases.
#include "framework/library/actions/spriteaction.h"

#include "framework/core/runrecordpool.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel::actions {

namespace {

struct TicketRecord {
    explicit TicketRecord(uint32_t ticket) : ticket(ticket) {}
    uint32_t ticket;
};

RunRecordPool<TicketRecord>& Tickets() {
    static RunRecordPool<TicketRecord> pool;
    return pool;
}

// Built on first use and kept until exit: every skipped turn runs it.
const SharedPtr<ActionList>& DummyList() {
    static SharedPtr<ActionList> list = MakeSingleActionList(new DummySpriteAction);
    return list;
}

// The pool exists before main, as every run-record pool does.
[[maybe_unused]] const bool gTicketPool = (Tickets(), true);

}  // namespace

SpriteAction::SpriteActionData::SpriteActionData(Layer* layer, Sprite* sprite)
    : layer(layer), sprite(sprite), spriteSerial(sprite->Serial()), ticket(sprite->TakeTicket()) {}

SpriteAction::SpriteAction(XmlNode* element) {
    if (!element) {
        flags_ = kDetach | kBlock;
        return;
    }
    // `wait` is read as an integer: absent, 0 or a word such as "true" detach.
    if (element->GetBoolNegated("wait", true)) flags_ |= kDetach;
    if (element->GetBool("force", false)) flags_ |= kForce;
    if (element->GetBool("block", true)) flags_ |= kBlock;
    if (element->GetBool("always", false)) flags_ |= kAlways;
    if (!element->HasChildren()) return;
    struct Named {
        const char* name;
        SharedPtr<ActionList>* list;
    };
    bool any = false;
    for (const Named& n : {Named{"not_started", &notStarted_}, Named{"starting", &starting_},
                           Named{"interrupted", &interrupted_}, Named{"complete", &complete_}}) {
        if (XmlNode* child = element->FindChild(n.name)) {
            *n.list = ActionList::Create(child, true);
            any = true;
        }
    }
    // Children without any of the four names run once the change is complete.
    if (!any) complete_ = ActionList::Create(element, true);
}

bool SpriteAction::Matches(const Layer* layer, const Sprite* sprite, const ActionRefKey& key) {
    if (!sprite) return false;
    if (key.IsSprite()) return sprite == key.GetSprite();
    return layer == key.GetLayer() || sprite->GetLayer() == key.GetLayer();
}

void SpriteAction::ReleaseTurn(SpriteActionData* data) {
    // Only the holder passes the turn: after a forced run took it, a late
    // `always` run must not move the queue past the forced one.
    if (data->sprite->GetActionSerial() == data->ticket) data->sprite->BumpActionSerial();
}

int SpriteAction::RunList(const SharedPtr<ActionList>& list, const Context* context, SpriteActionData* data) {
    return RunChildList(list, context, &data->childRun);
}

int SpriteAction::EndRun(const Context* context, void** state, SpriteActionData* data, int status) {
    // A sprite deleted by one of the run's lists has no turn left to pass.
    if (data->SpriteAlive()) {
        Finish(context, data);
        // A blocking run whose starting list jumped out still holds the turn.
        ReleaseTurn(data);
    }
    void* child = data->childRun;
    DestroyData(data);
    *state = status == kActionJump ? child : nullptr;
    return status;
}

int SpriteAction::Execute(const Context* context, void** state) {
    int result = kActionWait;
    auto* data = static_cast<SpriteActionData*>(*state);
    if (!data) {
        data = CreateData(context);
        if (!data) return kActionDone;
        *state = data;
        if (flags_ & kForce) data->sprite->ForceTurn(data->ticket);
        if (flags_ & kDetach) result = kActionDetach;
    }
    if (!data->SpriteAlive()) {
        // Deleted by this run's own list, which may still wait: it finishes
        // that list, then ends without a turn to pass.
        int status = data->childRun ? StepChildRun(&data->childRun) : kActionDone;
        if (status == kActionWait) return result;
        if (status == kActionDone) data->childRun = nullptr;
        return EndRun(context, state, data, status);
    }
    Sprite* sprite = data->sprite;
    if (Sprite::TurnBefore(sprite->GetActionSerial(), data->ticket)) return result;

    if (data->childRun) {
        int status = StepChildRun(&data->childRun);
        if (status == kActionWait) return result;
        // An ended nested run is the runner's to free; a jump left its label here.
        if (status == kActionDone) data->childRun = nullptr;
        if (data->phase != kPhaseStarting || status != kActionDone || !data->SpriteAlive()) {
            return EndRun(context, state, data, status);
        }
    }

    if (!(flags_ & kAlways) && Sprite::TurnBefore(data->ticket, sprite->GetForceMark())) {
        // Superseded by a forced run, which holds the turn now.
        const SharedPtr<ActionList>& list = data->phase == kPhaseNew ? notStarted_ : interrupted_;
        int status = kActionDone;
        if (list) {
            status = RunList(list, context, data);
            if (status == kActionWait) {
                data->phase = kPhaseDropping;
                return result;
            }
        }
        return EndRun(context, state, data, status);
    }

    if (data->phase == kPhaseNew) {
        data->phase = kPhaseStarting;
        if (!(flags_ & kBlock)) ReleaseTurn(data);
        if (starting_) {
            int status = RunList(starting_, context, data);
            if (status == kActionWait) return result;
            if (status != kActionDone || !data->SpriteAlive()) return EndRun(context, state, data, status);
        }
    }

    bool finished;
    if (data->phase == kPhaseStarting) {
        data->phase = kPhaseRunning;
        finished = Begin(context, data);
    } else {
        finished = Step(context, data);
    }
    if (!finished) return result;
    // Begin or Step may run a list that deletes the sprite (run_sprite_action_list).
    if (!data->SpriteAlive()) return EndRun(context, state, data, kActionDone);

    if (flags_ & kBlock) ReleaseTurn(data);
    data->phase = kPhaseCompleting;
    int status = kActionDone;
    if (complete_) {
        status = RunList(complete_, context, data);
        if (status == kActionWait) return result;
    }
    return EndRun(context, state, data, status);
}

void SpriteAction::Stop(const Context* context, void** state) {
    auto* data = static_cast<SpriteActionData*>(*state);
    *state = nullptr;
    if (!data) return;
    if (!data->SpriteAlive()) {
        // Deleted by one of the run's lists: no turn to pass, no sprite to finish.
        if (data->childRun) StopChildRun(&data->childRun);
        DestroyData(data);
        return;
    }
    Finish(context, data);
    if (data->childRun) StopChildRun(&data->childRun);
    Sprite* sprite = data->sprite;
    const uint32_t serving = sprite->GetActionSerial();
    if (serving == data->ticket) {
        sprite->BumpActionSerial();
    } else if (Sprite::TurnBefore(serving, data->ticket)) {
        // A dummy run made while every run is being stopped would be freed unrun.
        if (IsStoppingAllActionRuns()) {
            sprite->PassTurnsThrough(data->ticket);
        } else {
            SkipSpriteTurn(Context(data->layer, sprite), data->ticket);
        }
    }
    DestroyData(data);
}

bool SpriteAction::RefersTo(const Context* context, void** state, const ActionRefKey& key) {
    auto* data = static_cast<SpriteActionData*>(*state);
    if (!data) return false;
    // Once its own list deleted the sprite, only that list may still refer to something.
    if (!data->SpriteAlive()) return ChildRunRefersTo(&data->childRun, key);
    return Matches(data->layer, data->sprite, key) || RefersToTarget(context, data, key) ||
           ChildRunRefersTo(&data->childRun, key);
}

void SpriteAction::SkipSpriteTurn(const Context& context, uint32_t ticket) {
    Sprite* sprite = context.GetSprite();
    if (!sprite) return;
    TicketRecord* record = Tickets().Take(ticket);
    if (!record) {
        // No record to wait in: better a turn passed early than a queue stalled.
        sprite->PassTurnsThrough(ticket);
        return;
    }
    ActionList::Run(DummyList(), context, {}, nullptr, record);
}

size_t SpriteAction::LiveDummyRuns() { return Tickets().LiveCount(); }

int DummySpriteAction::Execute(const Context* context, void** state) {
    auto* record = static_cast<TicketRecord*>(*state);
    if (!record) return kActionDone;
    if (Sprite* sprite = context ? context->GetSprite() : nullptr) {
        const uint32_t serving = sprite->GetActionSerial();
        if (Sprite::TurnBefore(serving, record->ticket)) return kActionWait;
        if (serving == record->ticket) sprite->BumpActionSerial();
    }
    Tickets().Give(record);
    *state = nullptr;
    return kActionDone;
}

void DummySpriteAction::Stop(const Context* context, void** state) {
    auto* record = static_cast<TicketRecord*>(*state);
    *state = nullptr;
    if (!record) return;
    if (IsStoppingAllActionRuns()) {
        if (Sprite* sprite = context ? context->GetSprite() : nullptr) sprite->PassTurnsThrough(record->ticket);
    }
    Tickets().Give(record);
}

}  // namespace orvel::actions
