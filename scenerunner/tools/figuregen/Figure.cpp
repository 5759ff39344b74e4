/*
 * Assembles a whole figure from a Look. The rig's rest pose becomes the nodes and the skin,
 * buildBody and buildFace add primitives to the same model, and merged then joins those that can
 * share a draw. The order matters: normals are computed between the two build steps, so they cover
 * the body's primitives, while the face's keep what buildFace gives them. The bounds come last,
 * over the merged positions.
 */
#include "Figure.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace lumora::scenerunner::figuregen {

namespace {

// Appends `from` to `into` (same material; the same targets, or none on both).
void append(model::Primitive& into, const model::Primitive& from) {
    // Must be read before the inserts below: it shifts the indices of `from` past the vertices
    // already here, so with 100 of them the triangle 0, 1, 2 becomes 100, 101, 102.
    const auto base = static_cast<std::uint32_t>(into.vertexCount());
    into.positions.insert(into.positions.end(), from.positions.begin(), from.positions.end());
    into.normals.insert(into.normals.end(), from.normals.begin(), from.normals.end());
    into.joints.insert(into.joints.end(), from.joints.begin(), from.joints.end());
    into.weights.insert(into.weights.end(), from.weights.begin(), from.weights.end());
    for (const std::uint32_t i : from.indices) into.indices.push_back(base + i);
    for (std::size_t t = 0; t < into.targets.size(); ++t)
        into.targets[t].positions.insert(into.targets[t].positions.end(), from.targets[t].positions.begin(),
                                         from.targets[t].positions.end());
}

// One primitive per material and kind (with targets or without): fewer draws.
std::vector<model::Primitive> merged(std::vector<model::Primitive> primitives) {
    std::vector<model::Primitive> out;
    // Holds places in `out` rather than pointers, since `out` may reallocate as it grows.
    std::map<std::tuple<std::array<float, 4>, bool, bool>, std::size_t> byKey;
    for (model::Primitive& p : primitives) {
        const auto key = std::make_tuple(p.material.baseColor, p.material.outlined, p.targets.empty());
        const auto found = byKey.find(key);
        if (found == byKey.end()) {
            byKey.emplace(key, out.size());
            out.push_back(std::move(p));
        } else {
            append(out[found->second], p);
        }
    }
    return out;
}

}  // namespace

model::Model buildFigure(const Look& look) {
    model::Model model;
    const Skeleton& rest = Skeleton::rest();
    const auto& parents = rig::parents();
    const std::vector<float>& frame = rig::restFrame();
    model::Skin skin;
    for (std::size_t j = 0; j < rig::jointCount; ++j) {
        model::Node node;
        node.name = std::string(rig::jointNames[j]);
        node.parent = parents[j];
        node.rigJoint = static_cast<int>(j);
        node.translation = {frame[3 * j], frame[3 * j + 1], frame[3 * j + 2]};
        model.nodes.push_back(node);
        // Node, joint and skin slot share the number j, so joint numbers stored in the vertices
        // fit the skin unchanged.
        skin.joints.push_back(static_cast<int>(j));
        // The rest pose has no rotations: binding undoes the joint's place.
        model::Matrix inverse = model::identity;
        // Elements 12 to 14 are the translation of a column-major matrix. A joint resting at y 1.2
        // gets -1.2, so a vertex at y 1.5 lies at 0.3 from it.
        inverse[12] = -rest.at[j].x;
        inverse[13] = -rest.at[j].y;
        inverse[14] = -rest.at[j].z;
        skin.inverseBinds.push_back(inverse);
    }
    model.skins.push_back(std::move(skin));

    buildBody(model, look);
    for (std::size_t p = 0; p < model.primitives.size(); ++p) computeNormals(model.primitives[p]);
    buildFace(model, look);
    model.primitives = merged(std::move(model.primitives));

    // Inside out to start with, so the first vertex replaces both ends; morph targets aren't
    // counted.
    model.boundsMin = {1e9f, 1e9f, 1e9f};
    model.boundsMax = {-1e9f, -1e9f, -1e9f};
    for (const model::Primitive& p : model.primitives) {
        for (std::size_t v = 0; v < p.positions.size(); ++v) {
            model.boundsMin[v % 3] = std::min(model.boundsMin[v % 3], p.positions[v]);
            model.boundsMax[v % 3] = std::max(model.boundsMax[v % 3], p.positions[v]);
        }
    }
    return model;
}

}  // namespace lumora::scenerunner::figuregen
