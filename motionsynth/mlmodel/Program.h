// The compiled form of an ML program: typed values with fixed shapes, the
// constants, and one step per operation. Internal to the model runtime.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "motionsynth/mlmodel/Model.h"

namespace lum::mlmodel {

enum class DType : uint8_t { F32, I32, Bool, Str };

struct ValueInfo {
    std::string name;
    DType dtype = DType::F32;
    std::vector<int64_t> shape;
    int64_t count = 1;
    bool isConst = false;
    std::vector<float> f;        // F32 constants
    std::vector<int32_t> i;      // I32 and Bool constants
    std::vector<std::string> s;  // Str constants
};

// The values of one prediction: read pointers for every value, and the
// scratch that the steps fill, each computed value at its place in it.
struct Frame {
    std::vector<const float*> f;
    std::vector<const int32_t*> i;
    std::byte* scratch = nullptr;
    const int64_t* places = nullptr;  // per value, in 4-byte elements
    std::string error;

    float* newF(int id, int64_t count) {
        float* out = sizedF(id, count);
        std::fill_n(out, count, 0.0f);
        return out;
    }
    // For a step that writes every element: the place as it is, not cleared
    // first (it holds whatever an earlier value left there).
    float* sizedF(int id, int64_t) {
        auto* out = reinterpret_cast<float*>(scratch + places[id] * 4);
        f[id] = out;
        return out;
    }
    int32_t* newI(int id, int64_t count) {
        auto* out = reinterpret_cast<int32_t*>(scratch + places[id] * 4);
        std::fill_n(out, count, 0);
        i[id] = out;
        return out;
    }
};

using Step = std::function<bool(Frame&)>;

class Program {
public:
    std::deque<ValueInfo> values;  // stable references while values are added
    std::vector<Step> steps;
    std::vector<int> inputIds;   // per description input
    std::vector<int> outputIds;  // per description output
    int64_t runtimeElements = 0;
    // Where each computed value lives in a prediction's scratch (-1: it has
    // no place of its own), and the scratch's size, both in 4-byte elements.
    // Values whose lifetimes do not overlap share their place.
    std::vector<int64_t> places;
    int64_t scratchElements = 0;

    // Builds the program of `spec`; false with the reason.
    bool compile(const ModelSpec& spec, const ModelAsset::BlobMapping& blobs, std::string& error);
};

}  // namespace lum::mlmodel
