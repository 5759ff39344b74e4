/*
 * Puts a C interface over one opened model record. Creation looks up the operations for an id,
 * loads the asset, wraps it and hands the caller a record to be released with destroy. Runs go
 * through the record's operations and leave their results in its output slots, and the getters
 * return pointers into those slots, so a later run or destroy ends their validity. Persistent
 * inputs move between an active list and a cleared list, which lets a later set refill an array.
 * Calls with an error buffer go through guarded and report, so the buffer holds the failure text
 * or, on success, an empty string.
 */
#include "motionsynth/runtime/CoreMLBridge.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "motionsynth/mlmodel/Model.h"
#include "motionsynth/runtime/ModelCatalogue.h"
#include "motionsynth/runtime/ModelDirectories.h"
#include "motionsynth/runtime/ModelPack.h"
#include "motionsynth/runtime/MultiArrayConversions.h"

namespace {

using lum::coreml::BridgeOutputSlot;

// Cuts the text to capacity - 1 bytes so the terminator always fits: "model" in a buffer of 4
// becomes "mod". A null or zero-sized buffer is left alone, which lets callers decline the text.
void writeError(char* buffer, size_t capacity, const std::string& text) {
    if (!buffer || capacity == 0) return;
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Passes ok through so a caller can write the text and return in one statement. Success writes an
// empty string, which wipes a message left in the buffer by an earlier call.
bool report(bool ok, const std::string& text, char* buffer, size_t capacity) {
    writeError(buffer, capacity, ok ? std::string() : text);
    return ok;
}

// The barrier of the failing bridge functions: an exception (in practice an
// allocation failure) becomes false with a fixed text.
template <class F>
bool guarded(char* error, size_t capacity, F&& work) noexcept {
    try {
        return work();
    } catch (...) {
        // The text is copied from a static array rather than through writeError, whose std::string
        // argument might allocate. A second exception thrown here would leave a noexcept function
        // and end the process.
        if (error && capacity) {
            static constexpr char kText[] = "coreml bridge: allocation failed";
            const size_t n = std::min(sizeof(kText) - 1, capacity - 1);
            std::memcpy(error, kText, n);
            error[n] = '\0';
        }
        return false;
    }
}

// Points the caller at one output slot's values (of one kind) and shape.
template <class T>
bool slotView(LumCoreMLBridgeModel* model, size_t index, std::vector<T> BridgeOutputSlot::*values,
              const T** out_data, size_t* out_count, const int64_t** out_shape, size_t* out_rank) {
    // The checks come before the first write, so a failed call leaves the caller's variables as
    // they were.
    if (!model || index >= model->outputSlots.size() || !out_data || !out_count || !out_shape || !out_rank)
        return false;
    // The caller gets pointers into the slot's own vectors, not copies. They hold until the slot
    // is refilled or replaced, or the model is destroyed.
    const BridgeOutputSlot& slot = model->outputSlots[index];
    *out_data = (slot.*values).data();
    *out_count = (slot.*values).size();
    *out_shape = slot.shape.data();
    *out_rank = slot.shape.size();
    return true;
}

}  // namespace

extern "C" {

bool lum_coreml_bridge_create_from_resource(int32_t model_res_id, LumCoreMLBridgeModel** out_model, char* error,
                                            size_t capacity) noexcept {
    return guarded(error, capacity, [&] {
        std::string text;
        // createBridgeModel checks out_model itself and nulls it before it starts opening
        // anything.
        const bool ok = lum::coreml::createBridgeModel(model_res_id, lum::coreml::coreml_model_directories(), out_model, text);
        return report(ok, text, error, capacity);
    });
}

void lum_coreml_bridge_destroy(LumCoreMLBridgeModel* model) noexcept {
    // Deleting a null handle does nothing. For a real one, pointers obtained from its output slots
    // end here too.
    lum::barrier([&] { delete model; });
}

void lum_coreml_bridge_clear_persistent_inputs(LumCoreMLBridgeModel* model) noexcept {
    lum::barrier([&] {
        if (!model) return;
        for (auto& entry : model->persistentInputs) {
            // Only fp32 arrays are worth parking, because the setter looks in clearedInputs for
            // fp32 inputs alone. Arrays of other types are released by the clear below.
            if (!entry.value || entry.value->dataType() != lum::mlmodel::ArrayDataType::Float32) continue;
            auto& kept = model->clearedInputs;
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.name == entry.name; });
            // Replacing the parked array keeps clearedInputs at one entry per name, so repeated
            // set and clear rounds do not make it grow.
            if (same != kept.end()) same->value = std::move(entry.value);
            else kept.push_back(std::move(entry));
        }
        model->persistentInputs.clear();
    });
}

bool lum_coreml_bridge_has_input(LumCoreMLBridgeModel* model, const char* name) noexcept {
    return lum::barrier(false, [&] {
        // An empty name counts as no name. The answer comes from the loaded model's own
        // description, not from the catalogue entry.
        if (!model || !model->operations || !model->wrapper || !name || name[0] == '\0') return false;
        const auto loaded = model->operations->model(*model->wrapper);
        return loaded && loaded->description().input(name) != nullptr;
    });
}

bool lum_coreml_bridge_run(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats, size_t float_count,
                           const LumCoreMLBridgeTensorI64* ints, size_t int_count, const char* output_name,
                           const float** out_data, size_t* out_count, const int64_t** out_shape, size_t* out_rank,
                           char* error, size_t capacity) noexcept {
    return guarded(error, capacity, [&] {
        if (!model || !model->operations) return report(false, "coreml bridge: model is null", error, capacity);
        // Checked before the run so that a call with nowhere to put its result costs no
        // prediction.
        if (!out_data || !out_count || !out_shape || !out_rank)
            return report(false, "coreml bridge: output pointers are null", error, capacity);
        std::string text;
        if (!model->operations->run(model, floats, float_count, ints, int_count, output_name, text))
            return report(false, text, error, capacity);
        // The result can be ignored: the pointers were checked above, and a successful run has
        // made sure that slot 0 exists.
        slotView(model, 0, &BridgeOutputSlot::floatValues, out_data, out_count, out_shape, out_rank);
        return report(true, {}, error, capacity);
    });
}

bool lum_coreml_bridge_run_multi(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* floats,
                                 size_t float_count, const LumCoreMLBridgeTensorI64* ints, size_t int_count,
                                 const char* const* output_names, size_t output_count, char* error,
                                 size_t capacity) noexcept {
    return guarded(error, capacity, [&] {
        if (!model || !model->operations) return report(false, "coreml bridge: model is null", error, capacity);
        if (output_count == 0)
            return report(false, "coreml bridge: run_multi needs at least 1 output name", error, capacity);
        std::string text;
        const auto* ops = model->operations;
        // A model with its own run_multi serves all names from one prediction. The others leave
        // this pointer null and take the loop below.
        if (ops->run_multi) {
            const bool ok = ops->run_multi(model, floats, float_count, ints, int_count, output_names, output_count, text);
            return report(ok, text, error, capacity);
        }
        // One prediction per name; the handle's slots change only when all succeed.
        std::vector<BridgeOutputSlot> fresh;
        fresh.reserve(output_count);
        for (size_t k = 0; k < output_count; ++k) {
            // A null array or a null entry is passed on as a null name, which run takes as a
            // request for the model's default output.
            const char* name = output_names ? output_names[k] : nullptr;
            if (!ops->run(model, floats, float_count, ints, int_count, name, text))
                return report(false, text, error, capacity);
            // Each run writes to slot 0, so its result is moved out before the next name
            // overwrites it. Position k in fresh therefore matches output_names[k].
            fresh.push_back(std::move(model->outputSlots[0]));
        }
        model->outputSlots = std::move(fresh);
        return report(true, {}, error, capacity);
    });
}

bool lum_coreml_bridge_get_output(LumCoreMLBridgeModel* model, size_t index, const float** out_data,
                                  size_t* out_count, const int64_t** out_shape, size_t* out_rank) noexcept {
    return lum::barrier(false, [&] {
        // After run_multi the index follows the order of the requested names. A plain run writes
        // slot 0 only, so higher indices may still show an earlier run_multi.
        return slotView(model, index, &BridgeOutputSlot::floatValues, out_data, out_count, out_shape, out_rank);
    });
}

bool lum_coreml_bridge_get_output_i64(LumCoreMLBridgeModel* model, size_t index, const int64_t** out_data,
                                      size_t* out_count, const int64_t** out_shape, size_t* out_rank) noexcept {
    return lum::barrier(false, [&] {
        // Values of both kinds sit beside one shared shape in a slot, and this picks the integer
        // vector.
        return slotView(model, index, &BridgeOutputSlot::intValues, out_data, out_count, out_shape, out_rank);
    });
}

bool lum_coreml_bridge_set_persistent_fp32_input(LumCoreMLBridgeModel* model, const char* name, const float* data,
                                                 const int64_t* shape, size_t rank, char* error,
                                                 size_t capacity) noexcept {
    return guarded(error, capacity, [&] {
        if (!model || !name || !shape || !data || name[0] == '\0')
            return report(false, "coreml bridge: set_persistent_fp32_input invalid args", error, capacity);
        const auto dims = lum::coreml::ma::shape_to_ns(shape, rank);
        const int64_t count = lum::coreml::ma::element_count(shape, rank);
        std::string typeText;
        const auto type = lum::coreml::ma::model_input_dtype(model, name, typeText);
        std::string text;
        lum::coreml::ma::Array array;
        // The fp32 path needs a lookup that left no text and reported Float32. Any other outcome
        // builds an fp16 array from the same float data.
        const bool fp32 = typeText.empty() && type == lum::mlmodel::ArrayDataType::Float32;
        if (fp32) {
            // The array of a cleared input of this name and shape, held by
            // nothing else, takes the values.
            auto& kept = model->clearedInputs;
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.name == name; });
            // These conditions make the flat copy below valid. A use count of 1 means no other
            // holder sees its values change, owned storage keeps the write out of borrowed memory,
            // contiguity allows a single block, and equal shapes make the sizes agree: {1, 8, 256}
            // is 2048 floats, or 8192 bytes.
            if (same != kept.end() && same->value.use_count() == 1 && same->value->ownsStorage() &&
                same->value->isContiguous() && same->value->shape() == dims) {
                std::memcpy(same->value->dataPointer(), data, static_cast<size_t>(count) * sizeof(float));
                array = std::move(same->value);
                kept.erase(same);
            }
        }
        if (!array)
            array = fp32 ? lum::coreml::ma::alloc_float32_from_float32(dims, data, static_cast<size_t>(count), text)
                         : lum::coreml::ma::alloc_iosurface_fp16_from_float32(dims, data, static_cast<size_t>(count), text);
        // Leaving before the list is touched keeps the previous input of this name in force when
        // no array could be made.
        if (!array) return report(false, text, error, capacity);
        auto& list = model->persistentInputs;
        // Names are unique in this list because each set removes the old entry before appending,
        // so the search can stop at the first match.
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->name == name) {
                list.erase(it);
                break;
            }
        list.push_back({name, std::move(array)});
        return report(true, {}, error, capacity);
    });
}

bool lum_coreml_bridge_warmup(LumCoreMLBridgeModel* model, char* error, size_t capacity) noexcept {
    return guarded(error, capacity, [&] {
        // The operations pointer is checked here because the call goes through it; the operation
        // itself checks the wrapper and its entry.
        if (!model || !model->operations) return report(false, "coreml bridge: model is null", error, capacity);
        std::string text;
        const bool ok = model->operations->warmup(model, text);
        return report(ok, text, error, capacity);
    });
}

}  // extern "C"

namespace lum::coreml {

bool createBridgeModel(int32_t modelId, const std::vector<std::string>& directories, LumCoreMLBridgeModel** out,
                       std::string& error) {
    if (!out) {
        error = "coreml bridge: out_model is null";
        return false;
    }
    *out = nullptr;
    // The id is looked up before the asset is loaded, so an unknown id fails without a search of
    // the folders.
    const auto* ops = get_model_ops(modelId);
    if (!ops) {
        error = "coreml bridge: unsupported model_res_id";
        return false;
    }
    // Every object made on the way is released with this scope.
    KeepAlive keepAlive;
    auto model = load_model_asset(modelId, directories, keepAlive, error);
    std::shared_ptr<ModelWrapper> wrapper = model ? ops->create(model) : nullptr;
    if (!wrapper) {
        // A text from the loader is kept because it is more specific. The create operation reports
        // failure only by returning null, so it needs this general text.
        if (error.empty()) error = "coreml asset: wrapper creation failed";
        return false;
    }
    // The nothrow form turns a failed allocation into a null that is reported as text, while
    // wrapper and keepAlive are released on return.
    auto* record = new (std::nothrow) LumCoreMLBridgeModel();
    if (!record) {
        error = "coreml bridge: allocation failed";
        return false;
    }
    record->modelId = modelId;
    record->wrapper = std::move(wrapper);
    // Handing the list to the record ties the loaded asset's backing objects to the handle instead
    // of to this scope.
    record->keepAlive = std::move(keepAlive);
    record->operations = ops;
    *out = record;
    // Removes any text that the caller passed in or that loading left behind, so success comes
    // with an empty error.
    error.clear();
    return true;
}

}  // namespace lum::coreml
