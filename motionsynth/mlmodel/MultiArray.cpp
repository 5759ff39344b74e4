/*
 * Creates and checks typed views of memory: over caller memory, over fresh zeroed bytes, or over a
 * pixel buffer with padded rows. The two allocating or wrapping factories bound the shape first
 * and then go through create, which makes the last checks and fills the fields. A new array
 * therefore has one stride per dimension, a known count and, unless it is empty, a non-null
 * pointer. Failures come back as null with a reason. Ownership rides in storage_, and repoint
 * reads its absence as the mark of caller memory.
 */
#include "motionsynth/mlmodel/MultiArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lum::mlmodel {

namespace {
constexpr int64_t kMaxCount = int64_t{1} << 31;
}

std::size_t elementSize(ArrayDataType type) {
    switch (type) {
    case ArrayDataType::Float16: return 2;
    case ArrayDataType::Float32:
    case ArrayDataType::Int32: return 4;
    case ArrayDataType::Double:
    case ArrayDataType::Int64: return 8;
    default: return 0;
    }
}

bool boundedElementCount(const int64_t* dims, std::size_t rank, int64_t& count) {
    count = 1;
    bool zero = false;
    // The limit is tested by division before multiplying, so count cannot overflow. A zero
    // dimension is only noted and the loop goes on, so {0, 5} counts 0 elements while {0, -1} is
    // still refused.
    for (std::size_t d = 0; d < rank; ++d) {
        if (dims[d] < 0) return false;
        if (dims[d] == 0) zero = true;
        else if (dims[d] > kMaxCount || count > kMaxCount / dims[d]) return false;
        else count *= dims[d];
    }
    if (zero) count = 0;
    return true;
}

std::vector<int64_t> packedStrides(const std::vector<int64_t>& shape) {
    std::vector<int64_t> strides(shape.size(), 1);
    // For {2, 0, 3} this gives {3, 3, 1}: the empty dimension counts as 1, so the strides before
    // it do not collapse to 0.
    for (std::size_t d = shape.size(); d-- > 1;)
        strides[d - 1] = strides[d] * (shape[d] < 2 ? 1 : shape[d]);
    return strides;
}

void PixelBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

std::shared_ptr<PixelBuffer> PixelBuffer::create(std::size_t width, std::size_t height, std::string& error) {
    const std::size_t limit = std::size_t{1} << 31;
    // Dividing the limit by the width tests the pixel count without forming a product that could
    // wrap.
    if (width > limit || height > limit || (width != 0 && height > limit / width)) {
        error = "pixel buffer too large";
        return nullptr;
    }
    auto buffer = std::shared_ptr<PixelBuffer>(new (std::nothrow) PixelBuffer());
    if (!buffer) {
        error = "out of memory";
        return nullptr;
    }
    buffer->width_ = width;
    buffer->height_ = height;
    // Two bytes per pixel, rounded up to the pitch: a width of 33 needs 66 bytes and gets rows of
    // 128.
    buffer->bytesPerRow_ = (width * 2 + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    const std::size_t bytes = buffer->bytesPerRow_ * height;
    // The size is a multiple of the alignment, as aligned_alloc expects, because the row pitch is.
    // An empty buffer still gets one pitch of memory, so a null result means failure.
    auto* storage = static_cast<uint8_t*>(std::aligned_alloc(kPitchAlignment, bytes == 0 ? kPitchAlignment : bytes));
    if (!storage) {
        error = "out of memory";
        return nullptr;
    }
    std::memset(storage, 0, bytes);
    buffer->storage_.reset(storage);
    return buffer;
}

std::shared_ptr<MultiArray> MultiArray::create(void* data, std::vector<int64_t> shape, ArrayDataType type,
                                               std::vector<int64_t> strides, std::shared_ptr<void> storage,
                                               std::string& error) {
    if (elementSize(type) == 0) {
        error = "unsupported data type";
        return nullptr;
    }
    if (strides.size() != shape.size()) {
        error = "strides do not match the shape";
        return nullptr;
    }
    int64_t count = 0;
    if (!boundedElementCount(shape.data(), shape.size(), count)) {
        error = "invalid shape";
        return nullptr;
    }
    for (int64_t stride : strides)
        if (stride < 0) {
            error = "negative stride";
            return nullptr;
        }
    if (count > 0 && data == nullptr) {
        error = "null data pointer";
        return nullptr;
    }
    // The array and its count of owners in one allocation.
    std::shared_ptr<MultiArray> array;
    try {
        array = std::make_shared<MultiArray>();
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }
    array->data_ = data;
    array->shape_ = std::move(shape);
    array->strides_ = std::move(strides);
    array->count_ = count;
    array->type_ = type;
    array->storage_ = std::move(storage);
    return array;
}

std::shared_ptr<MultiArray> MultiArray::zeros(std::vector<int64_t> shape, ArrayDataType type, std::string& error) {
    int64_t count = 0;
    if (!boundedElementCount(shape.data(), shape.size(), count)) {
        error = "invalid shape";
        return nullptr;
    }
    const std::size_t size = elementSize(type);
    if (size == 0) {
        error = "unsupported data type";
        return nullptr;
    }
    // The zeroed bytes and their count of owners in one allocation.
    std::shared_ptr<unsigned char[]> bytes;
    try {
        // make_shared value-initializes the bytes, which is what makes the array zero. At least
        // one byte is asked for, so an empty array has a pointer too.
        bytes = std::make_shared<unsigned char[]>(std::max<std::size_t>(1, static_cast<std::size_t>(count) * size));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }
    void* raw = bytes.get();
    std::shared_ptr<void> storage(std::move(bytes), raw);
    // Computed before the call below, which moves the shape away.
    auto strides = packedStrides(shape);
    return create(raw, std::move(shape), type, std::move(strides), std::move(storage), error);
}

bool MultiArray::repoint(void* data) {
    if (storage_ || pixelBuffer_) return false;
    data_ = data;
    return true;
}

std::shared_ptr<MultiArray> MultiArray::overPixelBuffer(std::shared_ptr<PixelBuffer> buffer,
                                                        std::vector<int64_t> shape, std::string& error) {
    if (!buffer) {
        error = "no pixel buffer";
        return nullptr;
    }
    int64_t count = 0;
    if (!boundedElementCount(shape.data(), shape.size(), count)) {
        error = "invalid shape";
        return nullptr;
    }
    const int64_t width = shape.empty() ? 1 : shape.back();
    if (static_cast<uint64_t>(width) != buffer->width() ||
        (width > 0 && static_cast<uint64_t>(count / width) != buffer->height())) {
        error = "shape does not match the pixel buffer";
        return nullptr;
    }
    std::vector<int64_t> strides(shape.size(), 1);
    if (shape.size() >= 2) {
        // Only the step between rows follows the pitch, counted in elements. A buffer 33 wide and
        // 6 high under shape {2, 3, 33} gets strides {192, 64, 1}.
        strides[shape.size() - 2] = static_cast<int64_t>(buffer->bytesPerRow() / 2);
        for (std::size_t d = shape.size() - 2; d-- > 0;) strides[d] = strides[d + 1] * shape[d + 1];
    }
    void* base = buffer->baseAddress();
    auto array = create(base, std::move(shape), ArrayDataType::Float16, std::move(strides), buffer, error);
    if (array) array->pixelBuffer_ = std::move(buffer);
    return array;
}

bool MultiArray::isContiguous() const {
    int64_t running = 1;
    // A dimension of 1 must also carry the packed stride: {1, 33} with strides {64, 1} counts as
    // not contiguous, and readElements then takes its indexed path with the same result.
    for (std::size_t d = shape_.size(); d-- > 0;) {
        if (strides_[d] != running) return false;
        running *= shape_[d];
    }
    return true;
}

}  // namespace lum::mlmodel
