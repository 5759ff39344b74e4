/*
 * Corrects selected bone rotations in one frame with a radial basis function network. applyRBF
 * gathers the chosen bones into one flat point, with three or four floats per bone, and transform
 * adds a weighted sum of kernel values to it. Each kernel value depends on the distance between
 * the whole point and one control point, so every selected bone influences the correction of all
 * the others. The result is turned back into unit quaternions and written over the same bones.
 * Scratch memory comes from the tracked temp allocator, so its engine functions must be bound
 * first.
 */
#include "RBF.h"

namespace jobkernels::detail {
namespace {

constexpr double kDistanceScale = 10.0;

int floatsPerBone(int32_t pointType) {
    if (pointType == int32_t(CharacterRBFPointType::QuaternionPoint)) return 4;
    if (pointType == int32_t(CharacterRBFPointType::EncodedPoint)) return 3;
    fail("System.ArgumentOutOfRangeException", "pointType");
}

// Aligned to w ≥ 0 against identity and normalised; too short to normalise gives identity.
Quaternion alignedUnit(Quaternion q) {
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    const float l = std::sqrt(dot(q, q));
    // The bound is the smallest positive float, so this catches zero length; the negated test
    // catches NaN as well.
    if (!(l >= 1.4e-45f)) return kIdentity;
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// Turns a rotation into axis times angle in radians. A quarter turn about Y, (0, 0.7071, 0,
// 0.7071), has angle 1.5708 and s = 0.7071, which gives (0, 1.5708, 0).
Vector3 encode(Quaternion q) {
    Quaternion d = inverse(kIdentity) * q;
    const float l = std::sqrt(dot(d, d));
    d = l >= 1.4e-45f ? Quaternion{d.x / l, d.y / l, d.z / l, d.w / l} : kIdentity;
    const float angle = 2.0f * float(std::acos(double(clampf(d.w, -1, 1))));
    const float s = std::sqrt(std::max(1.0f - d.w * d.w, 0.0f));
    const Vector3 v{d.x, d.y, d.z};
    // Near zero rotation s is too small to divide by, so the tiny vector part is scaled by the
    // angle alone.
    return s < 0.001f ? v * angle : v * (angle / s);
}

// Reverses encode: the vector's length is the angle and its direction the axis. Lengths under
// 0.001 have no reliable axis and become identity.
Quaternion decode(const float* v) {
    const float m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (m < 0.001f) return kIdentity;
    const double half = double(m) / 2.0, s = std::sin(half);
    return {float(v[0] / m * s), float(v[1] / m * s), float(v[2] / m * s), float(std::cos(half))};
}

// Euclidean distance is the root of the summed squares times kDistanceScale. Otherwise the point
// is read as quaternions, and the result is their mean angle: with n = 8, the sum of two angles is
// multiplied by 4 / 8.
double distance(const float* p, const float* c, int64_t n, int32_t distanceType) {
    double sum = 0;
    if (distanceType == int32_t(RBFDistanceType::Euclidean)) {
        for (int64_t k = 0; k < n; ++k) {
            const float d = p[k] - c[k];
            sum += double(d * d);
        }
        return kDistanceScale * std::sqrt(sum);
    }
    for (int64_t g = 0; g + 4 <= n; g += 4) {
        // The absolute value makes q and -q count as the same rotation, and the cap at 1 keeps
        // rounding from handing acos a value it answers with NaN.
        const float d = std::fabs(p[g] * c[g] + p[g + 1] * c[g + 1] + p[g + 2] * c[g + 2] + p[g + 3] * c[g + 3]);
        sum += double(2.0f * std::acos(std::min(d, 1.0f)));
    }
    return sum * 4.0 / double(n);
}

double kernel(double r, const RBFOptions& options) {
    const double e = options.epsilon;
    switch (options.kernelType) {
    case int32_t(RBFKernelType::Gaussian): {
        const double exponent = -e * r * r;
        // Far below the range of double the result is simply 0. The upper bound is the largest
        // exponent exp can take without overflowing, reached only with a negative epsilon.
        if (exponent < -1000.0) return 0.0;
        if (exponent > 709.7827111495575) return std::numeric_limits<double>::infinity();
        return std::exp(exponent);
    }
    case int32_t(RBFKernelType::Multiquadric): return std::sqrt(e * r * r + 1.0);
    case int32_t(RBFKernelType::InverseMultiquadric): return 1.0 / std::sqrt(e * r * r + 1.0);
    case int32_t(RBFKernelType::ThinPlate): {
        // The logarithm of 0 is minus infinity, so a point lying exactly on a control point uses
        // 1e-12 instead.
        const double x = std::max(r, 1e-12);
        return x * x * std::log(x);
    }
    case int32_t(RBFKernelType::Linear): return r;
    default: fail("System.ArgumentException", "Unknown RBF kernel type.");
    }
}

void transform(float* point, int64_t n, const RBFSettings& s) {
    if (s.controlPointsLength <= 0 || n == 0) return;
    // The stride of the control points is the point's own length.
    if (s.pointsDimension != n) outOfRange("pointsDimension");
    // Control points and weights are both stored as rows of n floats; 24 floats with n = 8 make 3
    // rows. No rows means no correction.
    const int64_t m = s.controlPointsLength / n;
    if (m < 1) return;
    if (s.weightsLength < m * n || s.weights == nullptr || s.controlPoints == nullptr) outOfRange("weights");
    const int32_t distanceType = s.options.distanceType;
    if (distanceType != int32_t(RBFDistanceType::Euclidean) && distanceType != int32_t(RBFDistanceType::Angular))
        fail("System.NotSupportedException", "Unsupported RBF distance type: RBFDistanceType");
    // The sum is gathered apart from the point, because each distance must be measured from the
    // uncorrected point.
    auto* accumulator =
        static_cast<double*>(allocateTracked(n * int64_t(sizeof(double)), int32_t(alignof(double)), kTempAllocatorLabel));
    std::fill(accumulator, accumulator + n, 0.0);
    for (int64_t i = 0; i < m; ++i) {
        const double phi = kernel(distance(point, s.controlPoints + n * i, n, distanceType), s.options);
        for (int64_t k = 0; k < n; ++k) accumulator[k] += phi * double(s.weights[n * i + k]);
    }
    for (int64_t k = 0; k < n; ++k) point[k] = float(double(point[k]) + accumulator[k]);
}

} // namespace

void applyRBF(float* rotations, int64_t rotationsLength, int64_t frameIndex, int32_t rotationFrameLength,
              const RBFSettings& s) {
    const int per = floatsPerBone(s.pointType);
    if (rotationFrameLength <= 0) outOfRange("rotationFrameLength");
    const int64_t frameOffset = frameIndex * rotationFrameLength;
    if (frameOffset < 0 || frameOffset + rotationFrameLength > rotationsLength) outOfRange("rotations");
    const int64_t k = std::max<int64_t>(s.pointBonesLength, 0);
    if (k > 0 && s.pointBones == nullptr) outOfRange("pointBones");
    // Finds a bone's first float and checks that its four floats fit in the frame. Frame 2 of
    // length 40 and bone 3 give 80 + 12 = 92. The gathering loop checks every index this way
    // before the second loop writes anything back.
    const auto boneOffset = [&](int64_t i) {
        const int64_t b = s.pointBones[i];
        if (b < 0 || 4 * b + 4 > rotationFrameLength) outOfRange("pointBones");
        return frameOffset + 4 * b;
    };

    const int64_t n = k * per;
    auto* point = static_cast<float*>(allocateTracked(std::max<int64_t>(n, 1) * int64_t(sizeof(float)),
                                                      int32_t(alignof(float)), kTempAllocatorLabel));
    for (int64_t i = 0; i < k; ++i) {
        const float* f = rotations + boneOffset(i);
        const Quaternion q = alignedUnit({f[0], f[1], f[2], f[3]});
        if (per == 3) {
            const Vector3 v = encode(q);
            std::memcpy(point + 3 * i, &v, sizeof v);
        } else {
            const Quaternion again = alignedUnit(q);
            std::memcpy(point + 4 * i, &again, sizeof again);
        }
    }
    transform(point, n, s);
    for (int64_t i = 0; i < k; ++i) {
        const float* p = point + per * i;
        // Adding the correction breaks unit length, so four-float points are normalised again;
        // decode yields a unit quaternion by construction.
        const Quaternion q = per == 3 ? kIdentity * decode(p) : alignedUnit({p[0], p[1], p[2], p[3]});
        std::memcpy(rotations + boneOffset(i), &q, sizeof q);
    }
    freeTracked(point, kTempAllocatorLabel);
}

} // namespace jobkernels::detail
