#include <mutex>

#include "ConcurrencyKit/Continuation.h"
#include "DisplayCapture/X11DisplayCapture.h"
#include "DisplayCapture/InMemoryDisplayTopology.h"
#include "DisplayCapture/ScriptedCaptureStream.h"

namespace lumora::displaycapture {

using namespace concurrencykit;

namespace {

bool contains(const windowsystem::Rect& frame, windowsystem::Point point) {
    return point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y && point.y < frame.y + frame.height;
}

std::mutex sharedMutex;
std::shared_ptr<DisplayTopology>& sharedSlot() {
    static std::shared_ptr<DisplayTopology> slot;
    return slot;
}

}  // namespace

std::shared_ptr<DisplayTopology> sharedDisplayTopology() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) slot = makeX11DisplayTopology();
    if (!slot) slot = std::make_shared<InMemoryDisplayTopology>();
    return slot;
}

void setSharedDisplayTopology(std::shared_ptr<DisplayTopology> topology) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(topology);
}

std::optional<DisplayID> activeDisplayID(DisplayTopology& topology) {
    const auto displays = topology.displays();
    if (const auto pointer = topology.pointerLocation()) {
        for (const auto& display : displays) {
            if (contains(display.frame, *pointer)) return display.id;
        }
    }
    return topology.mainDisplay();
}

// -- in-memory topology --------------------------------------------------------

std::vector<Display> InMemoryDisplayTopology::displays() {
    std::lock_guard lock(mutex_);
    return displays_;
}

std::optional<DisplayID> InMemoryDisplayTopology::mainDisplay() {
    std::lock_guard lock(mutex_);
    if (main_) {
        for (const auto& display : displays_) {
            if (display.id == *main_) return main_;
        }
    }
    if (displays_.empty()) return std::nullopt;
    return displays_.front().id;
}

std::optional<windowsystem::Point> InMemoryDisplayTopology::pointerLocation() {
    std::lock_guard lock(mutex_);
    return pointer_;
}

Token InMemoryDisplayTopology::watch(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    const auto id = nextWatcher_++;
    watchers_.emplace(id, std::move(changed));
    return Token([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->watchers_.erase(id);
        }
    });
}

void InMemoryDisplayTopology::setDisplays(std::vector<Display> displays, std::optional<DisplayID> main) {
    {
        std::lock_guard lock(mutex_);
        displays_ = std::move(displays);
        main_ = main;
    }
    notify();
}

void InMemoryDisplayTopology::movePointer(windowsystem::Point location) {
    {
        std::lock_guard lock(mutex_);
        pointer_ = location;
    }
    notify();
}

std::size_t InMemoryDisplayTopology::watcherCount() const {
    std::lock_guard lock(mutex_);
    return watchers_.size();
}

void InMemoryDisplayTopology::notify() {
    std::vector<std::function<void()>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, watcher] : watchers_) targets.push_back(watcher);
    }
    for (const auto& target : targets) target();
}

// -- scripted stream -----------------------------------------------------------

ScriptedCaptureStream::ScriptedCaptureStream(CaptureFilter filter, CaptureStreamConfiguration configuration,
                                             CaptureStreamDelegate delegate, Script script)
    : delegate_(std::move(delegate)), script_(std::move(script)) {
    record_.filter = std::move(filter);
    record_.configuration = std::move(configuration);
}

void ScriptedCaptureStream::addOutput(FrameHandler handler, std::shared_ptr<Executor> queue) {
    std::lock_guard lock(mutex_);
    if (script_.failAttach) throw CaptureStreamError(CaptureStreamError::Kind::other, *script_.failAttach);
    outputs_.emplace_back(std::move(handler), std::move(queue));
    ++record_.outputs;
}

Task<void> ScriptedCaptureStream::startCapture() {
    {
        std::lock_guard lock(mutex_);
        record_.calls.push_back("start");
    }
    if (script_.holdStart) {
        co_await withContinuation<void>([&](Continuation<void> continuation) {
            std::lock_guard lock(mutex_);
            heldStart_ = std::move(continuation);
        });
    } else if (script_.failStart) {
        throw CaptureStreamError(CaptureStreamError::Kind::other, *script_.failStart);
    }
    std::lock_guard lock(mutex_);
    record_.started = true;
}

void ScriptedCaptureStream::finishStart(std::optional<std::string> error) {
    std::optional<Continuation<void>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(heldStart_);
    }
    if (!held) return;
    if (error) {
        held->resumeThrowing(CaptureStreamError(CaptureStreamError::Kind::other, *error));
    } else {
        held->resume();
    }
}

Task<void> ScriptedCaptureStream::stopCapture() {
    std::lock_guard lock(mutex_);
    record_.calls.push_back("stop");
    record_.started = false;
    co_return;
}

Task<void> ScriptedCaptureStream::updateFilter(CaptureFilter filter) {
    std::lock_guard lock(mutex_);
    record_.calls.push_back("filter");
    if (script_.failFilterUpdate) throw CaptureStreamError(CaptureStreamError::Kind::other, *script_.failFilterUpdate);
    record_.filter = std::move(filter);
    co_return;
}

Task<void> ScriptedCaptureStream::updateConfiguration(CaptureStreamConfiguration configuration) {
    std::lock_guard lock(mutex_);
    record_.calls.push_back("configuration");
    if (script_.failConfigurationUpdate) {
        throw CaptureStreamError(CaptureStreamError::Kind::other, *script_.failConfigurationUpdate);
    }
    record_.configuration = std::move(configuration);
    co_return;
}

void ScriptedCaptureStream::deliver(const CaptureStreamFrame& frame) {
    std::vector<std::pair<FrameHandler, std::shared_ptr<Executor>>> targets;
    {
        std::lock_guard lock(mutex_);
        targets = outputs_;
    }
    for (auto& [handler, queue] : targets) queue->enqueue([handler, frame] { handler(frame); });
}

ScriptedCaptureStream::Record ScriptedCaptureStream::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

CaptureStreamFactory ScriptedCaptureStreams::factory() {
    return [this, shared = shared_](const CaptureFilter& filter, const CaptureStreamConfiguration& configuration,
                                    CaptureStreamDelegate delegate) -> std::shared_ptr<CaptureStream> {
        auto stream = std::make_shared<ScriptedCaptureStream>(filter, configuration, std::move(delegate), next);
        std::lock_guard lock(shared->mutex);
        shared->made.push_back(stream);
        return stream;
    };
}

std::vector<std::shared_ptr<ScriptedCaptureStream>> ScriptedCaptureStreams::made() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->made;
}

std::shared_ptr<ScriptedCaptureStream> ScriptedCaptureStreams::last() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->made.empty() ? nullptr : shared_->made.back();
}

namespace unavailablecapture {

class UnavailableCaptureStream final : public CaptureStream {
public:
    explicit UnavailableCaptureStream(std::string reason) : reason_(std::move(reason)) {}
    void addOutput(FrameHandler, std::shared_ptr<concurrencykit::Executor>) override {}
    concurrencykit::Task<void> startCapture() override {
        throw CaptureStreamError(CaptureStreamError::Kind::other, reason_);
        co_return;
    }
    concurrencykit::Task<void> stopCapture() override { co_return; }
    concurrencykit::Task<void> updateFilter(CaptureFilter) override { co_return; }
    concurrencykit::Task<void> updateConfiguration(CaptureStreamConfiguration) override { co_return; }

private:
    std::string reason_;
};

}  // namespace unavailablecapture

CaptureStreamFactory makeUnavailableCaptureStreamFactory(std::string reason) {
    return [reason = std::move(reason)](const CaptureFilter&, const CaptureStreamConfiguration&,
                                        CaptureStreamDelegate) -> std::shared_ptr<CaptureStream> {
        return std::make_shared<unavailablecapture::UnavailableCaptureStream>(reason);
    };
}

}  // namespace lumora::displaycapture
