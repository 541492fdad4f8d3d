#pragma once
// A game maker's reference page as the script tests compare it with the live
// Lua state: its "### `Name`" entries, and its "### Constants" table.

#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace CV50 {

struct TReferencePage {
    std::map<std::string, int> entries;            // "### `Name`" headings, with how often each occurs
    std::map<std::string, std::string> constants;  // the "### Constants" table: name -> value as written
};

inline TReferencePage ReadReferencePage(const std::string& path) {
    TReferencePage page;
    std::ifstream in(path);
    const std::regex entry(R"(^### `([A-Za-z_][A-Za-z0-9_]*)`\s*$)");
    const std::regex heading(R"(^#{1,6} )");
    const std::regex row(R"(^\| `(k[A-Za-z0-9_]*)` \| ([^|]*?) \|)");
    bool inConstants = false;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, heading)) inConstants = line == "### Constants";
        if (std::regex_match(line, m, entry)) ++page.entries[m[1]];
        if (inConstants && std::regex_search(line, m, row)) page.constants[m[1]] = m[2];
    }
    return page;
}

}  // namespace CV50
