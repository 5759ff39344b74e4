// The compiled form of an ML program: typed values with fixed shapes, the
// constants, and one step per operation. Internal to the model runtime.
#pragma once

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
// buffers that the steps filled.
struct Frame {
    std::vector<const float*> f;
    std::vector<const int32_t*> i;
    std::vector<std::vector<float>> ownF;
    std::vector<std::vector<int32_t>> ownI;
    std::string error;

    float* newF(int id, int64_t count) {
        ownF[id].assign(static_cast<std::size_t>(count), 0.0f);
        f[id] = ownF[id].data();
        return ownF[id].data();
    }
    // For a step that writes every element: the buffer of the last
    // prediction as it is, not cleared first.
    float* sizedF(int id, int64_t count) {
        ownF[id].resize(static_cast<std::size_t>(count));
        f[id] = ownF[id].data();
        return ownF[id].data();
    }
    int32_t* newI(int id, int64_t count) {
        ownI[id].assign(static_cast<std::size_t>(count), 0);
        i[id] = ownI[id].data();
        return ownI[id].data();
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

    // Builds the program of `spec`; false with the reason.
    bool compile(const ModelSpec& spec, const ModelAsset::BlobMapping& blobs, std::string& error);
};

}  // namespace lum::mlmodel
