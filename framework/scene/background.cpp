// The background sprite: static images, streamed animated pages and frames of
// other backgrounds.
#include "framework/scene/background.h"

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/core/imagecache.h"
#include "framework/core/quad.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/flipbook.h"
#include "framework/scene/layer.h"
#include "framework/scene/spriteimage.h"
#include "framework/scene/savedspritestate.h"

namespace orvel {

using CV50::DebugLog;
using CV50::FormatArgs;
using CV50::TString;

namespace {

// Each page image holds two pages of 800 x 600: even pages from row 0, odd from row 512.
constexpr int32_t kOddPageTop = 512;

// Taken once during static initialisation and shared by every Background, so the strip object of
// any instance has the type that StripObjectType returns.
const int32_t kStripObjectType = NewAttachedObjectType();

// Takes an image index, not a page index: callers halve the page first. Page 5 of "sea" is
// therefore found in "backgrounds/sea2", in its odd half.
TString PageImageName(const std::string& name, uint32_t image) {
    return FormatArgs("backgrounds/%s%u", name.c_str(), image);
}

}  // namespace

namespace sprites {

// With a null element or no "image" attribute the sprite starts hidden; StepLoad shows it once a
// named background or frame has loaded.
Background::Background(Layer* layer, XmlNode* element, Clock* clock)
    : Sprite(layer, element, clock), player_(clock), strips_(kStripObjectType, std::string(), nullptr) {
    AttachStrips();
    SetClickMode(kClickNone);
    if (element && element->HasAttribute("image")) {
        LoadSpriteImage(layer, element, image_);
        const int32_t w = image_.source.Width();
        const int32_t h = image_.source.Height();
        if (layer) layer->SetSize(w, h, this);
        // The position is the image's centre, so an 800 x 600 image sits at (400, 300) and fills
        // the layer it has just sized.
        SetPosition(FloatPoint(float(w) * 0.5f, float(h) * 0.5f));
        IntRect bounds;
        bounds.MakeEmpty();
        bounds.AddQuad(image_);
        SetMaskGeometry(bounds, bounds, 1);
    }
    SetVisible(bool(image_.image));
}

// Page images and file requests are not copied, since each instance streams its own. The strip
// object is built afresh too, because it has to be attached to this sprite and not to the source.
Background::Background(const Background& other, Clock* clock)
    : Sprite(other, clock),
      image_(other.image_),
      player_(other.player_, clock),
      transition_(other.transition_),
      held_(other.held_),
      frame_(other.frame_),
      synced_(other.synced_),
      strips_(kStripObjectType, std::string(), nullptr) {
    AttachStrips();
    // Comes before SetBackground, which hides the copy when its file request cannot be made;
    // setting the visibility afterwards would undo that.
    SetVisible(other.IsVisible());
    if (!other.name_.empty()) SetBackground(other.name_, other.player_.GetMode(), &EaseLinear, false);
}

Background::~Background() {
    // The strip object is a member: out of the list before the base's teardown walks it.
    Detach(&strips_);
    // An id of 0 means that no request is outstanding; TakeDefinition zeroes it when it collects
    // the file.
    if (definitionRequest_) CancelFileRequest(definitionRequest_);
    if (frameDefinitionRequest_) CancelFileRequest(frameDefinitionRequest_);
    DestroyPageImages();
    pendingFrame_.reset();
}

int32_t Background::StripObjectType() { return kStripObjectType; }

Sprite* Background::Clone(Clock* clock) const { return new Background(*this, clock); }

void Background::AttachStrips() {
    // The lambda captures nothing and gets its Background from the host argument. The cast holds
    // because strips_ is attached only here, to its own object.
    strips_.SetDrawAfterCallback([](Sprite* host, const AttachedObject*, SpriteDrawData& d) {
        static_cast<const Background*>(host)->DrawStrips(d);
    });
    Attach(&strips_);
}

// Relies on the texture that DrawAsPage put into d. Each strip is stored upright, 100 columns by
// 400 rows counting both edges, and turning up to the left lays it flat as 400 x 100. Centred at
// (200, 550) and (600, 550), the two cover x 0 to 800 and y 500 to 600.
void Background::DrawStrips(SpriteDrawData& d) const {
    if (!drawingPage_) return;
    d.up = FloatPoint(-1.0f, 0.0f);
    d.position = FloatPoint(200.0f, 550.0f);
    d.source = IntRect{802, 901, pageTop_ + 1, pageTop_ + 400};
    SetQuadTexture(d);
    d.position = FloatPoint(600.0f, 550.0f);
    d.source = IntRect{904, 1003, pageTop_ + 1, pageTop_ + 400};
    SetQuadTexture(d);
}

// prefetch_ is an index into pageImages_, so both are reset together; a stale index could make
// OnUpdate read past the next background's list.
void Background::DestroyPageImages() {
    pageImages_.clear();
    prefetch_ = -1;
}

// PrepareDraw prefers held_ to the player's page while transition_ is set, so the mode and page
// commands call this first to let the player's page be seen.
void Background::EndTransition() {
    transition_ = false;
    held_ = HalfImage();
}

// The order matters: the page on screen is put into held_ before DestroyPageImages drops its
// texture, and unreadable_ is cleared before a refused request can set it again through Hide. An
// empty name clears the old background and starts no load.
void Background::SetBackground(const std::string& name, int32_t mode, EasingFunction easing, bool keepTransition) {
    if (definitionRequest_) CancelFileRequest(definitionRequest_);
    definitionRequest_ = 0;
    name_ = name;
    held_ = HalfImage();
    // Replacing one animated background by another starts a transition by itself. The first one
    // finds no page images, so there keepTransition has to ask for it.
    transition_ = keepTransition || (!name.empty() && !pageImages_.empty());
    if (transition_) {
        if (pageImages_.empty()) {
            // With no page to hold, a transition is kept only if there is a static image to show.
            transition_ = bool(image_.image);
        } else {
            // The page shown now stays up until the new background has loaded.
            const uint32_t page = player_.GetPage();
            if (page / 2 < pageImages_.size()) {
                LazyTexture& current = *pageImages_[page / 2];
                current.EnsureLoaded();
                held_.image = current.GetImage();
                held_.odd = (page & 1) != 0;
            }
        }
    }
    DestroyPageImages();
    player_.ClearPageNames();
    unreadable_ = false;
    if (name.empty()) return;
    player_.SetMode(mode, easing, true);
    definitionRequest_ = RequestFile(FormatArgs("backgrounds/%s.obg", name.c_str()), &AllocateFileBuffer, 0, 4);
    if (!definitionRequest_) Hide();
}

void Background::SetMode(int32_t mode, EasingFunction easing) {
    EndTransition();
    player_.SetMode(mode, easing, true);
}

void Background::SetPage(uint32_t index) {
    EndTransition();
    player_.SetPage(index);
}

void Background::PlayToPage(uint32_t index, EasingFunction easing) {
    EndTransition();
    player_.PlayToPage(index, easing, true, kPagePingpong);
}

// Names are added by StepLoad and cleared by SetBackground, so a page can be found by name only
// after the definition has been read.
void Background::PlayToPageByName(std::string_view name, EasingFunction easing) {
    EndTransition();
    player_.PlayToPage(player_.FindPage(name), easing, true, kPagePingpong);
}

// A known page needs no definition: page 7 is simply the odd half of image 3. For page -1, or when
// a page name is given, the definition is requested and StepLoad works out the page; a page name
// wins over the number.
void Background::SetFrame(const std::string& name, int32_t page, const std::string& pageName) {
    // The request and pendingFrame_ are never live together, because StepLoad makes the texture
    // only after taking the definition. One branch is enough to drop an earlier load.
    if (frameDefinitionRequest_) {
        CancelFileRequest(frameDefinitionRequest_);
        frameDefinitionRequest_ = 0;
    } else {
        pendingFrame_.reset();
    }
    frame_ = HalfImage();
    frameName_ = name;
    unreadable_ = false;
    if (name.empty()) return;
    framePage_ = page;
    framePageName_ = pageName;
    if (page != -1 && pageName.empty()) {
        pendingFrame_ = std::make_unique<LazyTexture>(PageImageName(name, uint32_t(page) / 2));
        frame_.odd = (page & 1) != 0;
        return;
    }
    frameDefinitionRequest_ = RequestFile(FormatArgs("backgrounds/%s.obg", name.c_str()), &AllocateFileBuffer, 0, 4);
    if (!frameDefinitionRequest_) Hide();
}

void Background::Hide() {
    // Stays hidden through the load steps that follow, until another background is set.
    unreadable_ = true;
    SetVisible(false);
}

// The request is zeroed before polling, so its id is used once whatever the outcome. On success
// the caller has to release the document, after its last use of the returned nodes.
XmlNode* Background::TakeDefinition(FileRequestId& request, const std::string& name, uint32_t* document) {
    void* raw = nullptr;
    char* data = nullptr;
    uint32_t size = 0;
    const FileRequestId id = request;
    request = 0;
    XmlNode* root = nullptr;
    const TString path = FormatArgs("backgrounds/%s.obg", name.c_str());
    if (PollFileRequest(id, &raw, &data, &size) == kFileDelivered) {
        root = ParseXmlFile(path.CStr(), raw, data, size, document);
    } else {
        DebugLog(FormatArgs("Warning: cannot read background %s", path));
    }
    if (!root) Hide();
    return root;
}

// Both definitions can be taken in one call, but a frame image whose definition has just arrived
// waits for the next call. The final step shows the sprite, unless a load has failed, and restarts
// the player.
bool Background::StepLoad() {
    if (definitionRequest_) {
        XmlDocumentId document = 0;
        XmlNode* root = TakeDefinition(definitionRequest_, name_, &document);
        if (!root) return false;
        float rate = 0.0f;
        root->ReadFloat("frame_rate", rate, 0.0f);
        uint32_t count = 0;
        root->ReadUInt("frame_count", count, 0);
        player_.SetBaseRate(rate);
        player_.SetPageCount(count);
        // Rounded up: 5 pages need 3 images, and 0 pages need none.
        for (uint32_t i = 0; i < (count + 1) / 2; ++i)
            pageImages_.push_back(std::make_unique<LazyTexture>(PageImageName(name_, i)));
        for (XmlNode* child = root->FirstChild(); child; child = child->NextSibling()) {
            int32_t index = 0;
            child->ReadInt("index", index, 0);
            player_.AddPageName(uint32_t(index), child->GetAttributeOr("name", ""));
        }
        ReleaseXmlDocument(document);
    }
    if (frameDefinitionRequest_) {
        XmlDocumentId document = 0;
        XmlNode* root = TakeDefinition(frameDefinitionRequest_, frameName_, &document);
        if (!root) return false;
        // With a frame_count of 6 and no page name this becomes 5, the odd half of image 2. A
        // count of 0 gives -1, raised to 0 below, and an unknown name leaves page 0.
        int32_t page = 0;
        if (framePageName_.empty()) {
            uint32_t count = 0;
            root->ReadUInt("frame_count", count, 0);
            page = int32_t(count) - 1;
        } else if (XmlNode* child = root->FindChildByAttribute("name", framePageName_.c_str())) {
            child->ReadInt("index", page, 0);
        }
        ReleaseXmlDocument(document);
        if (page < 0) page = 0;
        pendingFrame_ = std::make_unique<LazyTexture>(PageImageName(frameName_, uint32_t(page) / 2));
        frame_.odd = (page & 1) != 0;
    } else if (pendingFrame_) {
        pendingFrame_->EnsureLoaded();
        // frame_ takes its own shared reference, so the texture object can go; dropping it is also
        // what ends IsLoading.
        frame_.image = pendingFrame_->GetImage();
        pendingFrame_.reset();
    }
    if (IsLoading()) return true;
    if (!unreadable_) SetVisible(true);
    player_.Restart();
    return false;
}

bool Background::IsLoading() const {
    return definitionRequest_ != 0 || frameDefinitionRequest_ != 0 || pendingFrame_ != nullptr;
}

void Background::SetSyncedSprites(const std::vector<Sprite*>& sprites) {
    synced_.assign(sprites.begin(), sprites.end());
}

// Here a true Poll means still loading; the LazyTexture Poll in OnUpdate is read the other way,
// true once the image is in.
bool Background::LoadStep() { return image_.image && image_.image->Poll(); }

// The player advances first, so that the following flipbooks get this tick's page and not the one
// before.
void Background::OnUpdate() {
    if (IsLoading()) return;
    player_.Advance();
    for (const WeakHandle<Sprite>& handle : synced_) {
        Sprite* sprite = handle.Get();
        if (sprite && sprite->GetTypeId() == Flipbook::TypeId())
            static_cast<Flipbook*>(sprite)->SetPage(player_.GetPage());
    }
    if (SpriteSet* set = lockStep_.Get()) {
        for (uint32_t i = 0; i < set->Count(); ++i) {
            Sprite* sprite = set->GetEntry(i);
            if (sprite && sprite->GetTypeId() == Flipbook::TypeId())
                static_cast<Flipbook*>(sprite)->SetPage(player_.GetPage());
        }
    }
    // A single image has no neighbour to stream; PrepareDraw loads it when it is needed.
    if (pageImages_.size() < 2) return;
    // One prefetch runs at a time: until it ends, no image is released and no other is requested.
    if (prefetch_ != -1) {
        LazyTexture& prefetch = *pageImages_[size_t(prefetch_)];
        // A prefetch whose load failed is given up rather than waited for.
        if (!prefetch.Poll() && prefetch.IsRequested()) return;
        prefetch_ = -1;
    }
    const uint32_t last = uint32_t(pageImages_.size()) - 1;
    const uint32_t c = player_.GetPage() / 2;
    if (c > last) return;
    // The image that playing reaches next. With 4 images, playing forward on image 3, it is 0 in
    // kPageLoop and 2 otherwise, since play then turns back. Both c - 1 and 1 are valid indices
    // because fewer than two images returned above.
    uint32_t n;
    if (player_.IsForward()) {
        n = c < last ? c + 1 : (player_.GetMode() == kPageLoop ? 0 : c - 1);
    } else {
        n = c > 0 ? c - 1 : (player_.GetMode() == kPageLoopReverse ? last : 1);
    }
    for (uint32_t i = 0; i <= last; ++i)
        if (i != c && i != n) pageImages_[i]->Release();
    // The image being shown comes first; its neighbour is requested only once this one is in.
    if (!pageImages_[c]->Poll()) return;
    if (!pageImages_[n]->Poll()) {
        pageImages_[n]->Request();
        prefetch_ = int32_t(n);
    }
}

// Leaves drawingPage_ and pageTop_ for DrawStrips, which runs later in the same draw. For an odd
// page the source rows start at 512.
int32_t Background::DrawAsPage(SpriteDrawData& d, const SharedPtr<CachedImage>& image, bool odd) {
    const int32_t top = odd ? kOddPageTop : 0;
    d.texture = image;
    // The upper part reaches half a unit past the frame's top, left and right, as a static
    // background of right 800 and bottom 600 does: an edge laid exactly on the frame's border
    // falls on the outer pixels' centres, which the rasteriser may leave out. The image holds
    // row 500 and column 800 for it (the page's own, repeated).
    d.position = FloatPoint(400.0f, 250.0f);
    d.source = IntRect{0, 800, top, top + 500};
    // Pages are drawn in the 800 x 600 frame whatever the layer's size.
    SetOrthoProjection(800.0f, 600.0f);
    drawingPage_ = true;
    pageTop_ = top;
    return 2;
}

int32_t Background::DrawStatic(SpriteDrawData& d) {
    // Cleared before the early return too, or the strip object would go on drawing the strips of
    // an earlier page.
    drawingPage_ = false;
    if (!image_.image) return 0;
    d.texture = image_.image;
    d.source = image_.source;
    d.position.x += image_.offset.x;
    d.position.y += image_.offset.y;
    return 2;
}

// During a transition the held page wins, then the frame, then the static image. Otherwise the
// player's page is drawn once loading is over, with the frame or the static image standing in
// until then.
int32_t Background::PrepareDraw(SpriteDrawData& d, FloatPoint& /*offset*/) {
    if (transition_) {
        if (held_.image) return DrawAsPage(d, held_.image, held_.odd);
        if (frame_.image) return DrawAsPage(d, frame_.image, frame_.odd);
        return DrawStatic(d);
    }
    if (pageImages_.empty() || IsLoading()) {
        if (frame_.image) return DrawAsPage(d, frame_.image, frame_.odd);
        return DrawStatic(d);
    }
    const uint32_t p = player_.GetPage();
    // SetPage is unchecked: a page past the images draws nothing.
    if (p / 2 >= pageImages_.size()) {
        drawingPage_ = false;
        return 0;
    }
    LazyTexture& image = *pageImages_[p / 2];
    // After a jump the page may lie in an image that OnUpdate has released, so it is brought in
    // here.
    image.EnsureLoaded();
    return DrawAsPage(d, image.GetImage(), (p & 1) != 0);
}

void Background::SaveState(SavedSpriteState& record) const {
    if (!name_.empty()) {
        record.SetString("back_anim", name_);
        player_.SaveState(record);
    }
    Sprite::SaveState(record);
}

bool Background::RestoreState(const SavedSpriteState& record) {
    // Static because GetString returns a reference, which may be to this fallback.
    static const std::string kEmpty;
    const std::string& name = record.GetString("back_anim", kEmpty);
    if (!name.empty()) {
        SetBackground(name, kPageFirst, &EaseLinear, false);
        // Has to follow SetBackground, whose SetMode would otherwise overwrite the restored player
        // values.
        player_.RestoreState(record);
    }
    return Sprite::RestoreState(record);
}

}  // namespace sprites

// ---- the layer's background actions ----

namespace {

// The layer's background may be another kind of sprite, so the exact type id is checked before the
// cast. On null the setters below do nothing and the queries return 0 or false.
sprites::Background* BackgroundOf(const Layer& layer) {
    Sprite* sprite = layer.GetBackgroundSprite();
    return sprite && sprite->GetTypeId() == sprites::Background::TypeId() ? static_cast<sprites::Background*>(sprite)
                                                                          : nullptr;
}

}  // namespace

bool Layer::IsBackgroundLoading() const {
    sprites::Background* b = BackgroundOf(*this);
    return b && b->IsLoading();
}

bool Layer::StepBackgroundLoad() {
    sprites::Background* b = BackgroundOf(*this);
    return b && b->StepLoad();
}

void Layer::SetBackgroundImage(const std::string& name, int32_t mode, EasingFunction easing, bool keep) {
    if (sprites::Background* b = BackgroundOf(*this)) b->SetBackground(name, mode, easing, keep);
}

void Layer::SetBackgroundFrame(const std::string& name, int32_t page) {
    if (sprites::Background* b = BackgroundOf(*this)) b->SetFrame(name, page, std::string());
}

void Layer::SetBackgroundMode(int32_t mode, EasingFunction easing) {
    if (sprites::Background* b = BackgroundOf(*this)) b->SetMode(mode, easing);
}

void Layer::SetBackgroundPage(uint32_t index) {
    if (sprites::Background* b = BackgroundOf(*this)) b->SetPage(index);
}

void Layer::PlayBackgroundToPage(uint32_t index, EasingFunction easing) {
    if (sprites::Background* b = BackgroundOf(*this)) b->PlayToPage(index, easing);
}

void Layer::PlayBackgroundToPage(std::string_view name, EasingFunction easing) {
    if (sprites::Background* b = BackgroundOf(*this)) b->PlayToPageByName(name, easing);
}

// The 0 returned without a background is also the index of the first page.
uint32_t Layer::FindBackgroundPage(std::string_view name) const {
    sprites::Background* b = BackgroundOf(*this);
    return b ? b->GetPlayer().FindPage(name) : 0;
}

int32_t Layer::GetBackgroundMode() const {
    sprites::Background* b = BackgroundOf(*this);
    return b ? b->GetPlayer().GetMode() : 0;
}

uint32_t Layer::GetBackgroundPage() const {
    sprites::Background* b = BackgroundOf(*this);
    return b ? b->GetPlayer().GetPage() : 0;
}

uint32_t Layer::GetBackgroundPageCount() const {
    sprites::Background* b = BackgroundOf(*this);
    return b ? b->GetPlayer().GetPageCount() : 0;
}

void Layer::SetBackgroundRate(const ValueModifier<float>& modifier) {
    if (sprites::Background* b = BackgroundOf(*this)) b->GetPlayer().SetRateModifier(modifier);
}

float Layer::GetBackgroundRate() const {
    sprites::Background* b = BackgroundOf(*this);
    return b ? b->GetPlayer().GetRate() : 0.0f;
}

void Layer::SetBackgroundRateValue(float rate) {
    if (sprites::Background* b = BackgroundOf(*this)) b->GetPlayer().SetRate(rate);
}

uint32_t Layer::BackgroundRateTarget(const ValueModifier<float>& modifier, float& outRate) const {
    sprites::Background* b = BackgroundOf(*this);
    // Written first, so the caller gets a defined rate even when there is no background.
    outRate = 0.0f;
    return b ? b->GetPlayer().ComputeFrameTime(modifier, outRate) : 0;
}

}  // namespace orvel
