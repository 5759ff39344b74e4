// Our stand-in of Core ML's model asset and model: a model file (parsed
// from the public model format) with its weight blobs becomes a model whose
// ML program runs on the CPU, single-threaded on the caller's thread. Every
// shape is fixed when the model loads, so a prediction cannot index out of
// bounds; it checks the caller's arrays against the declared inputs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motionsynth/mlmodel/MultiArray.h"
#include "motionsynth/mlmodel/Spec.h"

namespace lum::mlmodel {

// Limits on what a model file may ask for.
inline constexpr int64_t kMaxTensorElements = int64_t{1} << 26;
inline constexpr int64_t kMaxProgramElements = int64_t{1} << 27;

class ModelAsset {
public:
    // Weight files by the path the program names after "@model_path/".
    using BlobMapping = std::map<std::string, std::shared_ptr<const std::string>>;

    // Null with the reason when the model file is not a readable model.
    static std::shared_ptr<ModelAsset> create(std::string_view modelFile, BlobMapping blobs, std::string& error);

    const ModelSpec& spec() const { return spec_; }
    const BlobMapping& blobs() const { return blobs_; }
    // Lets go of what only a load reads, the weight files and the parsed
    // program: a loaded model holds its constants and steps itself, so once
    // the models are loaded they would be a second copy.
    void releaseAfterLoad() {
        blobs_.clear();
        spec_.program = {};
    }

private:
    ModelSpec spec_;
    BlobMapping blobs_;
};

enum class ComputeUnits : int32_t { CpuOnly = 0, CpuAndGpu = 1, All = 2 };

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::All;
};

using FeatureMap = std::vector<std::pair<std::string, std::shared_ptr<MultiArray>>>;

class Program;
struct Frame;

class Model {
public:
    // Null with the reason when the program cannot run (unknown operation,
    // undefined name, operands that do not fit, a blob outside its file ...).
    static std::shared_ptr<Model> load(const ModelAsset& asset, const ModelConfiguration& configuration,
                                       std::string& error);
    ~Model();

    const ModelDescription& description() const { return description_; }
    // Elements of all values a prediction computes (the memory it needs).
    int64_t runtimeElementCount() const;

    // Runs the program; every declared output comes back as a new array.
    // Any thread; the values in between live in a scratch that all models
    // share and keep for the next prediction (one per prediction running at
    // a time), values whose lifetimes do not overlap at the same place.
    bool predict(const FeatureMap& inputs, FeatureMap& outputs, std::string& error) const;

private:
    Model() = default;
    std::unique_ptr<Frame> takeFrame() const;
    void keepFrame(std::unique_ptr<Frame> frame) const;

    ModelDescription description_;
    std::unique_ptr<Program> program_;
    mutable std::mutex framesMutex_;
    mutable std::vector<std::unique_ptr<Frame>> frames_;  // idle, under framesMutex_
};

}  // namespace lum::mlmodel
