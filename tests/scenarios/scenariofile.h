#pragma once
// A scenario file (scenario.txt, the format of tests/scenarios/README.md) read
// into its header and its timed lines. Reading checks every line's command and
// arguments, so a scenario that cannot run fails with the line it stopped at.

#include <string>
#include <utility>
#include <vector>

namespace CV50::scenarios {

// One "at FRAME COMMAND ARGS" line.
struct TScenarioLine {
    int line = 0;   // in the file, from 1
    int frame = 0;  // updates since the start screen loaded, from 1
    std::string command;
    std::vector<std::string> args;  // quotes taken off
    std::string text;               // the line as written, for failure messages

    bool IsInput() const;
    bool IsPixelCheck() const { return command == "pixel"; }
    int Int(size_t i) const { return std::stoi(args[i]); }
};

struct TScenario {
    std::string screen;  // the screen the run starts on
    int frames = 0;      // updates run after it has loaded
    bool allowWarnings = false;
    // "config KEY VALUE" lines: configuration keys set before the run, as settings.xml sets them.
    std::vector<std::pair<std::string, std::string>> config;
    std::string desktop;               // "WIDTHxHEIGHT" of an X server to run on; empty for SDL's offscreen driver
    std::vector<TScenarioLine> lines;  // in file order
};

// Reads text into out; false with "line N: what is wrong" in error.
bool ParseScenario(const std::string& text, TScenario& out, std::string& error);

// The colour of "#RRGGBB" as 0xFFRRGGBB; false for any other text.
bool ParseColor(const std::string& text, unsigned& rgb);

}  // namespace CV50::scenarios
