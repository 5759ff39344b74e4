/*
 * Runs a selection through the desktop's own screen cast: start() makes the cast and asks it for
 * one picture, and the answer comes back through a callback that holds the session weakly.
 * Picture, failure and cancel() meet in finish(), where a held cast_ means the report is still
 * owed. Taking the cast out there is what keeps the report to one.
 */
#include "ScreenshotKit/portal/PortalScreenshotSession.h"

#include <QDBusConnection>
#include <QMessageBox>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Images/RawImage.h"
#include "ScreenCastPortal/PortalScreenCast.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::screenshotkit {

namespace portalscreenshotsession {

using platform::PortalScreenCast;

// Told once, without holding up the app: the box closes itself when answered.
void tell(const std::string& text) {
    // On the heap with no parent, since open() returns at once and the box must outlive this call.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Show area"), QString::fromStdString(text),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace portalscreenshotsession

std::string portalCaptureFailureText(bool desktopHasNoScreenCast) {
    if (desktopHasNoScreenCast) {
        return "This desktop does not let Lumora see the screen, so there is no area to show. Attach a picture "
               "with Send file instead.";
    }
    return "The desktop did not give Lumora a picture of the screen, so nothing was attached. Try Show area again.";
}

PortalScreenshotSession::PortalScreenshotSession(std::shared_ptr<platform::UserDefaults> defaults,
                                                 std::function<void()> onCapturing,
                                                 std::function<void(ScreenCaptureResult)> onFinished)
    : defaults_(std::move(defaults)), onCapturing_(std::move(onCapturing)), onFinished_(std::move(onFinished)) {
    concurrencykit::assertMainThread();
}

// Defined here because the header only forward-declares PortalScreenCast, and unique_ptr needs the
// whole type to delete it.
PortalScreenshotSession::~PortalScreenshotSession() = default;

void PortalScreenshotSession::start() {
    using portalscreenshotsession::PortalScreenCast;
    if (cast_) return;
    PortalScreenCast::Options options;
    // Weak, so a cast kept past finish() does not keep the preferences alive; with the store gone,
    // loading gives an empty token and saving does nothing.
    std::weak_ptr<platform::UserDefaults> defaults = defaults_;
    options.loadRestoreToken = [defaults] {
        const auto store = defaults.lock();
        const auto token = store ? store->stringValue(kRestoreTokenKey) : std::nullopt;
        return token ? QString::fromStdString(*token) : QString();
    };
    options.saveRestoreToken = [defaults](const QString& token) {
        if (const auto store = defaults.lock()) store->set(kRestoreTokenKey, token.toStdString());
    };
    cast_ = std::make_unique<PortalScreenCast>(QDBusConnection::sessionBus(), std::move(options));
    // Called once per cast, before the desktop is asked, as no drag exists here to report
    // movements.
    if (onCapturing_) onCapturing_();
    std::weak_ptr<PortalScreenshotSession> weak = weak_from_this();
    cast_->grabPicture([weak](PortalScreenCast::Result result) {
        const auto self = weak.lock();
        if (!self) return;
        if (auto* picture = std::get_if<QImage>(&result)) {
            auto image = std::make_shared<images::RawImage>();
            image->cgImage = std::move(*picture);
            image->scale = 1;
            // Measured in its own statement, because the next one moves the image away.
            const auto size = image->pointSize();
            self->finish(Screenshot{std::move(image), 0, 0, double(size.width), double(size.height)});
            return;
        }
        const auto& failure = std::get<PortalScreenCast::Failure>(result);
        // The person closed the desktop's dialog: nothing to tell them.
        if (failure.kind != PortalScreenCast::Failure::Kind::cancelled) {
            portalscreenshotsession::tell(
                portalCaptureFailureText(failure.kind == PortalScreenCast::Failure::Kind::unavailable));
        }
        self->finish(ScreenCaptureCancelled{});
    });
}

void PortalScreenshotSession::cancel() {
    if (!cast_) return;
    finish(ScreenCaptureCancelled{});
}

void PortalScreenshotSession::finish(ScreenCaptureResult result) {
    // Turns away whichever comes second, such as an answer after cancel().
    if (!cast_) return;
    // Dropped after the report, off the portal's own answer.
    concurrencykit::mainExecutor()->enqueue([cast = std::shared_ptr<platform::PortalScreenCast>(std::move(cast_))] {});
    // Held in a local so the callback survives a client that drops the session while being told.
    auto onFinished = std::move(onFinished_);
    // A moved-from std::function has an unspecified value; this makes it certainly empty.
    onFinished_ = nullptr;
    if (onFinished) onFinished(std::move(result));
}

std::shared_ptr<ScreenshotSession> PortalScreenshotSessionFactory::makeSession(
    std::function<void()> onCapturing, std::function<void(ScreenCaptureResult)> onFinished) const {
    return std::make_shared<PortalScreenshotSession>(defaults_, std::move(onCapturing), std::move(onFinished));
}

}  // namespace lumora::screenshotkit
