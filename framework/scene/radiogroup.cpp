/*
 * Builds a group of buttons from an element's children and moves one selection among them, running
 * the deactivate list for the old button and the activate list for the new one. These lists may
 * destroy sprites, layers or the group itself, so weak handles are held across the runs and tested
 * before members are used again. The action group and popup menu handlers only write links on the
 * sprites they find and keep nothing. A group deletes itself when its screen is destroyed.
 */
#include "framework/scene/radiogroup.h"

#include <string>

#include "engine/foundation/log.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;

namespace screenitems {

namespace {

size_t gLiveGroups = 0;

SharedPtr<ActionList> ResolveList(XmlNode* element, const char* attribute, const Context& context) {
    // A missing attribute is read as empty text. RunList passes over a list that comes out null.
    return ActionListRef(element->GetAttributeOr(attribute, ""), true).Resolve(context);
}

void RunList(const SharedPtr<ActionList>& list, const Context& context) {
    if (list) ActionList::Run(SharedPtr<ActionList>(list), context);
}

// The member a child's name names, or null with a warning.
Sprite* ResolveMember(XmlNode* child, const Context& context, const char* item, Layer** outLayer) {
    const char* name = child->GetAttributeOr("name", "");
    Sprite* sprite = ObjectRef(name).Resolve(context, outLayer);
    if (!sprite) {
        Layer* screen = context.GetLayer();
        DebugLog(
            FormatArgs("Warning: %s in %s finds no sprite %s", item, screen ? screen->GetName().c_str() : "", name));
    }
    return sprite;
}

}  // namespace

size_t RadioGroup::LiveCount() { return gLiveGroups; }

RadioGroup::RadioGroup(XmlNode* element, Layer* screen)
    : screen_(screen), layerConnection_(this, &RadioGroup::OnDestroyingLayer) {
    ++gLiveGroups;
    const Context context(screen, nullptr);
    activate_ = ResolveList(element, "activate", context);
    deactivate_ = ResolveList(element, "deactivate", context);
    const char* stopText = element->GetAttributeOr("stop_layer", "");
    // Resolved only when given, because an empty layer reference means the context's own layer,
    // which would make the screen the stop. With no stop the walk may use every layer up to the
    // top.
    Layer* stop = *stopText ? LayerRef(stopText).Resolve(context) : nullptr;
    const bool layerGroup = element->GetBool("layer_group", false);
    const SharedPtr<ActionList> setup = ResolveList(element, "setup", context);
    const SharedPtr<ActionList> noLayer = ResolveList(element, "no_layer_actions", context);

    // Held weakly because a setup list may destroy the layer that the next button would get.
    WeakHandle<Layer> cursor(layerGroup ? GetBottomLayer() : nullptr);
    WeakHandle<Sprite> first;
    WeakHandle<Layer> firstLayer;
    WeakHandle<RadioGroup> self(this);
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        Layer* layer = nullptr;
        Sprite* button = ResolveMember(child, context, "radio_group", &layer);
        if (!button) continue;
        button->SetRadioGroup(this);
        if (!first.Get()) {
            first = button;
            firstLayer = layer;
        }
        const Context buttonContext(layer, button);
        WeakHandle<Sprite> watched(button);
        if (!layerGroup) {
            // With layers A, B, C from the bottom and C as the stop, the first button takes A's
            // name, the second B's, and the third and later ones run the no-layer list, since the
            // cursor stays at C.
            RunList(setup, buttonContext);
        } else if (Layer* at = cursor.Get(); at && at != stop) {
            // The button takes the layer's name, and the next button the next layer up.
            if (layer) layer->RenameSprite(button, at->GetName());
            // The step up is taken before the list runs, while this layer is still known to be in
            // the stack.
            cursor = WeakHandle<Layer>(GetLayerAbove(at));
            RunList(setup, buttonContext);
        } else {
            RunList(noLayer, buttonContext);
        }
        // A setup list may have ended the screen, and the group with it.
        if (!self.Get()) return;
        // A button joins only after its list has run, so a Select for it from inside that list
        // answers false.
        buttons_.push_back(watched);
    }
    // The first button may be gone by now; then nothing is selected.
    if (element->GetBool("select_first", false) && first.Get()) Select(Context(firstLayer.Get(), first.Get()));
}

RadioGroup::~RadioGroup() {
    --gLiveGroups;
    for (const WeakHandle<Sprite>& button : buttons_) {
        Sprite* sprite = button.Get();
        // The link is cleared only if it still leads here, since a group built later may have
        // taken the button over.
        if (sprite && sprite->GetRadioGroup() == this) sprite->SetRadioGroup(nullptr);
    }
    layerConnection_.Disconnect();
}

bool RadioGroup::Select(const Context& context) {
    Sprite* sprite = context.GetSprite();
    if (!sprite) return false;
    // Tested before anything runs, so a repeated click does not fire the lists again.
    if (sprite == selected_.Get()) return true;
    bool member = false;
    for (const WeakHandle<Sprite>& button : buttons_) member = member || button.Get() == sprite;
    if (!member) return false;
    WeakHandle<Sprite> chosen(sprite);
    WeakHandle<RadioGroup> self(this);
    if (Sprite* old = selected_.Get()) {
        WeakHandle<Sprite> oldHandle(old);
        // The old button is still the selected one while its list runs, so GetSelected answers it
        // there.
        RunList(deactivate_, Context(context.GetLayer(), old));
        if (!self.Get()) return false;
        if (Sprite* still = oldHandle.Get()) still->SetSelected(false);
    }
    // Read again through the handle, because the deactivate list may have destroyed the new
    // button.
    sprite = chosen.Get();
    if (!sprite) return false;
    // The selection is stored before the activate list runs, so the list sees the new state.
    // Nothing touches the group after that run, which may delete it.
    selected_ = chosen;
    sprite->SetSelected(true);
    RunList(activate_, context);
    return true;
}

Sprite* RadioGroup::GetButton(int32_t index) const {
    if (index == -1) return selected_.Get();
    if (index < 0 || size_t(index) >= buttons_.size()) return nullptr;
    return buttons_[size_t(index)].Get();
}

// An index without a living button gives a context with no sprite, and Select answers false. Index
// -1 answers true while a button is selected and changes nothing.
bool RadioGroup::SelectIndex(int32_t index) { return Select(Context(screen_, GetButton(index))); }

void RadioGroup::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    if (args.layer == screen_) delete this;
}

bool CreateRadioGroup(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // A slot that is already filled keeps its group, and the element is not read again.
    if (!*slot) *slot = new RadioGroup(element, screen);
    return false;
}

bool ApplyActionGroup(XmlNode* element, Layer* screen, LayerLoaderBase&, void**) {
    const Context context(screen, nullptr);
    Sprite* key = nullptr;
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        Sprite* member = ResolveMember(child, context, "action_group", nullptr);
        if (!member) continue;
        // The first member found is the key and links to itself too. For children a, b, c where a
        // finds no sprite, both b and c link to b.
        if (!key) key = member;
        member->SetActionGroup(key);
    }
    return false;
}

bool ApplyPopupMenu(XmlNode* element, Layer* screen, LayerLoaderBase&, void**) {
    const Context context(screen, nullptr);
    const char* menuName = element->GetAttributeOr("sprite", "");
    Sprite* menu = ObjectRef(menuName).Resolve(context);
    if (!menu) {
        DebugLog(FormatArgs("Warning: popup_menu in %s finds no sprite %s", screen->GetName().c_str(), menuName));
        return false;
    }
    menu->SetPopupMenu(menu);
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        // A child element called sprite names one sprite; a child with another element name is
        // read as naming a sprite set.
        if (std::string(child->GetName()) == "sprite") {
            if (Sprite* member = ResolveMember(child, context, "popup_menu", nullptr)) member->SetPopupMenu(menu);
            continue;
        }
        SpriteSet* set = SpriteSetRef(child->GetAttributeOr("name", "")).Resolve(context);
        if (!set) {
            DebugLog(FormatArgs("Warning: popup_menu in %s finds no sprite set %s", screen->GetName().c_str(),
                                child->GetAttributeOr("name", "")));
            continue;
        }
        for (uint32_t i = 0; i < set->Count(); ++i) {
            // Entries that have no sprite at the moment are passed over.
            if (Sprite* member = set->EntrySprite(i)) member->SetPopupMenu(menu);
        }
    }
    return false;
}

}  // namespace screenitems

// The link is weak, so it reads null once the group is deleted.
void Sprite::SetRadioGroup(screenitems::RadioGroup* group) { radioGroup_ = WeakHandle<screenitems::RadioGroup>(group); }

}  // namespace orvel
