#pragma once

// The rest transforms of a model's nodes as matrices: a node's local matrix
// from its translation, rotation and scale, the world matrices of the whole
// tree (parents first), and the way back from a matrix to those three.

#include <array>
#include <span>
#include <vector>

#include "scenerunner/model/Model.h"

namespace lumora::scenerunner::model {

Matrix multiply(const Matrix& a, const Matrix& b);
Matrix localMatrix(const Node& node);
// One per node, each its parent's world times its own local matrix.
std::vector<Matrix> worldMatrices(std::span<const Node> nodes);
std::array<float, 3> transformPoint(const Matrix& m, const std::array<float, 3>& p);
// False for a matrix with a zero scale (no rotation can be read from it).
bool decompose(const Matrix& m, std::array<float, 3>& translation, std::array<float, 4>& rotation, std::array<float, 3>& scale);

}  // namespace lumora::scenerunner::model
