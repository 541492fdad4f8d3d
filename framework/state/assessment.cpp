/*
 * Reduces the answers of a test battery to lists of small numbers and moves them between game
 * objects and the profile's XML. Sprites, sprite sets and string table text become digits through
 * SpriteNameDigit and ParseDigits, while recalled words collect in currentTrial_ until FinishTrial
 * turns them into counts per word number. Save writes digit lists as dash-joined text, which Load
 * reads back one character at a time. Questions and their two answer lists are paired by index, so
 * the calls that add them have to stay in step.
 */
#include "framework/state/assessment.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "framework/core/stringtable.h"
#include "framework/core/xmlreader.h"
#include "framework/core/xmlwriter.h"
#include "framework/scene/sprite.h"
#include "framework/scene/spriteset.h"
#include "framework/state/profile.h"

namespace orvel {

namespace {

// {3, 0, 7} becomes 3-0-7 and an empty list becomes empty text. ParseDigits reverses this for
// values 0 to 9; a 12 would come back as 1 and 2.
std::string JoinDigits(const profilesections::QOLVAProfile::Digits& digits) {
    std::string text;
    for (uint32_t d : digits) {
        if (!text.empty()) text += '-';
        text += std::to_string(d);
    }
    return text;
}

// Takes each character from '0' to '9' as a number of its own and skips the rest, so 4-1-5 and 415
// both give {4, 1, 5}. It is a template so that saved attributes and string table text can share
// the loop.
template <typename Text>
profilesections::QOLVAProfile::Digits ParseDigits(const Text& text) {
    profilesections::QOLVAProfile::Digits digits;
    for (auto c : text) {
        if (c >= '0' && c <= '9') digits.push_back(uint32_t(c - '0'));
    }
    return digits;
}

profilesections::QOLVAProfile::Digits ReadDigits(const XmlNode* node, const char* name) {
    // A missing element reads as an empty list, so Load can pass on the result of FindChild
    // without a test.
    if (node == nullptr) return {};
    return ParseDigits(std::string_view(node->GetAttributeOr(name, "")));
}

void WriteDigits(XmlWriter& writer, const char* name, const profilesections::QOLVAProfile::Digits& digits) {
    writer.WriteTextAttribute(name, JoinDigits(digits).c_str());
}

// A sprite without a usable digit is left out, not stored as 0, so the list can be shorter than
// the set: digits 4, none and 6 give {4, 6}.
profilesections::QOLVAProfile::Digits SetDigits(const SpriteSet& set) {
    profilesections::QOLVAProfile::Digits digits;
    for (uint32_t i = 0; i < set.Count(); ++i) {
        const uint32_t digit = SpriteNameDigit(set.EntrySprite(i));
        if (digit != 0) digits.push_back(digit);
    }
    return digits;
}

}  // namespace

// Searches from the end: tile_2_7 gives 7, and tile_10 gives 1 because the 0 is passed over.
uint32_t SpriteNameDigit(const Sprite* sprite) {
    if (sprite == nullptr) return 0;
    const std::string& name = sprite->GetName();
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] >= '1' && name[i] <= '9') return uint32_t(name[i] - '0');
    }
    return 0;
}

namespace profilesections {

// The getters at the end look up the active section by these ids and cast the result without a
// check, so each id must belong to its own class.
int QOLVAProfile::typeId = -1;
int CardDeck::typeId = -1;

// Reads the first run of digits and ignores what follows: word12_3 gives 12.
uint32_t QOLVAProfile::NumberFromText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once the value reaches 4294967295 it stays there, and ten times that plus nine still
        // fits in 64 bits.
        value = std::min<uint64_t>(value * 10 + uint64_t(text[i] - '0'), 0xFFFFFFFFu);
    }
    return uint32_t(value);
}

void QOLVAProfile::AddRecalledWordFromText(std::string_view text) { AddRecalledWord(NumberFromText(text)); }

// Works on the running trial; words of a finished trial can no longer be undone.
void QOLVAProfile::UndoRecalledWord() {
    if (!currentTrial_.empty()) currentTrial_.pop_back();
}

// A word recalled twice is stored twice, so a result above 1 in the running trial shows a repeat.
uint32_t QOLVAProfile::CountRecalled(uint32_t number) const {
    return uint32_t(std::count(currentTrial_.begin(), currentTrial_.end(), number));
}

uint32_t QOLVAProfile::CountRecalledFromText(std::string_view text) const {
    return CountRecalled(NumberFromText(text));
}

// Turns the recalled numbers into a table indexed by word number: 2, 5, 2 becomes {0, 0, 2, 0, 0,
// 1}. A trial without words still adds the table {0}, so trials keep their positions.
void QOLVAProfile::FinishTrial() {
    uint32_t largest = 0;
    bool dropped = false;
    for (uint32_t number : currentTrial_) {
        // Such a number must not reach largest, which sets the table's size; a long run of digits
        // in a text can yield 4294967295.
        if (number > kMaxWordNumber) {
            dropped = true;
            continue;
        }
        largest = std::max(largest, number);
    }
    if (dropped) {
        CV50::DebugLog(CV50::FormatArgs("Warning: word numbers above %u left out of the word-recall trial",
                                        unsigned(kMaxWordNumber)));
    }
    std::vector<uint32_t> counts(size_t(largest) + 1, 0);
    for (uint32_t number : currentTrial_) {
        // The same bound again, since a number left out above could index past the end of counts.
        if (number <= kMaxWordNumber) ++counts[number];
    }
    trials_.push_back(std::move(counts));
    currentTrial_.clear();
}

// Both lists grow by one for each answer, with 0 for a missing sprite or digit, so an index means
// the same answer in both.
void QOLVAProfile::RecordSymbolCodingAnswer(const Sprite* correct, const Sprite* chosen) {
    symbolCorrect_.push_back(SpriteNameDigit(correct));
    symbolSubject_.push_back(SpriteNameDigit(chosen));
}

// Applies the digit rule of SpriteNameDigit to a text, so that the two stored digits can be
// compared.
void QOLVAProfile::RecordTowersAnswer(std::string_view correct, const Sprite* chosen) {
    uint32_t digit = 0;
    for (size_t i = correct.size(); i-- > 0;) {
        if (correct[i] >= '1' && correct[i] <= '9') {
            digit = uint32_t(correct[i] - '0');
            break;
        }
    }
    towersCorrect_.push_back(digit);
    towersSubject_.push_back(SpriteNameDigit(chosen));
}

void QOLVAProfile::AddQuestion(const std::string& key) {
    questions_.push_back(ParseDigits(StringTable::Instance().Get(CV50::TString(key.c_str())).text));
}

void QOLVAProfile::AddCorrectAnswer(const SpriteSet& set) { correct_.push_back(SetDigits(set)); }
void QOLVAProfile::AddSubjectAnswer(const SpriteSet& set) { subjectAnswers_.push_back(SetDigits(set)); }

// Appends to the trial and sequence lists but replaces the symbol and tower lists, so it expects a
// section without trials or questions.
void QOLVAProfile::Load(const XmlNode& section) {
    for (size_t i = 0; i < kSubjectFields; ++i) section.ReadWideString(kSubjectFieldNames[i].saved, subject_[i]);
    section.ReadUInt("token_drops", tokenDrops_, 0);
    if (const XmlNode* recall = section.FindChild("word_recall")) {
        for (XmlNode* trial : recall->Children()) {
            std::vector<uint32_t> counts;
            // A word's number is its position among the children. A count of 0 must therefore be
            // pushed as well, or the later words would shift.
            for (XmlNode* word : trial->Children()) {
                uint32_t count = 0;
                word->ReadUInt("count", count, 0);
                counts.push_back(count);
            }
            trials_.push_back(std::move(counts));
        }
    }
    if (const XmlNode* sequences = section.FindChild("number_sequences")) {
        for (XmlNode* question : sequences->Children()) {
            questions_.push_back(ReadDigits(question, "question"));
            correct_.push_back(ReadDigits(question, "correct"));
            subjectAnswers_.push_back(ReadDigits(question, "subject"));
        }
    }
    const XmlNode* symbols = section.FindChild("symbol_coding");
    symbolCorrect_ = ReadDigits(symbols, "correct");
    symbolSubject_ = ReadDigits(symbols, "subject");
    const XmlNode* towers = section.FindChild("towers");
    towersCorrect_ = ReadDigits(towers, "correct");
    towersSubject_ = ReadDigits(towers, "subject");
}

// The running trial is not written; its words enter the saved data through FinishTrial.
void QOLVAProfile::Save(XmlWriter& writer) {
    for (size_t i = 0; i < kSubjectFields; ++i) writer.WriteWideAttribute(kSubjectFieldNames[i].saved, subject_[i]);
    writer.WriteUIntAttribute("token_drops", tokenDrops_);
    writer.BeginElement("word_recall");
    for (const auto& trial : trials_) {
        writer.BeginElement("trial");
        for (uint32_t count : trial) {
            writer.BeginElement("word");
            writer.WriteUIntAttribute("count", count);
            writer.EndElement();
        }
        writer.EndElement();
    }
    writer.EndElement();
    writer.BeginElement("number_sequences");
    for (size_t i = 0; i < questions_.size(); ++i) {
        writer.BeginElement("question");
        WriteDigits(writer, "question", questions_[i]);
        // The questions set the number of rows. Where an answer list is shorter, the row gets
        // empty text, and Load then gives all three lists the same length.
        WriteDigits(writer, "correct", i < correct_.size() ? correct_[i] : Digits());
        WriteDigits(writer, "subject", i < subjectAnswers_.size() ? subjectAnswers_[i] : Digits());
        writer.EndElement();
    }
    writer.EndElement();
    writer.BeginElement("symbol_coding");
    WriteDigits(writer, "correct", symbolCorrect_);
    WriteDigits(writer, "subject", symbolSubject_);
    writer.EndElement();
    writer.BeginElement("towers");
    WriteDigits(writer, "correct", towersCorrect_);
    WriteDigits(writer, "subject", towersSubject_);
    writer.EndElement();
}

void CardDeck::Load(const XmlNode& section) {
    std::string name;
    // Order and repeated cards are kept, and a child whose name cannot be read is skipped.
    for (XmlNode* child : section.Children()) {
        if (ReadSavedText(*child, "name", name)) cards_.push_back(name);
    }
}

void CardDeck::Save(XmlWriter& writer) {
    for (const std::string& card : cards_) {
        writer.BeginElement("card");
        writer.WriteTextAttribute("name", card.c_str());
        writer.EndElement();
    }
}

}  // namespace profilesections

profilesections::QOLVAProfile* GetQOLVAProfileSection() {
    return static_cast<profilesections::QOLVAProfile*>(GetActiveSection(profilesections::QOLVAProfile::typeId));
}

profilesections::CardDeck* GetCardDeckSection() {
    return static_cast<profilesections::CardDeck*>(GetActiveSection(profilesections::CardDeck::typeId));
}

}  // namespace orvel
