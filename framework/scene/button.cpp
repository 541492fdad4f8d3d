/*
 * Draws a button as one of four images and keeps its hit masks and click sound in step with its
 * state. OnStateChanged is the centre: it turns the sprite's enabled, pressed and hovered flags
 * into an image pointer, which PrepareDraw reads, and selects the matching mask. RebuildHitShape
 * renders those masks from the images, so it has to run again after an image or the click mode
 * changes.
 */
#include "framework/scene/button.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/foundation/log.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/scene/spriteimage.h"

namespace orvel::sprites {

namespace {

std::string& DefaultClickSound() {
    static std::string sound;
    return sound;
}

}  // namespace

void Button::SetDefaultClickSound(std::string name) { DefaultClickSound() = std::move(name); }

// The check comes before construction because the constructor uses the "up" child without testing
// it.
Button* Button::Create(Layer* layer, XmlNode* element, Clock* clock) {
    if (!element || !element->FindChild("up")) {
        CV50::DebugLog(CV50::FormatArgs("Warning: %s lacks %s", "button", "up"));
        return nullptr;
    }
    return new Button(layer, element, clock);
}

Button::Button(Layer* layer, XmlNode* element, Clock* clock) : Sprite(layer, element, clock) {
    XmlNode* up = element->FindChild("up");
    LoadSpriteImage(layer, up, images_[kUp]);
    FloatPoint position;
    up->ReadFloat("x", position.x, 0.0f);
    up->ReadFloat("y", position.y, 0.0f);
    SetPosition(position);
    static constexpr std::pair<const char*, int32_t> kOthers[] = {
        {"over", kOver}, {"down", kDown}, {"disable", kDisable}};
    for (const auto& [name, which] : kOthers) {
        XmlNode* child = element->FindChild(name);
        if (!child) {
            // A missing image falls back to the whole "up" entry, its offset included.
            images_[which] = images_[kUp];
            continue;
        }
        LoadSpriteImage(layer, child, images_[which]);
        FloatPoint p;
        child->ReadFloat("x", p.x, 0.0f);
        child->ReadFloat("y", p.y, 0.0f);
        // Offsets are relative to the "up" image, which places the button: up at (100, 50) and
        // over at (98, 47) give (-2, -3).
        images_[which].offset = FloatPoint(p.x - position.x, p.y - position.y);
    }
}

// current_ is not copied, as it would point into the source's images. It starts at this button's
// up image, so the call below fires no click sound.
Button::Button(const Button& source, Clock* clock) : Sprite(source, clock) {
    for (int i = 0; i < 4; ++i) images_[i] = source.images_[i];
    OnStateChanged();
}

Sprite* Button::Clone(Clock* clock) const { return new Button(*this, clock); }

bool Button::LoadStep() {
    bool loading = false;
    // Poll stands before "|| loading" so that every image is polled; the other way round, the
    // first one still loading would skip the rest.
    for (SpriteImage& image : images_) loading = (image.image && image.image->Poll()) || loading;
    return loading;
}

void Button::OnStateChanged() {
    const int32_t state = !IsEnabled() ? kDisable : IsPressed() ? kDown : IsHovered() ? kOver : kUp;
    const SpriteImage* previous = current_;
    current_ = &images_[state];
    // The masks are numbered up, down, over, disable.
    static constexpr int32_t kMaskOf[4] = {0, 2, 1, 3};
    if (GetClickMode() == kClickPixel) SetCurrentMask(kMaskOf[state]);
    if (GetClickMode() == kClickUpDown) SetCurrentMask(state == kDown ? 1 : 0);
    // A click is leaving the down image for up or over; being disabled while pressed stays silent.
    // An own sound that is empty mutes this button.
    if ((state == kUp || state == kOver) && previous == &images_[kDown]) {
        const std::string& sound = ownClickSound_ ? clickSound_ : DefaultClickSound();
        if (!sound.empty()) EventButtonClick::Fire(EventButtonClickArgListType(CV50::TString(sound.c_str())));
    }
}

int32_t Button::PrepareDraw(SpriteDrawData& d, FloatPoint& offset) {
    const SpriteImage& image = IsSelected() ? images_[kDown] : *current_;
    d.texture = image.image;
    d.source = image.source;
    offset = image.offset;
    return 2;
}

void Button::RebuildHitShape() {
    IntRect bounds;
    bounds.MakeEmpty();
    for (const SpriteImage& image : images_) bounds.AddQuad(image);
    std::vector<std::pair<int32_t, size_t>> renders;  // image, mask
    switch (GetClickMode()) {
        case kClickUpDown: renders = {{kUp, 0}, {kDown, 1}}; break;
        case kClickOnion: renders = {{kUp, 0}, {kOver, 0}, {kDown, 0}, {kDisable, 0}}; break;
        case kClickPixel: renders = {{kUp, 0}, {kDown, 1}, {kOver, 2}, {kDisable, 3}}; break;
        default: break;
    }
    // The highest mask number plus one: 2 for up-down, 1 for onion, 4 for pixel, and 0 in other
    // modes.
    size_t count = 0;
    for (const auto& r : renders) count = std::max(count, r.second + 1);
    SetMaskGeometry(bounds, bounds, int32_t(count));
    for (const auto& [which, mask] : renders) RenderImageMask(images_[which], mask);
    // The current mask follows the state shown now (no release: no sound).
    if (count > 0) SetCurrentMask(0);
    current_ = nullptr;
    OnStateChanged();
}

}  // namespace orvel::sprites
