#pragma once

// A desktop without a server, for tests: displays, the main one and the
// pointer are set by hand, and each change tells the watchers at once, on the
// calling thread.

#include <map>
#include <mutex>

#include "DisplayCapture/CaptureStream.h"

namespace lumora::displaycapture {

class InMemoryDisplayTopology final : public DisplayTopology, public std::enable_shared_from_this<InMemoryDisplayTopology> {
public:
    std::vector<Display> displays() override;
    std::optional<DisplayID> mainDisplay() override;
    std::optional<windowsystem::Point> pointerLocation() override;
    concurrencykit::Token watch(std::function<void()> changed) override;

    // The main display is `main` when given, else the first.
    void setDisplays(std::vector<Display> displays, std::optional<DisplayID> main = std::nullopt);
    void movePointer(windowsystem::Point location);
    std::size_t watcherCount() const;

private:
    void notify();

    mutable std::mutex mutex_;
    std::vector<Display> displays_;
    std::optional<DisplayID> main_;
    std::optional<windowsystem::Point> pointer_;
    std::map<std::uint64_t, std::function<void()>> watchers_;
    std::uint64_t nextWatcher_ = 0;
};

}  // namespace lumora::displaycapture
