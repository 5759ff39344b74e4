// The records shared by the Core ML bridge, the multi-array conversions and
// the per-model operations: named tensors handed in (C layout, borrowed for
// one call), and the open-model handle with its output slots and persistent
// inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {

typedef struct LumCoreMLBridgeTensorF {
    const char* name;
    const float* data;
    const int64_t* shape;
    size_t rank;
} LumCoreMLBridgeTensorF;

typedef struct LumCoreMLBridgeTensorI64 {
    const char* name;
    const int64_t* data;
    const int64_t* shape;
    size_t rank;
} LumCoreMLBridgeTensorI64;

}  // extern "C"

namespace lum::mlmodel {
class Model;
class MultiArray;
}  // namespace lum::mlmodel

namespace lum::coreml {

struct ModelOps;
struct CatalogueEntry;

// The typed wrapper of one opened model: the model and its catalogue entry.
struct ModelWrapper {
    std::shared_ptr<mlmodel::Model> model;
    const CatalogueEntry* entry = nullptr;
};

// What must outlive a loaded model: model file, blob mapping, asset.
using KeepAlive = std::vector<std::shared_ptr<const void>>;

struct BridgeOutputSlot {
    std::vector<float> floatValues;
    std::vector<int64_t> intValues;
    std::vector<int64_t> shape;
};

struct BridgePersistentInput {
    std::string name;
    std::shared_ptr<mlmodel::MultiArray> value;
};

}  // namespace lum::coreml

struct LumCoreMLBridgeModel {
    int32_t modelId = 0;
    std::shared_ptr<lum::coreml::ModelWrapper> wrapper;
    lum::coreml::KeepAlive keepAlive;
    const lum::coreml::ModelOps* operations = nullptr;
    std::vector<lum::coreml::BridgeOutputSlot> outputSlots;
    std::vector<lum::coreml::BridgePersistentInput> persistentInputs;
    // Persistent fp32 inputs that were cleared, kept so that setting one of
    // the same name and shape again refills its array instead of making one.
    std::vector<lum::coreml::BridgePersistentInput> clearedInputs;
    // The views of a run's fp32 inputs, kept for the next run, which points
    // them at its own tensors instead of making them anew (they point at
    // nothing between runs); the list of a run's inputs, kept for its
    // capacity; and a run's outputs, which the next run refills.
    std::vector<lum::coreml::BridgePersistentInput> inputViews;
    std::vector<std::pair<std::string, std::shared_ptr<lum::mlmodel::MultiArray>>> runInputs;
    std::vector<std::pair<std::string, std::shared_ptr<lum::mlmodel::MultiArray>>> runOutputs;
};
