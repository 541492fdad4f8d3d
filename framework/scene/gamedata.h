#pragma once
// The game data: the one resident resource layer, read from "gamedata.ols" one
// step per tick (driven by EventLoadGameData, re-posted while it loads). It
// keeps the game-wide tables the data files name: colours, screen sequences
// (steps of candidate screens, each step skipped while its bypass flag is set)
// and the loading screen shown while other layers load. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/mathtypes.h"
#include "engine/foundation/tstring.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/layerloader.h"
#include "framework/scene/resourcelayer.h"

namespace orvel {

struct Context;

// The bypass flag name (empty for none), then the candidate screens in file order.
using ScreenSequenceStep = std::vector<std::string>;

class GameData : public ResourceLayer {
public:
    // Creates the game data on first use and puts it on the resident list.
    static GameData* Instance();
    // The game data when it exists; never creates it (the passes and the teardown).
    static GameData* Existing();
    // One load step; posts EventLoadGameData again while more is to do.
    static void LoadStepHandler(const EventLoadGameDataArgListType& args);

    ~GameData() override;

    bool IsLoading() const override { return !loader_.IsDone(); }
    bool LoadStep() override { return loader_.Step(); }
    CV50::TString GetDefinitionFilePath() const override { return CV50::TString("gamedata.ols"); }
    // The loader's question: a game without "gamedata.ols" loads with empty
    // tables, which is neither an error nor a warning (a plain log line).
    bool HasDataFile() const;

    // A name never defined is entered with transparent black.
    CV50::TColor32 GetColor(const CV50::TString& name);
    bool HasColor(const CV50::TString& name) const;
    void ReadColors(XmlNode* element);
    void ReadScreenSequence(XmlNode* element);
    // Starts the named sequence and posts EventSetNextScreen; nothing for an unknown name.
    void PlayScreenSequence(const std::string& name);
    // The playing sequence's next step, which it moves past; null at the end
    // or without a sequence (the screens walk the steps on EventSetNextScreen).
    const ScreenSequenceStep* NextScreenSequenceStep();

    // The screen shown while other layers load (the screens read its element).
    Layer* GetLoadingScreen() const { return loadingScreen_; }
    // Replaces the loading screen, destroying the earlier one (its destroying event first).
    void SetLoadingScreen(Layer* screen);

private:
    GameData();
    using Sequence = std::vector<ScreenSequenceStep>;

    std::map<std::string, CV50::TColor32> colors_;
    std::map<std::string, std::unique_ptr<Sequence>> sequences_;
    Sequence* current_ = nullptr;
    size_t step_ = 0;
    LayerLoader<GameData> loader_{this};
    Layer* loadingScreen_ = nullptr;
};

template <>
struct NodeHandlerChain<GameData> {
    using Next = ResourceLayer;
};

// A colour attribute: a named colour of the game data's table (the name's
// tokens resolved for the context) with the channel attributes modifying it,
// or without the name the "red", "green", "blue", "alpha" bytes
// (XmlNode::ReadColorChannels). Whether the element has the attribute.
bool ReadColor(const XmlNode& element, const Context* context, const char* name, CV50::TColor32& out,
               CV50::TColor32 fallback);
// The same colour as a 32-bit value; fallback where the element is null or says nothing.
uint32_t ReadColorValue(const XmlNode* element, const Context* context, const char* name, uint32_t fallback);
// The system configuration's lost_focus colour that names a colour of the
// game data, once the game data has loaded; the tick calls this until then.
void ResolveLostFocusColor();

}  // namespace orvel
