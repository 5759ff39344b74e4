#pragma once

// A thread of its own running a Qt event loop, with one QObject living on it
// that work is posted to and that Qt objects of the thread can be parented to.
// For platform layers that keep their Qt objects off the main thread.

#include <functional>
#include <memory>
#include <string>
#include <thread>

class QObject;
class QThread;

namespace lumora::platform {

class QtWorkerThread {
public:
    // Starts the thread (named `label`) and runs `setup` on it, with the
    // context object, before returning.
    QtWorkerThread(const std::string& label, const std::function<void(QObject* context)>& setup);
    // Stops the thread (without a last job) unless `stop` ran already, and
    // waits for it to end unless called on it.
    ~QtWorkerThread();

    QtWorkerThread(const QtWorkerThread&) = delete;
    QtWorkerThread& operator=(const QtWorkerThread&) = delete;

    // Null once stopped.
    QObject* context() const noexcept { return context_; }
    bool isCurrent() const;

    // Runs `lastJob` on the thread and ends the thread, waiting until it has
    // ended: its deferred deletions done and every library's per-thread state
    // (Qt's, OpenSSL's) released, so nothing of it runs on into the process's
    // exit. Called on the thread itself (from one of its jobs), runs `lastJob`
    // at once and lets the thread end after the running job returns; the
    // context object is then deleted on the thread as it ends, and the
    // destructor waits for that. Once only.
    void stop(const std::function<void()>& lastJob);

private:
    std::thread thread_;
    QThread* qthread_ = nullptr;  // Qt's handle of `thread_`, while it runs
    QObject* context_ = nullptr;
};

}  // namespace lumora::platform
