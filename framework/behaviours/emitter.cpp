// Emitter definitions: the file request and its states, the reader of the
// ".oem" elements, the kind rule, and the registries by file and by name.
#include "framework/behaviours/emitter.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/layer.h"
#include "framework/scene/gamedata.h"

namespace orvel {
namespace {

using CV50::DebugLog;
using CV50::FormatArgs;

std::map<std::string, SharedPtr<Emitter>, std::less<>>& Definitions() {
    static std::map<std::string, SharedPtr<Emitter>, std::less<>> definitions;
    return definitions;
}

// A name belongs to the layer that declared it, while the definition behind it is shared by file.
// The layer pointer serves only to find the names to drop.
struct NamedEmitter {
    Layer* owner = nullptr;  // compared only
    SharedPtr<Emitter> definition;
};
std::map<std::string, NamedEmitter, std::less<>>& Names() {
    static std::map<std::string, NamedEmitter, std::less<>> names;
    return names;
}

// Names go with their layer, so no entry keeps the address of a destroyed one.
void OnDestroyingLayer(const EventDestroyingLayerArgListType& args) { ReleaseLayerEmitters(args.layer); }
EventConnection gDestroyingLayer(&OnDestroyingLayer);

CV50::TString FilePath(const std::string& file) { return CV50::TString(FormatArgs("emitters/%s.oem", file.c_str())); }

uint32_t Milliseconds(const XmlNode* e, const char* name, bool* present = nullptr) {
    int32_t ms = 0;
    const bool has = e->ReadMilliseconds(name, ms, 0);
    if (present) *present = has;
    // Negative times become 0. The present flag lets the caller tell a written 0 from a missing
    // attribute.
    return ms > 0 ? uint32_t(ms) : 0;
}

// b - a in ms, signed and clamped to int32.
int32_t Span(uint32_t a, uint32_t b) {
    // Widened to 64 bits before subtracting, since unsigned subtraction would wrap when b is
    // smaller: from 500 to 200 gives -300.
    const int64_t d = int64_t(b) - int64_t(a);
    return int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

float Float(const XmlNode* e, const char* name, float fallback, bool* present = nullptr) {
    float v = fallback;
    const bool has = e->ReadFloat(name, v, fallback);
    if (present) *present = has;
    return v;
}

float Degrees(const XmlNode* e, const char* name, bool* present = nullptr) {
    float v = 0.0f;
    const bool has = e->ReadFloat(name, v, 0.0f);
    if (present) *present = has;
    // Angles are written in degrees and kept in radians, so the spans computed from them are in
    // radians too.
    return v * CV50::kDegToRad;
}

bool Bool(const XmlNode* e, const char* name, bool fallback) {
    bool v = fallback;
    e->ReadBool(name, v, fallback);
    return v;
}

uint32_t Color(const XmlNode* parent, const char* child, uint32_t fallback) {
    const XmlNode* e = parent->FindChild(child);
    if (!e) return fallback;
    CV50::TColor32 c = CV50::TColor32::FromRaw(fallback);
    // The fallback serves twice: for a missing child element and as the default of its colour
    // attribute.
    ReadColor(*e, nullptr, "color", c, CV50::TColor32::FromRaw(fallback));
    return c.value;
}

// Per channel: the minimum of the two colours and the span up to the maximum.
void ColorRange(uint32_t a, uint32_t b, uint32_t& minimum, uint32_t& span) {
    minimum = 0;
    span = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF;
        const uint32_t cb = (b >> shift) & 0xFF;
        minimum |= std::min(ca, cb) << shift;
        span |= (std::max(ca, cb) - std::min(ca, cb)) << shift;
    }
}

bool NearZero(float v) { return v > -0.001f && v < 0.001f; }

}  // namespace

Emitter::Emitter(std::string fileName) : file(std::move(fileName)) {
    // The file is requested as soon as the definition is created; Load picks up the result later.
    // An id of 0 means that no request is open.
    request_ = RequestFile(FilePath(file), &AllocateFileBuffer, 100, 4);
    if (request_ == 0) Fail("cannot be opened");
}

Emitter::~Emitter() {
    if (request_ != 0) CancelFileRequest(request_);
}

// Final for this definition: Load does nothing once the state is no longer pending. A failed
// definition stays registered, so its file is not requested again while the entry exists.
void Emitter::Fail(const char* why) {
    state_ = kFailed;
    request_ = 0;
    DebugLog(FormatArgs("Warning: emitter file emitters/%s.oem %s; it emits nothing", file.c_str(), why));
}

bool Emitter::Load() {
    if (state_ != kPending) return false;
    void* raw = nullptr;
    char* data = nullptr;
    uint32_t size = 0;
    const FileRequestId id = request_;
    // Cleared before polling, so the destructor does not cancel a request that has already been
    // collected.
    request_ = 0;
    if (PollFileRequest(id, &raw, &data, &size) != kFileDelivered) {
        Fail("was not delivered");
        return false;
    }
    XmlDocumentId document = 0;
    const XmlNode* root = ParseXmlDocument(file.c_str(), raw, data, size, false, &document);
    if (!root) {
        Fail("is not valid XML");
        return false;
    }
    Read(root);
    // Read has copied what it needs into plain fields, so the document can be released before the
    // result is judged.
    ReleaseXmlDocument(document);
    // Also catches a file without a "particles" element, provided max starts at 0.
    if (max == 0) {
        Fail("has no particles (max 0)");
        return false;
    }
    state_ = kLoaded;
    return false;
}

void Emitter::Read(const XmlNode* root) {
    // Elements may come in any order, and unknown names are skipped. When one is repeated, the
    // later numbers replace the earlier ones.
    for (const XmlNode* e = root->FirstChild(); e; e = e->NextSibling()) {
        const std::string_view name = e->GetName();
        bool present = false;
        if (name == "particles") {
            drawOnTop = Bool(e, "draw_on_top", true);
            e->ReadUInt("max", max, 0);
            if (max > kMaxParticles) {
                DebugLog(FormatArgs("Warning: emitter %s max %u cut to %u", file.c_str(), max, kMaxParticles));
                max = kMaxParticles;
            }
            // Flags joined with || stay set once an element has set them; a repeated element
            // cannot clear them.
            burst = burst || Bool(e, "burst", false);
            emitTime = Milliseconds(e, "emit_time");
            ReadShape(e, "type", "point", shape, shapeA, shapeB);
            if (shape == kShapePixel && shapeA + 0.5f > float(kMaxPixelTries)) {
                DebugLog(FormatArgs("Warning: emitter %s tightness %g cut to %u tries", file.c_str(), double(shapeA),
                                    kMaxPixelTries));
                shapeA = float(kMaxPixelTries);
            }
            spriteCanChange = spriteCanChange || Bool(e, "sprite_can_change", false);
        } else if (name == "emit") {
            heading = Degrees(e, "heading");
            const float maxHeading = Degrees(e, "max_heading", &present);
            // Ranges are kept as a start and a span. A heading of 30 with a max_heading of 90
            // gives a span of 60 degrees, in radians; without a maximum the span is 0 and the
            // value is fixed. A maximum below the start gives a negative span.
            headingSpan = present ? maxHeading - heading : 0.0f;
            speed = Float(e, "speed", 0.0f);
            const float maxSpeed = Float(e, "max_speed", 0.0f, &present);
            speedSpan = present ? maxSpeed - speed : 0.0f;
            changeDisplay = changeDisplay || Bool(e, "change_display", false);
        } else if (name == "rotation") {
            angle = Degrees(e, "angle");
            const float maxAngle = Degrees(e, "max_angle", &present);
            angleSpan = present ? maxAngle - angle : 0.0f;
            spin = Degrees(e, "speed");
            const float maxSpin = Degrees(e, "max_speed", &present);
            spinSpan = present ? maxSpin - spin : 0.0f;
            orientToVelocity = orientToVelocity || Bool(e, "orient_to_velocity", false);
            speedFromAngle = speedFromAngle || Bool(e, "speed_from_angle", false);
        } else if (name == "scale") {
            scaleStart = Float(e, "start", 0.0f);
            scaleEnd = Float(e, "end", 0.0f);
            modifyMin = Float(e, "min_modify", 0.0f, &present);
            // max_modify is read only when min_modify is written.
            modifySpan = present ? Float(e, "max_modify", 0.0f) - modifyMin : 0.0f;
        } else if (name == "lifetime") {
            lifetime = Milliseconds(e, "particle");
            const uint32_t maxParticle = Milliseconds(e, "max_particle", &present);
            lifetimeSpan = present ? Span(lifetime, maxParticle) : 0;
            const uint32_t fade = Milliseconds(e, "fade");
            // "fade" is the default for fade_out only; fade_in has to be given by itself. The cast
            // cannot overflow, because Milliseconds returns a value that came from an int32.
            int32_t fadeOutMs = int32_t(fade);
            e->ReadMilliseconds("fade_out", fadeOutMs, int32_t(fade));
            fadeOut = fadeOutMs > 0 ? uint32_t(fadeOutMs) : 0;
            fadeIn = Milliseconds(e, "fade_in");
            emitterLife = Milliseconds(e, "emitter");
            const uint32_t maxEmitter = Milliseconds(e, "max_emitter", &present);
            emitterLifeSpan = present ? Span(emitterLife, maxEmitter) : 0;
        } else if (name == "color") {
            const uint32_t startA = Color(e, "start_color1", 0xFFFFFFFFu);
            // A missing second colour repeats the first, which makes the span 0, so a single fixed
            // colour does not raise the kind.
            const uint32_t startB = Color(e, "start_color2", startA);
            const uint32_t endA = Color(e, "end_color1", 0xFFFFFFFFu);
            const uint32_t endB = Color(e, "end_color2", endA);
            ColorRange(startA, startB, startColorMin, startColorSpan);
            ColorRange(endA, endB, endColorMin, endColorSpan);
        } else if (name == "physics") {
            inertia = Float(e, "inertia", 0.0f);
            moveThreshold = Float(e, "move_threshold", 0.0f);
            friction = Float(e, "friction", 0.0f);
            pushField = pushField || Bool(e, "push_field", false);
            followField = followField || Bool(e, "follow_field", false);
            fieldScale = Float(e, "field_scale", 0.0f);
        }
    }
    // Comes after the loop because the choice depends on values from several elements.
    ChooseKind();
}

void Emitter::ChooseKind() {
    // Tested from the highest kind down and the first match wins: an emitter with friction 0.1 and
    // a colour range is kind 3, not 2. Kind 0 remains when nothing varies from particle to
    // particle among the values tested.
    if (friction > 0.0f || inertia > 0.0f) {
        kind = 3;
    } else if (spriteCanChange || startColorSpan != 0 || endColorSpan != 0 || changeDisplay) {
        kind = 2;
    } else if (lifetimeSpan != 0 || !NearZero(angleSpan) || !NearZero(spinSpan) || orientToVelocity ||
               endColorMin != startColorMin || !NearZero(modifySpan)) {
        kind = 1;
    } else {
        kind = 0;
    }
}

// Everyone who asks for the same file gets the same definition, so the file is requested once
// while the entry stays registered.
SharedPtr<Emitter> GetEmitterDefinition(const std::string& file) {
    auto& definitions = Definitions();
    auto it = definitions.find(file);
    if (it != definitions.end()) return it->second;
    SharedPtr<Emitter> definition(new Emitter(file));
    definitions.emplace(file, definition);
    return definition;
}

bool DeclareEmitter(XmlNode* element, Layer* owner, std::string& name) {
    // An empty name marks the first step: the element is registered and its name is handed back
    // through the reference. Later steps come with the name filled in and only look the definition
    // up.
    if (name.empty()) {
        name = element->GetAttributeOr("name", "");
        SharedPtr<Emitter> definition = GetEmitterDefinition(element->GetAttributeOr("file", ""));
        // Declaring a name again replaces both its owner and its definition.
        Names()[name] = NamedEmitter{owner, definition};
        return definition->Load();
    }
    const SharedPtr<Emitter>& definition = FindEmitter(name);
    // The name may have been released since the first step, which leaves nothing to load.
    return definition ? definition->Load() : false;
}

const SharedPtr<Emitter>& FindEmitter(std::string_view name) {
    // Gives the function something to refer to when the name is unknown. For a known name the
    // reference points into the map and holds only until that entry is removed.
    static const SharedPtr<Emitter> none;
    auto it = Names().find(name);
    return it == Names().end() ? none : it->second.definition;
}

// Drops names only. The definitions stay registered by file, so a later layer that names the same
// file finds them ready.
void ReleaseLayerEmitters(Layer* layer) {
    auto& names = Names();
    for (auto it = names.begin(); it != names.end();) {
        if (it->second.owner == layer)
            it = names.erase(it);
        else
            ++it;
    }
}

void DeleteEmitterDefinitions() {
    Names().clear();
    Definitions().clear();
}

size_t EmitterDefinitionCount() { return Definitions().size(); }

namespace {

// The layer element: the name is kept between steps.
struct DeclaredName : ElementState {
    std::string name;
};

bool HandleEmitterTemplate(XmlNode* element, Layer* layer, LayerLoaderBase&, ElementStatePtr& state) {
    // The state is created here as a DeclaredName on the first step, and the cast below relies on
    // that.
    if (!state) state = std::make_unique<DeclaredName>();
    auto& declared = static_cast<DeclaredName&>(*state);
    // An unnamed element would look new at every step.
    if (!element->HasAttribute("name") || !*element->GetAttribute("name")) {
        DebugLog(FormatArgs("Warning: emitter_template without a name (file %s)", element->GetAttributeOr("file", "")));
        return false;
    }
    return DeclareEmitter(element, layer, declared.name);
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() { NodeHandler<Layer>::Instance().Register("emitter_template", &HandleEmitterTemplate); }

// The comma expression runs the registration while this constant is initialised; its value is not
// the point.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel
