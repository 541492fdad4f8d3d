// Particle systems, emitters and the particle field over hostile input: the
// input holds a particle_field element, an ".ops" template, an ".oem"
// emitter definition and control bytes (separated by NUL bytes). The control bytes give the carrier's bounds, 30 frames of random
// length (hitches included) and the points at which the field is sampled and
// pushed, NaN and infinities among them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "framework/behaviours/emitter.h"
#include "framework/behaviours/particlemodifier.h"
#include "framework/scene/particlefield.h"
#include "framework/behaviours/particlesystem.h"
#include "framework/core/clock.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"

using namespace orvel;

namespace {

uint32_t gNow = 0;
uint32_t Now() { return gNow; }

class Carrier : public Sprite {
public:
    explicit Carrier(const IntRect& bounds) { SetLocalBounds(bounds); }
};

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 8) | Byte();
        // Mostly fractions in [-0.5, 1.5); raw bit patterns (NaN, infinities) now and then.
        if ((bits & 7) != 0) return float(bits >> 8) / float(1u << 23) - 0.5f;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The next part up to a NUL byte (or the end), parsed as an XML document.
XmlNode* ParsePart(const uint8_t*& data, size_t& size, std::string& buffer) {
    const void* end = std::memchr(data, 0, size);
    const size_t n = end ? size_t(static_cast<const uint8_t*>(end) - data) : size;
    buffer.assign(reinterpret_cast<const char*>(data), n);
    data += end ? n + 1 : n;
    size -= end ? n + 1 : n;
    if (buffer.empty()) return nullptr;
    return ParseXmlDocument("fuzz", nullptr, buffer.data(), buffer.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFrameworkTimeSource(&Now);
    ResetFrameTime();
    gNow = 1000;
    UpdateFrameDelta();
    std::string fieldText, opsText;
    XmlNode* fieldElement = ParsePart(data, size, fieldText);
    XmlNode* opsRoot = ParsePart(data, size, opsText);
    std::string oemText;
    XmlNode* oemRoot = ParsePart(data, size, oemText);
    std::string modifierText;
    XmlNode* modifierRoot = ParsePart(data, size, modifierText);
    Bytes control(data, size);
    {
        std::unique_ptr<ParticleField> field;
        if (fieldElement) field = std::make_unique<ParticleField>(fieldElement);
        std::unique_ptr<ParticleSys> definition;
        if (opsRoot) definition = std::make_unique<ParticleSys>(opsRoot);
        const int32_t w = int32_t(control.Byte()) * 4;
        const int32_t h = int32_t(control.Byte()) * 4;
        auto carrier = std::make_unique<Carrier>(IntRect{-w, w, -h, h});
        ParticleSystemInstance* instance = definition ? definition->CreateInstance("fuzz", carrier.get()) : nullptr;
        // The emitter's file is never found: its definition is read from the input instead.
        auto display = std::make_unique<Carrier>(IntRect{-2, 2, -2, 2});
        if (oemRoot) {
            SharedPtr<Emitter> emitter(new Emitter("fuzz"));
            emitter->Read(oemRoot);
            emitter->max = emitter->max > 512 ? 512 : emitter->max;
            AttachEmitterToSprite(emitter, nullptr, carrier.get(), "", "emitter", true, display.get(), 0, 0, "", true,
                                  2.0f);
        }
        // The modifiers sit on a sprite of their own (with edit points for walls), bound to the carrier.
        auto modified = std::make_unique<Carrier>(IntRect{-w, w, -h, h});
        modified->SetPosition(FloatPoint(float(control.Byte()) - 128.0f, float(control.Byte()) - 128.0f));
        for (int i = control.Byte() & 7; i > 0; --i)
            modified->AddEditPoint(IntPoint{int32_t(control.Byte()) - 128, int32_t(control.Byte()) - 128});
        int attached = 0;
        for (const XmlNode* e = modifierRoot ? modifierRoot->FirstChild() : nullptr; e && attached < 8;
             e = e->NextSibling(), ++attached)
            AttachModifierToSprite(nullptr, modified.get(), e->GetAttributeOr("modifier", ""), "modifier",
                                   e->GetAttributeOr("control", ""), e);
        if (attached > 0) BindModifierSprite(carrier.get(), modified.get(), "bound");
        uint32_t frameTime = 0;
        for (int frame = 0; frame < 30; ++frame) {
            const uint8_t step = control.Byte();
            frameTime += (step & 0x80) ? uint32_t(step & 0x7F) * 97 : step;
            gNow = 1000 + frameTime;
            UpdateFrameDelta();
            if ((step & 0x0F) == 3 && instance) instance->SetActive((step & 0x10) != 0);
            // Two ticks a frame, one frame time.
            for (int tick = 0; tick < 2; ++tick) {
                if (field) {
                    field->Update();
                    for (int i = 0; i < 4; ++i) {
                        const float u = control.Float(), v = control.Float();
                        field->Sample(u, v);
                        field->Push(u, v, FloatPoint(control.Float(), control.Float()));
                    }
                }
                modified->Update();
                carrier->Update();
            }
            if (instance && instance->LiveCount() > definition->max) __builtin_trap();
        }
        // The carrier goes first: its detach deletes the instance and its name.
        carrier.reset();
        display.reset();
        modified.reset();
        if (FindParticleSystemInstance("fuzz")) __builtin_trap();
    }
    while (OpenXmlDocumentCount() > 0) ReleaseXmlDocument();
    DeleteAllClocks();
    return 0;
}
