// The attach actions.
#include "framework/library/actions/attach.h"

#include <algorithm>
#include <vector>

#include "framework/actions/actionhelpers.h"
#include "framework/actions/timemath.h"
#include "framework/actions/actionlist.h"
#include "framework/library/actions/spritesets.h"
#include "framework/behaviours/emitter.h"
#include "framework/behaviours/particlemodifier.h"
#include "framework/behaviours/filter.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/transformer.h"

namespace orvel::actions {

namespace {

// A flipbook carried by the host: on the host's clock (its layer's, or the
// default one, for a sprite made without one), with the data of (path, object)
// when object is not empty (the data, possibly still loading, is given back).
sprites::Flipbook* NewCarriedFlipbook(Sprite* host, const ValueString& path, const ValueString& object,
                                      const Context& context, SharedPtr<FlipbookData>* outData) {
    // The flipbook comes back as a raw pointer that nothing holds yet. Both callers set its mode
    // and then hand it to the host, so a new early return between this call and the attach would
    // leak it.
    auto* flipbook = new sprites::Flipbook(SpriteClock(host, host->GetLayer()));
    // Without an object the flipbook goes out with no data and outData is left untouched, so
    // AttachFlipbook sees a null data pointer and finishes at once instead of waiting.
    if (!object.IsEmpty()) {
        SharedPtr<FlipbookData> data = GetFlipbook(path.Evaluate(context), object.Evaluate(context), false);
        flipbook->SetFlipbook(data, 0, 0);
        if (outData) *outData = data;
    }
    return flipbook;
}

}  // namespace

// --- attach_sprite ---

AttachSprite::AttachSprite(XmlNode* element) {
    sprite_.Parse(RequiredAttribute(element, "sprite"));
    attachTo_.Parse(Attr(element, "attach_to"));
    name_.Parse(Attr(element, "name"));
    if (element) element->ReadBool("embed", embed_, false);
}

// A source or host that does not resolve ends the action as done, so the rest of the list goes on.
// The name is tested after evaluation, which means a name expression that yields nothing also
// falls back to the source's name.
int AttachSprite::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* source = sprite_.Resolve(c);
    if (!source) return kActionDone;
    Sprite* host = attachTo_.Resolve(c);
    if (!host) return kActionDone;
    std::string name = name_.Evaluate(c);
    if (name.empty()) name = source->GetName();
    host->AttachSpriteCopy(source, name, embed_);
    return kActionDone;
}

// --- attach_flipbook ---

namespace {

// What AttachFlipbook remembers between calls while the data loads. The handle is weak because the
// flipbook lives and dies with its host, while the shared pointer keeps the data alive to be
// polled even after the flipbook is gone.
struct FlipbookWait {
    WeakHandle<sprites::Flipbook> flipbook;
    SharedPtr<FlipbookData> data;
};

}  // namespace

AttachFlipbook::AttachFlipbook(XmlNode* element) {
    attachTo_.Parse(Attr(element, "attach_to"));
    path_.Parse(Attr(element, "path", "objects"));
    object_.Parse(Attr(element, "object"));
    name_.Parse(Attr(element, "name"));
    mode_ = ParseFlipbookMode(Attr(element, "mode", "loop"), 0, false, false, false);
    // Set before the early return, so that easing_ is not left null when there is no element.
    easing_ = &EaseLinear;
    if (!element) return;
    element->ReadBool("embed", embed_, false);
    element->ReadEasing("easing", easing_, &EaseLinear);
}

// Works in two phases, told apart by the slot. With an empty slot it builds and attaches the
// flipbook, and if the data is still loading it stores a FlipbookWait and falls through to the
// poll. Later calls find the slot filled and only poll, so the references are resolved once and no
// second flipbook is made.
int AttachFlipbook::Execute(const Context* context, void** state) {
    auto* wait = static_cast<FlipbookWait*>(*state);
    if (!wait) {
        const Context& c = Of(context);
        Sprite* host = attachTo_.Resolve(c);
        if (!host) return kActionDone;
        SharedPtr<FlipbookData> data;
        sprites::Flipbook* flipbook = NewCarriedFlipbook(host, path_, object_, c, &data);
        flipbook->SetMode(mode_, easing_, false);
        std::string name = name_.Evaluate(c);
        if (name_.IsEmpty() || name.empty()) name = object_.Evaluate(c);
        host->AttachChildSprite(flipbook, name, embed_);
        // Load() returns true while there is still loading to do. Data that needs no more work
        // therefore ends the action in this first call, with nothing allocated and the slot still
        // null.
        if (!data || !data->Load()) return kActionDone;
        *state = wait = new FlipbookWait{flipbook, data};
    }
    // The data is polled, not the sprite: the host may have let the flipbook go meanwhile.
    if (wait->data->Load()) return kActionWait;
    // Loaded: the flipbook installs the data it kept pending, with its mode.
    if (sprites::Flipbook* flipbook = wait->flipbook.Get()) flipbook->LoadStep();
    // The slot is cleared along with the delete because Stop deletes whatever it finds there; a
    // stale pointer would be freed twice.
    delete wait;
    *state = nullptr;
    return kActionDone;
}

// Only the waiting record goes. The flipbook stays attached to its host, though this action no
// longer calls LoadStep on it. If Execute never had to wait, the slot is null and the delete does
// nothing.
void AttachFlipbook::Stop(const Context*, void** state) {
    delete static_cast<FlipbookWait*>(*state);
    *state = nullptr;
}

// Only the flipbook being waited for counts as a reference, and only during the wait: with an
// empty slot the answer is false. The host is not compared, so a key naming the host sprite does
// not match here.
bool AttachFlipbook::RefersTo(const Context*, void** state, const ActionRefKey& key) {
    const auto* wait = static_cast<const FlipbookWait*>(*state);
    const Sprite* flipbook = wait ? wait->flipbook.Raw() : nullptr;
    if (!flipbook) return false;
    return key.IsSprite() ? key.GetSprite() == flipbook : LayerHoldsSprite(key.GetLayer(), flipbook);
}

// --- attach_attribute_bar ---

AttachAttributeBar::AttachAttributeBar(XmlNode* element) {
    attachTo_.Parse(Attr(element, "attach_to"));
    path_.Parse(Attr(element, "path", "objects"));
    object_.Parse(Attr(element, "object"));
    name_.Parse(Attr(element, "name"));
    attribute_.Parse(RequiredAttribute(element, "attribute"));
    if (!element) return;
    element->ReadFloat("min", min_, 0.0f);
    element->ReadFloat("max", max_, 100.0f);
}

// Passes null for outData and never waits, so the action is done even if the page data is still
// loading. The mode is fixed here, where AttachFlipbook reads it from the element.
int AttachAttributeBar::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    const std::string attribute = attribute_.Evaluate(c);
    Sprite* host = attachTo_.Resolve(c);
    if (!host) return kActionDone;
    sprites::Flipbook* flipbook = NewCarriedFlipbook(host, path_, object_, c, nullptr);
    flipbook->SetMode(kPageFirst, &EaseLinear, false);
    std::string name = name_.Evaluate(c);
    if (name.empty()) name = object_.Evaluate(c);
    host->AttachAttributeBar(flipbook, attribute, min_, max_, name);
    return kActionDone;
}

// --- attach_attribute_listener ---

// Owned by its attachment. A listener detached while the attribute event is
// being delivered is only marked dead (its handler does nothing from then on)
// and deleted once the delivery is over: its own list may detach it, or another.
class AttachAttributeListener::Listener {
public:
    Listener(Sprite* sprite, std::string attribute, SharedPtr<ActionList> list, bool persist)
        : sprite_(sprite), attribute_(std::move(attribute)), list_(std::move(list)), persist_(persist) {}

    // Called for each attribute change of any sprite, so it first filters by sprite pointer and
    // attribute name. Reading dead_ after the list has run is valid only because KillListener puts
    // off the delete while a delivery is under way; an immediate delete would leave this object
    // freed in the middle of its own method.
    void Handle(const Sprite* sprite, std::string_view attribute) {
        if (sprite != sprite_ || attribute != attribute_) return;
        if (list_) ActionList::Run(list_, Context(nullptr, sprite_, nullptr));
        // The list may have detached this listener or destroyed its sprite.
        if (!persist_ && !dead_) sprite_->Detach(object_);
    }

    // Not owned, and not to be followed once dead_ is set, as the sprite may be gone by then.
    Sprite* sprite_;
    std::string attribute_;
    SharedPtr<ActionList> list_;
    bool persist_;
    // Filled in by Execute once the attachment exists: the attachment is created with the listener
    // as its data, so the listener has to come first. Handle needs it to detach a listener that
    // runs once.
    AttachedObject* object_ = nullptr;
    bool dead_ = false;
};

namespace {

using Listener = AttachAttributeListener::Listener;

struct ListenerRegistry {
    std::vector<Listener*> live;  // in subscription order; null for one killed during a delivery
    std::vector<Listener*> dead;  // killed during a delivery, deleted when it ends
    // Deliveries now on the stack. A listener's list may change another attribute and so start a
    // nested delivery, hence a count and not a flag.
    int depth = 0;
};

// A function-local static is built on first use, so the registry is ready however early in static
// initialisation it is asked for.
ListenerRegistry& Listeners() {
    static ListenerRegistry registry;
    return registry;
}

void KillListener(Listener* listener) {
    ListenerRegistry& r = Listeners();
    listener->dead_ = true;
    auto it = std::find(r.live.begin(), r.live.end(), listener);
    if (r.depth > 0) {
        // The slot is emptied rather than erased because DeliverAttributeUpdate is walking the
        // vector by index. With live = {A, B, C} and B killing A at i = 1, an erase would move C
        // to index 1, so that i = 2 would miss it and read past the end.
        if (it != r.live.end()) *it = nullptr;
        r.dead.push_back(listener);
        return;
    }
    if (it != r.live.end()) r.live.erase(it);
    delete listener;
}

// Offers one attribute change to the listeners in subscription order. It may be entered again from
// a listener's list, so vector clean-up is left to the outermost call. The early return comes
// before depth is raised, which keeps the count balanced.
void DeliverAttributeUpdate(const EventSpriteAttributeUpdatedArgListType& args) {
    ListenerRegistry& r = Listeners();
    const Sprite* sprite = args.sprite.Get();
    if (!sprite || r.live.empty()) return;
    const std::string_view attribute = args.attribute.View();
    ++r.depth;
    // Listeners made during the delivery hear from the next change on.
    const size_t count = r.live.size();
    for (size_t i = 0; i < count; ++i) {
        // Read afresh by index each time round: a list that attaches a listener pushes onto the
        // vector and may reallocate it, which would invalidate an iterator.
        Listener* listener = r.live[i];
        if (listener && !listener->dead_) listener->Handle(sprite, attribute);
    }
    // A nested delivery brings depth from 2 back to 1 and skips this block, because the outer loop
    // still relies on the indexes and may be inside a listener that was killed. The dead are
    // swapped into a local vector first, so the deletes walk a vector that nothing else can
    // change.
    if (--r.depth == 0) {
        std::vector<Listener*> dead;
        dead.swap(r.dead);
        for (Listener* listener : dead) delete listener;
        std::erase(r.live, nullptr);
    }
}

// One connection serves all the listeners; Handle does the sorting by sprite and attribute.
EventConnection gAttributeListeners(&DeliverAttributeUpdate);

// Drawn at run time, so it holds its value only once this file's static initialisation has run.
const int32_t kListenerType = NewAttachedObjectType();

}  // namespace

int32_t AttachAttributeListener::AttachedType() { return kListenerType; }

// A listener killed during a delivery leaves a null in live and sits in dead, so skipping the
// nulls counts it once. With three listeners and one killed mid-delivery this gives 2 + 1 = 3, and
// 2 when the delivery ends.
size_t AttachAttributeListener::LiveListeners() {
    const ListenerRegistry& r = Listeners();
    return static_cast<size_t>(std::count_if(r.live.begin(), r.live.end(), [](Listener* l) { return l; })) +
           r.dead.size();
}

AttachAttributeListener::AttachAttributeListener(XmlNode* element) {
    name_.Parse(RequiredAttribute(element, "name"));
    sprite_.Parse(Attr(element, "sprite"));
    attribute_.Parse(RequiredAttribute(element, "attribute"));
    actions_.Parse(RequiredAttribute(element, "actions"), false);
    if (element) element->ReadBool("persist", persist_, true);
}

// The attribute name and the list are worked out now and stored in the listener, so later changes
// to what they refer to do not reach it. Listener and attachment are linked both ways and the
// listener is registered before Attach, so whenever the detach callback runs it finds everything
// in place.
int AttachAttributeListener::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* sprite = sprite_.Resolve(c);
    if (!sprite) return kActionDone;
    auto* listener = new Listener(sprite, attribute_.Evaluate(c), actions_.Resolve(c), persist_);
    AttachedObject* object = AttachedObject::Create(kListenerType, name_.Evaluate(c), listener);
    // Detaching, by whatever route, ends both halves. The listener pointer is read out of the
    // attachment before the attachment is destroyed, and KillListener decides whether the listener
    // is deleted now or after the delivery.
    object->SetDetachCallback([](Sprite*, const AttachedObject* o) {
        KillListener(static_cast<Listener*>(o->GetData()));
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    listener->object_ = object;
    Listeners().live.push_back(listener);
    sprite->Attach(object);
    return kActionDone;
}

// --- attach_filter, attach_modifier ---

AttachFilter::AttachFilter(XmlNode* element) {
    sprite_.Parse(Attr(element, "sprite"));
    filter_.Parse(RequiredAttribute(element, "filter"));
    name_.Parse(Attr(element, "name"));
    // Execute runs long after parsing and the factory reads its own settings from the element, so
    // the action keeps a copy that it owns and deletes in its destructor.
    if (element) element_ = element->Clone();
}

AttachFilter::~AttachFilter() { delete element_; }

int AttachFilter::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    if (Sprite* sprite = sprite_.Resolve(c))
        AttachFilterToSprite(sprite, filter_.Evaluate(c), element_, name_.Evaluate(c), c);
    return kActionDone;
}

AttachModifier::AttachModifier(XmlNode* element) {
    attachTo_.Parse(Attr(element, "attach_to"));
    modifier_.Parse(RequiredAttribute(element, "modifier"));
    name_.Parse(Attr(element, "name"));
    control_.Parse(Attr(element, "control"));
    if (element) element_ = element->Clone();
}

AttachModifier::~AttachModifier() { delete element_; }

int AttachModifier::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Layer* layer = nullptr;
    // The layer through which the reference was resolved takes precedence; the sprite's own layer
    // is used only when Resolve reports none.
    Sprite* sprite = attachTo_.Resolve(c, &layer);
    if (!sprite) return kActionDone;
    if (!layer) layer = sprite->GetLayer();
    AttachModifierToSprite(layer, sprite, modifier_.Evaluate(c), name_.Evaluate(c), control_.Evaluate(c), element_);
    return kActionDone;
}

// --- attach_emitter ---

AttachEmitter::AttachEmitter(XmlNode* element) {
    attachTo_.Parse(Attr(element, "attach_to"));
    attachPoint_.Parse(Attr(element, "attach_point"));
    display_.Parse(Attr(element, "display"));
    emitter_.Parse(RequiredAttribute(element, "emitter"));
    name_.Parse(Attr(element, "name"));
    control_.Parse(Attr(element, "control"));
    if (!element) return;
    element->ReadBool("visible", visible_, true);
    element->ReadFloat("radius", radius_, 0.0f);
    element->ReadMilliseconds("lifetime", lifetime_, 0);
    element->ReadMilliseconds("active_time", activeTime_, 0);
}

// Display sprite, host and emitter template must all be found before anything is attached; if one
// is missing the action is simply done.
int AttachEmitter::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* display = display_.Resolve(c);
    if (!display) return kActionDone;
    Layer* layer = nullptr;
    Sprite* host = attachTo_.Resolve(c, &layer);
    if (!host) return kActionDone;
    if (!layer) layer = host->GetLayer();
    const SharedPtr<Emitter>& definition = FindEmitter(emitter_.Evaluate(c));
    if (!definition) return kActionDone;
    // The times are signed but the call takes unsigned ones. Clamping at 0 keeps a negative value
    // from wrapping: -1 would otherwise become 4294967295.
    AttachEmitterToSprite(definition, layer, host, attachPoint_.Evaluate(c), name_.Evaluate(c), true, display,
                          static_cast<uint32_t>(std::max(lifetime_, 0)),
                          static_cast<uint32_t>(std::max(activeTime_, 0)), control_.Evaluate(c), visible_, radius_);
    return kActionDone;
}

// --- attach_transformer ---

AttachTransformer::AttachTransformer(XmlNode* element) {
    sprite_.Parse(Attr(element, "sprite"));
    transformer_.Parse(RequiredAttribute(element, "transformer"));
    name_.Parse(Attr(element, "name"));
}

int AttachTransformer::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    Sprite* sprite = sprite_.Resolve(c);
    if (!sprite) return kActionDone;
    // An unknown transformer name leaves the sprite as it was.
    if (Transformer* transformer = FindTransformer(transformer_.Evaluate(c))) {
        transformer->AttachTo(sprite, name_.Evaluate(c));
    }
    return kActionDone;
}

// --- attach_control ---

AttachControl::AttachControl(XmlNode* element) {
    attachTo_.Parse(Attr(element, "attach_to"));
    control_.Parse(Attr(element, "control"));
    bounds_.Parse(Attr(element, "bounds"));
    name_.Parse(Attr(element, "name"));
    if (!element) return;
    element->ReadFloat("min", min_, 0.0f);
    element->ReadFloat("max", max_, 0.0f);
    element->ReadDegrees("offset", offset_, 0.0f);
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    RegisterAction("attach_sprite", &CreateActionOf<AttachSprite>);
    RegisterAction("attach_flipbook", &CreateActionOf<AttachFlipbook>);
    RegisterAction("attach_attribute_bar", &CreateActionOf<AttachAttributeBar>);
    RegisterAction("attach_attribute_listener", &CreateActionOf<AttachAttributeListener>);
    RegisterAction("attach_filter", &CreateActionOf<AttachFilter>);
    RegisterAction("attach_modifier", &CreateActionOf<AttachModifier>);
    RegisterAction("attach_emitter", &CreateActionOf<AttachEmitter>);
    RegisterAction("attach_transformer", &CreateActionOf<AttachTransformer>);
    RegisterAction("attach_control", &CreateActionOf<AttachControl>);
    RegisterAction("attach_in_layer_filter", &CreateActionOf<AttachInLayerFilter>);
}

// The comma expression runs the registration for its effect and yields true; the constant exists
// only so that this happens before main.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel::actions
