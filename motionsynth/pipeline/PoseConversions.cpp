/*
 * Converts pose frames to model feature rows and back. On the way in, frames are split, joint
 * rotations are accumulated down the skeleton, and each frame gets a ground point and a yaw-only
 * facing against which the root is expressed; the differences between frames become per-second
 * velocities. On the way out, decodeMotionFeatures integrates the ground and yaw velocities from a
 * given start and rebuilds rotations from two matrix columns. The two directions must agree on the
 * row layout, the frame rate and the use of the previous frame's facing for velocities.
 */
#include "motionsynth/pipeline/PoseConversions.h"

#include <algorithm>
#include <cmath>

#include "motionsynth/include/MotionSynth.h"

namespace lum::pipeline {

const std::array<int8_t, kJoints> kSkeletonParents = LUM_SKELETON_PARENTS_INITIALIZER;
static_assert(LUM_SKELETON_JOINT_COUNT == kJoints);

namespace {

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 scaled(const Vec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Zero stays zero: a degenerate axis must not turn into NaN.
Vec3 unit(const Vec3& v) {
    // The comparison is with exact zero, so very short vectors are still scaled up to unit length.
    const float l = length(v);
    return l == 0.0f ? v : Vec3{v.x / l, v.y / l, v.z / l};
}
Vec3 vec3At(const float* p) { return {p[0], p[1], p[2]}; }
void storeVec3(const Vec3& v, float* p) {
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

// The rotation of a unit quaternion difference as a rotation vector.
Vec3 rotationVector(Quat d, bool useAbsW) {
    const Vec3 v{d.x, d.y, d.z};
    const float s = length(v);
    // For a tiny angle 2 * atan2(s, w) / s tends to 2 when w is near 1, so the vector is doubled
    // directly and the division by a vanishing s is avoided. For a quarter turn about Y, s = w =
    // 0.7071, the factor is 2.2214 and the result is (0, 1.5708, 0).
    if (s < 1e-8f) return scaled(v, 2.0f);
    return scaled(v, 2.0f * std::atan2(s, useAbsW ? std::fabs(d.w) : d.w) / s);
}

// Blends the forward (+Z) directions of two joints, 40% root and 60% spine, flattens the result
// onto the ground plane and returns the matching rotation about Y. Pitch and roll therefore do not
// enter the facing.
Quat facingOf(const Quat& root, const Quat& spine) {
    auto forward = [](const Quat& q) {
        return Vec3{2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
    };
    const Vec3 a = forward(root), b = forward(spine);
    float dx = 0.4f * a.x + 0.6f * b.x;
    float dz = 0.4f * a.z + 0.6f * b.z;
    const float l = std::sqrt(dx * dx + dz * dz);
    // With both forwards near vertical, or cancelling out, there is no horizontal direction to
    // normalise, so the identity is used.
    if (l < 1e-6f) return {};
    dx /= l;
    dz /= l;
    // With dx = sin(yaw) and dz = cos(yaw), the pair (1 + cos, sin) is proportional to
    // (cos(yaw/2), sin(yaw/2)), which gives the half-angle quaternion without trigonometry. Facing
    // +X, dx = 1 and dz = 0 give (1, 0, 1, 0), normalised to a 90 degree yaw.
    return safeNormalize({1.0f + dz, 0.0f, dx, 0.0f});
}

// Frame 0 takes frame 1's value; a single frame keeps zeros.
void copyFirstFromSecond(std::vector<float>& values, size_t width, size_t n) {
    if (n >= 2) std::copy_n(values.begin() + std::ptrdiff_t(width), width, values.begin());
}

}  // namespace

// The product applies b first and a second, so the order of arguments matters wherever parent,
// facing and joint rotations are combined.
Quat multiply(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quat conjugate(const Quat& q) { return {q.w, -q.x, -q.y, -q.z}; }

Quat safeNormalize(const Quat& q) {
    const float s2 = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    if (s2 == 0.0f) return {};
    // The added 1e-8 is below float resolution near 1, so a quaternion already of unit length is
    // not shrunk by it.
    const float d = std::sqrt(s2) + 1e-8f;
    return {q.w / d, q.x / d, q.y / d, q.z / d};
}

// Computes v + w * t + u x t with t = 2 * (u x v), which equals q v q* for a unit q without
// building a matrix. A q of another length would distort the result.
Vec3 rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = scaled(cross(u, v), 2.0f);
    const Vec3 ut = cross(u, t);
    return {v.x + q.w * t.x + ut.x, v.y + q.w * t.y + ut.y, v.z + q.w * t.z + ut.z};
}

float dot(const Quat& a, const Quat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

// This is atan2 of the x and z parts of the rotated +Z axis: 0 when facing +Z, pi/2 when facing
// +X.
float yawOf(const Quat& q) { return std::atan2(2.0f * (q.w * q.y + q.z * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)); }

std::array<float, 3> groundPointAt(const MotionFeatures& f, size_t i) {
    return {f.ground[3 * i], f.ground[3 * i + 1], f.ground[3 * i + 2]};
}

std::array<float, 4> facingAt(const MotionFeatures& f, size_t i) {
    return {f.facing[4 * i], f.facing[4 * i + 1], f.facing[4 * i + 2], f.facing[4 * i + 3]};
}

// The caller must supply at least n * 427 floats; no length is checked here. Each frame holds its
// 183 position floats first and its 244 rotation floats after them.
PoseSplit splitPoseFrames(std::span<const float> frames, size_t n) {
    PoseSplit split;
    split.positions.resize(n * kPositionFloats);
    split.rotations.resize(n * kRotationFloats);
    for (size_t i = 0; i < n; ++i) {
        const float* frame = frames.data() + i * kPoseFloats;
        std::copy_n(frame, kPositionFloats, split.positions.begin() + std::ptrdiff_t(i * kPositionFloats));
        std::copy_n(frame + kPositionFloats, kRotationFloats, split.rotations.begin() + std::ptrdiff_t(i * kRotationFloats));
    }
    return split;
}

std::vector<float> forwardKinematics(size_t n, std::span<const float> rotations) {
    std::vector<float> world(n * kRotationFloats);
    for (size_t i = 0; i < n; ++i) {
        const float* local = rotations.data() + i * kRotationFloats;
        float* out = world.data() + i * kRotationFloats;
        std::copy_n(local, 4, out);
        // Starts at 1 because joint 0 has no parent and its index -1 must not be used. A single
        // pass is enough since each parent's world rotation is already in out when its child is
        // reached. Normalising at each joint keeps rounding errors from growing along a chain.
        for (size_t j = 1; j < kJoints; ++j) {
            const Quat parent = quatAt(out + 4 * size_t(kSkeletonParents[j]));
            storeQuat(safeNormalize(multiply(parent, quatAt(local + 4 * j))), out + 4 * j);
        }
    }
    return world;
}

// Runs in three passes: per-frame ground, facing and root values; then differences between
// neighbouring frames, which need both frames' facings from the first pass; then the rotation
// columns. The world rotations serve just to find the facing, while the features themselves use
// the local ones.
MotionFeatures computeMotionFeatures(std::span<const float> positions, std::span<const float> rotations,
                                     std::span<const float> worldRotations, size_t n) {
    MotionFeatures f;
    f.ground.assign(n * 3, 0.0f);
    f.facing.assign(n * 4, 0.0f);
    f.groundVelocity.assign(n * 3, 0.0f);
    f.facingVelocity.assign(n * 3, 0.0f);
    f.rootOffset.assign(n * 3, 0.0f);
    f.rootOffsetVelocity.assign(n * 3, 0.0f);
    f.rotationFeatures.assign(n * 6 * kJoints, 0.0f);
    f.angularVelocity.assign(n * 3 * kJoints, 0.0f);

    // Joint 0's rotation taken relative to the facing, per frame.
    std::vector<float> local(rotations.begin(), rotations.begin() + std::ptrdiff_t(n * kRotationFloats));
    for (size_t i = 0; i < n; ++i) {
        const Vec3 p = vec3At(positions.data() + i * kPositionFloats);
        const float* world = worldRotations.data() + i * kRotationFloats;
        // The ground point lies straight below the root, so the offset computed below is purely
        // vertical: a root at (1.5, 0.9, -2) gives ground (1.5, 0, -2) and offset (0, 0.9, 0).
        const Vec3 ground{p.x, 0.0f, p.z};
        storeVec3(ground, &f.ground[3 * i]);
        // Float 12 is where joint 3's quaternion begins, the one given the larger weight in the
        // facing.
        const Quat facing = facingOf(quatAt(world), quatAt(world + 12));
        storeQuat(facing, &f.facing[4 * i]);
        const Quat inverse = conjugate(facing);
        // Removing the facing from joint 0 makes its features independent of the direction the
        // body is heading. The other joints are already relative to their parents and stay as they
        // are.
        storeQuat(safeNormalize(multiply(inverse, quatAt(&local[i * kRotationFloats]))), &local[i * kRotationFloats]);
        storeVec3(rotate(inverse, {p.x - ground.x, p.y - ground.y, p.z - ground.z}), &f.rootOffset[3 * i]);
    }
    for (size_t i = 1; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            f.rootOffsetVelocity[3 * i + c] = (f.rootOffset[3 * i + c] - f.rootOffset[3 * (i - 1) + c]) * kFrameRate;
        const Quat previous = quatAt(&f.facing[4 * (i - 1)]);
        const Vec3 w{(f.ground[3 * i] - f.ground[3 * (i - 1)]) * kFrameRate,
                     (f.ground[3 * i + 1] - f.ground[3 * (i - 1) + 1]) * kFrameRate,
                     (f.ground[3 * i + 2] - f.ground[3 * (i - 1) + 2]) * kFrameRate};
        // The displacement is expressed in the previous frame's facing, not the current one,
        // because decoding moves the ground before it turns the facing.
        storeVec3(rotate(conjugate(previous), w), &f.groundVelocity[3 * i]);
        // Frame 0 gets its ground velocity here, so this field needs no copyFirstFromSecond call
        // below.
        if (i == 1) storeVec3(rotate(conjugate(quatAt(&f.facing[0])), w), &f.groundVelocity[0]);

        Quat d = safeNormalize(multiply(quatAt(&f.facing[4 * i]), conjugate(previous)));
        // q and -q are the same rotation; choosing w >= 0 yields the shorter turn, at most 180
        // degrees.
        if (d.w < 0.0f) d = {-d.w, -d.x, -d.y, -d.z};
        storeVec3(scaled(rotate(conjugate(previous), rotationVector(d, false)), kFrameRate), &f.facingVelocity[3 * i]);

        for (size_t j = 0; j < kJoints; ++j) {
            const Quat q = quatAt(&local[i * kRotationFloats + 4 * j]);
            const Quat q0 = quatAt(&local[(i - 1) * kRotationFloats + 4 * j]);
            Quat e = safeNormalize(multiply(q, conjugate(q0)));
            // Here w keeps its sign, and the absolute value taken in rotationVector completes the
            // flip to the shorter turn.
            if (e.w < 0.0f) e = {e.w, -e.x, -e.y, -e.z};
            storeVec3(scaled(rotationVector(e, true), kFrameRate), &f.angularVelocity[i * 3 * kJoints + 3 * j]);
        }
    }
    copyFirstFromSecond(f.rootOffsetVelocity, 3, n);
    copyFirstFromSecond(f.facingVelocity, 3, n);
    copyFirstFromSecond(f.angularVelocity, 3 * kJoints, n);

    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < kJoints; ++j) {
            const Quat q = quatAt(&local[i * kRotationFloats + 4 * j]);
            float* r = &f.rotationFeatures[i * 6 * kJoints + 6 * j];
            // The first two columns of the rotation matrix are stored, column by column. The third
            // is their cross product, so decoding can restore it.
            r[0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
            r[1] = 2.0f * (q.x * q.y + q.w * q.z);
            r[2] = 2.0f * (q.x * q.z - q.w * q.y);
            r[3] = 2.0f * (q.x * q.y - q.w * q.z);
            r[4] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
            r[5] = 2.0f * (q.y * q.z + q.w * q.x);
        }
    return f;
}

// A row is 3 + 3 + 3 + 366 + 183 = 558 floats: planar ground velocity and yaw rate, root offset,
// its velocity, 6 rotation values per joint, then 3 angular velocities per joint. The ground's y
// velocity and the facing's x and z rates are left out.
TensorF packMotionFeatures(const MotionFeatures& f, size_t n) {
    TensorF rows{std::vector<float>(n * kFeatureFloats), {1, int64_t(n), int64_t(kFeatureFloats)}};
    for (size_t i = 0; i < n; ++i) {
        float* row = rows.data.data() + i * kFeatureFloats;
        row[0] = f.groundVelocity[3 * i];
        row[1] = f.groundVelocity[3 * i + 2];
        row[2] = f.facingVelocity[3 * i + 1];
        std::copy_n(&f.rootOffset[3 * i], 3, row + 3);
        std::copy_n(&f.rootOffsetVelocity[3 * i], 3, row + 6);
        std::copy_n(&f.rotationFeatures[i * 6 * kJoints], 6 * kJoints, row + 9);
        std::copy_n(&f.angularVelocity[i * 3 * kJoints], 3 * kJoints, row + 9 + 6 * kJoints);
    }
    return rows;
}

ConvertedFrames convertPoseFrames(std::span<const float> frames, size_t n) {
    ConvertedFrames c;
    c.split = splitPoseFrames(frames, n);
    const std::vector<float> world = forwardKinematics(n, c.split.rotations);
    c.features = computeMotionFeatures(c.split.positions, c.split.rotations, world, n);
    c.rows = packMotionFeatures(c.features, n);
    return c;
}

// Reads the ground and yaw velocities, the root offset and the rotation columns of each row; the
// remaining velocity columns are not used. Errors in the velocities accumulate over the frames
// because each ground point and facing builds on the previous one.
std::vector<float> decodeMotionFeatures(std::span<const float> rows, size_t n, std::span<const float> referencePositions,
                                        const std::array<float, 3>& startGround, const std::array<float, 4>& startFacing,
                                        const DecodeOutputs& outputs) {
    constexpr float kStep = 1.0f / 30.0f;
    std::vector<float> frames(n * kPoseFloats);
    std::vector<float> grounds(n * 3), facings(n * 4);
    Vec3 ground{startGround[0], startGround[1], startGround[2]};
    Quat facing{startFacing[0], startFacing[1], startFacing[2], startFacing[3]};
    for (size_t i = 0; i < n; ++i) {
        const float* row = rows.data() + i * kFeatureFloats;
        // Frame 0 sits exactly at the given start, so its own velocities are ignored.
        if (i > 0) {
            // The move uses the facing before this frame's turn is applied, mirroring
            // computeMotionFeatures. Swapping the two steps would bend the path.
            const Vec3 move = rotate(facing, {row[0] * kStep, 0.0f, row[1] * kStep});
            ground = {ground.x + move.x, ground.y + move.y, ground.z + move.z};
            // Halving the rotation vector makes b the half angle that the quaternion's cosine and
            // sine need. A yaw rate of 3 per second turns 0.1 radian in one frame, so b = 0.05.
            const Vec3 h = scaled(rotate(facing, {0.0f, row[2] * kStep, 0.0f}), 0.5f);
            const float b = length(h);
            const Quat step = b < 1e-8f ? safeNormalize({1.0f, h.x, h.y, h.z})
                                        : safeNormalize({std::cos(b), h.x * std::sin(b) / b, h.y * std::sin(b) / b,
                                                         h.z * std::sin(b) / b});
            facing = safeNormalize(multiply(step, facing));
        }
        storeVec3(ground, &grounds[3 * i]);
        storeQuat(facing, &facings[4 * i]);

        float* frame = frames.data() + i * kPoseFloats;
        const Vec3 offset = rotate(facing, vec3At(row + 3));
        storeVec3({ground.x + offset.x, ground.y + offset.y, ground.z + offset.z}, frame);
        std::copy_n(referencePositions.data() + 3, kPositionFloats - 3, frame + 3);
        for (size_t j = 0; j < kJoints; ++j) {
            const float* r = row + 9 + 6 * j;
            // Gram-Schmidt on the two stored columns: a is kept in direction, c is made
            // perpendicular to both inputs, and b is recomputed from them. Model output that is
            // not quite orthonormal thus still gives a proper rotation, unless the columns are
            // zero or parallel.
            const Vec3 a = unit(vec3At(r));
            const Vec3 c = unit(cross(a, vec3At(r + 3)));
            const Vec3 b = unit(cross(c, a));
            const float m00 = a.x, m10 = a.y, m20 = a.z, m01 = b.x, m11 = b.y, m21 = b.z, m02 = c.x, m12 = c.y, m22 = c.z;
            Quat q;
            // Picks the form whose own diagonal sum is at least 1 for a proper rotation, so the
            // component it is built on stays well away from zero before normalising. If the six
            // values are all zero, the last form gives (1, 0, 0, 0), the identity.
            if (m22 < 0.0f) {
                if (m00 > m11) q = {m21 - m12, 1.0f + m00 - m11 - m22, m01 + m10, m02 + m20};
                else q = {m02 - m20, m01 + m10, 1.0f - m00 + m11 - m22, m12 + m21};
            } else {
                if (m00 < -m11) q = {m10 - m01, m20 + m02, m12 + m21, 1.0f - m00 - m11 + m22};
                else q = {1.0f + m00 + m11 + m22, m21 - m12, m02 - m20, m10 - m01};
            }
            q = safeNormalize(q);
            // Puts back the facing that was taken out of joint 0 when the features were computed.
            if (j == 0) q = safeNormalize(multiply(facing, q));
            storeQuat(q, frame + kPositionFloats + 4 * j);
        }
    }
    // The last values must be copied before grounds and facings are moved out below. With n = 0
    // the last-value outputs are left untouched.
    if (outputs.lastGround && n > 0) std::copy_n(&grounds[3 * (n - 1)], 3, outputs.lastGround->begin());
    if (outputs.lastFacing && n > 0) std::copy_n(&facings[4 * (n - 1)], 4, outputs.lastFacing->begin());
    if (outputs.allGround) *outputs.allGround = std::move(grounds);
    if (outputs.allFacing) *outputs.allFacing = std::move(facings);
    return frames;
}

// Several rows can be handled in one call because the index wraps at the table width. The mean
// table must not be empty, and std needs at least as many values.
void standardize(std::span<float> values, std::span<const float> mean, std::span<const float> std) {
    const size_t width = mean.size();
    for (size_t j = 0; j < values.size(); ++j) values[j] = (values[j] - mean[j % width]) / std[j % width];
}

void destandardize(std::span<float> values, std::span<const float> mean, std::span<const float> std) {
    const size_t width = mean.size();
    for (size_t j = 0; j < values.size(); ++j) values[j] = std::fma(values[j], std[j % width], mean[j % width]);
}

}  // namespace lum::pipeline
