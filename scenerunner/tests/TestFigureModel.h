#pragma once

// A small character built in code for the renderer's tests and benchmarks:
// a body, a head and two arms held out sideways, boxes skinned each to one
// rig joint, and a mouth with two face shapes (jawOpen lowers its lower edge,
// mouthSmileLeft raises its left end). Seen from the front the character's
// left is on the right of the picture.

#include <array>
#include <cmath>

#include "scenerunner/model/Model.h"
#include "scenerunner/rig/Names.h"

namespace lumora::scenerunner::testfigure {

struct Box {
    std::array<float, 3> low, high;
};

inline constexpr Box body{{-0.2f, 0.1f, -0.12f}, {0.2f, 1.45f, 0.12f}};
inline constexpr Box head{{-0.16f, 1.48f, -0.14f}, {0.16f, 1.8f, 0.14f}};
inline constexpr Box rightArm{{-0.8f, 1.27f, -0.05f}, {-0.2f, 1.37f, 0.05f}};
inline constexpr Box leftArm{{0.2f, 1.27f, -0.05f}, {0.8f, 1.37f, 0.05f}};
inline constexpr Box mouth{{-0.07f, 1.56f, 0.14f}, {0.07f, 1.6f, 0.17f}};
inline constexpr float jawDrop = 0.06f;
inline constexpr float smileLift = 0.04f;
// Where the shoulders are: each arm turns about its own.
inline constexpr std::array<float, 3> rightShoulder{-0.2f, 1.32f, 0};
inline constexpr std::array<float, 3> leftShoulder{0.2f, 1.32f, 0};

// Eight corners, each with the normal pointing out of it, so the outline's
// hull closes around the corners.
inline model::Primitive box(const Box& b, std::uint16_t joint, std::array<float, 4> colour) {
    model::Primitive p;
    for (int corner = 0; corner < 8; ++corner) {
        const float sx = corner & 1 ? 1.0f : -1.0f, sy = corner & 2 ? 1.0f : -1.0f, sz = corner & 4 ? 1.0f : -1.0f;
        p.positions.insert(p.positions.end(), {corner & 1 ? b.high[0] : b.low[0], corner & 2 ? b.high[1] : b.low[1],
                                               corner & 4 ? b.high[2] : b.low[2]});
        const float n = 1 / std::sqrt(3.0f);
        p.normals.insert(p.normals.end(), {sx * n, sy * n, sz * n});
        p.joints.insert(p.joints.end(), {joint, 0, 0, 0});
        p.weights.insert(p.weights.end(), {1, 0, 0, 0});
    }
    // Counter-clockwise seen from outside.
    p.indices = {0, 2, 3, 0, 3, 1,   4, 5, 7, 4, 7, 6,   0, 4, 6, 0, 6, 2,
                 1, 3, 7, 1, 7, 5,   0, 1, 5, 0, 5, 4,   2, 6, 7, 2, 7, 3};
    p.material.baseColor = colour;
    p.skin = 0;
    return p;
}

inline model::Model model() {
    model::Model m;
    const auto node = [&](const char* name, int parent, std::array<float, 3> at) {
        model::Node n;
        n.name = name;
        n.parent = parent;
        n.rigJoint = static_cast<int>(*rig::jointNamed(name));
        n.translation = at;
        m.nodes.push_back(n);
    };
    node("hips", -1, {0, 0.9f, 0});
    node("head", 0, {0, 0.58f, 0});
    node("rightUpperArm", 0, {rightShoulder[0], rightShoulder[1] - 0.9f, 0});
    node("leftUpperArm", 0, {leftShoulder[0], leftShoulder[1] - 0.9f, 0});
    model::Skin skin;
    const std::array<std::array<float, 3>, 4> rest = {{{0, 0.9f, 0}, {0, 1.48f, 0}, rightShoulder, leftShoulder}};
    for (int j = 0; j < 4; ++j) {
        skin.joints.push_back(j);
        model::Matrix inverse = model::identity;
        inverse[12] = -rest[static_cast<std::size_t>(j)][0];
        inverse[13] = -rest[static_cast<std::size_t>(j)][1];
        inverse[14] = -rest[static_cast<std::size_t>(j)][2];
        skin.inverseBinds.push_back(inverse);
    }
    m.skins.push_back(skin);
    m.primitives.push_back(box(body, 0, {0.15f, 0.35f, 0.8f, 1}));
    m.primitives.push_back(box(head, 1, {0.9f, 0.65f, 0.5f, 1}));
    m.primitives.push_back(box(rightArm, 2, {0.15f, 0.35f, 0.8f, 1}));
    m.primitives.push_back(box(leftArm, 3, {0.15f, 0.35f, 0.8f, 1}));
    model::Primitive lips = box(mouth, 1, {0.5f, 0.02f, 0.05f, 1});
    lips.material.outlined = false;
    model::MorphTarget jaw{"jawOpen", static_cast<int>(*rig::faceChannelNamed("jawOpen")), {}, {}};
    model::MorphTarget smile{"mouthSmileLeft", static_cast<int>(*rig::faceChannelNamed("mouthSmileLeft")), {}, {}};
    jaw.positions.assign(lips.positions.size(), 0.0f);
    smile.positions.assign(lips.positions.size(), 0.0f);
    for (int corner = 0; corner < 8; ++corner) {
        if (!(corner & 2)) jaw.positions[3 * corner + 1] = -jawDrop;
        if (corner & 1) smile.positions[3 * corner + 1] = smileLift;
    }
    lips.targets = {jaw, smile};
    m.primitives.push_back(lips);
    m.boundsMin = {-0.8f, 0.1f, -0.14f};
    m.boundsMax = {0.8f, 1.8f, 0.17f};
    return m;
}

// The same with a head of a stylised character's weight: a sphere of about
// 8,000 triangles round the box, with all 52 face shapes, each moving its own
// band of the sphere.
inline model::Model detailedModel() {
    model::Model m = model();
    model::Primitive sphere;
    constexpr int rings = 64, segments = 64;
    constexpr float radius = 0.27f, centreY = 1.64f;  // round about the box
    for (int r = 0; r <= rings; ++r) {
        const float polar = static_cast<float>(M_PI) * static_cast<float>(r) / rings;
        for (int s = 0; s <= segments; ++s) {
            const float around = 2 * static_cast<float>(M_PI) * static_cast<float>(s) / segments;
            const float nx = std::sin(polar) * std::cos(around), ny = std::cos(polar), nz = std::sin(polar) * std::sin(around);
            sphere.positions.insert(sphere.positions.end(), {radius * nx, centreY + radius * ny, radius * nz});
            sphere.normals.insert(sphere.normals.end(), {nx, ny, nz});
            sphere.joints.insert(sphere.joints.end(), {1, 0, 0, 0});
            sphere.weights.insert(sphere.weights.end(), {1, 0, 0, 0});
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const auto a = static_cast<std::uint32_t>(r * (segments + 1) + s), b = a + segments + 1;
            sphere.indices.insert(sphere.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
    const std::size_t vertices = sphere.vertexCount();
    for (std::size_t c = 0; c < rig::faceFloats; ++c) {
        model::MorphTarget target{std::string(rig::faceChannelNames[c]), static_cast<int>(c), std::vector<float>(3 * vertices, 0.0f), {}};
        for (std::size_t v = c * vertices / rig::faceFloats; v < (c + 1) * vertices / rig::faceFloats; ++v) target.positions[3 * v + 2] = 0.01f;
        sphere.targets.push_back(std::move(target));
    }
    sphere.material.baseColor = {0.9f, 0.65f, 0.5f, 1};
    sphere.skin = 0;
    m.primitives.push_back(std::move(sphere));
    return m;
}

}  // namespace lumora::scenerunner::testfigure
