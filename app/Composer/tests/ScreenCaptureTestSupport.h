#pragma once

// The screen-area capture surface's neighbours for the composer's tests: a
// selection the test finishes by hand, the capture analytics recorded, the
// permission alert never shown, and a screenshot of a gradient.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ComposerTestSupport.h"
#include "Composer/widgets/AttachmentsViewModel.h"
#include "Composer/widgets/ComposerSurface.h"
#include "Images/RawImage.h"
#include "ScreenCapture/ScreenCaptureSession.h"
#include "ScreenshotKit/ScreenshotSession.h"
#include "UI/Kit/ScreenRecordingAccess.h"

namespace lumora::composer::testsupport {

// Started, cancelled (reports cancelled once, like the overlay) or captured.
struct ScriptedSessions final : screenshotkit::ScreenshotSessionFactory {
    struct Session final : screenshotkit::ScreenshotSession {
        std::function<void()> onCapturing;
        std::function<void(screenshotkit::ScreenCaptureResult)> onFinished;
        bool shown = false;
        int starts = 0;
        void start() override {
            ++starts;
            shown = true;
        }
        void cancel() override { finish(screenshotkit::ScreenCaptureCancelled{}); }
        void finish(screenshotkit::ScreenCaptureResult result) {
            if (!shown) return;
            shown = false;
            onFinished(std::move(result));
        }
    };
    mutable std::vector<std::shared_ptr<Session>> made;
    std::shared_ptr<screenshotkit::ScreenshotSession> makeSession(
        std::function<void()> onCapturing, std::function<void(screenshotkit::ScreenCaptureResult)> onFinished) const override {
        auto session = std::make_shared<Session>();
        session->onCapturing = std::move(onCapturing);
        session->onFinished = std::move(onFinished);
        made.push_back(session);
        return session;
    }
};

struct RecordingScreenAnalytics final : screencapture::ScreenCaptureAnalyticsProtocol {
    std::vector<screencapture::ScreenCaptureAnalytics> events;
    void log(const screencapture::ScreenCaptureAnalytics& event) override { events.push_back(event); }
};

struct NoAlerts final : ui::ScreenRecordingAlertPresenting {
    int shown = 0;
    void activateApplication() override {}
    bool runModal(const ui::ScreenRecordingAlert&) override {
        ++shown;
        return false;
    }
};

inline screenshotkit::Screenshot screenshot(int width, int height) {
    auto image = std::make_shared<images::RawImage>();
    image->cgImage = gradient(width, height);
    return {image, 10, 20, double(width), double(height)};
}

// No conversion runs and every tile has its thumbnail: nothing of the
// composer's is left on the pool for the process's end.
inline bool composerSettled(const ComposerSurface& composer) {
    const auto& coordinator = composer.attachmentsCoordinator();
    if (!coordinator) return true;
    const auto& entries = coordinator->entries();
    if (std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.isConverting(); })) return false;
    const auto& tiles = composer.attachmentsViewModel();
    if (!tiles || !tiles->isObserving()) return true;
    return tiles->items().size() == entries.size() &&
           std::all_of(tiles->items().begin(), tiles->items().end(),
                       [](auto& item) { return item.state == AttachmentsViewModel::Item::State::loaded; });
}

}  // namespace lumora::composer::testsupport
