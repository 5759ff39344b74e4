#include "MainLoop/QtWorkerThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <future>

#include "ConcurrencyKit/Executor.h"

namespace lumora::platform {

// A std::thread rather than a QThread: QThread::wait() returns before the
// thread's thread-specific data (Qt's, OpenSSL's, GLib's) is destroyed, so a
// waited-for QThread can still be freeing its OpenSSL state while exit runs
// OpenSSL's clean-up. Joining waits for all of it. Qt adopts the thread; the
// event loop created on it gives it its event dispatcher.
QtWorkerThread::QtWorkerThread(const std::string& label, const std::function<void(QObject* context)>& setup) {
    std::promise<std::pair<QThread*, QObject*>> ready;
    auto started = ready.get_future();
    thread_ = std::thread([&label, &setup, &ready] {
        concurrencykit::setCurrentThreadName(label);
        QThread* self = QThread::currentThread();
        // Linux keeps 15 characters of a thread's name.
        self->setObjectName(QString::fromStdString(label.substr(0, 15)));
        QEventLoop loop;
        auto* context = new QObject();
        if (setup) setup(context);
        ready.set_value({self, context});
        // `label`, `setup` and `ready` are gone from here on.
        loop.exec();
        delete context;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    std::tie(qthread_, context_) = started.get();
}

QtWorkerThread::~QtWorkerThread() {
    stop({});
    // A thread stopped from its own job is joined here, unless it is the one
    // destroying this.
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool QtWorkerThread::isCurrent() const { return qthread_ && QThread::currentThread() == qthread_; }

void QtWorkerThread::stop(const std::function<void()>& lastJob) {
    if (!qthread_) return;
    if (isCurrent()) {
        if (lastJob) lastJob();
        // The loop ends once the running job returns; the thread deletes the
        // context object as it ends.
        qthread_->quit();
        qthread_ = nullptr;
        context_ = nullptr;
        return;
    }
    if (lastJob) QMetaObject::invokeMethod(context_, [&lastJob] { lastJob(); }, Qt::BlockingQueuedConnection);
    qthread_->quit();
    qthread_ = nullptr;
    context_ = nullptr;
    thread_.join();
}

}  // namespace lumora::platform
