/*
 * Tracks which task each thread is running and carries tasks through suspension and cancellation.
 * A suspended coroutine travels to an executor as a resume job, which sets the thread's current
 * task just while the coroutine runs. Cancellation checks and the defaults for new tasks read that
 * same thread-local pointer.
 */
#include "ConcurrencyKit/Task.h"

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::concurrencykit {

namespace {
thread_local TaskContext* tlsCurrentTask = nullptr;
}

TaskContext::TaskContext(std::string name, std::optional<TaskPriority> priority, std::shared_ptr<Clock> clock)
    : name_(std::move(name)), priority_(priority), clock_(std::move(clock)) {}

void TaskContext::cancel() {
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers;
    {
        std::lock_guard lock(mutex_);
        // Handlers leave the list under the lock but run after it, so one that adds or removes a
        // handler cannot deadlock on this non-recursive mutex.
        handlers.swap(handlers_);
    }
    for (auto& entry : handlers) entry.second();
}

std::uint64_t TaskContext::addCancellationHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        // `cancel` sets the flag before it locks, so a handler is either stored in time for its
        // swap or sees the flag here; none is missed.
        if (!cancelled_.load(std::memory_order_acquire)) {
            std::uint64_t id = nextHandlerID_++;
            handlers_.emplace_back(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void TaskContext::removeCancellationHandler(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

void TaskContext::abandon() noexcept {
    // Destroying the outermost frame destroys the tasks it awaits in turn; the
    // last of them may own this context.
    std::coroutine_handle<> root = std::exchange(root_, {});
    if (root) root.destroy();
}

TaskContext* currentTask() noexcept { return tlsCurrentTask; }

bool isCancelled() noexcept { return tlsCurrentTask && tlsCurrentTask->isCancelled(); }

void checkCancellation() {
    if (isCancelled()) throw CancellationError();
}

std::string currentTaskName() { return tlsCurrentTask ? tlsCurrentTask->name() : std::string(); }

namespace detail {

// Remembering the previous task lets scopes nest: entering B inside A restores A afterwards, not
// null.
ScopedTask::ScopedTask(TaskContext* task) noexcept : previous_(tlsCurrentTask) { tlsCurrentTask = task; }
ScopedTask::~ScopedTask() { tlsCurrentTask = previous_; }

void ResumeJob::operator()() noexcept {
    // Emptied before resuming, so this job's destructor won't abandon a task that has already run
    // on.
    std::coroutine_handle<> handle = std::exchange(handle_, {});
    if (!handle) return;
    ScopedTask scope(task_);
    handle.resume();
}

void scheduleResume(Executor& executor, std::coroutine_handle<> handle, TaskContext* task) {
    executor.enqueue(ResumeJob(handle, task));
}

std::shared_ptr<TaskContext> makeTaskContext(SpawnOptions options) {
    TaskContext* parent = tlsCurrentTask;
    std::optional<TaskPriority> priority = options.priority;
    // An explicit priority wins: `high` under a `utility` parent stays `high`. The name and
    // cancellation are not inherited.
    if (!priority && parent) priority = parent->priority();
    std::shared_ptr<Clock> clock = options.clock;
    if (!clock && parent) clock = parent->clock();
    return std::make_shared<TaskContext>(std::move(options.name), priority, std::move(clock));
}

}  // namespace detail

}  // namespace lumora::concurrencykit
