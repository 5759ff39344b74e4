#pragma once

// A character's model readied to be posed: checked once, its morph targets
// kept sparse (a face shape moves a few hundred vertices of thousands), then
// per frame the node transforms the rig's pose gives and the vertices the
// face weights give. Free of GL, so what the figure does is testable alone.

#include <QMatrix4x4>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "scenerunner/model/Model.h"
#include "scenerunner/rig/Rig.h"

namespace lumora::scenerunner::figure {

// What a model may hold at most; beyond, it is refused as absurd.
inline constexpr std::size_t maxVertices = 1 << 20;
inline constexpr std::size_t maxIndices = 3 << 21;
inline constexpr std::size_t maxNodes = 1024;
inline constexpr std::size_t maxSkinJoints = 256;
inline constexpr std::size_t maxTargets = 128;

class Figure {
public:
    // Why the model cannot be drawn (sizes that disagree, indices out of
    // range, absurd counts), or nothing when it can.
    static std::optional<std::string> fault(const model::Model& model);
    // The model must be free of faults.
    explicit Figure(model::Model model);

    const model::Model& model() const { return model_; }
    // The rest pose's bounds: the model's own, or measured when it has none.
    const std::array<float, 3>& boundsMin() const { return boundsMin_; }
    const std::array<float, 3>& boundsMax() const { return boundsMax_; }

    // Places every node: a node bound to a rig joint turns as that joint
    // turned from rest and keeps its own lengths from its parent; the
    // topmost bound nodes move as the rig's joint moved from rest. Unbound
    // nodes follow their parent.
    void pose(const rig::Pose& pose);
    const std::vector<QMatrix4x4>& nodeWorlds() const { return world_; }
    // Each skin's joint matrices (joint world times inverse bind), one skin
    // after the other; a skin's first is at skinOffset(skin).
    const std::vector<QMatrix4x4>& jointMatrices() const { return joints_; }
    std::size_t skinOffset(int skin) const { return skinOffsets_[static_cast<std::size_t>(skin)]; }
    std::size_t jointMatrixCount() const { return skinOffsets_.back(); }
    // Puts back a joint matrix as it was drawn before, for a move too small
    // to see; the next pose() places it anew. An index out of range is ignored.
    void keepJointMatrix(std::size_t index, const QMatrix4x4& matrix) {
        if (index < joints_.size()) joints_[index] = matrix;
    }

    // Blends the morph targets at these face weights (a target bound to no
    // channel keeps its default weight). Returns the primitives whose
    // vertices changed since the last call.
    std::vector<std::size_t> morph(const std::array<float, rig::faceFloats>& face);
    // A primitive's vertices as last blended.
    const std::vector<float>& positions(std::size_t primitive) const { return blended_[primitive].positions; }
    const std::vector<float>& normals(std::size_t primitive) const { return blended_[primitive].normals; }

private:
    struct SparseTarget {
        std::vector<std::uint32_t> vertices;
        std::vector<float> positions;  // 3 per listed vertex
        std::vector<float> normals;    // 3 per listed vertex, or empty
    };
    struct Blended {
        std::vector<float> positions;
        std::vector<float> normals;
        std::vector<float> weights;  // as last blended
        std::vector<SparseTarget> targets;
    };

    model::Model model_;
    std::array<float, 3> boundsMin_{}, boundsMax_{};
    std::vector<QMatrix4x4> rest_;  // rest world transform per node
    std::vector<QMatrix4x4> world_;
    std::vector<QMatrix4x4> joints_;
    std::vector<std::size_t> skinOffsets_;
    std::vector<Blended> blended_;
    std::array<rig::Vec3, rig::jointCount> rigRest_{};
};

}  // namespace lumora::scenerunner::figure
