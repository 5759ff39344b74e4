/*
 * Runs animation requests one after another on a single worker thread and hands their results back
 * when the owner polls. A request becomes a Task holding a partly filled record; the worker runs
 * it, completes the record and appends it to the results, which pollCallbacks passes to the
 * callback of its kind on the polling thread. Each task carries the number of the chain it was
 * queued in, and cancelling raises that number, so late results of an older chain are discarded.
 * Batches link up through contexts: each generation fills the context the next one reads.
 */
#include "motionsynth/controller/GenerationController.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>

namespace lum::controller {

namespace {

// Zero result, success false, no context: what a failed task reports.
void markFailed(ControllerResult& record) {
    std::visit(
        [](auto& r) {
            r.result = AnimationResult{};
            r.success = false;
            // Only the context records have this member; the test lets one lambda serve all the
            // record types.
            if constexpr (requires { r.context; }) r.context.reset();
        },
        record);
}

}  // namespace

// One queued request. The record is filled with the request id and flags before queuing, so a
// failure at any later point can still be reported as the right kind.
struct Task {
    uint64_t generation = 0;
    ControllerResult record;
    // Runs the request and queues its record; may throw (the worker reports it).
    std::function<void(AnimationGenerationController::Impl&, Task&)> run;
};

// State shared by the controller and its worker. taskMutex guards the queue, stopRequested and
// chainGeneration; resultMutex the results; callbackMutex the five callbacks; inferenceMutex is
// held through loading, settings and generation. No code here holds two of them at once, which
// rules out a deadlock by lock order.
struct AnimationGenerationController::Impl {
    pipeline::AnimationInference inference;
    std::function<void(const InBetweenAnimationResult&)> inBetweenResultCallback;
    std::function<void(const FaceBatchResult&)> faceBatchResultCallback;
    std::function<void(const BodyBatchResult&)> bodyBatchResultCallback;
    std::function<void(const FaceContextCreateResult&)> faceContextResultCallback;
    std::function<void(const BodyContextCreateResult&)> bodyContextResultCallback;
    std::shared_mutex callbackMutex;
    std::mutex inferenceMutex;
    std::mutex resultMutex;
    std::vector<ControllerResult> results;
    bool stopRequested = false;
    uint64_t chainGeneration = 0;
    std::thread worker;
    std::deque<Task> tasks;
    std::mutex taskMutex;
    std::condition_variable taskCondition;

    // Queues in the current chain; after shutdown the request is dropped at
    // once, so nothing it holds outlives the controller.
    void queue(ControllerResult record, std::function<void(Impl&, Task&)> run) {
        {
            std::lock_guard lock(taskMutex);
            if (stopRequested) return;
            // The chain number is read under the lock that cancelling takes to raise it, so a task
            // is either swept out with the old queue or belongs to the new chain.
            tasks.push_back(Task{chainGeneration, std::move(record), std::move(run)});
        }
        taskCondition.notify_one();
    }

    template <class Callback>
    void replaceCallback(Callback& slot, Callback callback) {
        // Waits for polls that are copying the callbacks. A poll that already has its copy may
        // still call the old callback after this returns.
        std::unique_lock lock(callbackMutex);
        slot = std::move(callback);
    }

    bool current(uint64_t generation) {
        std::lock_guard lock(taskMutex);
        return generation == chainGeneration;
    }

    void push(ControllerResult&& record) {
        std::lock_guard lock(resultMutex);
        results.push_back(std::move(record));
    }

    void workerMain() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(taskMutex);
                taskCondition.wait(lock, [&] { return stopRequested || !tasks.empty(); });
                // Stopping wins over waiting tasks; shutdown clears what is left in the queue.
                if (stopRequested) return;
                // Moved out so that it runs without the lock and requests can be queued meanwhile.
                // From here on cancelling can't remove the task, only make its chain number stale.
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            try {
                // An exception leaving the thread function would end the process, so everything is
                // caught here.
                task.run(*this, task);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "Worker task threw exception: %s\n", error.what());
                reportFailure(task);
            } catch (...) {
                std::fprintf(stderr, "Worker task threw unknown exception\n");
                reportFailure(task);
            }
        }
    }

    // A failed general task: its record as it stood, success false.
    void reportTaskFailure(Task& task) {
        if (!current(task.generation)) return;
        std::visit([](auto& r) { r.success = false; }, task.record);
        push(std::move(task.record));
    }

    // A task that failed outside its own handling still reports as its own
    // kind, with its request id, unless its chain was cancelled meanwhile.
    void reportFailure(Task& task) noexcept {
        // Storing the record can itself fail for lack of memory, and an exception leaving a
        // noexcept function would terminate.
        try {
            if (!current(task.generation)) return;
            markFailed(task.record);
            push(std::move(task.record));
        } catch (...) {
            std::fprintf(stderr, "Worker task failure could not be reported\n");
        }
    }
};

AnimationGenerationController::AnimationGenerationController() : impl_(std::make_shared<Impl>()) {
    // The worker holds its own reference, so the state stays alive as long as workerMain runs.
    impl_->worker = std::thread([impl = impl_] { impl->workerMain(); });
}

AnimationGenerationController::~AnimationGenerationController() {
    // Locking and joining may throw, and a destructor that lets an exception out terminates the
    // process.
    try {
        shutdown();
    } catch (...) {
        std::fprintf(stderr, "Controller shutdown threw while being destroyed\n");
    }
}

// The order matters: abort shortens a running generation, the flag and the notification end the
// worker's loop, and the queue and results are emptied only after the join. A second call, such as
// the destructor's after an explicit one, finds nothing left to join.
void AnimationGenerationController::shutdown() {
    Impl& impl = *impl_;
    // Before any lock: a generation holding the inference lock stops at its next check.
    impl.inference.abort();
    {
        std::lock_guard lock(impl.taskMutex);
        impl.stopRequested = true;
    }
    impl.taskCondition.notify_all();
    if (impl.worker.joinable() && impl.worker.get_id() != std::this_thread::get_id()) impl.worker.join();
    // Swapped out under the lock but destroyed outside it, since freeing the tasks releases the
    // contexts and audio they hold. The undelivered results go the same way and reach no callback.
    std::deque<Task> unrun;
    {
        std::lock_guard lock(impl.taskMutex);
        unrun.swap(impl.tasks);
    }
    unrun.clear();
    std::vector<ControllerResult> undelivered;
    {
        std::lock_guard lock(impl.resultMutex);
        undelivered.swap(impl.results);
    }
}

bool AnimationGenerationController::loadModels() {
    // Waits for a running generation to finish, because that holds the same lock; the settings
    // below wait likewise.
    std::lock_guard lock(impl_->inferenceMutex);
    return impl_->inference.loadModels();
}

void AnimationGenerationController::loadModelsAsync() {
    std::lock_guard lock(impl_->inferenceMutex);
    impl_->inference.loadModelsAsync();
}

// The flag is atomic: no need to wait for a running generation to read it.
bool AnimationGenerationController::isLoaded() const { return impl_->inference.isLoaded(); }

void AnimationGenerationController::setAcceleration(const AccelerationConfig& config) {
    std::lock_guard lock(impl_->inferenceMutex);
    impl_->inference.setAcceleration(config);
}

void AnimationGenerationController::setNoiseData(std::vector<float> body, std::vector<float> face,
                                                 std::vector<float> extra) {
    std::lock_guard lock(impl_->inferenceMutex);
    impl_->inference.setNoiseData(std::move(body), std::move(face), std::move(extra));
}

void AnimationGenerationController::setInBetweenResultCallback(std::function<void(const InBetweenAnimationResult&)> callback) {
    // An empty callback is allowed: records of that kind are then dropped when polled.
    impl_->replaceCallback(impl_->inBetweenResultCallback, std::move(callback));
}
void AnimationGenerationController::setFaceBatchResultCallback(std::function<void(const FaceBatchResult&)> callback) {
    impl_->replaceCallback(impl_->faceBatchResultCallback, std::move(callback));
}
void AnimationGenerationController::setBodyBatchResultCallback(std::function<void(const BodyBatchResult&)> callback) {
    impl_->replaceCallback(impl_->bodyBatchResultCallback, std::move(callback));
}
void AnimationGenerationController::setFaceContextResultCallback(std::function<void(const FaceContextCreateResult&)> callback) {
    impl_->replaceCallback(impl_->faceContextResultCallback, std::move(callback));
}
void AnimationGenerationController::setBodyContextResultCallback(std::function<void(const BodyContextCreateResult&)> callback) {
    impl_->replaceCallback(impl_->bodyContextResultCallback, std::move(callback));
}

// Encodes on the calling thread, not on the worker. Audio that gives no rollout returns null,
// which the batch methods below report as a failed request.
std::shared_ptr<EncodedAudioResult> AnimationGenerationController::encodeAudioBatch(std::span<const float> samples) {
    EncodedAudioResult encoded = impl_->inference.encodeAudio(samples);
    if (encoded.rolloutCount < 1) return nullptr;
    return std::make_shared<EncodedAudioResult>(std::move(encoded));
}

// Wraps work that returns an AnimationResult into a task. Its exceptions are handled inside the
// task, so the record keeps its request id and flags and only success turns false.
void AnimationGenerationController::executeOnThread(ControllerResult record, std::function<AnimationResult()> work) {
    impl_->queue(std::move(record), [work = std::move(work)](Impl& impl, Task& task) {
        try {
            if (!work) throw std::bad_function_call();
            AnimationResult result = work();
            // Checked after the work, since a cancellation may arrive while it runs. The result
            // then vanishes without any callback.
            if (!impl.current(task.generation)) return;
            std::visit(
                [&](auto& r) {
                    r.result = std::move(result);
                    r.success = true;
                },
                task.record);
            impl.push(std::move(task.record));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Task threw exception: %s\n", error.what());
            impl.reportTaskFailure(task);
        } catch (...) {
            std::fprintf(stderr, "Task threw unknown exception\n");
            impl.reportTaskFailure(task);
        }
    });
}

// Stops the running generation, drops the waiting ones and starts a new chain. If a task of chain
// 3 is running, the number becomes 4 and current(3) is false when it ends, so its record is not
// stored. Records already in the results are kept and still delivered. The dropped tasks are
// destroyed after the lock is released.
void AnimationGenerationController::cancelCurrentGenerationChain() {
    impl_->inference.abort();
    std::deque<Task> dropped;
    {
        std::lock_guard lock(impl_->taskMutex);
        ++impl_->chainGeneration;
        dropped.swap(impl_->tasks);
    }
}

void AnimationGenerationController::pollCallbacks() {
    std::vector<ControllerResult> records;
    {
        std::lock_guard lock(impl_->resultMutex);
        // Taking the whole list at once leaves the lock free while callbacks run, so a callback
        // may queue requests or poll again. Records stored meanwhile wait for the next poll.
        records.swap(impl_->results);
    }
    if (records.empty()) return;
    std::function<void(const InBetweenAnimationResult&)> inBetween;
    std::function<void(const FaceBatchResult&)> faceBatch;
    std::function<void(const BodyBatchResult&)> bodyBatch;
    std::function<void(const FaceContextCreateResult&)> faceContext;
    std::function<void(const BodyContextCreateResult&)> bodyContext;
    {
        // Copies let a callback replace callbacks without blocking on this lock; the change
        // applies from the next poll.
        std::shared_lock lock(impl_->callbackMutex);
        inBetween = impl_->inBetweenResultCallback;
        faceBatch = impl_->faceBatchResultCallback;
        bodyBatch = impl_->bodyBatchResultCallback;
        faceContext = impl_->faceContextResultCallback;
        bodyContext = impl_->bodyContextResultCallback;
    }
    auto deliver = [](const auto& callback, const auto& record) {
        if (!callback) return;
        try {
            callback(record);
        } catch (...) {
            std::fprintf(stderr, "A result callback threw; the other results are still delivered\n");
        }
    };
    for (const ControllerResult& record : records) {
        // The cases follow the order of the alternatives in ControllerResult. A new alternative
        // needs its own case, because default reads alternative 4 and std::get would throw for
        // another index.
        switch (record.index()) {
            case 0: deliver(inBetween, std::get<0>(record)); break;
            case 1: deliver(faceBatch, std::get<1>(record)); break;
            case 2: deliver(bodyBatch, std::get<2>(record)); break;
            case 3: deliver(faceContext, std::get<3>(record)); break;
            default: deliver(bodyContext, std::get<4>(record)); break;
        }
    }
}

void AnimationGenerationController::startInBetweenGeneration(std::string requestId, std::vector<float> start,
                                                             std::vector<float> end, InbetweenFrameCount count,
                                                             bool normalizeStart, bool normalizeEnd,
                                                             int32_t smoothingWindow, float blendStart,
                                                             uint64_t smoothingJointMask, bool collectTiming) {
    // Unlike the context and batch requests, this one ends the current chain, including contexts
    // and batches still waiting.
    cancelCurrentGenerationChain();
    InBetweenAnimationResult record;
    record.requestId = std::move(requestId);
    // A plain pointer is enough: the worker keeps the state alive while tasks run, and a shared
    // one in a task queued there would make a reference cycle.
    Impl* impl = impl_.get();
    executeOnThread(std::move(record), [=, start = std::move(start), end = std::move(end)] {
        std::lock_guard lock(impl->inferenceMutex);
        impl->inference.reset();
        return impl->inference.generateInbetween(start, end, count, collectTiming, normalizeStart, normalizeEnd,
                                                 smoothingWindow, blendStart, smoothingJointMask);
    });
}

namespace {

// A context request's task: create under the inference lock (a failure is
// no context, not logged), then report unless the chain was cancelled.
template <class Record, class Create>
std::function<void(AnimationGenerationController::Impl&, Task&)> contextTask(Create create) {
    return [create = std::move(create)](AnimationGenerationController::Impl& impl, Task& task) {
        // Declared outside the lock's scope, so the lock is released before the record is stored.
        decltype(create(impl.inference)) context;
        {
            std::lock_guard lock(impl.inferenceMutex);
            try {
                context = create(impl.inference);
            } catch (...) {
                // Reported below as a failed creation (success false).
                context.reset();
            }
        }
        auto& record = std::get<Record>(task.record);
        // Must come before the move below, which leaves context null.
        record.success = context != nullptr;
        record.context = std::move(context);
        if (!impl.current(task.generation)) return;
        impl.push(std::move(task.record));
    };
}

}  // namespace

void AnimationGenerationController::requestBodyGenerationContext(std::string requestId, uint64_t requestTag,
                                                                 std::vector<float> keyframes, bool normalizeKeyframes) {
    BodyContextCreateResult record;
    record.requestId = std::move(requestId);
    record.requestTag = requestTag;
    // Queued directly, not through executeOnThread, because the task yields a context instead of
    // an AnimationResult. The tag returns in the record unchanged.
    impl_->queue(std::move(record), contextTask<BodyContextCreateResult>(
                                        [keyframes = std::move(keyframes), normalizeKeyframes](pipeline::AnimationInference& inference) {
                                            return inference.createBodyContext(keyframes, normalizeKeyframes);
                                        }));
}

void AnimationGenerationController::requestFaceGenerationContext(std::string requestId, uint64_t requestTag,
                                                                 std::vector<float> keyframes) {
    FaceContextCreateResult record;
    record.requestId = std::move(requestId);
    record.requestTag = requestTag;
    impl_->queue(std::move(record), contextTask<FaceContextCreateResult>(
                                        [keyframes = std::move(keyframes)](pipeline::AnimationInference& inference) {
                                            return inference.createFaceContext(keyframes);
                                        }));
}

// Returns the next context at once, before the worker has filled it. It can be passed straight to
// the call for the next batch: a single worker takes tasks in queue order, so the earlier
// generation has ended by the time the later one reads it.
std::shared_ptr<BodyGenerationContext> AnimationGenerationController::generateBodyFromBatch(
    std::string requestId, std::shared_ptr<const BodyGenerationContext> context,
    std::shared_ptr<const EncodedAudioResult> batch, bool isFirstBatch, bool isFinalBatch, std::vector<float> target,
    float heading, AnimationConfig settings, bool collectTiming) {
    BodyBatchResult record;
    record.requestId = std::move(requestId);
    record.isFirstBatch = isFirstBatch;
    record.isFinalBatch = isFinalBatch;
    // Reported right away, without queuing, so this failure can overtake results of earlier
    // batches. The null returned makes a next batch that uses it fail the same way.
    if (!context || !batch) {
        record.success = false;
        impl_->push(std::move(record));
        return nullptr;
    }
    auto successor = std::make_shared<BodyGenerationContext>();
    Impl* impl = impl_.get();
    executeOnThread(std::move(record), [=, target = std::move(target), settings = std::move(settings)] {
        // Can only be checked on the worker, after the preceding task has run. The throw becomes a
        // record with success false.
        if (context->history.data.empty() || context->referencePositions.empty())
            throw std::runtime_error("generateBodyFromBatch: ctxIn was never generated (predecessor failed)");
        std::lock_guard lock(impl->inferenceMutex);
        return impl->inference.generateBodyFromContext(*context, *successor, *batch, target, heading, settings,
                                                       collectTiming);
    });
    return successor;
}

std::shared_ptr<FaceGenerationContext> AnimationGenerationController::generateFaceFromBatch(
    std::string requestId, std::shared_ptr<const FaceGenerationContext> context,
    std::shared_ptr<const EncodedAudioResult> batch, std::vector<float> samples, int32_t sampleRate, bool isFirstBatch,
    bool isFinalBatch, AnimationConfig settings, bool collectTiming) {
    FaceBatchResult record;
    record.requestId = std::move(requestId);
    // The audio travels inside the record, so it comes back with the result, and with a failure
    // report too.
    record.samples = std::move(samples);
    record.sampleRate = sampleRate;
    record.isFirstBatch = isFirstBatch;
    record.isFinalBatch = isFinalBatch;
    if (!context || !batch) {
        record.success = false;
        impl_->push(std::move(record));
        return nullptr;
    }
    // Owned by both the task and the caller, so it survives if the caller lets go before the
    // worker gets to it.
    auto successor = std::make_shared<FaceGenerationContext>();
    Impl* impl = impl_.get();
    executeOnThread(std::move(record), [=, settings = std::move(settings)] {
        std::lock_guard lock(impl->inferenceMutex);
        return impl->inference.generateFaceFromContext(*context, *successor, *batch, settings, collectTiming);
    });
    return successor;
}

}  // namespace lum::controller
