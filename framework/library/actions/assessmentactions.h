#pragma once
// The Tower of London and assessment-battery actions: select and advance the
// current towers problem set and show its name, and record into the active
// profile's assessment section the towers and symbol-coding answers, the
// subject's details, the recalled words of the word-recall trials and the
// number sequences. A sprite or section that cannot be found makes them do
// nothing, without a log line.

#include <array>
#include <cstdint>

#include "framework/actions/action.h"
#include "framework/library/actions/conditional.h"
#include "framework/actions/referencestring.h"
#include "framework/library/actions/sceneconditions.h"
#include "framework/state/assessment.h"

namespace orvel {

class XmlNode;

namespace actions {

// The named set becomes the current one, its cursor on its first problem;
// an unknown name leaves none. A set selected again keeps its started mark.
class SetTowersOfLondon : public Action {
public:
    explicit SetTowersOfLondon(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString name_;
};

// The current set's name as the text sprite's suffix key; the sprite's own
// text stays shown with append or without a set.
class SetTowersOfLondonString : public Action {
public:
    explicit SetTowersOfLondonString(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef string_;
    bool append_ = false;
};

// Advances the current set and posts EventTowersOfLondonUpdated: the true list
// while a problem is there to be played, the false list past the last one
// (and without a current set).
class AdvanceTowersOfLondon : public Conditional {
public:
    explicit AdvanceTowersOfLondon(XmlNode* element) : Conditional(element, true) {}
    int Execute(const Context* context, void** state) override;
};

// The current problem's solution digit and the subject sprite's digit.
class RecordTowersAnswer : public Action {
public:
    explicit RecordTowersAnswer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef subject_;
};

class RecordSymbolCodingAnswer : public Action {
public:
    explicit RecordSymbolCodingAnswer(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef correct_;
    ObjectRef subject_;
};

// The sixteen texts shown by the named text sprites (empty for one that
// does not resolve) replace the subject's record.
class SetSubjectData : public Action {
public:
    explicit SetSubjectData(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    std::array<ObjectRef, profilesections::QOLVAProfile::kSubjectFields> fields_;
};

// How often the word sprite's number was recalled in the current trial,
// shown in the text sprite; the true list when at least once.
class SetWordRecallCount : public Conditional {
public:
    explicit SetWordRecallCount(XmlNode* element);
    int Execute(const Context* context, void** state) override;

private:
    ObjectRef sprite_;
    ObjectRef string_;
};

class UndoWordRecall : public Action {
public:
    explicit UndoWordRecall(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// The number that starts at the first digit of the sprite's name (0 without one).
class AddWordRecall : public Action {
public:
    explicit AddWordRecall(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef sprite_;
};

class CompleteWordRecallTrial : public Action {
public:
    explicit CompleteWordRecallTrial(XmlNode*) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
};

// With a question: the digits of its string-table text as a question; else
// the set's name digits as the correct or the subject's answer.
class AddNumberSequence : public Action {
public:
    explicit AddNumberSequence(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    SpriteSetRef set_;
    ValueString question_;
    bool correct_ = false;
    bool subject_ = false;
};

// A finished trial or a word of the current one.
class IfHasWordRecall : public SceneCondition {
public:
    explicit IfHasWordRecall(XmlNode* element) : SceneCondition(element) {}

protected:
    bool Test(const Context& context, bool& holds) override;
};

}  // namespace actions
}  // namespace orvel
