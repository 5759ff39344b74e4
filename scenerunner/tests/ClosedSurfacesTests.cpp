// Which triangles the surface pass may cull: closed, outward-wound surfaces
// only, and the open pieces beside them kept in their order.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "scenerunner/render/ClosedSurfaces.h"

namespace lumora::scenerunner::render {
namespace {

struct Mesh {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    // Appends a unit cube at `x`, its faces counter-clockwise seen from outside;
    // `split` gives every face corners of its own (a seam at each edge), `skip`
    // leaves a face out, `inward` turns every face.
    void cube(float x, bool split = false, int skip = -1, bool inward = false) {
        static const float corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        static const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
        const auto base = static_cast<std::uint32_t>(positions.size() / 3);
        const auto add = [&](int c) {
            positions.insert(positions.end(), {corner[c][0] + x, corner[c][1], corner[c][2]});
            return static_cast<std::uint32_t>(positions.size() / 3 - 1);
        };
        if (!split)
            for (int c = 0; c < 8; ++c) add(c);
        for (int f = 0; f < 6; ++f) {
            if (f == skip) continue;
            std::uint32_t v[4];
            for (int k = 0; k < 4; ++k) v[k] = split ? add(faces[f][k]) : base + static_cast<std::uint32_t>(faces[f][k]);
            if (inward) std::swap(v[1], v[3]);
            indices.insert(indices.end(), {v[0], v[1], v[2], v[0], v[2], v[3]});
        }
    }
    // A square sheet (open: seen from both sides).
    void sheet(float x) {
        const auto base = static_cast<std::uint32_t>(positions.size() / 3);
        positions.insert(positions.end(), {x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0});
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
};

TEST(ClosedSurfaces, OnlyClosedOutwardSurfacesAreCulledAndEveryTriangleStays) {
    struct Case {
        std::string name;
        Mesh mesh;
        std::size_t closedTriangles;
    };
    std::vector<Case> cases;
    cases.push_back({"a cube", {}, 12});
    cases.back().mesh.cube(0);
    cases.push_back({"a cube with seams at its edges", {}, 12});
    cases.back().mesh.cube(0, true);
    cases.push_back({"a cube without its lid", {}, 0});
    cases.back().mesh.cube(0, false, 3);
    cases.push_back({"a cube wound inwards", {}, 0});
    cases.back().mesh.cube(0, false, -1, true);
    cases.push_back({"a sheet", {}, 0});
    cases.back().mesh.sheet(0);
    cases.push_back({"a sheet, a cube and an open cube", {}, 12});
    cases.back().mesh.sheet(-2);
    cases.back().mesh.cube(0);
    cases.back().mesh.cube(3, false, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CullableSplit split = splitClosed(c.mesh.positions, c.mesh.indices);
        EXPECT_EQ(split.closedCount, 3 * c.closedTriangles);
        ASSERT_EQ(split.indices.size(), c.mesh.indices.size());
        // The same triangles, each in its own winding.
        std::multiset<std::vector<std::uint32_t>> before, after;
        for (std::size_t t = 0; t < c.mesh.indices.size(); t += 3) {
            before.insert({c.mesh.indices[t], c.mesh.indices[t + 1], c.mesh.indices[t + 2]});
            after.insert({split.indices[t], split.indices[t + 1], split.indices[t + 2]});
        }
        EXPECT_EQ(before, after);
    }
}

TEST(ClosedSurfaces, IndicesPastTheVerticesCullNothing) {
    Mesh mesh;
    mesh.cube(0);
    mesh.indices[4] = 99;
    const CullableSplit split = splitClosed(mesh.positions, mesh.indices);
    EXPECT_EQ(split.closedCount, 0u);
    EXPECT_EQ(split.indices, mesh.indices);
}

}  // namespace
}  // namespace lumora::scenerunner::render
