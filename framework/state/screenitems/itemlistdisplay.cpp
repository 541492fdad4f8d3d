/*
 * Fills a column of text sprites from the item list section and answers whether the view still
 * holds something to find. The constructor gathers the line sprites, the looks and the action
 * lists; nothing is drawn until an update event calls Update, which finds the view layer, writes
 * one entry per line and keeps the outcome in allInViewFound_ and onlyOther_. OnFoundAllInView
 * only reads that outcome, so its answer is as fresh as the last Update. The object lives on the
 * heap and deletes itself when its screen's layer goes.
 */
#include "framework/state/screenitems/itemlistdisplay.h"

#include <string_view>

#include "framework/actions/actionlist.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/itemlist.h"
#include "framework/state/sections.h"
#include "framework/scene/gamedata.h"

namespace orvel::screenitems {

namespace {

size_t gLiveItemListDisplays = 0;

// The display value an item list marks its alternatives with.
constexpr std::string_view kAlternative = "1";

}  // namespace

size_t ItemListDisplay::LiveCount() { return gLiveItemListDisplays; }

ItemListDisplay::ItemListDisplay(XmlNode* element, Layer* screen)
    : screen_(screen),
      updateConnection_(this, &ItemListDisplay::OnUpdate),
      foundConnection_(this, &ItemListDisplay::OnFoundAllInView),
      layerConnection_(this, &ItemListDisplay::OnDestroyingLayer) {
    ++gLiveItemListDisplays;
    const Context context(screen, nullptr);
    const std::string setName = element->GetAttributeOr("sprite_set", "");
    // A named set wins over string children: even when the name finds no set, the children are
    // ignored and the display has no lines.
    if (!setName.empty()) {
        if (SpriteSet* set = screen->FindSpriteSet(setName)) {
            for (uint32_t i = 0; i < set->Count(); ++i) lines_.emplace_back(set->EntrySprite(i));
        }
    }
    static const uint32_t kDefaults[kLookCount] = {0xFF808080u, 0xFF808080u, 0xFF8080FFu, 0xFFFFFFFFu};
    // Both tables follow the order of LookIndex, which indexes looks_; reordering one without the
    // others would mix up the looks.
    static const char* const kLookNames[kLookCount] = {"found_color", "other_layer", "alt_color", "current_layer"};
    for (size_t k = 0; k < kLookCount; ++k) looks_[k].color = kDefaults[k];
    for (XmlNode* child : element->Children()) {
        const std::string_view name = child->GetName();
        if (name == "string" && setName.empty()) {
            lines_.emplace_back(
                ObjectRef(child->GetAttributeOr("name", ""), sprites::String::TypeId()).ResolveTyped(context));
            continue;
        }
        for (size_t k = 0; k < kLookCount; ++k) {
            if (name != kLookNames[k]) continue;
            Look& look = looks_[k];
            // A look child without colour attributes is colour 0, not the default.
            CV50::TColor32 color;
            ReadColor(*child, &context, "color", color, CV50::TColor32::FromRaw(0));
            look.color = color.value;
            // One bit per style, so strike_through with multiline gives 1 + 4 = 5.
            look.style = (child->GetBool("strike_through", false) ? 1u : 0u) |
                         (child->GetBool("underline", false) ? 2u : 0u) |
                         (child->GetBool("multiline", false) ? 4u : 0u) | (child->GetBool("invert", false) ? 8u : 0u);
            look.showFlag = child->GetAttributeOr("show_flag", "");
        }
    }
    // Parallel to lines_: targets_[n] belongs to the entry written on line n.
    targets_.resize(lines_.size());
    count_ = ObjectRef(element->GetAttributeOr("count", ""), sprites::String::TypeId()).ResolveTyped(context);
    noItems_ = ObjectRef(element->GetAttributeOr("no_items", "")).Resolve(context);
    onlyOtherActions_ = ActionListRef(element->GetAttributeOr("only_other_actions", ""), false).Resolve(context);
    hasCurrentActions_ = ActionListRef(element->GetAttributeOr("has_current_actions", ""), false).Resolve(context);
}

ItemListDisplay::~ItemListDisplay() {
    --gLiveItemListDisplays;
    layerConnection_.Disconnect();
    foundConnection_.Disconnect();
    updateConnection_.Disconnect();
}

void ItemListDisplay::Update() {
    profilesections::ItemList* section = GetItemListSection();
    const uint32_t items = section ? section->GetEntryCount() : 0;

    // The view: the topmost visible layer holding an entry of the block.
    Layer* view = nullptr;
    for (Layer* layer = GetTopLayer(); section && layer && !view; layer = GetLayerBelow(layer)) {
        if (layer->IsVisible() && section->CountOnLayer(layer).first > 0) view = layer;
    }

    // With fewer lines than entries, finished entries are skipped to leave room for open ones.
    // With 3 lines and 5 entries of which 0 and 2 are finished, the lines show 1, 3 and 4; with 5
    // lines each entry keeps its own line, finished or not.
    const bool compact = lines_.size() < items;
    uint32_t index = 0;
    uint32_t listed = 0;
    uint32_t inView = 0;
    uint32_t elsewhere = 0;
    profilesections::ItemList::EntryInfo info;
    // Overwrites the shared info, so the loop below queries again before reading it. Without a
    // section items is 0, and the index test in front of the call keeps the null pointer from
    // being used.
    auto allFound = [&](uint32_t i) { return section->GetEntryInfo(i, view, info) && info.found == info.items; };
    for (size_t line = 0; line < lines_.size(); ++line) {
        if (compact) {
            while (index < items && allFound(index)) ++index;
        }
        sprites::String* text = AsString(lines_[line].Get());
        targets_[line] = nullptr;
        if (index < items && section->GetEntryInfo(index, view, info)) {
            ++listed;
            // Counterpart of the DisarmEntry loop below: an entry that had no line in an earlier
            // pass may have one now.
            if (compact) section->RearmEntry(index);
            const bool present = info.firstPending != nullptr;
            if (present) targets_[line] = info.firstPending;
            const Look* look = nullptr;
            std::u16string suffix;
            // The order of the tests sets the priority: finished first, then a pending item in the
            // view, then the alternative mark, and only the rest counts as elsewhere. Alternatives
            // alone therefore cannot make onlyOther true.
            if (info.found == info.items) {
                look = &looks_[kFound];
            } else {
                // With 3 items and 1 found the suffix is " x2"; a single remaining item gets none.
                const uint32_t remaining = info.items - info.found;
                // Unbounded: a long count is never cut.
                if (remaining != 1) suffix = u" x" + Wide(std::to_string(remaining));
                if (present) {
                    look = &looks_[kCurrent];
                    ++inView;
                } else if (info.display == kAlternative) {
                    look = &looks_[kAlt];
                } else {
                    look = &looks_[kOther];
                    ++elsewhere;
                }
            }
            if (text) {
                text->SetKey(CV50::TString(info.text.c_str()));
                text->SetEnabled(present);
                text->SetColor(look->color);
                text->SetStyleFlags(look->style);
                text->SetShowKeyText(look->showFlag.empty() || HasActiveFlag(look->showFlag));
                text->SetText(suffix);
            }
        } else if (text) {
            text->SetKey(CV50::TString());
            text->SetText(u"");
            text->SetEnabled(false);
        }
        ++index;
    }
    // What did not fit cannot be clicked.
    if (compact && !lines_.empty()) {
        // index now stands on the first entry past the last line. A display without lines does not
        // touch the entries.
        for (uint32_t i = index; i < items; ++i) section->DisarmEntry(i);
    }
    if (sprites::String* count = AsString(count_.Get())) {
        const uint32_t done = section ? section->CountFoundEntries() : 0;
        count->SetNumber(items - done, u",", 3, 1);
    }
    if (Sprite* none = noItems_.Get()) none->SetVisible(!lines_.empty() && listed == 0);
    allInViewFound_ = inView == 0 && listed > 0;
    const bool onlyOther = allInViewFound_ && elsewhere > 0;
    // A list runs only when the state flips, not on each update. The new state is stored first, so
    // an Update raised from within the list compares against it and does not start the same list
    // over.
    if (onlyOther != onlyOther_) {
        onlyOther_ = onlyOther;
        const SharedPtr<ActionList>& list = onlyOther ? onlyOtherActions_ : hasCurrentActions_;
        if (list) ActionList::Run(list, Context(screen_, nullptr));
    }
}

void ItemListDisplay::OnUpdate(const EventUpdateItemListArgListType&) { Update(); }

void ItemListDisplay::OnFoundAllInView(const EventFoundAllInViewArgListType& args) {
    // Can only lower the answer: a false set by another listener is left as it is.
    if (!allInViewFound_ && args.answer) *args.answer = false;
}

void ItemListDisplay::OnDestroyingLayer(const EventDestroyingLayerArgListType& args) {
    // Nothing may touch the object after this.
    if (args.layer == screen_) delete this;
}

bool CreateItemListDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // A slot that is already filled keeps its display; the result is false either way.
    if (!*slot) *slot = new ItemListDisplay(element, screen);
    return false;
}

}  // namespace orvel::screenitems
