/*
 * Shows the result of an update check in a message box and, separately, posts it as an event for
 * the settings. present() builds the box for the outcome, keeps it in window_ and returns at once;
 * a click on the download button comes later from the event loop and runs the stored callback.
 * reportUpdateResult shares no state with the windows.
 */
#include "Lumora/UpdateWindows.h"

#include <QMessageBox>
#include <QPushButton>

#include "ConcurrencyKit/MainThread.h"
#include "Lumora/AppStrings.h"
#include "Settings/AppUpdateEvents.h"

namespace lumora::app {

UpdateWindows::UpdateWindows(std::function<void(const std::string&)> download) : download_(std::move(download)) {
    concurrencykit::assertMainThread();
}

// Defined here because the header only forward-declares QMessageBox, and unique_ptr needs the
// complete type to delete it.
UpdateWindows::~UpdateWindows() = default;

void UpdateWindows::present(const NativeHostUpdater::Result& result) {
    // The assignment destroys the previous box along with its buttons and connections. A box the
    // user closes is only hidden, so window() stays non-null until the next result.
    window_ = std::make_unique<QMessageBox>();
    QMessageBox& box = *window_;
    box.setWindowTitle("Lumora");
    box.setObjectName("updateWindow");
    switch (result.outcome) {
    case NativeHostUpdater::Outcome::upToDate:
        box.setIcon(QMessageBox::Information);
        box.setText(QString::fromStdString(appText("update__up_to_date")));
        box.addButton(QString::fromStdString(appText("update__ok")), QMessageBox::AcceptRole);
        break;
    case NativeHostUpdater::Outcome::available: {
        box.setIcon(QMessageBox::Information);
        box.setText(QString::fromStdString(appText("update__available", result.feed ? result.feed->version : std::string())));
        box.setInformativeText(QString::fromStdString(appText("update__available_detail")));
        QPushButton* download = box.addButton(QString::fromStdString(appText("update__download")), QMessageBox::AcceptRole);
        download->setObjectName("download");
        box.addButton(QString::fromStdString(appText("update__later")), QMessageBox::RejectRole);
        box.setDefaultButton(download);
        // Copied, because the click comes after present() has returned, when result may be gone.
        const std::string url = result.feed ? result.feed->url : std::string();
        // With the box as context the connection ends with it; the lambda also uses this, whose
        // window_ owns the box.
        QObject::connect(download, &QPushButton::clicked, &box, [this, url] {
            if (download_ && !url.empty()) download_(url);
        });
        break;
    }
    case NativeHostUpdater::Outcome::failed:
        box.setIcon(QMessageBox::Warning);
        box.setText(QString::fromStdString(appText("update__failed")));
        box.setInformativeText(QString::fromStdString(appText("update__failed_detail")));
        box.addButton(QString::fromStdString(appText("update__ok")), QMessageBox::AcceptRole);
        break;
    }
    // Shown with show() rather than exec(), so no nested event loop runs and the caller isn't held
    // up until the user answers.
    box.setModal(false);
    box.show();
    box.raise();
    box.activateWindow();
}

void reportUpdateResult(settings::AppUpdateEvents& events, const NativeHostUpdater::Result& result, bool userInitiated) {
    using Outcome = NativeHostUpdater::Outcome;
    if (result.outcome == Outcome::available) {
        events.postValidUpdateFound();
        return;
    }
    // Both values go out as integers: a failed check the user asked for posts 1 for user-initiated
    // and 0 for the reason, an up-to-date one 1 and 1.
    events.postNoUpdateFound(settings::UpdateInformation{
        {settings::updateUserInitiatedKey, std::int64_t{userInitiated ? 1 : 0}},
        {settings::updateReasonKey, std::int64_t{result.outcome == Outcome::upToDate ? 1 : 0}}});
}

}  // namespace lumora::app
