/*
 * Builds the rest pose and turns pose frames into world positions and rotations in one pass over
 * the joints. `solve` and `blendFrames` replace an unusable body frame with the rest frame before
 * indexing into it, so their loops can rely on 427 finite floats. The parent table and rest frame
 * are built once on first use and then only read, so references to them stay valid.
 */
#include "Rig.h"

#include <algorithm>
#include <cmath>

#include "motionsynth/include/MotionSynth.h"

namespace lumora::scenerunner::rig {

namespace {

// The parent table comes from the library while the array sizes come from Rig.h; a mismatch must
// stop the build, or joints would be paired with the wrong parents.
static_assert(LUM_SKELETON_JOINT_COUNT == jointCount);

Quat normalized(const Quat& q) {
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Written as a negation so that a NaN length also lands here, along with a near-zero one, and
    // gives the identity.
    if (!(length > 1e-8f)) return {};
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

// Offsets from the parent in the rest pose, by joint.
std::vector<float> makeRestFrame() {
    std::array<Vec3, jointCount> offset{};
    offset[0] = {0, 0.95f, 0};
    for (std::size_t j = 1; j <= 4; ++j) offset[j] = {0, 0.08f, 0};
    offset[chest] = {0, 0.1f, 0};
    offset[neck] = {0, 0.1f, 0};
    offset[head] = {0, 0.08f, 0};
    offset[headTop] = {0, 0.2f, 0};
    for (const float side : {1.0f, -1.0f}) {
        const std::size_t base = side > 0 ? 9 : 31;  // clavicle, upper arm, forearm, hand, then fingers
        offset[base] = {side * 0.06f, -0.02f, 0};
        offset[base + 1] = {side * 0.12f, -0.02f, 0};
        offset[base + 2] = {side * 0.02f, -0.28f, 0};
        offset[base + 3] = {0, -0.26f, 0};
        std::size_t finger = base + 4;
        for (int chain = 0; chain < 5; ++chain) {
            // Thumb and index have three joints, the others four: 18 in all. With the four arm
            // joints a side takes 22, hence 9 to 30 and 31 to 52.
            const int length = chain < 2 ? 3 : 4;
            for (int k = 0; k < length; ++k, ++finger) {
                offset[finger] = k == 0 ? Vec3{side * (0.01f * static_cast<float>(chain) - 0.02f), -0.04f, 0.01f}
                                        : Vec3{0, -0.025f, 0};
            }
        }
    }
    for (const float side : {1.0f, -1.0f}) {
        const std::size_t base = side > 0 ? 53 : 57;  // upper leg, knee, ankle, toes
        // Down one leg the heights add up to -0.94, so hips at 0.95 leave the toes 0.01 above the
        // ground.
        offset[base] = {side * 0.09f, -0.05f, 0};
        offset[base + 1] = {0, -0.42f, 0};
        offset[base + 2] = {0, -0.42f, 0};
        offset[base + 3] = {0, -0.05f, 0.12f};
    }
    std::vector<float> frame(poseFloats, 0.0f);
    for (std::size_t j = 0; j < jointCount; ++j) {
        frame[3 * j] = offset[j].x;
        frame[3 * j + 1] = offset[j].y;
        frame[3 * j + 2] = offset[j].z;
        // w = 1 with x, y and z left at zero is the identity. Rotations start at float 183, so the
        // head's (joint 7) is at 211.
        frame[3 * jointCount + 4 * j] = 1;
    }
    return frame;
}

bool finite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// The product applies `b` first, then `a`; swapping the arguments gives a different rotation.
Quat multiply(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Holds for unit quaternions only, which is why callers normalise first.
Vec3 rotate(const Quat& q, const Vec3& v) {
    // v + 2w(u × v) + 2u × (u × v), u the vector part.
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z), 2 * (u.x * v.y - u.y * v.x)};
    return {v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
            v.z + q.w * t.z + (u.x * t.y - u.y * t.x)};
}

const std::array<int, jointCount>& parents() {
    static const std::array<int, jointCount> table = [] {
        std::array<int, jointCount> result{};
        for (std::size_t j = 0; j < jointCount; ++j) result[j] = LUM_SKELETON_PARENTS[j];
        return result;
    }();
    return table;
}

const std::vector<float>& restFrame() {
    static const std::vector<float> frame = makeRestFrame();
    return frame;
}

Pose solve(std::span<const float> frame, std::span<const float> face) {
    // The span may point at the rest frame because that vector is static and outlives the call.
    if (frame.size() != poseFloats || !finite(frame)) frame = restFrame();
    Pose pose;
    auto& world = pose.rotations;
    const float* rotations = frame.data() + 3 * jointCount;
    for (std::size_t j = 0; j < jointCount; ++j) {
        const Quat local = normalized({rotations[4 * j], rotations[4 * j + 1], rotations[4 * j + 2], rotations[4 * j + 3]});
        const Vec3 offset{frame[3 * j], frame[3 * j + 1], frame[3 * j + 2]};
        const int parent = parents()[j];
        if (parent < 0) {
            world[j] = local;
            pose.joints[j] = offset;
            continue;
        }
        // The parent's world values are read while the arrays are still being filled, so a parent
        // must come before its children in the table.
        const auto p = static_cast<std::size_t>(parent);
        // Renormalising at each joint keeps rounding errors from growing along the chain.
        world[j] = normalized(multiply(world[p], local));
        // The offset turns with the parent, not with the joint itself: a joint's own rotation
        // moves only what hangs below it.
        const Vec3 moved = rotate(world[p], offset);
        pose.joints[j] = {pose.joints[p].x + moved.x, pose.joints[p].y + moved.y, pose.joints[p].z + moved.z};
    }
    pose.facing = rotate(world[head], {0, 0, 1});
    if (face.size() == faceFloats) {
        for (std::size_t i = 0; i < faceFloats; ++i) {
            // NaN would pass through `clamp` unchanged, so it is caught first. A weight of 1.3
            // becomes 1. A face of the wrong size leaves all weights at 0.
            pose.face[i] = std::isfinite(face[i]) ? std::clamp(face[i], 0.0f, 1.0f) : 0.0f;
        }
    }
    return pose;
}

std::vector<float> blendFrames(std::span<const float> a, std::span<const float> b, float t) {
    if (a.size() != poseFloats || !finite(a)) a = restFrame();
    if (b.size() != poseFloats || !finite(b)) b = restFrame();
    t = std::clamp(std::isfinite(t) ? t : 0.0f, 0.0f, 1.0f);
    std::vector<float> out(poseFloats);
    for (std::size_t i = 0; i < 3 * jointCount; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    for (std::size_t j = 0; j < jointCount; ++j) {
        const std::size_t at = 3 * jointCount + 4 * j;
        float d = 0;
        for (std::size_t k = 0; k < 4; ++k) d += a[at + k] * b[at + k];
        // q and -q are the same rotation. Blending (1, 0, 0, 0) with (-1, 0, 0, 0) unflipped would
        // reach zero length at t = 0.5; flipped, it stays put.
        const float sign = d < 0 ? -1.0f : 1.0f;
        Quat q{a[at] + (sign * b[at] - a[at]) * t, a[at + 1] + (sign * b[at + 1] - a[at + 1]) * t,
               a[at + 2] + (sign * b[at + 2] - a[at + 2]) * t, a[at + 3] + (sign * b[at + 3] - a[at + 3]) * t};
        // A linear mix falls short of unit length: halfway through a 90 degree turn it is about
        // 0.92.
        q = normalized(q);
        out[at] = q.w;
        out[at + 1] = q.x;
        out[at + 2] = q.y;
        out[at + 3] = q.z;
    }
    return out;
}

}  // namespace lumora::scenerunner::rig
