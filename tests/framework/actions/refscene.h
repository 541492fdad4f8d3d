#pragma once
// The scene of the reference, action-set and sequence tests: layers of a test
// kind (or screens) built from small definition texts (sprites, action lists, action sets
// and sequences, as a definition file declares them), put on the layer stack,
// the topmost slot or the resident layers. Every test ends with the scene
// cleared and the level layer and allow_default_global reset.

#include <string>

#include "../core/xmltestutil.h"
#include "framework/actions/actionsequence.h"
#include "framework/actions/actionset.h"
#include "framework/actions/referencestring.h"
#include "framework/core/clock.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/marker.h"
#include "framework/scene/sprite.h"
#include "runnertest.h"

namespace orvel {

class RefSprite : public Sprite {
public:
    RefSprite(const std::string& name, int32_t type) : type_(type) { SetName(name); }
    int32_t GetTypeId() const override { return type_; }

private:
    int32_t type_;
};

class RefLayer : public Layer {
public:
    RefLayer(const std::string& name, bool hasDataFile) : Layer(name, hasDataFile) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// <sprite name= kind=> (a sprite answering the registered kind's type id;
// children: its own action set), <marker name=> and <flipbook name=> (real
// ones, the flipbook without data, on the default clock),
// <action_list name=>, <action_set name=>, <action_sequence name=>, in document order.
template <typename Kind = RefLayer>
Kind* BuildLayer(const std::string& name, const std::string& definition = "<d/>") {
    auto* layer = new Kind(name, false);
    XmlDocumentId document = 0;
    XmlNode* root = ParseText(definition, &document);
    for (XmlNode* e = root ? root->FirstChild() : nullptr; e; e = e->NextSibling()) {
        const std::string element = e->GetName();
        const std::string itemName = e->GetAttributeOr("name", "");
        if (element == "sprite") {
            auto* sprite = new RefSprite(itemName, GetSpriteKindId(e->GetAttributeOr("kind", "")));
            sprite->SetLayer(layer);
            layer->AppendSprite(sprite);
            if (e->HasChildren()) sprite->SetActionSet(ActionSet::Create(e, Context(layer, sprite)));
        } else if (element == "marker") {
            auto* marker = new sprites::Marker(layer, nullptr, nullptr);
            marker->SetName(itemName);
            layer->AppendSprite(marker);
        } else if (element == "flipbook") {
            auto* flipbook = new sprites::Flipbook(GetClock(CV50::TString()));
            flipbook->SetName(itemName);
            flipbook->SetLayer(layer);
            layer->AppendSprite(flipbook);
        } else if (element == "action_list") {
            layer->SetActionList(itemName, ActionList::Create(e, true));
        } else if (element == "action_set") {
            layer->DeclareActionSet(itemName, ActionSet::Create(e, Context(layer, nullptr)));
        } else if (element == "action_sequence") {
            layer->DeclareActionSequence(itemName, ActionSequence::Create(e, layer));
        }
    }
    if (document) ReleaseXmlDocument(document);
    return layer;
}

class RefSceneTest : public RunnerTest {
protected:
    void TearDown() override {
        ClearScene();
        SetLevelLayer(nullptr);
        SetAllowDefaultGlobal(false);
        RunnerTest::TearDown();
    }
    static RefLayer* Push(const std::string& name, const std::string& definition = "<d/>") {
        RefLayer* layer = BuildLayer(name, definition);
        PushLayer(layer);
        return layer;
    }
    static Sprite* SpriteOf(Layer* layer, const std::string& name) { return layer->FindSprite(name); }
};

}  // namespace orvel
