#pragma once

// The generator's building blocks: vector arithmetic on the rig's points,
// rounded surfaces appended to a primitive (spheres shaped by a function of
// the direction, lofts through rings), smooth skin weights from the distance
// to the rig's bones, and normals averaged over the faces.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "scenerunner/model/Model.h"
#include "scenerunner/rig/Rig.h"

namespace lumora::scenerunner::figuregen {

using rig::Vec3;

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
    const float l = length(a);
    return l > 1e-12f ? a * (1.0f / l) : Vec3{0, 1, 0};
}
inline Vec3 scaled(Vec3 a, Vec3 s) { return {a.x * s.x, a.y * s.y, a.z * s.z}; }
inline float smoothstep(float e0, float e1, float x) {
    const float t = std::fmin(1.0f, std::fmax(0.0f, (x - e0) / (e1 - e0)));
    return t * t * (3 - 2 * t);
}
inline float mix(float a, float b, float t) { return a + (b - a) * t; }

inline constexpr float pi = 3.14159265358979f;

// The rig's rest pose in the world, and the bone each joint drives: from the
// joint to the mean of its children (leaves reach on past the joint).
struct Skeleton {
    std::array<Vec3, rig::jointCount> at{};
    std::array<Vec3, rig::jointCount> boneEnd{};
    static const Skeleton& rest();
};

// Appends vertices to a primitive; each new vertex's skin weights come from
// the nearest of `candidates` (rig joints), four at most, summing to one.
class Surface {
public:
    Surface(model::Primitive& out, std::vector<int> candidates);
    // A vertex at `p`; its weights from the candidates unless `joint` names one.
    std::uint32_t vertex(Vec3 p, int joint = -1);
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // A closed surface over the unit sphere: `shape` maps a direction (y the
    // axis) to a point. `stacks` rings between the poles, `slices` around.
    void sphere(int stacks, int slices, const std::function<Vec3(Vec3)>& shape, int joint = -1);
    // An ellipsoid along the world axes.
    void ellipsoid(Vec3 centre, Vec3 radii, int stacks, int slices, int joint = -1);
    // A tube through `path` with radii `radius` (elliptical: `flat` scales the
    // radius along `side`), with rounded ends.
    void tube(std::span<const Vec3> path, std::span<const float> radius, int slices, Vec3 side = {1, 0, 0},
              float flat = 1, int joint = -1);
    // A grid of (columns+1)×(rows+1) vertices at `point(u, v)`, u and v in [0, 1].
    void grid(int columns, int rows, const std::function<Vec3(float, float)>& point, int joint = -1);

private:
    model::Primitive& out_;
    std::vector<int> candidates_;
};

// Weights of `p` over `candidates`, by inverse distance to their bones.
void skinWeights(Vec3 p, std::span<const int> candidates, std::array<std::uint16_t, 4>& joints,
                 std::array<float, 4>& weights);

// Per-vertex normals, area-weighted means of the faces around each vertex.
void computeNormals(model::Primitive& primitive);

model::Material material(std::uint32_t rgb, bool outlined = true);

}  // namespace lumora::scenerunner::figuregen
