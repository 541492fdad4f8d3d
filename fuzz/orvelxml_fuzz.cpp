// The framework's XML reader over hostile bytes: the input is parsed in place,
// then loaded as a layer's definition file through the incremental loader with
// a table that takes every element name it has seen; every attribute reader
// runs on every attribute, elements are cloned and documents released.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/foundation/pack.h"
#include "framework/core/layerloader.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/easing.h"
#include "framework/core/flaglist.h"
#include "framework/core/utf8.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/gamedata.h"

using namespace orvel;

namespace {

struct FuzzLayer {
    bool loaded = false;
    bool PreloadStep() { return false; }
    bool HasDataFile() const { return true; }
    CV50::TString GetDefinitionFilePath() const { return CV50::TString("fuzz/input.ols"); }
    void ReadRootAttributes(XmlNode* root);
    void OnLoaded() {
        if (loaded) __builtin_trap();  // once only
        loaded = true;
    }
};

void ReadEverything(const XmlNode* e) {
    for (const XmlAttribute* a = e->FirstAttribute(); a; a = a->next) {
        const char* n = a->name;
        bool b;
        int32_t i;
        uint32_t u;
        uint8_t u8;
        int16_t i16;
        float f;
        e->ReadBool(n, b, false);
        e->ReadBoolNegated(n, b, false);
        e->ReadInt(n, i, 0);
        e->ReadUInt(n, u, 0);
        e->ReadUInt8(n, u8, 0);
        e->ReadInt16(n, i16, 0);
        e->ReadFloat(n, f, 0);
        e->ReadPercent(n, f, 0);
        e->ReadDegrees(n, f, 0);
        e->ReadMilliseconds(n, i, 0);
        e->ReadUnitByte(n, f, 0);
        e->ReadDirection(n, f, 0);
        EasingFunction ease = &EaseLinear;
        e->ReadEasing(n, ease, &EaseLinear);
        for (uint32_t t : {0u, 1u, 500u, 0xFFFFFFFFu}) {
            if (std::isnan(ease(t, f))) __builtin_trap();
        }
        std::u16string wide;
        e->ReadWideString(n, wide);
        CV50::TString text;
        e->ReadString(n, text);
        ValueModifier<float> m;
        e->ReadValue(n, m, "");
        m.Apply(1.5f);
        e->ReadStringValue(n, m, "");
        e->ReadPercentValue(n, m, "");
        e->ReadPercentValue2(n, m, "");
        e->ReadDegreesValue(n, m, "");
        m.Apply(-3.0f);
        ValueModifier<int32_t> mi(a->value);
        mi.Apply(INT32_MIN);
        mi.Apply(INT32_MAX);
        ValueModifier<uint32_t> mu(a->value);
        mu.Apply(0xFFFFFFFFu);
        // The colour table keeps every name it is asked for: short names only, so it stays small.
        if (std::strlen(a->value) < 3) {
            CV50::TColor32 color;
            ReadColor(*e, nullptr, n, color, CV50::TColor32());
        }
        SplitFlagList(a->value, [](std::string_view piece) { return uint32_t(piece.size()); });
        for (const char* p = a->value; *p;) DecodeUtf8Char(&p);
    }
    e->FindChildByAttribute("id", "x");
    e->GetChildCount();
}

void FuzzLayer::ReadRootAttributes(XmlNode* root) { ReadEverything(root); }

// Every element: read it, descend into its children, and take a few steps
// when its name says so; some names are serial.
struct Steps : ElementState {
    int left = 0;
};

bool HandleAny(XmlNode* e, FuzzLayer*, LayerLoaderBase& loader, ElementStatePtr& state) {
    if (!state) {
        auto s = std::make_unique<Steps>();
        s->left = static_cast<int>(std::strlen(e->GetName()) % 3);
        ReadEverything(e);
        delete e->Clone();
        loader.WhenReady(e, {});
        state = std::move(s);
    }
    return static_cast<Steps&>(*state).left-- > 0;
}

void RegisterNames(const XmlNode* e, int depth) {
    auto& table = NodeHandler<FuzzLayer>::Instance();
    for (; e; e = e->NextSibling()) {
        if (table.Size() < 512) {
            const char* name = e->GetName();
            table.Register(name, &HandleAny, {}, name[0] == 's');
        }
        if (depth < 64) RegisterNames(e->FirstChild(), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In place: the parser writes into its own copy, exactly the input's size.
    char* copy = static_cast<char*>(std::malloc(size));
    std::memcpy(copy, data, size);
    XmlDocumentId first = 0;
    XmlNode* root = ParseXmlDocument("fuzz", copy, copy, size, false, &first);
    if (root) {
        RegisterNames(root, 0);
        XmlNodeCopy* clone = root->Clone();
        // A second parse of the same bytes, released in the other order.
        char* again = static_cast<char*>(std::malloc(size));
        std::memcpy(again, data, size);
        XmlDocumentId second = 0;
        if (!ParseXmlDocument("fuzz2", again, again, size, false, &second)) __builtin_trap();
        if (!ReleaseXmlDocument(first)) __builtin_trap();
        ReadEverything(clone);
        delete clone;
        ReleaseXmlDocument(second);
    }

    std::string file(reinterpret_cast<const char*>(data), size);
    file.push_back('\0');  // a memory file needs an address even when empty
    const CV50::TString name("fuzz/input.ols");
    CV50::RegisterMemoryFile(name, file.data(), static_cast<unsigned>(size));
    {
        FuzzLayer layer;
        LayerLoader<FuzzLayer> loader(&layer);
        int steps = 0;
        while (loader.Step() && ++steps < 64) {}
        if (!loader.IsDone() && steps < 64) __builtin_trap();
    }
    CV50::RegisterMemoryFile(name, nullptr, 0);
    if (OpenXmlDocumentCount() != 0 || PendingFileRequestCount() != 0) __builtin_trap();
    return 0;
}
