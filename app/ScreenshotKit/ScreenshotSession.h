#pragma once

// One screen-area selection, from the overlay being shown until the user has
// dragged out a rectangle (its pixels captured and reported) or given up.
// Main thread only; the client owns the session and forgets it once it has
// reported.

#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>

namespace lumora::images {
struct RawImage;
}

namespace lumora::screenshotkit {

// A finished selection: the captured pixels and the selected rectangle in
// points, in the display's own coordinates (origin top-left).
struct Screenshot {
    std::shared_ptr<const images::RawImage> image;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct ScreenCaptureCancelled {
    bool operator==(const ScreenCaptureCancelled&) const = default;
};

// success (a Screenshot) or cancelled; a failed capture is a cancellation.
using ScreenCaptureResult = std::variant<Screenshot, ScreenCaptureCancelled>;

// The display the overlay named is not among the capturable ones.
class CaptureError : public std::runtime_error {
public:
    enum class Code { noMatchingDisplay };
    explicit CaptureError(Code code);
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

class ScreenshotSession {
public:
    virtual ~ScreenshotSession() = default;
    // Shows the overlay; nothing when it is shown already.
    virtual void start() = 0;
    // Ends a shown overlay and reports cancelled; nothing otherwise.
    virtual void cancel() = 0;
};

// Makes one session per request. onCapturing runs on every movement of a
// drag; onFinished at most once per shown overlay.
class ScreenshotSessionFactory {
public:
    virtual ~ScreenshotSessionFactory() = default;
    virtual std::shared_ptr<ScreenshotSession> makeSession(std::function<void()> onCapturing,
                                                           std::function<void(ScreenCaptureResult)> onFinished) const = 0;
};

}  // namespace lumora::screenshotkit
