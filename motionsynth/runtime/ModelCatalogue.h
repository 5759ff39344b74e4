// The ten models of the library by id (201 to 211, 206 unassigned): names,
// pack files, the features that go in and come out, and the table of
// per-model operations the bridge drives them through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "motionsynth/interface/Barrier.h"
#include "motionsynth/runtime/BridgeRecords.h"

namespace lum::coreml {

struct CatalogueInput {
    const char* name;
    std::vector<int64_t> warmupShape;
};

struct CatalogueOutput {
    const char* name;
    bool isInteger;
};

struct CatalogueEntry {
    int32_t id;
    const char* name;
    const char* shortName;
    std::vector<CatalogueInput> inputs;  // in the order the model takes them
    std::vector<CatalogueOutput> outputs;
    const char* defaultOutput;
    const CatalogueOutput* output(const char* name) const;
};

// Every model, in id order.
const std::vector<CatalogueEntry>& modelCatalogue();
// The entry of an id, null for ids without a model.
const CatalogueEntry* catalogueEntry(int32_t id);
// The model name of an id, null for ids without a model.
const char* modelName(int32_t id);
// The short name followed by ".bundle"; empty for ids without a model.
std::string packFileName(int32_t id);

struct ModelOps {
    std::shared_ptr<ModelWrapper> (*create)(const std::shared_ptr<mlmodel::Model>& model);
    std::shared_ptr<mlmodel::Model> (*model)(const ModelWrapper& wrapper);
    bool (*run)(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats, size_t floatCount,
                const LumCoreMLBridgeTensorI64* ints, size_t intCount, const char* outputName, std::string& error);
    bool (*run_multi)(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats, size_t floatCount,
                      const LumCoreMLBridgeTensorI64* ints, size_t intCount, const char* const* outputNames,
                      size_t outputCount, std::string& error);
    bool (*warmup)(LumCoreMLBridgeModel* model, std::string& error);
};

// The operations of a model id; null below 201, above 211 and for 206.
LUM_EXPORT const ModelOps* get_model_ops(int id) noexcept;

}  // namespace lum::coreml
