#pragma once
// The conditions on flags, profiles and medals: if_flag, if_has_profile,
// if_profile_active, if_profile_selected, if_progress_unsaved and if_has_award. They share the
// scene conditions' run shape (the test once per run, then the branch nested).

#include <cstdint>

#include "framework/actions/referencestring.h"
#include "framework/library/actions/sceneconditions.h"
#include "framework/state/profile.h"

namespace orvel {

class XmlNode;

namespace actions {

// Set, queued or global in the active profile's flags; the empty name never.
class IfFlag : public SceneCondition {
public:
    explicit IfFlag(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString flag_;
};

// With a string attribute: a profile bears the string sprite's text (no
// branch when the sprite does not resolve). Otherwise active or selected: more
// than one profile; a slot number: that slot holds one.
class IfHasProfile : public SceneCondition {
public:
    explicit IfHasProfile(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef string_;
    ProfileSelector slot_;
    bool byName_ = false;
    bool ignoreSelected_ = false;
};

// slot (1-based, 0 for none) against the active (selected) profile's slot plus 1.
class IfProfileIndex : public SceneCondition {
public:
    IfProfileIndex(XmlNode* element, bool selected);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    uint32_t slot_ = 0;
    bool selected_;
};

// The player's progress cannot be saved now: the save file cannot be
// written, or the last save's commit did not land (set_save_problem_string
// says why).
class IfProgressUnsaved : public SceneCondition {
public:
    explicit IfProgressUnsaved(XmlNode* element) : SceneCondition(element) {}

protected:
    bool Test(const Context& context, bool& holds) override;
};

// A medal of the name bound to no mode (mode empty) or to exactly the mode;
// "(current)" stands for the current game mode.
class IfHasAward : public SceneCondition {
public:
    explicit IfHasAward(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ValueString award_;
    ValueString mode_;
};

}  // namespace actions
}  // namespace orvel
