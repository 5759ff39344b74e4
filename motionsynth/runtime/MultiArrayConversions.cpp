/*
 * Converts between the bridge's plain tensor records and the multi-arrays a model works on. On the
 * way in, a named record is found, its shape checked, and its data either viewed in place or
 * converted into new storage, depending on the type the model declares. On the way out, arrays are
 * unpacked into plain vectors with the strides or row padding removed. Failures come back as a
 * null array or false with a message. Views borrow the caller's memory, so `release_input_views`
 * has to run before that memory goes away.
 */
#include "motionsynth/runtime/MultiArrayConversions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "motionsynth/mlmodel/Half.h"
#include "motionsynth/mlmodel/Model.h"
#include "motionsynth/runtime/ModelCatalogue.h"

namespace lum::coreml::ma {

using mlmodel::MultiArray;
using mlmodel::PixelBuffer;

namespace {

// Records without a name are skipped, and of several with the same name the first wins. A null
// list or a null name finds nothing.
template <class Record>
const Record* findRecord(const Record* tensors, size_t count, const char* name) {
    if (!tensors || !name) return nullptr;
    for (size_t k = 0; k < count; ++k)
        if (tensors[k].name && std::strcmp(tensors[k].name, name) == 0) return &tensors[k];
    return nullptr;
}

std::string described(const std::string& why) { return why.empty() ? "unknown" : why; }

// Zeroed storage of count elements of `size` bytes, owned by the result.
std::shared_ptr<void> zeroedStorage(int64_t count, size_t size) {
    // A count of zero still allocates one element, so that a null result can only mean that memory
    // ran out. calloc itself refuses a count times size that would overflow.
    void* raw = std::calloc(count == 0 ? 1 : static_cast<size_t>(count), size);
    if (!raw) return nullptr;
    return std::shared_ptr<void>(raw, std::free);
}

// The product of the shape when it is a shape we may allocate.
bool allocatableCount(const std::vector<int64_t>& shape, int64_t& count) {
    return mlmodel::boundedElementCount(shape.data(), shape.size(), count);
}

Array newArray(std::shared_ptr<void> storage, const std::vector<int64_t>& shape, ArrayDataType type,
               std::string& why) {
    // Taken before the call, because `storage` is moved within the same argument list and the
    // order in which arguments are evaluated is not fixed.
    void* data = storage.get();
    return MultiArray::create(data, shape, type, mlmodel::packedStrides(shape), std::move(storage), why);
}

}  // namespace

const LumCoreMLBridgeTensorF* find_float(const LumCoreMLBridgeTensorF* tensors, size_t count, const char* name) {
    return findRecord(tensors, count, name);
}

const LumCoreMLBridgeTensorI64* find_int(const LumCoreMLBridgeTensorI64* tensors, size_t count, const char* name) {
    return findRecord(tensors, count, name);
}

// Null dims give an empty shape whatever the rank says.
std::vector<int64_t> shape_to_ns(const int64_t* dims, size_t rank) {
    return dims ? std::vector<int64_t>(dims, dims + rank) : std::vector<int64_t>{};
}

// Saturates instead of wrapping: {2, 3, 4} gives 24, while {2^40, 2^40} gives the largest int64.
// The loop still goes on after an overflow, because a later dimension of zero or less makes the
// result 0. Rank 0 gives 1.
int64_t element_count(const int64_t* dims, size_t rank) {
    int64_t count = 1;
    bool saturated = false;
    for (size_t d = 0; d < rank; ++d) {
        if (dims[d] <= 0) return 0;
        if (!saturated && __builtin_mul_overflow(count, dims[d], &count)) saturated = true;
    }
    return saturated ? std::numeric_limits<int64_t>::max() : count;
}

std::vector<int64_t> packed_strides_ns(const int64_t* dims, size_t rank) {
    return mlmodel::packedStrides(shape_to_ns(dims, rank));
}

namespace {

// Steps 1 and 2 of the packers: the named record with data, or null with the
// missing-input or null-data message.
template <class Record>
const Record* requireRecord(const Record* tensors, size_t count, const char* name, const char* kind,
                            std::string& error) {
    const Record* record = findRecord(tensors, count, name);
    if (!record) {
        error = std::string("coreml: missing ") + kind + " input '" + name + "'";
        return nullptr;
    }
    if (!record->data) {
        error = std::string("coreml: ") + kind + " input '" + name + "' has null data";
        return nullptr;
    }
    return record;
}

// A new array of the record's shape, filled by `fill(storage, count)`.
template <class Record, class Fill>
Array convertedInput(const Record& record, ArrayDataType type, size_t size, const char* prefix, const char* name,
                     std::string& error, Fill fill) {
    // The caller's buffer must hold as many elements as this shape describes, since `fill` reads
    // that many from it.
    const auto shape = shape_to_ns(record.shape, record.rank);
    std::string why;
    int64_t n = 0;
    std::shared_ptr<void> storage;
    // The count must be known before storage is requested. Whichever step fails leaves its reason
    // in `why`, and a null `storage` then skips the fill.
    if (!allocatableCount(shape, n)) why = "invalid shape";
    else if (!(storage = zeroedStorage(n, size))) why = "out of memory";
    Array array;
    if (storage) {
        fill(storage.get(), n);
        array = newArray(std::move(storage), shape, type, why);
    }
    if (!array) error = std::string(prefix) + name + "': " + described(why);
    return array;
}

}  // namespace

// Makes a new array without copying the values. The const_cast is needed because the array type
// takes a mutable pointer.
Array wrap_float32_input(const LumCoreMLBridgeTensorF* tensors, size_t count, const char* name, std::string& error) {
    const auto* record = requireRecord(tensors, count, name, "float", error);
    if (!record) return nullptr;
    const auto shape = shape_to_ns(record->shape, record->rank);
    std::string why;
    // A view of the caller's buffer: nothing to free, valid during the run.
    auto array = MultiArray::create(const_cast<float*>(record->data), shape, ArrayDataType::Float32,
                                    mlmodel::packedStrides(shape), nullptr, why);
    if (!array) error = std::string("coreml: wrap input '") + name + "': " + described(why);
    return array;
}

// Keeps the low 32 bits of each value: -1 stays -1, and 5 stays 5, but 4294967297 (2^32 + 1)
// becomes 1. Going through uint32_t makes the cut explicit, without a range check or an error.
Array make_int32_input_from_int64(const LumCoreMLBridgeTensorI64* tensors, size_t count, const char* name,
                                  std::string& error) {
    const auto* record = requireRecord(tensors, count, name, "int", error);
    if (!record) return nullptr;
    return convertedInput(*record, ArrayDataType::Int32, 4, "coreml: make int32 input '", name, error,
                          [&](void* out, int64_t n) {
                              auto* values = static_cast<int32_t*>(out);
                              for (int64_t k = 0; k < n; ++k)
                                  values[k] = static_cast<int32_t>(static_cast<uint32_t>(record->data[k]));
                          });
}

// Copies even when the caller's data could be viewed, as each 4-byte float becomes a 2-byte half.
// The result owns its storage and does not depend on the caller's buffer afterwards.
Array pack_float16_input_from_float32(const LumCoreMLBridgeTensorF* tensors, size_t count, const char* name,
                                      std::string& error) {
    const auto* record = requireRecord(tensors, count, name, "float", error);
    if (!record) return nullptr;
    return convertedInput(*record, ArrayDataType::Float16, 2, "coreml: pack fp16 input '", name, error,
                          [&](void* out, int64_t n) {
                              mlmodel::floatsToHalves(record->data, static_cast<uint16_t*>(out), static_cast<size_t>(n));
                          });
}

// Float32 is also returned on failure, so a caller has to look at `error` and not at the value. A
// success does not clear `error`, which must therefore be empty on entry.
ArrayDataType model_input_dtype(const LumCoreMLBridgeModel* model, const char* name, std::string& error) {
    if (!model || !model->operations || !name || !model->wrapper) {
        error = "coreml: model_input_dtype invalid args";
        return ArrayDataType::Float32;
    }
    const auto loaded = model->operations->model(*model->wrapper);
    if (!loaded) {
        error = "coreml: model_input_dtype nil MLModel";
        return ArrayDataType::Float32;
    }
    const auto* feature = loaded->description().input(name);
    // An input that is declared but is not a multi-array is reported in the same way as an
    // undeclared one.
    if (feature && feature->isMultiArray) return feature->dataType;
    error = std::string("coreml: input '") + name + "' not declared on model";
    return ArrayDataType::Float32;
}

// Chooses the array for one float input. A persistent input wins, then a half-precision copy if
// the model does not declare Float32, and otherwise a view of the caller's data. The view is
// remembered per name in the model, so that later runs with the same shape can point it at new
// data instead of building another array.
Array lookup_or_pack_input(LumCoreMLBridgeModel* model, const LumCoreMLBridgeTensorF* tensors, size_t count,
                           const char* name, std::string& error) {
    // The passed tensors are not consulted at all when a persistent input matches, so the caller
    // may leave that one out.
    if (model && name)
        for (const auto& entry : model->persistentInputs)
            if (entry.value && entry.name == name) return entry.value;
    // Kept apart from `error`: a failed type look-up is not fatal here but selects the
    // half-precision path, which reports its own errors. A null model also fails the look-up, so
    // `model` is known to be non-null after this branch.
    std::string typeError;
    const auto type = model_input_dtype(model, name, typeError);
    if (!typeError.empty() || type != ArrayDataType::Float32)
        return pack_float16_input_from_float32(tensors, count, name, error);
    lum::coreml::BridgePersistentInput* kept = nullptr;
    for (auto& view : model->inputViews)
        if (view.name == name) kept = &view;
    // A view still held elsewhere is left as it is.
    if (kept && kept->value.use_count() == 1) {
        // A use count of one means that only the model's own list holds the array, so redirecting
        // it cannot change data under another holder.
        const auto* record = requireRecord(tensors, count, name, "float", error);
        if (!record) return nullptr;
        const auto& shape = kept->value->shape();
        // The old array fits only if the shape is unchanged. After a run with {1, 80}, another {1,
        // 80} tensor reuses it, whereas {1, 96} falls through to a new view, as does a refused
        // repoint.
        if (record->shape && shape.size() == record->rank && std::equal(shape.begin(), shape.end(), record->shape) &&
            kept->value->repoint(const_cast<float*>(record->data)))
            return kept->value;
    }
    auto view = wrap_float32_input(tensors, count, name, error);
    if (!view) return nullptr;
    // Replaces the remembered view under its name, so this function does not add a second entry
    // for it. A holder of the previous array keeps that array unchanged.
    if (kept) kept->value = view;
    else model->inputViews.push_back({name, view});
    return view;
}

// Takes the caller's pointer out of each remembered view but keeps the array and its shape, which
// is what lets `lookup_or_pack_input` reuse it. Arrays returned by that function are these same
// objects, so they lose their data too.
void release_input_views(LumCoreMLBridgeModel* model) {
    for (auto& view : model->inputViews)
        if (view.value) view.value->repoint(nullptr);
}

Array alloc_zero_for_input(const LumCoreMLBridgeModel* model, const char* name, const std::vector<int64_t>& shape,
                           std::string& error) {
    // An input whose type cannot be found falls back to Float16. Its message is cleared so that it
    // is not mistaken for a failure of the allocation that follows.
    auto type = model_input_dtype(model, name, error);
    if (!error.empty()) {
        error.clear();
        type = ArrayDataType::Float16;
    }
    return alloc_zero(shape, type, error);
}

// Handles the four types listed, at 2, 4, 4 and 8 bytes per element; others are refused before the
// shape is looked at.
Array alloc_zero(const std::vector<int64_t>& shape, ArrayDataType type, std::string& error) {
    size_t size = 0;
    switch (type) {
    case ArrayDataType::Float16: size = 2; break;
    case ArrayDataType::Float32:
    case ArrayDataType::Int32: size = 4; break;
    case ArrayDataType::Double: size = 8; break;
    default:
        error = "coreml: unsupported dtype for zero-fill";
        return nullptr;
    }
    std::string why;
    int64_t n = 0;
    std::shared_ptr<void> storage;
    if (!allocatableCount(shape, n)) why = "invalid shape";
    else if (!(storage = zeroedStorage(n, size))) why = "out of memory";
    Array array = storage ? newArray(std::move(storage), shape, type, why) : nullptr;
    if (!array) error = "coreml warmup: alloc MLMultiArray failed: " + described(why);
    return array;
}

namespace {

// Shared body of the two copying allocators; `half` selects 2-byte halves over 4-byte floats. The
// given count must equal the shape's product: {2, 3} needs exactly 6 values. A shape that cannot
// be allocated has no product to compare, so it skips that test and is reported as invalid.
Array copiedArray(const std::vector<int64_t>& shape, const float* values, size_t count, bool half,
                  const char* function, std::string& error) {
    int64_t n = 0;
    const bool bounded = allocatableCount(shape, n);
    if (bounded && static_cast<uint64_t>(n) != count) {
        error = std::string("coreml: ") + function + " shape/cnt mismatch";
        return nullptr;
    }
    std::string why;
    std::shared_ptr<void> storage;
    if (!bounded) why = "invalid shape";
    else if (n > 0 && !values) why = "null values";
    else if (!(storage = zeroedStorage(n, half ? 2 : 4))) why = "out of memory";
    Array array;
    if (storage) {
        // A null `values` gets this far only when there are no elements, which is why the plain
        // copy is skipped for a count of zero.
        if (half) mlmodel::floatsToHalves(values, static_cast<uint16_t*>(storage.get()), count);
        else if (count) std::memcpy(storage.get(), values, count * 4);
        array = newArray(std::move(storage), shape, half ? ArrayDataType::Float16 : ArrayDataType::Float32, why);
    }
    if (!array) error = std::string("coreml: ") + function + " failed: " + described(why);
    return array;
}

// Width and height of the pixel buffer behind a shape.
bool pixelGeometry(const std::vector<int64_t>& shape, size_t& width, size_t& height) {
    int64_t n = 0;
    if (!allocatableCount(shape, n)) return false;
    width = shape.empty() ? 1 : static_cast<size_t>(shape.back());
    int64_t h = 1;
    for (size_t d = 0; d + 1 < shape.size(); ++d) h *= shape[d];
    height = static_cast<size_t>(h);
    return true;
}

}  // namespace

Array alloc_float32_from_float32(const std::vector<int64_t>& shape, const float* values, size_t count,
                                 std::string& error) {
    return copiedArray(shape, values, count, false, "alloc_float32_from_float32", error);
}

Array alloc_float16_from_float32(const std::vector<int64_t>& shape, const float* values, size_t count,
                                 std::string& error) {
    return copiedArray(shape, values, count, true, "alloc_float16_from_float32", error);
}

Array alloc_iosurface_fp16_from_float32(const std::vector<int64_t>& shape, const float* values, size_t count,
                                        std::string& error) {
    int64_t n = 0;
    const bool bounded = allocatableCount(shape, n);
    if (!bounded || static_cast<uint64_t>(n) != count) {
        // A negative or oversized shape never reaches the allocation.
        error = "coreml: alloc_iosurface_fp16_from_float32 shape/cnt mismatch";
        return nullptr;
    }
    size_t width = 0;
    size_t height = 0;
    pixelGeometry(shape, width, height);
    std::string why;
    // Missing values for a non-empty shape take the same exit as a buffer that could not be
    // created, and so share its message.
    auto buffer = (count > 0 && !values) ? nullptr : PixelBuffer::create(width, height, why);
    if (!buffer) {
        error = "coreml: CVPixelBufferCreate(" + std::to_string(width) + "x" + std::to_string(height) + ") failed: " +
                std::to_string(-6662);
        return nullptr;
    }
    // The source rows are packed, but the buffer's rows start `bytesPerRow` apart, which may
    // exceed the width in bytes, so each row is converted separately. For {2, 3, 4}, row 5 reads
    // values 20 to 23.
    if (width > 0)
        for (size_t r = 0; r < height; ++r)
            mlmodel::floatsToHalves(values + r * width,
                                    reinterpret_cast<uint16_t*>(buffer->baseAddress() + r * buffer->bytesPerRow()), width);
    auto array = MultiArray::overPixelBuffer(std::move(buffer), shape, why);
    if (!array) error = "coreml: initWithPixelBuffer:shape: returned nil";
    return array;
}

Array alloc_iosurface_fp16_zero(const std::vector<int64_t>& shape, std::string& error) {
    size_t width = 0;
    size_t height = 0;
    std::string why;
    // When the shape is refused, no buffer is created and the message below shows 0x0, as both
    // sizes still hold their initial values.
    auto buffer = pixelGeometry(shape, width, height) ? PixelBuffer::create(width, height, why) : nullptr;
    if (!buffer) {
        error = "coreml: CVPixelBufferCreate(" + std::to_string(width) + "x" + std::to_string(height) + ") failed: " +
                std::to_string(-6662);
        return nullptr;
    }
    auto array = MultiArray::overPixelBuffer(std::move(buffer), shape, why);  // created zeroed
    if (!array) error = "coreml: initWithPixelBuffer:shape: returned nil (zero)";
    return array;
}

namespace {

// The shape is written even when a dimension is then refused, so after a failure the caller's
// shape holds the offending dimensions. A rank of 0 counts as one element.
bool outputCount(const MultiArray& array, std::vector<int64_t>& shape, int64_t& count) {
    shape = array.shape();
    count = 1;
    for (int64_t dim : shape) {
        if (dim < 1) return false;
        count *= dim;
    }
    return true;
}

}  // namespace

bool extract_output(const Array& array, std::vector<float>& values, std::vector<int64_t>& shape, std::string& error) {
    if (!array) {
        error = "coreml: nil output array";
        return false;
    }
    int64_t count = 0;
    if (!outputCount(*array, shape, count)) {
        error = "coreml: non-positive output dim";
        return false;
    }
    values.resize(static_cast<size_t>(count));
    switch (array->dataType()) {
    case ArrayDataType::Float32:
        // One block copy is right only when the elements lie back to back; otherwise they are
        // gathered one at a time, so the result is packed either way.
        if (array->isContiguous()) std::memcpy(values.data(), array->dataPointer(), static_cast<size_t>(count) * 4);
        else mlmodel::readElements<float>(*array, values.data(), [](float v) { return v; });
        return true;
    case ArrayDataType::Float16:
        if (array->isContiguous())
            mlmodel::halvesToFloats(static_cast<const uint16_t*>(array->dataPointer()), values.data(),
                                    static_cast<size_t>(count));
        else mlmodel::readElements<uint16_t>(*array, values.data(), [](uint16_t v) { return mlmodel::halfToFloat(v); });
        return true;
    default:
        error = "coreml: extract_output expects FLOAT32 or FLOAT16 outputs";
        return false;
    }
}

// Reads a Float16 output row by row from its pixel buffer, the reverse of the filling in
// `alloc_iosurface_fp16_from_float32`. An array without such a buffer goes through
// `extract_output`.
bool extract_output_fp16_iosurface(const Array& array, std::vector<float>& values, std::vector<int64_t>& shape,
                                   std::string& error) {
    if (!array || array->dataType() != ArrayDataType::Float16) {
        error = "coreml: extract_output_fp16_iosurface expects FLOAT16";
        return false;
    }
    int64_t count = 0;
    if (!outputCount(*array, shape, count)) {
        error = "coreml: non-positive output dim";
        return false;
    }
    values.resize(static_cast<size_t>(count));
    const auto& buffer = array->pixelBuffer();
    if (!buffer) return extract_output(array, values, shape, error);
    const int64_t width = shape.empty() ? 1 : shape.back();
    // {2, 3, 4} has 24 elements and a width of 4, hence 6 rows. The loop below also stops at the
    // buffer's own height, so it does not read past its last row.
    const int64_t rows = std::max<int64_t>(1, count / std::max<int64_t>(1, width));
    if (width > 0 && count >= width)
        for (int64_t r = 0; r < rows && static_cast<size_t>(r) < buffer->height(); ++r)
            mlmodel::halvesToFloats(
                reinterpret_cast<const uint16_t*>(buffer->baseAddress() + static_cast<size_t>(r) * buffer->bytesPerRow()),
                values.data() + r * width, static_cast<size_t>(width));
    return true;
}

bool extract_output_int64(const Array& array, std::vector<int64_t>& values, std::vector<int64_t>& shape,
                          std::string& error) {
    if (!array) {
        error = "coreml: nil int output array";
        return false;
    }
    int64_t count = 0;
    if (!outputCount(*array, shape, count)) {
        error = "coreml: non-positive int-output dim";
        return false;
    }
    values.resize(static_cast<size_t>(count));
    // 32-bit values are widened with their sign, so -1 stays -1. Both cases go through the element
    // reader, which handles arrays with gaps as well; float outputs are refused rather than
    // rounded.
    switch (array->dataType()) {
    case ArrayDataType::Int32:
        mlmodel::readElements<int32_t>(*array, values.data(), [](int32_t v) { return static_cast<int64_t>(v); });
        return true;
    case ArrayDataType::Int64:
        mlmodel::readElements<int64_t>(*array, values.data(), [](int64_t v) { return v; });
        return true;
    default:
        error = "coreml: extract_output_int64 expects INT32 or INT64 outputs";
        return false;
    }
}

}  // namespace lum::coreml::ma
