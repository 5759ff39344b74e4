/*
 * Wraps one bridge model in a C++ session. A run first turns the caller's tensors into borrowed
 * records through `convert`, then calls the bridge, and finally copies the returned pointers into
 * vectors. The record buffers live in the session and are rewritten by each run, so two runs on
 * one session must not overlap. `init_bound_output` has to come before `run_bound`, which leaves
 * its result in the session for the getters to read.
 */
#include "motionsynth/runtime/ModelSession.h"

#include <stdexcept>

#include "motionsynth/mlmodel/MultiArray.h"
#include "motionsynth/runtime/CoreMLBridge.h"

namespace lum {

struct BoundOutput {
    std::string name;
    std::vector<int64_t> shape;
    std::vector<float> data;
};

// A run's input records, borrowed from the caller's tensors for the run.
struct Converted {
    std::vector<LumCoreMLBridgeTensorF> floats;
    std::vector<LumCoreMLBridgeTensorI64> ints;
};

// Owns the bridge model: moving a session hands over the pointer to this struct, so the model is
// destroyed once, by its last owner.
struct ModelSession::Impl {
    int32_t modelId = 0;
    int32_t resourceId = 0;
    AccelerationKind accelerationUsed = AccelerationKind::Cpu;
    std::vector<BoundOutput> boundOutputs;
    LumCoreMLBridgeModel* model = nullptr;
    Converted records;  // refilled by each run, its capacity kept

    // Also runs when opening fails, since the constructor's throw drops the unfinished Impl.
    ~Impl() {
        lum_coreml_bridge_destroy(model);
        model = nullptr;
    }
};

namespace {

constexpr std::size_t kErrorCapacity = 512;

// The callers zero their buffer first, so an empty first character means that the bridge left no
// text and the fallback is used.
[[noreturn]] void throwBridge(const char* buffer, const char* fallback) {
    throw std::runtime_error(buffer[0] ? std::string(buffer) : std::string(fallback));
}

// The records point into the caller's names and vectors, which must stay alive and unchanged until
// the bridge call returns. Clearing first also removes whatever an earlier run left behind,
// including one that threw halfway through.
const Converted& convert(Converted& out, std::span<const InputF> floats, std::span<const InputI> ints) {
    out.floats.clear();
    out.ints.clear();
    for (const auto& input : floats) {
        if (!input.name || input.name[0] == '\0') throw std::runtime_error("CoreML: float input name is empty");
        if (!input.tensor) throw std::runtime_error(std::string("CoreML: float input tensor is null: ") + input.name);
        const TensorF& t = *input.tensor;
        // An empty vector is passed as a plain null, because data() on an empty vector may or may
        // not be null.
        out.floats.push_back({input.name, t.data.empty() ? nullptr : t.data.data(),
                              t.shape.empty() ? nullptr : t.shape.data(), t.shape.size()});
    }
    for (const auto& input : ints) {
        if (!input.name || input.name[0] == '\0') throw std::runtime_error("CoreML: int input name is empty");
        if (!input.tensor) throw std::runtime_error(std::string("CoreML: int input tensor is null: ") + input.name);
        const TensorI& t = *input.tensor;
        out.ints.push_back({input.name, t.data.empty() ? nullptr : t.data.data(),
                            t.shape.empty() ? nullptr : t.shape.data(), t.shape.size()});
    }
    return out;
}

struct RawOutput {
    const float* data = nullptr;
    std::size_t count = 0;
    const int64_t* shape = nullptr;
    std::size_t rank = 0;
};

// A null name means that the caller named no output. The two checks after the call let callers
// copy `count` and `rank` elements without testing the pointers again.
RawOutput runSingle(LumCoreMLBridgeModel* model, const Converted& in, const char* name) {
    RawOutput out;
    char error[kErrorCapacity] = {};
    if (!lum_coreml_bridge_run(model, in.floats.data(), in.floats.size(), in.ints.data(), in.ints.size(), name,
                               &out.data, &out.count, &out.shape, &out.rank, error, sizeof(error)))
        throwBridge(error, "CoreML run failed");
    if (out.count > 0 && !out.data) throw std::runtime_error("CoreML run failed: output data pointer is null");
    if (out.rank > 0 && !out.shape) throw std::runtime_error("CoreML run failed: output shape pointer is null");
    return out;
}

}  // namespace

// The model is held by a local until the bridge has opened it, so `impl_` is set only for a usable
// session.
ModelSession::ModelSession(int32_t modelId, const InferenceOptions&) {
    auto impl = std::make_unique<Impl>();
    impl->modelId = modelId;
    impl->resourceId = modelId;
    impl->accelerationUsed = AccelerationKind::Cpu;
    char error[kErrorCapacity] = {};
    if (!lum_coreml_bridge_create_from_resource(impl->resourceId, &impl->model, error, sizeof(error)))
        throw std::runtime_error(std::string("CoreML bridge init failed: ") + (error[0] ? error : "unknown error"));
    impl_ = std::move(impl);
}

// The move operations and the destructor are defined here because Impl is an incomplete type in
// the header, and unique_ptr needs the full type to delete it.
ModelSession::ModelSession(ModelSession&& other) noexcept = default;
ModelSession& ModelSession::operator=(ModelSession&& other) noexcept = default;
ModelSession::~ModelSession() = default;

// Computes a single output: the first name given, or a null name when the list is empty. Further
// names are ignored; `run_multi` serves those.
TensorF ModelSession::run(std::span<const InputF> floats, std::span<const InputI> ints,
                          std::span<const char* const> outputs) {
    const Converted& in = convert(impl_->records, floats, ints);
    const RawOutput raw = runSingle(impl_->model, in, outputs.empty() ? nullptr : outputs.front());
    TensorF result;
    if (raw.rank) result.shape.assign(raw.shape, raw.shape + raw.rank);
    if (raw.count) result.data.assign(raw.data, raw.data + raw.count);
    return result;
}

namespace {

// Shared body of the two multi-output runs, which differ in element type, fetch function and error
// texts. One bridge run computes the outputs, then each is fetched by its position, so result[k]
// belongs to outputs[k]. The fetches must follow the run on the same model.
template <class Tensor, class Value, class Fetch>
std::vector<Tensor> runMany(LumCoreMLBridgeModel* model, Converted& records, std::span<const InputF> floats,
                            std::span<const InputI> ints, std::span<const char* const> outputs, const char* failed,
                            const char* missing, Fetch fetch) {
    const Converted& in = convert(records, floats, ints);
    char error[kErrorCapacity] = {};
    if (!lum_coreml_bridge_run_multi(model, in.floats.data(), in.floats.size(), in.ints.data(), in.ints.size(),
                                     outputs.data(), outputs.size(), error, sizeof(error)))
        throwBridge(error, failed);
    std::vector<Tensor> result(outputs.size());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const Value* values = nullptr;
        std::size_t count = 0;
        const int64_t* shape = nullptr;
        std::size_t rank = 0;
        // One missing slot fails the whole call; results already copied are dropped with the
        // vector.
        if (!fetch(model, k, &values, &count, &shape, &rank)) throw std::runtime_error(missing);
        // A null pointer leaves this part of the tensor empty instead of throwing, unlike in
        // `runSingle`.
        if (rank && shape) result[k].shape.assign(shape, shape + rank);
        if (count && values) result[k].data.assign(values, values + count);
    }
    return result;
}

}  // namespace

std::vector<TensorF> ModelSession::run_multi(std::span<const InputF> floats, std::span<const InputI> ints,
                                             std::span<const char* const> outputs) {
    return runMany<TensorF, float>(impl_->model, impl_->records, floats, ints, outputs, "CoreML run_multi failed",
                            "CoreML run_multi: missing output slot", lum_coreml_bridge_get_output);
}

std::vector<TensorI> ModelSession::run_multi_i64(std::span<const InputF> floats, std::span<const InputI> ints,
                                                 std::span<const char* const> outputs) {
    return runMany<TensorI, int64_t>(impl_->model, impl_->records, floats, ints, outputs, "CoreML run_multi_i64 failed",
                            "CoreML run_multi_i64: missing output slot", lum_coreml_bridge_get_output_i64);
}

// Sets up the one bound output, replacing an earlier one. The old output is dropped before the
// shape is checked, so after a refused shape `run_bound` throws until a later call succeeds.
void ModelSession::init_bound_output(const char* name, std::vector<int64_t> shape) {
    impl_->boundOutputs.clear();
    BoundOutput bound;
    // An empty name is kept for "not named" and becomes a null name in `run_bound`.
    bound.name = name ? name : "";
    // Positive dimensions are the caller's duty; a shape that is not one of
    // a buffer we could hold is refused before anything is allocated.
    int64_t count = 1;
    if (!mlmodel::boundedElementCount(shape.data(), shape.size(), count))
        throw std::runtime_error("CoreML init_bound_output: invalid shape");
    bound.shape = std::move(shape);
    // Zero-filled, so the getter can be read before the first run.
    bound.data.assign(static_cast<std::size_t>(count), 0.0f);
    impl_->boundOutputs.push_back(std::move(bound));
}

void ModelSession::run_bound(std::span<const InputF> floats, std::span<const InputI> ints) {
    if (impl_->boundOutputs.empty()) throw std::runtime_error("CoreML run_bound called before init_bound_output");
    const Converted& in = convert(impl_->records, floats, ints);
    BoundOutput& bound = impl_->boundOutputs.front();
    // If conversion or the run throws, nothing below has been touched and the bound output keeps
    // its previous values.
    const RawOutput raw = runSingle(impl_->model, in, bound.name.empty() ? nullptr : bound.name.c_str());
    // The shape the model returned replaces the one given at initialisation, so it can differ from
    // run to run and should be read again after each.
    if (raw.rank) bound.shape.assign(raw.shape, raw.shape + raw.rank);
    else bound.shape.clear();
    // Growing beyond the vector's capacity moves its storage. A pointer from `get_bound_output`
    // should therefore be fetched again after a run that may return more elements.
    bound.data.resize(raw.count);
    if (raw.count) std::copy(raw.data, raw.data + raw.count, bound.data.begin());
}

// The pointer refers to memory owned by the session and ends with it or with the next
// `init_bound_output`.
float* ModelSession::get_bound_output(std::size_t index) {
    if (index >= impl_->boundOutputs.size())
        throw std::runtime_error("CoreML get_bound_output: output index out of range");
    return impl_->boundOutputs[index].data.data();
}

const std::vector<int64_t>& ModelSession::get_bound_output_shape(std::size_t index) const {
    if (index >= impl_->boundOutputs.size())
        throw std::runtime_error("CoreML get_bound_output_shape: output index out of range");
    return impl_->boundOutputs[index].shape;
}

// An empty name or an absent model is ignored without an error; a refusal by the bridge itself
// throws.
void ModelSession::set_persistent_input(const char* name, const TensorF& tensor) {
    if (!name || name[0] == '\0' || !impl_->model) return;
    char error[kErrorCapacity] = {};
    if (!lum_coreml_bridge_set_persistent_fp32_input(impl_->model, name,
                                                     tensor.data.empty() ? nullptr : tensor.data.data(),
                                                     tensor.shape.empty() ? nullptr : tensor.shape.data(),
                                                     tensor.shape.size(), error, sizeof(error)))
        throwBridge(error, "CoreML set_persistent_input failed");
}

void ModelSession::clear_persistent_inputs() {
    if (impl_->model) lum_coreml_bridge_clear_persistent_inputs(impl_->model);
}

bool ModelSession::has_input(const char* name) const {
    if (!name || name[0] == '\0') return false;
    return lum_coreml_bridge_has_input(impl_->model, name);
}

AccelerationKind ModelSession::acceleration_used() const { return impl_->accelerationUsed; }

const std::string& ModelSession::provider_name() const {
    static const std::string name = "CoreMLExecutionProvider";
    return name;
}

std::string ModelSession::available_providers_string() { return "CoreMLExecutionProvider"; }

// Failure is reported only by the return value: the bridge's message stays in the local buffer,
// and nothing is thrown.
bool ModelSession::warmup() {
    char error[kErrorCapacity] = {};
    return lum_coreml_bridge_warmup(impl_->model, error, sizeof(error));
}

}  // namespace lum
