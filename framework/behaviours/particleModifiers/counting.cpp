// container and trigger: particles new to an area are counted, may be freed
// and may run action lists, and thresholds fire on the running total. Lists
// are queued, never run inside a pass: the emitter runs them after its update,
// when they may detach it or destroy either sprite.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/behaviours/particleModifiers/kinds.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/sprite.h"

namespace orvel::particleModifiers {
namespace {

SharedPtr<ActionList> ResolveList(const XmlNode* element, Layer* owner, Sprite* sprite) {
    const char* text = element->GetAttribute("actions");
    if (!text || !*text) return SharedPtr<ActionList>();
    return ActionListRef(text, GetAllowDefaultGlobal()).Resolve(Context(owner, sprite));
}

// A container's filters, copied for a walk: members could be reloaded for each particle.
struct Filters {
    float minSpeed;
    float maxSpeed;
    bool hitTest;
    const Sprite* sprite;

    template <typename Record>
    bool Admit(const Record& p) const {
        return AdmitSpeed(p) && (!hitTest || sprite->HitTestLayerPoint(p.position, sprite->GetClickMode()));
    }
    // The speed bounds alone, without branches.
    template <typename Record>
    bool AdmitSpeed(const Record& p) const {
        const float speed = std::fabs(p.velocity.x) + std::fabs(p.velocity.y);
        return (minSpeed < 0.0f || speed >= minSpeed) & (maxSpeed < 0.0f || speed <= maxSpeed);
    }
};

}  // namespace

void Counting::ReadCounting(ParticleModifier& self, const XmlNode* element) {
    if (!element) return;
    element->ReadBool("destroy", destroy_, false);
    element->ReadBool("run_once", runOnce_, false);
    list_ = ResolveList(element, self.GetOwner(), self.GetSprite());
    for (const XmlNode* child : element->Children()) {
        Threshold t;
        child->ReadUInt("threshold", t.threshold, 1);
        child->ReadBool("final", t.final, false);
        t.list = ResolveList(child, self.GetOwner(), self.GetSprite());
        thresholds_.push_back(std::move(t));
    }
    std::stable_sort(thresholds_.begin(), thresholds_.end(),
                     [](const Threshold& a, const Threshold& b) { return a.threshold < b.threshold; });
}

void Counting::FireThresholds(ParticleModifier& self) {
    for (size_t i = 0; i < thresholds_.size() && thresholds_[i].threshold <= total_;) {
        Threshold& t = thresholds_[i];
        hasRun_ = true;
        t.reached = true;
        // An entry without a list fires nothing and stays.
        if (!t.list) {
            ++i;
            continue;
        }
        self.QueueList(t.list);
        if (t.final) {
            runOnce_ = true;
            return;
        }
        thresholds_.erase(thresholds_.begin() + ptrdiff_t(i));
    }
}

// ---- container ----

Container::Container(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : EveryKind(owner, sprite, std::move(control), element) {
    attributeMod_.Parse("+1.0");
    if (!element) return;
    ReadCounting(*this, element);
    attribute_ = element->GetAttributeOr("attribute", "");
    if (const char* mod = element->GetAttribute("attribute_mod")) attributeMod_.Parse(mod);
    element->ReadBool("hit_test", hitTest_, false);
    element->ReadBool("run_every", runEvery_, false);
    element->ReadFloat("max_speed", maxSpeed_, -1.0f);
    element->ReadFloat("min_speed", minSpeed_, -1.0f);
}

void Container::Count(Sprite* s, uint32_t entered) {
    total_ += entered;
    if (!attribute_.empty()) {
        ValueModifier<float> mod = attributeMod_;
        mod.SetOperand(mod.GetValue() * float(entered));
        s->SetAttribute(attribute_, mod.Apply(s->GetAttribute(attribute_)));
    }
    FireThresholds(*this);
}

template <typename Record>
void Container::Pass(const ParticleArray<Record>& array, float, float) {
    if (hasRun_ && runOnce_) return;
    Sprite* s = GetSprite();
    if (!s) return;
    ParticleMap& map = MapFor(array.id);
    map.Clear(array);
    uint32_t entered = 0;
    ParticleArea area = Area();
    const Filters filters{minSpeed_, maxSpeed_, hitTest_, s};
    for (Record& p : array) {
        if (p.IsFree() || !area.Contains(p.position) || !filters.Admit(p)) continue;
        if (!map.Contains(&p)) {
            const FloatPoint at = p.position;
            if (destroy_) p.age = 0;
            if (list_ && !hasRun_) {
                hasRun_ = !runEvery_;
                // Moved now, so later area tests of this pass see it; the queue moves it here again.
                s->SetPosition(at);
                area = Area();
                QueueList(list_, &at);
                if (runOnce_) return;
            }
            ++entered;
        }
        map.At(&p);
    }
    Count(s, entered);
}

template <typename Record>
StepMode Container::Begin(const ParticleArray<Record>& array, float, float) {
    Sprite* s = GetSprite();
    if ((hasRun_ && runOnce_) || !s || (list_ && !hasRun_)) return StepMode::kOwnPass;
    stepSprite_ = s;
    stepMap_ = &MapFor(array.id);
    stepMap_->Clear(array);
    stepArea_ = Area();
    stepEntered_ = 0;
    // The attribute's change is seen by others (an event): nothing later is prepared before it.
    return attribute_.empty() ? StepMode::kShared : StepMode::kSharedLast;
}

template <typename Record>
void Container::Step(const ParticleArray<Record>& array, size_t begin, size_t end) {
    const Filters filters{minSpeed_, maxSpeed_, hitTest_, stepSprite_};
    const bool speedBound = minSpeed_ >= 0.0f || maxSpeed_ >= 0.0f;
    ParticleMap& map = *stepMap_;
    uint32_t entered = 0;
    // Slot by slot into a word of the map, without branches on the tests (as
    // likely to pass as not); then the word's new slots at once. Freeing a
    // new particle there rather than on the way changes nothing: no test
    // here reads another particle.
    auto walk = [&](auto inArea, auto bounded) {
        for (size_t i = begin; i < end;) {
            const size_t w = i / 64;
            const size_t stop = std::min(end, w * 64 + 64);
            uint64_t inside = 0;
            for (; i < stop; ++i) {
                const Record& p = array.records[i];
                bool in = !p.IsFree() & inArea(p.position);
                if constexpr (decltype(bounded)::value) in &= filters.AdmitSpeed(p);
                if (filters.hitTest && in) in = filters.Admit(p);
                inside |= uint64_t(in) << (i % 64);
            }
            const uint64_t entering = inside & ~map.PreviousWord(w);
            map.MarkWord(w, inside);
            entered += uint32_t(__builtin_popcountll(entering));
            if (destroy_)
                for (uint64_t e = entering; e != 0; e &= e - 1) array.records[w * 64 + __builtin_ctzll(e)].age = 0;
        }
    };
    stepArea_.WithTest([&](auto inArea) {
        if (speedBound)
            walk(inArea, std::true_type());
        else
            walk(inArea, std::false_type());
    });
    stepEntered_ += entered;
}

void Container::End() { Count(stepSprite_, stepEntered_); }

// ---- trigger ----

Trigger::Trigger(Layer* owner, Sprite* sprite, std::string control, const XmlNode* element)
    : EveryKind(owner, sprite, std::move(control), element) {
    // "attribute" is accepted and has no effect.
    if (!element) return;
    ReadCounting(*this, element);
    element->ReadBool("inverted", inverted_, false);
}

template <typename Record>
void Trigger::Pass(const ParticleArray<Record>& array, float, float) {
    if (hasRun_ && runOnce_) return;
    ParticleMap& map = MapFor(array.id);
    map.Clear(array);
    uint32_t entered = 0;
    const ParticleArea area = Area();
    for (Record& p : array) {
        if (p.IsFree() || area.Contains(p.position) == inverted_) continue;
        if (!map.Contains(&p)) {
            if (destroy_) p.age = 0;
            if (list_) {
                hasRun_ = true;
                QueueList(list_);
                if (runOnce_) return;
            }
            ++entered;
        }
        map.At(&p);
    }
    total_ += entered;
    FireThresholds(*this);
}

}  // namespace orvel::particleModifiers
