/*
 * Turns Qt's reachability and metered signals into two atomic flags that monitors read without
 * touching Qt. The first call to make starts a worker thread that loads a backend, connects the
 * signals and reads the current values before make returns. Later monitors share the same watcher.
 */
#include "NetworkPath/QtNetworkPathMonitor.h"

#include <QNetworkInformation>
#include <QObject>

#include <atomic>

#include "FernhollowLogger/Logger.h"
#include "MainLoop/QtWorkerThread.h"

namespace lumora::platform {

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger log("NetworkPath");
    return log;
}

// Local counts as unusable along with Disconnected and Unknown; Site is enough, without the
// internet being reachable.
bool isUsable(QNetworkInformation::Reachability reachability) {
    return reachability == QNetworkInformation::Reachability::Online ||
           reachability == QNetworkInformation::Reachability::Site;
}

}  // namespace

struct QtNetworkPathMonitor::Watcher {
    std::atomic<bool> satisfied{false};
    std::atomic<bool> constrained{false};
    // Declared last so that it is destroyed first: the thread ends before the flags its slots
    // write to.
    std::unique_ptr<QtWorkerThread> worker;
};

// Concurrent first callers wait on the static's initialiser, which runs once and blocks until the
// setup on the worker is over.
std::shared_ptr<QtNetworkPathMonitor> QtNetworkPathMonitor::make() {
    // Qt keeps one network information object per process, living on the
    // thread that loaded it: one watcher, kept (with its thread) for the
    // process's lifetime.
    static const std::shared_ptr<Watcher> shared = [] {
        auto watcher = std::make_shared<Watcher>();
        // The slots get a raw pointer because the watcher owns the thread they live on; a captured
        // shared_ptr would make a cycle.
        Watcher* raw = watcher.get();
        watcher->worker = std::make_unique<QtWorkerThread>("network-path", [raw](QObject* context) {
            // NetworkManager first: it tells a site-only network from the internet.
            if (!QNetworkInformation::loadBackendByName(u"networkmanager") &&
                !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
                logger().warning([] { return std::string("no network information backend: the path counts as unsatisfied"); });
                return;
            }
            QNetworkInformation* information = QNetworkInformation::instance();
            logger().info([&] { return "network information backend: " + information->backendName().toStdString(); });
            // Connected before the value is read, here and for metered below, so that no change
            // falls between the two. The slots run on the worker thread, where the context lives.
            QObject::connect(information, &QNetworkInformation::reachabilityChanged, context,
                             [raw](QNetworkInformation::Reachability reachability) {
                                 raw->satisfied = isUsable(reachability);
                             });
            raw->satisfied = isUsable(information->reachability());
            // A connection the user marked metered (NetworkManager's backend tells it).
            QObject::connect(information, &QNetworkInformation::isMeteredChanged, context,
                             [raw](bool metered) { raw->constrained = metered; });
            raw->constrained = information->isMetered();
        });
        return watcher;
    }();
    return std::make_shared<QtNetworkPathMonitor>(shared);
}

QtNetworkPathMonitor::QtNetworkPathMonitor(std::shared_ptr<Watcher> watcher) : watcher_(std::move(watcher)) {}

bool QtNetworkPathMonitor::isSatisfied() const { return watcher_->satisfied.load(); }

bool QtNetworkPathMonitor::isConstrained() const { return watcher_->constrained.load(); }

}  // namespace lumora::platform
