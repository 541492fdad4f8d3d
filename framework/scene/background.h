#pragma once
// sprites::Background (element "background", type 301): a layer's backdrop,
// either a static image that gives the layer its size, or an animated
// background of 800 x 600 pages ("backgrounds/%s.obg"), two to an image file
// ("backgrounds/%s%d"), played by a page player and streamed so that at most
// the current image and the next one in playing direction are held.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/filerequest.h"
#include "framework/core/tracked.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/lazytexture.h"
#include "framework/scene/pageplayer.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"

namespace orvel {

namespace sprites {

class Background : public Sprite {
public:
    // From a layer-file element; `image` (under the layer's folder) sets the layer's size.
    Background(Layer* layer, XmlNode* element, Clock* clock);
    ~Background() override;

    // The kind's registered type id (301).
    static int32_t TypeId();
    int32_t GetTypeId() const override { return TypeId(); }
    // The attachment kind of the strip object every background carries.
    static int32_t StripObjectType();
    FlipbookPlayer& GetPlayer() { return player_; }
    const std::string& GetBackgroundName() const { return name_; }

    void SetBackground(const std::string& name, int32_t mode, EasingFunction easing, bool keepTransition);
    void SetMode(int32_t mode, EasingFunction easing);
    void SetPage(uint32_t index);
    void PlayToPage(uint32_t index, EasingFunction easing);
    void PlayToPageByName(std::string_view name, EasingFunction easing);
    // Shows one page of another background; page -1 without a page name is its last page.
    void SetFrame(const std::string& name, int32_t page, const std::string& pageName);
    // The load step of the definitions and the frame image; true while loading.
    bool StepLoad();
    bool IsLoading() const;
    // The flipbooks that follow the background's page (a sprite set's members).
    void SetSyncedSprites(const std::vector<Sprite*>& sprites);
    // A sprite set whose flipbooks follow the background's page, read at each
    // update (lock_step); null ends it.
    void SetLockStepSet(SpriteSet* set) { lockStep_ = set; }
    SpriteSet* GetLockStepSet() const { return lockStep_.Get(); }

    // The static image still loads.
    bool LoadStep() override;
    // Advances the player and streams the page images.
    void OnUpdate() override;
    // A page at (400, 250) in an 800 x 600 projection (its strips are drawn by
    // the strip object after it), or the static image; 0 when neither.
    int32_t PrepareDraw(SpriteDrawData& d, FloatPoint& offset) override;
    bool IsDrawingPage() const { return drawingPage_; }
    // Copies the static image, the player and the held images; a named
    // background starts loading again in the copy.
    Sprite* Clone(Clock* clock) const override;
    // "back_anim" and the player's keys, then the base's.
    void SaveState(SavedSpriteState& record) const override;
    bool RestoreState(const SavedSpriteState& record) override;

    size_t GetPageImageCount() const { return pageImages_.size(); }
    const LazyTexture* GetPageImage(size_t index) const { return pageImages_[index].get(); }
    int32_t GetPrefetchIndex() const { return prefetch_; }
    const AttachedObject& GetStripObject() const { return strips_; }

private:
    struct HalfImage {
        SharedPtr<CachedImage> image;
        bool odd = false;
    };
    Background(const Background& other, Clock* clock);
    void AttachStrips();
    // The lower 100 rows of the page just drawn, stored as two strips beside it.
    void DrawStrips(SpriteDrawData& d) const;
    void EndTransition();
    void Hide();
    void DestroyPageImages();
    int32_t DrawAsPage(SpriteDrawData& d, const SharedPtr<CachedImage>& image, bool odd);
    int32_t DrawStatic(SpriteDrawData& d);
    // The delivered document of a request; null (hiding the sprite) when it failed or does not parse.
    XmlNode* TakeDefinition(FileRequestId& request, const std::string& name, uint32_t* document);

    SpriteImage image_;
    FileRequestId definitionRequest_ = 0;
    FileRequestId frameDefinitionRequest_ = 0;
    std::string name_;
    FlipbookPlayer player_;
    std::vector<std::unique_ptr<LazyTexture>> pageImages_;
    int32_t prefetch_ = -1;
    bool transition_ = false;
    HalfImage held_;
    HalfImage frame_;
    std::string frameName_;
    int32_t framePage_ = 0;
    std::string framePageName_;
    std::unique_ptr<LazyTexture> pendingFrame_;
    std::vector<WeakHandle<Sprite>> synced_;
    WeakHandle<SpriteSet> lockStep_;
    // Embedded: no detach callback, so neither a detach nor the base's teardown frees it.
    AttachedObject strips_;
    bool unreadable_ = false;
    bool drawingPage_ = false;
    int32_t pageTop_ = 0;
};

}  // namespace sprites
}  // namespace orvel
