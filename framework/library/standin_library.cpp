#include "framework/library/standin_library.h"

#include "framework/actions/referencestring.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"

namespace orvel::actions {

Show::Show(XmlNode* element, bool show) : sprite_(element->GetAttributeOr("sprite", "")), show_(show) {}

int Show::Execute(const Context* context, void** /*state*/) {
    if (Sprite* sprite = context != nullptr ? sprite_.Resolve(*context) : nullptr) {
        sprite->SetVisible(show_);
        if (!show_) sprite->ClearPendingMovement();
    }
    return kActionDone;
}

namespace {

Action* CreateShow(XmlNode* element) { return new Show(element, true); }
Action* CreateHide(XmlNode* element) { return new Show(element, false); }

const int gShow = RegisterAction("show", &CreateShow);
const int gHide = RegisterAction("hide", &CreateHide);

}  // namespace
}  // namespace orvel::actions
