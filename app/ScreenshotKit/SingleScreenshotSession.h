#pragma once

// The one implementation of a screen-area selection: exactly one overlay,
// on the display under the pointer, moved to another display when the
// pointer (no button held) crosses to it. The overlay's window comes from a
// `CaptureOverlayFactory`, the displays and the pointer from a
// `DisplayTopology`, the pixels from a `CaptureRegion`. When the overlay's
// display changes (its size or place) or goes, the selection ends cancelled.
// Main thread only.

#include <memory>
#include <optional>

#include "ConcurrencyKit/Token.h"
#include "ScreenshotKit/CaptureOverlay.h"

namespace lumora::screenshotkit {

// One shown overlay window over one display.
class CaptureOverlayPanel {
public:
    virtual ~CaptureOverlayPanel() = default;
    // In front of everything, holding the keyboard.
    virtual void present() = 0;
    virtual void orderOut() = 0;
    virtual displaycapture::DisplayID displayID() const = 0;
    // A button went down on the overlay and is still held.
    virtual bool buttonHeld() const = 0;
};

class CaptureOverlayFactory {
public:
    virtual ~CaptureOverlayFactory() = default;
    // Covers `screen`'s whole frame; the panel owns the view model. Not shown yet.
    virtual std::unique_ptr<CaptureOverlayPanel> makePanel(const displaycapture::Display& screen,
                                                           std::shared_ptr<CaptureOverlayViewModel> viewModel) const = 0;
};

class SingleScreenshotSession final : public ScreenshotSession,
                                      public std::enable_shared_from_this<SingleScreenshotSession> {
public:
    struct Dependencies {
        std::shared_ptr<const CaptureOverlayFactory> factory;
        std::function<void()> onCapturing;
        std::function<void(ScreenCaptureResult)> onFinished;
    };

    SingleScreenshotSession(Dependencies dependencies, std::shared_ptr<displaycapture::DisplayTopology> topology,
                            CaptureRegion captureRegion);
    ~SingleScreenshotSession() override;

    void start() override;
    void cancel() override;

    bool isShowing() const noexcept { return panel_ != nullptr; }
    std::optional<displaycapture::DisplayID> shownDisplay() const;

private:
    void present();
    void follow();
    void finish(ScreenCaptureResult result);
    std::optional<displaycapture::Display> displayUnderPointer();

    Dependencies dependencies_;
    std::shared_ptr<displaycapture::DisplayTopology> topology_;
    CaptureRegion captureRegion_;
    std::unique_ptr<CaptureOverlayPanel> panel_;
    // The display the overlay was made for, as it was then.
    std::optional<displaycapture::Display> shownScreen_;
    concurrencykit::Token pointerWatch_;
    bool observing_ = false;
};

// Sessions over the given overlay windows, displays and region capture.
class DefaultScreenshotSessionFactory final : public ScreenshotSessionFactory {
public:
    DefaultScreenshotSessionFactory(std::shared_ptr<const CaptureOverlayFactory> overlays,
                                    std::shared_ptr<displaycapture::DisplayTopology> topology, CaptureRegion captureRegion)
        : overlays_(std::move(overlays)), topology_(std::move(topology)), captureRegion_(std::move(captureRegion)) {}

    std::shared_ptr<ScreenshotSession> makeSession(std::function<void()> onCapturing,
                                                   std::function<void(ScreenCaptureResult)> onFinished) const override;

private:
    std::shared_ptr<const CaptureOverlayFactory> overlays_;
    std::shared_ptr<displaycapture::DisplayTopology> topology_;
    CaptureRegion captureRegion_;
};

}  // namespace lumora::screenshotkit
