/*
 * Turns a node's translation, rotation and scale into column-major matrices and back. localMatrix
 * builds one node's matrix, worldMatrices chains these down the tree through multiply, and
 * transformPoint carries a point through a finished matrix. decompose goes the other way. No state
 * is kept between calls.
 */
#include "scenerunner/model/Transform.h"

#include <cmath>

namespace lumora::scenerunner::model {

// The product applies b first, then a. Element (row, column) sits at column * 4 + row, so k walks
// a's row and b's column.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
    return out;
}

// Translation times rotation times scale: each rotation column takes its own axis's scale. The
// quaternion is not normalized here, so it must have length 1.
Matrix localMatrix(const Node& node) {
    const auto [x, y, z, w] = node.rotation;
    const auto& s = node.scale;
    const auto& t = node.translation;
    return {(1 - 2 * (y * y + z * z)) * s[0],
            2 * (x * y + z * w) * s[0],
            2 * (x * z - y * w) * s[0],
            0,
            2 * (x * y - z * w) * s[1],
            (1 - 2 * (x * x + z * z)) * s[1],
            2 * (y * z + x * w) * s[1],
            0,
            2 * (x * z + y * w) * s[2],
            2 * (y * z - x * w) * s[2],
            (1 - 2 * (x * x + y * y)) * s[2],
            0,
            t[0],
            t[1],
            t[2],
            1};
}

std::vector<Matrix> worldMatrices(std::span<const Node> nodes) {
    std::vector<Matrix> world(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Matrix local = localMatrix(nodes[i]);
        const int parent = nodes[i].parent;
        // One pass is enough, because a parent below i already has its world matrix. With any
        // other parent value, -1 included, the node counts as a root.
        world[i] = parent >= 0 && static_cast<std::size_t>(parent) < i ? multiply(world[parent], local) : local;
    }
    return world;
}

std::array<float, 3> transformPoint(const Matrix& m, const std::array<float, 3>& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// On false some outputs may already be overwritten, so use none of them.
bool decompose(const Matrix& m, std::array<float, 3>& translation, std::array<float, 4>& rotation, std::array<float, 3>& scale) {
    translation = {m[12], m[13], m[14]};
    float r[3][3];  // r[column][row]
    for (int c = 0; c < 3; ++c) {
        scale[c] = std::sqrt(m[c * 4] * m[c * 4] + m[c * 4 + 1] * m[c * 4 + 1] + m[c * 4 + 2] * m[c * 4 + 2]);
        // The negated comparison also catches NaN.
        if (!(scale[c] > 1e-12f) || !std::isfinite(scale[c])) return false;
    }
    const float determinant =
        m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) + m[8] * (m[1] * m[6] - m[2] * m[5]);
    // A rotation cannot mirror, so a mirroring on any axis is moved to x: scale (1, -1, 1) comes
    // back as (-1, 1, 1) with a half turn about z.
    if (determinant < 0) scale[0] = -scale[0];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r[c][row] = m[c * 4 + row] / scale[c];
    // The rotation matrix's quaternion, from its largest diagonal term.
    const float trace = r[0][0] + r[1][1] + r[2][2];
    float x, y, z, w;
    if (trace > 0) {
        // For a rotation s is 4w and above 2 here, so the divisions stay well away from zero; the
        // other branches do the same with x, y or z.
        const float s = std::sqrt(trace + 1) * 2;
        w = s / 4;
        x = (r[1][2] - r[2][1]) / s;
        y = (r[2][0] - r[0][2]) / s;
        z = (r[0][1] - r[1][0]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const float s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
        w = (r[1][2] - r[2][1]) / s;
        x = s / 4;
        y = (r[1][0] + r[0][1]) / s;
        z = (r[2][0] + r[0][2]) / s;
    } else if (r[1][1] > r[2][2]) {
        const float s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
        w = (r[2][0] - r[0][2]) / s;
        x = (r[1][0] + r[0][1]) / s;
        y = s / 4;
        z = (r[2][1] + r[1][2]) / s;
    } else {
        const float s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
        w = (r[0][1] - r[1][0]) / s;
        x = (r[2][0] + r[0][2]) / s;
        y = (r[2][1] + r[1][2]) / s;
        z = s / 4;
    }
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(length > 0) || !std::isfinite(length)) return false;
    rotation = {x / length, y / length, z / length, w / length};
    return true;
}

}  // namespace lumora::scenerunner::model
