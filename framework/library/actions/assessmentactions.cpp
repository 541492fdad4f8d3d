// The Tower of London and assessment-battery actions.
#include "framework/library/actions/assessmentactions.h"

#include <string>

#include "engine/foundation/tstring.h"
#include "framework/actions/actionhelpers.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/library/actions/tokenactions.h"
#include "framework/puzzles/towersproblem.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/scene/stringsprite.h"

namespace orvel::actions {

namespace {

// Uses the optional Attr lookup, so a missing attribute gives an empty reference, which
// SetSubjectData tests for before it resolves one.
ObjectRef TextRef(XmlNode* element, const char* name) {
    return ObjectRef(Attr(element, name), sprites::String::TypeId());
}

}  // namespace

// --- Tower of London ---

SetTowersOfLondon::SetTowersOfLondon(XmlNode* element) { name_.Parse(RequiredAttribute(element, "name")); }

int SetTowersOfLondon::Execute(const Context* context, void**) {
    // The selected set is shared state: the other Tower of London actions reach it through
    // GetCurrentTowersProblemSet, so this action has to run before them.
    TowersProblemSet::Select(name_.Evaluate(Of(context)));
    return kActionDone;
}

SetTowersOfLondonString::SetTowersOfLondonString(XmlNode* element)
    : string_(RequiredAttribute(element, "string"), sprites::String::TypeId()), append_(Flag(element, "append")) {}

int SetTowersOfLondonString::Execute(const Context* context, void**) {
    sprites::String* sprite = ResolveString(string_, Of(context));
    if (!sprite) return kActionDone;
    const TowersProblemSet* set = GetCurrentTowersProblemSet();
    // Without a selected set the name stays empty, which the last call below treats as a case of
    // its own.
    const std::string name = set ? set->GetName() : std::string();
    // The suffix shows the key's text alone: the earlier suffix text goes.
    sprite->SetText(std::u16string());
    sprite->SetTrailingKey(CV50::TString(name.c_str()));
    // The key's own text is hidden only when there is a set name to show in its place. With a name
    // and no append the trailing key stands alone; with append both show; with no name the sprite
    // keeps its key's text.
    sprite->SetShowKeyText(append_ || name.empty());
    return kActionDone;
}

int AdvanceTowersOfLondon::Execute(const Context* context, void** state) {
    // A non-null state means a branch started by an earlier call is still running. It is stepped
    // and the method returns here, since going on would advance the problem set again on each
    // call.
    if (*state) return StepChildRun(state);
    TowersProblemSet* set = GetCurrentTowersProblemSet();
    // The null test short-circuits, so a missing set counts as having no further problem and takes
    // the false branch.
    const bool more = set != nullptr && set->Advance();
    // Posted whether or not the set could advance, so listeners must read the set to learn which
    // problem is current.
    EventTowersOfLondonUpdated::Post(EventTowersOfLondonUpdatedArgListType(0));
    return RunBranch(more, context, state);
}

RecordTowersAnswer::RecordTowersAnswer(XmlNode* element) : subject_(Attr(element, "subject")) {}

int RecordTowersAnswer::Execute(const Context* context, void**) {
    const TowersProblemSet* set = GetCurrentTowersProblemSet();
    const TowersProblem* problem = set ? set->GetCurrentProblem() : nullptr;
    profilesections::QOLVAProfile* record = GetQOLVAProfileSection();
    if (!problem || !record) return kActionDone;
    // The solution is that of the problem current at this moment, so the answer has to be recorded
    // before the set is advanced.
    if (const Sprite* subject = subject_.Resolve(Of(context))) record->RecordTowersAnswer(problem->solution, subject);
    return kActionDone;
}

// --- the battery's records ---

RecordSymbolCodingAnswer::RecordSymbolCodingAnswer(XmlNode* element)
    : correct_(RequiredAttribute(element, "correct")), subject_(RequiredAttribute(element, "subject")) {}

int RecordSymbolCodingAnswer::Execute(const Context* context, void**) {
    const Context& c = Of(context);
    const Sprite* correct = correct_.Resolve(c);
    const Sprite* subject = subject_.Resolve(c);
    profilesections::QOLVAProfile* record = GetQOLVAProfileSection();
    // An answer is recorded only as a complete pair: if either sprite or the profile section is
    // missing, nothing is written.
    if (correct && subject && record) record->RecordSymbolCodingAnswer(correct, subject);
    return kActionDone;
}

SetSubjectData::SetSubjectData(XmlNode* element) {
    // The index ties three things together: the attribute name in kSubjectFieldNames, the
    // reference in fields_ and the text handed to SetSubjectData. Reordering one of them alone
    // would file texts under the wrong field.
    for (size_t i = 0; i < fields_.size(); ++i)
        fields_[i] = TextRef(element, profilesections::QOLVAProfile::kSubjectFieldNames[i].action);
}

int SetSubjectData::Execute(const Context* context, void**) {
    profilesections::QOLVAProfile* record = GetQOLVAProfileSection();
    if (!record) return kActionDone;
    const Context& c = Of(context);
    // Each text starts empty, and a field whose reference is missing or does not resolve stays so.
    // The record is given the whole array, blanks included.
    std::array<std::u16string, profilesections::QOLVAProfile::kSubjectFields> texts;
    for (size_t i = 0; i < fields_.size(); ++i) {
        // An empty reference would name the context's sprite: only named fields are read.
        if (fields_[i].IsEmpty()) continue;
        if (sprites::String* sprite = ResolveString(fields_[i], c)) sprite->GetText(texts[i]);
    }
    record->SetSubjectData(texts);
    return kActionDone;
}

SetWordRecallCount::SetWordRecallCount(XmlNode* element)
    : Conditional(element, true), sprite_(Attr(element, "sprite")), string_(TextRef(element, "string")) {}

int SetWordRecallCount::Execute(const Context* context, void** state) {
    // While a branch is running only that branch is stepped; the count is neither read nor shown
    // again.
    if (*state) return StepChildRun(state);
    const Context& c = Of(context);
    const Sprite* word = sprite_.Resolve(c);
    sprites::String* text = ResolveString(string_, c);
    const profilesections::QOLVAProfile* record = GetQOLVAProfileSection();
    // With the word, the text sprite or the profile section missing, neither branch runs and the
    // action is done.
    if (!word || !text || !record) return kActionDone;
    // The word is looked up by the sprite's name, the same text AddWordRecall stores, so both
    // actions must refer to sprites named alike.
    const uint32_t count = record->CountRecalledFromText(word->GetName());
    ShowNumber(text, count, false);
    // A count of 0 takes the false branch, and 1 or more the true one.
    return RunBranch(count != 0, &c, state);
}

int UndoWordRecall::Execute(const Context*, void**) {
    if (profilesections::QOLVAProfile* record = GetQOLVAProfileSection()) record->UndoRecalledWord();
    return kActionDone;
}

AddWordRecall::AddWordRecall(XmlNode* element) : sprite_(Attr(element, "sprite")) {}

int AddWordRecall::Execute(const Context* context, void**) {
    const Sprite* word = sprite_.Resolve(Of(context));
    profilesections::QOLVAProfile* record = GetQOLVAProfileSection();
    // No check for repeats is made here: running the action twice for one sprite hands the record
    // the same name twice.
    if (word && record) record->AddRecalledWordFromText(word->GetName());
    return kActionDone;
}

int CompleteWordRecallTrial::Execute(const Context*, void**) {
    if (profilesections::QOLVAProfile* record = GetQOLVAProfileSection()) record->FinishTrial();
    return kActionDone;
}

AddNumberSequence::AddNumberSequence(XmlNode* element)
    : set_(Attr(element, "sprite_set")), correct_(Flag(element, "correct")), subject_(Flag(element, "subject")) {
    // An absent question leaves this empty, and Execute uses that to choose between recording a
    // question and recording an answer.
    question_.Parse(Attr(element, "question"));
}

int AddNumberSequence::Execute(const Context* context, void**) {
    profilesections::QOLVAProfile* record = GetQOLVAProfileSection();
    if (!record) return kActionDone;
    const Context& c = Of(context);
    // A question takes precedence: when one is given, the sprite set and both flags are ignored.
    if (question_.IsEmpty()) {
        const SpriteSet* set = set_.Resolve(c);
        if (!set) return kActionDone;
        // With both flags set, correct wins and the subject's answer is not recorded. With neither
        // flag, the set is resolved but nothing is stored.
        if (correct_) {
            record->AddCorrectAnswer(*set);
        } else if (subject_) {
            record->AddSubjectAnswer(*set);
        }
        return kActionDone;
    }
    record->AddQuestion(question_.Evaluate(c));
    return kActionDone;
}

bool IfHasWordRecall::Test(const Context&, bool& holds) {
    const profilesections::QOLVAProfile* record = GetQOLVAProfileSection();
    // Words of the trial still in progress count too: with no finished trial and one word added,
    // the condition already holds. Without a profile section it is false. The result leaves
    // through holds; the return value is true in either case.
    holds = record && (!record->GetTrials().empty() || !record->GetCurrentTrial().empty());
    return true;
}

namespace {

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    // These strings are the names the actions are registered under, so a renamed class can keep
    // its string, while a changed string also changes the name the action is found by.
    RegisterAction("set_towers_of_london", &CreateActionOf<SetTowersOfLondon>);
    RegisterAction("set_towers_of_london_string", &CreateActionOf<SetTowersOfLondonString>);
    RegisterAction("advance_towers_of_london", &CreateActionOf<AdvanceTowersOfLondon>);
    RegisterAction("record_towers_answer", &CreateActionOf<RecordTowersAnswer>);
    RegisterAction("record_symbol_coding_answer", &CreateActionOf<RecordSymbolCodingAnswer>);
    RegisterAction("set_subject_data", &CreateActionOf<SetSubjectData>);
    RegisterAction("set_word_recall_count", &CreateActionOf<SetWordRecallCount>);
    RegisterAction("undo_word_recall", &CreateActionOf<UndoWordRecall>);
    RegisterAction("add_word_recall", &CreateActionOf<AddWordRecall>);
    RegisterAction("complete_word_recall_trial", &CreateActionOf<CompleteWordRecallTrial>);
    RegisterAction("add_number_sequence", &CreateActionOf<AddNumberSequence>);
    RegisterAction("if_has_word_recall", &CreateActionOf<IfHasWordRecall>);
}

const bool gRegistered = (RegisterElements(), true);

}  // namespace
}  // namespace orvel::actions
