#pragma once

// A character's figure as the renderer draws it: a tree of nodes (the skin's
// joints among them, bound to the rig's joints by name), triangle meshes with
// flat materials skinned to those nodes, and morph targets bound to the face
// channels. Read from a glTF file or built in code; free of Qt and GL, so the
// loader, the generator and the drawing share it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::scenerunner::model {

// Column-major 4×4, as glTF stores matrices.
using Matrix = std::array<float, 16>;
inline constexpr Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Node {
    std::string name;
    int parent = -1;    // an index into Model::nodes, always below this node's own
    int rigJoint = -1;  // the rig joint that drives it, -1 for none
    // The rest transform, local to the parent.
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w
    std::array<float, 3> scale{1, 1, 1};
};

struct Material {
    std::array<float, 4> baseColor{1, 1, 1, 1};  // linear RGBA
    bool outlined = true;                        // drawn with the figure's outline
};

struct MorphTarget {
    std::string name;
    int faceChannel = -1;          // the face channel that weighs it, -1 for none
    std::vector<float> positions;  // deltas, 3 per vertex
    std::vector<float> normals;    // deltas, 3 per vertex, or empty
};

struct Primitive {
    std::vector<float> positions;         // 3 per vertex, in the space of `node` (unskinned) or the bind pose
    std::vector<float> normals;           // 3 per vertex
    std::vector<std::uint32_t> indices;   // triangles, each below the vertex count
    // Skinning: four joints and weights per vertex; the joints index `skin`.
    std::vector<std::uint16_t> joints;
    std::vector<float> weights;
    std::vector<MorphTarget> targets;
    std::vector<float> defaultWeights;  // one per target
    Material material;
    int node = -1;  // unskinned: the node that places it
    int skin = -1;  // skinned: an index into Model::skins
    std::size_t vertexCount() const { return positions.size() / 3; }
};

struct Skin {
    std::vector<int> joints;            // indices into Model::nodes
    std::vector<Matrix> inverseBinds;  // one per joint
};

struct Model {
    std::vector<Node> nodes;  // parents first
    std::vector<Skin> skins;
    std::vector<Primitive> primitives;
    // Bounds of the rest pose in model space, for framing the camera.
    std::array<float, 3> boundsMin{0, 0, 0};
    std::array<float, 3> boundsMax{0, 0, 0};
};

}  // namespace lumora::scenerunner::model
