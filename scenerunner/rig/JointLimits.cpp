/*
 * Turns rotations into angles about X, Y and Z and back, and holds a pose frame to a fixed range
 * per joint. limitFrame and limitExcess read the same table through the same anglesOf, so joints
 * that have been limited measure as inside, give or take rounding. A frame lists three offset
 * floats per joint and then four rotation floats per joint, w first. frameOf builds such a frame
 * from the world rotations of a posed figure.
 */
#include "JointLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <numbers>

#include "Names.h"

namespace lumora::scenerunner::rig {

namespace {

// Degrees per radian: multiplying turns radians into degrees, and dividing goes back, as
// fromAngles does.
constexpr float degrees = static_cast<float>(180 / std::numbers::pi);
// The hips stay within this of their rest place, in metres (a weight shift, a small step).
constexpr float hipsReach = 0.15f;

// Takes low and high axis by axis and regroups them into all the lows and all the highs, indexed
// by axis.
JointLimit range(float xLow, float xHigh, float yLow, float yHigh, float zLow, float zHigh) {
    return {{xLow, yLow, zLow}, {xHigh, yHigh, zHigh}};
}

Quat conjugate(const Quat& q) { return {q.w, -q.x, -q.y, -q.z}; }

Quat unit(const Quat& q) {
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Written as a negation so that a NaN length fails too. A length near zero or overflowing to
    // infinity leaves no direction to keep, so the default Quat comes back.
    if (!(length > 1e-8f) || !std::isfinite(length)) return {};
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

// The rotations begin after the offsets of all joints: joint 2 starts at 3 * jointCount + 8. The
// length of the frame is for the caller to check.
Quat rotationAt(std::span<const float> frame, std::size_t joint) {
    const float* q = frame.data() + 3 * jointCount + 4 * joint;
    return {q[0], q[1], q[2], q[3]};
}

}  // namespace

const std::array<JointLimit, jointCount>& jointLimits() {
    // Built on first use and then shared. A joint not named below would keep zero for both ends,
    // which allows it no turn at all.
    static const auto table = [] {
        std::array<JointLimit, jointCount> t{};
        // The lookup is dereferenced unchecked, so a name written here must be one that jointNamed
        // knows.
        const auto set = [&](std::string_view name, JointLimit limit) { t[*jointNamed(name)] = limit; };
        set("hips", range(-25, 25, -45, 45, -15, 15));
        for (const auto* name : {"spine", "spine1", "spine2", "spine3"}) set(name, range(-8, 12, -10, 10, -6, 6));
        set("chest", range(-10, 15, -12, 12, -8, 8));
        set("neck", range(-25, 30, -40, 40, -20, 20));
        set("head", range(-30, 35, -50, 50, -25, 25));
        set("headTop", range(-1, 1, -1, 1, -1, 1));
        // One set of numbers serves both sides: mirroring left to right flips the sign of turns
        // about Y and Z but not about X, and the Y and Z ranges here are symmetric about zero. An
        // uneven one would need its own values per side.
        for (const std::string side : {"left", "right"}) {
            set(side + "Shoulder", range(-10, 10, -15, 15, -15, 15));
            // Forward (−X) far, backward a little; out to the side either way round.
            set(side + "UpperArm", range(-120, 40, -80, 80, -95, 95));
            // The elbow only bends forward.
            set(side + "LowerArm", range(-145, 0, -80, 80, -5, 5));
            set(side + "Hand", range(-70, 70, -20, 20, -35, 35));
            for (const auto* finger : {"ThumbMetacarpal", "ThumbProximal", "ThumbDistal"})
                set(side + finger, range(-50, 50, -40, 40, -50, 50));
            for (const auto* finger : {"Index", "Middle", "Ring", "Little"}) {
                for (const auto* part : {"Proximal", "Intermediate", "Distal"})
                    set(side + finger + part, range(-30, 30, -20, 20, -90, 90));
            }
            for (const auto* finger : {"Middle", "Ring", "Little"}) set(side + finger + "Tip", range(-5, 5, -5, 5, -5, 5));
            // Forward (−X) up to a high step, backward a little; the knee only bends back.
            set(side + "UpperLeg", range(-110, 30, -40, 40, -45, 45));
            set(side + "LowerLeg", range(0, 140, -10, 10, -5, 5));
            set(side + "Foot", range(-45, 30, -20, 20, -25, 25));
            set(side + "Toes", range(-40, 40, -5, 5, -5, 5));
        }
        return t;
    }();
    return table;
}

// A quarter turn about X, (0.707, 0.707, 0, 0), gives m12 = -1 and m22 = 0, so the first angle is
// atan2(1, 0), 90 degrees.
std::array<float, 3> anglesOf(const Quat& raw) {
    const Quat q = unit(raw);
    // The matrix of X·Y·Z: m02 = sin y, m12 = −sin x cos y, m22 = cos x cos y, m01 = −cos y sin z, m00 = cos y cos z.
    const float m00 = 1 - 2 * (q.y * q.y + q.z * q.z), m01 = 2 * (q.x * q.y - q.w * q.z), m02 = 2 * (q.x * q.z + q.w * q.y);
    const float m12 = 2 * (q.y * q.z - q.w * q.x), m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    // Rounding can push m02 just past 1, where asin would give NaN, hence the clamp.
    return {std::atan2(-m12, m22) * degrees, std::asin(std::clamp(m02, -1.0f, 1.0f)) * degrees, std::atan2(-m01, m00) * degrees};
}

// Undoes anglesOf: a quaternion holds half of each angle, and the product must keep the order X,
// Y, Z that the matrix there assumes.
Quat fromAngles(const std::array<float, 3>& d) {
    const auto half = [](float angle) { return angle / degrees / 2; };
    const Quat x{std::cos(half(d[0])), std::sin(half(d[0])), 0, 0};
    const Quat y{std::cos(half(d[1])), 0, std::sin(half(d[1])), 0};
    const Quat z{std::cos(half(d[2])), 0, 0, std::sin(half(d[2]))};
    return unit(multiply(multiply(x, y), z));
}

void limitFrame(std::span<float> frame) {
    if (frame.size() != poseFloats || !std::all_of(frame.begin(), frame.end(), [](float v) { return std::isfinite(v); })) {
        // A span cannot change its length, so the rest frame is written only over a frame of full
        // length; another is left as it came.
        if (frame.size() == poseFloats) std::copy(restFrame().begin(), restFrame().end(), frame.begin());
        return;
    }
    const auto& rest = restFrame();
    for (std::size_t k = 0; k < 3; ++k) frame[k] = std::clamp(frame[k], rest[k] - hipsReach, rest[k] + hipsReach);
    const auto& limits = jointLimits();
    for (std::size_t j = 0; j < jointCount; ++j) {
        auto angles = anglesOf(rotationAt(frame, j));
        bool inside = true;
        for (std::size_t a = 0; a < 3; ++a) {
            // A knee at -10 about X is brought to 0, the low end of its range, while its Y and Z
            // angles are judged on their own.
            const float clamped = std::clamp(angles[a], limits[j].low[a], limits[j].high[a]);
            inside = inside && clamped == angles[a];
            angles[a] = clamped;
        }
        // A joint within its range keeps its exact floats; going through angles and back would
        // shift them a little each time.
        if (inside) continue;
        const Quat q = fromAngles(angles);
        float* out = frame.data() + 3 * jointCount + 4 * j;
        out[0] = q.w, out[1] = q.x, out[2] = q.y, out[3] = q.z;
    }
}

// An elbow at +20 about X, where its range ends at 0, gives 20. The position of the hips is not
// measured.
float limitExcess(std::span<const float> frame) {
    if (frame.size() != poseFloats || !std::all_of(frame.begin(), frame.end(), [](float v) { return std::isfinite(v); }))
        return std::numeric_limits<float>::infinity();
    const auto& limits = jointLimits();
    float worst = 0;
    for (std::size_t j = 0; j < jointCount; ++j) {
        const auto angles = anglesOf(rotationAt(frame, j));
        for (std::size_t a = 0; a < 3; ++a)
            worst = std::max({worst, limits[j].low[a] - angles[a], angles[a] - limits[j].high[a]});
    }
    return worst;
}

std::vector<float> frameOf(const Pose& pose) {
    std::vector<float> frame = restFrame();
    frame[0] = pose.joints[hips].x, frame[1] = pose.joints[hips].y, frame[2] = pose.joints[hips].z;
    for (std::size_t j = 0; j < jointCount; ++j) {
        const int parent = parents()[j];
        // The conjugate undoes a rotation only at unit length, so the parent is normalised first.
        // With the parent at 30 degrees about X and the joint at 50 in the world, the local turn
        // is 20.
        const Quat local = parent < 0 ? pose.rotations[j] : multiply(conjugate(unit(pose.rotations[std::size_t(parent)])), pose.rotations[j]);
        const Quat q = unit(local);
        float* out = frame.data() + 3 * jointCount + 4 * j;
        out[0] = q.w, out[1] = q.x, out[2] = q.y, out[3] = q.z;
    }
    return frame;
}

}  // namespace lumora::scenerunner::rig
