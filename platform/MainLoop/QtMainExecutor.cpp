#include "MainLoop/QtMainExecutor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <mutex>
#include <stdexcept>

namespace lumora::platform {

using concurrencykit::Job;

struct QtMainExecutor::Token {};

// Shared by the executor and its receiver, whichever goes first.
struct QtMainExecutor::State {
    std::mutex mutex;
    QObject* receiver = nullptr;  // null once Qt destroyed it or the executor went away
};

namespace {

class JobEvent final : public QEvent {
public:
    static Type jobType() {
        static const Type registered = static_cast<Type>(QEvent::registerEventType());
        return registered;
    }
    explicit JobEvent(Job job) : QEvent(jobType()), job(std::move(job)) {}
    Job job;
};

}  // namespace

// Lives on the main thread as a child of the application object, so Qt
// destroys it, with the jobs still posted to it, when the application goes.
class QtMainExecutor::Receiver final : public QObject {
public:
    Receiver(std::shared_ptr<State> state, std::weak_ptr<QtMainExecutor> owner, QObject* parent)
        : QObject(parent), state_(std::move(state)), owner_(std::move(owner)) {}

    ~Receiver() override {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver == this) state_->receiver = nullptr;
    }

    bool event(QEvent* event) override {
        if (event->type() != JobEvent::jobType()) return QObject::event(event);
        // A job posted before its executor went away is dropped.
        if (auto executor = owner_.lock()) executor->runJob(static_cast<JobEvent*>(event)->job);
        return true;
    }

private:
    std::shared_ptr<State> state_;
    std::weak_ptr<QtMainExecutor> owner_;
};

QtMainExecutor::QtMainExecutor(Token, std::shared_ptr<State> state, std::thread::id mainThread)
    : state_(std::move(state)), mainThread_(mainThread) {}

std::shared_ptr<QtMainExecutor> QtMainExecutor::make() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        throw std::logic_error("QtMainExecutor::make must be called on the main thread");
    }
    auto state = std::make_shared<State>();
    auto executor = std::make_shared<QtMainExecutor>(Token{}, state, std::this_thread::get_id());
    if (application) state->receiver = new Receiver(state, executor, application);
    return executor;
}

QtMainExecutor::~QtMainExecutor() {
    std::lock_guard lock(state_->mutex);
    // Posting the deletion is safe from any thread; the jobs still queued are
    // dropped with it (on the main thread, once Qt deletes their events).
    if (state_->receiver) state_->receiver->deleteLater();
    state_->receiver = nullptr;
}

void QtMainExecutor::enqueue(Job job) {
    {
        // Held while posting, so the receiver cannot be destroyed in between.
        std::lock_guard lock(state_->mutex);
        if (state_->receiver) {
            QCoreApplication::postEvent(state_->receiver, new JobEvent(std::move(job)));
            return;
        }
    }
    // Dropped. Destroying a job can end the task it would have resumed, which
    // runs that task's destructors: not on this caller's stack, which may hold
    // locks those destructors take.
    concurrencykit::globalExecutor()->enqueue([dropped = std::move(job)] {});
}

bool QtMainExecutor::isCurrent() const {
    return concurrencykit::currentExecutor() == this || std::this_thread::get_id() == mainThread_;
}

}  // namespace lumora::platform
