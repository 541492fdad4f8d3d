// The animation readers over hostile bytes: the input is read both as an XML
// animation document and as an old binary ".anm" file. Neither may read past
// the input, allocate what the input cannot back, or leave a record whose
// frame count disagrees with its frames.

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "engine/foundation/config.h"
#include "engine/render/animatedtexture.h"

using namespace CV50;

namespace {

void CheckRecord(TAnimatedTexture& texture) {
    const TAnimationData& d = texture.GetData();
    if (d.frameCount != static_cast<int32_t>(d.frames.size())) __builtin_trap();
    for (const TAnimationFrame& f : d.frames) {
        if (f.anchorCount != static_cast<int32_t>(f.anchors.size())) __builtin_trap();
    }
    for (int32_t i = -1; i <= d.frameCount; ++i) (void)texture.GetFrameRect(i);
    for (const auto& entry : d.timelines) (void)entry.second->GetDuration();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The script element is read only with the old-script key.
    static const bool keyed = (TConfigTable::Instance().Set(TString("animreadoldscript"), TString("1")), true);
    (void)keyed;

    auto binary = boost::make_shared<TAnimatedTexture>(TString("fuzz.anm"));
    if (binary->ReadAnmBytes(data, size)) CheckRecord(*binary);

    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    auto xml = boost::make_shared<TAnimatedTexture>(TString("fuzz.xml"));
    if (xml->ReadXmlDocument(doc)) CheckRecord(*xml);
    return 0;
}
