// Asset lists: masks with wildcards and exclusions, flags by prefix, atlas
// groups (nested groups make one atlas), XML companions dropped, and the
// refusals of a failing list or a missing table. The path map is stood in for
// by a fixed key list; the files exist so the asset manager finds them.

#include "engine/app/assetlistloader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/vpath.h"
#include "engine/render/atlas.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

// Keys in map order; without all depths, keys with a "/" after the prefix are passed over.
class ListLoader : public TAssetLoader {
public:
    explicit ListLoader(std::vector<std::string> keys) : keys_(std::move(keys)) {
        // GetNextFile relies on this order: the first key greater than the previous one is the
        // next file.
        std::sort(keys_.begin(), keys_.end());
    }
    // Keeps no position between calls. The caller hands back the last key it got, and the scan
    // returns the first later key that passes the filters; a default previous key starts from the
    // beginning, and a default TString marks the end. Equal keys are returned once, because k <=
    // prev skips the second.
    TString GetNextFile(const TString& prefix, const TString& previous, bool allDepths) override {
        const std::string p(prefix.View()), prev(previous.View());
        for (const std::string& k : keys_) {
            if (!prev.empty() && k <= prev) continue;
            if (k.compare(0, p.size(), p) != 0) continue;
            // The search starts behind the prefix, so slashes inside the prefix do not count. With
            // the prefix "user:al_images/", "user:al_images/a.png" passes and
            // "user:al_images/sub/c.png" does not.
            if (!allDepths && k.find('/', p.size()) != std::string::npos) continue;
            return TString(k.c_str());
        }
        return TString();
    }

private:
    std::vector<std::string> keys_;
};

// Gives the loader a real mutex to lock and reports null graphics, so the tests run without a
// renderer.
class TestRendererLink : public TLoaderRendererLink {
public:
    TMutex* GetRendererMutex() override { return &mutex; }
    bool IsGraphicsNull() override { return true; }
    TMutex mutex;
};

class AssetListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("hvassetlist-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "log");
        SetLogFolder((dir_ / "log").string().c_str());
        // Must be read before the next line replaces it, because TearDown puts this value back.
        // From then on "user:" keys resolve inside dir_.
        savedUserFolder_ = UserFolder();
        SetUserFolder(TString(dir_.string().c_str()));
        manager_ = std::make_unique<TAssetManager>();
        SetAssetManager(manager_.get());
        TLoader::SetRendererLink(&link_);
        for (const char* ext : {"png", "xml"}) {
            // The builder notes the name exactly as the manager passes it, options behind "?"
            // included, and returns a blank asset. The contents are never decoded, which is why
            // Files can write a single "x" into a .png.
            manager_->SetBuilder(TString(ext), [this](const TString& file) -> TAssetPtr {
                built_.push_back(std::string(file.View()));
                return boost::make_shared<TAsset>();
            });
        }
    }
    void TearDown() override {
        manager_.reset();
        SetAssetManager(nullptr);
        // The link is a member of this fixture while the loader's pointer to it is static, so the
        // pointer must be cleared before the fixture is destroyed.
        TLoader::SetRendererLink(nullptr);
        SetLogFolder(nullptr);
        SetUserFolder(savedUserFolder_);
        fs::remove_all(dir_);
    }
    // Writes the files (keys "user:al_<name>") and returns the keys.
    std::vector<std::string> Files(const std::vector<std::string>& names) {
        std::vector<std::string> keys;
        for (const std::string& n : names) {
            fs::path p = dir_ / ("al_" + n);
            // Names may contain folders, and an ofstream does not create them.
            fs::create_directories(p.parent_path());
            std::ofstream(p) << "x";
            keys.push_back("user:al_" + n);
        }
        return keys;
    }
    // Opening the stream truncates the file, so a later call in the same test replaces the earlier
    // list under the same key.
    TString List(const std::string& text) {
        std::ofstream(dir_ / "al_list.lua") << text;
        return TString("user:al_list.lua");
    }
    // Sorted, so expectations do not depend on the order of loading. built_ is not cleared between
    // calls, so the result covers the whole test so far.
    std::vector<std::string> Built() {
        std::vector<std::string> out = built_;
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
    TString savedUserFolder_;
    std::unique_ptr<TAssetManager> manager_;
    TestRendererLink link_;
    std::vector<std::string> built_;
};

TEST_F(AssetListTest, WildcardsLoadATreeExceptTheExcludedFile) {
    ListLoader loader(Files({"images/menu/a.png", "images/menu/old.png", "images/menu/sub/c.png", "images/other.png"}));
    ASSERT_TRUE(loader.RunSupportScript(
        List(R"x(gList = { "user:al_images/menu/*", "-user:al_images/menu/old.png" })x"), TString("gList")));
    // Three of the four files lie under images/menu/, the one in sub/ included, and the exclusion
    // takes one away, which leaves two names. Start then empties the set.
    EXPECT_EQ(loader.GetNameSet().size(), 2u);
    loader.Start();
    EXPECT_EQ(Built(), (std::vector<std::string>{"user:al_images/menu/a.png", "user:al_images/menu/sub/c.png"}));
    EXPECT_EQ(loader.GetLoadedAssets().size(), 2u);
    EXPECT_TRUE(loader.GetNameSet().empty());
}

TEST_F(AssetListTest, FlagsFollowPrefixesAndExcludingAFlaggedNameKeepsIt) {
    ListLoader loader(Files({"images/a.png", "images/b.png", "top.png"}));
    ASSERT_TRUE(loader.RunSupportScript(List(R"x(
        SetFlags("user:al_images/", "nomip")
        gList = { "user:al_images/a.png", "user:al_top.png", "-user:al_images/a.png" })x"),
                                        TString("gList")));
    // The exclusion names a.png without its options, yet the entry stays, because it is held as
    // "a.png?nomip". b.png has flags but is not in the list, so it is not built.
    loader.Start();
    EXPECT_EQ(Built(), (std::vector<std::string>{"user:al_images/a.png?nomip", "user:al_top.png"}));

    struct Case {
        const char* name;
        const char* expect;
    } cases[] = {
        {"a/b/c.png", "a/b/c.png?z,y,x"},  // longest prefix first
        {"a/bz/q", "a/bz/q?w"},            // "a/b/c" is no prefix and hides "a/"
        {"a/b/c", "a/b/c?y,x"},            // a key equal to the name is not applied
        {"b.png", "b.png"},
        {"a/a?opt", "a/a?opt,x"},  // options already there: joined with ","
    };
    // AppendFlags works on names alone, so no keys are needed. For "a/b/c.png" the keys "a/b/c",
    // "a/b/" and "a/" are all prefixes, which gives "?z,y,x".
    ListLoader flags({});
    for (auto [k, v] : {std::pair{"a/", "x"}, {"a/b/", "y"}, {"a/b/c", "z"}, {"a/bz", "w"}}) {
        flags.SetFlags(TString(k), TString(v));
    }
    for (const Case& c : cases) EXPECT_EQ(flags.AppendFlags(TString(c.name)), TString(c.expect)) << c.name;
}

TEST_F(AssetListTest, NestedAtlasGroupsBuildOneAtlasAndLoadNoMemberAlone) {
    // No image files exist for the members: the atlas takes nothing and builds at once.
    std::vector<std::string> keys = Files({"alone.png"});
    keys.insert(keys.end(), {"user:al_atlas/a.png", "user:al_atlas/b.png", "user:al_atlas/c.png"});
    ListLoader loader(keys);
    ASSERT_TRUE(loader.RunSupportScript(List(R"x(
        gList = { AsAtlas{ "user:al_atlas/a.png", AsAtlas{ name = "inner", "user:al_atlas/b.png" },
                           AsAtlas{ name = "later", "user:al_atlas/c.png" } },
                  "user:al_alone.png" })x"),
                                        TString("gList")));
    // Three AsAtlas calls give one atlas, and the depth of 0 shows that each opened group was
    // closed again. The outer group has no name, so the atlas is found under that of the first
    // nested group, "inner".
    ASSERT_EQ(loader.GetAtlases().size(), 1u);
    EXPECT_EQ(loader.GetAtlasDepth(), 0);
    EXPECT_EQ(manager_->FindAsset(TString("inner")), loader.GetAtlases()[0]);
    loader.Start();
    EXPECT_EQ(Built(), (std::vector<std::string>{"user:al_alone.png"}));

    // An atlas group left open is closed by Start.
    ListLoader open({"user:al_atlas/a.png"});
    open.StartAtlas(TString("open"));
    // While a group is open, added files go to the atlas and not into the name set, so none of
    // them is loaded by itself.
    open.AddFiles(TString("user:al_atlas/a.png"), false, false);
    EXPECT_TRUE(open.GetNameSet().empty());
    open.Start();
    EXPECT_EQ(open.GetAtlases().size(), 1u);
    EXPECT_EQ(open.GetAtlasDepth(), 0);
}

TEST_F(AssetListTest, XmlCompanionsAreDropped) {
    // A picture goes when its name begins with the XML file's stem, not only when the stems are
    // equal: "anim.xml" also takes "animal.png". Options are left out of the stem, so
    // "walk.xml?slow,proxyload" still takes "walk.png". The names in out must stand in the set's
    // order, since got is filled by walking the set.
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{"anim.xml", "anim_01.png", "anim_02.png"}, {"anim.xml"}},
        {{"anim.xml", "animal.png", "b.png"}, {"anim.xml", "b.png"}},
        {{"a.png", "b.xml", "c.png"}, {"a.png", "b.xml", "c.png"}},
        // Folder flags put options behind the names.
        {{"walk.xml?slow,proxyload", "walk.png?slow,proxyload", "x.png?slow"},
         {"walk.xml?slow,proxyload", "x.png?slow"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::set<TString> names;
        for (const auto& n : c.in) names.insert(TString(n.c_str()));
        TAssetLoader::DropXmlCompanions(names);
        std::vector<std::string> got;
        for (const TString& n : names) got.push_back(std::string(n.View()));
        EXPECT_EQ(got, c.out);
    }
}

TEST_F(AssetListTest, FailingListsAndMissingTablesReturnFalse) {
    ListLoader loader(Files({"a.png"}));
    EXPECT_FALSE(loader.RunSupportScript(List("this is not lua"), TString("gList")));
    EXPECT_FALSE(loader.RunSupportScript(TString("user:al_absent.lua"), TString("")));
    // The script itself runs, but it defines gList and the caller asks for gOther. In the next
    // call gList exists but is a string, not a table.
    EXPECT_FALSE(loader.RunSupportScript(List(R"x(gList = "user:al_a.png")x"), TString("gOther")));
    EXPECT_FALSE(loader.RunSupportScript(List(R"x(gList = "user:al_a.png")x"), TString("gList")));
    EXPECT_TRUE(loader.RunSupportScript(List(R"x(gList = {})x"), TString("")));
    // Starting after the refused lists builds nothing, so a refusal leaves no names behind in the
    // loader.
    loader.Start();
    EXPECT_TRUE(Built().empty());
    // The list may start the batch itself.
    EXPECT_TRUE(loader.RunSupportScript(List(R"x(Add("user:al_a.png") Start())x"), TString("")));
    // No Start from C++ comes before this check: the Start inside the list has already built the
    // file when RunSupportScript returns.
    EXPECT_EQ(Built(), (std::vector<std::string>{"user:al_a.png"}));
}

}  // namespace
}  // namespace CV50
