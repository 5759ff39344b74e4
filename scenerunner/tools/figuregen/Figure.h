#pragma once

// A character's figure built in code: the rig's joints as the skin's nodes,
// the body (skin, clothes, hair) and the face with its 52 morph targets.

#include <array>
#include <string_view>

#include "Look.h"
#include "Shapes.h"
#include "scenerunner/model/Model.h"
#include "scenerunner/rig/Names.h"

namespace lumora::scenerunner::figuregen {

// The rig joint of a name the rig has (checked when compiled).
consteval int joint(std::string_view name) {
    const auto j = rig::jointNamed(name);
    if (!j) throw "no such joint";
    return static_cast<int>(*j);
}

// Where the head and its features sit: shared by the body (ears, hair) and
// the face.
struct HeadLayout {
    Vec3 centre;
    Vec3 radii;
    explicit HeadLayout(const Look& look);
    // The head's front surface at (x, y) from the centre, and its normal.
    float frontZ(float x, float y) const;
    Vec3 normalAt(float x, float y) const;
    // A point `lift` in front of the head's surface at (x, y) from the centre.
    Vec3 onFace(float x, float y, float lift) const;
};

using FaceWeights = std::array<float, rig::faceFloats>;

void buildBody(model::Model& model, const Look& look);
void buildFace(model::Model& model, const Look& look);
model::Model buildFigure(const Look& look);

}  // namespace lumora::scenerunner::figuregen
