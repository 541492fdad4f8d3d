#pragma once
// The string table: label -> text, loaded from "strings.xml" (a spreadsheet in
// its XML form, plain or "ZXML"-compressed). Lookups substitute parameters and
// references to other labels. Built and read on the main thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/foundation/tstring.h"

namespace CV50 {

class TStringTable {
public:
    // The text a failed lookup returns.
    static constexpr char kMissing[] = "#####";
    // Largest inflated text a compressed table may announce.
    static constexpr uint32_t kMaxInflatedSize = 64u << 20;

    TStringTable() = default;

    // Empties the table, then adds the file.
    bool Load(const TString& name);
    // Adds the rows of a (virtual) file; a label entered again keeps the later
    // text. False, with the table unchanged, when the file does not open, a
    // compressed file is damaged or the text is nested deeper than XML may be.
    bool AddFile(const TString& name);
    // The same for file bytes already in memory; name only serves the log.
    bool AddBytes(const char* data, size_t size, const TString& name);

    // The label's text with its substitution forms resolved: "%%", "%N%"
    // (parameter N, 1-based, of count) and "%label%". kMissing on any failure.
    TString Lookup(const TString& label, int count, const TString* parameters) const;
    // Lookup with five parameters (pass empty texts for unused ones).
    TString GetFormatted(const TString& label, const TString& p1 = TString(), const TString& p2 = TString(),
                         const TString& p3 = TString(), const TString& p4 = TString(),
                         const TString& p5 = TString()) const;

    // Appends the Flash host's entries: labels beginning with "FLASH_", or when
    // there is none, labels of the form "flash%2d_%2d" (at least the first number).
    void GetFlashStrings(std::vector<std::pair<TString, TString>>& out) const;

    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }
    // The stored text (forms unresolved); null when the label is absent.
    const TString* Find(const TString& label) const;
    // Every entry, label order (texts as stored).
    const std::map<TString, TString>& Entries() const { return entries_; }

private:
    bool AddText(const char* text, size_t length, const TString& name);
    void AddRows(const char* text, size_t length);
    bool Substitute(const TString& label, const TString& text, int count, const TString* parameters,
                    TString& out) const;

    std::map<TString, TString> entries_;
    // The stringtest flag, read at the first successful lookup: -1 not yet read.
    mutable int stringTest_ = -1;
};

}  // namespace CV50
