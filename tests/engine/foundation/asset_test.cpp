/*
 * Exercises the asset manager with fake builders and files that exist only in memory. A request
 * goes from name to file by extension probing, then to the builder for that extension, and the
 * result is registered under the full name and its shorter forms. The fixture records each file
 * name given to its builders, so a case can tell a registry hit from a new build. Memory files
 * outlive a manager, which is why tests remove the names they add. The remaining tests cover class
 * checks, option text and loading through the loader.
 */
#include "engine/foundation/asset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/pack.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;

std::string Str(const TString& text) { return std::string(text.View()); }

// Stands in for a real asset: it counts the calls it gets, remembers the file name its builder
// received, and lets the constructor decide whether Load succeeds.
class TFakeAsset : public TAsset {
    HV_DECLARE_ASSET_CLASS(TFakeAsset, TAsset)

public:
    explicit TFakeAsset(const TString& file, bool loads = true) : file(file), loadResult(loads) {}
    bool Load() override {
        // Counted before the result is given, so a failed attempt shows up as well.
        ++loadCount;
        return loadResult;
    }
    void Release() override { ++releaseCount; }
    void Restore() override { ++restoreCount; }

    TString file;
    // Set by TFakeContainer::FindItem. The registry owns nothing, so this pointer is what keeps a
    // container alive while only its item is held.
    TAssetPtr owner;  // an item keeps its container alive
    bool loadResult;
    // Atomic because Load can run through the loader while the test's own thread reads the count.
    std::atomic<int> loadCount{0};
    int releaseCount = 0;
    int restoreCount = 0;
};

// A container whose items are built on request.
class TFakeContainer : public TFakeAsset {
    HV_DECLARE_ASSET_CLASS(TFakeContainer, TFakeAsset)

public:
    using TFakeAsset::TFakeAsset;
    bool HasItems() const override { return true; }
    // Builds a new part on each call. The item text arrives with its leading "<", so
    // "assettest/ship.p3d" and "<hull" join to "assettest/ship.p3d<hull".
    TAssetPtr FindItem(const TString& item) override {
        auto part = boost::make_shared<TFakeAsset>(file + item);
        part->owner = SharedSelf();
        return part;
    }
};

// A manager with a recording builder for every standard extension, and memory
// files entered under the virtual names a test asks for.
class AssetManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // "mesh" is left out although it is one of the probed extensions; the case for a found
        // file without a builder depends on that.
        for (const char* extension : {"jpg", "png", "jp2", "pvr", "xml", "anm", "ogg", "spx", "lua"}) {
            manager_->SetBuilder(TString(extension), [this](const TString& file) {
                // The name is stored as the builder receives it, with options and the extension
                // that was found.
                built_.push_back(Str(file));
                return boost::make_shared<TFakeAsset>(file, !failLoads_);
            });
        }
        // These two kinds build containers, so they are the ones that can answer a request for an
        // item.
        for (const char* extension : {"p3d", "dae"}) {
            manager_->SetBuilder(TString(extension), [this](const TString& file) {
                built_.push_back(Str(file));
                return boost::make_shared<TFakeContainer>(file);
            });
        }
    }
    void TearDown() override {
        // Registering a null pointer with size 0 removes the name. A name that RemoveFile already
        // took away is simply removed again.
        for (const std::string& name : files_) RegisterMemoryFile(TString(name.c_str()), nullptr, 0);
    }

    void AddFile(const std::string& name) {
        // The bytes have static storage, so they stay valid for as long as the name is registered.
        RegisterMemoryFile(TString(name.c_str()), kBytes, sizeof(kBytes));
        files_.push_back(name);
    }
    void RemoveFile(const std::string& name) { RegisterMemoryFile(TString(name.c_str()), nullptr, 0); }

    static constexpr char kBytes[4] = {'d', 'a', 't', 'a'};
    std::unique_ptr<TAssetManager> manager_ = std::make_unique<TAssetManager>();
    std::vector<std::string> built_;
    std::vector<std::string> files_;
    bool failLoads_ = false;
};

TEST_F(AssetManagerTest, SameObjectWhileHeldAndANewOneAfterRelease) {
    AddFile("assettest/a.png");
    // The second argument asks for loading at once and the third keeps a failed search out of the
    // log.
    TAssetPtr first = manager_->LoadAsset("assettest/a.png", false, false);
    ASSERT_TRUE(first);
    TAssetPtr second = manager_->LoadAsset("assettest/a.png", false, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(built_.size(), 1u);

    // Both handles must go, since either one alone would keep the asset alive.
    first.reset();
    second.reset();
    // The registry never keeps an asset alive.
    EXPECT_FALSE(manager_->FindAsset("assettest/a.png"));
    // The names of the dead asset still count here. ReleaseAssets sweeps them out, so the count
    // falls.
    size_t before = manager_->RegistryCount();
    manager_->ReleaseAssets();
    EXPECT_LT(manager_->RegistryCount(), before);

    TAssetPtr third = manager_->LoadAsset("assettest/a.png", false, false);
    ASSERT_TRUE(third);
    EXPECT_EQ(built_.size(), 2u);
}

TEST_F(AssetManagerTest, ProbesExtensionsInTheirFixedOrder) {
    // Probing looks at files only, so ".mesh" takes its turn here even though no builder handles
    // it.
    const std::vector<std::string> order = {".xml", ".anm",  ".jpg", ".jp2", ".png", ".spx",
                                            ".ogg", ".mesh", ".lua", ".p3d", ".dae", ".pvr"};
    AddFile("assettest/p");
    // All candidates exist at once, so the answer depends on the order and not on which files are
    // present.
    for (const std::string& extension : order) AddFile("assettest/p" + extension);
    EXPECT_EQ(Str(FindFileWithExtension("assettest/p")), "assettest/p") << "the name itself comes first";
    RemoveFile("assettest/p");
    // Take each winner away in turn: the next one in the order must win.
    for (const std::string& extension : order) {
        EXPECT_EQ(Str(FindFileWithExtension("assettest/p")), "assettest/p" + extension);
        RemoveFile("assettest/p" + extension);
    }
    EXPECT_TRUE(FindFileWithExtension("assettest/p").IsEmpty());
}

TEST_F(AssetManagerTest, BuildsByTheExtensionOfTheFileFound) {
    struct Case {
        std::vector<std::string> files;
        const char* request;
        const char* built;  // null: no asset
    };
    // The first two rows show the order at work: ".jpg" is probed before ".png" and ".xml" before
    // both. The order in which the files were added plays no part.
    const Case cases[] = {
        {{"assettest/b.png", "assettest/b.jpg"}, "assettest/b", "assettest/b.jpg"},
        {{"assettest/c.png", "assettest/c.xml"}, "assettest/c", "assettest/c.xml"},
        {{"assettest/d.ogg", "assettest/d.spx"}, "assettest/d", "assettest/d.spx"},
        {{"assettest/e.dae", "assettest/e.p3d"}, "assettest/e", "assettest/e.p3d"},
        {{"assettest/f.png"}, "assettest/f.png", "assettest/f.png"},
        // ".mesh" is probed before ".lua" but has no builder: null, silently.
        {{"assettest/g.lua", "assettest/g.mesh"}, "assettest/g", nullptr},
        // Extensions compare exactly: the upper-case file name has no builder.
        {{"assettest/h.png"}, "assettest/h.PNG", nullptr},
        {{}, "assettest/missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Files from earlier rows stay registered, so each row needs a base name of its own.
        for (const std::string& file : c.files) AddFile(file);
        // Cleared for each row, so a size of one below means this request built exactly one asset.
        built_.clear();
        TAssetPtr asset = manager_->LoadAsset(c.request, false, true);
        if (c.built == nullptr) {
            EXPECT_FALSE(asset);
            EXPECT_FALSE(manager_->FindAsset(c.request));
        } else {
            ASSERT_TRUE(asset);
            ASSERT_EQ(built_.size(), 1u);
            EXPECT_EQ(built_[0], c.built);
            // The cast holds because the builders in this fixture make TFakeAsset or a class
            // derived from it. The asset carries the name of the file found, which can differ from
            // the request.
            EXPECT_EQ(Str(static_cast<TFakeAsset*>(asset.get())->file), c.built);
        }
    }
}

TEST_F(AssetManagerTest, ABuilderThatGivesNothingRegistersNothing) {
    AddFile("assettest/n.png");
    // Setting a builder again for the same extension replaces the one from SetUp.
    manager_->SetBuilder("png", [](const TString&) { return TAssetPtr(); });
    EXPECT_FALSE(manager_->LoadAsset("assettest/n.png", false, false));
    // Neither the full name nor a shorter form may be left behind.
    EXPECT_EQ(manager_->RegistryCount(), 0u);
}

TEST_F(AssetManagerTest, OptionsReachTheBuilderAndShortNamesFindTheAsset) {
    AddFile("assettest/title.png");
    // The memory file is "assettest/title.png", so the options are left aside for the file search
    // yet still passed to the builder.
    TAssetPtr asset = manager_->LoadAsset("assettest/title.png?nomip", false, false);
    ASSERT_TRUE(asset);
    ASSERT_EQ(built_.size(), 1u);
    EXPECT_EQ(built_[0], "assettest/title.png?nomip");
    for (const char* name : {"assettest/title.png?nomip", "assettest/title.png", "assettest/title"}) {
        EXPECT_EQ(manager_->FindAsset(name), asset) << name;
    }

    // Without an extension: found as .png and known under the file's names too.
    AddFile("assettest/logo.png");
    TAssetPtr logo = manager_->LoadAsset("assettest/logo", false, false);
    ASSERT_TRUE(logo);
    EXPECT_EQ(manager_->FindAsset("assettest/logo.png"), logo);
    EXPECT_EQ(manager_->LoadAsset("assettest/logo.png", false, false), logo);
    // One build for title and one for logo; the request for "assettest/logo.png" was answered from
    // the registry.
    EXPECT_EQ(built_.size(), 2u);
}

TEST_F(AssetManagerTest, RegisterAssetShortNames) {
    struct Case {
        const char* name;
        std::set<std::string> registered;
    };
    // Short names come from cutting the options first and the extension next, so "a/b.png?x,y"
    // yields three names. "a/noext" has nothing to cut and yields one.
    const Case cases[] = {
        {"a/b.png?x,y", {"a/b.png?x,y", "a/b.png", "a/b"}},
        {"a/b.png", {"a/b.png", "a/b"}},
        {"a/noext", {"a/noext"}},
        // A name ending in "]" keeps its extension.
        {"a/font.mvec[12]", {"a/font.mvec[12]"}},
        {"a/font.mvec[12]?big", {"a/font.mvec[12]?big", "a/font.mvec[12]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A manager per row makes RegistryCount the number of names this one call produced.
        TAssetManager manager;
        auto asset = boost::make_shared<TFakeAsset>("x");
        manager.RegisterAsset(c.name, asset, true);
        EXPECT_EQ(manager.RegistryCount(), c.registered.size());
        for (const std::string& name : c.registered) EXPECT_EQ(manager.FindAsset(name.c_str()), asset) << name;

        // With false as the last argument only the full name is entered.
        TAssetManager plain;
        plain.RegisterAsset(c.name, asset, false);
        EXPECT_EQ(plain.RegistryCount(), 1u);
        plain.UnregisterAsset(c.name);
        // The asset is still alive here, so a miss proves that the entry was removed and had not
        // just expired.
        EXPECT_FALSE(plain.FindAsset(c.name));
    }
}

TEST_F(AssetManagerTest, ItemsComeFromTheContainerOnEveryRequest) {
    AddFile("assettest/ship.p3d");
    // The part before "<" names the container and is probed like any other name, which finds
    // ship.p3d. The part from "<" on is then asked of the container.
    TAssetPtr hull = manager_->LoadAsset("assettest/ship<hull", false, false);
    ASSERT_TRUE(hull);
    EXPECT_EQ(Str(static_cast<TFakeAsset*>(hull.get())->file), "assettest/ship.p3d<hull");
    // The container is registered under the requested name, so it stays found
    // while the container lives; a repeated request still answers the item.
    TAssetPtr container = manager_->FindAsset("assettest/ship.p3d");
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->IsKindOf(TFakeContainer::ClassId()));
    TAssetPtr again = manager_->LoadAsset("assettest/ship<hull", false, false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->IsKindOf(TFakeContainer::ClassId()));
    EXPECT_EQ(Str(static_cast<TFakeAsset*>(again.get())->file), "assettest/ship.p3d<hull");
    // FindItem does not write to built_, so this counts containers: both requests used the same
    // one.
    EXPECT_EQ(built_.size(), 1u);

    // Options come after the item and reach the builder.
    AddFile("assettest/tank.dae");
    // The item sits between the name and its options. It is taken out before the build, which
    // leaves "assettest/tank.dae?lod".
    TAssetPtr turret = manager_->LoadAsset("assettest/tank<turret?lod", false, false);
    ASSERT_TRUE(turret);
    EXPECT_EQ(built_.back(), "assettest/tank.dae?lod");

    // Kinds without items refuse them.
    AddFile("assettest/flat.png");
    // The file exists and has a builder, but a plain TFakeAsset does not report items, so the
    // whole request gives null.
    EXPECT_FALSE(manager_->LoadAsset("assettest/flat<part", false, false));
}

TEST_F(AssetManagerTest, FailureToFindIsLoggedUnlessQuiet) {
    fs::path folder = fs::temp_directory_path() / ("hv_asset_log_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    SetLogFolder(folder.string().c_str());
    // Two failing requests that differ in name and in the last argument, so the log can be
    // searched for each.
    EXPECT_FALSE(manager_->LoadAsset("assettest/quiet", false, true));
    EXPECT_FALSE(manager_->LoadAsset("assettest/loud", false, false));
    // The log is turned away from the folder before the file is read and the folder deleted.
    SetLogFolder(nullptr);
    std::ifstream in(folder / "logfile.txt");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text is matched literally, so rewording the message means changing this test too.
    EXPECT_NE(log.find("Failed to find assetName assettest/loud with any standard "
                       "extension (jpg/jp2/png/anm/xml/ogg/mod/p3d/dae)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("assettest/quiet"), std::string::npos);
    fs::remove_all(folder);
}

TEST_F(AssetManagerTest, ReleaseAndRestoreReachEveryLiveAsset) {
    AddFile("assettest/r1.png");
    AddFile("assettest/r2.png");
    TAssetPtr kept = manager_->LoadAsset("assettest/r1.png", false, false);
    manager_->LoadAsset("assettest/r2.png", false, false);  // dropped at once
    // Each file was registered under two names, four in all. The sweep drops the two that belonged
    // to r2, which leaves the two counted at the end.
    manager_->ReleaseAssets();
    manager_->RestoreAssets();
    auto* fake = static_cast<TFakeAsset*>(kept.get());
    // Registered under two names, so it hears each event once per name.
    EXPECT_EQ(fake->releaseCount, 2);
    EXPECT_EQ(fake->restoreCount, 2);
    EXPECT_EQ(manager_->RegistryCount(), 2u);
}

TEST(AssetClassTest, KindTestsWalkTheClassChain) {
    auto container = boost::make_shared<TFakeContainer>("c");
    auto plain = boost::make_shared<TFakeAsset>("p");
    // A container passes for its own class and for each base up to TAsset, but a plain fake asset
    // does not pass for the derived class.
    EXPECT_TRUE(container->IsKindOf(TAsset::ClassId()));
    EXPECT_TRUE(container->IsKindOf(TFakeAsset::ClassId()));
    EXPECT_TRUE(container->IsOfType(TFakeContainer::ClassId()));
    EXPECT_FALSE(plain->IsKindOf(TFakeContainer::ClassId()));
    EXPECT_NE(TAsset::ClassId(), TFakeAsset::ClassId());
    EXPECT_EQ(Str(container->GetClassName()), "TFakeContainer");
    EXPECT_EQ(Str(TAsset().GetClassName()), "TAsset");

    // Casting from a raw pointer gives a shared pointer to the same object, with shared ownership.
    EXPECT_EQ(AssetCast<TFakeAsset>(container.get()), container);
    EXPECT_FALSE(AssetCast<TFakeContainer>(plain));
    // The cast gives the null pointer a type, because AssetCast is used with both raw and shared
    // pointers.
    EXPECT_FALSE(AssetCast<TFakeAsset>(static_cast<TAsset*>(nullptr)));
    // Not owned by a shared pointer: nothing to share.
    TFakeAsset loose("l");
    EXPECT_FALSE(AssetCast<TFakeAsset>(&loose));
}

TEST(AssetOptionsTest, OptionTextOperations) {
    struct Case {
        const char* op;
        const char* name;
        const char* options;
        const char* expected;
    };
    // Adding sorts the options and drops duplicates: "b,a,b" becomes "a,b". Removing the last
    // option takes the "?" with it, and stripping cuts at the first "?", so nothing of "?x?y"
    // remains.
    const Case cases[] = {
        {"add", "a.png?z,x", "y", "a.png?x,y,z"}, {"add", "a.png", "b,a,b", "a.png?a,b"},
        {"add", "a.png?x", "x", "a.png?x"},       {"remove", "a.png?x,y", "y", "a.png?x"},
        {"remove", "a.png?x", "x", "a.png"},      {"remove", "a.png", "x", "a.png"},
        {"strip", "a.png?x?y", "", "a.png"},      {"strip", "a.png", "", "a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.name + " " + c.options);
        TString result;
        if (std::string(c.op) == "add") {
            result = AddAssetOptions(c.name, c.options);
        } else if (std::string(c.op) == "remove") {
            result = RemoveAssetOptions(c.name, c.options);
        } else {
            result = StripAssetOptions(c.name);
        }
        EXPECT_EQ(Str(result), c.expected);
    }

    std::set<TString> words;
    // A later "?" separates words just as a comma does. The double comma and the trailing one each
    // give an empty word, which the set keeps once.
    ParseAssetOptions("a.png?x,,y?z,", words);
    std::set<std::string> seen;
    for (const TString& w : words) seen.insert(Str(w));
    EXPECT_EQ(seen, (std::set<std::string>{"", "x", "y", "z"}));
    EXPECT_TRUE(JoinAssetOptions({}).IsEmpty());
}

// Loading through the loader thread.
TEST(AssetManagerThreads, LoadNowLoadsOnceAndFailedAssetsAreNotRetried) {
    // Static, so the bytes outlast the manager and the registrations that refer to them.
    static constexpr char kBytes[] = "x";
    RegisterMemoryFile("assettest/good.png", kBytes, 1);
    RegisterMemoryFile("assettest/bad.png", kBytes, 1);
    {
        // The inner scope destroys the manager before the checks at the end, which expect the
        // global pointers to be cleared.
        TAssetManager manager;
        // Constructing a manager also makes it the one GetAssetManager returns.
        ASSERT_EQ(GetAssetManager(), &manager);
        // The file name decides the outcome: an asset loads only if its name contains "good".
        manager.SetBuilder("png", [](const TString& file) {
            return boost::make_shared<TFakeAsset>(file, file.View().find("good") != std::string_view::npos);
        });
        // Servicing brings the loader into being, so this comes before the requests that load at
        // once.
        manager.ServiceLoader();
        ASSERT_NE(manager.GetLoader(), nullptr);
        EXPECT_EQ(TLoader::Instance(), manager.GetLoader());

        TAssetPtr good = manager.LoadAsset("assettest/good.png", true, false);
        ASSERT_TRUE(good);
        EXPECT_EQ(good->GetState(), kAssetLoaded);
        // Neither a second request nor EnsureLoaded may run Load again on an asset that is already
        // loaded.
        manager.LoadAsset("assettest/good.png", true, false);
        good->EnsureLoaded();
        EXPECT_EQ(static_cast<TFakeAsset*>(good.get())->loadCount.load(), 1);

        // A failed load still returns the asset, so a caller has to look at its state and not just
        // test the pointer.
        TAssetPtr bad = manager.LoadAsset("assettest/bad", true, false);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->GetState(), kAssetFailed);
        bad->EnsureLoaded();
        // The failed asset stays registered and is handed out again. The load count of one shows
        // that the failure is remembered.
        EXPECT_EQ(manager.LoadAsset("assettest/bad", true, false), bad);
        EXPECT_EQ(static_cast<TFakeAsset*>(bad.get())->loadCount.load(), 1);

        // A deferred release keeps the asset until the loader is serviced.
        boost::weak_ptr<TAsset> watch = bad;
        manager.DeferRelease(bad);
        // The manager now holds the last strong reference, and the weak pointer only watches it
        // go.
        bad.reset();
        EXPECT_FALSE(watch.expired());
        manager.ServiceLoader();
        EXPECT_TRUE(watch.expired());
    }
    EXPECT_EQ(GetAssetManager(), nullptr);
    EXPECT_EQ(TLoader::Instance(), nullptr);
    // The memory files do not belong to the manager, so they are removed separately.
    RegisterMemoryFile("assettest/good.png", nullptr, 0);
    RegisterMemoryFile("assettest/bad.png", nullptr, 0);
}

}  // namespace
}  // namespace CV50
