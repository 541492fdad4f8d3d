// Effect messages of p3d files over hostile bytes: whatever effect a message
// yields must write a message that reads back as the same effect (same class,
// same message written again). Texture names are dropped first: the lookups
// would reach the file layer with names made up by the fuzzer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/p3d/effect.pb.h"
#include "engine/render/effect.h"

using namespace CV50;

namespace {

void DropTextureNames(CvProtoBuf::Effect* m) {
    if (m->has_basic_effect()) m->mutable_basic_effect()->clear_texture_name();
    if (m->has_toon_shading_effect()) {
        m->mutable_toon_shading_effect()->clear_texture_name();
        m->mutable_toon_shading_effect()->clear_second_texture_name();
    }
    if (m->has_next_pass()) DropTextureNames(m->mutable_next_pass());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CvProtoBuf::Effect message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) return 0;
    DropTextureNames(&message);
    const TEffectPtr effect = CreateEffectFromProto(TString("fuzz/model.p3d"), message);
    if (!effect) return 0;

    CvProtoBuf::Effect written;
    effect->ToProto(&written);
    const TEffectPtr back = CreateEffectFromProto(TString("fuzz/model.p3d"), written);
    if (!back || !(back->GetClassName() == effect->GetClassName())) __builtin_trap();
    CvProtoBuf::Effect again;
    back->ToProto(&again);
    if (again.SerializeAsString() != written.SerializeAsString()) __builtin_trap();
    return 0;
}
