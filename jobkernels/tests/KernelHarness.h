// What the kernel tests and benchmarks share: the bundle loaded once by path, kernels bound to
// the reference engine, storage for the arrays and lists a record points at, and a rig.
#pragma once

#include "engine/KernelLoader.h"
#include "jobkernels/BodyPlayback.h"
#include "jobkernels/FootIK.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace jobkernels::testing {

engine::KernelLoader& bundle();
// The job's kernel with both initialisers run against the reference engine.
engine::Kernel kernel(std::string_view job);

// Owns every block a record points at; list blocks are tracked so the kernels may grow them.
class Memory {
public:
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory();

    template <class T>
    NativeArray<T> array(const std::vector<T>& values) {
        if (values.empty()) return {nullptr, 0, kPersistentAllocatorLabel};
        auto& block = blocks_.emplace_back(std::make_unique<unsigned char[]>(values.size() * sizeof(T)));
        std::memcpy(block.get(), values.data(), values.size() * sizeof(T));
        return {reinterpret_cast<T*>(block.get()), int32_t(values.size()), kPersistentAllocatorLabel};
    }
    template <class T>
    NativeArray<T> zeros(size_t count) {
        return array(std::vector<T>(count, T{}));
    }
    template <class T>
    NativeArray<T> cell(T value) {
        auto& block = blocks_.emplace_back(std::make_unique<unsigned char[]>(sizeof(T)));
        std::memcpy(block.get(), &value, sizeof(T));
        return {reinterpret_cast<T*>(block.get()), 1, kPersistentAllocatorLabel};
    }
    template <class T>
    NativeList<T> list(const std::vector<T>& values = {}, int32_t label = kPersistentAllocatorLabel) {
        auto* header = headers_.emplace_back(std::make_unique<ListHeader>()).get();
        *header = ListHeader{nullptr, 0, 0, label, 0};
        if (!values.empty()) {
            header->data = engine::allocateTracked(int64_t(values.size() * sizeof(T)), int32_t(alignof(T)), label);
            std::memcpy(header->data, values.data(), values.size() * sizeof(T));
            header->length = header->capacity = int32_t(values.size());
        }
        return {header};
    }

private:
    std::deque<std::unique_ptr<unsigned char[]>> blocks_;
    std::deque<std::unique_ptr<ListHeader>> headers_;
};

template <class T>
std::vector<T> contents(const NativeList<T>& list) {
    const auto* data = static_cast<const T*>(list.header->data);
    return std::vector<T>(data, data + list.header->length);
}

template <class T>
std::vector<T> contents(const NativeArray<T>& array) {
    return std::vector<T>(array.data, array.data + array.length);
}

// A rig of `bones` bones: a spine from the hips with a leg chain every few bones, each bone
// 0.1 up from its parent, plus one transform handle per bone.
struct Rig {
    explicit Rig(int bones);
    engine::JobEngine engine;
    std::vector<TransformStreamHandle> handles;
};

// Replaces a list's contents, growing its tracked block as the engine would.
void assign(NativeList<float>& list, const std::vector<float>& values);

// A driver that maps the motion's bone onto the rig unchanged.
TransformHandleDriver identityDriver();

// Foot-planting parameters with contact hysteresis, locking and floor contact set up.
FootIKParams footIKParameters();

inline float frameValue(int frame, int index) { return float(frame) * 0.01f + float(index) * 0.001f; }

} // namespace jobkernels::testing
