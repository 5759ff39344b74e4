#include "motionsynth/tests/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "motionsynth/runtime/ModelCatalogue.h"

namespace lum::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "motionsynth-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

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
    int64_t count = 1;
    for (int64_t dim : shape) count *= dim;
    tensor.data.resize(static_cast<std::size_t>(count));
    for (auto& v : tensor.data) v = value(random);
    return tensor;
}

CatalogueInputs catalogueInputs(int32_t modelId, unsigned seed) {
    CatalogueInputs out;
    const auto* entry = coreml::catalogueEntry(modelId);
    if (!entry) return out;
    for (const auto& input : entry->inputs) out.tensors.push_back(randomTensor(input.warmupShape, seed++));
    for (std::size_t k = 0; k < entry->inputs.size(); ++k) out.inputs.push_back({entry->inputs[k].name, &out.tensors[k]});
    return out;
}

}  // namespace lum::testing
