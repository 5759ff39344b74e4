// The C-level bridge around one opened model, exported with C linkage. It
// opens a model by catalogue id from the model folders, runs it through the
// model's operations, keeps the last run's outputs in slots the caller reads
// by pointer, and keeps persistent inputs. It never throws: failures come
// back as false with the text copied into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motionsynth/interface/Barrier.h"
#include "motionsynth/runtime/BridgeRecords.h"

extern "C" {

LUM_EXPORT bool lum_coreml_bridge_create_from_resource(int32_t model_res_id, LumCoreMLBridgeModel** out_model,
                                                       char* error, size_t capacity) noexcept;
LUM_EXPORT void lum_coreml_bridge_destroy(LumCoreMLBridgeModel* model) noexcept;
LUM_EXPORT void lum_coreml_bridge_clear_persistent_inputs(LumCoreMLBridgeModel* model) noexcept;
LUM_EXPORT bool lum_coreml_bridge_has_input(LumCoreMLBridgeModel* model, const char* name) noexcept;
LUM_EXPORT bool lum_coreml_bridge_run(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats,
                                      size_t float_count, const LumCoreMLBridgeTensorI64* ints, size_t int_count,
                                      const char* output_name, const float** out_data, size_t* out_count,
                                      const int64_t** out_shape, size_t* out_rank, char* error,
                                      size_t capacity) noexcept;
LUM_EXPORT bool lum_coreml_bridge_run_multi(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats,
                                            size_t float_count, const LumCoreMLBridgeTensorI64* ints,
                                            size_t int_count, const char* const* output_names, size_t output_count,
                                            char* error, size_t capacity) noexcept;
LUM_EXPORT bool lum_coreml_bridge_get_output(LumCoreMLBridgeModel* model, size_t index, const float** out_data,
                                             size_t* out_count, const int64_t** out_shape, size_t* out_rank) noexcept;
LUM_EXPORT bool lum_coreml_bridge_get_output_i64(LumCoreMLBridgeModel* model, size_t index,
                                                 const int64_t** out_data, size_t* out_count,
                                                 const int64_t** out_shape, size_t* out_rank) noexcept;
LUM_EXPORT bool lum_coreml_bridge_set_persistent_fp32_input(LumCoreMLBridgeModel* model, const char* name,
                                                            const float* data, const int64_t* shape, size_t rank,
                                                            char* error, size_t capacity) noexcept;
LUM_EXPORT bool lum_coreml_bridge_warmup(LumCoreMLBridgeModel* model, char* error, size_t capacity) noexcept;

}  // extern "C"

#include <string>
#include <vector>

namespace lum::coreml {

// Opens a model from the given folders: the work of
// lum_coreml_bridge_create_from_resource, for callers that choose the folders.
bool createBridgeModel(int32_t modelId, const std::vector<std::string>& directories, LumCoreMLBridgeModel** out,
                       std::string& error);

}  // namespace lum::coreml
