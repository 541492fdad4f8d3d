// The incremental loader step by step (handlers of a test layer kind write
// each call into a trace), file requests by id, and the node handler chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/filerequest.h"
#include "framework/core/layerloader.h"
#include "tests/framework/core/logcapture.h"

namespace orvel {

// A layer-like owner kind with the five hooks the loader needs.
struct TestLayer {
    // Borrowed from the fixture and needed before the loader's first step, because Log writes
    // through it unchecked.
    std::vector<std::string>* trace = nullptr;
    std::string path;
    bool hasFile = true;
    int preloadSteps = 0;
    // A count and not a flag, so that a second OnLoaded would show.
    int loaded = 0;

    virtual ~TestLayer() = default;
    void Log(const std::string& line) { trace->push_back(line); }
    // True means the step was spent on preloading. At 0 it answers false without a trace line, and
    // the loader uses that same step to request the file.
    bool PreloadStep() {
        if (preloadSteps == 0) return false;
        --preloadSteps;
        Log("preload");
        return true;
    }
    // When false, the loader finishes in its first step and asks for no file.
    bool HasDataFile() const { return hasFile; }
    CV50::TString GetDefinitionFilePath() const { return CV50::TString(path.c_str()); }
    void ReadRootAttributes(XmlNode* root) { Log(std::string("root ") + root->GetAttributeOr("name", "")); }
    void OnLoaded() {
        ++loaded;
        Log("loaded");
    }
};
// Two derived kinds chained to it: a screen-like and a game-data-like one.
struct TestScreen : TestLayer {};
struct TestGameData : TestLayer {};
template <>
struct NodeHandlerChain<TestScreen> {
    using Next = TestLayer;
};
// A name that the game-data table does not take is looked up in the TestLayer table next, whose
// handlers see the owner as a TestLayer.
template <>
struct NodeHandlerChain<TestGameData> {
    using Next = TestLayer;
};
// Tables are shared by the whole run, so the test that checks Register's counts needs a kind to
// which nothing else registers.
struct TestCountKind {};

namespace {

// Counts calls; lives while its element works.
struct CallState : ElementState {
    // Goes back to 0 only if the loader destroys each state it was given, including those of
    // elements cut off in the middle of their work.
    static inline int live = 0;
    CallState() { ++live; }
    ~CallState() override { --live; }
    int calls = 0;
    // Set by the group's callback and read by the group's next call.
    bool childrenDone = false;
};

// The state is made on an element's first call and found again on later ones. The cast holds
// because only handlers that use this function fill the pointer.
CallState& StateOf(ElementStatePtr& state) {
    if (!state) state = std::make_unique<CallState>();
    return static_cast<CallState&>(*state);
}

std::string Id(XmlNode* e) { return e->GetAttributeOr("id", "?"); }

// "w": works for `steps` calls (1: done at once).
bool Work(XmlNode* e, TestLayer* owner, LayerLoaderBase&, ElementStatePtr& state) {
    CallState& s = StateOf(state);
    owner->Log(Id(e) + ":" + std::to_string(++s.calls));
    int32_t steps = 1;
    e->ReadInt("steps", steps, 1);
    // True asks for another call in a later step. With steps at 3, calls 1 and 2 return true and
    // call 3 returns false.
    return s.calls < steps;
}

// "g": descends into its children and is done once they are.
bool Group(XmlNode* e, TestLayer* owner, LayerLoaderBase& loader, ElementStatePtr& state) {
    CallState& s = StateOf(state);
    owner->Log(Id(e) + ":" + std::to_string(++s.calls));
    // Registered on the first call only; a later call would add a second callback for the same
    // children.
    if (s.calls == 1) {
        // The pointer stays valid until the callback runs, because the group returns true until
        // childrenDone is set and the loader keeps the state that long.
        CallState* kept = &s;
        std::string id = Id(e);
        loader.WhenReady(e, [owner, kept, id] {
            owner->Log(id + " children done");
            kept->childrenDone = true;
        });
    }
    // The first call returns true even when the children finish in the same step, so a group takes
    // at least two calls: g:1 in one step and g:2 in the next.
    return !s.childrenDone;
}

// The tag shows which table took the element; returning false finishes it in one call.
template <typename Kind>
bool Tagged(const std::string& tag, XmlNode* e, Kind* owner) {
    owner->Log(tag + " " + Id(e));
    return false;
}

// Runs before each test of the fixture although the tables outlive the test. Registering a name
// again replaces its entry, so repeated runs change nothing.
void RegisterTestHandlers() {
    auto& layer = NodeHandler<TestLayer>::Instance();
    layer.Register("w", &Work);
    // The same work as "w"; only the last argument differs and makes the element serial. The empty
    // braces stand for no accept test.
    layer.Register("s", &Work, {}, true);
    layer.Register("g", &Group);
    layer.Register("both",
                   [](XmlNode* e, TestLayer* o, LayerLoaderBase&, ElementStatePtr&) { return Tagged("layer", e, o); });
    layer.Register("pick",
                   [](XmlNode* e, TestLayer* o, LayerLoaderBase&, ElementStatePtr&) { return Tagged("layer", e, o); });
    NodeHandler<TestGameData>::Instance().Register("both", [](XmlNode* e, TestGameData* o, LayerLoaderBase&,
                                                              ElementStatePtr&) { return Tagged("gamedata", e, o); });
    // An accept test looks at the element before its handler is chosen. Here an element without
    // ok="1" is refused.
    auto refuseUnlessOk = [](XmlNode* e, TestScreen*) { return e->GetBool("ok", false); };
    auto screenTagged = [](XmlNode* e, TestScreen* o, LayerLoaderBase&, ElementStatePtr&) {
        return Tagged("screen", e, o);
    };
    NodeHandler<TestScreen>::Instance().Register("pick", screenTagged, refuseUnlessOk);
    // No other table holds "only", so a refused one has nowhere to go, while a refused "pick"
    // still finds the layer's handler.
    NodeHandler<TestScreen>::Instance().Register("only", screenTagged, refuseUnlessOk);
}

class LayerLoading : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestHandlers();
        folder_ = std::filesystem::temp_directory_path() / ("orvelload" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    // Loaders are locals of the test bodies and are destroyed before this runs. Each test is
    // therefore also a leak check on documents, file requests and element states.
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        EXPECT_EQ(OpenXmlDocumentCount(), 0u);
        EXPECT_EQ(PendingFileRequestCount(), 0u);
        EXPECT_EQ(CallState::live, 0);
    }
    std::string File(const std::string& name, const std::string& text) {
        // The stream is a temporary and closes at the end of the statement, so the bytes are on
        // disk before a loader can ask for them.
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return "::" + (folder_ / name).string();
    }
    // Steps until done (at most 20), writing "step n" before each step.
    template <typename Kind>
    int RunToEnd(LayerLoader<Kind>& loader) {
        // The limit turns a loader that never finishes into a failed trace instead of a hang. The
        // result counts the last step too, the one that returned false.
        int n = 0;
        while (n < 20) {
            trace_.push_back("step " + std::to_string(++n));
            if (!loader.Step()) break;
        }
        return n;
    }
    // The file name is fixed, so a second Setup in one test overwrites the first layer's file.
    // That is fine only when the first loader has already read it.
    template <typename Kind>
    void Setup(Kind& layer, const std::string& text) {
        layer.trace = &trace_;
        layer.path = File("def.ols", text);
    }

    std::filesystem::path folder_;
    std::vector<std::string> trace_;
};

using Trace = std::vector<std::string>;

TEST_F(LayerLoading, EmptyRootFinishesInTheParsingStep) {
    TestLayer layer;
    Setup(layer, R"(<layer name="room"/>)");
    LayerLoader<TestLayer> loader(&layer);
    // Step 1 only requests the file; step 2 parses it, reads the root and finishes, as there are
    // no elements to wait for.
    EXPECT_EQ(RunToEnd(loader), 2);
    EXPECT_EQ(trace_, (Trace{"step 1", "step 2", "root room", "loaded"}));
    // A step after the end does nothing, so OnLoaded is not called a second time.
    EXPECT_FALSE(loader.Step());
    EXPECT_EQ(layer.loaded, 1);
}

// Preloading, requesting and parsing each take a step of their own here, so the first handler runs
// in step 3.
TEST_F(LayerLoading, FirstStepAfterPreloadOnlyRequests) {
    TestLayer layer;
    Setup(layer, R"(<layer><w id="a"/></layer>)");
    layer.preloadSteps = 1;
    LayerLoader<TestLayer> loader(&layer);
    RunToEnd(loader);
    EXPECT_EQ(trace_, (Trace{"step 1", "preload", "step 2", "step 3", "root ", "a:1", "loaded"}));
}

TEST_F(LayerLoading, WorkingElementsKeepTheirStateUntilDone) {
    TestLayer layer;
    Setup(layer, R"(<layer><w id="a"/><w id="b" steps="3"/><w id="c" steps="2"/></layer>)");
    LayerLoader<TestLayer> loader(&layer);
    // These two steps go past RunToEnd and write no step line, so "step 1" in the trace is the
    // loader's third.
    loader.Step();
    loader.Step();
    EXPECT_EQ(loader.PendingCount(), 2u);  // "a" was done at once
    RunToEnd(loader);
    EXPECT_EQ(trace_, (Trace{"root ", "a:1", "b:1", "c:1", "step 1", "b:2", "c:2", "step 2", "b:3", "loaded"}));
}

// A serial element starts in the step after the last one before it is done: b ends in step 4 and s
// starts in step 5. Once s is done in step 6, c follows within that same step.
TEST_F(LayerLoading, SerialElementWaitsForTheSlowOnesBeforeIt) {
    TestLayer layer;
    Setup(layer, R"(<layer><w id="a" steps="2"/><w id="b" steps="3"/><s id="s" steps="2"/><w id="c"/></layer>)");
    LayerLoader<TestLayer> loader(&layer);
    RunToEnd(loader);
    EXPECT_EQ(trace_, (Trace{"step 1", "step 2", "root ", "a:1", "b:1",  // s is held back, and c behind it
                             "step 3", "a:2", "b:2", "step 4", "b:3",    // both done in step 4
                             "step 5", "s:1", "step 6", "s:2", "c:1", "loaded"}));
}

// Both groups are called before either one's children. The frame of g2 is then walked first, so x2
// comes before x1, while in step 3 the groups themselves are called in file order again.
TEST_F(LayerLoading, FrameOpenedLastIsWalkedFirst) {
    TestLayer layer;
    Setup(layer, R"(<layer><g id="g1"><w id="x1"/></g><g id="g2"><w id="x2"/></g></layer>)");
    LayerLoader<TestLayer> loader(&layer);
    RunToEnd(loader);
    EXPECT_EQ(trace_, (Trace{"step 1", "step 2", "root ", "g1:1", "g2:1", "x2:1", "g2 children done", "x1:1",
                             "g1 children done", "step 3", "g1:2", "g2:2", "loaded"}));
}

// A serial element held back behind a group keeps its place while a serial
// child of the group waits in the group's own frame.
TEST_F(LayerLoading, SerialElementsOfNestedFramesEachRun) {
    TestLayer layer;
    Setup(layer, R"(<layer><g id="g"><s id="inner"/><w id="x"/></g><s id="outer"/><w id="after"/></layer>)");
    // The inner element heads its own frame and still starts a step after g:1. The outer one waits
    // for g:2 in step 4 and runs in step 5, with the plain element right behind it.
    LayerLoader<TestLayer> loader(&layer);
    RunToEnd(loader);
    EXPECT_EQ(trace_, (Trace{"step 1", "step 2", "root ", "g:1", "step 3", "inner:1", "x:1", "g children done",
                             "step 4", "g:2", "step 5", "outer:1", "after:1", "loaded"}));
}

TEST_F(LayerLoading, MissingOrUnparsableFileLoadsOnce) {
    LogCapture log;
    // One path names no file, the other a file whose root is never closed. In the second, the
    // element before the error must not run either, since handlers start only after the whole text
    // has parsed.
    for (std::string path : {std::string("::/nonexistent/def.ols"), File("bad.ols", "<layer><w id=\"a\"/>")}) {
        SCOPED_TRACE(path);
        trace_.clear();
        TestLayer layer;
        layer.trace = &trace_;
        layer.path = path;
        LayerLoader<TestLayer> loader(&layer);
        RunToEnd(loader);
        EXPECT_FALSE(loader.Step());
        EXPECT_EQ(layer.loaded, 1);
        EXPECT_EQ(trace_.back(), "loaded");
        EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "a:1"), 0);
    }
    // Without a data file there is nothing to request, and the very first step calls OnLoaded.
    TestLayer noFile;
    noFile.trace = &trace_;
    noFile.hasFile = false;
    LayerLoader<TestLayer> loader(&noFile);
    EXPECT_FALSE(loader.Step());
    EXPECT_EQ(noFile.loaded, 1);
}

// The child "hidden" has a handler but is never reached, because the walk does not enter an
// element that no table takes.
TEST_F(LayerLoading, UnknownElementIsSkippedWithItsSubtree) {
    TestLayer layer;
    Setup(layer, R"(<layer><unknown><w id="hidden"/></unknown><w id="a"/></layer>)");
    LayerLoader<TestLayer> loader(&layer);
    RunToEnd(loader);
    EXPECT_EQ(trace_, (Trace{"step 1", "step 2", "root ", "a:1", "loaded"}));
}

// A name no table of the chain knows is said once per name and file, however
// often the file holds it or is loaded; a name a table refuses is not.
TEST_F(LayerLoading, UnknownElementIsSaidOncePerNameAndFile) {
    // The names already warned about outlive a loader, so an earlier test could otherwise silence
    // a warning expected here.
    ForgetUnknownElementWarnings();
    LogCapture log;
    const std::string text =
        R"(<screen><start_action/><w id="a"/><g id="g"><start_action/><oops/></g><only id="refused"/></screen>)";
    const std::string first = File("first.ols", text);
    const std::string second = File("second.ols", text);
    // The repeated path checks that a second load stays silent, and the other path that the same
    // names are reported afresh for another file.
    for (const std::string& path : {first, first, second}) {
        TestScreen screen;
        screen.trace = &trace_;
        screen.path = path;
        LayerLoader<TestScreen> loader(&screen);
        RunToEnd(loader);
        EXPECT_EQ(screen.loaded, 1);
    }
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "a:1"), 3);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(log.Count("Warning: unknown element start_action in " + path + "\n"), 1) << log.Text();
        EXPECT_EQ(log.Count("Warning: unknown element oops in " + path + "\n"), 1) << log.Text();
    }
    // Two unknown names in each of two files make four, although the text holds start_action twice
    // and one file is loaded twice.
    EXPECT_EQ(log.Count("Warning:"), 4) << log.Text();
    EXPECT_EQ(log.Count("only"), 0) << log.Text();
}

// A definition file that does not parse loads as empty, with one warning at
// its first error; a well-formed one reads as before.
TEST_F(LayerLoading, UnparsableFileIsSaidWithItsFirstErrorsPosition) {
    struct Case {
        const char* label;
        std::string text;
        int line, column;  // 0: parses
    };
    const std::string head =
        "<?xml version=\"1.0\"?>\n<layer name=\"x\">\n  <w id=\"a\"/>\n  <w id=\"b\"/>\n"
        "  <g id=\"g\">\n    <w id=\"c\"/>\n  </g>\n";
    const Case cases[] = {
        {"well formed", head + "</layer>\n", 0, 0},
        {"a stray word after line 7", head + "  oops <w id=\"d\"/>\n</layer>\n", 8, 3},
        {"a value without its opening quote", head + "  <w id=\"d\" blue=60\"/>\n</layer>\n", 8, 18},
        {"a missing =", head + "  <w id\"d\"/>\n</layer>\n", 8, 12},
        {"an unclosed tag", head + "  <w id=\"d\"\n</layer>\n", 9, 8},
        {"a line end cut by a name before the error", "<layer name=\"x\">\n<w\n/>oops</layer>", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        trace_.clear();
        TestLayer layer;
        Setup(layer, c.text);
        LayerLoader<TestLayer> loader(&layer);
        RunToEnd(loader);
        EXPECT_EQ(layer.loaded, 1);
        if (c.line == 0) {
            EXPECT_EQ(trace_, (Trace{"step 1", "step 2", "root x", "a:1", "b:1", "g:1", "c:1", "g children done",
                                     "step 3", "g:2", "loaded"}));
            EXPECT_EQ(log.Count("Warning"), 0) << log.Text();
            continue;
        }
        // Neither the root nor the good elements ahead of the error leave a trace, so a broken
        // file is never half loaded.
        EXPECT_EQ(trace_, (Trace{"step 1", "step 2", "loaded"}));
        const XmlErrorPosition at = LastXmlError();
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.column, c.column);
        const std::string line = "Warning: cannot parse " + layer.path + " (line " + std::to_string(c.line) +
                                 ", column " + std::to_string(c.column) + ")\n";
        EXPECT_EQ(log.Count(line), 1) << log.Text();
        EXPECT_EQ(log.Count("Warning"), 1) << log.Text();
    }
}

TEST_F(LayerLoading, TwoLoadersOnOnePathBothFinish) {
    TestLayer one, two;
    Setup(one, R"(<layer><w id="a" steps="2"/></layer>)");
    two.trace = &trace_;
    two.path = one.path;
    LayerLoader<TestLayer> first(&one);
    LayerLoader<TestLayer> second(&two);
    // The steps alternate so that both loads are open at once, each with its own request and
    // document for the same path. Three rounds finish them, and the other two check that further
    // steps add nothing.
    for (int i = 0; i < 5; ++i) {
        first.Step();
        second.Step();
    }
    EXPECT_TRUE(first.IsDone());
    EXPECT_TRUE(second.IsDone());
    EXPECT_EQ(trace_, (Trace{"root ", "a:1", "root ", "a:1", "a:2", "loaded", "a:2", "loaded"}));
}

// After one step only the file request is open; after two or three there are a parsed document and
// live element states. Destroying the loader must free whichever exist.
TEST_F(LayerLoading, LoaderDestroyedMidLoadLeavesNothing) {
    TestLayer layer;
    Setup(layer, R"(<layer><g id="g"><w id="x" steps="5"/></g><s id="s"/><w id="y" steps="5"/></layer>)");
    for (int steps = 1; steps <= 3; ++steps) {
        SCOPED_TRACE(steps);
        auto loader = std::make_unique<LayerLoader<TestLayer>>(&layer);
        for (int i = 0; i < steps; ++i) loader->Step();
        loader.reset();
        EXPECT_EQ(OpenXmlDocumentCount(), 0u);
        EXPECT_EQ(PendingFileRequestCount(), 0u);
        EXPECT_EQ(CallState::live, 0);
    }
    // Being cut off does not count as finishing, so OnLoaded was not called in any of the three
    // rounds.
    EXPECT_EQ(layer.loaded, 0);
}

TEST_F(LayerLoading, FileRequestsAreKeyedByRequest) {
    LogCapture log;
    std::string path = File("f.txt", "hello");
    FileRequestId a = RequestFile(path.c_str(), &AllocateFileBuffer, 100, 4);
    FileRequestId b = RequestFile(path.c_str(), &AllocateFileBuffer, 0, 16);
    ASSERT_NE(a, 0u);
    // The path is the same, yet each request has its own id, so cancelling one leaves the other
    // alone.
    ASSERT_NE(b, a);
    CancelFileRequest(a);  // does not touch b
    CancelFileRequest(a);  // gone: nothing
    void* raw = nullptr;
    char* data = nullptr;
    uint32_t size = 0;
    // A poll with a cancelled id reports that there is no request and logs an error, instead of
    // handing over the data of b.
    EXPECT_EQ(PollFileRequest(a, &raw, &data, &size), kFileNoRequest);
    EXPECT_EQ(log.Count("ERROR: poll of a file request that is gone"), 1);
    ASSERT_EQ(PollFileRequest(b, &raw, &data, &size), kFileDelivered);
    EXPECT_EQ(size, 5u);
    // The data pointer honours the 16 passed with this request; the first request had asked for 4.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(std::string(data, size), "hello");
    // The caller owns the delivered buffer. It must free raw, the start of the allocation, because
    // data may have been moved forward for alignment.
    std::free(raw);
    // A missing file (an optional one, such as a layer's edit file) is no error.
    EXPECT_EQ(RequestFile("::/nonexistent/x", &AllocateFileBuffer, 0, 4), 0u);
    EXPECT_EQ(log.Count("No file ::/nonexistent/x"), 1);
    EXPECT_EQ(log.Count("ERROR"), 1);  // the poll's, above
}

TEST_F(LayerLoading, LongPathsAndTheStaticBuffer) {
    // A path past 256 bytes.
    std::string folder(200, 'd');
    std::filesystem::create_directories(folder_ / folder);
    std::string path = File(folder + "/" + std::string(120, 'n') + ".txt", std::string(300, 'x'));
    ASSERT_GT(path.size(), 320u);
    const char* text = ReadFileToStaticBuffer(path.c_str());
    ASSERT_NE(text, nullptr);
    // Only 255 of the file's 300 bytes arrive; longer files are cut without an error.
    EXPECT_EQ(std::string(text), std::string(255, 'x'));
    EXPECT_EQ(ReadFileToStaticBuffer("::/nonexistent/x"), nullptr);

    std::string xml = File(folder + "/" + std::string(120, 'm') + ".xml", R"(<r a="1"><c/></r>)");
    XmlDocumentId id = 0;
    XmlNode* root = LoadAndParseFile(xml.c_str(), &id);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetAttribute("a"), "1");
    // A parsed document stays open until it is released by its id. Without this call the count in
    // TearDown would not be 0.
    EXPECT_TRUE(ReleaseXmlDocument(id));
    LogCapture log;
    const std::string bad = File("bad.xml", "<r>");
    EXPECT_EQ(LoadAndParseFile(bad.c_str()), nullptr);
    // The text "<r>" has three characters, so the error lies just behind its end, in column 4.
    EXPECT_EQ(log.Count("Warning: cannot parse " + bad + " (line 1, column 4)"), 1) << log.Text();
    EXPECT_EQ(LoadAndParseFile("::/nonexistent/x.xml"), nullptr);
}

// Both tables know the name, and only one handler may run for an element: the game-data one for
// its own kind, the layer's for a plain layer.
TEST_F(LayerLoading, NameInTwoTablesGoesToTheOwnersKindFirst) {
    const char* text = R"(<layer><both id="1"/></layer>)";
    TestGameData data;
    Setup(data, text);
    LayerLoader<TestGameData> dataLoader(&data);
    RunToEnd(dataLoader);
    TestLayer plain;
    // This rewrites the file that the first loader used, which has finished by then.
    Setup(plain, text);
    LayerLoader<TestLayer> plainLoader(&plain);
    RunToEnd(plainLoader);
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "gamedata 1"), 1);
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "layer 1"), 1);
    EXPECT_LT(std::find(trace_.begin(), trace_.end(), "gamedata 1"),
              std::find(trace_.begin(), trace_.end(), "layer 1"));
}

TEST_F(LayerLoading, RefusedElementFallsThroughTheChain) {
    LogCapture log;
    TestScreen screen;
    Setup(
        screen,
        R"(<screen><pick id="a" ok="1"/><pick id="b"/><only id="c"><w id="x"/></only><only id="d" ok="1"/></screen>)");
    LayerLoader<TestScreen> loader(&screen);
    RunToEnd(loader);
    // a is accepted by the screen table, and b is refused there and goes to the layer's. c is
    // refused and known nowhere else, so it is dropped together with its child x.
    EXPECT_EQ(trace_, (Trace{"step 1", "step 2", "root ", "screen a", "layer b", "screen d", "loaded"}));
    // Refused by its accept test: skipped without a word.
    EXPECT_EQ(log.Count("Warning"), 0) << log.Text();
}

TEST(NodeHandlerTable, RegisterReplacesAndCounts) {
    auto& table = NodeHandler<TestCountKind>::Instance();
    auto done = [](XmlNode*, TestCountKind*, LayerLoaderBase&, ElementStatePtr&) { return false; };
    EXPECT_EQ(table.Register("a", done), 1);
    EXPECT_EQ(table.Register("b", done), 2);
    // The result is the number of names in the table, so replacing "a" leaves it at 2.
    EXPECT_EQ(table.Register("a", done, {}, true), 2);
    // The parser works inside the text it is given, so this must be a writable array and not a
    // pointer to a literal.
    char text[] = "<a/>";
    XmlNode* a = ParseXmlDocument("t", nullptr, text, sizeof text - 1);
    ASSERT_NE(a, nullptr);
    TestCountKind owner;
    // Starts false so that the true checked below can come only from the table.
    bool serial = false;
    EXPECT_TRUE(table.BeginElement(a, &owner, &serial));
    EXPECT_TRUE(serial);  // the later registration
    ReleaseXmlDocument();
}

}  // namespace
}  // namespace orvel
