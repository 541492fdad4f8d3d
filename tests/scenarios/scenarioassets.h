#pragma once
// The assets of a run that starts on one screen: a scenario case's files (or
// none) laid over the bundled assets in an empty assets folder. Used by the
// scenario runner and the random player.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace CV50::scenarios {

// The shared pictures every screen folder of a case gets.
inline std::filesystem::path ScenarioImages() {
    return std::filesystem::path(HV_SOURCE_DIR) / "tests" / "scenarios" / "images";
}

// Fills assets: the bundled folders and files the case does not name are
// linked, the ones it names copied and overlaid with the case's; gamedata.ols
// starts its sequence at screen (a case's own gamedata.ols replaces it whole).
// caseDir empty: the bundled screens as they are. False when the bundled
// sequence has no intro step to replace.
inline bool LayOutScenarioAssets(const std::filesystem::path& assets, const std::filesystem::path& caseDir,
                                 const std::string& screen) {
    namespace fs = std::filesystem;
    const fs::path bundled = fs::path(HV_SOURCE_DIR) / "assets";
    const bool withCase = !caseDir.empty();
    for (const auto& entry : fs::directory_iterator(bundled)) {
        const fs::path name = entry.path().filename();
        if (name == "gamedata.ols") continue;
        if (withCase && fs::exists(caseDir / name))
            fs::copy(entry.path(), assets / name, fs::copy_options::recursive);
        else
            fs::create_symlink(entry.path(), assets / name);
    }
    std::stringstream text;
    text << std::ifstream(bundled / "gamedata.ols").rdbuf();
    std::string data = text.str();
    const std::string intro = "<screen name=\"intro\"/>";
    const size_t at = data.find(intro);
    if (at == std::string::npos) return false;
    data.replace(at, intro.size(), "<screen name=\"" + screen + "\"/>");
    std::ofstream(assets / "gamedata.ols", std::ios::trunc) << data;
    if (!withCase) return true;
    for (const auto& entry : fs::recursive_directory_iterator(caseDir)) {
        const fs::path relative = fs::relative(entry.path(), caseDir);
        if (relative == "scenario.txt") continue;
        const fs::path target = assets / relative;
        if (entry.is_directory()) {
            fs::create_directories(target);
            // The shared pictures, in every screen folder of the case.
            for (const auto& image : fs::directory_iterator(ScenarioImages()))
                if (!fs::exists(target / image.path().filename())) fs::copy(image.path(), target);
        } else {
            fs::copy(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
    return true;
}

}  // namespace CV50::scenarios
