#pragma once

// A thread of its own running a Qt event loop, with one QObject living on it
// that work is posted to and that Qt objects of the thread can be parented to.
// For platform layers that keep their Qt objects off the main thread.

#include <functional>
#include <memory>
#include <string>

class QObject;
class QThread;

namespace lumora::platform {

class QtWorkerThread {
public:
    // Starts the thread (named `label`) and runs `setup` on it, with the
    // context object, before returning.
    QtWorkerThread(const std::string& label, const std::function<void(QObject* context)>& setup);
    // Stops the thread (without a last job) unless `stop` ran already.
    ~QtWorkerThread();

    QtWorkerThread(const QtWorkerThread&) = delete;
    QtWorkerThread& operator=(const QtWorkerThread&) = delete;

    // Null once stopped.
    QObject* context() const noexcept { return context_; }
    bool isCurrent() const;

    // Runs `lastJob` on the thread and ends the thread, waiting for it. Called
    // on the thread itself (from one of its jobs), runs `lastJob` at once and
    // lets the thread end after the running job returns; the context object
    // and the thread are then deleted by the thread's own loop. Once only.
    void stop(const std::function<void()>& lastJob);

private:
    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr;
};

}  // namespace lumora::platform
