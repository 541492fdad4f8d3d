/*
 * Reads an animation description, XML or binary, into a record of frames and named timelines,
 * loads the image the frames are cut from, and draws the current frame. Load picks the file, runs
 * the matching reader and ends in LoadSheet; the textures actually drawn come later, when
 * BuildFrameTextures looks up the names GetFrameName makes. Both readers begin with ResetRecord,
 * so whatever must outlive a read is saved before it. mutex_ covers the current frame, frame
 * textures, sheet and atlas. The frame list and timelines are used without it and must be complete
 * before other threads use them.
 */
#include "engine/render/animatedtexture.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include <boost/make_shared.hpp>

#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/xmldoc.h"
#include "engine/render/atlas.h"
#include "engine/render/surfacetexture.h"

namespace CV50 {
namespace {

// Gates the binary files and also the script node of XML files; the setting is asked for again at
// each call.
bool ReadOldFiles() { return GetConfigFlag(TString("animreadoldscript")); }

// Splits a name at its first "?": the part before and the rest ("?" included).
void SplitAtOptions(std::string_view name, std::string_view* base, std::string_view* options) {
    // Both results are views into name, whose text must outlive them. "fx/glow.xml?norotate"
    // splits into "fx/glow.xml" and "?norotate".
    const size_t question = name.find('?');
    *base = question == std::string_view::npos ? name : name.substr(0, question);
    *options = question == std::string_view::npos ? std::string_view() : name.substr(question);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char above 127 can have, hence the
    // cast to unsigned char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Lowers text but not sought, so sought has to be given in lower case.
bool ContainsNoCase(std::string_view text, std::string_view sought) {
    return Lower(text).find(sought) != std::string::npos;
}

// The value after key in an option text, up to the next "," or "?"; false when absent.
bool OptionValue(std::string_view options, std::string_view key, std::string* value) {
    // The key carries its own "=", so the value starts right behind it: "image=" in
    // "?norotate,image=hero" gives "hero". The first match counts, and an empty value still
    // returns true.
    const size_t at = options.find(key);
    if (at == std::string_view::npos) return false;
    std::string_view rest = options.substr(at + key.size());
    const size_t end = rest.find_first_of(",?");
    *value = std::string(end == std::string_view::npos ? rest : rest.substr(0, end));
    return true;
}

// Attribute numbers: a missing or unreadable number is 0; out-of-range values
// are clamped rather than left to overflow.
int32_t IntText(const char* text) {
    if (text == nullptr) return 0;
    errno = 0;
    // Parsing stops at the first character that is no digit, so "12px" gives 12. "3000000000" fits
    // long long and is then clamped to 2147483647.
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(
        std::clamp<long long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t IntAttr(const TiXmlElement* e, const char* name) { return IntText(e->Attribute(name)); }

// Missing and empty attributes both come back as an empty string; code that must tell them apart
// asks Attribute for null itself.
TString TextAttr(const TiXmlElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v == nullptr ? TString() : TString(v);
}

// Little-endian reader that never reads past the end.
class TByteReader {
public:
    // Borrows the bytes without copying, so the buffer must outlive the reader.
    TByteReader(const uint8_t* bytes, size_t size) : p_(bytes), left_(size) {}

    size_t Left() const { return left_; }
    // Builds the value byte by byte, so neither the host's byte order nor alignment matters: 2C 01
    // 00 00 gives 300. On failure nothing is consumed and *v keeps its value.
    bool Int(int32_t* v) {
        if (left_ < 4) return false;
        const uint32_t u = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
        std::memcpy(v, &u, 4);
        Skip(4);
        return true;
    }
    bool Float(float* v) {
        int32_t i = 0;
        if (!Int(&i)) return false;
        // Copies the bit pattern instead of converting the number: 00 00 80 3F becomes 1.0.
        std::memcpy(v, &i, 4);
        return true;
    }
    // A length-prefixed string; a length past the bytes left is refused.
    bool String(TString* s) {
        int32_t n = 0;
        if (!Int(&n)) return false;
        // A zero or negative length reads as an empty string and consumes just the four length
        // bytes.
        if (n <= 0) {
            *s = TString();
            return true;
        }
        // The length is already consumed when this fails, so the caller has to give up the whole
        // read, not try again.
        if (static_cast<size_t>(n) > left_) return false;
        *s = TString::FromBytes(reinterpret_cast<const char*>(p_), static_cast<size_t>(n));
        Skip(static_cast<size_t>(n));
        return true;
    }
    // Consumes the four bytes only on a match, which lets ReadAnmBytes test for an optional
    // section and carry on at the same place when it is absent.
    bool Tag(const char* tag) {
        if (left_ < 4 || std::memcmp(p_, tag, 4) != 0) return false;
        Skip(4);
        return true;
    }

private:
    // Callers compare n with left_ first; left_ is unsigned and would wrap to a huge count
    // otherwise.
    void Skip(size_t n) {
        p_ += n;
        left_ -= n;
    }
    const uint8_t* p_;
    size_t left_;
};

}  // namespace

// ---------------------------------------------------------------------------

TAnimatedTexture::TAnimatedTexture(const TString& assetName) { data_.assetName = assetName; }

TAnimatedTexture::~TAnimatedTexture() = default;

void TAnimatedTexture::SetOptions(bool keepSurface, bool noRotate, const TString& imageName) {
    data_.keepSurface = keepSurface;
    data_.noRotate = noRotate;
    // An empty name leaves the present one alone. A name set here takes precedence over the
    // file's, because Load saves it before reading.
    if (imageName.NotEmpty()) data_.imageName = imageName;
}

void TAnimatedTexture::SetAtlas(const TTextureAtlasPtr& atlas) {
    std::lock_guard<std::mutex> lock(mutex_);
    data_.atlas = atlas;
}

// Clears what the readers fill. The asset name, folder, options, current frame, frame textures,
// sheet and atlas stay. The maxima must restart at 0 because the readers only ever raise them.
void TAnimatedTexture::ResetRecord() {
    data_.name = TString();
    data_.source = TString();
    data_.imageName = TString();
    data_.maskName = TString();
    data_.script = TString();
    data_.maxWidth = data_.maxHeight = 0;
    data_.frameCount = 0;
    data_.regX = data_.regY = data_.width = data_.height = 0;
    data_.frames.clear();
    data_.timelines.clear();
}

void TAnimatedTexture::AddTimeline(const TKeyFramedAnimationPtr& timeline) {
    auto self = boost::static_pointer_cast<TAnimatedTexture>(SharedSelf());
    timeline->SetTexture(self);
    // A later timeline of the same name replaces the earlier one; this includes nameless ones,
    // which ReadTimeline calls "main".
    data_.timelines[timeline->GetName()] = timeline;
}

// Shows each frame once in file order: three frames give keys 0, 1 and 2. It loops over
// frameCount, so the readers must set that first. The 50 takes the place where ReadTimeline passes
// "frametime".
void TAnimatedTexture::MakeDefaultTimeline() {
    auto timeline = boost::make_shared<TKeyFramedAnimation>(TString("main"), 50);
    for (int32_t i = 0; i < data_.frameCount; ++i) {
        T2dKeyFrame key;
        key.time = kKeyFrameDefault;
        key.frame = i;
        key.kind = kKeyFrameShow;
        timeline->AddKeyFrame(key);
    }
    timeline->ComputeDuration();
    AddTimeline(timeline);
}

TKeyFramedAnimationPtr TAnimatedTexture::GetTimeline(const TString& name) {
    // Uses find because operator[] would insert an empty timeline for an unknown name.
    auto it = data_.timelines.find(name);
    return it == data_.timelines.end() ? TKeyFramedAnimationPtr() : it->second;
}

// --- XML ---------------------------------------------------------------------

TKeyFramedAnimationPtr TAnimatedTexture::ReadTimeline(const TiXmlElement* element) {
    TString name = TextAttr(element, "name");
    if (name.IsEmpty()) name = TString("main");
    auto timeline = boost::make_shared<TKeyFramedAnimation>(name, IntAttr(element, "frametime"));
    for (const TiXmlElement* k = element->FirstChildElement("keyframe"); k != nullptr;
         k = k->NextSiblingElement("keyframe")) {
        T2dKeyFrame key;
        if (const char* frame = k->Attribute("frame")) {
            // The subtraction runs in 64 bits so that the lowest int32 cannot overflow. "1"
            // becomes 0, and "0" or unreadable text becomes -1.
            key.kind = kKeyFrameShow;
            // Frame numbers in files count from 1.
            key.frame = static_cast<int32_t>(std::max<int64_t>(int64_t(IntText(frame)) - 1, INT32_MIN));
        }
        key.name = TextAttr(k, "name");
        static const struct {
            const char* attribute;
            int32_t kind;
        } kTargets[] = {{"jumpto", kKeyFrameJump},
                        {"switchtotimeline", kKeyFrameSwitchTimeline},
                        {"lua", kKeyFrameLua},
                        {"comment", kKeyFrameComment}};
        // The first attribute present in table order wins and overrides the show kind set above. A
        // jump or timeline switch also resets the frame, while the other two keep it: frame="3"
        // with lua="f" gives a Lua key with frame 2.
        for (const auto& t : kTargets) {
            const char* value = k->Attribute(t.attribute);
            if (value == nullptr) continue;
            key.kind = t.kind;
            key.target = TString(value);
            if (t.kind == kKeyFrameJump || t.kind == kKeyFrameSwitchTimeline) key.frame = 0;
            break;
        }
        key.time = kKeyFrameDefault;
        if (const char* time = k->Attribute("time")) {
            // Without the attribute the key keeps the default time; "pause" must match exactly,
            // and other unreadable text gives 0.
            key.time = std::strcmp(time, "pause") == 0 ? kKeyFramePause : IntText(time);
        }
        timeline->AddKeyFrame(key);
    }
    // Runs after the loop, when keys that follow a jump are in the list as well.
    timeline->ResolveJumps();
    return timeline;
}

bool TAnimatedTexture::ReadXmlDocument(TiXmlDocument& doc) {
    // Resetting before the checks means a rejected document leaves an empty record, not the
    // previous animation's frames. asset stays valid because the reset does not touch assetName.
    ResetRecord();
    const TString& asset = data_.assetName;
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr) {
        DebugLog(FormatArgs(TString("Animation %s does not contain a sequence node"), asset));
        return false;
    }
    const TiXmlElement* img = root->FirstChildElement("img");
    if (img == nullptr) {
        DebugLog(FormatArgs(TString("Animation %s does not contain an img node"), asset));
        return false;
    }
    const TiXmlElement* frameList = root->FirstChildElement("framelist");
    if (frameList == nullptr) {
        DebugLog(FormatArgs(TString("Animation %s does not contain a framelist node"), asset));
        return false;
    }
    if (frameList->FirstChildElement("frame") == nullptr) {
        DebugLog(FormatArgs(TString("Animation %s does not contain any frames!"), asset));
        return false;
    }

    data_.name = TextAttr(root, "name");
    data_.source = TextAttr(root, "source");
    // The presence of regx decides for both numbers: regy without it is ignored, and regx alone
    // sets regY to 0.
    if (img->Attribute("regx") != nullptr) {
        data_.regX = IntAttr(img, "regx");
        data_.regY = IntAttr(img, "regy");
    }
    data_.width = IntAttr(img, "w");
    data_.height = IntAttr(img, "h");
    data_.imageName = TextAttr(img, "name");
    data_.maskName = TextAttr(img, "mask");

    for (const TiXmlElement* f = frameList->FirstChildElement("frame"); f != nullptr;
         f = f->NextSiblingElement("frame")) {
        TAnimationFrame frame;
        // Points into data_.frames, so it holds only until the push_back at the end of this round,
        // which may move the vector's storage.
        const TAnimationFrame* previous = data_.frames.empty() ? nullptr : &data_.frames.back();
        frame.x = IntAttr(f, "x");
        frame.y = IntAttr(f, "y");
        frame.width = IntAttr(f, "w");
        frame.height = IntAttr(f, "h");
        frame.name = TextAttr(f, "name");
        const char* alpha = f->Attribute("alpha");
        // A missing or empty alpha means opaque, whereas text that is no number gives 0.
        frame.alpha = alpha == nullptr || *alpha == 0 ? 1.0f : std::strtof(alpha, nullptr);
        // A frame without regx takes over the pair before it, which may itself be inherited. After
        // a frame with 10, 20, one without attributes also gets 10, 20, and one with just regx="5"
        // gets 5, 0.
        if (f->Attribute("regx") != nullptr) {
            frame.regX = IntAttr(f, "regx");
            frame.regY = IntAttr(f, "regy");
        } else if (previous != nullptr) {
            frame.regX = previous->regX;
            frame.regY = previous->regY;
        }
        if (const char* xform = f->Attribute("xform")) {
            const char* p = xform;
            // Reads up to six numbers separated by white space; when strtof moves no further, the
            // rest keep their defaults. An empty xform thus leaves the marker in the first value
            // and ends the inheritance from earlier frames.
            for (float& v : frame.transform) {
                char* end = nullptr;
                const float value = std::strtof(p, &end);
                if (end == p) break;
                v = value;
                p = end;
            }
        } else if (previous != nullptr) {
            std::copy(std::begin(previous->transform), std::end(previous->transform), frame.transform);
        }
        for (const TiXmlElement* a = f->FirstChildElement("anchor"); a != nullptr;
             a = a->NextSiblingElement("anchor")) {
            frame.anchors.push_back({TextAttr(a, "name"), IntAttr(a, "x"), IntAttr(a, "y")});
        }
        frame.anchorCount = static_cast<int32_t>(frame.anchors.size());
        data_.maxWidth = std::max(data_.maxWidth, frame.width);
        data_.maxHeight = std::max(data_.maxHeight, frame.height);
        data_.frames.push_back(std::move(frame));
    }
    // Has to be set before MakeDefaultTimeline below, which makes one key per counted frame.
    data_.frameCount = static_cast<int32_t>(data_.frames.size());

    bool anyTimeline = false;
    for (const TiXmlElement* t = root->FirstChildElement("timeline"); t != nullptr;
         t = t->NextSiblingElement("timeline")) {
        AddTimeline(ReadTimeline(t));
        anyTimeline = true;
    }
    if (!anyTimeline) MakeDefaultTimeline();

    if (ReadOldFiles()) {
        if (const TiXmlElement* script = root->FirstChildElement("script")) {
            // The attribute comes first; the node's text is used only when the attribute is
            // missing or empty.
            data_.script = TextAttr(script, "luascript");
            if (data_.script.IsEmpty() && script->GetText() != nullptr) data_.script = TString(script->GetText());
        }
    }
    return true;
}

bool TAnimatedTexture::ReadXmlFile(const TString& file) {
    TiXmlDocument doc;
    // A document that does not parse has no root element: reported as such.
    LoadXmlDocument(doc, file);
    return ReadXmlDocument(doc);
}

// --- old binary files --------------------------------------------------------

bool TAnimatedTexture::ReadAnmBytes(const uint8_t* bytes, size_t size) {
    // Reads the sections in their fixed order: ANIM, IMGN, then optionally FRMS and SCRP. A
    // failure part way leaves a partly filled record, so the contents count only when this returns
    // true.
    ResetRecord();
    TByteReader in(bytes, size);
    const TString& asset = data_.assetName;
    int32_t unused = 0, version = 0;
    if (!in.Tag("ANIM")) {
        DebugLog(FormatArgs(TString("Animation %s is not an animation file"), asset));
        return false;
    }
    // Logs and returns false, so each failed read can leave in one statement with a single log
    // line.
    auto damaged = [&asset]() {
        DebugLog(FormatArgs(TString("Animation %s is damaged or cut short"), asset));
        return false;
    };
    // The || chain reads from left to right and stops at the first failure, so the order of the
    // calls is the file's layout.
    if (!in.Int(&unused) || !in.Int(&version) || !in.String(&data_.name) || !in.String(&data_.source)) {
        return damaged();
    }
    if (!in.Tag("IMGN")) {
        DebugLog(FormatArgs(TString("Animation %s is not an animation file"), asset));
        return false;
    }
    if (!in.Int(&data_.regX) || !in.Int(&data_.regY) || !in.Int(&data_.width) || !in.Int(&data_.height)) {
        return damaged();
    }
    // Version 1 has four more floats here; they are dropped but must be consumed, or the names
    // after them would be read from the wrong place.
    if (version == 1) {
        float ignored = 0;
        for (int i = 0; i < 4; ++i) {
            if (!in.Float(&ignored)) return damaged();
        }
    }
    if (!in.String(&data_.imageName) || !in.String(&data_.maskName)) return damaged();

    if (in.Tag("FRMS")) {
        int32_t count = 0;
        if (!in.Int(&count) || count < 0) return damaged();
        // The smallest frame: six numbers, alpha, the transform, an empty name
        // and an anchor count. A count the bytes left cannot hold is refused
        // before anything is allocated for it.
        const size_t smallestFrame = 6 * 4 + (version > 1 ? 4 : 0) + 6 * 4 + 4 + 4;
        // Above version 1 the smallest frame is 24 + 4 + 24 + 4 + 4 = 60 bytes, so 600 bytes left
        // allow at most 10 frames. Dividing avoids the overflow that multiplying count could
        // cause.
        if (static_cast<size_t>(count) > in.Left() / smallestFrame) return damaged();
        data_.frames.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            TAnimationFrame f;
            if (!in.Int(&f.regX) || !in.Int(&f.regY) || !in.Int(&f.x) || !in.Int(&f.y) || !in.Int(&f.width) ||
                !in.Int(&f.height)) {
                return damaged();
            }
            // Files up to version 1 hold no alpha, and their frames keep the default 1.0.
            if (version > 1 && !in.Float(&f.alpha)) return damaged();
            // All six values are present for each frame; one without a transform is recognised by
            // kNoFrameTransform in the first.
            for (float& v : f.transform) {
                if (!in.Float(&v)) return damaged();
            }
            int32_t anchors = 0;
            if (!in.String(&f.name) || !in.Int(&anchors) || anchors < 0) return damaged();
            // An anchor takes at least 12 bytes: two numbers and the length of an empty name.
            // Checking before the resize keeps a damaged count from causing a huge allocation.
            if (static_cast<size_t>(anchors) > in.Left() / 12) return damaged();
            f.anchors.resize(static_cast<size_t>(anchors));
            for (TAnimationAnchor& a : f.anchors) {
                if (!in.Int(&a.x) || !in.Int(&a.y) || !in.String(&a.name)) return damaged();
            }
            f.anchorCount = anchors;
            data_.maxWidth = std::max(data_.maxWidth, f.width);
            data_.maxHeight = std::max(data_.maxHeight, f.height);
            data_.frames.push_back(std::move(f));
        }
        // Set after the last frame is in, so a file damaged among its frames leaves frameCount at
        // 0 although data_.frames may hold some.
        data_.frameCount = count;
    }
    // A file with a script gets no default timeline; one with neither script nor frames is
    // accepted without timelines.
    if (in.Tag("SCRP")) {
        if (!in.String(&data_.script)) return damaged();
    } else if (data_.frameCount > 0) {
        MakeDefaultTimeline();
    }
    return true;
}

bool TAnimatedTexture::ReadAnmFile(const TString& file) {
    TFile f;
    if (!f.Open(file, kFileRead)) {
        DebugLog(FormatArgs(TString("Animation %s cannot be opened"), data_.assetName));
        return false;
    }
    const int length = f.Length();
    std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
    const unsigned got = bytes.empty() ? 0 : f.Read(bytes.data(), static_cast<unsigned>(bytes.size()));
    // After a short read just the bytes received are parsed, so a truncated file fails in the
    // reader's checks. An empty file fails at the first tag, which tests the length before
    // touching the pointer.
    bytes.resize(got);
    return ReadAnmBytes(bytes.data(), bytes.size());
}

// --- loading -----------------------------------------------------------------

bool TAnimatedTexture::Load() {
    // The readers clear both names, so they are saved here and put back after the read, where they
    // override the file's.
    const TString optionImage = data_.imageName;
    const TString optionMask = data_.maskName;

    std::string_view base, options;
    // The views point into data_.assetName and are used again after the read, so nothing in
    // between may change that string.
    SplitAtOptions(data_.assetName.View(), &base, &options);
    const TString baseName = TString::FromBytes(base);
    TString file = baseName;
    // Tries the name as given, then with ".xml", then with ".anm" if old files are enabled:
    // "fx/glow", "fx/glow.xml", "fx/glow.anm".
    if (!FileExists(file)) {
        file = baseName + TString(".xml");
        if (!FileExists(file)) {
            file = baseName + TString(".anm");
            if (!ReadOldFiles() || !FileExists(file)) {
                DebugLog(FormatArgs(TString("Animation %s has no animation file"), data_.assetName));
                return false;
            }
        }
    }
    bool read = false;
    if (ContainsNoCase(file.View(), ".xml")) {
        read = ReadXmlFile(file);
    } else if (ReadOldFiles() && ContainsNoCase(file.View(), ".anm")) {
        read = ReadAnmFile(file);
    } else {
        DebugLog(FormatArgs(TString("Animation %s is not an animation file"), data_.assetName));
    }
    if (!read) return false;

    const size_t slash = base.find_last_of("/\\");
    // Keeps the closing slash so that names can be appended directly: "art/fx/glow.xml" gives
    // "art/fx/". Without a slash the folder is empty.
    data_.folder = slash == std::string_view::npos ? TString() : TString::FromBytes(base.substr(0, slash + 1));
    if (optionImage.NotEmpty()) data_.imageName = optionImage;
    if (optionMask.NotEmpty()) data_.maskName = optionMask;
    // Hands the animation's options on to its image; LoadSheet splits them off again.
    data_.imageName += TString::FromBytes(options);
    return LoadSheet();
}

bool TAnimatedTexture::LoadSheet() {
    TAssetManager* manager = GetAssetManager();
    // When frame 0 is already registered, the frames have been placed before and the sheet is not
    // needed again.
    if (manager != nullptr && manager->FindAsset(GetFrameName(0))) return true;

    // The image's own options travel behind the fixed ones.
    std::string_view image, imageOptions;
    SplitAtOptions(data_.imageName.View(), &image, &imageOptions);
    const TString imageBase = TString::FromBytes(image);
    TString extra;
    // Swaps the leading "?" for a comma to join the fixed options: "glow.png?norotate" is
    // requested as "glow.png?noqueue,norotate".
    if (!imageOptions.empty()) extra = TString(",") + TString::FromBytes(imageOptions.substr(1));

    TTexturePtr sheet;
    if (data_.maskName.NotEmpty()) {
        const TString options = TString("?alpha,noqueue") + extra;
        // Looks beside the animation file first, then takes the names as paths of their own. Image
        // and mask are always tried from the same place.
        sheet = CreateMaskedTexture(data_.folder + imageBase + options, data_.folder + data_.maskName, false);
        if (!sheet) sheet = CreateMaskedTexture(imageBase + options, data_.maskName, false);
    } else {
        const TString options = TString("?noqueue") + extra;
        sheet = CreateTextureFromFile(data_.folder + imageBase + options, false);
        if (!sheet) sheet = CreateTextureFromFile(imageBase + options, false);
    }
    if (!sheet) {
        DebugLog(FormatArgs(TString("Animation %s: its image cannot be found"), data_.assetName));
        return false;
    }
    // Load is called directly here, so the resulting state has to be recorded by hand. A sheet
    // that is already loaded is used as it is.
    if (sheet->GetState() != kAssetLoaded) {
        const bool ok = sheet->Load();
        sheet->SetState(ok ? kAssetLoaded : kAssetFailed);
        if (!ok) return false;
    }
    // Remembered so that HasAlpha can still answer after TakeSheet has given the sheet away.
    data_.hasAlpha = sheet->HasAlpha();
    std::lock_guard<std::mutex> lock(mutex_);
    data_.sheet = sheet;
    return true;
}

void TAnimatedTexture::EnsureLoaded() {
    TAsset::EnsureLoaded();
    // GetAtlas returns a copy of the pointer and releases mutex_, so LoadNow runs unlocked and
    // methods that lock it can be called meanwhile.
    TTextureAtlasPtr atlas = GetAtlas();
    if (atlas && atlas->GetState() == kAssetNotLoaded) atlas->LoadNow();
}

// --- frames --------------------------------------------------------------------

int32_t TAnimatedTexture::GetFrameCount() {
    // Calls the base version on purpose: counting frames needs the file but not the atlas.
    TAsset::EnsureLoaded();
    return data_.frameCount;
}

void TAnimatedTexture::SetFrame(int32_t index) {
    // Before loading frameCount is 0, so -1 is the only index accepted until then.
    if (index < -1 || index >= data_.frameCount) return;
    std::lock_guard<std::mutex> lock(mutex_);
    data_.currentFrame = index;
}

int32_t TAnimatedTexture::GetFrame() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.currentFrame;
}

TRect TAnimatedTexture::GetFrameRect(int32_t index) {
    // Does not load: before the file is read the list is empty and the result is all 0.
    if (index < 0 || static_cast<size_t>(index) >= data_.frames.size()) return TRect();
    const TAnimationFrame& f = data_.frames[static_cast<size_t>(index)];
    // Files give any numbers: the far edges saturate instead of wrapping.
    auto edge = [](int32_t from, int32_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(from) + size, INT32_MIN, INT32_MAX));
    };
    // A frame at x 10 with width 32 ends at 42; at x 2147483647 with width 1 the edge stays at
    // 2147483647.
    return TRect(f.x, f.y, edge(f.x, f.width), edge(f.y, f.height));
}

// The caller must hold mutex_. Locking here again would deadlock, because std::mutex is not
// recursive.
TTexturePtr TAnimatedTexture::CurrentFrameTextureLocked() const {
    const int32_t i = data_.currentFrame;
    if (i < 0 || static_cast<size_t>(i) >= data_.frameTextures.size()) return TTexturePtr();
    return data_.frameTextures[static_cast<size_t>(i)];
}

TTexturePtr TAnimatedTexture::GetCurrentFrameTexture() {
    std::lock_guard<std::mutex> lock(mutex_);
    return CurrentFrameTextureLocked();
}

void TAnimatedTexture::BuildFrameTextures() {
    std::vector<TTexturePtr> textures;
    if (TAssetManager* manager = GetAssetManager()) {
        for (int32_t i = 0; i < data_.frameCount; ++i) {
            // The result is stored even when empty, since skipping a frame would shift those after
            // it. The lookups run before mutex_ is taken.
            textures.push_back(AssetCast<TTexture>(manager->FindAsset(GetFrameName(i))));
        }
    }
    // Built once per packing; a second build replaces rather than appends so
    // that frame i stays at index i.
    std::lock_guard<std::mutex> lock(mutex_);
    data_.frameTextures = std::move(textures);
}

TString TAnimatedTexture::GetFrameName(int32_t index) {
    // "fx/glow.xml?norotate" with index 2 gives "fx/glow.xml[2]".
    return FormatArgs(TString("%s[%d]"), StripAssetOptions(GetName()), index);
}

TTexturePtr TAnimatedTexture::GetSheet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.sheet;
}

TTexturePtr TAnimatedTexture::TakeSheet() {
    std::lock_guard<std::mutex> lock(mutex_);
    TTexturePtr sheet;
    // Swapping with an empty pointer clears the member and passes its reference to the caller, so
    // the sheet is not destroyed while mutex_ is held.
    sheet.swap(data_.sheet);
    return sheet;
}

TTextureAtlasPtr TAnimatedTexture::GetAtlas() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.atlas;
}

TTextureAtlasPtr TAnimatedTexture::TakeAtlas() {
    std::lock_guard<std::mutex> lock(mutex_);
    TTextureAtlasPtr atlas;
    // Once this is done, EnsureLoaded finds no atlas to load.
    atlas.swap(data_.atlas);
    return atlas;
}

// --- texture operations --------------------------------------------------------

void TAnimatedTexture::Draw(const TDrawSpec& spec) {
    // Leaves before EnsureLoaded, so a texture set to draw nothing does not trigger loading.
    if (GetFrame() == -1) return;
    EnsureLoaded();
    TTexturePtr texture;
    int32_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Index and texture are read under one lock so that they belong to the same frame. The
        // index may have changed since the test above and is checked again below.
        index = data_.currentFrame;
        texture = CurrentFrameTextureLocked();
    }
    if (index < 0 || static_cast<size_t>(index) >= data_.frames.size()) return;
    const TAnimationFrame& frame = data_.frames[static_cast<size_t>(index)];
    TDrawSpec s = spec;
    if ((s.flags & kDrawUseOrigin) == 0) {
        // The frame's registration point lands on the transform's origin.
        s.flags |= kDrawUseOrigin;
        s.origin = TVec2(static_cast<float>(frame.regX), static_cast<float>(frame.regY));
    }
    if (frame.HasTransform()) {
        const float* m = frame.transform;
        // The translation sits in the last row, so the left matrix acts first: a frame shift of 5
        // under a caller's scale of 2 moves the picture by 10.
        s.transform = TMat3(m[0], m[1], 0, m[2], m[3], 0, m[4], m[5], 1) * s.transform;
    }
    // Multiplies the two: 0.5 from the caller and 0.5 from the frame draw at 0.25.
    s.alpha *= frame.alpha;
    if (texture) texture->Draw(s);
}

void TAnimatedTexture::CopyTo(int x, int y, const TRect* source, const TTexturePtr& dest) {
    // Unlike Draw this loads nothing, and it does nothing while the current frame has no texture.
    if (TTexturePtr frame = GetCurrentFrameTexture()) frame->CopyTo(x, y, source, dest);
}

bool TAnimatedTexture::Lock(uint32_t** pixels, int* pitch, int mode) {
    // The whole sheet is preferred as long as it is held; afterwards the current frame's texture
    // answers. With neither, the outputs stay untouched.
    if (TTexturePtr sheet = GetSheet()) return sheet->Lock(pixels, pitch, mode);
    if (TTexturePtr frame = GetCurrentFrameTexture()) return frame->Lock(pixels, pitch, mode);
    return false;
}

void TAnimatedTexture::Unlock() {
    if (TTexturePtr sheet = GetSheet()) sheet->Unlock();
}

unsigned TAnimatedTexture::GetWidth() {
    TAsset::EnsureLoaded();
    const int32_t i = GetFrame();
    if (i < 0 || static_cast<size_t>(i) >= data_.frames.size()) return 0;
    // Gives the current frame's width, not the sheet's. Negative widths from a file become 0,
    // since the cast would turn -1 into 4294967295.
    return static_cast<unsigned>(std::max(0, data_.frames[static_cast<size_t>(i)].width));
}

unsigned TAnimatedTexture::GetHeight() {
    TAsset::EnsureLoaded();
    const int32_t i = GetFrame();
    if (i < 0 || static_cast<size_t>(i) >= data_.frames.size()) return 0;
    return static_cast<unsigned>(std::max(0, data_.frames[static_cast<size_t>(i)].height));
}

TString TAnimatedTexture::GetName() { return data_.assetName; }

bool TAnimatedTexture::IsSlow() {
    TTexturePtr sheet = GetSheet();
    return sheet ? sheet->IsSlow() : false;
}

bool TAnimatedTexture::IsRenderTarget() {
    TTexturePtr sheet = GetSheet();
    return sheet ? sheet->IsRenderTarget() : false;
}

bool TAnimatedTexture::HasAlpha() {
    TTexturePtr sheet = GetSheet();
    // Uses the value LoadSheet stored once the sheet is gone.
    return sheet ? sheet->HasAlpha() : data_.hasAlpha;
}

void TAnimatedTexture::Clear() {
    if (TTexturePtr sheet = GetSheet()) {
        sheet->Clear();
    } else if (TTexturePtr frame = GetCurrentFrameTexture()) {
        frame->Clear();
    }
}

bool TAnimatedTexture::Save(const TString& fileName, float quality) {
    // Writes the full sheet while it is held, and just the current frame after that.
    if (TTexturePtr sheet = GetSheet()) return sheet->Save(fileName, quality);
    if (TTexturePtr frame = GetCurrentFrameTexture()) return frame->Save(fileName, quality);
    return false;
}

bool TAnimatedTexture::IsRotated() {
    TTexturePtr frame = GetCurrentFrameTexture();
    return frame ? frame->IsRotated() : false;
}

bool TAnimatedTexture::IsNoRotate() { return data_.noRotate; }

// --- making --------------------------------------------------------------------

TAnimatedTexturePtr CreateAnimatedTexture(const TString& name) {
    auto texture = boost::make_shared<TAnimatedTexture>(name);
    // Registered under the full name, options included, which is the string GetAnimatedTexture
    // looks up later.
    if (TAssetManager* manager = GetAssetManager()) manager->RegisterAsset(name, texture, true);

    std::string_view base, options;
    SplitAtOptions(name.View(), &base, &options);
    if (!options.empty()) {
        std::string image;
        const bool hasImage = OptionValue(options, "image=", &image);
        texture->SetOptions(options.find("keepsurface") != std::string_view::npos,
                            options.find("norotate") != std::string_view::npos,
                            hasImage ? TString::FromBytes(image) : TString());
        // Returns without an atlas, so EnsureLoaded loads just this texture, and Draw shows
        // nothing until BuildFrameTextures has run.
        if (options.find("proxyload") != std::string_view::npos) return texture;
    }
    // The frames go into an atlas of the texture's own.
    TTextureAtlasPtr atlas = CreateAtlas(TString());
    // The texture keeps the atlas so that EnsureLoaded can load it after the texture itself.
    texture->SetAtlas(atlas);
    atlas->AddTexture(texture);
    return texture;
}

TAnimatedTexturePtr GetAnimatedTexture(const TString& name, bool loadNow) {
    std::string_view base, options;
    SplitAtOptions(name.View(), &base, &options);
    std::string file = Lower(base);
    // The size test comes first because size() - 4 would wrap for shorter names. Only the file
    // part is lowered: "Fx/Glow?image=Hero" resolves to "fx/glow.xml?image=Hero".
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".xml") != 0) file += ".xml";
    if (!FileExists(TString::FromBytes(file))) return TAnimatedTexturePtr();
    const TString resolved = TString::FromBytes(file) + TString::FromBytes(options);

    if (TAssetManager* manager = GetAssetManager()) {
        // Spellings that differ in case share one texture, while different options make separate
        // ones. A texture found here is returned as it stands, without applying loadNow.
        if (TAssetPtr found = manager->FindAsset(resolved)) return AssetCast<TAnimatedTexture>(found);
    }
    std::string mask;
    // Checked before creating, so a mask that cannot be found leaves nothing registered.
    if (OptionValue(options, "mask=", &mask) && FindTextureFile(TString::FromBytes(mask)).IsEmpty()) {
        return TAnimatedTexturePtr();
    }
    TAnimatedTexturePtr texture = CreateAnimatedTexture(resolved);
    if (loadNow) texture->EnsureLoaded();
    return texture;
}

void RegisterAnimationAssetBuilders(TAssetManager& manager) {
    // Passes false so that building only creates and registers the texture; reading waits for a
    // later EnsureLoaded.
    auto builder = [](const TString& file) -> TAssetPtr { return GetAnimatedTexture(file, false); };
    manager.SetBuilder(TString("xml"), builder);
    manager.SetBuilder(TString("anm"), builder);
}

}  // namespace CV50
