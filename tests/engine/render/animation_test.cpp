// Animations and animated textures: the XML reader (registration points and
// transforms carried from frame to frame, key frames, jumps, durations, the
// default timeline), the old binary reader behind its configuration key and
// its refusal of damaged files, loading with the sheet image, the options of a
// new animated texture and the life of its own atlas, drawing the current
// frame, the texture tracker's count behind frames, and an effect binding an
// animated texture's frame.

#include "engine/render/animatedtexture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "engine/foundation/asset.h"
#include "engine/foundation/config.h"
#include "engine/foundation/loader.h"
#include "engine/foundation/log.h"
#include "engine/foundation/thread.h"
#include "engine/foundation/vpath.h"
#include "engine/render/atlas.h"
#include "engine/render/effect.h"
#include "engine/render/gfx/device.h"
#include "engine/render/proxytexture.h"
#include "engine/render/renderer.h"
#include "engine/render/rendererimpl.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/texturetracker.h"
#include "tests/engine/render/imagefixtures.h"
#include "tests/engine/render/testtexture.h"
#include "tests/engine/render/texturefixture.h"

namespace CV50 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A mid-grey, half-transparent RGBA image.
bool WritePng(const std::string& path, int width, int height) {
    // Every byte is 128, alpha included, and the width is widened to size_t first so that the
    // product is never formed in int.
    return testimages::WritePng(path, width, height, 4, Bytes(static_cast<size_t>(width) * height * 4, 128));
}

// Builds old binary animation files.
class AnmWriter {
public:
    // Copies exactly four bytes, with no length and no terminator, so the argument must have at
    // least four characters.
    AnmWriter& Tag(const char* tag) {
        bytes.insert(bytes.end(), tag, tag + 4);
        return *this;
    }
    // Writes the low byte first whatever the host's byte order: 64 becomes 40 00 00 00 in hex. The
    // bits are copied into an unsigned value before shifting, so a negative number such as -1
    // comes out as four FF bytes.
    AnmWriter& Int(int32_t v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    // Sends the float's raw bits through Int, so floats share its byte order: 0.5f, which is
    // 0x3F000000, is written as 00 00 00 3F.
    AnmWriter& Float(float v) {
        int32_t i;
        std::memcpy(&i, &v, 4);
        return Int(i);
    }
    // A string is its byte count followed by the bytes, without a terminator. An empty string is
    // therefore just four zero bytes, a size that the cut test's header sum relies on.
    AnmWriter& Str(const std::string& s) {
        Int(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes bytes;
};

// A version-2 file with two frames (the second with one anchor) and no script.
Bytes ValidAnm(const std::string& image = "sheet.png") {
    AnmWriter w;
    w.Tag("ANIM").Int(0).Int(2).Str("walker").Str("src");
    // The fourth integer is the sheet's height (32 in the reading test). Of the two strings the
    // first is the image and the second the mask, left empty here.
    w.Tag("IMGN").Int(1).Int(2).Int(64).Int(32).Str(image).Str("");
    w.Tag("FRMS").Int(2);
    // The fifth and sixth integers are the frame's size, 16 by 16, and the float after them is its
    // alpha.
    w.Int(3).Int(4).Int(0).Int(0).Int(16).Int(16).Float(0.5f);
    // The marker in the first of the six floats is what makes HasTransform() false for this frame;
    // the other five carry no meaning here.
    for (int i = 0; i < 6; ++i) w.Float(i == 0 ? kNoFrameTransform : 0);
    w.Str("first").Int(0);
    w.Int(5).Int(6).Int(16).Int(0).Int(20).Int(12).Float(1.0f);
    // Distinct values 1 to 6 let a reader's test tell the slots apart: transform[5] must come back
    // as 6.
    for (int i = 0; i < 6; ++i) w.Float(float(i + 1));
    // After the frame's name comes the anchor count, then for the single anchor its x, its y and
    // its name, in that order.
    w.Str("second").Int(1).Int(7).Int(8).Str("hand");
    return w.bytes;
}

// Records the TDrawSpec it was last drawn with.
class SpyTexture : public test::TStubTexture {
public:
    void Draw(const TDrawSpec& spec) override {
        last = spec;
        ++draws;
    }
    unsigned GetWidth() override { return 8; }
    unsigned GetHeight() override { return 8; }
    // True, so that the drawing test can tell that the animated texture reports its current
    // frame's rotation.
    bool IsRotated() override { return true; }
    // Overwritten by each draw, so it means something only once draws is above zero. Tests assert
    // the count before reading it.
    TDrawSpec last;
    int draws = 0;
};

// Adds the animation builders to the texture fixture, along with helpers that write files under
// the test directory and name them through "user:". The old-script key is forced off before and
// after each test, so a test that needs it must turn it on itself.
class AnimationTest : public test::TTextureFixture {
protected:
    AnimationTest() : TTextureFixture("hvanim-") {}
    void SetUp() override {
        TTextureFixture::SetUp();
        // Needed for names such as "dir/walk.xml", which Path turns into "an_dir/walk.xml";
        // opening an output file does not create its directory.
        fs::create_directories(dir_ / "an_dir");
        RegisterAnimationAssetBuilders(*manager_);
        SetOldFiles(false);
    }
    void TearDown() override {
        // The configuration table is shared by the whole process, so a key left on here would
        // change what later tests read.
        SetOldFiles(false);
        TTextureFixture::TearDown();
    }
    static void SetOldFiles(bool on) {
        TConfigTable::Instance().Set(TString("animreadoldscript"), TString(on ? "1" : "0"));
    }
    // Virtual names remember where a "user:" name led for the whole process,
    // so these files carry a prefix no other test uses.
    std::string Path(const std::string& name) const { return (dir_ / ("an_" + name)).string(); }
    // The virtual counterpart of Path: "sheet.png" becomes "user:an_sheet.png", and Path gives the
    // matching file on disk.
    static TString Name(const std::string& name) { return TString(("user:an_" + name).c_str()); }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be read straight away.
    void WriteText(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
    void WriteBytes(const std::string& name, const Bytes& bytes) const {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // An unregistered texture reading a document parsed from text.
    static TAnimatedTexturePtr Parse(const std::string& xml, bool* ok = nullptr) {
        // Made directly rather than through CreateAnimatedTexture, so it gets neither a registered
        // name nor an atlas. It is returned even when the reading fails, which is why callers that
        // care pass ok.
        auto texture = boost::make_shared<TAnimatedTexture>(TString("parsed"));
        TiXmlDocument doc;
        // The parse result is not looked at, so broken text goes on to ReadXmlDocument; the
        // refusal test relies on that.
        doc.Parse(xml.c_str());
        const bool read = texture->ReadXmlDocument(doc);
        if (ok != nullptr) *ok = read;
        return texture;
    }
    // Copies the key frames into a vector, so that tests can check the count and then index them.
    static std::vector<T2dKeyFrame> Keys(const TKeyFramedAnimationPtr& timeline) {
        std::vector<T2dKeyFrame> out;
        for (auto it = timeline->GetKeyFrames().Begin(); it != timeline->GetKeyFrames().End(); ++it) out.push_back(*it);
        return out;
    }
};

// Shared by the parsing and the loading test, whose numbers depend on it. The four frames differ
// in which attributes they leave out: the first has no regx, regy or xform, the second sets them
// all, the third gives none of them and the fourth sets only part.
const char* const kFramesXml = R"x(<anim name="walker" source="art">
  <img regx="1" regy="2" w="64" h="32" name="sheet.png"/>
  <framelist>
    <frame x="0" y="0" w="16" h="16" name="a"/>
    <frame x="16" y="0" w="20" h="12" regx="5" regy="6" xform="1 0 0 2 3 4" alpha="0.25">
      <anchor name="hand" x="7" y="8"/><anchor name="foot" y="9"/>
    </frame>
    <frame x="36" w="8" h="30" alpha=""/>
    <frame x="44" w="4" h="4" regx="9" xform="2 0.5"/>
  </framelist>
</anim>)x";

TEST_F(AnimationTest, FramesCarryRegistrationAndTransformFromThePreviousFrame) {
    bool ok = false;
    auto texture = Parse(kFramesXml, &ok);
    ASSERT_TRUE(ok);
    const TAnimationData& d = texture->GetData();
    EXPECT_EQ(d.name, TString("walker"));
    EXPECT_EQ(d.source, TString("art"));
    EXPECT_EQ(d.imageName, TString("sheet.png"));
    // The sheet's own point, 1 and 2, stays with the sheet. It is not the starting value for the
    // frames: the first frame is expected at 0, 0.
    EXPECT_EQ(d.regX, 1);
    EXPECT_EQ(d.regY, 2);
    ASSERT_EQ(d.frameCount, 4);
    // The two maxima are taken separately and come from different frames: width 20 from the second
    // (16, 20, 8, 4) and height 30 from the third (16, 12, 30, 4).
    EXPECT_EQ(d.maxWidth, 20);
    EXPECT_EQ(d.maxHeight, 30);

    // Only slots 0, 1 and 5 of the transform are compared. Slot 5 shows whether a short xform
    // clears the rest: the fourth frame has 0 there, not the 4 of the frame before it.
    struct Expect {
        int regX, regY;
        bool transformed;
        float a, b, f;
        float alpha;
    };
    const Expect expect[] = {
        {0, 0, false, kNoFrameTransform, 0, 0, 1.0f},  // first frame: nothing to inherit
        {5, 6, true, 1, 0, 4, 0.25f},
        {5, 6, true, 1, 0, 4, 1.0f},     // inherits the second's point and transform; empty alpha is 1
        {9, 0, true, 2, 0.5f, 0, 1.0f},  // regx without regy; a short xform fills the front
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TAnimationFrame& f = d.frames[i];
        EXPECT_EQ(f.regX, expect[i].regX);
        EXPECT_EQ(f.regY, expect[i].regY);
        EXPECT_EQ(f.HasTransform(), expect[i].transformed);
        EXPECT_FLOAT_EQ(f.transform[0], expect[i].a);
        EXPECT_FLOAT_EQ(f.transform[1], expect[i].b);
        EXPECT_FLOAT_EQ(f.transform[5], expect[i].f);
        EXPECT_FLOAT_EQ(f.alpha, expect[i].alpha);
    }
    // Asserted because the lines below index the anchors.
    ASSERT_EQ(d.frames[1].anchorCount, 2);
    EXPECT_EQ(d.frames[1].anchors[0].name, TString("hand"));
    EXPECT_EQ(d.frames[1].anchors[0].x, 7);
    EXPECT_EQ(d.frames[1].anchors[1].x, 0);  // missing number reads as 0
    EXPECT_EQ(d.frames[1].anchors[1].y, 9);
    // The right edge is x plus width: 16 + 20 = 36. The next frame has no y, so its top is 0.
    EXPECT_EQ(texture->GetFrameRect(1).right, 36);
    EXPECT_EQ(texture->GetFrameRect(2).top, 0);
    // There are four frames, so index 4 is one past the last. It and -1 give a rectangle of zeros
    // instead of reading outside the frames.
    EXPECT_EQ(texture->GetFrameRect(4).right, 0);
    EXPECT_EQ(texture->GetFrameRect(-1).right, 0);
    // Edges of frames placed at the end of the number range saturate.
    auto far = Parse(R"x(<a><img/><framelist><frame x="2147483647" y="-2147483648" w="16" h="-5"/></framelist></a>)x");
    // 2147483647 + 16 does not fit in 32 bits and stays at the maximum; -2147483648 - 5 stays at
    // the minimum in the same way.
    EXPECT_EQ(far->GetFrameRect(0).right, INT32_MAX);
    EXPECT_EQ(far->GetFrameRect(0).bottom, INT32_MIN);

    // No timeline element: every frame for 50 ms, in order.
    auto main = texture->GetTimeline(TString("main"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->GetFrameTime(), 50);
    // Four frames at 50 ms make 200 ms; durations are in seconds while frame times are in
    // milliseconds.
    EXPECT_FLOAT_EQ(main->GetDuration(), 0.2f);
    EXPECT_EQ(main->GetTexture(), texture);
    auto keys = Keys(main);
    ASSERT_EQ(keys.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(keys[i].frame, i);
        EXPECT_EQ(keys[i].kind, kKeyFrameShow);
        // The keys hold the default marker rather than 50, so their length follows the timeline's
        // frame time.
        EXPECT_EQ(keys[i].time, kKeyFrameDefault);
    }
}

TEST_F(AnimationTest, TimelinesNumberFramesResolveJumpsAndSumDurations) {
    // The single frame in the list is enough, although the keys name frames up to 4: reading a
    // timeline does not check its numbers against the frames. The "walk" keys cover one kind or
    // one mix of attributes each, and their order matters because jumps are resolved to positions
    // in it.
    const std::string xml = R"x(<a><img name="s.png"/><framelist><frame w="1" h="1"/></framelist>
      <timeline name="walk" frametime="100">
        <keyframe frame="3" name="start"/>
        <keyframe frame="1" time="pause"/>
        <keyframe frame="2" time="250"/>
        <keyframe/>
        <keyframe comment="note" time="400"/>
        <keyframe frame="4" name="loop"/>
        <keyframe jumpto="loop" frame="2"/>
        <keyframe jumpto="nowhere"/>
        <keyframe jumpto="3;kept"/>
        <keyframe switchtotimeline="run" lua="ignored"/>
        <keyframe lua="print(1)" name="code"/>
      </timeline>
      <timeline frametime="100"><keyframe frame="1"/><keyframe frame="2"/><keyframe frame="3"/></timeline>
    </a>)x";
    bool ok = false;
    auto texture = Parse(xml, &ok);
    ASSERT_TRUE(ok);
    auto walk = texture->GetTimeline(TString("walk"));
    ASSERT_TRUE(walk);
    auto keys = Keys(walk);
    ASSERT_EQ(keys.size(), 11u);
    struct Expect {
        int32_t kind, frame, time;
        const char* target;
    };
    // Frame numbers count from 1 in the file and from 0 in memory, so frame="3" is stored as 2. A
    // jump is stored as position and name: "loop" is the sixth key, hence "5;loop". An unknown
    // name falls back to position 0, and a target that already has a position is kept as written.
    // With both switchtotimeline and lua on one key, the switch wins.
    const Expect expect[] = {
        {kKeyFrameShow, 2, kKeyFrameDefault, ""},
        {kKeyFrameShow, 0, kKeyFramePause, ""},
        {kKeyFrameShow, 1, 250, ""},
        {kKeyFrameTimeOnly, 0, kKeyFrameDefault, ""},
        {kKeyFrameComment, 0, 400, "note"},
        {kKeyFrameShow, 3, kKeyFrameDefault, ""},
        {kKeyFrameJump, 0, kKeyFrameDefault, "5;loop"},  // frame and jumpto: a jump to frame 0
        {kKeyFrameJump, 0, kKeyFrameDefault, "0;nowhere"},
        {kKeyFrameJump, 0, kKeyFrameDefault, "3;kept"},
        {kKeyFrameSwitchTimeline, 0, kKeyFrameDefault, "run"},
        {kKeyFrameLua, 0, kKeyFrameDefault, "print(1)"},
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].kind, expect[i].kind);
        EXPECT_EQ(keys[i].frame, expect[i].frame);
        EXPECT_EQ(keys[i].time, expect[i].time);
        EXPECT_EQ(keys[i].target, TString(expect[i].target));
    }
    // "code" names the last of the eleven keys, so its position is 10; a name that is not there
    // gives -1.
    EXPECT_EQ(walk->FindKeyFrame(TString("code")), 10);
    EXPECT_EQ(walk->FindKeyFrame(TString("absent")), -1);
    // The unresolved jump is reported in the log, yet the document is still accepted.
    EXPECT_NE(Log().find("Frame name not found: nowhere"), std::string::npos);
    // Shown and time-only frames count: 100 + 0 + 250 + 100 + 100 ms; the comment does not.
    EXPECT_FLOAT_EQ(walk->GetDuration(), 0.55f);
    // Only the three keys without a time of their own follow the new value: 200 + 0 + 250 + 200 +
    // 200 = 850 ms. The pause still adds nothing.
    walk->SetFrameTime(200);
    EXPECT_FLOAT_EQ(walk->GetDuration(), 0.85f);

    // An unnamed timeline is "main"; three untimed frames at 100 ms last 0.3 s.
    auto main = texture->GetTimeline(TString("main"));
    ASSERT_TRUE(main);
    EXPECT_FLOAT_EQ(main->GetDuration(), 0.3f);
    // Just the two timelines in the document: the unnamed one took the name "main", so no default
    // was added beside it.
    EXPECT_EQ(texture->GetData().timelines.size(), 2u);
}

TEST_F(AnimationTest, DocumentsWithoutTheNeededNodesAreRefusedWithOneLine) {
    // The cases go through what a document needs: a root, an img, a framelist and at least one
    // frame. Text that breaks off is reported like an empty document, and the last case shows that
    // element names are matched with their case.
    struct Case {
        const char* xml;
        const char* message;
    } cases[] = {
        {"", "Animation parsed does not contain a sequence node"},
        {"<a><broken", "Animation parsed does not contain a sequence node"},
        {"<a><framelist><frame/></framelist></a>", "Animation parsed does not contain an img node"},
        {"<a><img/></a>", "Animation parsed does not contain a framelist node"},
        {"<a><img/><framelist><other/></framelist></a>", "Animation parsed does not contain any frames!"},
        {"<a><IMG/><framelist><frame/></framelist></a>", "Animation parsed does not contain an img node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Starts as true, so that the check below can pass only if Parse stored a refusal.
        bool ok = true;
        Parse(c.xml, &ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(Log().find(c.message), std::string::npos);
    }
}

TEST_F(AnimationTest, ScriptIsReadOnlyWithTheOldScriptKey) {
    const std::string xml = R"x(<a><img/><framelist><frame/></framelist>
        <script luascript="attr()"/><script>second()</script></a>)x";
    const std::string textOnly = R"x(<a><img/><framelist><frame/></framelist><script>body()</script></a>)x";
    // The fixture has turned the key off, so the script stays empty although the document has two
    // script elements.
    EXPECT_EQ(Parse(xml)->GetData().script, TString(""));
    SetOldFiles(true);
    // The first element's luascript attribute is the result; the second element's text neither
    // replaces it nor is added. The next line shows that an element's text is used when there is
    // no attribute.
    EXPECT_EQ(Parse(xml)->GetData().script, TString("attr()"));
    EXPECT_EQ(Parse(textOnly)->GetData().script, TString("body()"));
}

TEST_F(AnimationTest, OldBinaryFilesAreReadFully) {
    auto texture = boost::make_shared<TAnimatedTexture>(TString("old"));
    const Bytes bytes = ValidAnm();
    ASSERT_TRUE(texture->ReadAnmBytes(bytes.data(), bytes.size()));
    const TAnimationData& d = texture->GetData();
    EXPECT_EQ(d.name, TString("walker"));
    EXPECT_EQ(d.imageName, TString("sheet.png"));
    EXPECT_EQ(d.height, 32);
    ASSERT_EQ(d.frameCount, 2);
    EXPECT_FLOAT_EQ(d.frames[0].alpha, 0.5f);
    // The file holds six floats for this frame too, but the first is the marker for no transform.
    EXPECT_FALSE(d.frames[0].HasTransform());
    EXPECT_EQ(d.frames[1].name, TString("second"));
    EXPECT_FLOAT_EQ(d.frames[1].transform[5], 6.0f);
    ASSERT_EQ(d.frames[1].anchorCount, 1);
    EXPECT_EQ(d.frames[1].anchors[0].name, TString("hand"));
    EXPECT_EQ(d.frames[1].anchors[0].y, 8);
    // The wider of the two frames, 16 and 20, just as for XML documents.
    EXPECT_EQ(d.maxWidth, 20);
    ASSERT_TRUE(texture->GetTimeline(TString("main")));  // no script: the default timeline
    // Two frames at the default 50 ms each.
    EXPECT_FLOAT_EQ(texture->GetTimeline(TString("main"))->GetDuration(), 0.1f);

    // Version 1 carries four unused floats and no alpha; a script replaces the timeline.
    AnmWriter v1;
    // The second integer after the tag is the version, which decides the layout of the blocks that
    // follow.
    v1.Tag("ANIM").Int(0).Int(1).Str("").Str("");
    // The four floats sit between the sheet's size and its names. The strings below come out right
    // only if the reader steps over all sixteen bytes.
    v1.Tag("IMGN").Int(0).Int(0).Int(8).Int(8).Float(1).Float(2).Float(3).Float(4).Str("i.png").Str("m.png");
    // After the frame count come the first frame's six integers, and then its transform directly,
    // where version 2 would have the alpha first.
    v1.Tag("FRMS").Int(1).Int(0).Int(0).Int(0).Int(0).Int(8).Int(8);
    for (int i = 0; i < 6; ++i) v1.Float(0);
    // An empty name and no anchors finish the frame; the script block then follows the last frame.
    v1.Str("").Int(0).Tag("SCRP").Str("go()");
    auto old = boost::make_shared<TAnimatedTexture>(TString("v1"));
    ASSERT_TRUE(old->ReadAnmBytes(v1.bytes.data(), v1.bytes.size()));
    EXPECT_EQ(old->GetData().maskName, TString("m.png"));
    // With no alpha in the file the frame is fully opaque.
    EXPECT_FLOAT_EQ(old->GetData().frames[0].alpha, 1.0f);
    // The old-script key is off in this test: ReadAnmBytes takes the script regardless, unlike the
    // reader of XML documents.
    EXPECT_EQ(old->GetData().script, TString("go()"));
    EXPECT_TRUE(old->GetData().timelines.empty());
}

TEST_F(AnimationTest, DamagedOldBinaryFilesAreRefusedCleanly) {
    const Bytes valid = ValidAnm();
    // Every cut inside the header or a frame is refused; none reads past the end.
    const size_t headerEnd = 4 + 8 + 4 + 6 + 4 + 3 + 4 + 16 + 4 + 9 + 4;  // up to the frames
    // The header adds up to 66 bytes, so cuts at 66 to 69 are accepted as files without frames. At
    // 70 the "FRMS" tag is complete but its count is missing, which is refused. The loop stops one
    // byte short of the whole file, so each length it tries is a real cut.
    for (size_t n = 0; n < valid.size(); ++n) {
        auto texture = boost::make_shared<TAnimatedTexture>(TString("cut"));
        // Each cut gets a buffer of its own holding just n bytes, so the rest of the valid file is
        // not sitting behind it for a reader to run into.
        Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
        const bool ok = texture->ReadAnmBytes(cut.data(), cut.size());
        // A file that ends before "FRMS" is whole: it simply has no frames (a
        // partial tag there is no tag).
        if (n >= headerEnd && n < headerEnd + 4) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(texture->GetData().frameCount, 0);
        } else {
            EXPECT_FALSE(ok) << "cut at " << n;
        }
    }

    // Everything up to and including the frame count is well formed, so a refusal has to come from
    // the count or from what a case adds after it.
    auto header = [](int32_t frames) {
        AnmWriter w;
        w.Tag("ANIM").Int(0).Int(2).Str("n").Str("s").Tag("IMGN").Int(0).Int(0).Int(1).Int(1).Str("i").Str("");
        w.Tag("FRMS").Int(frames);
        return w;
    };
    // Both counts are followed by no frame bytes at all. The negative one checks that -1 is
    // refused and not taken for an empty list.
    AnmWriter hugeCount = header(0x7fffffff);
    AnmWriter negativeCount = header(-1);
    AnmWriter hugeString;
    // Claims almost 2 GB of text for the first string, with nothing after the length.
    hugeString.Tag("ANIM").Int(0).Int(2).Int(0x7ffffff0);
    AnmWriter hugeAnchors = header(1);
    // One complete frame up to its name, so that the reader gets as far as the anchor count, which
    // is the only bad value.
    hugeAnchors.Int(0).Int(0).Int(0).Int(0).Int(1).Int(1).Float(1);
    for (int i = 0; i < 6; ++i) hugeAnchors.Float(0);
    hugeAnchors.Str("").Int(0x10000000);
    AnmWriter wrongTag;
    // The first block is valid and the tag after it is complete, so this is a wrong block and not
    // a file that is cut short.
    wrongTag.Tag("ANIM").Int(0).Int(2).Str("").Str("").Tag("IMGX");
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {{"frame count past the bytes left", hugeCount.bytes},
                 {"negative frame count", negativeCount.bytes},
                 {"string length past the bytes left", hugeString.bytes},
                 {"anchor count past the bytes left", hugeAnchors.bytes},
                 {"second tag wrong", wrongTag.bytes},
                 {"not an animation", Bytes{'P', 'N', 'G', 0, 1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto texture = boost::make_shared<TAnimatedTexture>(TString("bad"));
        EXPECT_FALSE(texture->ReadAnmBytes(c.bytes.data(), c.bytes.size()));
    }
}

TEST_F(AnimationTest, OldBinaryOnlyNamesNeedTheKeyAndNeverComeFromTheBuilder) {
    ASSERT_TRUE(WritePng(Path("sheet.png"), 64, 32));
    // The image is given by its full virtual name, so finding the sheet does not depend on the
    // folder of the animation file.
    WriteBytes("old.anm", ValidAnm("user:an_sheet.png"));
    for (bool key : {false, true}) {
        SCOPED_TRACE(key);
        SetOldFiles(key);
        // The builder requires the ".xml" file, key or not.
        EXPECT_FALSE(GetAnimatedTexture(Name("old"), true));
        // Giving the full file name does not help: there is no ".xml" file for the builder to
        // find.
        EXPECT_FALSE(GetAnimatedTexture(Name("old.anm"), false));
        EXPECT_FALSE(manager_->LoadAsset(Name("old"), false, true));
        // Made directly, the ".anm" is read only with the key.
        TAnimatedTexturePtr made = CreateAnimatedTexture(Name("old"));
        // Load succeeds exactly when the key is on; when it is off the texture stays empty, with
        // no frames.
        EXPECT_EQ(made->Load(), key);
        EXPECT_EQ(made->GetData().frameCount, key ? 2 : 0);
        TAnimatedTexturePtr byFullName = CreateAnimatedTexture(Name("old.anm"));
        EXPECT_EQ(byFullName->Load(), key);
        // Creating the textures registered them, so both names are dropped; otherwise the second
        // round would start with them in place.
        manager_->UnregisterAsset(Name("old"));
        manager_->UnregisterAsset(Name("old.anm"));
    }
}

TEST_F(AnimationTest, LoadReadsTheFileAndTheSheetBesideIt) {
    ASSERT_TRUE(WritePng((dir_ / "an_dir" / "sheet.png").string(), 64, 32));
    WriteText("dir/walk.xml", kFramesXml);
    // By the builder: the name is resolved to the lower-case ".xml" file.
    TAssetPtr asset = manager_->LoadAsset(TString("user:an_dir/walk"), false, true);
    auto texture = AssetCast<TAnimatedTexture>(asset);
    ASSERT_TRUE(texture);
    // The texture is registered under the resolved name with its extension. The lookups below, one
    // without the extension and one in upper case, both lead to it.
    EXPECT_EQ(texture->GetName(), TString("user:an_dir/walk.xml"));
    EXPECT_EQ(GetAnimatedTexture(TString("user:an_dir/walk"), false), texture);  // the registered one
    EXPECT_EQ(GetAnimatedTexture(TString("user:an_dir/WALK.XML"), false), texture);
    EXPECT_EQ(texture->GetFrameCount(), 4);  // loads first
    // Asking for the frame count was enough to bring the texture to the loaded state.
    EXPECT_EQ(texture->GetState(), kAssetLoaded);
    const TAnimationData& d = texture->GetData();
    // The folder is the texture's name up to and including the last slash. The document says only
    // "sheet.png", which is found beside the animation through it.
    EXPECT_EQ(d.folder, TString("user:an_dir/"));
    ASSERT_TRUE(texture->GetSheet());
    EXPECT_EQ(texture->GetSheet()->GetWidth(), 64u);
    EXPECT_TRUE(texture->HasAlpha());

    // The size reported is the current frame's, not the sheet's: the first frame is 16 wide, the
    // second 20 by 12.
    EXPECT_EQ(texture->GetWidth(), 16u);
    texture->SetFrame(1);
    EXPECT_EQ(texture->GetWidth(), 20u);
    EXPECT_EQ(texture->GetHeight(), 12u);
    // Values below -1, or at or past the frame count of 4, leave the current frame as it was.
    for (int32_t ignored : {-2, 4, 1000}) texture->SetFrame(ignored);
    EXPECT_EQ(texture->GetFrame(), 1);
    // -1 is a valid choice that means no frame, and the width is then 0.
    texture->SetFrame(-1);
    EXPECT_EQ(texture->GetWidth(), 0u);

    // An image option replaces the file's image; the name's options follow it.
    WritePng((dir_ / "an_dir" / "other.png").string(), 8, 8);
    TAnimatedTexturePtr replaced = CreateAnimatedTexture(TString("user:an_dir/walk.xml?image=other.png,slow"));
    ASSERT_TRUE(replaced->Load());
    // The texture's whole option string is appended to the image name. That is how "slow" reaches
    // the sheet, as the check on IsSlow() shows.
    EXPECT_EQ(replaced->GetData().imageName, TString("other.png?image=other.png,slow"));
    EXPECT_EQ(replaced->GetSheet()->GetWidth(), 8u);
    EXPECT_TRUE(replaced->GetSheet()->IsSlow());

    // Missing files: nothing from the builder, a failed load when made directly.
    EXPECT_FALSE(GetAnimatedTexture(TString("user:an_dir/absent"), true));
    // The animation file itself exists here; a missing mask named in the options is enough to get
    // nothing.
    EXPECT_FALSE(GetAnimatedTexture(TString("user:an_dir/walk?mask=nomask.png"), false));
    WriteText("dir/noimage.xml", R"x(<a><img name="gone.png"/><framelist><frame/></framelist></a>)x");
    // The XML can be read, but the sheet it names does not exist, and that alone makes the load
    // fail.
    EXPECT_FALSE(CreateAnimatedTexture(TString("user:an_dir/noimage"))->Load());
}

TEST_F(AnimationTest, NewTexturesTakeTheirOptionsAndAnAtlasUnlessProxyLoaded) {
    auto plain = CreateAnimatedTexture(TString("user:an_x.xml"));
    auto options = CreateAnimatedTexture(TString("user:an_y.xml?keepsurface,norotate,image=pic.png"));
    auto proxy = CreateAnimatedTexture(TString("user:an_z.xml?proxyload,norotate"));
    // No files exist for these names: creating a texture registers it and applies its options
    // without reading anything.
    EXPECT_EQ(manager_->FindAsset(TString("user:an_x.xml")), plain);
    EXPECT_FALSE(plain->IsNoRotate());
    EXPECT_FALSE(plain->GetKeepSurface());
    EXPECT_TRUE(options->IsNoRotate());
    EXPECT_TRUE(options->GetKeepSurface());
    // The image option is already in the data before any load.
    EXPECT_EQ(options->GetData().imageName, TString("pic.png"));
    EXPECT_TRUE(proxy->IsNoRotate());
    // Each texture made without proxyload is the one member of a registered atlas of its own.
    for (const TAnimatedTexturePtr& t : {plain, options}) {
        TTextureAtlasPtr atlas = t->GetAtlas();
        ASSERT_TRUE(atlas);
        EXPECT_EQ(manager_->FindAsset(MakeAtlasName(atlas.get())), atlas);
        // Held weakly: the texture holds the atlas.
        EXPECT_EQ(atlas->GetData().ownerAnimation.lock(), t);
        EXPECT_TRUE(atlas->GetData().queuedAnimations.empty());
    }
    EXPECT_FALSE(proxy->GetAtlas());
    // Taking the atlas hands it to the caller and leaves the texture without one.
    EXPECT_TRUE(plain->TakeAtlas());
    EXPECT_FALSE(plain->GetAtlas());

    // A texture never drawn goes with the atlas it made, unbuilt.
    boost::weak_ptr<TAnimatedTexture> weakTexture;
    boost::weak_ptr<TTextureAtlas> weakAtlas;
    {
        TAnimatedTexturePtr unused = CreateAnimatedTexture(TString("user:an_unused.xml"));
        weakTexture = unused;
        weakAtlas = unused->GetAtlas();
    }
    // Both are gone as soon as the last outside pointer is, so neither the registration nor the
    // atlas keeps the texture alive.
    EXPECT_TRUE(weakTexture.expired());
    EXPECT_TRUE(weakAtlas.expired());
    // Nor does a failed build (here: no loader to build on) hold them together.
    {
        TAnimatedTexturePtr failed = CreateAnimatedTexture(TString("user:an_failed.xml"));
        weakTexture = failed;
        weakAtlas = failed->GetAtlas();
        // Process fails and may leave releases waiting, so unlike the case above the pointers are
        // checked only after ServiceLoader has run.
        EXPECT_FALSE(failed->GetAtlas()->Process());
    }
    manager_->ServiceLoader();  // the deferred releases
    EXPECT_TRUE(weakTexture.expired());
    EXPECT_TRUE(weakAtlas.expired());

    // Class tags without run-time type information.
    EXPECT_TRUE(plain->IsKindOf(TTexture::ClassId()));
    EXPECT_TRUE(plain->IsKindOf(TAsset::ClassId()));
    // Despite its name, an animated texture belongs to the texture side of the class tree; the
    // timelines are the animations.
    EXPECT_FALSE(plain->IsKindOf(TAnimation::ClassId()));
    auto timeline = boost::make_shared<TKeyFramedAnimation>(TString("t"), 10);
    // The tag of the class itself and those of its bases must all match, which ends at TAsset, the
    // base it shares with textures.
    for (TClassTag tag :
         {TKeyFramedAnimation::ClassId(), T2dAnimation::ClassId(), TAnimation::ClassId(), TAsset::ClassId()}) {
        EXPECT_TRUE(timeline->IsKindOf(tag));
    }
    EXPECT_FALSE(timeline->IsKindOf(TTexture::ClassId()));
    EXPECT_EQ(timeline->GetClassName(), TString("TKeyFramedAnimation"));
}

TEST_F(AnimationTest, DrawingPlacesTheCurrentFrameByItsRegistrationPointAndTransform) {
    WriteText("draw.xml", R"x(<a><img name="s.png"/><framelist>
        <frame w="4" h="4" regx="2" regy="3" alpha="0.5"/>
        <frame w="4" h="4" regx="1" regy="1" xform="2 0 0 2 10 20"/></framelist></a>)x");
    // Without an atlas of its own: the frames are the spies registered below.
    auto texture = boost::make_shared<TAnimatedTexture>(Name("draw.xml"));
    ASSERT_TRUE(texture->ReadXmlFile(Name("draw.xml")));
    // The sheet "s.png" is never written, so the state is set by hand instead of by a load.
    texture->SetState(kAssetLoaded);
    // Nothing to draw before the atlas has placed the frames.
    TDrawSpec spec;
    texture->Draw(spec);
    EXPECT_FALSE(texture->GetCurrentFrameTexture());

    auto frame0 = boost::make_shared<SpyTexture>();
    auto frame1 = boost::make_shared<SpyTexture>();
    // Frame textures are found by name: the texture's own name followed by the frame's index in
    // square brackets. They must be registered before BuildFrameTextures looks them up.
    manager_->RegisterAsset(Name("draw.xml[0]"), frame0, false);
    manager_->RegisterAsset(Name("draw.xml[1]"), frame1, false);
    texture->BuildFrameTextures();
    EXPECT_EQ(texture->GetCurrentFrameTexture(), frame0);
    // The spy always answers true, so the value comes from the current frame.
    EXPECT_TRUE(texture->IsRotated());

    spec.alpha = 0.8f;
    spec.transform = TMat3::Translation(100, 50);
    texture->Draw(spec);
    ASSERT_EQ(frame0->draws, 1);
    EXPECT_EQ(frame0->last.flags & kDrawUseOrigin, kDrawUseOrigin);
    // The caller gave no origin, so the frame's registration point, 2 and 3, is used and the flag
    // is set for it.
    EXPECT_FLOAT_EQ(frame0->last.origin.x, 2);
    EXPECT_FLOAT_EQ(frame0->last.origin.y, 3);
    // The caller's and the frame's alpha are multiplied: 0.8 * 0.5 = 0.4.
    EXPECT_FLOAT_EQ(frame0->last.alpha, 0.4f);
    EXPECT_EQ(frame0->last.transform, spec.transform);  // untransformed frame

    texture->SetFrame(1);
    TDrawSpec own = spec;
    own.flags = kDrawUseOrigin;  // the caller's origin wins
    own.origin = TVec2(7, 7);
    texture->Draw(own);
    ASSERT_EQ(frame1->draws, 1);
    // The frame's own point is 1, 1, so 7 can only be the caller's.
    EXPECT_FLOAT_EQ(frame1->last.origin.x, 7);
    // The frame's matrix applies before the caller's.
    const TVec2 p = frame1->last.transform.TransformPoint(TVec2(1, 1));
    // The frame's matrix takes (1, 1) to (2 + 10, 2 + 20) = (12, 22), and the caller's shift then
    // gives (112, 72). The other order would give (212, 122).
    EXPECT_FLOAT_EQ(p.x, 112);
    EXPECT_FLOAT_EQ(p.y, 72);

    texture->SetFrame(-1);
    texture->Draw(spec);
    // One draw on each spy from before; with no current frame the call reached neither.
    EXPECT_EQ(frame0->draws + frame1->draws, 2);
}

// The texture tracker counts device memory: an animated texture uses its
// current frame's atlas page, a proxy its page, each page once while resident.
TEST_F(AnimationTest, TheTextureTrackerCountsTheAtlasPageBehindFramesAndProxies) {
    ASSERT_TRUE(WritePng(Path("trk.png"), 16, 8));
    WriteText("trk.xml", R"x(<a><img name="user:an_trk.png"/><framelist>
        <frame x="0" w="8" h="8"/><frame x="8" w="8" h="8"/></framelist></a>)x");
    // Called before the load, because the atlas needs a loader to build on.
    manager_->ServiceLoader();
    TAnimatedTexturePtr trk = GetAnimatedTexture(Name("trk"), true);
    ASSERT_TRUE(trk);
    const TProxyTexturePtr frame0 = FindProxyTexture(Name("trk.xml[0]"));
    const TProxyTexturePtr frame1 = FindProxyTexture(Name("trk.xml[1]"));
    ASSERT_TRUE(frame0 && frame1);
    // The counts below hold only if both frames landed on the same page.
    ASSERT_EQ(frame0->GetBaseTexture(), frame1->GetBaseTexture());
    const TTextureData* page = frame0->GetBaseTexture()->GetTextureData();
    // Taken from the page's device size at four bytes a pixel, not from the 16 by 8 sheet, since
    // the whole page is what occupies memory.
    const uint32_t pageBytes = page->deviceWidth * page->deviceHeight * 4;
    ASSERT_GT(pageBytes, 0u);
    TTexturePtr other = CreateBlankTexture(4, 4, true, kTexturePlain);
    ASSERT_TRUE(other);

    // Set before the tracker is made and cleared at the end of the test, because the configuration
    // table outlives it.
    TConfigTable::Instance().Set(TString("virtualvram"), TString("16777216"));
    TTextureTracker tracker;
    tracker.BeginFrame();
    tracker.NoteTextureUse(trk);
    EXPECT_EQ(tracker.GetFrameUpload(), pageBytes);
    // Noting one frame's proxy, and then the animated texture on frame 0, leads to the page
    // already counted, so the upload does not grow.
    tracker.NoteTextureUse(frame0);
    trk->SetFrame(0);
    tracker.NoteTextureUse(trk);
    EXPECT_EQ(tracker.GetFrameUpload(), pageBytes);  // the same page
    EXPECT_EQ(tracker.GetResidentCount(), 1u);
    trk->SetFrame(-1);
    tracker.NoteTextureUse(trk);  // no frame: nothing used
    tracker.NoteTextureUse(other);
    // The extra texture is 4 by 4 at four bytes a pixel, 64 bytes; noting the animated texture
    // without a frame added nothing.
    EXPECT_EQ(tracker.GetFrameUpload(), pageBytes + 4 * 4 * 4);
    EXPECT_EQ(tracker.GetResidentCount(), 2u);
    TConfigTable::Instance().Set(TString("virtualvram"), TString());
}

// --- through the renderer -----------------------------------------------------

using AnimationDrawTest = test::TWithRenderer<AnimationTest>;

// An animated texture set on an effect binds its current frame: after loading
// it (with its atlas) and only when that frame is a proxy on an atlas page.
TEST_F(AnimationDrawTest, AnEffectsAnimatedTextureBindsItsFrameOnceLoaded) {
    ASSERT_TRUE(WritePng(Path("fx.png"), 16, 8));
    WriteText("fx.xml", R"x(<a><img name="user:an_fx.png"/><framelist>
        <frame x="0" w="8" h="8"/><frame x="8" w="8" h="8"/></framelist></a>)x");
    manager_->ServiceLoader();
    TAnimatedTexturePtr fx = GetAnimatedTexture(Name("fx"), false);
    ASSERT_TRUE(fx);
    // The test is about loading on demand, so it has to start from a texture that is not loaded
    // yet.
    ASSERT_EQ(fx->GetState(), kAssetNotLoaded);
    // The cast is unchecked: it relies on the renderer's current effect being a TBasicEffect.
    auto* effect = static_cast<TBasicEffect*>(renderer_->GetEffect().get());
    const std::vector<TSpriteVertex> quad = {{0, 0, 0.1f, 0xFFFFFFFFu, 0, 0},
                                             {8, 0, 0.1f, 0xFFFFFFFFu, 1, 0},
                                             {8, 8, 0.1f, 0xFFFFFFFFu, 1, 1},
                                             {0, 8, 0.1f, 0xFFFFFFFFu, 0, 1}};
    // Draws one quad with the given texture on the effect and returns the texture the renderer's
    // implementation then holds. That is read before End2d, while the draw's state is still in
    // place, and the effect is cleared afterwards so that one call cannot leave its texture to the
    // next.
    auto bound = [&](const TTexturePtr& texture) {
        effect->SetTexture(texture);
        EXPECT_TRUE(renderer_->BeginDraw());
        EXPECT_TRUE(renderer_->Begin2d());
        // The vertices are copied for each draw, because the shared quad is const and the vertex
        // set is given a mutable pointer.
        std::vector<TSpriteVertex> v = quad;
        renderer_->DrawVertices(kPrimTriangleFan, TVertexSet::FromSpriteVertices(v.data(), 4));
        TTexturePtr drawnWith = renderer_->GetImpl()->GetTexture();
        renderer_->End2d();
        renderer_->EndDraw();
        effect->SetTexture(TTexturePtr());
        return drawnWith;
    };

    TTexturePtr first = bound(fx);
    // Drawing alone loaded the texture; nothing else in the test asked for it.
    EXPECT_EQ(fx->GetState(), kAssetLoaded);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsKindOf(TProxyTexture::ClassId()));
    // The atlas build walks the frames and leaves the last one current.
    EXPECT_EQ(first, FindProxyTexture(Name("fx.xml[1]")));
    // Changing the frame is enough for the next draw to bind the other proxy; no reload is needed.
    fx->SetFrame(0);
    EXPECT_EQ(bound(fx), FindProxyTexture(Name("fx.xml[0]")));

    // A frame registered by something other than an atlas is not drawn.
    WriteText("odd.xml", R"x(<a><img name="user:an_fx.png"/><framelist><frame w="8" h="8"/></framelist></a>)x");
    TTexturePtr plain = CreateBlankTexture(8, 8, true, kTexturePlain);
    // Takes the name under which the texture will look for its frame 0. With proxyload it gets no
    // atlas of its own that would register a proxy there.
    manager_->RegisterAsset(Name("odd.xml[0]"), plain, false);
    TAnimatedTexturePtr odd = CreateAnimatedTexture(Name("odd.xml?proxyload"));
    ASSERT_TRUE(odd->Load());
    // Load was called directly, so the state is set by hand before the frames are looked up.
    odd->SetState(kAssetLoaded);
    odd->BuildFrameTextures();
    // The frame is found and current, so the empty result below is not due to a missing frame.
    ASSERT_EQ(odd->GetCurrentFrameTexture(), plain);
    EXPECT_FALSE(bound(odd));
    // The same texture binds normally when it is set on the effect itself; it is refused only as a
    // frame of an animated texture.
    EXPECT_EQ(bound(plain), plain);
}

}  // namespace
}  // namespace CV50
