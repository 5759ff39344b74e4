// Moving tensors between the library's plain memory and multi-arrays: input
// packing in the element type a model declares (or the stored persistent
// value), zero and copied arrays, half-precision pixel-buffer arrays, and
// output extraction whatever the strides. Failures return null or false and
// replace the caller's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "motionsynth/mlmodel/MultiArray.h"
#include "motionsynth/runtime/BridgeRecords.h"

namespace lum::coreml::ma {

using mlmodel::ArrayDataType;
using Array = std::shared_ptr<mlmodel::MultiArray>;

const LumCoreMLBridgeTensorF* find_float(const LumCoreMLBridgeTensorF* tensors, size_t count, const char* name);
const LumCoreMLBridgeTensorI64* find_int(const LumCoreMLBridgeTensorI64* tensors, size_t count, const char* name);

std::vector<int64_t> shape_to_ns(const int64_t* dims, size_t rank);
// 0 when a dimension is 0 or negative, 1 without dimensions; saturates at
// the largest 64-bit value instead of overflowing.
int64_t element_count(const int64_t* dims, size_t rank);
std::vector<int64_t> packed_strides_ns(const int64_t* dims, size_t rank);

Array wrap_float32_input(const LumCoreMLBridgeTensorF* tensors, size_t count, const char* name, std::string& error);
Array make_int32_input_from_int64(const LumCoreMLBridgeTensorI64* tensors, size_t count, const char* name,
                                  std::string& error);
Array pack_float16_input_from_float32(const LumCoreMLBridgeTensorF* tensors, size_t count, const char* name,
                                      std::string& error);

ArrayDataType model_input_dtype(const LumCoreMLBridgeModel* model, const char* name, std::string& error);
// The persistent input of that name, else the tensor as the model takes it:
// fp32 in a view of the tensor (the model's view from its last run, pointed
// at this tensor, where it has one of that shape), else packed to halves.
Array lookup_or_pack_input(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* tensors, size_t count,
                           const char* name, std::string& error);
// Points the model's input views at nothing, once its run is over.
void release_input_views(LumCoreMLBridgeModel* model);
Array alloc_zero_for_input(const LumCoreMLBridgeModel* model, const char* name, const std::vector<int64_t>& shape,
                           std::string& error);
Array alloc_zero(const std::vector<int64_t>& shape, ArrayDataType type, std::string& error);
Array alloc_float32_from_float32(const std::vector<int64_t>& shape, const float* values, size_t count,
                                 std::string& error);
Array alloc_float16_from_float32(const std::vector<int64_t>& shape, const float* values, size_t count,
                                 std::string& error);
Array alloc_iosurface_fp16_from_float32(const std::vector<int64_t>& shape, const float* values, size_t count,
                                        std::string& error);
Array alloc_iosurface_fp16_zero(const std::vector<int64_t>& shape, std::string& error);

bool extract_output(const Array& array, std::vector<float>& values, std::vector<int64_t>& shape, std::string& error);
bool extract_output_fp16_iosurface(const Array& array, std::vector<float>& values, std::vector<int64_t>& shape,
                                   std::string& error);
bool extract_output_int64(const Array& array, std::vector<int64_t>& values, std::vector<int64_t>& shape,
                          std::string& error);

}  // namespace lum::coreml::ma
