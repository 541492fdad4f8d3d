#include "framework/state/screenitems/screenitems.h"

#include <memory>
#include <vector>

#include "framework/core/requiredattribute.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/attachedobject.h"
#include "framework/state/screen.h"
#include "framework/sound/audio.h"

namespace orvel {

namespace {

// The factory's pointer-sized cell, kept by the loader between its calls.
struct ItemSlot : ElementState {
    void* slot = nullptr;
};

// The volumes hold the first three ids, 1, 2 and 4, with which the audio code
// notifies the sliders, whichever other registration runs first.
std::vector<SliderValueSource>& Sources() {
    static std::vector<SliderValueSource> sources = {
        {"loop", [] { return GetLoopedVolume(); }, [](float v) { SetLoopedVolume(v, false); }},
        {"stream", [] { return GetStreamVolume(); }, [](float v) { SetStreamVolume(v, false); }},
        {"wave", [] { return GetWaveVolume(); }, [](float v) { SetWaveVolume(v, false); }},
    };
    return sources;
}

}  // namespace

int32_t RegisterScreenElement(std::string_view name, ScreenItemFactory factory, ScreenElementBegin begin, bool wait,
                              const char* file) {
    NodeHandler<Screen>::Accept accept;
    if (begin) accept = [begin](XmlNode* element, Screen* screen) { return begin(element, screen); };
    return NodeHandler<Screen>::Instance().Register(
        name,
        [factory](XmlNode* element, Screen* screen, LayerLoaderBase& loader, ElementStatePtr& state) {
            if (!state) state = std::make_unique<ItemSlot>();
            return factory(element, screen, loader, &static_cast<ItemSlot&>(*state).slot);
        },
        std::move(accept), wait, file);
}

bool HasRequiredAttributes(const XmlNode& element, std::initializer_list<const char*> names) {
    bool all = true;
    for (const char* name : names) {
        if (element.HasAttribute(name)) continue;
        ReadRequiredAttribute(element, name);
        all = false;
    }
    return all;
}

// Each type is made on its getter's first call, so a static object elsewhere
// that asks before the table's registration (screenitemtable.cpp) ran gets the
// same type.
int32_t GameTimeDisplayAttachedType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}
int32_t SliderAttachedType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

uint32_t RegisterSliderValueSource(const std::string& name, std::function<float()> get,
                                   std::function<void(float)> set) {
    std::vector<SliderValueSource>& sources = Sources();
    // An id is one bit of a 32-bit mask: a 33rd source has none.
    if (sources.size() >= 32) return 0;
    sources.push_back(SliderValueSource{name, std::move(get), std::move(set)});
    return 1u << (sources.size() - 1);
}

uint32_t FindSliderValueSource(std::string_view name) {
    const std::vector<SliderValueSource>& sources = Sources();
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].name == name) return 1u << i;
    }
    return 0;
}

uint32_t ParseSliderSources(std::string_view text) {
    uint32_t mask = 0;
    while (!text.empty()) {
        const size_t bar = text.find('|');
        mask |= FindSliderValueSource(text.substr(0, bar));
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
    return mask;
}

const SliderValueSource* GetSliderValueSource(uint32_t id) {
    const std::vector<SliderValueSource>& sources = Sources();
    for (size_t i = 0; i < sources.size(); ++i) {
        if (id == (1u << i)) return &sources[i];
    }
    return nullptr;
}

size_t SliderValueSourceCount() { return Sources().size(); }

}  // namespace orvel
