/*
 * Gives each event a record type and a short alias, so that raiser and handlers agree on the data
 * at compile time. Control takes one of two paths. In the first half a record waits in a queue, so
 * the sprite, layer or plane it names may go before a handler sees it, and handles have to be
 * tested. In the second half the handlers run inside the raiser's call, so those records carry
 * plain pointers, some of them to the raiser's own variables, meant for that call only. Moving an
 * event from one half to the other therefore means changing its fields too.
 */
#pragma once
// The argument records of the framework's events, one struct per event type,
// each naming its dispatch policy; EventX is the event of EventXArgListType.
// Posted records are copied into the dispatcher and live until their dispatch,
// so they hold texts by value and sprites and layers by WeakHandle. Where a
// record has only the shape "one word", the raiser and the handlers settle
// its meaning. Records holding a SharedPtr of a type declared elsewhere define
// their constructor and destructor beside that type, where it is complete.

#include <cstdint>

#include "engine/foundation/tstring.h"
#include "framework/core/event.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

using CV50::TString;

// A declared name is enough for the pointer and handle members below, so this header does not pull
// in the layer, sprite, plane and XML headers. Code that follows one of the pointers includes the
// type's own header.
class ActionList;
class ClockTimer;
class Layer;
class Sprite;
class SpriteSet;
class XmlNode;
class XmlWriter;
struct Context;
class Airplane;

// ---------------------------------------------------------------------------
// Posted events (Event::Post; delivered at the next Dispatcher::ProcessQueue)
// ---------------------------------------------------------------------------

struct EventExitArgListType {
    using Policy = Dispatcher;
    // In value(value) the member stands outside the parentheses and the parameter inside. Being
    // explicit, the constructor keeps a bare int from turning into an exit record unnoticed.
    explicit EventExitArgListType(int value = 0) : value(value) {}
    // Reads 0 when the raiser gives no argument, so a handler cannot tell a left-out value from an
    // explicit 0; the same goes for the other records with this default.
    int value;
};
using EventExit = Event<EventExitArgListType>;

struct EventLoadGameDataArgListType {
    using Policy = Dispatcher;
    explicit EventLoadGameDataArgListType(int value = 0) : value(value) {}
    int value;
};
using EventLoadGameData = Event<EventLoadGameDataArgListType>;

struct EventSetNextScreenArgListType {
    using Policy = Dispatcher;
    explicit EventSetNextScreenArgListType(int value = 0) : value(value) {}
    int value;
};
using EventSetNextScreen = Event<EventSetNextScreenArgListType>;

struct EventSpriteAttributeUpdatedArgListType {
    using Policy = Dispatcher;
    EventSpriteAttributeUpdatedArgListType(const WeakHandle<Sprite>& sprite, const TString& attribute)
        : sprite(sprite), attribute(attribute) {}
    // Can be null at the dispatch even though the sprite existed at the post, so a handler tests
    // it before using the attribute.
    WeakHandle<Sprite> sprite;
    // A copy of the text, since the raiser's own string may be gone by the time the queue is
    // processed.
    TString attribute;
};
using EventSpriteAttributeUpdated = Event<EventSpriteAttributeUpdatedArgListType>;

// The marker to spawn a plane at (null for none, or once it is gone) and its
// heading; -1 when none is given.
struct EventSpawnPlaneArgListType {
    using Policy = Dispatcher;
    // Heading has no default: a raiser without one passes -1 itself, and a handler tests for -1
    // before using the number as a heading.
    EventSpawnPlaneArgListType(const WeakHandle<Sprite>& sprite, float heading) : sprite(sprite), heading(heading) {}
    WeakHandle<Sprite> sprite;
    float heading;
};
using EventSpawnPlane = Event<EventSpawnPlaneArgListType>;

// The plane that reached its runway; null at the dispatch once it is gone.
struct EventLandPlaneArgListType {
    using Policy = Dispatcher;
    explicit EventLandPlaneArgListType(const WeakHandle<Airplane>& plane) : plane(plane) {}
    // A handle because the plane can be destroyed between the post and the queue's next run, when
    // a plain pointer would dangle.
    WeakHandle<Airplane> plane;
};
using EventLandPlane = Event<EventLandPlaneArgListType>;

struct EventTowersOfLondonUpdatedArgListType {
    using Policy = Dispatcher;
    explicit EventTowersOfLondonUpdatedArgListType(int value = 0) : value(value) {}
    int value;
};
using EventTowersOfLondonUpdated = Event<EventTowersOfLondonUpdatedArgListType>;

// Has the same shape as EventRemoveTopmostLayer below but is a separate type, so the two aliases
// are different events and raising one does not raise the other.
struct EventRemoveTopLayerArgListType {
    using Policy = SafeDispatcher;
    explicit EventRemoveTopLayerArgListType(int value = 0) : value(value) {}
    int value;
};
using EventRemoveTopLayer = Event<EventRemoveTopLayerArgListType>;

struct EventLockTopmostLayerArgListType {
    using Policy = SafeDispatcher;
    explicit EventLockTopmostLayerArgListType(int value = 0) : value(value) {}
    int value;
};
using EventLockTopmostLayer = Event<EventLockTopmostLayerArgListType>;

struct EventInventoryPageArgListType {
    using Policy = Dispatcher;
    EventInventoryPageArgListType(int count, const TString& name, bool next) : count(count), name(name), next(next) {}
    int count;
    TString name;
    bool next;
};
using EventInventoryPage = Event<EventInventoryPageArgListType>;

struct EventQueueDelayedActionsArgListType {
    using Policy = Dispatcher;
    explicit EventQueueDelayedActionsArgListType(const TString& name) : name(name) {}
    TString name;
};
using EventQueueDelayedActions = Event<EventQueueDelayedActionsArgListType>;

struct EventRemoveLayerArgListType {
    using Policy = SafeDispatcher;
    explicit EventRemoveLayerArgListType(const WeakHandle<Layer>& layer) : layer(layer) {}
    // Two posts for one layer can wait together; if handling the first destroys the layer, the
    // second arrives with a null handle and has nothing left to remove.
    WeakHandle<Layer> layer;
};
using EventRemoveLayer = Event<EventRemoveLayerArgListType>;

struct EventRemoveTopmostLayerArgListType {
    using Policy = SafeDispatcher;
    explicit EventRemoveTopmostLayerArgListType(int value = 0) : value(value) {}
    int value;
};
using EventRemoveTopmostLayer = Event<EventRemoveTopmostLayerArgListType>;

struct EventSetScreenArgListType {
    using Policy = SafeDispatcher;
    explicit EventSetScreenArgListType(const TString& screen) : screen(screen) {}
    TString screen;
};
using EventSetScreen = Event<EventSetScreenArgListType>;

// The piece to turn; null at the dispatch when its sprite went meanwhile.
struct EventRotateSideMatchArgListType {
    using Policy = Dispatcher;
    explicit EventRotateSideMatchArgListType(const WeakHandle<Sprite>& piece) : piece(piece) {}
    WeakHandle<Sprite> piece;
};
using EventRotateSideMatch = Event<EventRotateSideMatchArgListType>;

// The list to run and its context's layer and sprite; a run whose layer or
// sprite went before the dispatch is skipped.
struct EventRunDelayedActionsArgListType {
    using Policy = Dispatcher;
    // Takes plain pointers and keeps them as handles, so the raiser need not build handles itself.
    // The body stands where ActionList is complete.
    EventRunDelayedActionsArgListType(const SharedPtr<ActionList>& list, Layer* layer, Sprite* sprite);
    // Posting copies the record, so a field added to this struct has to survive this constructor
    // as well, or it is lost between the post and the dispatch.
    EventRunDelayedActionsArgListType(const EventRunDelayedActionsArgListType&);
    ~EventRunDelayedActionsArgListType();
    // The list is held by SharedPtr but the layer and sprite only by WeakHandle, so a waiting run
    // does not keep its layer or sprite from going away.
    SharedPtr<ActionList> list;
    WeakHandle<Layer> layer;
    WeakHandle<Sprite> sprite;
    // Tells a run that never had a layer from one whose layer has since gone; the handle alone is
    // null in both cases. With hasLayer true and a null handle the run is skipped, while with
    // hasLayer false the null handle is expected.
    bool hasLayer;
    // The same distinction for the sprite, kept apart from the layer's because a run may have one
    // without the other.
    bool hasSprite;
};
using EventRunDelayedActions = Event<EventRunDelayedActionsArgListType>;

struct EventSaveRestoreInventoryPageArgListType {
    using Policy = Dispatcher;
    // The flag comes first and the text second, the reverse of name and next in
    // EventInventoryPage.
    EventSaveRestoreInventoryPageArgListType(bool save, const TString& name) : save(save), name(name) {}
    bool save;
    TString name;
};
using EventSaveRestoreInventoryPage = Event<EventSaveRestoreInventoryPageArgListType>;

// The level's sprite; null at the dispatch when it went meanwhile.
struct EventSelectLevelArgListType {
    using Policy = SafeDispatcher;
    explicit EventSelectLevelArgListType(const WeakHandle<Sprite>& sprite) : sprite(sprite) {}
    WeakHandle<Sprite> sprite;
};
using EventSelectLevel = Event<EventSelectLevelArgListType>;

struct EventSetTopmostScreenArgListType {
    using Policy = SafeDispatcher;
    // Both arguments are texts, so a call that swaps the screen and the action list still
    // compiles; the screen comes first.
    EventSetTopmostScreenArgListType(const TString& screen, const TString& actionList)
        : screen(screen), actionList(actionList) {}
    TString screen;
    TString actionList;
};
using EventSetTopmostScreen = Event<EventSetTopmostScreenArgListType>;

struct EventRemoveAllLayersArgListType {
    using Policy = SafeDispatcher;
    explicit EventRemoveAllLayersArgListType(int value = 0) : value(value) {}
    int value;
};
using EventRemoveAllLayers = Event<EventRemoveAllLayersArgListType>;

// The number of planes to land.
struct EventSetTotalPlanesArgListType {
    using Policy = Dispatcher;
    // The count is unsigned: a raiser passing -1 would post 4294967295, so -1 cannot stand for
    // "none" here as it does in EventSetPlaneQuadrant.
    explicit EventSetTotalPlanesArgListType(uint32_t value = 0) : value(value) {}
    uint32_t value;
};
using EventSetTotalPlanes = Event<EventSetTotalPlanesArgListType>;

struct EventSetWindowedSizeArgListType {
    using Policy = Dispatcher;
    // Width first, then height; both are int, so a swapped call compiles. The range is not checked
    // here, and zero or negative sizes reach the handler as given.
    EventSetWindowedSizeArgListType(int width, int height) : width(width), height(height) {}
    int width;
    int height;
};
using EventSetWindowedSize = Event<EventSetWindowedSizeArgListType>;

// ---------------------------------------------------------------------------
// Fired events (Event::Fire; handlers run at once)
// ---------------------------------------------------------------------------

struct EventLayerTransitionArgListType {
    using Policy = SafeDispatcher;
    explicit EventLayerTransitionArgListType(int value = 0) : value(value) {}
    int value;
};
using EventLayerTransition = Event<EventLayerTransitionArgListType>;

struct EventDestroyingLayerArgListType {
    using Policy = SafeDispatcher;
    explicit EventDestroyingLayerArgListType(Layer* layer) : layer(layer) {}
    // A plain pointer, unlike the handle in EventRemoveLayer: it does not turn null when the layer
    // goes. A handler may compare it with pointers of its own but must not keep it past the call.
    Layer* layer;
};
using EventDestroyingLayer = Event<EventDestroyingLayerArgListType>;

struct EventDestroyingSpriteArgListType {
    using Policy = SafeDispatcher;
    explicit EventDestroyingSpriteArgListType(Sprite* sprite) : sprite(sprite) {}
    // Held to the same rule as the layer above: use it during the call and do not store it.
    Sprite* sprite;
};
using EventDestroyingSprite = Event<EventDestroyingSpriteArgListType>;

struct EventDestroyingSpriteSetArgListType {
    using Policy = SafeDispatcher;
    explicit EventDestroyingSpriteSetArgListType(SpriteSet* spriteSet) : spriteSet(spriteSet) {}
    SpriteSet* spriteSet;
};
using EventDestroyingSpriteSet = Event<EventDestroyingSpriteSetArgListType>;

// The click sound a pressed button plays when it is let go.
struct EventButtonClickArgListType {
    using Policy = SafeDispatcher;
    explicit EventButtonClickArgListType(const TString& sound) : sound(sound) {}
    TString sound;
};
using EventButtonClick = Event<EventButtonClickArgListType>;

struct EventAppFocusArgListType {
    using Policy = SafeDispatcher;
    // No default, unlike EventShutdown below, so the raiser has to state the focus each time.
    explicit EventAppFocusArgListType(int focus) : focus(focus) {}
    int focus;
};
using EventAppFocus = Event<EventAppFocusArgListType>;

struct EventShutdownArgListType {
    using Policy = SafeDispatcher;
    explicit EventShutdownArgListType(int value = 0) : value(value) {}
    int value;
};
using EventShutdown = Event<EventShutdownArgListType>;

struct EventUnfreezeClockArgListType {
    using Policy = SafeDispatcher;
    explicit EventUnfreezeClockArgListType(ClockTimer* timer) : timer(timer) {}
    ClockTimer* timer;
};
using EventUnfreezeClock = Event<EventUnfreezeClockArgListType>;

struct EventUpdateItemListArgListType {
    using Policy = SafeDispatcher;
    explicit EventUpdateItemListArgListType(int value = 0) : value(value) {}
    int value;
};
using EventUpdateItemList = Event<EventUpdateItemListArgListType>;

struct EventUpdateInventoryArgListType {
    using Policy = SafeDispatcher;
    explicit EventUpdateInventoryArgListType(int value = 0) : value(value) {}
    int value;
};
using EventUpdateInventory = Event<EventUpdateInventoryArgListType>;

struct EventLoadSysConfigArgListType {
    using Policy = Dispatcher;
    explicit EventLoadSysConfigArgListType(XmlNode* sysConfig) : sysConfig(sysConfig) {}
    // Borrowed for the length of the Fire. A handler copies out the values it needs instead of
    // keeping the node, which may be freed with its document afterwards.
    XmlNode* sysConfig;
};
using EventLoadSysConfig = Event<EventLoadSysConfigArgListType>;

struct EventLoadUserConfigArgListType {
    using Policy = Dispatcher;
    EventLoadUserConfigArgListType(XmlNode* sysConfig, XmlNode* userConfig = nullptr)
        : sysConfig(sysConfig), userConfig(userConfig) {}
    XmlNode* sysConfig;
    // Null when the raiser passes only sysConfig, so a handler tests it before reading from it.
    XmlNode* userConfig;
};
using EventLoadUserConfig = Event<EventLoadUserConfigArgListType>;

struct EventSaveConfigArgListType {
    using Policy = Dispatcher;
    explicit EventSaveConfigArgListType(XmlWriter* writer) : writer(writer) {}
    // The handlers of one Fire share this writer, so each has to leave it at the nesting level it
    // found, or the output of the next lands inside its element.
    XmlWriter* writer;
};
using EventSaveConfig = Event<EventSaveConfigArgListType>;

struct EventUpdateProfilesArgListType {
    using Policy = Dispatcher;
    explicit EventUpdateProfilesArgListType(int value = 0) : value(value) {}
    int value;
};
using EventUpdateProfiles = Event<EventUpdateProfilesArgListType>;

struct EventUpdateSliderArgListType {
    using Policy = Dispatcher;
    explicit EventUpdateSliderArgListType(int sourceId) : sourceId(sourceId) {}
    // Only the id travels, not a slider position; a handler that needs the position looks it up
    // itself.
    int sourceId;
};
using EventUpdateSlider = Event<EventUpdateSliderArgListType>;

struct EventUpdateDisplaySizeArgListType {
    using Policy = Dispatcher;
    explicit EventUpdateDisplaySizeArgListType(int value = 0) : value(value) {}
    int value;
};
using EventUpdateDisplaySize = Event<EventUpdateDisplaySizeArgListType>;

struct EventAddCharacterArgListType {
    using Policy = Dispatcher;
    // Both name and bindName are texts, so swapping them still compiles. The texts are copied,
    // while the layer and sprite are only pointed to.
    EventAddCharacterArgListType(const TString& name, Layer* layer, Sprite* sprite, const TString& bindName)
        : name(name), layer(layer), sprite(sprite), bindName(bindName) {}
    TString name;
    Layer* layer;
    Sprite* sprite;
    TString bindName;
};
using EventAddCharacter = Event<EventAddCharacterArgListType>;

struct EventUpdateChargesArgListType {
    using Policy = Dispatcher;
    explicit EventUpdateChargesArgListType(int value = 0) : value(value) {}
    int value;
};
using EventUpdateCharges = Event<EventUpdateChargesArgListType>;

struct EventUpdateTokensArgListType {
    using Policy = Dispatcher;
    explicit EventUpdateTokensArgListType(int value = 0) : value(value) {}
    int value;
};
using EventUpdateTokens = Event<EventUpdateTokensArgListType>;

struct EventFoundAllInViewArgListType {
    using Policy = Dispatcher;
    explicit EventFoundAllInViewArgListType(bool* answer) : answer(answer) {}
    // Points at the raiser's own variable, through which a handler can reply before Fire returns.
    // The raiser sets it beforehand, since without a handler that writes to it the old value
    // stays.
    bool* answer;
};
using EventFoundAllInView = Event<EventFoundAllInViewArgListType>;

struct EventQueueInventoryActionListArgListType {
    using Policy = Dispatcher;
    EventQueueInventoryActionListArgListType(const TString& group, const SharedPtr<ActionList>& actionList,
                                             int* counter = nullptr);
    // The declared destructor and copy constructor leave the record without a move constructor, so
    // passing on a temporary copies the text and the SharedPtr.
    EventQueueInventoryActionListArgListType(const EventQueueInventoryActionListArgListType&) = default;
    ~EventQueueInventoryActionListArgListType();
    TString group;
    SharedPtr<ActionList> actionList;
    // Optional, and null by default: a handler tests it before counting through it. It must
    // outlive the call it is passed to.
    int* counter;
};
using EventQueueInventoryActionList = Event<EventQueueInventoryActionListArgListType>;

struct EventRollCreditsStartArgListType {
    using Policy = Dispatcher;
    explicit EventRollCreditsStartArgListType(int value = 0) : value(value) {}
    int value;
};
using EventRollCreditsStart = Event<EventRollCreditsStartArgListType>;

struct EventRollCreditsLineArgListType {
    using Policy = Dispatcher;
    explicit EventRollCreditsLineArgListType(int value = 0) : value(value) {}
    int value;
};
using EventRollCreditsLine = Event<EventRollCreditsLineArgListType>;

struct EventRollCreditsStopArgListType {
    using Policy = Dispatcher;
    explicit EventRollCreditsStopArgListType(int value = 0) : value(value) {}
    int value;
};
using EventRollCreditsStop = Event<EventRollCreditsStopArgListType>;

struct EventAddComboMatchArgListType {
    using Policy = Dispatcher;
    EventAddComboMatchArgListType(int* count, const SharedPtr<Context>& context);
    EventAddComboMatchArgListType(const EventAddComboMatchArgListType&) = default;
    ~EventAddComboMatchArgListType();
    // Required, unlike the counter above, and shared by the handlers of one Fire, so each sees
    // what the earlier ones have written.
    int* count;
    SharedPtr<Context> context;
};
using EventAddComboMatch = Event<EventAddComboMatchArgListType>;

struct EventAdvanceComboMatchPuzzleArgListType {
    using Policy = Dispatcher;
    explicit EventAdvanceComboMatchPuzzleArgListType(Layer* layer) : layer(layer) {}
    // Good for the call only; to post this event the field would have to become a WeakHandle, as
    // in EventRemoveLayer.
    Layer* layer;
};
using EventAdvanceComboMatchPuzzle = Event<EventAdvanceComboMatchPuzzleArgListType>;

// The quadrant, from 0; -1 for none.
struct EventSetPlaneQuadrantArgListType {
    using Policy = Dispatcher;
    // Signed to make room for -1. Quadrant 0 is a real one, so a handler compares with -1 or tests
    // for below 0 instead of testing for zero, and does so before using the number as an index.
    explicit EventSetPlaneQuadrantArgListType(int32_t quadrant = -1) : quadrant(quadrant) {}
    int32_t quadrant;
};
using EventSetPlaneQuadrant = Event<EventSetPlaneQuadrantArgListType>;

// Fired: the plane now selected, or null for none.
struct EventPlaneSelectedArgListType {
    using Policy = Dispatcher;
    // Reports a selection already made, whereas EventPlaneSpriteSelected below asks for one.
    // Raised without an argument it says that no plane is selected.
    explicit EventPlaneSelectedArgListType(Airplane* plane = nullptr) : plane(plane) {}
    Airplane* plane;
};
using EventPlaneSelected = Event<EventPlaneSelectedArgListType>;

// Fired: the layer whose plane controls apply their settings.
struct EventUpdatePlaneArgListType {
    using Policy = Dispatcher;
    explicit EventUpdatePlaneArgListType(Layer* layer = nullptr) : layer(layer) {}
    Layer* layer;
};
using EventUpdatePlane = Event<EventUpdatePlaneArgListType>;

// Fired: the plane and the one it met, or null when it met the wall.
struct EventCollisionOccurredArgListType {
    using Policy = Dispatcher;
    EventCollisionOccurredArgListType(Airplane* plane, Airplane* other) : plane(plane), other(other) {}
    Airplane* plane;
    // A plane meeting the wall arrives as (plane, null), so a handler tests this one before
    // following it.
    Airplane* other;
};
using EventCollisionOccurred = Event<EventCollisionOccurredArgListType>;

// Fired: the sprite of the plane to select; null deselects every plane.
struct EventPlaneSpriteSelectedArgListType {
    using Policy = Dispatcher;
    explicit EventPlaneSpriteSelectedArgListType(Sprite* sprite = nullptr) : sprite(sprite) {}
    Sprite* sprite;
};
using EventPlaneSpriteSelected = Event<EventPlaneSpriteSelectedArgListType>;

struct EventUpdatePlaneDisplayArgListType {
    using Policy = Dispatcher;
    explicit EventUpdatePlaneDisplayArgListType(int value = 0) : value(value) {}
    // The record names no plane, so a handler has to find out for itself which one to show.
    int value;
};
using EventUpdatePlaneDisplay = Event<EventUpdatePlaneDisplayArgListType>;

}  // namespace orvel
