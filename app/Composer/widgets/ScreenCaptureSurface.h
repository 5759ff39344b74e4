#pragma once

// The window-layer feature that lets the user show the character an area of
// the screen: it owns the screen-area hotkey, answers the attachments
// router's capture requests behind the screen-recording gate, runs one
// selection at a time and hands the captured image back to the requester.
// Enabled only while a session is active. Main thread only.

#include <functional>
#include <memory>

#include "Analytics/AnalyticsInteractionSource.h"
#include "ScreenshotKit/ScreenshotSession.h"
#include "UI/Kit/ScreenRecordingAccess.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::composer {

class ScreenCaptureSurface : public virtual windowmanagement::AppSurface,
                             public std::enable_shared_from_this<ScreenCaptureSurface> {
public:
    using OnCaptured = std::function<void(std::shared_ptr<const images::RawImage>)>;
    // The composer panel's two moves around a selection: out of the way
    // while the user drags, back in front with the new tile afterwards.
    struct ComposerPanelHooks {
        std::function<void()> closePanel;
        std::function<void()> showPanel;
    };

    ScreenCaptureSurface(std::shared_ptr<const screenshotkit::ScreenshotSessionFactory> factory,
                         ui::ScreenRecordingAccess access,
                         std::shared_ptr<screencapture::ScreenCaptureAnalyticsProtocol> analytics);
    ~ScreenCaptureSurface() override;

    void start() override;
    void stop() override;
    void phaseDidChange(const windowmanagement::AppPhase& phase) override;

    // Returns at once; `onCaptured` runs at most once, only for a finished
    // selection. Dropped while disabled or while a selection runs.
    void requestCapture(analytics::AnalyticsInteractionSource source, OnCaptured onCaptured);
    // Ends a running selection (reported cancelled); nothing otherwise.
    void cancelSelection();

    // Where the composer panel is reached; the composer surface sets them.
    void setComposerPanelHooks(ComposerPanelHooks hooks) { composerPanel_ = std::move(hooks); }

    bool isEnabled() const noexcept { return isEnabled_; }
    bool isSelecting() const noexcept { return session_ != nullptr; }

private:
    void beginCapture(analytics::AnalyticsInteractionSource source, OnCaptured onCaptured);
    void finished(analytics::AnalyticsInteractionSource source, const OnCaptured& onCaptured,
                  screenshotkit::ScreenCaptureResult result);
    void requestShowAreaFromHotkey();

    std::shared_ptr<const screenshotkit::ScreenshotSessionFactory> factory_;
    ui::ScreenRecordingAccess access_;
    std::shared_ptr<screencapture::ScreenCaptureAnalyticsProtocol> analytics_;
    std::shared_ptr<screenshotkit::ScreenshotSession> session_;
    bool isEnabled_ = false;
    ComposerPanelHooks composerPanel_;
};

}  // namespace lumora::composer
