#pragma once
// Writes p3d files from engine objects through their own WriteProto, and makes
// the sample models: a lit box, a toon-shaded inked sphere and a two-bone
// skinned arm with its bend animation and a camera. The engine itself never
// writes a whole p3d file; this serves mkp3d, the tests and the fuzz seeds.

#include <cstdint>
#include <string>

#include "engine/models/camera.h"
#include "engine/models/mesh.h"
#include "engine/models/model.h"
#include "engine/p3d/p3dfile.pb.h"
#include "engine/models/skeleton.h"

namespace CV50::p3dwriter {

void AddMesh(CvProtoBuf::P3dFile* file, TMeshImpl& mesh);
void AddSkin(CvProtoBuf::P3dFile* file, TSkinMesh& skin);
void AddModel(CvProtoBuf::P3dFile* file, TModel& model);
void AddAnimation(CvProtoBuf::P3dFile* file, TSkeletalAnimation& animation);
void AddCamera(CvProtoBuf::P3dFile* file, TCamera& camera);

// The wire bytes; required fields a test leaves out stay out.
std::string Serialize(const CvProtoBuf::P3dFile& file);
// False with the reason in error when the file cannot be written.
bool WriteFile(const std::string& path, const CvProtoBuf::P3dFile& file, std::string* error);

// The samples' geometry, in model space. The arm: the upper arm from x = -1.5
// to 0 on the bone "shoulder", the forearm from 0 to 1.5 on "elbow" (at the
// origin in the bind pose), and a box beyond the forearm hung on the elbow's
// node "elbowNode"; the animation "bend" turns the elbow a quarter turn (x to
// +y) over length 2: two keys spaced evenly at 1 s, so the bend takes a second
// and holds. The arm's materials are emissive red and green.
inline constexpr float kArmUpperLo[3] = {-1.5f, -0.25f, -0.25f}, kArmUpperHi[3] = {0, 0.25f, 0.25f};
inline constexpr float kArmForeLo[3] = {0, -0.25f, -0.25f}, kArmForeHi[3] = {1.5f, 0.25f, 0.25f};
inline constexpr float kArmHungLo[3] = {1.65f, -0.15f, -0.15f}, kArmHungHi[3] = {1.95f, 0.15f, 0.15f};

// Model "Box": a box of coloured (lit) vertices under a lit material.
CvProtoBuf::P3dFile LitBoxSample();
// Model "Sphere": a sphere of normal vertices, toon shaded with an ink pass.
// Its effect names the ramp kSphereRampName (texture names are whole virtual
// names), which mkp3d writes beside it as kSphereRampFile: the pair goes into
// the game's "models" folder.
CvProtoBuf::P3dFile InkedSphereSample();
inline constexpr char kSphereRampFile[] = "sphereramp.png";
inline constexpr char kSphereRampName[] = "models/sphereramp.png";
// The ramp: a kSphereRampSize square PNG, four grey bands along u from dark
// (no light) to white (the light head-on). Empty when it cannot be encoded.
inline constexpr int kSphereRampSize = 4;
inline constexpr uint8_t kSphereRampBands[kSphereRampSize] = {0x40, 0x80, 0xC0, 0xFF};
std::string SphereRampPng();
// Writes bytes as they are; false with the reason in error.
bool WriteBytes(const std::string& path, const std::string& bytes, std::string* error);
// Model "Arm" with the skin mesh "arm" (inner mesh "armbase"), the mesh "hung",
// the animation "bend" and the camera "Camera".
CvProtoBuf::P3dFile SkinnedArmSample();

}  // namespace CV50::p3dwriter
