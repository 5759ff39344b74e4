// One opened model for the inference pipeline: turns the pipeline's tensors
// into the bridge's records without copying, turns every bridge failure into
// a std::runtime_error with a fixed text, and copies outputs into memory it
// or its caller owns. A bound output is refilled in place by every
// `run_bound`; persistent inputs are packed once and win over passed inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "motionsynth/interface/Records.h"

namespace lum {

struct TensorF {
    std::vector<float> data;
    std::vector<int64_t> shape;
};

struct TensorI {
    std::vector<int64_t> data;
    std::vector<int64_t> shape;
};

struct InputF {
    const char* name;
    const TensorF* tensor;
};

struct InputI {
    const char* name;
    const TensorI* tensor;
};

struct InferenceOptions {
    AccelerationConfig acceleration;
    std::vector<std::pair<std::string, std::string>> extraOptions;
    bool halfPrecision = false;
};

class ModelSession {
public:
    // Opens the model; throws "CoreML bridge init failed: ..." when it cannot.
    ModelSession(int32_t modelId, const InferenceOptions& options);
    ModelSession(ModelSession&& other) noexcept;
    ModelSession& operator=(ModelSession&& other) noexcept;
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;
    ~ModelSession();

    TensorF run(std::span<const InputF> floats, std::span<const InputI> ints, std::span<const char* const> outputs);
    std::vector<TensorF> run_multi(std::span<const InputF> floats, std::span<const InputI> ints,
                                   std::span<const char* const> outputs);
    std::vector<TensorI> run_multi_i64(std::span<const InputF> floats, std::span<const InputI> ints,
                                       std::span<const char* const> outputs);

    void init_bound_output(const char* name, std::vector<int64_t> shape);
    void run_bound(std::span<const InputF> floats, std::span<const InputI> ints);
    float* get_bound_output(std::size_t index);
    const std::vector<int64_t>& get_bound_output_shape(std::size_t index) const;

    void set_persistent_input(const char* name, const TensorF& tensor);
    void clear_persistent_inputs();
    bool has_input(const char* name) const;

    AccelerationKind acceleration_used() const;
    const std::string& provider_name() const;
    static std::string available_providers_string();
    bool warmup();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lum
