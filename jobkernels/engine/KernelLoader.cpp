/*
 * Binds kernels out of a shared library and runs each under a trap that turns the engine's abort
 * into a returned record. A Kernel is built from three exports of its job; initialised runs the
 * externals and then the statics, after which the run functions check the form and call the entry.
 * The trap in force is a thread-local pointer, so an abort finds the execution of its own thread.
 * A Kernel holds raw addresses and is usable only while its KernelLoader lives.
 */
#include "engine/KernelLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace jobkernels::engine {

namespace {

// One trap per executing thread: the abort records both texts and either jumps back to the
// harness or returns, as the execution asks.
struct AbortTrap {
    std::jmp_buf env;
    AbortMode mode = AbortMode::Jump;
    bool fired = false;
    char kind[128] = {};
    char message[256] = {};
};

// Null between executions. trapped puts the old value back, so one execution may run inside
// another on the same thread.
thread_local AbortTrap* t_trap = nullptr;

extern "C" void engineBurstAbort(const char* kind, const char* message) {
    AbortTrap* trap = t_trap;
    if (trap == nullptr) {
        std::fprintf(stderr, "job aborted outside an execution: %s: %s\n", kind ? kind : "", message ? message : "");
        return;
    }
    // In Return mode the kernel runs on and may abort again, so only the first pair of texts is
    // kept, cut to 127 and 255 characters.
    if (!trap->fired) {
        std::snprintf(trap->kind, sizeof trap->kind, "%s", kind ? kind : "");
        std::snprintf(trap->message, sizeof trap->message, "%s", message ? message : "");
        trap->fired = true;
    }
    if (trap->mode == AbortMode::Jump) std::longjmp(trap->env, 1);
}

using Call = void (*)(const void* context);

// Only trivially destructible frames lie between the setjmp here and the abort's longjmp.
void trapped(AbortTrap& trap, Call call, const void* context) {
    AbortTrap* const previous = t_trap;
    t_trap = &trap;
    // setjmp first returns 0 and the call is made; after a longjmp it returns 1, the call is
    // skipped, and both ways meet at the restore below. previous is not changed after setjmp, so
    // it still holds its value then.
    if (setjmp(trap.env) == 0) call(context);
    t_trap = previous;
}

std::optional<AbortRecord> finish(const AbortTrap& trap) {
    // The arena is the calling thread's own, so finish must run on the thread that executed the
    // kernel, after an abort as well.
    TrackedAllocations::resetTempArena();
    if (!trap.fired) return std::nullopt;
    return AbortRecord{trap.kind, trap.message};
}

struct AnimationCall {
    AnimationEntryFn entry;
    void* record;
    const AnimationStream* stream;
    int32_t method;
};

struct PlainCall {
    PlainEntryFn entry;
    void* record;
};

struct ParallelCall {
    ParallelEntryFn entry;
    void* record;
    JobRanges* ranges;
    int32_t jobIndex;
};

// The entry is a void*, so its later cast is unchecked; this test keeps a kernel from being called
// with another form's arguments.
void requireForm(const Kernel& kernel, EntryForm form) {
    if (kernel.info == nullptr || kernel.entry == nullptr || kernel.info->form != form)
        throw std::invalid_argument("kernel called in the wrong entry form");
}

} // namespace

void* burstAbortAddress() { return reinterpret_cast<void*>(&engineBurstAbort); }

KernelLoader::KernelLoader(const std::string& path) {
    // RTLD_NOW binds the library's functions at load, so a missing one fails here and not in the
    // middle of a job.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* error = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (error ? error : "unknown error"));
    }
}

KernelLoader::~KernelLoader() {
    if (handle_ != nullptr) dlclose(handle_);
}

// Null for an unknown name; kernel and blendShapesCount test for it.
void* KernelLoader::symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

Kernel KernelLoader::kernel(std::string_view job) const {
    const EntryInfo* info = findEntry(job);
    if (info == nullptr) throw std::runtime_error("no kernel for " + std::string(job));
    const std::string hash(info->hash);
    Kernel k{info, symbol(hash),
             reinterpret_cast<ExternalsInitializerFn>(symbol("burst.initialize.externals." + hash)),
             reinterpret_cast<StaticsInitializerFn>(symbol("burst.initialize.statics." + hash))};
    if (k.entry == nullptr || k.externals == nullptr || k.statics == nullptr)
        throw std::runtime_error("the bundle lacks an export of " + std::string(job));
    return k;
}

Kernel KernelLoader::initialised(std::string_view job, Resolver resolver) const {
    Kernel k = kernel(job);
    // Nothing records that a job was initialised: each call runs both initialisers again.
    k.externals(resolver);
    k.statics();
    return k;
}

int32_t KernelLoader::blendShapesCount() const {
    const auto* count = static_cast<const int32_t*>(symbol("CharacterAnimationData::BLEND_SHAPES_COUNT"));
    if (count == nullptr) throw std::runtime_error("the bundle lacks CharacterAnimationData::BLEND_SHAPES_COUNT");
    return *count;
}

std::optional<AbortRecord> runAnimation(const Kernel& kernel, void* record, const AnimationStream* stream,
                                        int32_t methodIndex, Execution execution) {
    requireForm(kernel, EntryForm::Animation);
    AbortTrap trap;
    trap.mode = execution.mode;
    const AnimationCall call{reinterpret_cast<AnimationEntryFn>(kernel.entry), record, stream, methodIndex};
    trapped(
        trap,
        [](const void* c) {
            const auto* a = static_cast<const AnimationCall*>(c);
            a->entry(a->record, a->stream, a->method);
        },
        &call);
    return finish(trap);
}

std::optional<AbortRecord> evaluate(const Kernel& kernel, void* record, const AnimationStream& stream,
                                    Execution execution) {
    // An abort in method 0 ends the evaluation in either mode; method 1 is then not run.
    if (auto abort = runAnimation(kernel, record, &stream, 0, execution)) return abort;
    return runAnimation(kernel, record, &stream, 1, execution);
}

std::optional<AbortRecord> runPlain(const Kernel& kernel, void* record, Execution execution) {
    requireForm(kernel, EntryForm::Plain);
    AbortTrap trap;
    trap.mode = execution.mode;
    const PlainCall call{reinterpret_cast<PlainEntryFn>(kernel.entry), record};
    trapped(
        trap,
        [](const void* c) {
            const auto* p = static_cast<const PlainCall*>(c);
            p->entry(p->record, nullptr, nullptr, nullptr, 0);
        },
        &call);
    return finish(trap);
}

std::optional<AbortRecord> runParallel(const Kernel& kernel, void* record, int32_t count, int32_t batch, int workers,
                                       Execution execution) {
    requireForm(kernel, EntryForm::Parallel);
    JobRanges ranges;
    ranges.count = count;
    ranges.batch = batch;
    std::mutex mutex;
    std::optional<AbortRecord> first;
    std::vector<std::thread> threads;
    // At least one worker runs: 0 or -3 gives one thread with job index 0, and 4 gives indices 0
    // to 3.
    for (int w = 0; w < std::max(workers, 1); ++w)
        threads.emplace_back([&, w] {
            // The trap is made inside the thread because a longjmp may only go back to a frame on
            // its own stack. An abort ends this worker alone; the others go on until joined.
            AbortTrap trap;
            trap.mode = execution.mode;
            const ParallelCall call{reinterpret_cast<ParallelEntryFn>(kernel.entry), record, &ranges, w};
            trapped(
                trap,
                [](const void* c) {
                    const auto* p = static_cast<const ParallelCall*>(c);
                    p->entry(p->record, nullptr, nullptr, p->ranges, p->jobIndex);
                },
                &call);
            auto abort = finish(trap);
            std::lock_guard lock(mutex);
            if (abort && !first) first = std::move(abort);
        });
    for (auto& t : threads) t.join();
    return first;
}

} // namespace jobkernels::engine
