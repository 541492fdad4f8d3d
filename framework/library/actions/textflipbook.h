#pragma once
// The text, flipbook and background actions: set_string (with typing, and an
// optional wait for it), set_string_alignment, set_string_letter,
// set_flipbook_mode, set_flipbook_page, set_flipbook_rate, set_background and
// set_background_frame (which wait while the background loads),
// set_background_mode, set_background_page and set_background_rate.
//
// The three that wait keep what they resolved in a pooled run record: the
// String sprite (with its layer) or the layer, held weakly and answered by
// RefersTo, so that the run is dropped when it goes. The others keep nothing.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/core/valuemodifier.h"
#include "framework/core/easing.h"
#include "framework/core/xmlreader.h"

namespace orvel::actions {

class SetString : public Action {
public:
    explicit SetString(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;
    static size_t LiveRuns();

private:
    ObjectRef string_;
    ValueString key_;
    float typeSpeed_ = -1.0f;
    uint32_t typeDuration_ = 0;
    bool wait_ = false;
    bool keepPrefix_ = false;
    bool keepSuffix_ = false;
};

class SetStringAlignment : public Action {
public:
    explicit SetStringAlignment(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ObjectRef string_;
    ValueString horizontal_;
    ValueString vertical_;
};

// Empty keeps the current value; l/L (t/T) gives 0, r/R (b/B) 2, any other text 1.
int32_t ParseHAlign(std::string_view text, int32_t current);
int32_t ParseVAlign(std::string_view text, int32_t current);

class SetStringLetter : public Action {
public:
    explicit SetStringLetter(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
    int32_t GetIndex() const { return index_; }

private:
    ObjectRef string_;
    int32_t index_ = 0;  // the step, or the 1-based letter (0 the whole text)
    bool relative_ = false;
};

// A decimal integer as atoi reads it (blanks, a sign, digits), held to the int32 range instead of overflowing.
int32_t ParseSaturatingInt(const char* text);

class SetFlipbookMode : public Action {
public:
    explicit SetFlipbookMode(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ObjectRef flipbook_;
    int32_t mode_ = 0;
    EasingFunction easing_ = &EaseLinear;
    bool every_ = false;
};

// The page choice set_flipbook_page and set_background_page share.
struct PageChoice {
    void Read(XmlNode* element);
    // Without a name: the page to jump to among count pages (count > 0) from
    // current, by the percent when it was given, else by the page modifier.
    uint32_t Choose(uint32_t current, uint32_t count) const;

    ValueModifier<uint32_t> page;
    ValueString name;
    ValueModifier<float> percent;
    bool hasPercent = false;
};

class SetFlipbookPage : public Action {
public:
    explicit SetFlipbookPage(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ObjectRef flipbook_;
    PageChoice choice_;
};

class SetFlipbookRate : public Action {
public:
    explicit SetFlipbookRate(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    ObjectRef flipbook_;
    ValueModifier<float> rate_;
};

class SetBackground : public Action {
public:
    explicit SetBackground(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    LayerRef layer_;
    ValueString name_;
    int32_t mode_ = 0;
    EasingFunction easing_ = &EaseLinear;
    bool hold_ = false;
};

class SetBackgroundFrame : public Action {
public:
    explicit SetBackgroundFrame(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    LayerRef layer_;
    ValueString name_;
    uint32_t frame_ = 0xFFFFFFFFu;
};

class SetBackgroundMode : public Action {
public:
    explicit SetBackgroundMode(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    LayerRef layer_;
    int32_t mode_ = 0;
    EasingFunction easing_ = &EaseLinear;
};

class SetBackgroundPage : public Action {
public:
    explicit SetBackgroundPage(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    LayerRef layer_;
    PageChoice choice_;
};

class SetBackgroundRate : public Action {
public:
    explicit SetBackgroundRate(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }

private:
    LayerRef layer_;
    ValueModifier<float> rate_;
};

// Layer records of set_background and set_background_frame not yet released.
size_t LiveBackgroundRuns();

}  // namespace orvel::actions
