#pragma once

// The system's network path through Qt's network information (the
// NetworkManager backend over D-Bus, else the glib one): satisfied while the
// reachability is Site or Online. One process-wide watcher on a thread of its
// own, started by the first monitor; monitors only read its flag.

#include <memory>

#include "NetworkPath/NetworkPath.h"

namespace lumora::platform {

class QtNetworkPathMonitor final : public NetworkPathMonitor {
public:
    // Needs a QCoreApplication. Without any backend the path stays unsatisfied (logged).
    static std::shared_ptr<QtNetworkPathMonitor> make();
    bool isSatisfied() const override;
    // Qt's metered flag; false without a backend that knows it.
    bool isConstrained() const override;

    struct Watcher;
    explicit QtNetworkPathMonitor(std::shared_ptr<Watcher> watcher);

private:
    std::shared_ptr<Watcher> watcher_;
};

}  // namespace lumora::platform
