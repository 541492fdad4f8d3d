/*
 * Owns a layer's sprites and its named action lists, sets and sequences, and carries the layer
 * from its files to the screen. PreloadStep fetches the layer file, creates the sprites and steps
 * their loading, then applies the optional edit file; OnLoaded runs the load list and after it the
 * start list. drawList_ owns the sprites and gives the drawing order, which hit tests walk
 * backwards, while byName_ only refers to them. Sprites redirected to another layer are drawn and
 * hit there, converted between the layers' units by way of the display.
 */
#include "framework/scene/layer.h"

#include <algorithm>

#include "engine/foundation/log.h"
#include "framework/actions/actionlist.h"
#include "framework/actions/actionsequence.h"
#include "framework/actions/actionset.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/scene/particlefield.h"
#include "framework/core/clock.h"
#include "framework/core/layerloader.h"
#include "framework/core/events.h"
#include "framework/core/display.h"
#include "framework/core/quad.h"
#include "framework/scene/layerfill.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/pointer.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace {

constexpr uint32_t kExtraBytes = 100;
constexpr uint32_t kAlignment = 4;

// A colour with zero alpha means no fill at all, so Draw skips the call.
bool HasAlpha(uint32_t argb) { return (argb >> 24) != 0; }

// Each kind gives the search templates a value type and a Find. Find returns a pointer to the
// stored entry so that an undeclared name (null) differs from a name declared with an empty value,
// which still ends the search.
struct ActionListKind {
    using Value = ActionList;
    static const SharedPtr<ActionList>* Find(const Layer& layer, std::string_view name) {
        return layer.FindActionListEntry(name);
    }
};
struct ActionSetKind {
    using Value = ActionSet;
    static const SharedPtr<ActionSet>* Find(const Layer& layer, std::string_view name) {
        return layer.FindActionSetEntry(name);
    }
};
struct ActionSequenceKind {
    using Value = ActionSequence;
    static const SharedPtr<ActionSequence>* Find(const Layer& layer, std::string_view name) {
        return layer.FindActionSequenceEntry(name);
    }
};

// Name lookup across the layers, one template for every kind a layer keeps by
// name: a data file may so refer to a list defined in an overlay, the screen
// underneath or the game data.

// The resident layers, most recently added first.
template <typename Kind>
SharedPtr<typename Kind::Value> FindInResidentLayers(std::string_view name, Layer** outLayer) {
    const std::vector<Layer*>& resident = GetResidentLayers();
    for (auto it = resident.rbegin(); it != resident.rend(); ++it) {
        if (const SharedPtr<typename Kind::Value>* found = Kind::Find(**it, name)) {
            if (outLayer) *outLayer = *it;
            return *found;
        }
    }
    // Nothing was found, so the caller's layer pointer is cleared too and never keeps an old
    // value.
    if (outLayer) *outLayer = nullptr;
    return SharedPtr<typename Kind::Value>::Empty();
}

// With a start layer: the start layer, then the stack below it (nothing of the
// stack when the start layer is not on it), then the resident layers. Without
// one: the topmost layer, the whole stack from the top, then the resident layers.
template <typename Kind>
SharedPtr<typename Kind::Value> FindInLayers(std::string_view name, Layer* start, Layer** outLayer) {
    // The start layer is searched even when it is not on the stack.
    Layer* first = start ? start : GetTopmostLayer();
    if (first) {
        if (const SharedPtr<typename Kind::Value>* found = Kind::Find(*first, name)) {
            if (outLayer) *outLayer = first;
            return *found;
        }
    }
    const std::vector<Layer*>& stack = GetLayerStack();
    auto it = stack.rbegin();
    // Moves past the start layer, which was searched above, so only the layers beneath it remain.
    // With the stack A, B, C from the bottom and B as start, the order is B, A, then the resident
    // layers.
    if (start) {
        while (it != stack.rend() && *it != start) ++it;
        if (it != stack.rend()) ++it;
    }
    for (; it != stack.rend(); ++it) {
        if (const SharedPtr<typename Kind::Value>* found = Kind::Find(**it, name)) {
            if (outLayer) *outLayer = *it;
            return *found;
        }
    }
    return FindInResidentLayers<Kind>(name, outLayer);
}

// Gives a sprite that already exists its action set; an element that names no such sprite is
// ignored.
bool HandleSprite(XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
    Sprite* sprite = ObjectRef(e->GetAttributeOr("name", "")).Resolve(layer, {}, nullptr);
    if (!sprite) return false;
    const char* setName = e->GetAttributeOr("action_set", "");
    SharedPtr<ActionSet> set;
    if (*setName) set = FindActionSetInLayers(setName, layer, nullptr);
    // With no action_set attribute, or one naming a set that no layer has, the set is built from
    // this element itself.
    if (!set) set = ActionSet::Create(e, Context(layer, sprite));
    sprite->SetActionSet(set);
    return false;
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    auto& table = NodeHandler<Layer>::Instance();
    table.Register(
        "action_list",
        [](XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
            layer->SetActionList(e->GetAttributeOr("name", ""), ActionList::Create(e, true));
            return false;
        },
        {}, true);
    table.Register("sprite", &HandleSprite, {}, true);
    table.Register(
        "action_set",
        [](XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
            layer->DeclareActionSet(e->GetAttributeOr("name", ""), ActionSet::Create(e, Context(layer, nullptr)));
            return false;
        },
        {}, true);
    table.Register(
        "action_sequence",
        [](XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
            layer->DeclareActionSequence(e->GetAttributeOr("name", ""), ActionSequence::Create(e, layer));
            return false;
        },
        {}, true);
    table.Register("start_actions", [](XmlNode* e, Layer* layer, LayerLoaderBase&, ElementStatePtr&) {
        // Only stored here; OnLoaded runs it, after the load list has finished.
        layer->SetStartList(ActionList::Create(e, true));
        return false;
    });
    // Transformers (transformer.cpp) and emitter templates (emitter.cpp)
    // register their own elements.
}

// The comma expression makes the initialiser of this constant run the registration.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

// The handler captures this, so the destructor has to unsubscribe it.
Layer::Layer(std::string name, bool hasDataFile) : name_(std::move(name)), hasDataFile_(hasDataFile) {
    displaySizeConnection_ =
        EventUpdateDisplaySize::Subscribe([this](const EventUpdateDisplaySizeArgListType&) { UpdateScale(); });
}

// First clears the places that may still point at this layer: the level layer, the display event,
// the redirects and the layer being updated. Only then are the sprites deleted, from the top of
// the draw list down.
Layer::~Layer() {
    if (GetLevelLayer() == this) SetLevelLayer(nullptr);
    if (displaySizeConnection_) EventUpdateDisplaySize::Unsubscribe(displaySizeConnection_);
    // Its redirected sprites go back to their own layers.
    ForgetLayerRedirects(this);
    if (GetLayerBeingUpdated() == this) SetLayerBeingUpdated(nullptr);
    if (request_) {
        // The layer will not be there to collect the file.
        CancelFileRequest(request_);
        request_ = 0;
    }
    // Each sprite leaves the lists before it is deleted: a sprite's teardown
    // (or a handler of its destroying event) may look the layer's sprites up.
    while (!drawList_.empty()) {
        Sprite* sprite = drawList_.back();
        RemoveSprite(sprite);
        // FindSprite hands out defaultSprite_ for unknown names, so it must not point at a sprite
        // that is being deleted.
        if (defaultSprite_ == sprite) defaultSprite_ = nullptr;
        delete sprite;
    }
}

// The folder and the file both carry the layer's name: a layer called menu is read from
// menu/menu.orl.
CV50::TString Layer::GetLayerFilePath() const {
    return CV50::TString::Format("%s/%s.orl", name_.c_str(), name_.c_str());
}

CV50::TString Layer::GetDefinitionFilePath() const {
    return CV50::TString::Format("%s/%s.ols", name_.c_str(), name_.c_str());
}

CV50::TString Layer::GetEditFilePath() const {
    return CV50::TString::Format("%s/%s.oed", name_.c_str(), name_.c_str());
}

// block_mouse has the last word, block_hit_test is its default, and the present setting is the
// default of both. With block_hit_test true and block_mouse false the layer does not block; with
// neither attribute it stays as it was.
void Layer::ReadRootAttributes(XmlNode* root) {
    bool block = blockHitTest_;
    root->ReadBool("block_hit_test", block, blockHitTest_);
    bool mouse = block;
    root->ReadBool("block_mouse", mouse, block);
    blockHitTest_ = mouse;
    CV50::TColor32 color;
    Context context;
    ReadColor(*root, &context, "color", color, CV50::TColor32());
    backgroundColor_ = color.Get();
}

void Layer::SetSize(int32_t width, int32_t height, Sprite* background) {
    width_ = width;
    height_ = height;
    background_ = background;
    UpdateScale();
}

void Layer::UpdateScale() {
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    GetDisplaySize(&displayWidth, &displayHeight);
    // While either size is unknown both scales are 1, which keeps the divisions below from
    // dividing by zero.
    if (displayWidth <= 0 || displayHeight <= 0 || width_ <= 0 || height_ <= 0) {
        layerPerDisplay_.Set(1.0f, 1.0f);
        displayPerLayer_.Set(1.0f, 1.0f);
        return;
    }
    // The two scales are reciprocal. A layer 800 wide on a display 1600 wide has 0.5 layer units
    // per display pixel and 2 display pixels per layer unit.
    layerPerDisplay_.Set(float(width_) / float(displayWidth), float(height_) / float(displayHeight));
    displayPerLayer_.Set(float(displayWidth) / float(width_), float(displayHeight) / float(height_));
}

// An unknown name gives the default sprite, or null if there is none, so a non-null result does
// not prove that the name exists.
Sprite* Layer::FindSprite(std::string_view name) const {
    auto it = byName_.find(name);
    return it != byName_.end() ? it->second : defaultSprite_;
}

// Puts the sprite on top of the drawing order and hands it to the layer, which deletes it in the
// end. A second sprite of the same name takes over the name; the first is still drawn but no
// longer found by it.
void Layer::AppendSprite(Sprite* sprite) {
    if (!sprite->GetName().empty()) byName_[sprite->GetName()] = sprite;
    drawList_.push_back(sprite);
}

void Layer::AddSprite(Sprite* sprite, Sprite* after) {
    if (!sprite->GetName().empty()) byName_[sprite->GetName()] = sprite;
    auto it = std::find(drawList_.begin(), drawList_.end(), after);
    // Goes directly above the given sprite, or on top of all when that sprite is null or not in
    // this layer.
    drawList_.insert(it == drawList_.end() ? it : it + 1, sprite);
}

// Takes the sprite out of the layer without deleting it, so the caller is responsible for it
// afterwards. False means it was not in the draw list and nothing changed.
bool Layer::RemoveSprite(Sprite* sprite) {
    auto it = std::find(drawList_.begin(), drawList_.end(), sprite);
    if (it == drawList_.end()) return false;
    drawList_.erase(it);
    if (!sprite->GetName().empty()) {
        auto named = byName_.find(sprite->GetName());
        // The entry is erased only if it is this sprite's; another sprite may have taken the name
        // since.
        if (named != byName_.end() && named->second == sprite) {
            byName_.erase(named);
        } else if (named == byName_.end()) {
            // The present name has no entry, so the sprite may be filed under a different one. The
            // map is searched by pointer to avoid leaving an entry for a sprite that is about to
            // go.
            auto any = std::find_if(byName_.begin(), byName_.end(), [&](const auto& e) { return e.second == sprite; });
            if (any != byName_.end()) byName_.erase(any);
        }
    }
    return true;
}

// The old entry is found through the sprite's present name, so SetName has to come last. An empty
// new name leaves the sprite in the draw list but not findable by name.
void Layer::RenameSprite(Sprite* sprite, const std::string& newName) {
    auto named = byName_.find(sprite->GetName());
    if (named != byName_.end() && named->second == sprite) byName_.erase(named);
    if (!newName.empty()) byName_[newName] = sprite;
    sprite->SetName(newName);
}

void Layer::SetAllSpritesVisible(bool visible) {
    // Starts at index 1: the first sprite of the draw list, drawn beneath the others, keeps its
    // visibility.
    for (size_t i = 1; i < drawList_.size(); ++i) drawList_[i]->SetVisible(visible);
}

void Layer::SetAllSpritesEnabled(bool enabled) {
    // Goes through the name map, so it reaches the sprites that can be found by name.
    for (auto& [name, sprite] : byName_) sprite->SetEnabled(enabled);
}

bool Layer::AnySpriteEnabled() const {
    return std::any_of(drawList_.begin(), drawList_.end(), [](Sprite* s) { return s->IsEnabled(); });
}

void Layer::SetFlag(std::string_view flag) {
    if (!HasFlag(flag)) flags_.emplace(flag);
}

void Layer::ClearFlag(std::string_view flag) {
    if (auto it = flags_.find(flag); it != flags_.end()) flags_.erase(it);
}

bool Layer::HasFlag(std::string_view flag) const { return flags_.find(flag) != flags_.end(); }

// Returns whether the state changed; setting the same state again runs no list and fires no event.
// visible_ is set before the shown or hidden list runs, so the list's actions see the new state.
bool Layer::SetVisible(bool visible) {
    if (visible_ == visible) return false;
    visible_ = visible;
    if (const SharedPtr<ActionList>& list = visible_ ? shownList_ : hiddenList_) {
        ActionList::Run(list, Context(this, nullptr));
    }
    if (!visible_) {
        // Not drawn any more: hit tests that go straight to a sprite (drops,
        // if_sprite_over) must not find it where it was last drawn.
        for (Sprite* sprite : drawList_) sprite->ClearDrawnTransform();
    }
    EventUpdateItemList::Fire(EventUpdateItemListArgListType(0));
    return true;
}

void Layer::SetSolveDisplay(Sprite* display, bool fromZero, std::string_view /*name*/) {
    secondaryDisplay_ = display;
    secondaryFromZero_ = fromZero;
}

void Layer::SetPrimarySolveDisplay(Sprite* display, bool fromZero) {
    primaryDisplay_ = display;
    primaryFromZero_ = fromZero;
}

// fromZero is filled in even when the display sprite is gone and null is returned.
Sprite* Layer::GetPrimarySolveDisplay(bool* fromZero) const {
    if (fromZero) *fromZero = primaryFromZero_;
    return primaryDisplay_.Get();
}

Sprite* Layer::GetSecondarySolveDisplay(bool* fromZero) const {
    if (fromZero) *fromZero = secondaryFromZero_;
    return secondaryDisplay_.Get();
}

void Layer::SetActionList(const std::string& name, SharedPtr<ActionList> list) { actionLists_[name] = std::move(list); }

// The pointer leads into the map and is meant for immediate use; FindActionList returns a shared
// copy for keeping. Null means the name is not declared here.
const SharedPtr<ActionList>* Layer::FindActionListEntry(std::string_view name) const {
    auto it = actionLists_.find(name);
    return it != actionLists_.end() ? &it->second : nullptr;
}

SharedPtr<ActionList> Layer::FindActionList(std::string_view name) const {
    const SharedPtr<ActionList>* found = FindActionListEntry(name);
    return found ? *found : SharedPtr<ActionList>::Empty();
}

void Layer::DeclareActionSet(const std::string& name, SharedPtr<ActionSet> set) { actionSets_[name] = std::move(set); }

const SharedPtr<ActionSet>* Layer::FindActionSetEntry(std::string_view name) const {
    auto it = actionSets_.find(name);
    return it != actionSets_.end() ? &it->second : nullptr;
}

SharedPtr<ActionSet> Layer::FindActionSet(std::string_view name) const {
    const SharedPtr<ActionSet>* found = FindActionSetEntry(name);
    return found ? *found : SharedPtr<ActionSet>::Empty();
}

void Layer::DeclareActionSequence(const std::string& name, SharedPtr<ActionSequence> sequence) {
    actionSequences_[name] = std::move(sequence);
}

const SharedPtr<ActionSequence>* Layer::FindActionSequenceEntry(std::string_view name) const {
    auto it = actionSequences_.find(name);
    return it != actionSequences_.end() ? &it->second : nullptr;
}

SharedPtr<ActionSequence> Layer::FindActionSequence(std::string_view name) const {
    const SharedPtr<ActionSequence>* found = FindActionSequenceEntry(name);
    return found ? *found : SharedPtr<ActionSequence>::Empty();
}

void Layer::SetActionSet(SharedPtr<ActionSet> set) {
    actionSet_ = std::move(set);
    // Comes after the assignment, so that whatever the pointers look up is the new set.
    NotifyPointersOfLayer(this);
}

bool Layer::TriggerActionSet(std::string_view cursorMode, const PointerEvent* event, const Context* context,
                             uint32_t elapsed, uint32_t count) {
    // Held for the call: a true list may replace the layer's set (or delete the layer).
    SharedPtr<ActionSet> set = actionSet_;
    return set && set->Trigger(cursorMode, event, context, elapsed, count);
}

SharedPtr<ActionSet> FindActionSetInLayers(std::string_view name, Layer* start, Layer** outLayer) {
    return FindInLayers<ActionSetKind>(name, start, outLayer);
}

SharedPtr<ActionSet> FindActionSetInResidentLayers(std::string_view name, Layer** outLayer) {
    return FindInResidentLayers<ActionSetKind>(name, outLayer);
}

SharedPtr<ActionSequence> FindActionSequenceInLayers(std::string_view name, Layer* start, Layer** outLayer) {
    return FindInLayers<ActionSequenceKind>(name, start, outLayer);
}

SharedPtr<ActionSequence> FindActionSequenceInResidentLayers(std::string_view name, Layer** outLayer) {
    return FindInResidentLayers<ActionSequenceKind>(name, outLayer);
}

SharedPtr<ActionList> FindActionListInLayers(std::string_view name, Layer* start, Layer** outLayer) {
    return FindInLayers<ActionListKind>(name, start, outLayer);
}

SharedPtr<ActionList> FindActionListInResidentLayers(std::string_view name, Layer** outLayer) {
    return FindInResidentLayers<ActionListKind>(name, outLayer);
}

// Runs in up to two passes. If the load list finishes at once, the start list follows in the same
// call; otherwise its completion callback calls OnLoaded again, which finds no load list left and
// goes on to the start list.
void Layer::OnLoaded() {
    if (!loadListName_.empty()) {
        // A reference as lists are named elsewhere: "name", "layer:name", ":name", "sprite~name".
        loadList_ = ActionListRef(loadListName_, false).Resolve(Context(this, nullptr));
        loadListName_.clear();
    }
    if (loadList_) {
        // The list is moved out of the member before it runs, so a second OnLoaded cannot start it
        // again. The start list below is taken the same way and so runs once.
        SharedPtr<ActionList> list = std::move(loadList_);
        loadList_.Reset();
        // The load list can finish long after this call, when the layer may have been deleted; the
        // weak handle then gives null and the callback does nothing.
        WeakHandle<Layer> self(this);
        const bool finished =
            ActionList::Run(list, Context(this, nullptr), [self](const SharedPtr<ActionList>&, Context, void*) {
                if (Layer* layer = self.Get()) layer->OnLoaded();
            });
        if (!finished) return;
    }
    if (startList_) {
        SharedPtr<ActionList> list = std::move(startList_);
        startList_.Reset();
        ActionList::Run(list, Context(this, nullptr));
    }
}

// Does one step per call and returns true as long as more are needed. The order is the layer file,
// then parsing and sprite loading over as many calls as they take, then the edit file. A request
// that cannot be made ends the preload early instead of failing.
bool Layer::PreloadStep() {
    switch (preloadState_) {
        case kPreloadLayerFile:
            request_ = RequestFile(GetLayerFilePath(), &AllocateFileBuffer, kExtraBytes, kAlignment);
            preloadState_ = request_ ? kPreloadParse : kPreloadDone;
            break;
        case kPreloadParse:
            // False means that every sprite has finished loading, so the edit file is requested
            // only then.
            if (!ParseLayerFile()) {
                request_ = RequestOptionalFile(GetEditFilePath(), &AllocateFileBuffer, kExtraBytes, kAlignment);
                preloadState_ = request_ ? kPreloadEdit : kPreloadDone;
            }
            break;
        case kPreloadEdit:
            if (!ApplyEditFile()) preloadState_ = kPreloadDone;
            break;
        default: break;
    }
    return preloadState_ != kPreloadDone;
}

XmlNode* Layer::TakeDocument(const CV50::TString& path, XmlDocumentId* document) {
    void* raw = nullptr;
    char* data = nullptr;
    uint32_t size = 0;
    FileRequestId request = request_;
    // The request is used up by the poll below; clearing the member first keeps the destructor
    // from cancelling it later.
    request_ = 0;
    // A request that failed or a file that does not parse counts as missing.
    if (PollFileRequest(request, &raw, &data, &size) != kFileDelivered) return nullptr;
    return ParseXmlFile(path.CStr(), raw, data, size, document);
}

// The first call reads the file and creates the sprites; later calls only step their loading.
// parsed_ is set before the file is looked at, so a missing file is not tried again.
bool Layer::ParseLayerFile() {
    if (parsed_) return LoadSprites();
    parsed_ = true;
    XmlDocumentId document = 0;
    XmlNode* root = TakeDocument(GetLayerFilePath(), &document);
    if (!root) return LoadSprites();
    root->ReadUInt("version", fileVersion_, 1);
    root->ReadBool("block_hit_test", blockHitTest_, false);
    clock_ = orvel::GetClock(CV50::TString(root->GetAttributeOr("clock", "")));
    size_t count = 0;
    for (XmlNode* child = root->FirstChild(); child; child = child->NextSibling()) ++count;
    // The count spares the list from growing during the loop and leaves room for five sprites
    // added later.
    drawList_.reserve(count + 5);
    for (XmlNode* child = root->FirstChild(); child; child = child->NextSibling()) {
        Sprite* sprite = CreateSprite(this, child, child->GetAttributeOr("name", ""));
        // Document order becomes drawing order, so the first element lies undermost. An element
        // that yields no sprite is skipped.
        if (sprite) AppendSprite(sprite);
    }
    // The nodes belong to the document, so it is released only after the last sprite has been
    // created from them.
    if (document) ReleaseXmlDocument(document);
    return LoadSprites();
}

bool Layer::LoadSprites() {
    bool loading = false;
    // LoadStep stands to the left of the || so that it is called for every sprite. The other way
    // round, the first sprite still loading would keep those after it from advancing in this pass.
    for (Sprite* sprite : drawList_) loading = sprite->LoadStep() || loading;
    // An animated background (a restored state, a set_background before the
    // layer finished) loads its definition and frame image with the sprites.
    if (IsBackgroundLoading()) loading = StepBackgroundLoad() || loading;
    if (!loading) {
        // Waits until nothing is loading any more, so the hit shapes are built from complete
        // sprites.
        for (Sprite* sprite : drawList_) sprite->RebuildHitShapeFiltered();
    }
    return loading;
}

bool Layer::ApplyEditFile() {
    XmlDocumentId document = 0;
    XmlNode* root = TakeDocument(GetEditFilePath(), &document);
    if (!root) return false;
    for (XmlNode* entry = root->FirstChild(); entry; entry = entry->NextSibling()) {
        Sprite* sprite = FindSprite(entry->GetAttributeOr("name", ""));
        if (!sprite) continue;
        for (XmlNode* point = entry->FirstChild(); point; point = point->NextSibling()) {
            IntPoint p;
            point->ReadInt("x", p.x, 0);
            point->ReadInt("y", p.y, 0);
            sprite->AddEditPoint(p);
        }
    }
    if (document) ReleaseXmlDocument(document);
    // Also false after success: the edit file takes a single step, and PreloadStep moves on to
    // done.
    return false;
}

void Layer::Update() {
    // True means the layer is still loading, and its sprites are not updated until that ends.
    if (LoadStep()) return;
    SetLayerBeingUpdated(this);
    if (ParticleField* field = GetParticleField()) field->Update();
    // The loop holds iterators into drawList_, so the list must not change while it runs.
    for (Sprite* sprite : drawList_) sprite->Update();
}

// False means only that the layer is still loading; a hidden layer or one without a size returns
// true without drawing. From back to front come the sprites redirected beneath this layer, the
// background colour, the layer's own sprites, the sprites redirected above it and the foreground
// colour.
bool Layer::Draw() {
    if (IsLoading()) return false;
    if (!visible_) return true;
    if (width_ == 0 || height_ == 0) {
        // The background gives a layer its size. Without one the layer draws
        // nothing and takes no clicks, which would show only as a black screen.
        if (!drawList_.empty() && !warnedNoSize_) {
            DebugLog(
                FormatArgs("Warning: layer %s has no background: it has no size, so it draws nothing "
                           "and takes no clicks",
                           name_.c_str()));
            warnedNoSize_ = true;
        }
        return true;
    }
    DrawRedirectedSprites(false);
    // Has to follow the redirected sprites, which leave the tint of their own layers in force.
    SetGlobalTint(tintColor_);
    // The fill reaches 10 units past each edge: a layer 800 wide is filled from -10 to 810.
    const IntRect fillRect{-10, width_ + 10, -10, height_ + 10};
    // Each fill sets this layer's projection: whatever drew before (a
    // background page, another layer) may have left its own in force.
    if (HasAlpha(backgroundColor_)) {
        SetOrthoProjection(float(width_), float(height_));
        FillColorRect(fillRect, backgroundColor_);
    }
    for (Sprite* sprite : drawList_) {
        // The layer it is redirected to draws it; drawing it here as well would show it twice.
        if (HasSpriteDrawRedirect(sprite)) continue;
        // Set again for each sprite, so that none depends on the projection the one before it left
        // behind.
        SetOrthoProjection(float(width_), float(height_));
        sprite->Draw();
    }
    SetGlobalTint(0xFFFFFFFFu);
    DrawRedirectedSprites(true);
    // The redirected sprites may have set another layer's tint. Resetting it keeps the foreground
    // colour unchanged and passes no tint on to whatever draws next.
    SetGlobalTint(0xFFFFFFFFu);
    if (HasAlpha(foregroundColor_)) {
        SetOrthoProjection(float(width_), float(height_));
        FillColorRect(fillRect, foregroundColor_);
    }
    return true;
}

// Writes to out how far the point lies from the sprite, in this layer's units, and returns value
// untouched. A point from another layer is converted first: x 100 with a scale of 2 becomes 200,
// and a sprite at 150 gives 50. A null pointLayer means the point is already in this layer's
// units.
int32_t Layer::OffsetFromSprite(const Sprite* sprite, FloatPoint point, const Layer* pointLayer, int32_t value,
                                FloatPoint& out) {
    if (pointLayer && pointLayer != this) {
        const FloatPoint scale = ScaleBetweenLayers(*pointLayer, *this);
        point.Set(point.x * scale.x, point.y * scale.y);
    }
    const FloatPoint position = sprite ? sprite->GetPosition() : FloatPoint();
    out.Set(point.x - position.x, point.y - position.y);
    return value;
}

// Asks in the reverse of the drawing order, so the sprite seen on top is hit first. A hidden layer
// neither hits nor blocks.
bool Layer::GetSpriteAt(std::string_view cursorMode, FloatPoint point, Sprite*& outSprite) {
    outSprite = nullptr;
    if (!visible_) return false;
    if (HitRedirectedSprites(cursorMode, point, true, outSprite)) return true;
    for (auto it = drawList_.rbegin(); it != drawList_.rend(); ++it) {
        if (HasSpriteDrawRedirect(*it)) continue;
        if ((*it)->FindHit(cursorMode, point, outSprite)) return true;
    }
    if (HitRedirectedSprites(cursorMode, point, false, outSprite)) return true;
    // With no sprite hit, true still tells the caller that this layer takes the point and the
    // layers beneath should not get it.
    return blockHitTest_;
}

FloatPoint ToLayerUnits(FloatPoint point, const Layer& layer) {
    FloatPoint scale = layer.GetLayerPerDisplay();
    return FloatPoint(point.x * scale.x, point.y * scale.y);
}

// Goes through display pixels: out of the first layer's units, then into the second's. With 2
// pixels per unit in the first and 0.25 units per pixel in the second the factor is 0.5, so 100
// becomes 50.
FloatPoint ScaleBetweenLayers(const Layer& from, const Layer& to) {
    return FloatPoint(from.GetDisplayPerLayer().x * to.GetLayerPerDisplay().x,
                      from.GetDisplayPerLayer().y * to.GetLayerPerDisplay().y);
}

// ---- redirected sprites ----

void Layer::DrawRedirectedSprites(bool over) {
    Layer* previous = nullptr;
    ForEachSpriteRedirectedTo(this, over, [&previous](Sprite* sprite, Layer* own) {
        // Each sprite is drawn with its own layer's size and tint. These are set only when the
        // owning layer changes, so a run of sprites from one layer shares them. The last tint
        // stays in force, and Draw resets it.
        if (own != previous) {
            int32_t width = 0;
            int32_t height = 0;
            own->GetSize(width, height);
            SetOrthoProjection(float(width), float(height));
            SetGlobalTint(own->GetTintColor());
            previous = own;
        }
        sprite->Draw();
        // Returning false lets the walk go on to the next sprite, so all of them are drawn.
        return false;
    });
}

bool Layer::HitRedirectedSprites(std::string_view cursorMode, FloatPoint point, bool over, Sprite*& outSprite) {
    return ForEachSpriteRedirectedTo(this, over, [&](Sprite* sprite, Layer* own) {
        FloatPoint local = point;
        if (own != this) {
            // The point arrives in this layer's units, but a redirected sprite is still positioned
            // in those of its own layer.
            FloatPoint scale = ScaleBetweenLayers(*this, *own);
            local.Set(point.x * scale.x, point.y * scale.y);
        }
        // A hit returns true, which ends the walk and becomes the result of the whole test.
        return sprite->FindHit(cursorMode, local, outSprite);
    });
}

}  // namespace orvel
