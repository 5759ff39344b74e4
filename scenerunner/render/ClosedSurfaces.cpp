#include "ClosedSurfaces.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>

namespace lumora::scenerunner::render {

namespace {

// A vertex's position as its bits: seams repeat a position with another normal.
using Point = std::array<std::uint32_t, 3>;

struct PointHash {
    std::size_t operator()(const Point& p) const noexcept {
        return (std::size_t(p[0]) * 73856093u) ^ (std::size_t(p[1]) * 19349663u) ^ (std::size_t(p[2]) * 83492791u);
    }
};

struct Components {
    std::vector<std::size_t> parent;
    explicit Components(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
    std::size_t find(std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

}  // namespace

CullableSplit splitClosed(std::span<const float> positions, std::span<const std::uint32_t> indices) {
    CullableSplit split;
    const std::size_t vertices = positions.size() / 3, triangles = indices.size() / 3;
    if (triangles == 0 || std::any_of(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(3 * triangles),
                                      [&](std::uint32_t i) { return i >= vertices; })) {
        split.indices.assign(indices.begin(), indices.end());
        return split;
    }
    // One id per distinct position.
    std::vector<std::uint32_t> welded(vertices);
    std::unordered_map<Point, std::uint32_t, PointHash> ids;
    for (std::size_t v = 0; v < vertices; ++v) {
        Point p;
        for (int c = 0; c < 3; ++c) {
            float f = positions[3 * v + static_cast<std::size_t>(c)];
            if (f == 0) f = 0;  // -0 and 0 are one place
            std::memcpy(&p[static_cast<std::size_t>(c)], &f, sizeof f);
        }
        welded[v] = ids.emplace(p, static_cast<std::uint32_t>(ids.size())).first->second;
    }
    // Directed edges: how often each runs, and the triangle that last ran it.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<int, std::size_t>> edges;
    std::vector<bool> open(triangles, false);
    const auto corners = [&](std::size_t t) {
        return std::array<std::uint32_t, 3>{welded[indices[3 * t]], welded[indices[3 * t + 1]], welded[indices[3 * t + 2]]};
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto [a, b, c] = corners(t);
        if (a == b || b == c || c == a) {
            open[t] = true;  // no area: nothing to cull
            continue;
        }
        for (const auto& e : {std::pair(a, b), std::pair(b, c), std::pair(c, a)}) {
            auto& entry = edges[e];
            ++entry.first;
            entry.second = t;
        }
    }
    // A triangle is on an open surface when one of its edges has no single
    // partner running it the other way (a border, or more than two faces on it).
    Components components(triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        if (open[t]) continue;
        const auto [a, b, c] = corners(t);
        for (const auto& e : {std::pair(a, b), std::pair(b, c), std::pair(c, a)}) {
            const auto here = edges.find(e), reverse = edges.find({e.second, e.first});
            if (here->second.first != 1 || reverse == edges.end() || reverse->second.first != 1) {
                open[t] = true;
                continue;
            }
            components.join(t, reverse->second.second);
        }
    }
    // A component is closed when none of its triangles has an open edge and
    // its signed volume is positive.
    std::vector<bool> componentOpen(triangles, false);
    std::vector<double> volume(triangles, 0);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t root = components.find(t);
        if (open[t]) componentOpen[root] = true;
        const float* p[3];
        for (int k = 0; k < 3; ++k) p[k] = &positions[3 * std::size_t(indices[3 * t + static_cast<std::size_t>(k)])];
        // a · (b × c)
        volume[root] += double(p[0][0]) * (double(p[1][1]) * p[2][2] - double(p[1][2]) * p[2][1]) +
                        double(p[0][1]) * (double(p[1][2]) * p[2][0] - double(p[1][0]) * p[2][2]) +
                        double(p[0][2]) * (double(p[1][0]) * p[2][1] - double(p[1][1]) * p[2][0]);
    }
    std::vector<std::uint32_t> rest;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t root = components.find(t);
        auto& into = !componentOpen[root] && volume[root] > 0 ? split.indices : rest;
        into.insert(into.end(), indices.begin() + static_cast<std::ptrdiff_t>(3 * t),
                    indices.begin() + static_cast<std::ptrdiff_t>(3 * t + 3));
    }
    split.closedCount = split.indices.size();
    split.indices.insert(split.indices.end(), rest.begin(), rest.end());
    // A stray index past the last triangle stays where it was.
    split.indices.insert(split.indices.end(), indices.begin() + static_cast<std::ptrdiff_t>(3 * triangles), indices.end());
    return split;
}

}  // namespace lumora::scenerunner::render
