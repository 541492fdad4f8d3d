// Reference strings: every line of the input parsed as each reference kind and
// as a value string, then evaluated and resolved against a small scene (three
// stacked layers, a topmost and a resident layer, sprites with attachments and
// a marker, declared lists, sets and sequences) for three contexts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/actions/actionsequence.h"
#include "framework/actions/actionset.h"
#include "framework/actions/referencestring.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/sprite.h"
#include "framework/scene/marker.h"
#include "framework/scene/spritekinds.h"

namespace {

using namespace orvel;

// Fixes the type id at construction and returns it from the override, so one class can stand in
// for whichever sprite type MakeLayer asks for.
class FuzzSprite : public Sprite {
public:
    FuzzSprite(const char* name, int32_t type) : type_(type) { SetName(name); }
    int32_t GetTypeId() const override { return type_; }

private:
    int32_t type_;
};

// Reports itself as never loading and with no load steps left, so the scene is usable as soon as
// MakeLayer has filled it.
class FuzzLayer : public Layer {
public:
    explicit FuzzLayer(const char* name) : Layer(name, false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

FuzzLayer* MakeLayer(const char* name) {
    auto* layer = new FuzzLayer(name);
    for (const char* spriteName : {"a", "b", "(sprite)", "menu"}) {
        Sprite* sprite = nullptr;
        // Of the four names only "b" starts with that letter, so it alone becomes a Marker.
        if (spriteName[0] == 'b') {
            sprite = new sprites::Marker(layer, nullptr, nullptr);
        } else {
            sprite = new FuzzSprite(spriteName, GetSpriteTypeIds().staticImage);
        }
        sprite->SetName(spriteName);
        sprite->SetLayer(layer);
        layer->AppendSprite(sprite);
    }
    Sprite* a = layer->FindSprite("a");
    Sprite* b = layer->FindSprite("b");
    // The unchecked cast holds only because the loop above made "b" a Marker; change that choice
    // and this is undefined behaviour.
    static_cast<sprites::Marker*>(b)->SetSprite(a);
    // The two sprites are bound to each other, so a reference that follows attachments can go
    // round in a circle, a to b to a.
    a->BindSprite(layer, b, "b");
    b->BindSprite(layer, a, "a");
    a->BindLayer(layer, "l");
    // The cast gives the null a type, which selects the constructor taking an Action pointer. The
    // list has to be set before the next line looks it up by name.
    layer->SetActionList("x", SharedPtr<ActionList>(new ActionList(static_cast<Action*>(nullptr))));
    a->BindActionList(layer->FindActionList("x"), "x");
    layer->DeclareActionSet("x", ActionSet::Create(nullptr, Context(layer, nullptr)));
    layer->DeclareActionSequence("x", ActionSequence::Create(nullptr, layer));
    return layer;
}

struct Scene {
    Scene() {
        AddResidentLayer(MakeLayer("gamedata"));
        PushLayer(MakeLayer("under"));
        // The null initializer of menu runs before the constructor body, although it is declared
        // further down, so this assignment stands.
        PushLayer(menu = MakeLayer("menu"));
        PushLayer(MakeLayer("over"));
        SetTopmostLayer(MakeLayer("top"));
        SetLevelLayer(menu);
    }
    ~Scene() { ClearScene(); }
    FuzzLayer* menu = nullptr;
};

// Results are discarded, since only a crash or a hang counts here. The found pointer is shared by
// the calls and may still hold what an earlier one stored.
void Exercise(std::string_view text, const Context& context, Layer* layer) {
    std::string out;
    ValueString value(text);
    value.Evaluate(context, out);
    value.ResolveCharacter(context);
    Layer* found = nullptr;
    ObjectRef object(text, GetSpriteTypeIds().staticImage);
    object.Resolve(context, &found);
    object.ResolveTyped(context, &found);
    object.Resolve(layer, "a", &found);
    object.ResolveTyped(layer, "a", &found);
    object.ToContext(context);
    LayerRef layerRef(text);
    layerRef.Resolve(context);
    layerRef.Resolve(layer, "a");
    for (bool allow : {false, true}) {
        ActionListRef list(text, allow);
        list.Resolve(context, &found);
        list.Resolve(layer, "a", &found);
        ActionSetRef set(text, allow);
        set.Resolve(context, &found);
        set.Resolve(layer, "a", &found);
    }
    SpriteSetRef(text).Resolve(context, &found);
    ActionSequenceRef(text).Resolve(context, &found);
    std::string copy(text);
    // The replacement contains the searched text, so this ends only if the search resumes after
    // what was inserted.
    ReplaceAll(copy, "(layer)", "L(layer)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for all later ones, so anything Exercise changes in the
    // scene carries over.
    static Scene scene;
    static const bool allow = (SetAllowDefaultGlobal(true), true);
    (void)allow;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Layer* menu = scene.menu;
    const Context contexts[] = {Context(), Context(menu, nullptr), Context(menu, menu->FindSprite("a"))};
    while (!input.empty()) {
        size_t end = input.find('\n');
        // With no newline left, end is npos and substr takes the rest. "ab\ncd" gives "ab", drops
        // three characters, then gives "cd"; the break is needed because npos + 1 wraps to 0 and
        // would remove nothing.
        std::string_view line = input.substr(0, end);
        for (const Context& context : contexts) Exercise(line, context, context.GetLayer());
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return 0;
}
