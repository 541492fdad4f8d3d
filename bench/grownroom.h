#pragma once
// The sample's room grown into a bigger screen than ours, as a game maker
// would build one: ten of each static sprite of its layer file (the copies a
// few pixels apart, named apart, not clickable), or ten of each particle
// emitter and particle system its start actions attach. Made from the bundled
// files' text into a program's assets folder, for the benchmarks and the
// batching tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace CV50::grownroom {

enum class TGrowth { kSprites, kParticles };

constexpr int kCopies = 10;

inline std::string ReadFile(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Each line of text holding marker, followed by kCopies - 1 copies of it made by copy.
template <typename Copy>
std::string CopyLines(const std::string& text, const std::string& marker, Copy copy) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        out += line + "\n";
        if (line.find(marker) == std::string::npos) continue;
        for (int i = 1; i < kCopies; ++i) out += copy(line, i) + "\n";
    }
    return out;
}

// The value of attribute name in line replaced by value (the line as it was without it).
inline std::string WithAttribute(std::string line, const std::string& name, const std::string& value) {
    const std::string key = " " + name + "=\"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return line;
    const size_t start = at + key.size();
    return line.replace(start, line.find('"', start) - start, value);
}

inline std::string Attribute(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
}

// The layer file with ten of each static sprite.
inline std::string GrowSprites(const std::string& orl) {
    return CopyLines(orl, "<static ", [](std::string line, int i) {
        line = WithAttribute(line, "name", Attribute(line, "name") + "_copy" + std::to_string(i));
        for (const auto& [axis, step] : {std::pair{"x", 3}, std::pair{"y", 2}}) {
            const std::string at = Attribute(line, axis);
            if (!at.empty()) line = WithAttribute(line, axis, std::to_string(std::stoi(at) + step * i));
        }
        return WithAttribute(line, "click_mode", "none");
    });
}

// The definition file with ten of each emitter and particle system the start actions attach.
inline std::string GrowParticles(const std::string& ols) {
    const auto rename = [](const std::string& line, int i) {
        return WithAttribute(line, "name", Attribute(line, "name") + "_copy" + std::to_string(i));
    };
    return CopyLines(CopyLines(ols, "<attach_emitter ", rename), "<add_particlesystem ", rename);
}

// Makes assets/room a folder of links to the bundled room's files (whatever
// stood there goes), then writes the grown file in place of its link.
inline void GrowRoom(const std::filesystem::path& assets, const std::filesystem::path& bundled, TGrowth growth) {
    namespace fs = std::filesystem;
    const fs::path room = assets / "room";
    fs::remove_all(room);
    fs::create_directories(room);
    for (const auto& entry : fs::directory_iterator(bundled / "room"))
        fs::create_symlink(entry.path(), room / entry.path().filename());
    const std::string name = growth == TGrowth::kSprites ? "room.orl" : "room.ols";
    const std::string text = ReadFile(bundled / "room" / name);
    fs::remove(room / name);
    std::ofstream(room / name, std::ios::binary)
        << (growth == TGrowth::kSprites ? GrowSprites(text) : GrowParticles(text));
}

}  // namespace CV50::grownroom
