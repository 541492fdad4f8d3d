// The delayed run of a list posted with its context's layer and sprite
// (set_screen posts its one-action list this way, with neither): started at
// the next event pass, unless that layer or sprite went meanwhile.
#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"

namespace orvel {

EventRunDelayedActionsArgListType::EventRunDelayedActionsArgListType(const SharedPtr<ActionList>& list, Layer* layer,
                                                                     Sprite* sprite)
    : list(list), layer(layer), sprite(sprite), hasLayer(layer != nullptr), hasSprite(sprite != nullptr) {}
EventRunDelayedActionsArgListType::EventRunDelayedActionsArgListType(const EventRunDelayedActionsArgListType&) =
    default;
EventRunDelayedActionsArgListType::~EventRunDelayedActionsArgListType() = default;

namespace {

void OnRunDelayedActions(const EventRunDelayedActionsArgListType& args) {
    Layer* layer = args.layer.Get();
    Sprite* sprite = args.sprite.Get();
    if ((args.hasLayer && !layer) || (args.hasSprite && !sprite)) return;
    if (args.list) ActionList::Run(args.list, Context(layer, sprite));
}

EventConnection gRunDelayedActions(&OnRunDelayedActions);

}  // namespace
}  // namespace orvel
