#pragma once
// The simple solve conditions: a profile flag set or cleared, sprites or a
// layer shown or hidden, a flipbook in a mode (and page), and an item list
// all found. References are parsed when the element is read and resolved at
// each evaluation against the screen; a target that cannot be found counts
// nothing and does not block its state.

#include <cstdint>
#include <vector>

#include "framework/actions/referencestring.h"
#include "framework/state/solveitem.h"

namespace orvel::solveitems {

// flag_set / flag_cleared: the active profile's flag (set, queued or global).
class FlagSet : public SolveItem {
public:
    FlagSet(XmlNode* element, Screen* screen, bool wantSet = true);
    bool Evaluate(const Context& context, int32_t& total, int32_t& found) override;

private:
    ValueString flag_;
    bool wantSet_;
};

class FlagCleared : public FlagSet {
public:
    FlagCleared(XmlNode* element, Screen* screen) : FlagSet(element, screen, false) {}
};

// shown / hidden: a layer, else every member of a sprite set, else one sprite.
class Shown : public SolveItem {
public:
    Shown(XmlNode* element, Screen* screen, bool wantVisible = true);
    bool Evaluate(const Context& context, int32_t& total, int32_t& found) override;
    // The layer is not looked at here.
    void CollectUnsolved(const Context& context, std::vector<Sprite*>& out) override;

private:
    LayerRef layer_;
    ObjectRef sprite_;
    SpriteSetRef spriteSet_;
    bool wantVisible_;
};

class Hidden : public Shown {
public:
    Hidden(XmlNode* element, Screen* screen) : Shown(element, screen, false) {}
};

// flipbook_mode: the flipbook's whole mode value equals the keyword's bit;
// for "page", also the page number and the named page.
class FlipbookMode : public SolveItem {
public:
    static constexpr uint32_t kAnyPage = 0xFFFFFFFFu;

    FlipbookMode(XmlNode* element, Screen* screen);
    bool Evaluate(const Context& context, int32_t& total, int32_t& found) override;
    void CollectUnsolved(const Context& context, std::vector<Sprite*>& out) override;

private:
    // Null when the flipbook is not found.
    Sprite* Resolve(const Context& context) const;
    bool Satisfied(Sprite* flipbook) const;

    ObjectRef flipbook_;
    int32_t mode_ = 0;
    std::string pageName_;
    uint32_t page_ = kAnyPage;
};

// item_list: the candidates of the solve block being declared; solved once
// every item of the current list is found. Only the first item_list of a
// block counts its items. Outside a solve block it adds no candidates (with a
// warning) and answers for whichever list is current.
class ItemList : public SolveItem {
public:
    // Null (with a warning) without a profile.
    static SolveItem* Create(XmlNode* element, Screen* screen);
    ItemList(XmlNode* element, Screen* screen);
    bool Evaluate(const Context& context, int32_t& total, int32_t& found) override;
    void CollectUnsolved(const Context& context, std::vector<Sprite*>& out) override;

private:
    bool counts_ = false;
};

}  // namespace orvel::solveitems
