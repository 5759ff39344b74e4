#pragma once

// The display capture session over a `CaptureStream`: it starts a grab for
// the first filter of its content filter, retargets the running grab for each
// later one, hands complete frames to its outputs on the sample queue, and
// publishes its states to any number of readers.

#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ScreenCapture/ScreenCaptureSession.h"

namespace lumora::screencapture {

// Reads one grabbed frame: complete frames with pixels only; content
// rectangle zero and both scales 1 where the grab gave none.
struct CapturedFrameContent {
    static std::optional<CapturedFrame> content(const displaycapture::CaptureStreamFrame& frame);
};

// A lost server and a capture taken down from outside stop as `system`;
// anything else as a failure carrying its text.
struct StreamStopMapper {
    StopReason stopReason(const displaycapture::CaptureStreamError& error) const;
};

// The process's serial queue for frames, "com.fernhollow.screen-capture.samples".
std::shared_ptr<concurrencykit::Executor> screenCaptureSampleQueue();

class ScreenCaptureStreamSession final : public ScreenCaptureSession,
                                         public std::enable_shared_from_this<ScreenCaptureStreamSession> {
public:
    struct Parameters {
        std::shared_ptr<const ScreenCaptureContentFilter> contentFilter;
        ScreenCaptureConfiguration configuration;
        std::shared_ptr<const ScreenCaptureCompositor> compositor;  // null: the configuration as built
        displaycapture::CaptureStreamFactory makeStream;
        std::shared_ptr<concurrencykit::Executor> queue;       // null: the sample queue
        std::shared_ptr<concurrencykit::Executor> activation;  // null: the global executor
    };
    static std::shared_ptr<ScreenCaptureStreamSession> make(Parameters parameters);

    void addOutput(std::shared_ptr<ScreenCaptureSessionOutput> output) override;
    void start() override;
    concurrencykit::Task<void> stop() override;
    concurrencykit::AsyncStream<ScreenCaptureState> sharedState() override { return states_->subscribe(); }

    struct Private;
    ScreenCaptureStreamSession(Private, Parameters parameters);

private:
    struct Activating {
        std::uint64_t activation;
        concurrencykit::TaskHandle<void> task;
    };
    struct Active {
        std::uint64_t activation;
        std::shared_ptr<displaycapture::CaptureStream> stream;
        concurrencykit::TaskHandle<void> tracking;
    };
    struct Idle {};
    using Status = std::variant<Idle, Activating, Active>;

    static concurrencykit::Task<void> activationLoop(std::weak_ptr<ScreenCaptureStreamSession> weak, std::uint64_t activation);
    concurrencykit::Task<void> activate(const displaycapture::CaptureFilter& filter, std::uint64_t activation);
    concurrencykit::Task<void> retarget(std::shared_ptr<displaycapture::CaptureStream> stream,
                                        const displaycapture::CaptureFilter& filter);
    displaycapture::CaptureStreamConfiguration streamConfiguration(const displaycapture::CaptureFilter& filter) const;
    // Back to idle when `activation` still runs: true when it did.
    bool failActivation(std::uint64_t activation);
    // The stream of a running capture, and whether anything ran; with
    // `only`, nothing unless that start is the one under way.
    std::pair<std::shared_ptr<displaycapture::CaptureStream>, bool> takeStreamForStop(
        std::optional<std::uint64_t> only = std::nullopt);
    // The grab of `activation` ended on its own: with an error, or inactive.
    void streamEnded(std::uint64_t activation, std::optional<displaycapture::CaptureStreamError> error);
    void publish(ScreenCaptureState state) { states_->yield(state); }

    Parameters parameters_;
    StreamStopMapper stopMapper_;
    mutable std::mutex mutex_;
    Status status_ = Idle{};
    std::vector<std::shared_ptr<ScreenCaptureSessionOutput>> outputs_;
    std::uint64_t nextActivation_ = 0;
    std::shared_ptr<concurrencykit::Multicast<ScreenCaptureState>> states_;
};

// What sessions made by the factory share: the grab (null: the X11 grab of
// $DISPLAY), the queues, and where their filters read the desktop (unset:
// the process's own).
struct ScreenCaptureSessionEnvironment {
    displaycapture::CaptureStreamFactory makeStream;
    std::shared_ptr<concurrencykit::Executor> queue;
    std::shared_ptr<concurrencykit::Executor> activation;
    std::shared_ptr<displaycapture::DisplayTopology> topology;
    std::shared_ptr<concurrencykit::Clock> clock;
    std::shared_ptr<concurrencykit::Executor> filterExecutor;
};
ScreenCaptureSessionFactory makeScreenCaptureSessionFactory(ScreenCaptureSessionEnvironment environment = {});

}  // namespace lumora::screencapture
