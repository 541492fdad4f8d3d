#pragma once
// The timed list and flipbook actions. run_sprite_action_list, play_flipbook
// and play_to_page are timed sprite actions (they take the sprite's turn, see
// spriteaction.h); play_background_to_page is a plain action that starts the
// layer's background toward a page and finishes at once (wait_background_mode
// waits for it). Each timed class takes its run records from a pool of its own.

#include <cstdint>
#include <string>

#include "framework/library/actions/spriteaction.h"
#include "framework/actions/referencestring.h"
#include "framework/core/runrecordpool.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"

namespace orvel::actions {

// Runs an action list in the turn of queue_sprite's queue and holds the turn
// until that list has ended, wherever it waits. The list's run carries a tag
// made of an id that is never reused, so that a record taken again from the
// pool cannot cancel or be ended by another run's list.
class RunSpriteActionList : public SpriteAction {
public:
    enum : uint32_t { kNotStarted = 0, kRunning = 1, kFinished = 2 };

    struct ActionListData : SpriteActionData {
        ActionListData(Layer* layer, Sprite* sprite, const Context& context, SharedPtr<ActionList> list);
        Context context;
        SharedPtr<ActionList> list;
        uint64_t id;
        uint32_t status = kNotStarted;
    };

    explicit RunSpriteActionList(XmlNode* element);
    static RunRecordPool<ActionListData>& Pool();
    // The tag of the list run started for that id.
    static void* TagOf(uint64_t id);

protected:
    SpriteActionData* CreateData(const Context* context) override;
    void DestroyData(SpriteActionData* data) override;
    bool Begin(const Context* context, SpriteActionData* data) override;
    bool Step(const Context* context, SpriteActionData* data) override;
    // The layer or sprite the list runs for.
    bool RefersToTarget(const Context* context, SpriteActionData* data, const ActionRefKey& key) override;

private:
    ObjectRef queueSprite_;
    ObjectRef context_;
    ActionListRef list_;
};

// Plays a flipbook sprite once, forwards or (reverse) backwards, after
// installing the flipbook of `object` (under `path`, "objects" when empty)
// when one is named; finished once the flipbook has left that mode.
class PlayFlipbook : public SpriteAction {
public:
    struct PlayData : SpriteActionData {
        PlayData(Layer* layer, Sprite* sprite, std::string path, std::string object)
            : SpriteActionData(layer, sprite), path(std::move(path)), object(std::move(object)) {}
        std::string path;
        std::string object;
    };

    explicit PlayFlipbook(XmlNode* element);
    static RunRecordPool<PlayData>& Pool();

protected:
    SpriteActionData* CreateData(const Context* context) override;
    void DestroyData(SpriteActionData* data) override;
    bool Begin(const Context* context, SpriteActionData* data) override;
    bool Step(const Context* context, SpriteActionData* data) override;

private:
    ObjectRef flipbook_;
    ValueString path_;
    ValueString object_;
    EasingFunction easing_ = &EaseLinear;
    bool reverse_ = false;
};

// Plays a flipbook sprite of at least two pages to a page (by number,
// percent or name); finished once it shows that page.
class PlayToPage : public SpriteAction {
public:
    struct PlayData : SpriteActionData {
        using SpriteActionData::SpriteActionData;
    };

    explicit PlayToPage(XmlNode* element);
    static RunRecordPool<PlayData>& Pool();
    // The page among count (at least 2) from current, by the percent when
    // present, else by the page modifier; wrapped or held to the pages.
    uint32_t Target(uint32_t current, uint32_t count) const;

protected:
    SpriteActionData* CreateData(const Context* context) override;
    void DestroyData(SpriteActionData* data) override;
    bool Begin(const Context* context, SpriteActionData* data) override;
    bool Step(const Context* context, SpriteActionData* data) override;

private:
    ObjectRef flipbook_;
    ValueModifier<int32_t> page_;
    ValueModifier<float> percent_;
    ValueString name_;
    EasingFunction easing_ = &EaseLinear;
    int32_t travel_ = 0;
    bool hasPercent_ = false;
    bool every_ = false;
    bool wrap_ = false;
};

class PlayBackgroundToPage : public Action {
public:
    explicit PlayBackgroundToPage(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    // As PlayToPage::Target without the wrap, and without its 0.001 correction.
    uint32_t Target(uint32_t current, uint32_t count) const;

private:
    LayerRef layer_;
    ValueModifier<uint32_t> page_;
    ValueModifier<float> percent_;
    ValueString name_;
    EasingFunction easing_ = &EaseLinear;
    bool hasPercent_ = false;
};

}  // namespace orvel::actions
