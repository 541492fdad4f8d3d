// The sample's layer files place each picture whole: a sprite's right and
// bottom (inclusive) are its picture's last column and row. A picture as large
// as the screen (a background, or a full-screen plate or overlay) is placed as
// a background is: right and bottom its width and height, so that it reaches
// half a unit past the screen's edges; laid exactly on them, its top row falls
// on the outer pixels' centres, which the rasteriser may leave undrawn (the
// radar's scope showed through its panel along the screen's top row). A
// rectangle short of its picture cuts off its edge (the room's token panel
// lost its rounded lower corners).

#include <filesystem>
#include <string>

#include "tests/game/gamerun.h"

namespace CV50::gamerun {
namespace {

namespace fs = std::filesystem;

// The sample's screens are 800 x 600 layer units.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

// Every element of the layer file (at any depth) that names a picture with a rectangle.
void CheckPlacedPictures(const std::string& layerFile, const std::string& folder, orvel::XmlNode* node) {
    for (orvel::XmlNode* child : node->Children()) {
        CheckPlacedPictures(layerFile, folder, child);
        if (!child->HasAttribute("image") || !child->HasAttribute("right")) continue;
        const std::string image = child->GetAttributeOr("image", "");
        const TImage picture = ReadAssetPng(folder + "/" + image);
        ASSERT_GT(picture.width, 0) << layerFile << ": " << image;
        uint32_t left = 0, top = 0, right = 0, bottom = 0;
        child->ReadUInt("left", left, 0);
        child->ReadUInt("top", top, 0);
        child->ReadUInt("right", right, 0);
        child->ReadUInt("bottom", bottom, 0);
        const bool screenSized = std::string(child->GetName()) == "background" ||
                                 (picture.width == kScreenWidth && picture.height == kScreenHeight);
        const uint32_t wantRight = uint32_t(picture.width) - (screenSized ? 0 : 1);
        const uint32_t wantBottom = uint32_t(picture.height) - (screenSized ? 0 : 1);
        EXPECT_EQ(left, 0u) << layerFile << ": " << image;
        EXPECT_EQ(top, 0u) << layerFile << ": " << image;
        EXPECT_EQ(right, wantRight) << layerFile << ": " << image << " is " << picture.width << " wide";
        EXPECT_EQ(bottom, wantBottom) << layerFile << ": " << image << " is " << picture.height << " tall";
    }
}

TEST(SamplePictures, EachLayerPlacesItsPicturesWhole) {
    const fs::path assets = fs::path(HV_SOURCE_DIR) / "assets";
    bool roomSeen = false;
    for (const auto& entry : fs::recursive_directory_iterator(assets)) {
        if (entry.path().extension() != ".orl") continue;
        const std::string relative = fs::relative(entry.path(), assets).string();
        TAssetXml layer(relative.c_str());
        ASSERT_NE(layer.Root(), nullptr) << relative;
        CheckPlacedPictures(relative, fs::path(relative).parent_path().string(), layer.Root());
        roomSeen = roomSeen || relative == "room/room.orl";
    }
    // The walk reached the sample's layers (a wrong folder would check nothing).
    EXPECT_TRUE(roomSeen);
}

}  // namespace
}  // namespace CV50::gamerun
