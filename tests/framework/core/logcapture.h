/*
 * Sends the engine log to a folder of its own for as long as the object lives, so a test can read
 * or count what was logged.
 */
#pragma once
// A fixture part that sends the engine log to a fresh folder and reads it back.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/foundation/log.h"

namespace orvel {

class LogCapture {
public:
    LogCapture() {
        // The process id keeps test programs running side by side out of each other's folders.
        folder_ = std::filesystem::temp_directory_path() / ("orvellog" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        CV50::SetLogFolder(folder_.string().c_str());
    }
    ~LogCapture() {
        // The log leaves the folder before the folder is deleted.
        CV50::SetLogFolder(nullptr);
        std::filesystem::remove_all(folder_);
    }
    std::string Text() const {
        std::ifstream in(folder_ / "logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Count(const std::string& needle) const {
        std::string text = Text();
        int n = 0;
        // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

private:
    std::filesystem::path folder_;
};

}  // namespace orvel
