/*
 * Builds a ProfileDisplay from one XML element in a single call. Each child binds a profile value
 * to a sprite, the attributes supply the action lists, and a first refresh then puts it all on
 * show. The loader's cell only remembers the pointer, as the display deletes itself with its
 * layer.
 */
#include "framework/state/screenitems/profileslot.h"

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/profiledisplay.h"

namespace orvel::screenitems {

namespace {

SharedPtr<ActionList> ResolveList(XmlNode* element, const char* attribute, const Context& context) {
    return ActionListRef(element->GetAttributeOr(attribute, ""), false).Resolve(context);
}

}  // namespace

bool CreateProfileDisplay(XmlNode* element, Layer* screen, LayerLoaderBase&, void** slot) {
    // A filled cell means the display already exists, so a repeated call must not make a second
    // one.
    if (*slot) return false;
    auto* display = new ProfileDisplay(screen, ProfileSelector::Parse(element->GetAttributeOr("slot", ""), true));
    *slot = display;
    const Context context(screen, nullptr);
    // A child naming no value, or whose sprite is missing or of another kind, is left out.
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        // The child's tag is the key into the value table, and the value found decides which type
        // of sprite the reference may yield.
        const ProfileValue* value = FindProfileValue(child->GetName());
        if (!value) continue;
        Sprite* sprite = ObjectRef(child->GetAttributeOr("sprite", ""), value->spriteType).ResolveTyped(context);
        if (sprite) display->AddBinding(child->GetName(), sprite, child);
    }
    display->SetValidActions(ResolveList(element, "valid_actions", context));
    display->SetInvalidActions(ResolveList(element, "invalid_actions", context));
    display->SetActiveActions(ResolveList(element, "active_actions", context));
    display->SetSelectedActions(ResolveList(element, "selected_actions", context));
    // Must come last: it fills the bindings and may run one of the lists set just above.
    display->Refresh();
    return false;
}

}  // namespace orvel::screenitems
