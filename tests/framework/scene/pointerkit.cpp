/*
 * Backs the test kit with an action that logs the layer and sprite it runs for, plus helpers that
 * build sprites and action sets and step time. The nested table and the current time live in
 * file-level variables, so a test sets them before an action or a frame step reads them. An action
 * can call back into the table or delete its own sprite, which lets a test change state in the
 * middle of a delivery.
 */
#include "tests/framework/scene/pointerkit.h"

#include <cstdio>

#include "framework/actions/action.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"
#include "framework/behaviours/gesture.h"
#include "tests/framework/actions/testactions.h"
#include "tests/framework/core/xmltestutil.h"

namespace orvel::test {

namespace {

uint32_t gNow = 0;
TriggerTable* gNestedTable = nullptr;

uint32_t TestNow() { return gNow; }

class CtxAction : public Action {
public:
    explicit CtxAction(XmlNode* e) : id_(e->GetAttributeOr("id", "")), what_(e->GetAttributeOr("do", "trace")) {}
    int Execute(const Context* context, void**) override {
        Layer* layer = context->GetLayer();
        Sprite* sprite = context->GetSprite();
        TestTrace().push_back(id_ + ":" + (layer ? layer->GetName() : "-") + "/" + (sprite ? sprite->GetName() : "-"));
        // The trace entry is already written here, so entries of a nested delivery come after it
        // and the sprite's name was read before any delete. With no nested table set, the first
        // three choices add nothing more.
        if (what_ == "deliver" && gNestedTable) {
            gNestedTable->Deliver("", ClickId(), 0.0f, 0.0f, -1, 1);
        } else if (what_ == "cancel" && gNestedTable) {
            gNestedTable->Cancel(false);
        } else if (what_ == "clear" && gNestedTable) {
            gNestedTable->Clear();
        } else if (what_ == "destroy" && sprite) {
            if (sprite->GetLayer()) sprite->GetLayer()->RemoveSprite(sprite);
            delete sprite;
        }
        return kActionDone;
    }
    void Stop(const Context*, void**) override {}

private:
    std::string id_;
    std::string what_;
};

// The initializer does the registration at program start, before a test parses XML that uses the
// name.
const int gRegistered = RegisterAction("test_ctx", &CreateActionOf<CtxAction>);

}  // namespace

int32_t RectSprite::PrepareDraw(SpriteDrawData&, FloatPoint&) {
    float w = 0.0f, h = 0.0f;
    GetProjectionSize(&w, &h);
    char text[128];
    std::snprintf(text, sizeof(text), "%g,%g in %gx%g glow %08X", GetPosition().x, GetPosition().y, w, h,
                  GetGlowColor());
    draws.emplace_back(text);
    return 0;
}

RectSprite* AddRect(Layer* layer, const std::string& name, IntRect rect) {
    auto* sprite = new RectSprite(rect);
    sprite->SetName(name);
    sprite->SetLayer(layer);
    layer->AppendSprite(sprite);
    return sprite;
}

SharedPtr<ActionSet> MakeSet(const std::string& xml, const Context& context) {
    XmlDocumentId id = 0;
    XmlNode* root = ParseText(xml, &id);
    if (!root) return SharedPtr<ActionSet>();
    // The set has to be built before the release, because root points into the document.
    SharedPtr<ActionSet> set = ActionSet::Create(root, context);
    ReleaseXmlDocument(id);
    return set;
}

void SetFrameNow(uint32_t ms) {
    gNow = ms + 1;  // 0 would not start the frame clock
    UpdateFrameDelta();
}

void UseTestFrameClock(bool on) {
    ResetFrameTime();
    SetFrameworkTimeSource(on ? &TestNow : nullptr);
    if (on) {
        // The two steps put the clock at 1 and then at 1001, 1000 ms apart.
        SetFrameNow(0);
        // Frame time 0 reads as "no start time" to the tables.
        SetFrameNow(1000);
    }
}

void SetNestedTable(TriggerTable* table) { gNestedTable = table; }
int32_t ClickId() { return FindGestureId("click"); }

}  // namespace orvel::test
