/*
 * Runs a display capture as a state machine that is idle, activating or active, guarded by one
 * mutex and stamped with the number of the start that owns it. A start spawns a loop over the
 * content filters: the first filter builds and starts a stream, and later ones retarget it. Work
 * that outlasts its start compares its number with the current status, so a stop or a newer start
 * makes it drop its result. Streams are awaited and states published with the mutex released.
 */
#include "ScreenCapture/ScreenCaptureStreamSession.h"

#include "DisplayCapture/X11DisplayCapture.h"
#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::screencapture {

using namespace concurrencykit;
using displaycapture::CaptureFilter;
using displaycapture::CaptureStream;
using displaycapture::CaptureStreamError;
using displaycapture::CaptureStreamFrame;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("ScreenCaptureSession");
    return instance;
}

ScreenCaptureState stoppedState(StopReason reason) { return {ScreenCaptureState::Stopped{std::move(reason)}}; }

ScreenCaptureState startFailed(std::string message) {
    return stoppedState({StopReason::Failed{{ScreenCaptureError::Kind::captureStartFailed, std::move(message)}}});
}

}  // namespace

StopReason StreamStopMapper::stopReason(const CaptureStreamError& error) const {
    switch (error.kind()) {
        case CaptureStreamError::Kind::connectionLost:
        case CaptureStreamError::Kind::systemStopped: return {StopReason::System{}};
        case CaptureStreamError::Kind::other: break;
    }
    return {StopReason::Failed{{ScreenCaptureError::Kind::streamStopped, error.what()}}};
}

// Created on first use and then shared by the sessions that were given no queue of their own.
std::shared_ptr<Executor> screenCaptureSampleQueue() {
    static const std::shared_ptr<Executor> queue = SerialExecutor::makeWithThread("com.fernhollow.screen-capture.samples");
    return queue;
}

// Defined here and only declared in the header. The constructor has to be public for make_shared,
// and this tag keeps other code going through make, so weak_from_this has an owner to refer to.
struct ScreenCaptureStreamSession::Private {};

std::shared_ptr<ScreenCaptureStreamSession> ScreenCaptureStreamSession::make(Parameters parameters) {
    return std::make_shared<ScreenCaptureStreamSession>(Private{}, std::move(parameters));
}

ScreenCaptureStreamSession::ScreenCaptureStreamSession(Private, Parameters parameters)
    : parameters_(std::move(parameters)), states_(Multicast<ScreenCaptureState>::make()) {
    if (!parameters_.queue) parameters_.queue = screenCaptureSampleQueue();
    if (!parameters_.activation) parameters_.activation = globalExecutor();
}

// A null output is ignored, and one added twice gets each frame twice. A grab already under way is
// not touched, because activate works on its own copy of the list.
void ScreenCaptureStreamSession::addOutput(std::shared_ptr<ScreenCaptureSessionOutput> output) {
    if (!output) return;
    std::lock_guard lock(mutex_);
    outputs_.push_back(std::move(output));
}

// Does nothing unless idle, so a second start while activating or running publishes no state.
void ScreenCaptureStreamSession::start() {
    std::uint64_t activation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!std::holds_alternative<Idle>(status_)) return;
        activation = ++nextActivation_;
        // The task handle stays empty until the loop is spawned below. A stop in between finds it
        // invalid and only resets the status.
        status_ = Activating{activation, {}};
    }
    publish({ScreenCaptureState::Activating{}});
    // Started once "activating" is out, so no later state can overtake it.
    std::lock_guard lock(mutex_);
    auto* activating = std::get_if<Activating>(&status_);
    // A stop may have come between the two locks, perhaps with another start after it. If start 1
    // finds the status idle or numbered 2, it leaves without spawning its loop.
    if (!activating || activating->activation != activation) return;
    // Spawned with the lock held, so the loop cannot turn the status into Active before the handle
    // is stored; activate copies that handle for later cancelling.
    activating->task = spawn(parameters_.activation, activationLoop(weak_from_this(), activation),
                             SpawnOptions{.name = "screen-capture.activation"});
}

Task<void> ScreenCaptureStreamSession::activationLoop(std::weak_ptr<ScreenCaptureStreamSession> weak, std::uint64_t activation) {
    auto self = weak.lock();
    if (!self) co_return;
    auto filters = self->parameters_.contentFilter ? self->parameters_.contentFilter->contentFilters()
                                                   : AsyncStream<CaptureFilter>();
    while (auto filter = co_await filters.next()) {
        std::shared_ptr<CaptureStream> running;
        bool activating = false;
        {
            // The status is read afresh for each filter, since it may have changed during the
            // wait. The copied pointer keeps the stream alive through the retarget even if a stop
            // takes it out of the status.
            std::lock_guard lock(self->mutex_);
            if (auto* a = std::get_if<Activating>(&self->status_)) activating = a->activation == activation;
            if (auto* a = std::get_if<Active>(&self->status_); a && a->activation == activation) running = a->stream;
        }
        if (activating) {
            // Awaited here, so filters are handled one at a time: one that arrives during a slow
            // start is taken up afterwards, finds the capture active and retargets it.
            co_await self->activate(*filter, activation);
        } else if (running) {
            co_await self->retarget(running, *filter);
        }
        // Idle (or another start's): the filter is ignored.
    }
    // The filters ended. A start still activating never got one to work with and fails; a running
    // grab keeps its last filter, because failActivation then returns false.
    if (self->failActivation(activation)) self->publish(startFailed("no content to capture"));
}

// Built from the settings anew for each filter, so a size composed for the previous display does
// not carry over.
displaycapture::CaptureStreamConfiguration ScreenCaptureStreamSession::streamConfiguration(const CaptureFilter& filter) const {
    auto configuration = makeStreamConfiguration(parameters_.configuration);
    if (parameters_.compositor) configuration = parameters_.compositor->compose(filter, std::move(configuration));
    return configuration;
}

// Check and change share one lock, so the caller publishes a failure only if this start was still
// pending. After a stop it returns false and the user's stop stays the reported outcome.
bool ScreenCaptureStreamSession::failActivation(std::uint64_t activation) {
    std::lock_guard lock(mutex_);
    auto* activating = std::get_if<Activating>(&status_);
    if (!activating || activating->activation != activation) return false;
    status_ = Idle{};
    return true;
}

// The filter is held by reference across the awaits; activationLoop keeps it in its own frame
// until this task ends.
Task<void> ScreenCaptureStreamSession::activate(const CaptureFilter& filter, std::uint64_t activation) {
    // The session owns the stream, so the callbacks hold the session weakly to avoid a cycle. They
    // carry the start's number so that a late call from an old grab cannot end a newer one.
    std::weak_ptr<ScreenCaptureStreamSession> weak = weak_from_this();
    displaycapture::CaptureStreamDelegate delegate{
        [weak, activation](const CaptureStreamError& error) {
            if (auto self = weak.lock()) self->streamEnded(activation, error);
        },
        [weak, activation] {
            if (auto self = weak.lock()) self->streamEnded(activation, std::nullopt);
        }};
    std::shared_ptr<CaptureStream> stream;
    std::string failure;
    try {
        stream = parameters_.makeStream ? parameters_.makeStream(filter, streamConfiguration(filter), std::move(delegate))
                                        : nullptr;
        if (!stream) failure = "no capture is available";
        std::vector<std::shared_ptr<ScreenCaptureSessionOutput>> outputs;
        {
            std::lock_guard lock(mutex_);
            // Copied so that the stream is called without the lock.
            outputs = outputs_;
        }
        for (const auto& output : outputs) {
            if (!stream) break;
            stream->addOutput(
                [output](const CaptureStreamFrame& frame) {
                    if (auto captured = CapturedFrameContent::content(frame)) output->handler(*captured);
                },
                parameters_.queue);
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure.empty()) {
        try {
            // The session can be stopped during this wait, which is why the status is checked
            // again before the stream is stored.
            co_await stream->startCapture();
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (!failure.empty()) {
        // The stream is dropped unstarted.
        if (failActivation(activation)) publish(startFailed(failure));
        co_return;
    }
    bool current = false;
    {
        std::lock_guard lock(mutex_);
        if (auto* activating = std::get_if<Activating>(&status_); activating && activating->activation == activation) {
            // The new value is complete before the assignment destroys the Activating it reads
            // from.
            status_ = Active{activation, stream, activating->task};
            current = true;
        }
    }
    if (current) {
        publish({ScreenCaptureState::Running{}});
        co_return;
    }
    // Stopped (or stopped and started again) while the grab was starting.
    try {
        // This stream was never stored in the status, so no other path can reach it; without this
        // call the grab would go on running.
        co_await stream->stopCapture();
    } catch (...) {
        logger().warning([] { return "stopping a grab that started late failed: " + fernhollowlogger::describeCurrentException(); });
    }
}

// A failure is logged and not passed on, so the loop lives to try the next filter. If the filter
// update throws, the configuration is left alone too.
Task<void> ScreenCaptureStreamSession::retarget(std::shared_ptr<CaptureStream> stream, const CaptureFilter& filter) {
    try {
        co_await stream->updateFilter(filter);
        co_await stream->updateConfiguration(streamConfiguration(filter));
    } catch (const std::exception& error) {
        // The grab keeps its previous filter or configuration.
        const std::string text = error.what();
        logger().error([&] { return "retarget failed: " + text; });
    }
}

// Leaves the status idle under one lock, so when a user stop and the end of the grab meet, just
// one of them gets true and publishes. A null stream with true means the start was still
// activating.
std::pair<std::shared_ptr<CaptureStream>, bool> ScreenCaptureStreamSession::takeStreamForStop(
    std::optional<std::uint64_t> only) {
    std::lock_guard lock(mutex_);
    if (only) {
        const auto* activating = std::get_if<Activating>(&status_);
        const auto* active = std::get_if<Active>(&status_);
        const bool ours = (activating && activating->activation == *only) || (active && active->activation == *only);
        if (!ours) return {nullptr, false};  // a grab of an earlier start
    }
    if (auto* activating = std::get_if<Activating>(&status_)) {
        if (activating->task.valid()) activating->task.cancel();
        status_ = Idle{};
        return {nullptr, true};
    }
    if (auto* active = std::get_if<Active>(&status_)) {
        active->tracking.cancel();
        // Moved out first, because setting the status to idle destroys the Active that holds it.
        auto stream = std::move(active->stream);
        status_ = Idle{};
        return {std::move(stream), true};
    }
    return {nullptr, false};
}

// Publishes nothing when idle. A running stream is awaited first; during activation there is none
// to await, and activate itself stops a grab that comes up late.
Task<void> ScreenCaptureStreamSession::stop() {
    auto [stream, wasActive] = takeStreamForStop();
    if (!wasActive) co_return;
    if (stream) {
        try {
            co_await stream->stopCapture();
        } catch (...) {
            // Stopping cannot fail.
        }
    }
    publish(stoppedState({StopReason::User{}}));
}

// After stop() has taken the stream, the grab's own ending finds nothing here, so the user's stop
// is not followed by a second stopped state.
void ScreenCaptureStreamSession::streamEnded(std::uint64_t activation, std::optional<CaptureStreamError> error) {
    auto [stream, wasActive] = takeStreamForStop(activation);
    if (!wasActive) return;
    if (error) {
        // A grab that stopped with an error is released, not stopped again.
        publish(stoppedState(stopMapper_.stopReason(*error)));
        return;
    }
    if (stream) {
        // This function cannot await, so the stop runs as its own task, which holds the stream,
        // and the state below goes out without waiting for it.
        spawn(parameters_.activation, [stream]() -> Task<void> {
            try {
                co_await stream->stopCapture();
            } catch (...) {
                logger().warning([] { return "stopping the grab failed: " + fernhollowlogger::describeCurrentException(); });
            }
        });
    }
    publish(stoppedState({StopReason::System{}}));
}

ScreenCaptureSessionFactory makeScreenCaptureSessionFactory(ScreenCaptureSessionEnvironment environment) {
    if (!environment.makeStream) environment.makeStream = displaycapture::makeX11CaptureStreamFactory();
    return [environment](const ScreenCaptureConfiguration& configuration, const ActiveDisplayContentFilter& filter,
                         const NativeSizeCompositor& compositor) -> std::shared_ptr<ScreenCaptureSession> {
        // A copy, so the caller's filter stays as it was; what it already sets wins over the
        // environment.
        auto following = std::make_shared<ActiveDisplayContentFilter>(filter);
        if (!following->topology) following->topology = environment.topology;
        if (!following->clock) following->clock = environment.clock;
        if (!following->executor) following->executor = environment.filterExecutor;
        return ScreenCaptureStreamSession::make({following, configuration, std::make_shared<NativeSizeCompositor>(compositor),
                                                 environment.makeStream, environment.queue, environment.activation});
    };
}

}  // namespace lumora::screencapture
