#pragma once
// The sprite actions that turn, move and transform: fade_angle turns a sprite
// (the short way for an absolute angle) and can turn or carry the sprites of a
// set around it; move_to moves a sprite (and a set) to another sprite or to a
// flipbook's attach point, for as long as the sprite's layer says (a character
// walks at its own speed); transform_item lets the transformer a sprite carries
// change an attribute of an item sprite once the chosen rule's time has passed.
// All three run in the sprite's turn, with the nested lists of SpriteAction,
// and take their run records from a pool per class.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/library/actions/spriteaction.h"
#include "framework/actions/timemath.h"
#include "framework/actions/referencestring.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"
#include "framework/core/spritedrawdata.h"

namespace orvel {
namespace actions {

class FadeAngle : public SpriteAction {
public:
    enum : uint32_t { kModeNone = 0, kModeApply = 1, kModeCopy = 2, kModeMatch = 3 };

    struct Member {
        Layer* layer = nullptr;
        Sprite* sprite = nullptr;
        float start = 0.0f;
        float target = 0.0f;
        FloatPoint offset;
    };
    struct FadeData : SpriteActionData {
        using SpriteActionData::SpriteActionData;
        uint32_t start = 0;
        float startAngle = 0.0f;
        float targetAngle = 0.0f;
        std::vector<Member> members;
    };

    explicit FadeAngle(XmlNode* element);
    static RunRecordPool<FadeData>& Pool();

    uint32_t GetMode() const { return mode_; }

    // The mode word: empty or "match" 3, "none" 0, "apply" 1, any other 2 (copy).
    static uint32_t ParseMode(std::string_view text);

protected:
    SpriteActionData* CreateData(const Context* context) override;
    void DestroyData(SpriteActionData* data) override;
    bool Begin(const Context* context, SpriteActionData* data) override;
    bool Step(const Context* context, SpriteActionData* data) override;
    bool RefersToTarget(const Context* context, SpriteActionData* data, const ActionRefKey& key) override;

private:
    // The angle modifier applied to a start angle; an absolute one turns the short way.
    float TargetFor(float start) const;
    void Settle(FadeData& data) const;

    ObjectRef sprite_;
    SpriteSetRef set_;
    ValueModifier<float> angle_;
    bool move_ = true;
    uint32_t mode_ = kModeMatch;
    float inverse_ = -1.0f;
    bool infinite_ = false;
    EasingFunction easing_ = &EaseLinear;
};

class MoveTo : public SpriteAction {
public:
    struct Member {
        Layer* layer = nullptr;
        Sprite* sprite = nullptr;
        FloatPoint start;
    };
    struct MoveData : SpriteActionData {
        using SpriteActionData::SpriteActionData;
        uint32_t start = 0;
        float inverse = 0.0f;
        FloatPoint startPosition;
        FloatPoint displacement;
        std::vector<Member> members;
    };

    explicit MoveTo(XmlNode* element);
    static RunRecordPool<MoveData>& Pool();

    uint32_t GetDuration() const { return duration_; }

protected:
    SpriteActionData* CreateData(const Context* context) override;
    void DestroyData(SpriteActionData* data) override;
    bool Begin(const Context* context, SpriteActionData* data) override;
    bool Step(const Context* context, SpriteActionData* data) override;
    bool RefersToTarget(const Context* context, SpriteActionData* data, const ActionRefKey& key) override;

private:
    static void Place(MoveData& data, float t);

    ObjectRef sprite_;
    ObjectRef target_;
    ValueString attachPoint_;
    uint32_t duration_ = 0;
    bool crossDuration_ = false;
    SpriteSetRef set_;
    EasingFunction easing_ = &EaseLinear;
};

class TransformItem : public SpriteAction {
public:
    struct TransformData : SpriteActionData {
        using SpriteActionData::SpriteActionData;
        Layer* itemLayer = nullptr;
        Sprite* item = nullptr;
        uint32_t start = 0;
        uint32_t duration = 0;
        std::string tested;
        std::string output;
        std::string progress;
        ValueModifier<float> outputModifier;
        bool reset = true;
    };

    explicit TransformItem(XmlNode* element);
    static RunRecordPool<TransformData>& Pool();

protected:
    SpriteActionData* CreateData(const Context* context) override;
    void DestroyData(SpriteActionData* data) override;
    bool Begin(const Context* context, SpriteActionData* data) override;
    bool Step(const Context* context, SpriteActionData* data) override;
    bool RefersToTarget(const Context* context, SpriteActionData* data, const ActionRefKey& key) override;

private:
    ObjectRef sprite_;
    ObjectRef item_;
    ActionListRef startActions_;
    ActionListRef endActions_;
    ValueString progress_;
    bool forceInt_ = true;
};

}  // namespace actions
}  // namespace orvel
