#pragma once
// Profile sections: one object per registered section type in every profile,
// each keeping one part of the player's progress and saving it as one
// `section` element of the profile record. The program's types register at
// start-up, in the record's order (sectiontable.cpp); a type's id is its place
// in the registry.
// Main thread only.

#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class Layer;
class XmlNode;
class XmlWriter;

class ProfileSection {
public:
    virtual ~ProfileSection() = default;
    // Called at most once, on a fresh section.
    virtual void Load(const XmlNode& section) = 0;
    // Writes attributes, then children, into the open section element.
    virtual void Save(XmlWriter& writer) = 0;
    virtual int GetTypeId() const = 0;
    virtual void OnActivate() {}
    virtual void OnBeforeSave() {}
    virtual void OnDeactivate() {}
    virtual void OnSolveBlockDeclared(const std::string& block, const XmlNode& element, Layer* owner) {}
    virtual void OnSolveBlockRead(const std::string& block) {}
    virtual void OnSolveBlockStarting(const std::string& block) {}
    virtual void OnSolveBlockStarted(const std::string& block) {}
};

struct ProfileSectionType {
    std::string name;
    // A fresh section of the type, or null when it cannot be made.
    ProfileSection* (*create)();
};

// Appends a type; its id.
int32_t RegisterProfileSection(std::string_view name, ProfileSection* (*create)(), const char* file = __builtin_FILE());
std::vector<ProfileSectionType>& GetProfileSectionTypes();
// Drops the last registered type (a test's own section, once the test is done).
void PopProfileSectionType();

// A section's saved text attribute: entities decoded, as UTF-8; empty when missing.
std::string ReadSavedText(const XmlNode& node, const char* name);
bool ReadSavedText(const XmlNode& node, const char* name, std::string& out);

}  // namespace orvel
