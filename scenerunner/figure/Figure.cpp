/*
 * Prepares a loaded model for drawing and then moves it. The constructor works out what stays
 * fixed: rest matrices, skin offsets, the rig's rest joints, sparse morph targets and bounds.
 * After that pose() rewrites the node and skin matrices and morph() the blended vertices; neither
 * reads what the other writes, so their order is free. The constructor indexes by the model's own
 * numbers without checking them, so a model has to pass fault() first. Parents stand before their
 * children in the node list, which lets single forward passes do all the matrix work.
 */
#include "Figure.h"

#include <QQuaternion>
#include <QVector3D>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora::scenerunner::figure {

namespace {

// NaN and both infinities fail. An empty list passes, which lets the optional normals and default
// weights go through the same test.
bool finite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

template <std::size_t N>
bool finite(const std::array<float, N>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

QMatrix4x4 localTransform(const model::Node& node) {
    QMatrix4x4 m;
    m.translate(node.translation[0], node.translation[1], node.translation[2]);
    // The model keeps a rotation as x, y, z, w while QQuaternion takes w first, hence index 3 in
    // front. Normalizing keeps a rotation that is slightly off unit length from scaling the node.
    m.rotate(QQuaternion(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]).normalized());
    m.scale(node.scale[0], node.scale[1], node.scale[2]);
    return m;
}

QMatrix4x4 fromColumns(const model::Matrix& columns) {
    QMatrix4x4 m;
    std::copy(columns.begin(), columns.end(), m.data());  // QMatrix4x4 keeps its values by column too
    return m;
}

// Smooth normals, weighed by the triangles' areas, for a model that has none.
std::vector<float> measuredNormals(const model::Primitive& primitive) {
    const auto& p = primitive.positions;
    std::vector<float> normals(p.size(), 0.0f);
    for (std::size_t i = 0; i + 2 < primitive.indices.size(); i += 3) {
        const std::uint32_t a = primitive.indices[i], b = primitive.indices[i + 1], c = primitive.indices[i + 2];
        const QVector3D va(p[3 * a], p[3 * a + 1], p[3 * a + 2]), vb(p[3 * b], p[3 * b + 1], p[3 * b + 2]),
            vc(p[3 * c], p[3 * c + 1], p[3 * c + 2]);
        // The cross product is twice as long as the triangle's area, so adding it unscaled gives
        // the weighing: edges of 1 and 2 at a right angle add a vector of length 2, edges of 2 and
        // 4 one of length 8. The sums are returned at that length, not as unit vectors, and a
        // vertex in no triangle keeps zero.
        const QVector3D n = QVector3D::crossProduct(vb - va, vc - va);
        for (const std::uint32_t v : {a, b, c})
            for (int k = 0; k < 3; ++k) normals[3 * v + k] += n[k];
    }
    return normals;
}

}  // namespace

// Returns the first fault found, worded for a log, or nothing when the model can be used. Nodes
// are checked before skins and skins before primitives, and list lengths before the values that
// later code reads by index.
std::optional<std::string> Figure::fault(const model::Model& model) {
    if (model.nodes.size() > maxNodes) return "more than " + std::to_string(maxNodes) + " nodes";
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        const auto& node = model.nodes[n];
        // A parent must have a lower index than its child: node 3 may hang from node 2 or from -1,
        // not from 3 or 5. This excludes cycles and means a parent's matrix is ready when the
        // child's is computed.
        if (node.parent < -1 || node.parent >= static_cast<int>(n)) return "node " + std::to_string(n) + " has a parent out of order";
        if (node.rigJoint < -1 || node.rigJoint >= static_cast<int>(rig::jointCount))
            return "node " + std::to_string(n) + " names a rig joint out of range";
        if (!finite(node.translation) || !finite(node.rotation) || !finite(node.scale))
            return "node " + std::to_string(n) + " has a transform that is not finite";
    }
    for (std::size_t s = 0; s < model.skins.size(); ++s) {
        const auto& skin = model.skins[s];
        if (skin.joints.size() > maxSkinJoints) return "skin " + std::to_string(s) + " has more than " + std::to_string(maxSkinJoints) + " joints";
        // pose() pairs joint k with inverse bind k, so the two lists must match in length.
        if (skin.inverseBinds.size() != skin.joints.size()) return "skin " + std::to_string(s) + " has an inverse bind per joint missing";
        for (const int joint : skin.joints)
            if (joint < 0 || joint >= static_cast<int>(model.nodes.size())) return "skin " + std::to_string(s) + " names a node out of range";
        for (const auto& bind : skin.inverseBinds)
            if (!finite(bind)) return "skin " + std::to_string(s) + " has an inverse bind that is not finite";
    }
    for (std::size_t p = 0; p < model.primitives.size(); ++p) {
        const auto& primitive = model.primitives[p];
        const std::string which = "primitive " + std::to_string(p);
        const std::size_t vertices = primitive.vertexCount();
        if (primitive.positions.size() % 3 != 0) return which + " has positions of the wrong length";
        if (vertices > maxVertices) return which + " has more than " + std::to_string(maxVertices) + " vertices";
        if (!primitive.normals.empty() && primitive.normals.size() != primitive.positions.size())
            return which + " has normals of the wrong length";
        if (!finite(primitive.positions) || !finite(primitive.normals)) return which + " has vertices that are not finite";
        if (primitive.indices.size() % 3 != 0 || primitive.indices.size() > maxIndices) return which + " has indices of the wrong length";
        // With no vertices at all, any index fails here.
        for (const std::uint32_t index : primitive.indices)
            if (index >= vertices) return which + " has an index out of range";
        if (primitive.skin >= 0) {
            if (primitive.skin >= static_cast<int>(model.skins.size())) return which + " names a skin out of range";
            // Four joints and four weights belong to each vertex, so 10 vertices need 40 of both.
            if (primitive.joints.size() != 4 * vertices || primitive.weights.size() != 4 * vertices)
                return which + " has skin joints or weights of the wrong length";
            const std::size_t joints = model.skins[static_cast<std::size_t>(primitive.skin)].joints.size();
            // These numbers count within the skin's own joint list, not the model's nodes: a skin
            // of 3 joints allows 0 to 2.
            for (const std::uint16_t joint : primitive.joints)
                if (joint >= joints) return which + " has a skin joint out of range";
            if (!finite(primitive.weights)) return which + " has skin weights that are not finite";
        } else if (primitive.skin != -1 || primitive.node < -1 || primitive.node >= static_cast<int>(model.nodes.size())) {
            // An unskinned primitive must carry exactly -1 as its skin; -2 is refused. Node -1 is
            // allowed and places the primitive without a node's transform.
            return which + " names a node or skin out of range";
        }
        if (primitive.targets.size() > maxTargets) return which + " has more than " + std::to_string(maxTargets) + " morph targets";
        if (!primitive.defaultWeights.empty() && primitive.defaultWeights.size() != primitive.targets.size())
            return which + " has default weights of the wrong length";
        if (!finite(primitive.defaultWeights)) return which + " has default weights that are not finite";
        for (const auto& target : primitive.targets) {
            if (target.positions.size() != primitive.positions.size() ||
                (!target.normals.empty() && target.normals.size() != primitive.positions.size()))
                return which + " has a morph target of the wrong length";
            // Channel -1 marks a target the face does not drive; morph() then takes its default
            // weight. Other values index the face array directly, so the upper bound matters.
            if (target.faceChannel < -1 || target.faceChannel >= static_cast<int>(rig::faceFloats))
                return which + " has a morph target bound to a face channel out of range";
            if (!finite(target.positions) || !finite(target.normals)) return which + " has a morph target that is not finite";
        }
        if (!finite(primitive.material.baseColor)) return which + " has a colour that is not finite";
    }
    return std::nullopt;
}

Figure::Figure(model::Model model) : model_(std::move(model)) {
    const std::size_t nodes = model_.nodes.size();
    rest_.resize(nodes);
    world_.resize(nodes);
    for (std::size_t n = 0; n < nodes; ++n) {
        const int parent = model_.nodes[n].parent;
        // Reads the parent's finished rest matrix, which relies on the parent-first order. A root
        // starts from identity.
        rest_[n] = (parent >= 0 ? rest_[static_cast<std::size_t>(parent)] : QMatrix4x4()) * localTransform(model_.nodes[n]);
    }
    world_ = rest_;
    // Running totals give each skin its first slot in joints_. Skins of 3 and 5 joints give
    // offsets 0, 3, 8, so joint 2 of the second skin sits in slot 5, and the last entry is the
    // total size.
    skinOffsets_.push_back(0);
    for (const auto& skin : model_.skins) skinOffsets_.push_back(skinOffsets_.back() + skin.joints.size());
    joints_.assign(skinOffsets_.back(), QMatrix4x4());
    // The rig's joints at rest are kept so that pose() can measure how far a joint has moved,
    // instead of using its position outright.
    const rig::Pose rest = rig::solve(rig::restFrame(), {});
    rigRest_ = rest.joints;

    blended_.resize(model_.primitives.size());
    for (std::size_t p = 0; p < model_.primitives.size(); ++p) {
        auto& primitive = model_.primitives[p];
        // Has to come before the copy into the blended arrays below. From here on normals are as
        // long as positions, which morph() counts on when it adds normal deltas.
        if (primitive.normals.empty()) primitive.normals = measuredNormals(primitive);
        Blended& blended = blended_[p];
        blended.positions = primitive.positions;
        blended.normals = primitive.normals;
        // NaN equals nothing, itself included, so the first morph() finds different weights even
        // if they are all zero, and reports every primitive that has targets.
        blended.weights.assign(primitive.targets.size(), std::numeric_limits<float>::quiet_NaN());
        for (auto& target : primitive.targets) {
            SparseTarget sparse;
            for (std::uint32_t v = 0; v < primitive.vertexCount(); ++v) {
                const float* dp = &target.positions[3 * v];
                const float* dn = target.normals.empty() ? nullptr : &target.normals[3 * v];
                // The test is for exact zero, and a vertex whose normal alone changes is kept too.
                // If a target moves vertices 5 and 9, it stores those two indices and six position
                // floats.
                const bool moves = dp[0] != 0 || dp[1] != 0 || dp[2] != 0 || (dn && (dn[0] != 0 || dn[1] != 0 || dn[2] != 0));
                if (!moves) continue;
                sparse.vertices.push_back(v);
                sparse.positions.insert(sparse.positions.end(), dp, dp + 3);
                if (!target.normals.empty()) sparse.normals.insert(sparse.normals.end(), dn, dn + 3);
            }
            // Pushed even when no vertex moves, so target t has the same index here and in the
            // model.
            blended.targets.push_back(std::move(sparse));
            // Kept sparse only: the dense deltas would double the model's memory.
            target.positions = {};
            // The targets in model_ keep their count and face channels but no deltas, so blending
            // must read the sparse copies.
            target.normals = {};
        }
    }

    boundsMin_ = model_.boundsMin;
    boundsMax_ = model_.boundsMax;
    // Equal corners count as bounds not given, and the box is then measured from the vertices at
    // rest.
    if (boundsMin_ == boundsMax_) {
        QVector3D low(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
        QVector3D high = -low;
        for (const auto& primitive : model_.primitives) {
            // Only an unskinned primitive is placed by its node; a skinned one is measured with
            // its positions as they stand.
            const QMatrix4x4 place = primitive.skin < 0 && primitive.node >= 0 ? rest_[static_cast<std::size_t>(primitive.node)] : QMatrix4x4();
            for (std::size_t v = 0; v < primitive.vertexCount(); ++v) {
                const QVector3D at = place.map(QVector3D(primitive.positions[3 * v], primitive.positions[3 * v + 1], primitive.positions[3 * v + 2]));
                for (int k = 0; k < 3; ++k) {
                    low[k] = std::min(low[k], at[k]);
                    high[k] = std::max(high[k], at[k]);
                }
            }
        }
        // Without a single vertex low stays above high, and the model's own bounds are left alone.
        if (low.x() <= high.x()) {
            boundsMin_ = {low.x(), low.y(), low.z()};
            boundsMax_ = {high.x(), high.y(), high.z()};
        }
    }
}

// Sets every node's world matrix from the rig, then the skin matrices. It starts from the rest
// data each time, so one pose leaves nothing behind for the next.
void Figure::pose(const rig::Pose& pose) {
    // Whether a bound node lies above this one: then it hangs from its parent.
    std::vector<char> anchored(model_.nodes.size(), 0);
    for (std::size_t n = 0; n < model_.nodes.size(); ++n) {
        const model::Node& node = model_.nodes[n];
        const int parent = node.parent;
        const QMatrix4x4 parentWorld = parent >= 0 ? world_[static_cast<std::size_t>(parent)] : QMatrix4x4();
        if (parent >= 0) {
            const auto p = static_cast<std::size_t>(parent);
            // The mark passes down through unbound nodes: with a bound hip, an unbound helper and
            // a bound knee, the knee is anchored as well.
            anchored[n] = anchored[p] || model_.nodes[p].rigJoint >= 0;
        }
        if (node.rigJoint < 0) {
            world_[n] = parentWorld * localTransform(node);
            continue;
        }
        const auto j = static_cast<std::size_t>(node.rigJoint);
        QVector3D at;
        if (anchored[n]) {
            // The offset from the parent is the model's own, so limbs keep the model's lengths
            // even where the rig's proportions differ.
            at = parentWorld.map(QVector3D(node.translation[0], node.translation[1], node.translation[2]));
        } else {
            // The topmost bound node takes over only the rig joint's movement. If the joint sinks
            // from height 1.0 to 0.9, a node resting at 1.2 goes to 1.1.
            const rig::Vec3 moved{pose.joints[j].x - rigRest_[j].x, pose.joints[j].y - rigRest_[j].y, pose.joints[j].z - rigRest_[j].z};
            at = rest_[n].column(3).toVector3D() + QVector3D(moved.x, moved.y, moved.z);
        }
        QMatrix4x4 linear = rest_[n];
        // Leaves only the rest rotation and scale. With the rest position still in, it would be
        // turned and added on top of the new position.
        linear.setColumn(3, QVector4D(0, 0, 0, 1));
        const rig::Quat& q = pose.rotations[j];
        QMatrix4x4 placed;
        placed.translate(at);
        placed.rotate(QQuaternion(q.w, q.x, q.y, q.z).normalized());
        // The rig's rotation is applied over the node's rest orientation in the figure's axes, so
        // an identity rotation gives the rest orientation back. The parent's turn is not
        // multiplied in, because pose.rotations is read as the joint's whole rotation.
        world_[n] = placed * linear;
    }
    // Runs after all nodes are placed, since a skin may name any of them. The inverse bind acts
    // first, taking a vertex into the joint's space, and the world matrix then carries it to the
    // posed place.
    for (std::size_t s = 0; s < model_.skins.size(); ++s) {
        const auto& skin = model_.skins[s];
        for (std::size_t k = 0; k < skin.joints.size(); ++k)
            joints_[skinOffsets_[s] + k] = world_[static_cast<std::size_t>(skin.joints[k])] * fromColumns(skin.inverseBinds[k]);
    }
}

// Returns the indices of the primitives blended anew by this call; those without targets are never
// among them.
std::vector<std::size_t> Figure::morph(const std::array<float, rig::faceFloats>& face) {
    std::vector<std::size_t> changed;
    for (std::size_t p = 0; p < model_.primitives.size(); ++p) {
        const model::Primitive& primitive = model_.primitives[p];
        Blended& blended = blended_[p];
        if (blended.targets.empty()) continue;
        std::vector<float> weights(primitive.targets.size(), 0.0f);
        for (std::size_t t = 0; t < weights.size(); ++t) {
            const int channel = primitive.targets[t].faceChannel;
            if (channel >= 0) {
                // A bound channel wins over the default weight, and its value is used as given,
                // without clamping. An unbound target without defaults stays at 0.
                weights[t] = face[static_cast<std::size_t>(channel)];
            } else if (!primitive.defaultWeights.empty()) {
                weights[t] = primitive.defaultWeights[t];
            }
        }
        if (weights == blended.weights) continue;
        blended.weights = weights;
        // Starts again from the unmorphed vertices; adding to the last blend would pile up deltas
        // from call to call.
        blended.positions = primitive.positions;
        blended.normals = primitive.normals;
        for (std::size_t t = 0; t < weights.size(); ++t) {
            const float w = weights[t];
            if (w == 0) continue;
            const SparseTarget& target = blended.targets[t];
            for (std::size_t i = 0; i < target.vertices.size(); ++i) {
                const std::size_t v = target.vertices[i];
                for (int k = 0; k < 3; ++k) {
                    // Here i counts the stored vertices and v is the vertex in the mesh. Targets
                    // add up: weights of 0.5 and 1 on deltas of 0.02 and 0.01 move a shared vertex
                    // by 0.02.
                    blended.positions[3 * v + k] += w * target.positions[3 * i + k];
                    if (!target.normals.empty()) blended.normals[3 * v + k] += w * target.normals[3 * i + k];
                }
            }
        }
        changed.push_back(p);
    }
    return changed;
}

}  // namespace lumora::scenerunner::figure
