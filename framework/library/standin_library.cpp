#include "framework/library/standin_library.h"

#include "engine/foundation/log.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/gamedata.h"
#include "framework/scene/sprite.h"

namespace orvel::actions {

SetNextScreen::SetNextScreen(XmlNode* /*element*/) {}

int SetNextScreen::Execute(const Context* /*context*/, void** /*state*/) {
    EventSetNextScreen::Post(EventSetNextScreenArgListType(0));
    return kActionDone;
}

Action* PlayScreenSequence::Create(XmlNode* element) {
    const char* name = element->GetAttribute("name");
    if (!name) {
        CV50::DebugLog(CV50::FormatArgs("Warning: play_screen_sequence without a name"));
        return nullptr;
    }
    return new PlayScreenSequence(name);
}

int PlayScreenSequence::Execute(const Context* context, void** /*state*/) {
    const CV50::TString name = EvaluateValueString(name_.c_str(), context);
    GameData::Instance()->PlayScreenSequence(std::string(name.View()));
    return kActionDone;
}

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

const int gSetNextScreen = RegisterAction("set_next_screen", &CreateActionOf<SetNextScreen>);
const int gPlayScreenSequence = RegisterAction("play_screen_sequence", &PlayScreenSequence::Create);
const int gShow = RegisterAction("show", &CreateShow);
const int gHide = RegisterAction("hide", &CreateHide);

}  // namespace
}  // namespace orvel::actions
