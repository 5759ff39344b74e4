/*
 * Provides the geometry the figure is made of: closed balls and tubes, open grids, their skin
 * weights, normals and materials. Surface appends vertices and triangles to one primitive; each
 * vertex is bound either to a given joint or to nearby bones of the rest skeleton, a shared table
 * built on first use. Vertices start with a zero normal, so computeNormals has to run once the
 * triangles are in, unless normals are set some other way. Triangles are wound so that the cross
 * product of their edges points outwards.
 */
#include "Shapes.h"

#include <algorithm>
#include <numeric>

namespace lumora::scenerunner::figuregen {

// Built once, on the first call, and shared from then on. A joint's bone runs from `at` to
// `boneEnd`.
const Skeleton& Skeleton::rest() {
    static const Skeleton skeleton = [] {
        Skeleton s;
        const rig::Pose pose = rig::solve(rig::restFrame(), {});
        const auto& parents = rig::parents();
        // All positions must be in before the next loop, which reads those of other joints.
        for (std::size_t j = 0; j < rig::jointCount; ++j) s.at[j] = pose.joints[j];
        for (std::size_t j = 0; j < rig::jointCount; ++j) {
            Vec3 sum{};
            int children = 0;
            for (std::size_t k = 0; k < rig::jointCount; ++k) {
                if (parents[k] == static_cast<int>(j)) {
                    sum = sum + s.at[k];
                    ++children;
                }
            }
            if (children > 0) {
                // The mean of the children: with two of them at x -0.1 and 0.1 the bone ends
                // midway, at 0.
                s.boneEnd[j] = sum * (1.0f / static_cast<float>(children));
            } else {
                // A joint without children carries on in its parent's direction for 0.6 of that
                // distance: parent at y 1.0, joint at 1.5, end at 1.8. Such a joint must have a
                // parent.
                const Vec3 from = s.at[static_cast<std::size_t>(parents[j])];
                s.boneEnd[j] = s.at[j] + (s.at[j] - from) * 0.6f;
            }
        }
        return s;
    }();
    return skeleton;
}

namespace {

// The clamp keeps the nearest point on the segment: from (0, 0, 0) to (2, 0, 0), the point (3, 1,
// 0) gives t = 1.5, cut to 1, so it is measured from the end. A segment of no length counts as the
// point `a`.
float distanceToSegment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const float l2 = dot(ab, ab);
    const float t = l2 > 1e-12f ? std::clamp(dot(p - a, ab) / l2, 0.0f, 1.0f) : 0.0f;
    return length(p - (a + ab * t));
}

}  // namespace

// Gives the vertex up to four joints, the nearest bones first, with weights that add up to 1.
// Bones outside `candidates` have no pull however near they are. At least one candidate is needed,
// or there is no total to divide by.
void skinWeights(Vec3 p, std::span<const int> candidates, std::array<std::uint16_t, 4>& joints,
                 std::array<float, 4>& weights) {
    const Skeleton& s = Skeleton::rest();
    std::vector<std::pair<float, int>> scored;
    for (const int j : candidates) {
        const auto at = static_cast<std::size_t>(j);
        const float d = distanceToSegment(p, s.at[at], s.boneEnd[at]);
        // The small term keeps the score finite for a point on the bone. Scores fall with the
        // fourth power of distance: bones at 0.1 and 0.2 share about 94 to 6.
        const float d2 = d * d + 1e-5f;
        scored.emplace_back(1.0f / (d2 * d2), j);
    }
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The cut below is taken from this sum: scores 90, 9.5 and 0.5 total 100, so 0.5 is dropped
    // and the rest are divided by 99.5. The largest is at least a quarter of the sum and so
    // survives.
    float total = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        joints[k] = k < scored.size() ? static_cast<std::uint16_t>(scored[k].second) : 0;
        weights[k] = k < scored.size() ? scored[k].first : 0.0f;
        total += weights[k];
    }
    // Weights under a hundredth of the largest only add noise to the blend.
    for (auto& w : weights) w = w < total * 0.01f ? 0.0f : w;
    total = std::accumulate(weights.begin(), weights.end(), 0.0f);
    for (auto& w : weights) w /= total;
}

Surface::Surface(model::Primitive& out, std::vector<int> candidates) : out_(out), candidates_(std::move(candidates)) {}

// Returns the new vertex's index. A `joint` of 0 or more binds it wholly to that joint; a negative
// one blends the candidates. All arrays grow together, so that one index fits them all.
std::uint32_t Surface::vertex(Vec3 p, int joint) {
    const auto index = static_cast<std::uint32_t>(out_.vertexCount());
    out_.positions.insert(out_.positions.end(), {p.x, p.y, p.z});
    out_.normals.insert(out_.normals.end(), {0, 0, 0});
    std::array<std::uint16_t, 4> joints{};
    std::array<float, 4> weights{};
    if (joint >= 0) {
        joints = {static_cast<std::uint16_t>(joint), 0, 0, 0};
        weights = {1, 0, 0, 0};
    } else {
        skinWeights(p, candidates_, joints, weights);
    }
    out_.joints.insert(out_.joints.end(), joints.begin(), joints.end());
    out_.weights.insert(out_.weights.end(), weights.begin(), weights.end());
    return index;
}

void Surface::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { out_.indices.insert(out_.indices.end(), {a, b, c}); }

// `shape` turns each unit direction into a point and must not mirror, or the faces turn inwards.
// The poles are single vertices between stacks - 1 rings: 4 stacks and 8 slices make 3 × 8 + 2 =
// 26 vertices. Needs at least 2 stacks and 3 slices.
void Surface::sphere(int stacks, int slices, const std::function<Vec3(Vec3)>& shape, int joint) {
    const std::uint32_t top = vertex(shape({0, 1, 0}), joint);
    std::vector<std::uint32_t> rings;
    for (int i = 1; i < stacks; ++i) {
        const float theta = pi * static_cast<float>(i) / static_cast<float>(stacks);
        for (int k = 0; k < slices; ++k) {
            const float phi = 2 * pi * static_cast<float>(k) / static_cast<float>(slices);
            const Vec3 d{std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};
            rings.push_back(vertex(shape(d), joint));
        }
    }
    const std::uint32_t bottom = vertex(shape({0, -1, 0}), joint);
    // Wraps `k`, so the last slice joins the first without a doubled seam.
    const auto at = [&](int ring, int k) { return rings[static_cast<std::size_t>(ring * slices + (k % slices))]; };
    for (int k = 0; k < slices; ++k) triangle(top, at(0, k), at(0, k + 1));
    for (int i = 0; i + 1 < stacks - 1; ++i) {
        for (int k = 0; k < slices; ++k) {
            triangle(at(i, k), at(i + 1, k), at(i + 1, k + 1));
            triangle(at(i, k), at(i + 1, k + 1), at(i, k + 1));
        }
    }
    for (int k = 0; k < slices; ++k) triangle(bottom, at(stacks - 2, k + 1), at(stacks - 2, k));
}

void Surface::ellipsoid(Vec3 centre, Vec3 radii, int stacks, int slices, int joint) {
    sphere(stacks, slices, [&](Vec3 d) { return centre + scaled(d, radii); }, joint);
}

// A closed tube with rounded ends. `path` needs two or more points, with one `radius` for each,
// and `side` must not run along the path. `flat` scales the width towards `side`: radius 0.1 and
// flat 0.5 give 0.05 that way and 0.1 across.
void Surface::tube(std::span<const Vec3> path, std::span<const float> radius, int slices, Vec3 side, float flat,
                   int joint) {
    struct Ring {
        Vec3 centre, tangent;
        float radius;
    };
    const std::size_t n = path.size();
    // Inner points take the direction from the previous to the next point, so a ring at a bend
    // stands halfway between both stretches; the ends have one neighbour to go by.
    const auto tangentAt = [&](std::size_t i) {
        return normalize(path[std::min(i + 1, n - 1)] - path[i == 0 ? 0 : i - 1]);
    };
    std::vector<Ring> rings;
    constexpr int capRings = 3;
    const auto cap = [&](std::size_t i, float sign, bool leading) {
        const Vec3 t = tangentAt(i);
        for (int k = 0; k < capRings; ++k) {
            // Rings must run in order along the tube, so the leading cap counts from its tip
            // inwards and the other outwards.
            const int level = leading ? capRings - k : k + 1;
            // Angles of 22.5, 45 and 67.5 degrees on a quarter circle; at 45 a ring sits 0.707
            // radii out and is 0.707 as wide. The tip itself, at 90, is a single vertex.
            const float a = static_cast<float>(level) / static_cast<float>(capRings + 1) * pi / 2;
            rings.push_back({path[i] + t * (sign * radius[i] * std::sin(a)), t, radius[i] * std::cos(a)});
        }
    };
    cap(0, -1, true);
    for (std::size_t i = 0; i < n; ++i) rings.push_back({path[i], tangentAt(i), radius[i]});
    cap(n - 1, 1, false);

    const std::uint32_t first = vertex(path[0] - tangentAt(0) * radius[0], joint);
    std::vector<std::uint32_t> ids;
    for (const Ring& r : rings) {
        // `side` without its part along the tangent. Starting every ring from the same direction
        // keeps the tube from twisting.
        const Vec3 e1 = normalize(side - r.tangent * dot(side, r.tangent));
        const Vec3 e2 = cross(r.tangent, e1);
        for (int k = 0; k < slices; ++k) {
            const float phi = 2 * pi * static_cast<float>(k) / static_cast<float>(slices);
            ids.push_back(vertex(r.centre + e1 * (std::cos(phi) * r.radius * flat) + e2 * (std::sin(phi) * r.radius), joint));
        }
    }
    const std::uint32_t last = vertex(path[n - 1] + tangentAt(n - 1) * radius[n - 1], joint);
    const auto at = [&](std::size_t ring, int k) { return ids[ring * static_cast<std::size_t>(slices) + static_cast<std::size_t>(k % slices)]; };
    // This tip faces back along the path, so its fan is wound the other way round from the last
    // one.
    for (int k = 0; k < slices; ++k) triangle(first, at(0, k + 1), at(0, k));
    for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
        for (int k = 0; k < slices; ++k) {
            triangle(at(i, k), at(i, k + 1), at(i + 1, k + 1));
            triangle(at(i, k), at(i + 1, k + 1), at(i + 1, k));
        }
    }
    for (int k = 0; k < slices; ++k) triangle(last, at(rings.size() - 1, k), at(rings.size() - 1, k + 1));
}

// Calls `point` with both values from 0 to 1, edges included: 4 columns and 2 rows make 15
// vertices. Needs at least one of each. The front is the side from which columns run right and
// rows run down.
void Surface::grid(int columns, int rows, const std::function<Vec3(float, float)>& point, int joint) {
    const auto base = static_cast<std::uint32_t>(out_.vertexCount());
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c)
            vertex(point(static_cast<float>(c) / static_cast<float>(columns), static_cast<float>(r) / static_cast<float>(rows)),
                   joint);
    // With 4 columns, column 2 of row 1 is base + 7.
    const auto at = [&](int c, int r) { return base + static_cast<std::uint32_t>(r * (columns + 1) + c); };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            triangle(at(c, r), at(c, r + 1), at(c + 1, r + 1));
            triangle(at(c, r), at(c + 1, r + 1), at(c + 1, r));
        }
    }
}

// Replaces the normals by the mean of the adjoining faces. Only triangles that share an index are
// smoothed together; separate vertices at one place keep an edge.
void computeNormals(model::Primitive& p) {
    std::vector<Vec3> sum(p.vertexCount());
    const auto pos = [&](std::uint32_t i) { return Vec3{p.positions[3 * i], p.positions[3 * i + 1], p.positions[3 * i + 2]}; };
    for (std::size_t t = 0; t + 2 < p.indices.size(); t += 3) {
        const std::uint32_t a = p.indices[t], b = p.indices[t + 1], c = p.indices[t + 2];
        // Left unnormalized: its length is twice the triangle's area, so larger faces weigh more.
        const Vec3 n = cross(pos(b) - pos(a), pos(c) - pos(a));
        sum[a] = sum[a] + n;
        sum[b] = sum[b] + n;
        sum[c] = sum[c] + n;
    }
    p.normals.resize(p.positions.size());
    for (std::size_t i = 0; i < sum.size(); ++i) {
        const Vec3 n = normalize(sum[i]);
        p.normals[3 * i] = n.x;
        p.normals[3 * i + 1] = n.y;
        p.normals[3 * i + 2] = n.z;
    }
}

// Converts the sRGB bytes to the linear values that glTF's base colour expects: 0xFF8000 becomes
// about (1, 0.216, 0). The mask in `linear` drops the higher channels left by the shift.
model::Material material(std::uint32_t rgb, bool outlined) {
    const auto linear = [](std::uint32_t byte) {
        const float c = static_cast<float>(byte & 0xFFu) / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    model::Material m;
    m.baseColor = {linear(rgb >> 16), linear(rgb >> 8), linear(rgb), 1};
    m.outlined = outlined;
    return m;
}

}  // namespace lumora::scenerunner::figuregen
