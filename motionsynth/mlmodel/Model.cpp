/*
 * Turns a model file into a compiled program and runs predictions on it. ModelAsset::create parses
 * and checks the description, Model::load compiles the asset's program, and Model::predict binds
 * the inputs, runs the steps in order and writes the outputs. Each prediction works on a frame of
 * pointer tables, pooled per model, and on a scratch buffer, pooled for the whole process. It
 * takes both at the start and hands them back on every exit, so predictions running at once on one
 * model do not share working memory.
 */
#include "motionsynth/mlmodel/Model.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "motionsynth/mlmodel/Half.h"
#include "motionsynth/mlmodel/Program.h"

namespace lum::mlmodel {

namespace model {
namespace {

// Formats a shape for error messages: dimensions 1 and 8 give "[1, 8]", no dimensions give "[]".
std::string shapeText(const std::vector<int64_t>& shape) {
    std::string out = "[";
    for (std::size_t d = 0; d < shape.size(); ++d) out += (d ? ", " : "") + std::to_string(shape[d]);
    return out + "]";
}

// Converts the array's elements to fp32. False means the element type is not a floating-point one,
// and nothing has been written. The buffer must hold every element of the array, which predict
// ensures by comparing shapes first.
bool readFloats(const MultiArray& array, float* out) {
    switch (array.dataType()) {
    case ArrayDataType::Float32: readElements<float>(array, out, [](float v) { return v; }); return true;
    case ArrayDataType::Float16: readElements<uint16_t>(array, out, [](uint16_t v) { return halfToFloat(v); }); return true;
    case ArrayDataType::Double: readElements<double>(array, out, [](double v) { return static_cast<float>(v); }); return true;
    default: return false;
    }
}

bool readInts(const MultiArray& array, int32_t* out) {
    switch (array.dataType()) {
    case ArrayDataType::Int32: readElements<int32_t>(array, out, [](int32_t v) { return v; }); return true;
    case ArrayDataType::Int64:
        // Keeps the low 32 bits, so 4294967301 arrives as 5.
        readElements<int64_t>(array, out, [](int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); });
        return true;
    default: return false;
    }
}

// Scratch for the values of predictions, shared by every model: one buffer
// per prediction running at the same time, grown to the largest program it
// has served and then kept, so a prediction allocates nothing. Models that
// run one after another on a thread take turns with the same memory.
class ScratchPool {
public:
    // A plain handle without a destructor: whoever takes one must give it back. The size counts
    // 4-byte elements, so 1000 elements occupy 4000 bytes.
    struct Scratch {
        std::byte* data = nullptr;
        int64_t elements = 0;
    };

    // Never destroyed: a prediction may still give its scratch back while
    // the process exits, and the memory stays reachable for leak checkers.
    static ScratchPool& shared() {
        static auto* pool = new ScratchPool;
        return *pool;
    }

    // Null data when out of memory.
    Scratch take(int64_t elements) {
        Scratch scratch;
        {
            // The lock covers only the idle list. Freeing and allocating happen after it, on a
            // buffer that has already left the list.
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                // The largest idle one, so it seldom has to grow.
                auto largest = std::max_element(idle_.begin(), idle_.end(), [](const Scratch& a, const Scratch& b) {
                    return a.elements < b.elements;
                });
                scratch = *largest;
                idle_.erase(largest);
            }
        }
        // When even the largest idle buffer is too small, it is freed before its replacement is
        // requested, so the two never exist together. With 100 and 400 elements idle, a request
        // for 300 gets the 400; a request for 500 replaces the 400 and leaves the 100 idle.
        if (scratch.elements >= elements) return scratch;
        release(scratch);
        // Contents are never carried over: every step writes its values.
        scratch.data = static_cast<std::byte*>(
            ::operator new(static_cast<std::size_t>(std::max<int64_t>(elements, 1)) * 4, kAlignment, std::nothrow));
        scratch.elements = scratch.data ? elements : 0;
        return scratch;
    }

    void give(Scratch scratch) {
        // After a failed take, predict's cleanup still comes through here, and a null buffer must
        // not enter the list.
        if (!scratch.data) return;
        std::lock_guard lock(mutex_);
        idle_.push_back(scratch);
    }

private:
    // Aligned operator new and operator delete must be given the same alignment, so both read this
    // constant.
    static constexpr std::align_val_t kAlignment{64};
    static void release(Scratch& scratch) {
        if (scratch.data) ::operator delete(scratch.data, kAlignment);
        scratch = {};
    }

    std::mutex mutex_;
    std::vector<Scratch> idle_;
};

}  // namespace
}  // namespace model

// Returns null with the reason in the error text, or an asset whose features all have names that
// are unique within their list. Predict depends on that, because it finds the caller's arrays by
// name.
std::shared_ptr<ModelAsset> ModelAsset::create(std::string_view modelFile, BlobMapping blobs, std::string& error) {
    auto asset = std::shared_ptr<ModelAsset>(new (std::nothrow) ModelAsset());
    if (!asset) {
        error = "out of memory";
        return nullptr;
    }
    if (!parseModelSpec(modelFile, asset->spec_, error)) return nullptr;
    if (asset->spec_.description.inputs.empty() || asset->spec_.description.outputs.empty()) {
        error = "the model description declares no inputs or no outputs";
        return nullptr;
    }
    for (const auto* list : {&asset->spec_.description.inputs, &asset->spec_.description.outputs})
        for (std::size_t k = 0; k < list->size(); ++k) {
            const auto& feature = (*list)[k];
            if (feature.name.empty()) {
                error = "a feature without a name";
                return nullptr;
            }
            // Looks only at earlier entries of the same list, so an input and an output may share
            // a name.
            for (std::size_t j = 0; j < k; ++j)
                if ((*list)[j].name == feature.name) {
                    error = "duplicate feature '" + feature.name + "'";
                    return nullptr;
                }
            for (int64_t dim : feature.shape)
                if (dim < 1) {
                    error = "feature '" + feature.name + "' has a dimension below 1";
                    return nullptr;
                }
        }
    asset->blobs_ = std::move(blobs);
    error.clear();
    return asset;
}

// Defined here because the frames are held by unique_ptr, which needs the complete type to delete
// them.
Model::~Model() = default;

// The configuration has no effect here. The description is copied into the model, so predict reads
// feature names and types without going back to the asset.
std::shared_ptr<Model> Model::load(const ModelAsset& asset, const ModelConfiguration&, std::string& error) {
    if (!asset.spec().hasProgram) {
        error = "the model is not an ML program";
        return nullptr;
    }
    auto model = std::shared_ptr<Model>(new (std::nothrow) Model());
    if (!model) {
        error = "out of memory";
        return nullptr;
    }
    model->program_ = std::make_unique<Program>();
    if (!model->program_->compile(asset.spec(), asset.blobs(), error)) return nullptr;
    model->description_ = asset.spec().description;
    return model;
}

int64_t Model::runtimeElementCount() const { return program_->runtimeElements; }

// Hands out the frame returned last, or a new one when all are in use. The pool thus grows to the
// largest number of predictions that have run at once on this model.
std::unique_ptr<Frame> Model::takeFrame() const {
    {
        std::lock_guard lock(framesMutex_);
        if (!frames_.empty()) {
            auto frame = std::move(frames_.back());
            frames_.pop_back();
            return frame;
        }
    }
    return std::make_unique<Frame>();
}

void Model::keepFrame(std::unique_ptr<Frame> frame) const {
    std::lock_guard lock(framesMutex_);
    frames_.push_back(std::move(frame));
}

namespace model {

// An output array of the last prediction that this one can refill: at the
// same place in the list, of the same name, type and shape, held by nothing
// else, over storage of its own.
bool refillable(const FeatureMap& outputs, std::size_t k, const FeatureDescription& feature,
                const std::vector<int64_t>& shape) {
    if (k >= outputs.size()) return false;
    const auto& [name, array] = outputs[k];
    // A use count of 1 means that only the output list holds the array. If the caller kept the
    // last result, or feeds it back as an input, the count is higher and the array must not be
    // overwritten. It must also be contiguous, since predict fills it as one packed block.
    return name == feature.name && array && array.use_count() == 1 && array->ownsStorage() && !array->pixelBuffer() &&
           array->isContiguous() && array->dataType() == feature.dataType && array->shape() == shape;
}

}  // namespace model

bool Model::predict(const FeatureMap& inputs, FeatureMap& outputs, std::string& error) const {
    // On failure, no outputs; on success, each output in a new array or in
    // the one the list held for it from the last prediction.
    struct ClearUnlessDone {
        FeatureMap& outputs;
        bool done = false;
        ~ClearUnlessDone() {
            if (!done) outputs.clear();
        }
    } result{outputs};
    const Program& program = *program_;
    const std::size_t count = program.values.size();
    // The pointer tables of the last prediction and a shared scratch,
    // refilled: no allocation once their sizes are known.
    struct Kept {
        const Model& model;
        std::unique_ptr<Frame> frame;
        model::ScratchPool::Scratch scratch;
        ~Kept() {
            model::ScratchPool::shared().give(scratch);
            model.keepFrame(std::move(frame));
        }
    } kept{*this, takeFrame(), model::ScratchPool::shared().take(program.scratchElements)};
    if (!kept.scratch.data) {
        error = "out of memory";
        return false;
    }
    Frame& frame = *kept.frame;
    // A reused frame still holds the last prediction's message and pointers. The message would be
    // reported for a new failure, and the pointers may lead into scratch that another prediction
    // now owns. Assigning keeps the tables' capacity.
    frame.error.clear();
    frame.f.assign(count, nullptr);
    frame.i.assign(count, nullptr);
    frame.scratch = kept.scratch.data;
    frame.places = program.places.data();
    for (std::size_t id = 0; id < count; ++id) {
        const auto& v = program.values[id];
        if (!v.isConst) continue;
        // Constants are read in place from the program. They are bound again each time because the
        // tables were just cleared.
        frame.f[id] = v.f.data();
        frame.i[id] = v.i.data();
    }
    for (std::size_t k = 0; k < description_.inputs.size(); ++k) {
        const auto& feature = description_.inputs[k];
        const int id = program.inputIds[k];
        const auto& v = program.values[id];
        const MultiArray* array = nullptr;
        // The search does not stop at a match, so the last entry of a repeated name wins. Names
        // that the model does not declare are ignored.
        for (const auto& [name, value] : inputs)
            if (name == feature.name) array = value.get();
        if (!array) {
            error = "missing input '" + feature.name + "'";
            return false;
        }
        // Shapes must match exactly, with no broadcasting: [8] is refused where [1, 8] is
        // declared. The conversions below rely on this, as their buffers are sized from the
        // declared count.
        if (array->shape() != v.shape) {
            error = "input '" + feature.name + "' has shape " + model::shapeText(array->shape()) +
                    " but the model declares " + model::shapeText(v.shape);
            return false;
        }
        if (v.dtype == DType::F32) {
            // A contiguous fp32 array is used in place, without a copy, so the caller must leave
            // it unchanged until predict returns. Other arrays are converted into a buffer from
            // the frame.
            if (array->dataType() == ArrayDataType::Float32 && array->isContiguous()) {
                frame.f[id] = static_cast<const float*>(array->dataPointer());
            } else if (!model::readFloats(*array, frame.newF(id, v.count))) {
                error = "input '" + feature.name + "' is not a floating-point array";
                return false;
            }
        } else {
            if (array->dataType() == ArrayDataType::Int32 && array->isContiguous()) {
                frame.i[id] = static_cast<const int32_t*>(array->dataPointer());
            } else if (!model::readInts(*array, frame.newI(id, v.count))) {
                error = "input '" + feature.name + "' is not an integer array";
                return false;
            }
        }
    }
    // Steps run in program order, and the first one to fail ends the prediction.
    for (const auto& step : program.steps)
        if (!step(frame)) {
            error = frame.error.empty() ? "prediction failed" : frame.error;
            return false;
        }
    for (std::size_t k = 0; k < description_.outputs.size(); ++k) {
        const auto& feature = description_.outputs[k];
        const int id = program.outputIds[k];
        const auto& v = program.values[id];
        std::shared_ptr<MultiArray> array;
        // Outputs are touched only after the last step, when no step can still be reading an
        // input.
        if (model::refillable(outputs, k, feature, v.shape)) array = outputs[k].second;
        else if (!(array = MultiArray::zeros(v.shape, feature.dataType, error))) return false;
        const auto n = static_cast<std::size_t>(v.count);
        void* out = array->dataPointer();
        switch (feature.dataType) {
        case ArrayDataType::Float32: std::memcpy(out, frame.f[id], n * 4); break;
        // Narrowing rounds to nearest, and magnitudes of 65520 or more become infinity.
        case ArrayDataType::Float16: floatsToHalves(frame.f[id], static_cast<uint16_t*>(out), n); break;
        case ArrayDataType::Double:
            for (std::size_t j = 0; j < n; ++j) static_cast<double*>(out)[j] = frame.f[id][j];
            break;
        default: std::memcpy(out, frame.i[id], n * 4); break;
        }
        if (k < outputs.size()) {
            if (outputs[k].first != feature.name) outputs[k].first = feature.name;
            // For a refilled array this drops the second reference, so the list is its sole holder
            // again and the next prediction can reuse it.
            outputs[k].second = std::move(array);
        } else {
            outputs.emplace_back(feature.name, std::move(array));
        }
    }
    // The loop has filled every declared place, so this can only shrink the list: a caller's list
    // of 5 is cut to 3 for a model with 3 outputs.
    outputs.resize(description_.outputs.size());
    // Set only once every output is in place; any earlier exit leaves the caller with an empty
    // list.
    result.done = true;
    error.clear();
    return true;
}

}  // namespace lum::mlmodel
