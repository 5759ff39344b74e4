// Loads the kernel bundle the way the renderer does: dlopen, bind each kernel by its hashed
// names, run the externals initialiser with the engine's resolver, then the statics
// initialiser, then the entry in its form. An abort is caught here and reported back.
#pragma once

#include "engine/JobEngine.h"
#include "jobkernels/Entries.h"

#include <optional>
#include <string>

namespace jobkernels::engine {

struct Kernel {
    const EntryInfo* info = nullptr;
    void* entry = nullptr;
    ExternalsInitializerFn externals = nullptr;
    StaticsInitializerFn statics = nullptr;
};

class KernelLoader {
public:
    // Throws std::runtime_error when the library cannot be loaded.
    explicit KernelLoader(const std::string& path);
    ~KernelLoader();
    KernelLoader(const KernelLoader&) = delete;
    KernelLoader& operator=(const KernelLoader&) = delete;

    void* symbol(const std::string& name) const;
    // The kernel of a job, by the job's name; throws when the bundle does not have it.
    Kernel kernel(std::string_view job) const;
    // The kernel with its externals (resolver) and statics initialisers run.
    Kernel initialised(std::string_view job, Resolver resolver = &JobEngine::resolve) const;
    int32_t blendShapesCount() const;

private:
    void* handle_ = nullptr;
};

// How the harness treats the engine's abort during one execution.
struct Execution {
    AbortMode mode = AbortMode::Jump;
};

// Each returns the abort of the execution, if there was one. The calling thread's temporary
// arena is reset afterwards.
std::optional<AbortRecord> runAnimation(const Kernel& kernel, void* record, const AnimationStream* stream,
                                        int32_t methodIndex, Execution execution = {});
// Both passes of one evaluation: root motion (method 0), then animation (method 1).
std::optional<AbortRecord> evaluate(const Kernel& kernel, void* record, const AnimationStream& stream,
                                    Execution execution = {});
std::optional<AbortRecord> runPlain(const Kernel& kernel, void* record, Execution execution = {});
// Runs the parallel entry on `workers` threads over [0, count) in batches; the first abort wins.
std::optional<AbortRecord> runParallel(const Kernel& kernel, void* record, int32_t count, int32_t batch, int workers,
                                       Execution execution = {});

} // namespace jobkernels::engine
