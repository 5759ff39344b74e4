// Shared helpers of the motion synthesis tests: temporary folders, running
// work on a worker thread (models refuse the main thread), and inputs of the
// catalogue's shapes.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "motionsynth/mlmodel/Model.h"
#include "motionsynth/runtime/ModelSession.h"
#include "motionsynth/tools/PackBuilder.h"
#include "tests/support/TemporaryFolder.h"

namespace lum::testing {

// A temporary folder whose names are handed out as text.
class TempDir {
public:
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    const lumora::testsupport::TemporaryFolder folder_{"motionsynth"};
    const std::string path_ = folder_.path().string();
};

void writeFile(const std::string& path, const std::string& bytes);

// Runs `work` on a new thread and hands back its result or exception.
template <class F>
auto onWorker(F&& work) -> decltype(work()) {
    using R = decltype(work());
    std::exception_ptr failure;
    if constexpr (std::is_void_v<R>) {
        std::thread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<R> result;
        std::thread([&] {
            try {
                result.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// A model built in memory from its files (no pack, no scrambling).
std::shared_ptr<mlmodel::Model> loadModel(const packgen::ModelFiles& files, std::string& error);

// A tensor of the shape with values from a fixed seed.
TensorF randomTensor(const std::vector<int64_t>& shape, unsigned seed);

// The catalogue inputs of a model as tensors of their warm-up shapes.
struct CatalogueInputs {
    std::vector<TensorF> tensors;
    std::vector<InputF> inputs;
};
CatalogueInputs catalogueInputs(int32_t modelId, unsigned seed);

// n pose frames of a figure walking along a curve while it turns and its
// joints sway (427 floats each).
std::vector<float> walkingPose(size_t n);

// n face frames of 52 weights in 0..1.
std::vector<float> faceFrames(size_t n);

}  // namespace lum::testing
