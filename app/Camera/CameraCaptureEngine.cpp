/*
 * Runs a camera from opening to interruption and fans its frames out to receivers. Control calls
 * hop to the session executor, which alone touches the input, size and generation, so these need
 * no lock. Frames bypass the session: the stream's callback reaches the distributor directly,
 * takes a locked snapshot of the receivers, converts the picture and calls them. A stream that
 * ends by itself reports back through the session, where the generation tells whether the report
 * still concerns the open camera.
 */
#include "Camera/CameraCaptureEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"

namespace lumora::camera {

using namespace concurrencykit;
using videocapture::VideoDevice;
using videocapture::VideoFrame;

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("CameraEngine");
    return instance;
}

CameraDevice cameraDevice(const VideoDevice& device) { return {device.id, device.name}; }

// The receivers of frames, copied out under the lock; receivers run outside
// it, so one may add or remove receivers.
class FrameDistributor {
public:
    void add(std::shared_ptr<CameraOutput> output) {
        std::lock_guard lock(mutex_);
        // Compares pointers, so the same output added twice still gets each frame once.
        if (std::ranges::find(outputs_, output) == outputs_.end()) outputs_.push_back(std::move(output));
    }
    void remove(const std::shared_ptr<CameraOutput>& output) {
        std::lock_guard lock(mutex_);
        std::erase(outputs_, output);
    }
    void bind(std::weak_ptr<CameraPreviewTarget> target) {
        std::lock_guard lock(mutex_);
        // Expired previews are swept out here, when another is bound; until then snapshot skips
        // them.
        std::erase_if(previews_, [](const auto& preview) { return preview.expired(); });
        previews_.push_back(std::move(target));
    }
    bool wantsPreview() {
        std::lock_guard lock(mutex_);
        return !previews_.empty();
    }

    // On the output thread; `snapshot` and `previewSnapshot` are the thread's
    // own, so a warm fan-out allocates nothing.
    void snapshot(std::vector<std::shared_ptr<CameraOutput>>& outputs, std::vector<std::shared_ptr<CameraPreviewTarget>>& previews) {
        outputs.clear();
        previews.clear();
        // The strong references taken here keep receivers alive for the whole delivery. An output
        // removed just after the snapshot can therefore still receive this one frame.
        std::lock_guard lock(mutex_);
        outputs.insert(outputs.end(), outputs_.begin(), outputs_.end());
        for (const auto& preview : previews_) {
            if (auto target = preview.lock()) previews.push_back(std::move(target));
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<CameraOutput>> outputs_;
    std::vector<std::weak_ptr<CameraPreviewTarget>> previews_;
};

class CameraCaptureEngine;

class CameraCaptureEngine final : public CameraEngine, public std::enable_shared_from_this<CameraCaptureEngine> {
public:
    explicit CameraCaptureEngine(CameraEngineParameters parameters)
        : size_(cameraSize(parameters.preset)),
          mirrorsOutput_(parameters.mirrorsOutput),
          devices_(parameters.devices ? parameters.devices : videocapture::sharedVideoDeviceSource()),
          session_(parameters.session ? parameters.session : SerialExecutor::makeWithThread("com.fernhollow.camera.session")),
          running_(Multicast<bool>::make()) {}

    Task<void> start() override {
        // The hop comes first, here and in the other tasks, because the members used after it are
        // unguarded.
        co_await on(session_);
        if (co_await CameraPermission::requestAccess() != CameraPermission::Status::authorized) {
            throw CameraError(CameraError::Case::notAuthorized);
        }
        // Must precede setRunning, which publishes nothing until this is set.
        configured_ = true;
        // A camera that is already open is left alone, so a repeated start does not reopen it.
        if (!input_ || !input_->stream) {
            // The camera that was open before an interruption, else the one chosen last, else the first.
            const auto wanted = input_ ? std::optional(input_->device.id) : selectedID_;
            const auto all = devices_->devices();
            std::optional<VideoDevice> device;
            if (wanted) device = find(all, *wanted);
            // The first camera stands in just for a wanted one that is no longer listed, not for
            // one that is listed but fails to open.
            if (!device && !all.empty()) device = all.front();
            // No camera, or none that opens (busy): the session runs without
            // an input and delivers no frames; a later start tries again.
            if (!device) {
                logger().warning([] { return std::string("no camera: the session runs without one"); });
            } else {
                replaceInput(*device);  // a failed open is logged there
            }
        }
        setRunning(true);
    }

    Task<void> stop() override {
        co_await on(session_);
        // An interruption report still queued for this camera finds no input and is ignored.
        // selectedID_ survives, and the next start looks for that camera.
        input_.reset();  // closes the camera; the session runs on
    }

    Task<void> selectDevice(std::string id) override {
        co_await on(session_);
        const auto device = find(devices_->devices(), id);
        // Thrown before anything changes, so an unknown id leaves the open camera running.
        if (!device) throw CameraError(CameraError::Case::noDevice);
        configured_ = true;
        replaceInput(*device);
    }

    Task<void> switchCamera() override {
        co_await on(session_);
        const auto all = devices_->devices();
        if (all.empty()) co_return;
        // With no open camera, -1 + 1 picks index 0. With three cameras and the last one open, (2
        // + 1) % 3 wraps to the first.
        std::ptrdiff_t index = -1;
        if (input_ && input_->stream) {
            const auto it = std::ranges::find(all, input_->device.id, &VideoDevice::id);
            if (it != all.end()) index = it - all.begin();
        }
        const auto& next = all[std::size_t(index + 1) % all.size()];
        // Listed afresh, since the camera may have been unplugged since the first listing.
        const auto device = find(devices_->devices(), next.id);
        if (!device) throw CameraError(CameraError::Case::noDevice);
        configured_ = true;
        replaceInput(*device);
    }

    Task<void> addOutput(std::shared_ptr<CameraOutput> output) override {
        co_await on(session_);
        if (output) distributor_->add(std::move(output));
    }

    Task<void> removeOutput(std::shared_ptr<CameraOutput> output) override {
        co_await on(session_);
        distributor_->remove(output);
    }

    Task<void> setPreset(CameraPreset preset) override {
        co_await on(session_);
        const CameraSize previous = size_;
        size_ = cameraSize(preset);
        // The new size is already stored, so an early return still applies it to the next open.
        // Presets of equal size do not restart the camera.
        if (!configured_ || !input_ || !input_->stream || (size_.width == previous.width && size_.height == previous.height)) co_return;
        // A copy, because the reset below destroys the input that holds the device.
        const VideoDevice device = input_->device;
        input_.reset();  // a camera opens once at a time
        if (auto stream = open(device)) {
            input_ = Input{device, std::move(stream)};
            co_return;
        }
        // Refused at the new size: open at the old one for now; the preset stays asked for.
        const CameraSize asked = size_;
        // open reads its size from size_, so the old size is put back for the retry and the
        // requested one restored after it. If the retry fails too, no camera is open.
        size_ = previous;
        if (auto stream = open(device)) input_ = Input{device, std::move(stream)};
        size_ = asked;
    }

    Task<std::optional<std::string>> currentDeviceID() override {
        co_await on(session_);
        // After an interruption the input still names its device but has no stream; that counts as
        // no camera.
        if (!input_ || !input_->stream) co_return std::nullopt;
        co_return input_->device.id;
    }

    Task<bool> isRunning() override {
        co_await on(session_);
        co_return isRunning_;
    }

    AsyncStream<std::vector<CameraDevice>> devices() override {
        auto [stream, continuation] = makeStream<std::vector<CameraDevice>>();
        auto source = devices_;
        // Holds the device source rather than the engine, so the list can still be produced for a
        // stream that outlives the engine.
        auto list = [source] {
            std::vector<CameraDevice> cameras;
            for (const auto& device : source->devices()) cameras.push_back(cameraDevice(device));
            return cameras;
        };
        // A subscriber gets the present list at once, without waiting for a change.
        continuation.yield(list());
        auto watch = std::make_shared<Token>(source->watchDevices([continuation, list] { continuation.yield(list()); }));
        // The termination handler shares ownership of the watch token and releases it when the
        // stream ends, which stops further listings for that subscriber.
        continuation.setOnTermination([watch](StreamTermination) { watch->release(); });
        return std::move(stream);
    }

    AsyncStream<bool> runningUpdates() override { return running_->subscribe(); }

    std::shared_ptr<CameraPreviewSource> previewSource() override {
        // An engine that is gone leaves the preview blank.
        return std::make_shared<DefaultCameraPreviewSource>(
            [weak = std::weak_ptr<FrameDistributor>(distributor_)](std::shared_ptr<CameraPreviewTarget> target) {
                if (auto distributor = weak.lock()) distributor->bind(std::move(target));
            });
    }

private:
    // No Input means nothing is open. An Input with a stream is the open camera; one without a
    // stream remembers the interrupted camera so that start can look for it again.
    struct Input {
        VideoDevice device;
        std::unique_ptr<videocapture::VideoStream> stream;  // none after an interruption
    };

    static std::optional<VideoDevice> find(const std::vector<VideoDevice>& all, const std::string& id) {
        const auto it = std::ranges::find(all, id, &VideoDevice::id);
        if (it == all.end()) return std::nullopt;
        return *it;
    }

    // On the session. Opens `device` in place of the open camera; when it
    // cannot be opened the previous camera is opened again. True when `device` opened.
    bool replaceInput(const VideoDevice& device) {
        std::optional<VideoDevice> previous;
        // Only a camera that was really open is worth going back to; an interrupted one is not
        // retried here.
        if (input_ && input_->stream) previous = input_->device;
        input_.reset();  // a camera opens once at a time
        if (auto stream = open(device)) {
            input_ = Input{device, std::move(stream)};
            // Set on success alone, so a camera that fails to open does not displace the earlier
            // choice.
            selectedID_ = device.id;
            return true;
        }
        if (previous) {
            if (auto stream = open(*previous)) input_ = Input{*previous, std::move(stream)};
        }
        return false;
    }

    std::unique_ptr<videocapture::VideoStream> open(const VideoDevice& device) {
        // Both flags are fixed for the life of the stream and go into the frame callback by value,
        // so the output thread reads no engine state.
        const bool mirrorPreview = device.builtIn;
        const bool mirrorOutput = device.builtIn && mirrorsOutput_;
        std::weak_ptr<FrameDistributor> distributor = distributor_;
        std::weak_ptr<CameraCaptureEngine> weak = weak_from_this();
        // Numbers each attempt, failed ones included. If stream 4 is replaced by stream 5, a late
        // report from 4 finds generation_ at 5 and cannot close the new camera.
        const std::uint64_t generation = ++generation_;
        try {
            return devices_->open(
                device, size_.width, size_.height,
                [distributor, mirrorPreview, mirrorOutput](const VideoFrame& frame) {
                    // Held weakly, so the stream does not keep the distributor alive; a frame
                    // arriving after the engine is gone is dropped.
                    if (auto target = distributor.lock()) deliver(*target, frame, mirrorPreview, mirrorOutput);
                },
                [weak, generation](int code, const std::string& message) {
                    // Moves the report to the session, where the state may be touched. The engine
                    // is checked again there because it may be destroyed while the work is queued.
                    if (auto self = weak.lock()) self->session_->enqueue([weak, generation, code, message] {
                        if (auto self = weak.lock()) self->interrupted(generation, code, message);
                    });
                });
        } catch (const videocapture::OpenError& error) {
            // Other exception types pass through to the caller; a refused open becomes null, which
            // callers answer with a fallback.
            const std::string text = error.what();
            logger().warning([&] { return "camera did not open: " + fernhollowlogger::untrusted(text); });
            return nullptr;
        }
    }

    // On the session: the open camera's stream ended on its own.
    void interrupted(std::uint64_t generation, int code, const std::string& message) {
        if (generation != generation_ || !input_ || !input_->stream) return;
        logger().error([&] { return "camera stopped: " + message; });
        // Drops the stream alone: the remaining device is what start takes as the wanted camera.
        input_->stream.reset();
        // Unplugged or failing (ENODEV, EIO) the camera stays the one chosen, for the next start.
        (void)code;
        setRunning(false);
    }

    void setRunning(bool running) {
        // Subscribers hear changes only, so a start while already running publishes nothing.
        if (running == isRunning_) return;
        isRunning_ = running;
        if (configured_) running_->yield(running);
    }

    static void deliver(FrameDistributor& distributor, const VideoFrame& frame, bool mirrorPreview, bool mirrorOutput) {
        // Kept per thread so that their capacity is reused from frame to frame.
        thread_local std::vector<std::shared_ptr<CameraOutput>> outputs;
        thread_local std::vector<std::shared_ptr<CameraPreviewTarget>> previews;
        distributor.snapshot(outputs, previews);
        // With no receivers the frame costs no conversion.
        if (outputs.empty() && previews.empty()) return;
        // Converted once, however many outputs share the result. Damaged geometry comes back
        // empty, and the frame is skipped.
        const auto forOutputs = bgraFrame(frame, mirrorOutput);
        if (forOutputs.data.empty()) return;
        if (!outputs.empty()) {
            const images::SampleBuffer sample{forOutputs, frame.presentationTime};
            for (const auto& output : outputs) output->receive(sample);
        }
        if (!previews.empty()) {
            // A second conversion is needed only when the flips differ: a built-in camera with
            // mirrorsOutput off gives plain outputs and a flipped preview. For other cameras both
            // flags are false and one buffer serves both.
            const auto forPreview = mirrorPreview == mirrorOutput ? forOutputs : bgraFrame(frame, mirrorPreview);
            for (const auto& preview : previews) preview->show(forPreview);
        }
        // Releases the strong references now; otherwise the thread's vectors would keep removed
        // receivers alive until the next frame.
        outputs.clear();
        previews.clear();
    }

    CameraSize size_;  // on the session only
    const bool mirrorsOutput_;
    std::shared_ptr<videocapture::VideoDeviceSource> devices_;
    std::shared_ptr<Executor> session_;
    // A separate shared object, so that stream callbacks and preview sources can refer to it
    // weakly without involving the engine.
    std::shared_ptr<FrameDistributor> distributor_ = std::make_shared<FrameDistributor>();
    std::shared_ptr<Multicast<bool>> running_;
    // On the session only.
    std::optional<Input> input_;
    std::optional<std::string> selectedID_;
    bool configured_ = false;
    bool isRunning_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace

CameraSize cameraSize(CameraPreset preset) {
    switch (preset) {
        case CameraPreset::low: return {320, 240};
        case CameraPreset::medium: return {640, 480};
        case CameraPreset::high: return {1280, 720};
    }
    // Reached just for a value outside the enumeration; it gets the medium size.
    return {640, 480};
}

std::shared_ptr<CameraEngine> makeCameraEngine(CameraEngineParameters parameters) {
    // Shared ownership is required: open relies on weak_from_this, which would be empty otherwise,
    // and interruptions would be lost.
    return std::make_shared<CameraCaptureEngine>(std::move(parameters));
}

}  // namespace lumora::camera
