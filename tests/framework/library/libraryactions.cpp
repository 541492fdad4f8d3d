// Test actions of the library's suites:
//   test_who                 traces the context sprite's name ("-" without one)
//   test_kill sprite=name    takes the context layer's sprite of that name out and deletes it
#include <string>

#include "framework/actions/action.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/sprite.h"
#include "tests/framework/actions/testactions.h"

namespace orvel {
namespace {

class TestWho : public Action {
public:
    explicit TestWho(XmlNode*) {}
    int Execute(const Context* context, void**) override {
        Sprite* sprite = context ? context->GetSprite() : nullptr;
        TestTrace().push_back(sprite ? sprite->GetName() : "-");
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}
};

class TestKill : public Action {
public:
    explicit TestKill(XmlNode* element) : name_(element->GetAttributeOr("sprite", "")) {}
    int Execute(const Context* context, void**) override {
        Layer* layer = context ? context->GetLayer() : nullptr;
        if (Sprite* sprite = layer ? layer->FindSprite(name_) : nullptr) {
            layer->RemoveSprite(sprite);
            delete sprite;
        }
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}

private:
    std::string name_;
};

const bool gRegistered = [] {
    RegisterAction("test_who", &CreateActionOf<TestWho>);
    RegisterAction("test_kill", &CreateActionOf<TestKill>);
    return true;
}();

}  // namespace
}  // namespace orvel
