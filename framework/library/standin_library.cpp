#include "framework/library/standin_library.h"

#include "engine/foundation/log.h"
#include "framework/actions/referencestring.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/gamedata.h"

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

namespace {

const int gSetNextScreen = RegisterAction("set_next_screen", &CreateActionOf<SetNextScreen>);
const int gPlayScreenSequence = RegisterAction("play_screen_sequence", &PlayScreenSequence::Create);

}  // namespace
}  // namespace orvel::actions
