/*
 * Builds packs as strings in memory, puts files on disk and gives tests a file layer pointed at a
 * throwaway folder. A test passes PackItem values to BuildPack, writes the result under assets_
 * with WriteBytes, and can check the outcome through Mapped and LogText. The folder settings, the
 * log location and XDG_DATA_HOME outlive a single test, so SetUp replaces them and TearDown
 * restores or clears them.
 */
#pragma once
// Test helpers: writing "HVPK" packs and small file trees.

#include <cstdint>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "engine/foundation/log.h"
#include "engine/foundation/pack.h"
#include "engine/foundation/vpath.h"

namespace CV50::packtest {

struct PackItem {
    std::string name;
    std::string bytes;
};

// Writes the lowest byte first whatever the byte order of the host: 0x80000000 becomes 00 00 00
// 80.
inline void PutLittleEndian32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A pack: magic, count, the directory, then each item's bytes in order.
inline std::string BuildPack(const std::vector<PackItem>& items) {
    // Offsets count from the start of the file, so the directory size must be known before the
    // first entry is written: 8 for magic and count, then 1 + name + 8 for each item.
    size_t directory = 8;
    for (const PackItem& item : items) directory += 1 + item.name.size() + 8;
    std::string out = "HVPK";
    PutLittleEndian32(out, static_cast<uint32_t>(items.size()));
    uint32_t offset = static_cast<uint32_t>(directory);
    for (const PackItem& item : items) {
        // The length has one byte, so a name must not exceed 255 bytes.
        out.push_back(static_cast<char>(item.name.size()));
        out += item.name;
        PutLittleEndian32(out, offset);
        PutLittleEndian32(out, static_cast<uint32_t>(item.bytes.size()));
        offset += static_cast<uint32_t>(item.bytes.size());
    }
    // The order must match the loop above, which summed the offsets in it.
    for (const PackItem& item : items) out += item.bytes;
    return out;
}

// Every file below a folder as a pack item named by its path relative to the folder.
inline std::vector<PackItem> PackItemsFromFolder(const std::filesystem::path& folder) {
    std::vector<PackItem> items;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The generic form separates folders with '/' on every platform.
        items.push_back({std::filesystem::relative(entry.path(), folder).generic_string(), bytes});
    }
    return items;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, so LogText is also empty when no log file
// exists.
inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A private program folder (with "assets"), XDG_DATA_HOME and user, common and
// log folders under one temporary folder; the file layer starts empty.
class FileLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "hvfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        program_ = root_ / "prog";
        assets_ = program_ / "assets";
        user_ = root_ / "xdg" / "pub" / "game";
        common_ = root_ / "common";
        std::filesystem::create_directories(assets_);
        std::filesystem::create_directories(user_);
        std::filesystem::create_directories(common_);
        savedProgram_ = FileProgramFolder();
        const char* xdg = getenv("XDG_DATA_HOME");
        // Keeps an unset variable apart from an empty one, so that TearDown can unset it again.
        hadXdg_ = xdg != nullptr;
        if (hadXdg_) savedXdg_ = xdg;
        setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        ResetFileSystem();
        SetFileProgramFolder(TString(program_.c_str()));
        SetUserFolder(TString(user_.c_str()));
        SetCommonFolder(TString(common_.c_str()));
        SetDesktopFolder(TString());
        SetLogFolder((root_ / "log").c_str());
    }

    void TearDown() override {
        SetLogFolder(nullptr);
        ResetFileSystem();
        SetUserFolder(TString());
        SetCommonFolder(TString());
        SetDesktopFolder(TString());
        SetFileProgramFolder(savedProgram_);
        if (hadXdg_) {
            setenv("XDG_DATA_HOME", savedXdg_.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        std::error_code ignored;
        // A folder its owner may not write to cannot be emptied, so root_ gets its rights back
        // first. The error code keeps a failed cleanup from throwing.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    std::string LogText() const { return ReadBytes(root_ / "log" / "logfile.txt"); }

    // The mapped path of a key, or "" when the map does not hold it.
    static std::string Mapped(const char* key) { return std::string(MappedPath(key).View()); }

    std::filesystem::path root_, program_, assets_, user_, common_;
    TString savedProgram_;
    bool hadXdg_ = false;
    std::string savedXdg_;
};

}  // namespace CV50::packtest
