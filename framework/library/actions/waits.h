#pragma once
// The waits: wait_for_sprite (the timed actions queued on a sprite have all
// finished), wait_flipbook_mode and wait_background_mode (a flipbook sprite or
// a layer's background plays in one of the given modes, on a given page) and
// wait_done_typing (a String sprite has typed its whole text). Each answers
// wait while the state has not come and done once it has, or at once when its
// target does not resolve.
//
// The object resolved at the first call is kept for the run in a pooled record,
// held weakly, and answered by RefersTo (a sprite together with its layer), so
// that the run is dropped with it rather than looking at it afterwards.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"

namespace orvel::actions {

// What the sprite waits share: the reference and the record.
class SpriteWait : public Action {
public:
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;
    int Execute(const Context* context, void** state) override;
    // Records of sprite and layer waits not yet released.
    static size_t LiveRuns();

protected:
    SpriteWait(XmlNode* element, const char* attribute, int32_t requiredType);
    // Whether the awaited state has come.
    virtual bool Holds(const Context& context, Sprite* sprite) const = 0;

private:
    ObjectRef sprite_;
};

class WaitForSprite : public SpriteWait {
public:
    explicit WaitForSprite(XmlNode* element);

protected:
    bool Holds(const Context& context, Sprite* sprite) const override;
};

// The mode test both mode waits make: the current mode shares a bit with the
// set; in page mode also the page (unless 0xFFFFFFFF) and the named page (when given).
struct ModeTest {
    void Read(XmlNode* element);
    bool Holds(const Context& context, int32_t mode, uint32_t page, uint32_t namedPage) const;

    int32_t modes = 0;
    uint32_t page = 0xFFFFFFFFu;
    ValueString name;
};

class WaitFlipbookMode : public SpriteWait {
public:
    explicit WaitFlipbookMode(XmlNode* element);

protected:
    bool Holds(const Context& context, Sprite* sprite) const override;

private:
    ModeTest test_;
};

class WaitDoneTyping : public SpriteWait {
public:
    explicit WaitDoneTyping(XmlNode* element);

protected:
    bool Holds(const Context& context, Sprite* sprite) const override;
};

class WaitBackgroundMode : public Action {
public:
    explicit WaitBackgroundMode(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    LayerRef layer_;
    ModeTest test_;
};

}  // namespace orvel::actions
