// Reading scenario files: words split at blanks, "quoted text" kept whole,
// "#" outside quotes starting a comment; each command's arguments checked by
// the kinds its table row gives.
#include "tests/scenarios/scenariofile.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace CV50::scenarios {

namespace {

// Argument kinds: i integer, c colour, w word, s word or quoted text, W one or
// more words; a kind after "?" may be left out (only at the end).
struct TCommand {
    const char* name;
    const char* kinds;
    // What IsInput reports for the command: true for click, key or focus, false for checks such as
    // pixel and also for quit.
    bool input;
};

// ParseScenario checks a line's arguments against the kinds of its row, so a command missing here
// is refused as unknown. The empty kinds of "close" mean that any argument is too many.
constexpr TCommand kCommands[] = {
    {"move", "ii", true},     {"press", "ii", true},   {"release", "ii", true},   {"click", "ii", true},
    {"key", "w", true},       {"text", "s", true},     {"pixel", "iic?i", false}, {"log", "s?i", false},
    {"nolog", "s", false},    {"flag", "w", false},    {"noflag", "w", false},    {"visible", "w", false},
    {"hidden", "w", false},   {"exists", "w", false},  {"gone", "w", false},      {"position", "wii", false},
    {"alpha", "wi?i", false}, {"top", "w", false},     {"layers", "W", false},    {"wave", "w", false},
    {"nowave", "w", false},   {"stream", "w", false},  {"nostream", "w", false},  {"volume", "wi?i", false},
    {"stopped", "w", false},  {"state", "ws", false},  {"string", "ws", false},   {"drops", "i", false},
    {"saved", "s", false},    {"close", "", true},     {"focus", "", true},       {"unfocus", "", true},
    {"quit", "", false},      {"url", "s", false},     {"cached", "ww", false},   {"nocached", "ww", false},
    {"terminate", "", true},  {"voices", "wi", false}, {"incache", "w", false},   {"medal", "w", false},
    {"nomedal", "w", false},  {"memory", "i", false},
};

// The pointer leads into the constant table, so it stays valid and nobody frees it; null means no
// such command.
const TCommand* FindCommand(const std::string& name) {
    for (const TCommand& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

// Callers pass the accepted word to std::stoi, which throws on text without digits or out of
// range. At most 9 characters, sign included, keeps the value at 999999999 or below, within a
// 32-bit int. An empty word, a lone "-" and a leading "+" are refused.
bool IsInteger(const std::string& word) {
    size_t i = word[0] == '-' ? 1 : 0;
    if (i == word.size() || word.size() > 9) return false;
    for (; i < word.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(word[i]))) return false;
    return true;
}

// The words of a line; false on an unclosed quote. quoted marks the words that were quoted.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted) {
    // words and quoted grow together, one entry each per word, so an index into one fits the
    // other; ParseScenario relies on this.
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '#' &&
                   (words.empty() || i + 1 == line.size() || std::isspace(static_cast<unsigned char>(line[i + 1])))) {
            // A comment: a line that starts with "#", or "# " after the words ("#ff0000" is a colour).
            break;
        } else if (line[i] == '"') {
            // There is no escape for a quote inside quoted text: the next quote ends it. A pair of
            // quotes with nothing between gives an empty word, which unquoted text cannot.
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            words.push_back(line.substr(i + 1, end - i - 1));
            quoted.push_back(true);
            i = end + 1;
        } else {
            // An unquoted word runs to the next blank, so a quote or "#" in its middle belongs to
            // it: a#b is one word.
            size_t end = i;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
            words.push_back(line.substr(i, end - i));
            quoted.push_back(false);
            i = end;
        }
    }
    return true;
}

}  // namespace

bool TScenarioLine::IsInput() const {
    const TCommand* found = FindCommand(command);
    return found != nullptr && found->input;
}

// The digits are checked before std::stoul, which would otherwise stop quietly at the first
// character that is not hexadecimal. "#ff8000" gives 0xFFFF8000, the top byte being full alpha.
// rgb is left alone on failure.
bool ParseColor(const std::string& text, unsigned& rgb) {
    if (text.size() != 7 || text[0] != '#') return false;
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    rgb = 0xFF000000u | unsigned(std::stoul(text.substr(1), nullptr, 16));
    return true;
}

// Reading stops at the first error; out then holds what was read up to there, so use it only after
// true. error is written only on failure.
bool ParseScenario(const std::string& text, TScenario& out, std::string& error) {
    out = TScenario();
    std::istringstream in(text);
    int number = 0;
    bool framesGiven = false;
    // Returns false so that a check can report and leave in one statement. number is captured by
    // reference and so names the line being read, or the last line once the loop is over.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        // std::getline leaves the carriage return of a CRLF file in the line; without this it
        // would end up in step.text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> words;
        std::vector<bool> quoted;
        if (!SplitWords(line, words, quoted)) return fail("a quote is not closed");
        // Blank and comment lines have been counted already, so reported numbers match the file.
        if (words.empty()) continue;
        const std::string& head = words[0];
        if (head == "screen") {
            if (words.size() != 2) return fail("screen takes one name");
            if (!out.screen.empty()) return fail("a second screen line");
            out.screen = words[1];
            continue;
        }
        if (head == "frames") {
            // The order matters: std::stoi runs only on a word that IsInteger has accepted.
            if (words.size() != 2 || !IsInteger(words[1]) || std::stoi(words[1]) < 1)
                return fail("frames takes a number of updates, at least 1");
            if (framesGiven) return fail("a second frames line");
            framesGiven = true;
            out.frames = std::stoi(words[1]);
            continue;
        }
        // Any other use of allow falls through to the unknown line failure below.
        if (head == "allow" && words.size() == 2 && words[1] == "warnings") {
            out.allowWarnings = true;
            continue;
        }
        if (head == "config") {
            // The key must be unquoted, while the value may be quoted and so hold blanks or be
            // empty. Repeated keys are all kept, in file order.
            if (words.size() != 3 || quoted[1]) return fail("config takes a key and a value");
            out.config.emplace_back(words[1], words[2]);
            continue;
        }
        if (head == "desktop") {
            // A wrong number of words becomes npos too, so one test below covers both cases before
            // substr uses x.
            const size_t x = words.size() == 2 ? words[1].find('x') : std::string::npos;
            auto digits = [](const std::string& part) {
                return !part.empty() && part.size() < 6 &&
                       std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
            };
            // "1280x720" splits at x = 4 into "1280" and "720", each of one to five digits. A
            // second "x" fails, as it lands in the height part.
            if (x == std::string::npos || !digits(words[1].substr(0, x)) || !digits(words[1].substr(x + 1)))
                return fail("desktop takes a size, WIDTHxHEIGHT");
            out.desktop = words[1];
            continue;
        }
        if (head != "at")
            return fail("unknown line \"" + head + "\" (screen, frames, config, desktop, allow warnings or at)");
        if (words.size() < 3 || !IsInteger(words[1])) return fail("at takes a frame number and a command");
        TScenarioLine step;
        step.line = number;
        step.frame = std::stoi(words[1]);
        step.command = words[2];
        step.text = line;
        // The arguments begin after "at", the frame and the command, so args[n] pairs with
        // quoted[3 + n].
        step.args.assign(words.begin() + 3, words.end());
        if (step.frame < 1) return fail("frames are counted from 1");
        // The range check below needs the frame count, hence the required order of lines.
        if (!framesGiven) return fail("frames must come before the first at line");
        if (step.frame > out.frames)
            return fail("frame " + words[1] + " is past the last frame, " + std::to_string(out.frames));
        const TCommand* command = FindCommand(step.command);
        if (command == nullptr) return fail("unknown command \"" + step.command + "\"");
        const std::string kinds = command->kinds;
        // k walks the kinds and arg the arguments; they drift apart because "?" uses up no
        // argument. For "alpha logo 128" with kinds "wi?i", arg is 2 when the last kind is
        // reached, and the missing argument is accepted because optional is set.
        size_t arg = 0;
        bool optional = false;
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k] == '?') {
                optional = true;
                continue;
            }
            if (arg >= step.args.size()) {
                if (optional) break;
                return fail(step.command + " lacks an argument");
            }
            const std::string& a = step.args[arg];
            const bool wasQuoted = quoted[3 + arg];
            switch (kinds[k]) {
                case 'i':
                    if (wasQuoted || !IsInteger(a)) return fail(step.command + ": \"" + a + "\" is not a whole number");
                    break;
                case 'c': {
                    // Only the validity counts here; the line keeps the colour as text.
                    unsigned rgb = 0;
                    if (!ParseColor(a, rgb)) return fail(step.command + ": \"" + a + "\" is not a colour #RRGGBB");
                    break;
                }
                case 'w':
                    if (wasQuoted || a.empty()) return fail(step.command + ": a name is wanted, not quoted text");
                    break;
                // Jumps to the last argument, and the increment below then moves past it, so the
                // rest of the line is taken. At least one argument exists here, so the subtraction
                // cannot wrap.
                case 'W': arg = step.args.size() - 1; break;
                default: break;
            }
            ++arg;
        }
        if (arg < step.args.size()) return fail(step.command + " has too many arguments");
        // The kinds check has passed, so args[0] exists. Looking the name up now makes a misspelt
        // key fail while reading.
        if (step.command == "key" && SDL_GetScancodeFromName(step.args[0].c_str()) == SDL_SCANCODE_UNKNOWN)
            return fail("key: no key is named \"" + step.args[0] + "\"");
        // Steps stay in file order and are not sorted by frame.
        out.lines.push_back(std::move(step));
    }
    if (out.screen.empty()) return fail("no screen line");
    if (!framesGiven) return fail("no frames line");
    return true;
}

}  // namespace CV50::scenarios
