#pragma once
// The action library's scene tests: the timed reference scene (a frame is two
// ticks) with screens built from definition texts, sprite sets named by their
// members, and a case's list run with a trace of the branch it took.

#include <initializer_list>
#include <string>

#include "framework/state/screen.h"
#include "framework/scene/spriteset.h"
#include "tests/framework/library/timedfixture.h"

namespace orvel {

class LibraryTest : public TimedTest {
protected:
    // A screen of the definition's sprites, pushed on the stack.
    static Screen* PushScreen(const std::string& name, const std::string& definition = "<d/>") {
        Screen* screen = BuildLayer<Screen>(name, definition);
        PushLayer(screen);
        return screen;
    }
    // A set of the screen's named sprites, in that order.
    static SpriteSet* MakeSet(Screen* screen, const std::string& name, std::initializer_list<const char*> members) {
        SpriteSet* set = screen->CreateSpriteSet(name);
        for (const char* member : members) set->Add(screen, screen->FindSprite(member));
        return set;
    }
    // <true> traces "t", <false> "f": the branch the condition took, "" for none.
    static std::string Branch(const std::string& condition, const Context& context) {
        const std::string open = condition.substr(0, condition.size() - 2);
        SharedPtr<ActionList> list =
            List("<l>" + open + R"(><true><test_trace id="t"/></true><false><test_trace id="f"/></false></)" +
                 condition.substr(1, condition.find_first_of(" />") - 1) + "></l>");
        ActionList::Run(list, context);
        return TakeTestTrace();
    }
};

}  // namespace orvel
