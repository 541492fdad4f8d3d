#pragma once
// The flag and profile actions: set, clear and queue flags of the active
// profile, commit or drop the queue, create, rename, reset, select, activate,
// delete, load and save profiles, renumber their slots, show a profile's name
// in a string sprite and award medals. A slot attribute is resolved to a
// profile slot on every run; empty means the selected profile (the active one
// for select_profile). The profile manager refuses every change while a load
// or a save runs.

#include <string>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/state/profile.h"

namespace orvel {

class XmlNode;

namespace actions {

// The profile name rule: the string table's text of the key when the key is
// not empty, else the displayed text of the string sprite, without trailing
// spaces and tabs (a name made only of them stays as it is). False when the
// key is empty and no string sprite resolves.
bool BuildProfileName(const ValueString& key, const ObjectRef& string, const Context& context, std::u16string& out);

// set_flag (set) and clear_flag: the active profile's own flags; queued and global ones stay.
class SetFlag : public Action {
public:
    SetFlag(XmlNode* element, bool set);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsSetting() const { return set_; }

private:
    ValueString flag_;
    bool set_;
};

class QueueFlag : public Action {
public:
    explicit QueueFlag(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString flag_;
};

// commit_flag_queue (commit) and clear_flag_queue.
class CommitFlagQueue : public Action {
public:
    CommitFlagQueue(XmlNode* element, bool commit);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsCommitting() const { return commit_; }

private:
    bool commit_;
};

// Creates a profile in a free slot only: a held slot keeps its profile (and its
// stored record), logged. With then_select the slot is activated either way.
class NewProfile : public Action {
public:
    explicit NewProfile(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
    ValueString key_;
    ProfileSelector slot_;
    bool thenSelect_ = true;
    bool firstAvailable_ = false;
};

// Without a name text (no key, no string sprite) nothing changes: the player's name stays.
class RenameProfile : public Action {
public:
    explicit RenameProfile(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
    ValueString key_;
    ProfileSelector slot_;
};

class ResetProfile : public Action {
public:
    explicit ResetProfile(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ProfileSelector slot_;
};

class SelectProfile : public Action {
public:
    explicit SelectProfile(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ProfileSelector slot_;
};

class ActivateProfile : public Action {
public:
    explicit ActivateProfile(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ProfileSelector slot_;
};

class DeleteProfile : public Action {
public:
    explicit DeleteProfile(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ProfileSelector slot_;
    bool compress_ = false;
};

class CompressProfileSlots : public Action {
public:
    explicit CompressProfileSlots(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// Waits while the store still loads; the state slot holds a marker after the first call.
class LoadProfile : public Action {
public:
    explicit LoadProfile(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

// The only way a profile reaches the store; waits while the write goes on.
class SaveProfile : public Action {
public:
    explicit SaveProfile(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override { *state = nullptr; }
};

// The slot's profile name as the sprite's suffix (the text layout shows markup
// characters as themselves); the sprite's own text stays in front with append
// or for an empty slot.
class SetProfileName : public Action {
public:
    explicit SetProfileName(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
    ProfileSelector slot_;
    bool append_ = false;
};

// Why the player's progress cannot be saved, after the sprite's own text
// ("Your progress can't be saved: " in the string table): empty while saves land.
// With if_progress_unsaved a screen shows the line where a save failed.
class SetSaveProblemString : public Action {
public:
    explicit SetSaveProblemString(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
};

// Reports a medal; mode_specific binds it to the current game mode.
class AddAward : public Action {
public:
    explicit AddAward(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString name_;
    bool modeSpecific_ = false;
};

}  // namespace actions
}  // namespace orvel
