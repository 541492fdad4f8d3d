// Quaternions, skeletal animation sampling, posing skeletons from weighted
// instances and the bones' world matrices.
#include "engine/models/skeleton.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/engine/models/modeltestkit.h"

namespace CV50 {
namespace {

using test::ColumnTranslation;
using test::TPlainInstance;

// Follows animation data from quaternion to world matrix: first the conversion and blending of
// single rotations, then the sampling of one named channel at a given time, then skeletons that
// blend samples from weighted instances and carry them from parent to child. Several tests walk a
// table of cases and attach the row's text to each check, so a failure names its row. The sampling
// tests share the keys kR0 to kR2 and the animation from ThreeKeys, while Leg and OneKey supply
// the posing tests. World matrices are read only after UpdateWorldMatrices, which in turn follows
// Pose wherever a pose is applied.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares component by component, so q and -q count as different although they are one rotation.
// A caller that accepts either sign has to flip one side first.
void ExpectNear(const TVec4& a, const TVec4& b, const std::string& what, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
    EXPECT_NEAR(a.w, b.w, tolerance) << what;
}
void ExpectNear(const TVec3& a, const TVec3& b, const std::string& what, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}
void ExpectNear(const TMat4& a, const TMat4& b, const std::string& what, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i) ExpectNear(a.rows[i], b.rows[i], what + ", row " + std::to_string(i), tolerance);
}

// Puts the axis times sin(angle / 2) in x, y, z and cos(angle / 2) in w: a quarter turn about z
// gives about (0, 0, 0.707, 0.707). The axis may have any length but zero, since it is normalised
// here on a copy.
TVec4 AxisAngle(TVec3 axis, float radians) {
    axis.Normalize();
    const float s = std::sin(radians / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

// ---- quaternions -------------------------------------------------------------------

TEST(Quaternions, MatrixToQuatInvertsQuatToMatrixInEveryBranch) {
    struct Case {
        const char* what;
        TVec4 q;
    };
    // The trace of a rotation is 1 + 2 cos(angle). At 0.7 it is about 2.53, but at 3.0 about
    // -0.98, so those rows cannot be solved from the trace and need the largest diagonal element
    // instead. The half turn is the extreme, with trace -1 and w exactly 0.
    const Case cases[] = {
        {"trace positive", AxisAngle({1, 2, 3}, 0.7f)},
        {"x dominant", AxisAngle({1, 0.2f, -0.1f}, 3.0f)},
        {"y dominant", AxisAngle({0.1f, 1, 0.3f}, 3.0f)},
        {"z dominant", AxisAngle({-0.2f, 0.1f, 1}, 3.0f)},
        {"half turn about x", {1, 0, 0, 0}},
        {"identity", {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const TVec4 back = MatrixToQuat(QuatToMatrix(c.q));
        // q and -q are one rotation.
        const float sign = TVec4::Dot(back, c.q) < 0 ? -1.0f : 1.0f;
        ExpectNear(back * sign, c.q, c.what);
    }
    // The translation column does not matter.
    TMat4 moved = QuatToMatrix(cases[0].q);
    moved(0, 3) = 4;
    moved(2, 3) = -9;
    ExpectNear(MatrixToQuat(moved), cases[0].q, "translated");
}

TEST(Quaternions, QuatToMatrixRows) {
    // A quarter turn about z takes x to -y in this convention (the row form).
    const TMat4 m = QuatToMatrix(AxisAngle({0, 0, 1}, float(M_PI / 2)));
    // The transposed matrix would turn the other way and give (0, 1, 0) here, so the sign of this
    // result fixes the direction of the turn.
    ExpectNear(MultiplyPoint(m, {1, 0, 0}), {0, -1, 0}, "x");
    ExpectNear(MultiplyPoint(m, {0, 1, 0}), {1, 0, 0}, "y");
    // The zero quaternion is the identity rotation.
    EXPECT_EQ(QuatToMatrix({0, 0, 0, 0}), TMat4::Identity());
}

TEST(Quaternions, MatrixToQuatReorthonormalisesAndStaysFinite) {
    const TVec4 q = AxisAngle({0.3f, -1, 0.5f}, 1.1f);
    TMat4 stretched = QuatToMatrix(q);
    // A determinant is linear in each row and a rotation's is 1, so stretching one row by 1.05
    // gives 1.05. The rows stay at right angles, and bringing the first back to unit length
    // recovers q.
    stretched.rows[0] *= 1.05f;  // determinant 1.05
    ASSERT_NEAR(stretched.Determinant(), 1.05f, 1e-4f);
    const TVec4 back = MatrixToQuat(stretched);
    ExpectNear(back * (TVec4::Dot(back, q) < 0 ? -1.0f : 1.0f), q, "determinant 1.05");

    struct Case {
        const char* what;
        TMat4 m;
    };
    TMat4 zero{};
    TMat4 nan = TMat4::Identity();
    nan(1, 1) = kNaN;
    TMat4 inf = TMat4::Identity();
    inf(0, 0) = kInf;
    TMat4 huge = TMat4::Identity();
    // 1e30 fits in a float, but its square, 1e60, is far beyond the maximum of about 3.4e38, so a
    // squared row length computed in float becomes infinite even though every input is finite.
    huge.rows[0] = {1e30f, 1e30f, 0, 0};
    const Case cases[] = {
        {"zero", zero},
        {"not a number", nan},
        {"infinite", inf},
        {"huge", huge},
        {"mirror", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"flattened", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const TVec4 r = MatrixToQuat(c.m);
        // No rotation equals these matrices: the mirror has determinant -1, the flattened one 0.
        // So the test asks only for finite components and leaves open which quaternion comes back.
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(r.w)) << c.what;
    }
}

TEST(Quaternions, SlerpNearlyEqualTakesTheNormalisedBlend) {
    const TVec4 q0(0, 0, 0, 1);
    // A unit quaternion by construction: z is about 0.0999, and the dot product with q0 is simply
    // w, 0.995. That is close enough to 1 to select the normalised blend.
    const TVec4 q1(0, 0, std::sqrt(1 - 0.995f * 0.995f), 0.995f);
    ASSERT_NEAR(TVec4::Dot(q0, q1), 0.995f, 1e-6f);
    TVec4 blend = q0 * 0.75f + q1 * 0.25f;
    blend.Normalize();
    const TVec4 got = QuatSlerp(q0, q1, 0.25f);
    // The spherical blend would give a z of about 0.02501 where the normalised one gives 0.02499.
    // EXPECT_FLOAT_EQ allows only 4 units in the last place, so it tells the two apart.
    EXPECT_FLOAT_EQ(got.z, blend.z);
    EXPECT_FLOAT_EQ(got.w, blend.w);
    // The far sign of q1 is one rotation: the blend goes the short way.
    const TVec4 flipped = QuatSlerp(q0, -q1, 0.25f);
    EXPECT_FLOAT_EQ(flipped.z, blend.z);
    EXPECT_FLOAT_EQ(flipped.w, blend.w);

    // Far apart: the spherical blend, halfway is the half angle.
    const TVec4 half = QuatSlerp(q0, AxisAngle({0, 0, 1}, 2.0f), 0.5f);
    ExpectNear(half, AxisAngle({0, 0, 1}, 1.0f), "spherical");
}

// ---- sampling ---------------------------------------------------------------------

const TVec4 kR0(0, 0, 0, 1);
// The keys are one radian apart about the same axis, so the expected rotation between two of them
// is easy to name: halfway from kR0 to kR1 is a turn of 0.5.
const TVec4 kR1 = AxisAngle({0, 0, 1}, 1.0f);
const TVec4 kR2 = AxisAngle({0, 0, 1}, 2.0f);

// Builds one channel for each situation of the sampling tests. "still" is placed before "arm" on
// purpose for the key rate: it has a single rotation key, so the search has to pass over it.
// "sparse" has two keys but comes last, and must not win over "arm".
TSkeletalAnimationPtr ThreeKeys(float length) {
    // The lists after the name are rotation, translation and scale keys, in that order. Each may
    // have its own length or be empty.
    TSkeletalAnimation::Channel arm{
        TString("arm"), {kR0, kR1, kR2}, {{0, 0, 0}, {3, 0, 0}, {6, 0, 0}}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}};
    TSkeletalAnimation::Channel still{TString("still"), {kR1}, {{1, 2, 3}}, {{4, 4, 4}}};
    TSkeletalAnimation::Channel bare{TString("bare"), {}, {{1, 1, 1}}, {}};
    TSkeletalAnimation::Channel sparse{TString("sparse"), {kR0, kR1}, {}, {}};
    return boost::make_shared<TSkeletalAnimation>(TString("walk"), std::vector{still, arm, bare, sparse}, length);
}

TEST(SkeletalAnimation, SampleCases) {
    struct Case {
        const char* what;
        float length;
        const char* channel;
        float time;
        // Rotation keys decide this: "bare" has a translation key but no rotation key and is
        // reported as not found, whereas "sparse" has only rotation keys and is found, with
        // translation 0 and scale 1 filled in.
        bool found;
        TVec4 r;
        TVec3 t;
        TVec3 s;
    };
    // Length 2 over three keys: the key rate is 1.5, key 1 at 2/3.
    const Case cases[] = {
        {"time 0", 2, "arm", 0, true, kR0, {0, 0, 0}, {1, 1, 1}},
        {"key 1", 2, "arm", 2.0f / 3.0f, true, kR1, {3, 0, 0}, {2, 2, 2}},
        {"between keys", 2, "arm", 1.0f / 3.0f, true, AxisAngle({0, 0, 1}, 0.5f), {1.5f, 0, 0}, {1.5f, 1.5f, 1.5f}},
        {"past the length", 2, "arm", 7, true, kR2, {6, 0, 0}, {3, 3, 3}},
        {"below 0", 2, "arm", -4, true, kR0, {0, 0, 0}, {1, 1, 1}},
        {"not a number counts as 0", 2, "arm", kNaN, true, kR0, {0, 0, 0}, {1, 1, 1}},
        {"infinite time", 2, "arm", kInf, true, kR2, {6, 0, 0}, {3, 3, 3}},
        {"one key at any time", 2, "still", 1.5f, true, kR1, {1, 2, 3}, {4, 4, 4}},
        {"zero length gives key 0", 0, "arm", 1, true, kR0, {0, 0, 0}, {1, 1, 1}},
        {"negative length gives key 0", -2, "arm", 1, true, kR0, {0, 0, 0}, {1, 1, 1}},
        {"infinite length gives key 0", kInf, "arm", 1, true, kR0, {0, 0, 0}, {1, 1, 1}},
        {"length no number gives key 0", kNaN, "arm", 1, true, kR0, {0, 0, 0}, {1, 1, 1}},
        {"missing translation and scale keys", 2, "sparse", 7, true, kR1, {0, 0, 0}, {1, 1, 1}},
        {"no rotation keys", 2, "bare", 1, false, {9, 9, 9, 9}, {9, 9, 9}, {9, 9, 9}},
        {"no such channel", 2, "leg", 1, false, {9, 9, 9, 9}, {9, 9, 9}, {9, 9, 9}},
        {"names are case-sensitive", 2, "Arm", 1, false, {9, 9, 9, 9}, {9, 9, 9}, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        auto animation = ThreeKeys(c.length);
        // No key holds a 9, so these values show whether Sample wrote anything. Rows that expect
        // no channel also expect all the nines back, meaning a failed call leaves its outputs
        // alone.
        TVec4 r(9, 9, 9, 9);
        TVec3 t(9, 9, 9), s(9, 9, 9);
        // The position among the keys is time times key rate, held to the range of keys: 1/3 * 1.5
        // = 0.5 lies midway between keys 0 and 1, while 7 * 1.5 = 10.5 ends at key 2.
        EXPECT_EQ(animation->Sample(TString(c.channel), c.time, &r, &t, &s), c.found) << c.what;
        ExpectNear(r, c.r, c.what);
        ExpectNear(t, c.t, c.what);
        ExpectNear(s, c.s, c.what);
    }
}

TEST(SkeletalAnimation, KeyRateKindAndState) {
    // The first channel with two or more rotation keys counts: "arm", three keys.
    EXPECT_FLOAT_EQ(ThreeKeys(2)->GetKeyRate(), 1.5f);
    TSkeletalAnimation single(TString("one"), {{TString("a"), {kR0}, {{0, 0, 0}}, {{1, 1, 1}}}}, 2);
    EXPECT_EQ(single.GetKeyRate(), 0.0f);

    auto a = ThreeKeys(2);
    EXPECT_EQ(a->GetClassName(), TString("TSkeletalAnimation"));
    EXPECT_TRUE(a->IsKindOf(TSkeletalAnimation::ClassId()));
    EXPECT_TRUE(a->IsKindOf(T3dAnimation::ClassId()));
    EXPECT_TRUE(a->IsKindOf(TAnimation::ClassId()));
    EXPECT_FALSE(a->IsKindOf(T2dAnimation::ClassId()));
    EXPECT_EQ(a->GetState(), kAssetLoaded);
    EXPECT_EQ(a->GetDuration(), 2.0f);
    // A match returns the very same object. An animation of another kind and a null pointer both
    // give an empty pointer, so callers need only one test.
    EXPECT_EQ(FindAnimationOfKind(a, T3dAnimation::ClassId()), a);
    auto flat = boost::make_shared<TKeyFramedAnimation>(TString("2d"), 50);
    EXPECT_FALSE(FindAnimationOfKind(flat, T3dAnimation::ClassId()));
    EXPECT_FALSE(FindAnimationOfKind(boost::shared_ptr<TAnimation>(), T3dAnimation::ClassId()));
}

// ---- bones and posing ------------------------------------------------------------------

TEST(Skeleton, ParentsOutsideTheArrayOrThemselvesAreRoots) {
    struct Case {
        const char* what;
        int parent;
        TVec3 expected;  // world translation of bone 1 (bind (0, 1, 0)); bone 0 is at (5, 0, 0)
    };
    // Bone 1 can only have bone 0 as a real parent in an array of two. So the first row adds up to
    // (5, 0, 0) + (0, 1, 0) = (5, 1, 0), and the others keep the bone's own (0, 1, 0).
    const Case cases[] = {
        {"child of bone 0", 0, {5, 1, 0}}, {"root", -1, {0, 1, 0}},     {"itself", 1, {0, 1, 0}},
        {"past the array", 2, {0, 1, 0}},  {"below -1", -7, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        // Bone 0 as a p3d bone without parent index reads it: parent 0.
        TSkeleton s(TString("s"), {TBone(TString("a"), TString("a"), 0, ColumnTranslation(5, 0, 0)),
                                   TBone(TString("b"), TString("b"), c.parent, ColumnTranslation(0, 1, 0))});
        // Every draw updates again: a bone that were its own parent would compound.
        s.UpdateWorldMatrices();
        s.UpdateWorldMatrices();
        ExpectNear(s.GetBones()[0].GetWorldMatrix(), ColumnTranslation(5, 0, 0), std::string(c.what) + ", bone 0");
        ExpectNear(s.GetBones()[1].GetWorldMatrix(), ColumnTranslation(c.expected.x, c.expected.y, c.expected.z),
                   c.what);
    }
}

TEST(Skeleton, TablesFindTheLaterBoneOfOneName) {
    TSkeleton s(TString("s"), {TBone(TString("a"), TString("n0"), -1, TMat4::Identity()),
                               TBone(TString("a"), TString("n1"), -1, TMat4::Identity())});
    // Both bones are called "a", and the later index wins. Node names are looked up separately
    // from bone names, and an unknown name gives -1 in either table.
    EXPECT_EQ(s.FindBone(TString("a")), 1);
    EXPECT_EQ(s.FindNode(TString("n0")), 0);
    EXPECT_EQ(s.FindNode(TString("x")), -1);
    EXPECT_EQ(s.FindBone(TString("x")), -1);
}

// A chain of three: "hip" (root, at (0, 1, 0)), "knee" under it, "toe" under the knee.
TSkeleton Leg() {
    return TSkeleton(TString("leg"), {TBone(TString("hip"), TString("hipN"), -1, ColumnTranslation(0, 1, 0)),
                                      TBone(TString("knee"), TString("kneeN"), 0, ColumnTranslation(0, -0.5f, 0)),
                                      TBone(TString("toe"), TString("toeN"), 1, ColumnTranslation(0.2f, 0, 0))});
}

// The channel must carry a bone's node name, such as "kneeN", not its bone name "knee". With one
// key per track the sample is the same at any time, so the pose tests need not set one.
TSkeletalAnimationPtr OneKey(const char* channel, const TVec4& r, const TVec3& t, const TVec3& s = {1, 1, 1}) {
    return boost::make_shared<TSkeletalAnimation>(
        TString("pose"), std::vector<TSkeletalAnimation::Channel>{{TString(channel), {r}, {t}, {s}}}, 1.0f);
}

TEST(Skeleton, PoseCases) {
    const TVec4 quarter = AxisAngle({0, 0, 1}, float(M_PI / 2));
    struct Case {
        const char* what;
        std::vector<boost::shared_ptr<TPlainInstance>> instances;
        TMat4 knee;  // the knee's expected world matrix
        TMat4 toe;
    };
    const TMat4 bindKnee = ColumnTranslation(0, 0.5f, 0), bindToe = ColumnTranslation(0.2f, 0.5f, 0);
    // The toe hangs 0.2 along the knee's x, which this turn takes to -y, so the toe row built from
    // this matrix ends at (0, 0.3, 0).
    TMat4 turnedKnee = QuatToMatrix(quarter);
    turnedKnee(0, 3) = 0;
    turnedKnee(1, 3) = 0.5f;  // hip (0, 1, 0) then the knee's own (0, -0.5, 0)
    // A sampled translation replaces the bind translation instead of adding to it: the hip's 1
    // plus the key's 2 gives 3, and the knee's bind offset of -0.5 plays no part.
    TMat4 scaledKnee = ColumnTranslation(0, 1 + 2, 0);
    scaledKnee(0, 0) = 2;
    scaledKnee(1, 1) = 3;
    scaledKnee(2, 2) = 4;
    // Sums are divided by the total weight: translations 0 at weight 1 and -2 at weight 3 give -6
    // / 4 = -1.5. Rotations are summed with the signs they have, which is why q and -q cancel and
    // need a defined result.
    const Case cases[] = {
        {"no instances: bind pose", {}, bindKnee, bindToe},
        {"weight 0 only: bind pose",
         {boost::make_shared<TPlainInstance>(OneKey("kneeN", quarter, {0, -0.5f, 0}), 0.0f)},
         bindKnee,
         bindToe},
        {"an unnamed bone keeps its bind matrix under a moved parent",
         {boost::make_shared<TPlainInstance>(OneKey("kneeN", quarter, {0, -0.5f, 0}), 1.0f)},
         turnedKnee,
         turnedKnee * ColumnTranslation(0.2f, 0, 0)},
        {"q and -q sum to zero: the identity rotation",
         {boost::make_shared<TPlainInstance>(OneKey("kneeN", quarter, {0, -0.5f, 0}), 1.0f),
          boost::make_shared<TPlainInstance>(OneKey("kneeN", -quarter, {0, -0.5f, 0}), 1.0f)},
         bindKnee,
         bindToe},
        {"weighted blend of translations",
         {boost::make_shared<TPlainInstance>(OneKey("kneeN", {0, 0, 0, 1}, {0, 0, 0}), 1.0f),
          boost::make_shared<TPlainInstance>(OneKey("kneeN", {0, 0, 0, 1}, {0, -2, 0}), 3.0f)},
         ColumnTranslation(0, 1 - 1.5f, 0),
         ColumnTranslation(0.2f, 1 - 1.5f, 0)},
        {"scale multiplies the rotation's columns",
         {boost::make_shared<TPlainInstance>(OneKey("kneeN", {0, 0, 0, 1}, {0, 2, 0}, {2, 3, 4}), 1.0f)},
         scaledKnee,
         scaledKnee * ColumnTranslation(0.2f, 0, 0)},
        {"an instance without animation counts nothing",
         {boost::make_shared<TPlainInstance>(nullptr, 1.0f)},
         bindKnee,
         bindToe},
        {"a 2D animation counts nothing",
         {boost::make_shared<TPlainInstance>(boost::make_shared<TKeyFramedAnimation>(TString("2d"), 50), 1.0f)},
         bindKnee,
         bindToe},
    };
    for (const Case& c : cases) {
        // A new skeleton for each row keeps one row's pose out of the next.
        TSkeleton leg = Leg();
        TAnimationInstanceList list(c.instances.begin(), c.instances.end());
        leg.Pose(list);
        leg.UpdateWorldMatrices();
        ExpectNear(leg.GetBones()[0].GetWorldMatrix(), ColumnTranslation(0, 1, 0), std::string(c.what) + ", hip");
        ExpectNear(leg.GetBones()[1].GetWorldMatrix(), c.knee, std::string(c.what) + ", knee");
        ExpectNear(leg.GetBones()[2].GetWorldMatrix(), c.toe, std::string(c.what) + ", toe");
        // An instance is asked for its time once per Pose, not once per bone, and not at all at
        // weight 0 or without an animation. The 2D animation is still asked once, although it
        // moves nothing.
        for (const auto& instance : c.instances)
            EXPECT_EQ(instance->advances, instance->weight != 0.0f && instance->animation ? 1 : 0) << c.what;
    }
}

TEST(Skeleton, PoseAsksTimesAndClearsBonesNoLongerAnimated) {
    auto walk = ThreeKeys(2);
    // The bind translation (9, 9, 9) matches no key of "arm", so a posed bone and one that fell
    // back to its bind matrix cannot be confused.
    TSkeleton s(TString("s"), {TBone(TString("arm"), TString("arm"), -1, ColumnTranslation(9, 9, 9))});
    auto instance = boost::make_shared<TPlainInstance>(walk, 1.0f, 2.0f / 3.0f);
    s.Pose({instance});
    EXPECT_TRUE(s.GetBones()[0].IsPosed());
    ExpectNear(s.GetBones()[0].GetTranslation(), {3, 0, 0}, "posed at key 1");
    // The same instance now contributes nothing, so the second Pose has to reset what the first
    // one stored. Otherwise the bone would stay frozen at key 1.
    instance->weight = 0;
    s.Pose({instance});
    EXPECT_FALSE(s.GetBones()[0].IsPosed());
    EXPECT_EQ(s.GetBones()[0].GetRotation().x, kPoseUnset);
    EXPECT_EQ(s.GetBones()[0].GetScale().z, kPoseUnset);
    s.UpdateWorldMatrices();
    EXPECT_EQ(s.GetBones()[0].GetWorldMatrix(), ColumnTranslation(9, 9, 9));
    EXPECT_EQ(instance->advances, 1);
}

TEST(Skeleton, CopiesPoseApart) {
    TSkeleton a = Leg();
    // Copied before the pose, so b shows whether the bones are shared: only a's hip may move to
    // (4, 0, 0). The name lookup has to work in the copy as well.
    TSkeleton b(a);
    a.Pose({boost::make_shared<TPlainInstance>(OneKey("hipN", {0, 0, 0, 1}, {4, 0, 0}), 1.0f)});
    a.UpdateWorldMatrices();
    b.UpdateWorldMatrices();
    EXPECT_EQ(a.GetBones()[0].GetWorldMatrix(), ColumnTranslation(4, 0, 0));
    EXPECT_EQ(b.GetBones()[0].GetWorldMatrix(), ColumnTranslation(0, 1, 0));
    EXPECT_EQ(b.FindNode(TString("toeN")), 2);
}

}  // namespace
}  // namespace CV50
