// The common tail of the motion synthesis fuzz targets: a model file and
// its weights are loaded as a model, and a small enough model is run once on
// zero inputs of its declared shapes.
#pragma once

#include <string>
#include <string_view>

#include "motionsynth/mlmodel/Model.h"

namespace lum::fuzz {

inline void loadAndRun(std::string_view modelFile, mlmodel::ModelAsset::BlobMapping blobs) {
    std::string error;
    auto asset = mlmodel::ModelAsset::create(modelFile, std::move(blobs), error);
    if (!asset) return;
    auto model = mlmodel::Model::load(*asset, {}, error);
    if (!model || model->runtimeElementCount() > (1 << 20)) return;
    mlmodel::FeatureMap inputs;
    for (const auto& feature : model->description().inputs) {
        auto array = mlmodel::MultiArray::zeros(feature.shape, feature.dataType, error);
        if (!array) return;
        inputs.emplace_back(feature.name, std::move(array));
    }
    mlmodel::FeatureMap outputs;
    model->predict(inputs, outputs, error);
}

}  // namespace lum::fuzz
