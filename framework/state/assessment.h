#pragma once
// The assessment (QOLVAProfile) and card_deck sections of a profile: the
// record of an assessment battery played inside the game (the subject's data
// and the raw results of word recall, number sequences, symbol coding and
// towers), and the card names of the player's deck. Actions fill them; here
// they are kept, saved and loaded. Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/state/profilesection.h"

namespace orvel {

class Sprite;
class SpriteSet;

// The last '1'..'9' of the sprite's name; 0 without one ('0' never counts).
uint32_t SpriteNameDigit(const Sprite* sprite);

namespace profilesections {

class QOLVAProfile : public ProfileSection {
public:
    static constexpr size_t kSubjectFields = 16;
    // Each subject field, in order: the set_subject_data attribute naming its
    // text sprite and the attribute it is saved under. Two differ ("hand" is
    // saved as "handedness", "color_blind" as "colorblind"), as game data and
    // stored profiles spell them.
    struct SubjectField {
        const char* action;
        const char* saved;
    };
    static constexpr SubjectField kSubjectFieldNames[kSubjectFields] = {
        {"site_id", "site_id"},
        {"subject_id", "subject_id"},
        {"version", "version"},
        {"symbols_version", "symbols_version"},
        {"towers_version", "towers_version"},
        {"visit_number", "visit_number"},
        {"rater_initials", "rater_initials"},
        {"date", "date"},
        {"date_of_birth", "date_of_birth"},
        {"age", "age"},
        {"sex", "sex"},
        {"primary_language", "primary_language"},
        {"education_level", "education_level"},
        {"hand", "handedness"},
        {"color_blind", "colorblind"},
        {"comments", "comments"},
    };
    // Word numbers above this are left out of a trial (the counts are indexed by them).
    static constexpr uint32_t kMaxWordNumber = 10000;
    using Digits = std::vector<uint32_t>;

    static int typeId;
    static ProfileSection* Create() { return new QOLVAProfile(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    void SetSubjectData(const std::array<std::u16string, kSubjectFields>& fields) { subject_ = fields; }
    const std::array<std::u16string, kSubjectFields>& GetSubjectData() const { return subject_; }
    void SetTokenDrops(uint32_t drops) { tokenDrops_ = drops; }
    uint32_t GetTokenDrops() const { return tokenDrops_; }

    void AddRecalledWord(uint32_t number) { currentTrial_.push_back(number); }
    // The number starting at the text's first digit (saturating); 0 without one.
    void AddRecalledWordFromText(std::string_view text);
    void UndoRecalledWord();
    uint32_t GetRecalledWordCount() const { return uint32_t(currentTrial_.size()); }
    uint32_t CountRecalled(uint32_t number) const;
    uint32_t CountRecalledFromText(std::string_view text) const;
    void FinishTrial();
    const std::vector<std::vector<uint32_t>>& GetTrials() const { return trials_; }
    const std::vector<uint32_t>& GetCurrentTrial() const { return currentTrial_; }

    void RecordSymbolCodingAnswer(const Sprite* correct, const Sprite* chosen);
    void RecordTowersAnswer(std::string_view correct, const Sprite* chosen);
    // The key's text in the string table, read as a digit list.
    void AddQuestion(const std::string& key);
    void AddQuestionDigits(Digits digits) { questions_.push_back(std::move(digits)); }
    void AddCorrectAnswer(const SpriteSet& set);
    void AddSubjectAnswer(const SpriteSet& set);
    void AddCorrectDigits(Digits digits) { correct_.push_back(std::move(digits)); }
    void AddSubjectDigits(Digits digits) { subjectAnswers_.push_back(std::move(digits)); }

    static uint32_t NumberFromText(std::string_view text);

    const std::vector<Digits>& GetQuestions() const { return questions_; }
    const std::vector<Digits>& GetCorrectAnswers() const { return correct_; }
    const std::vector<Digits>& GetSubjectAnswers() const { return subjectAnswers_; }
    const Digits& GetSymbolCorrect() const { return symbolCorrect_; }
    const Digits& GetSymbolSubject() const { return symbolSubject_; }
    const Digits& GetTowersCorrect() const { return towersCorrect_; }
    const Digits& GetTowersSubject() const { return towersSubject_; }

private:
    std::array<std::u16string, kSubjectFields> subject_;
    uint32_t tokenDrops_ = 0;
    std::vector<std::vector<uint32_t>> trials_;
    std::vector<uint32_t> currentTrial_;
    std::vector<Digits> questions_;
    std::vector<Digits> correct_;
    std::vector<Digits> subjectAnswers_;
    Digits symbolCorrect_, symbolSubject_;
    Digits towersCorrect_, towersSubject_;
};

class CardDeck : public ProfileSection {
public:
    static int typeId;
    static ProfileSection* Create() { return new CardDeck(); }

    void Load(const XmlNode& section) override;
    void Save(XmlWriter& writer) override;
    int GetTypeId() const override { return typeId; }

    std::vector<std::string>& Cards() { return cards_; }

private:
    std::vector<std::string> cards_;
};

}  // namespace profilesections

profilesections::QOLVAProfile* GetQOLVAProfileSection();
profilesections::CardDeck* GetCardDeckSection();

}  // namespace orvel
