#pragma once

// A capture stream that plays what a test scripts: starts that fail, wait for
// the test or succeed, outputs that refuse to attach, updates that fail, and
// frames and stops pushed by hand. Every stream it makes is kept, so a test
// sees how many were made and what each was told.

#include <mutex>

#include "ConcurrencyKit/Continuation.h"
#include "DisplayCapture/CaptureStream.h"

namespace lumora::displaycapture {

class ScriptedCaptureStream final : public CaptureStream {
public:
    struct Script {
        std::optional<std::string> failAttach;
        std::optional<std::string> failStart;
        bool holdStart = false;  // startCapture waits for finishStart()
        std::optional<std::string> failFilterUpdate;
        std::optional<std::string> failConfigurationUpdate;
    };

    ScriptedCaptureStream(CaptureFilter filter, CaptureStreamConfiguration configuration, CaptureStreamDelegate delegate,
                          Script script);

    void addOutput(FrameHandler handler, std::shared_ptr<concurrencykit::Executor> queue) override;
    concurrencykit::Task<void> startCapture() override;
    concurrencykit::Task<void> stopCapture() override;
    concurrencykit::Task<void> updateFilter(CaptureFilter filter) override;
    concurrencykit::Task<void> updateConfiguration(CaptureStreamConfiguration configuration) override;

    // Ends a held start: successfully, or with `error`.
    void finishStart(std::optional<std::string> error = std::nullopt);
    // Hands `frame` to every output, as a job on its queue.
    void deliver(const CaptureStreamFrame& frame);
    void failWhileRunning(const CaptureStreamError& error) { delegate_.didStopWithError(error); }
    void becomeInactive() { delegate_.didBecomeInactive(); }

    struct Record {
        CaptureFilter filter;
        CaptureStreamConfiguration configuration;
        std::vector<std::string> calls;  // "start", "stop", "filter", "configuration" in order
        std::size_t outputs = 0;
        bool started = false;
    };
    Record record() const;

private:
    mutable std::mutex mutex_;
    Record record_;
    CaptureStreamDelegate delegate_;
    Script script_;
    std::vector<std::pair<FrameHandler, std::shared_ptr<concurrencykit::Executor>>> outputs_;
    std::optional<concurrencykit::Continuation<void>> heldStart_;
};

// Makes scripted streams with the next script and keeps them.
class ScriptedCaptureStreams {
public:
    ScriptedCaptureStream::Script next;

    CaptureStreamFactory factory();
    std::vector<std::shared_ptr<ScriptedCaptureStream>> made() const;
    std::shared_ptr<ScriptedCaptureStream> last() const;

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::shared_ptr<ScriptedCaptureStream>> made;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace lumora::displaycapture
