/*
 * Supplies the motion tests with files, in-memory models and repeatable input data. Random tensors
 * depend on the shape and seed alone, and the pose and face frames are plain formulas, so a test
 * gets the same numbers on each run. catalogueInputs ties these together by filling a model's
 * declared warm-up shapes with random tensors.
 */
#include "motionsynth/tests/TestSupport.h"

#include <cmath>

#include "motionsynth/pipeline/PoseConversions.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "motionsynth/runtime/ModelCatalogue.h"

namespace lum::testing {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Returns null with the reason in error when the asset cannot be created; otherwise the result is
// whatever Model::load gives.
std::shared_ptr<mlmodel::Model> loadModel(const packgen::ModelFiles& files, std::string& error) {
    mlmodel::ModelAsset::BlobMapping blobs;
    for (const auto& [path, data] : files.weights) blobs.emplace(path, std::make_shared<const std::string>(data));
    auto asset = mlmodel::ModelAsset::create(files.modelFile, blobs, error);
    if (!asset) return nullptr;
    return mlmodel::Model::load(*asset, {}, error);
}

TensorF randomTensor(const std::vector<int64_t>& shape, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    TensorF tensor;
    tensor.shape = shape;
    // Starting from 1 makes an empty shape a single value; {1, 80, 72} gives 5760.
    int64_t count = 1;
    for (int64_t dim : shape) count *= dim;
    tensor.data.resize(static_cast<std::size_t>(count));
    for (auto& v : tensor.data) v = value(random);
    return tensor;
}

CatalogueInputs catalogueInputs(int32_t modelId, unsigned seed) {
    CatalogueInputs out;
    const auto* entry = coreml::catalogueEntry(modelId);
    // An unknown id gives empty lists, not an error.
    if (!entry) return out;
    for (const auto& input : entry->inputs) out.tensors.push_back(randomTensor(input.warmupShape, seed++));
    // The inputs point into out.tensors, so they are built after the last push_back; a vector that
    // grew later would leave them dangling.
    for (std::size_t k = 0; k < entry->inputs.size(); ++k) out.inputs.push_back({entry->inputs[k].name, &out.tensors[k]});
    return out;
}

std::vector<float> walkingPose(size_t n) {
    using namespace pipeline;
    std::vector<float> frames(n * kPoseFloats, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        float* f = frames.data() + i * kPoseFloats;
        // Frames are 1/30 s apart, so frame 30 has t = 1 and z = 0.8.
        const float t = float(i) / 30.0f;
        f[0] = 0.3f * std::sin(t);
        f[1] = 0.9f + 0.02f * std::sin(5.0f * t);
        f[2] = 0.8f * t;
        for (size_t j = 1; j < kJoints; ++j) {
            f[3 * j] = 0.01f * float(j % 3);
            f[3 * j + 1] = 0.05f;
        }
        // The quaternion holds half the angle, so the root turns by 0.4 radians per second.
        storeQuat({std::cos(0.2f * t), 0.0f, std::sin(0.2f * t), 0.0f}, f + kPositionFloats);
        for (size_t j = 1; j < kJoints; ++j)
            storeQuat(safeNormalize({1.0f, 0.1f * std::sin(t + float(j)), 0.05f * float(j % 4), 0.02f}),
                      f + kPositionFloats + 4 * j);
    }
    return frames;
}

std::vector<float> faceFrames(size_t n) {
    std::vector<float> frames(n * 52);
    // The values stay within 0.1..0.9, and v runs on across frames, so neighbouring frames differ.
    for (size_t v = 0; v < frames.size(); ++v) frames[v] = 0.5f + 0.4f * std::sin(0.37f * float(v));
    return frames;
}

}  // namespace lum::testing
