// Credits files from hostile bytes: the input is parsed as a credits roll's
// file on a screen with its four template strings, and every line is shown
// (cloning the templates) until the roll runs out, twice over with a start in
// between; then the screen, its clones and the roll go.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/actions/actionlist.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/state/screen.h"
#include "framework/scene/stringsprite.h"
#include "framework/state/screenitems/creditsroll.h"

using namespace orvel;

namespace {

constexpr char kElement[] =
    "<credits_roll path=\"fuzz/none.txt\" center_section=\"cs\" center_name=\"cn\" side_section=\"ss\""
    " side_name=\"sn\" left_actions=\"l\" center_actions=\"c\" right_actions=\"r\"/>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* screen = new Screen("credits", false);
    for (const char* name : {"cs", "cn", "ss", "sn"}) {
        auto* text = new sprites::String(screen, nullptr, nullptr);
        text->SetName(name);
        screen->AppendSprite(text);
    }
    std::string xml(kElement);
    XmlDocumentId id = 0;
    XmlNode* element = ParseXmlDocument("credits", nullptr, xml.data(), uint32_t(xml.size()), false, &id);
    if (!element) __builtin_trap();
    screenitems::CreditsRoll* roll = screenitems::CreditsRoll::Create(element, screen);
    ReleaseXmlDocument(id);
    if (!roll) __builtin_trap();
    roll->LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
    const size_t lines = roll->GetLines().size();
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i <= lines; ++i) roll->ShowLine();
        if (roll->GetCurrentLine() != lines) __builtin_trap();
        roll->Start();
    }
    EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(screen));
    if (screenitems::CreditsRoll::LiveCount() != 0) __builtin_trap();
    delete screen;
    StopAllActionRuns();
    return 0;
}
