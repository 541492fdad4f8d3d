/*
 * Keeps one lazily created GameData, whose colour and screen sequence tables are filled by element
 * handlers registered during static initialisation. Each EventLoadGameData runs one load step and
 * posts the event again while the step reports more work. Playing a sequence selects it, rewinds
 * the step counter and posts EventSetNextScreen; the steps are then fetched one at a time. The
 * free functions at the end resolve colour attributes through the same table, and the lost-focus
 * colour waits until loading is done.
 */
#include "framework/scene/gamedata.h"

#include "engine/foundation/log.h"
#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/engineservices.h"
#include "framework/core/sysconfig.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/display.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layerstack.h"

namespace orvel {

namespace {

GameData* gInstance = nullptr;

uint8_t Channel(XmlNode* e, const char* name, int32_t fallback) {
    int32_t value = fallback;
    e->ReadInt(name, value, fallback);
    // Keeps the low byte instead of clamping: 256 becomes 0 and -1 becomes 255.
    return static_cast<uint8_t>(value & 0xFF);
}

// Whether the colour table has been read, so that a name now means what the data says.
bool ColorsRead() {
    // Asks Existing() and not Instance(), so that the question alone does not create the game
    // data.
    const GameData* data = GameData::Existing();
    return data != nullptr && !data->IsLoading();
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    auto& table = NodeHandler<GameData>::Instance();
    table.Register("colors", [](XmlNode* e, GameData* data, LayerLoaderBase&, ElementStatePtr&) {
        data->ReadColors(e);
        return false;
    });
    table.Register("screen_sequence", [](XmlNode* e, GameData* data, LayerLoaderBase&, ElementStatePtr&) {
        data->ReadScreenSequence(e);
        return false;
    });
}

const bool gRegistered = (RegisterElements(), true);

EventConnection LoadGameDataConnection(&GameData::LoadStepHandler);

}  // namespace

GameData::GameData() : ResourceLayer("GameData", true, OwnLoader{}) {
    // No layer file and no edit file: the loader starts with the definition file.
    preloadState_ = kPreloadDone;
}

GameData::~GameData() {
    // Runs while gInstance is still set, so listeners of the screen's destroying event can still
    // reach the game data through Existing().
    SetLoadingScreen(nullptr);
    if (gInstance == this) gInstance = nullptr;
}

bool GameData::HasDataFile() const {
    if (FrameworkFileExists(GetDefinitionFilePath())) return true;
    CV50::DebugLog(CV50::FormatArgs("No gamedata.ols: the game data stays empty"));
    return false;
}

GameData* GameData::Instance() {
    if (!gInstance) {
        // The pointer is stored before the layer joins the resident list, so a call to Instance()
        // from there finds this object and does not create a second one.
        gInstance = new GameData();
        AddResidentLayer(gInstance);
    }
    return gInstance;
}

GameData* GameData::Existing() { return gInstance; }

void GameData::LoadStepHandler(const EventLoadGameDataArgListType&) {
    if (Instance()->LoadStep()) EventLoadGameData::Post(EventLoadGameDataArgListType(0));
}

CV50::TColor32 GameData::GetColor(const CV50::TString& name) {
    // A lookup can insert: an unknown name gets an entry, so the warning appears once per name and
    // HasColor is true for it afterwards. ReadColors can still overwrite that entry.
    const auto [color, added] = colors_.try_emplace(std::string(name.View()));
    if (added) CV50::DebugLog(CV50::FormatArgs("Warning: unknown colour %s", name));
    return color->second;
}

bool GameData::HasColor(const CV50::TString& name) const { return colors_.count(std::string(name.View())) != 0; }

void GameData::ReadColors(XmlNode* element) {
    for (XmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        const char* name = child->GetAttribute("name");
        if (!name) continue;
        // A later definition of the same name replaces the earlier one. Missing colour channels
        // are 0 and a missing alpha is 255, opaque.
        colors_[name] = CV50::TColor32(Channel(child, "red", 0), Channel(child, "green", 0), Channel(child, "blue", 0),
                                       Channel(child, "alpha", 255));
    }
}

void GameData::ReadScreenSequence(XmlNode* element) {
    const char* name = element->GetAttribute("name");
    if (!name) return;
    auto sequence = std::make_unique<Sequence>();
    for (XmlNode* stepElement = element->FirstChild(); stepElement; stepElement = stepElement->NextSibling()) {
        // The bypass flag takes index 0 even when it is empty, so candidate screens start at index
        // 1.
        ScreenSequenceStep step{stepElement->GetAttributeOr("bypass", "")};
        for (XmlNode* candidate = stepElement->FirstChild(); candidate; candidate = candidate->NextSibling()) {
            if (const char* screen = candidate->GetAttribute("name")) step.emplace_back(screen);
        }
        sequence->push_back(std::move(step));
    }
    // A new name gets an empty slot here, which the check below must allow for.
    auto& slot = sequences_[name];
    // A replaced sequence that was playing stops.
    if (slot && current_ == slot.get()) current_ = nullptr;
    // This frees the old sequence, so current_ has to be let go before it.
    slot = std::move(sequence);
}

void GameData::PlayScreenSequence(const std::string& name) {
    auto it = sequences_.find(name);
    if (it == sequences_.end()) {
        CV50::DebugLog(CV50::FormatArgs("Warning: no screen sequence %s", name.c_str()));
        return;
    }
    // current_ only borrows the sequence from the map. It and the step are set before the event is
    // posted, so a listener starts at the first step.
    current_ = it->second.get();
    step_ = 0;
    EventSetNextScreen::Post(EventSetNextScreenArgListType(0));
}

const ScreenSequenceStep* GameData::NextScreenSequenceStep() {
    if (!current_ || step_ >= current_->size()) return nullptr;
    // With two steps the calls return index 0, index 1, then null until a sequence is played
    // again. The pointer leads into the stored sequence and is invalid once that is replaced.
    return &(*current_)[step_++];
}

void GameData::SetLoadingScreen(Layer* screen) {
    if (Layer* old = loadingScreen_) {
        // Cleared before the event fires, so a listener does not get the dying screen from
        // GetLoadingScreen, and a nested call cannot delete it twice.
        loadingScreen_ = nullptr;
        EventDestroyingLayer::Fire(EventDestroyingLayerArgListType(old));
        delete old;
    }
    loadingScreen_ = screen;
}

bool ReadColor(const XmlNode& element, const Context* context, const char* name, CV50::TColor32& out,
               CV50::TColor32 fallback) {
    const char* v = element.GetAttribute(name);
    if (!v || !*v) {
        element.ReadColorChannels(out, fallback);
        // An attribute that is present but empty takes its colour from the channels, yet still
        // counts as present.
        return v != nullptr;
    }
    // The order matches the bytes of the 32-bit colour from the top: alpha is at shift 24, red 16,
    // green 8, blue 0.
    static const char* const kChannels[4] = {"alpha", "red", "green", "blue"};
    uint32_t color = GameData::Instance()->GetColor(EvaluateValueString(v, context)).value;
    for (int i = 0; i < 4; ++i) {
        const char* text = element.GetAttribute(kChannels[i]);
        if (!text || !*text) continue;
        ValueModifier<int32_t> m;
        if (!m.Parse(text)) continue;
        int shift = 24 - 8 * i;
        int64_t channel = m.ApplyWide((color >> shift) & 0xFF);
        // Clamped before it is shifted back, so a result of 300 is stored as 255 and does not
        // spill into the neighbouring channel.
        channel = channel < 0 ? 0 : channel > 255 ? 255 : channel;
        color = (color & ~(0xFFu << shift)) | (uint32_t(channel) << shift);
    }
    out = CV50::TColor32::FromRaw(color);
    return true;
}

uint32_t ReadColorValue(const XmlNode* element, const Context* context, const char* name, uint32_t fallback) {
    CV50::TColor32 color = CV50::TColor32::FromRaw(fallback);
    if (element) ReadColor(*element, context, name, color, CV50::TColor32::FromRaw(fallback));
    return color.value;
}

void ResolveLostFocusColor() {
    // Checked before the element is taken, so it stays pending until the colour names can be
    // resolved.
    if (!ColorsRead()) return;
    std::unique_ptr<XmlNodeCopy> element = TakePendingLostFocus();
    if (!element) return;
    CV50::TColor32 color;
    ReadColor(*element, nullptr, "color", color, CV50::TColor32::FromRaw(0));
    SetLostFocusColor(color.value);
}

}  // namespace orvel
