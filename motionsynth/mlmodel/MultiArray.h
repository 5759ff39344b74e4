// Our stand-in of Core ML's multi-array: a typed view of memory with a shape
// and strides, over owned storage, caller memory, or a half-precision pixel
// buffer whose rows lie at a 64-byte pitch (the stand-in of IOSurface-backed
// buffers). Shared by reference; the storage lives as long as the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "motionsynth/mlmodel/Spec.h"

namespace lum::mlmodel {

// Bytes per element of a multi-array type; 0 for types we do not store.
std::size_t elementSize(ArrayDataType type);

// The product of the dimensions when every one is at least 0 and the product
// stays within 2^31 (the largest array we make); false otherwise.
bool boundedElementCount(const int64_t* dims, std::size_t rank, int64_t& count);

// Row-major strides where a dimension below 2 counts as 1.
std::vector<int64_t> packedStrides(const std::vector<int64_t>& shape);

// One 16-bit half-float component per pixel; rows padded to a 64-byte pitch.
class PixelBuffer {
public:
    static constexpr std::size_t kPitchAlignment = 64;
    // Null with the reason when the size cannot be allocated.
    static std::shared_ptr<PixelBuffer> create(std::size_t width, std::size_t height, std::string& error);

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    uint8_t* baseAddress() { return storage_.get(); }
    const uint8_t* baseAddress() const { return storage_.get(); }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::size_t bytesPerRow_ = 0;
    std::unique_ptr<uint8_t, Free> storage_;
};

class MultiArray {
public:
    // A view of `data` (which `storage` keeps alive, or nothing for caller
    // memory); null with the reason when shape and strides do not agree.
    static std::shared_ptr<MultiArray> create(void* data, std::vector<int64_t> shape, ArrayDataType type,
                                              std::vector<int64_t> strides, std::shared_ptr<void> storage,
                                              std::string& error);
    // A zero-filled array with packed strides.
    static std::shared_ptr<MultiArray> zeros(std::vector<int64_t> shape, ArrayDataType type, std::string& error);
    // An array over a pixel buffer: width is the last dimension, height the
    // product of the others.
    static std::shared_ptr<MultiArray> overPixelBuffer(std::shared_ptr<PixelBuffer> buffer,
                                                       std::vector<int64_t> shape, std::string& error);

    ArrayDataType dataType() const { return type_; }
    const std::vector<int64_t>& shape() const { return shape_; }
    const std::vector<int64_t>& strides() const { return strides_; }
    int64_t count() const { return count_; }
    void* dataPointer() const { return data_; }
    const std::shared_ptr<PixelBuffer>& pixelBuffer() const { return pixelBuffer_; }
    bool isContiguous() const;
    bool ownsStorage() const { return storage_ != nullptr; }
    // Points a view of caller memory (no storage of its own) at other memory
    // of its shape, or at nothing (null); false, and no change, for an array
    // that owns its storage.
    bool repoint(void* data);

private:
    void* data_ = nullptr;
    std::vector<int64_t> shape_;
    std::vector<int64_t> strides_;
    int64_t count_ = 0;
    ArrayDataType type_ = ArrayDataType::Float32;
    std::shared_ptr<void> storage_;
    std::shared_ptr<PixelBuffer> pixelBuffer_;
};

// Calls out[k] = convert(element k) for every element in row-major order,
// reading the array's storage as `In` through its strides.
template <class In, class Out, class Convert>
void readElements(const MultiArray& array, Out* out, Convert convert) {
    const auto* base = static_cast<const In*>(array.dataPointer());
    const int64_t n = array.count();
    if (n == 0) return;
    if (array.isContiguous()) {
        for (int64_t k = 0; k < n; ++k) out[k] = convert(base[k]);
        return;
    }
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    std::vector<int64_t> index(shape.size(), 0);
    for (int64_t k = 0; k < n; ++k) {
        int64_t at = 0;
        for (std::size_t d = 0; d < shape.size(); ++d) at += index[d] * strides[d];
        out[k] = convert(base[at]);
        for (std::size_t d = shape.size(); d-- > 0;) {
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
    }
}

}  // namespace lum::mlmodel
