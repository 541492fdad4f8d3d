#pragma once
// The screen's loader chain over an element tree held in memory, for fuzz
// targets that build a screen from input-made XML without files.

#include "framework/core/layerloader.h"
#include "framework/state/screen.h"

namespace orvel {

// Steps a loader chain over the root's children; the subclass says what the chain takes.
class SteppedLoader : public LayerLoaderBase {
public:
    // False when the children are not done within the steps.
    bool Load(XmlNode* root, int steps) {
        bool finished = false;
        WhenReady(root, [&finished] { finished = true; });
        for (int i = 0; i < steps && !finished; ++i) {
            ProcessPending();
            if (finished) break;
            Walk();
        }
        return finished;
    }
};

// The screen's own chain: the screen's handlers, then its layer's.
class TreeLoader : public SteppedLoader {
public:
    explicit TreeLoader(Screen* screen) : screen_(screen) {}
    ~TreeLoader() override { Abandon(); }

private:
    bool OfferAlongChain(XmlNode* element) override {
        return OfferNode(element, NodeHandler<Screen>::Instance(), screen_) ||
               OfferNode(element, NodeHandler<Layer>::Instance(), static_cast<Layer*>(screen_));
    }

    Screen* screen_;
};

}  // namespace orvel
