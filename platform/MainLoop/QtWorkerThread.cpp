#include "MainLoop/QtWorkerThread.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include "ConcurrencyKit/Executor.h"

namespace lumora::platform {

QtWorkerThread::QtWorkerThread(const std::string& label, const std::function<void(QObject* context)>& setup)
    : thread_(std::make_unique<QThread>()), context_(new QObject()) {
    // Linux keeps 15 characters of a thread's name.
    thread_->setObjectName(QString::fromStdString(label.substr(0, 15)));
    context_->moveToThread(thread_.get());
    thread_->start();
    QObject* context = context_;
    QMetaObject::invokeMethod(
        context_,
        [&label, &setup, context] {
            concurrencykit::setCurrentThreadName(label);
            if (setup) setup(context);
        },
        Qt::BlockingQueuedConnection);
}

QtWorkerThread::~QtWorkerThread() { stop({}); }

bool QtWorkerThread::isCurrent() const { return thread_ && QThread::currentThread() == thread_.get(); }

void QtWorkerThread::stop(const std::function<void()>& lastJob) {
    if (!thread_) return;
    if (isCurrent()) {
        if (lastJob) lastJob();
        // Deferred deletions run as the thread finishes.
        context_->deleteLater();
        context_ = nullptr;
        thread_->quit();
        QThread* detached = thread_.release();
        QObject::connect(detached, &QThread::finished, detached, &QObject::deleteLater);
        return;
    }
    if (lastJob) QMetaObject::invokeMethod(context_, [&lastJob] { lastJob(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete context_;
    context_ = nullptr;
    thread_.reset();
}

}  // namespace lumora::platform
