/*
 * Ties a review prompt to the life of a tiny overlay panel that follows a window. The constructor
 * gives the flag and the requester to the prompt, then makes the panel and pins it; the destructor
 * unpins and hides it.
 */
#include "WindowManagement/widgets/QtStoreReviewHost.h"

#include "WindowManagement/widgets/Panels.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::windowmanagement {

QtStoreReviewHost::QtStoreReviewHost(const core::Observed<bool>& shouldRequestReview,
                                     const std::shared_ptr<windowsystem::ManagedWindow>& window,
                                     std::shared_ptr<storereview::ReviewRequester> requester)
    : prompt_(shouldRequestReview, std::move(requester)) {
    auto panel = overlaypanel::make(false, QRect(0, 0, 1, 1));
    panel_ = std::move(panel.widget);
    panelWindow_ = panel.window;
    panelWindow_->setLevel(windowsystem::windowlevel::floating);
    // Clicks on the spot the panel covers are not taken by it.
    panelWindow_->setIgnoresMouseEvents(true);
    // The panel takes the window's own origin: a window at (300, 200) puts it at (300, 200),
    // whatever the window's size.
    attachment_ = std::make_unique<PinnedChildWindow>(window, panelWindow_, [](const windowsystem::Rect& frame) {
        return windowsystem::Point{frame.x, frame.y};
    });
    attachment_->attach();
}

// Unpinned while both the panel and its managed window still exist; the members go afterwards, in
// reverse order of declaration.
QtStoreReviewHost::~QtStoreReviewHost() {
    attachment_->detach();
    panel_->hide();
}

StoreReviewHostFactory QtStoreReviewHost::factory(std::shared_ptr<storereview::ReviewRequester> requester) {
    // Settled once, outside the lambda, so hosts from one factory share a requester.
    if (!requester) requester = storereview::makeLinuxReviewRequester();
    return [requester](const core::Observed<bool>& shouldRequest,
                       const std::shared_ptr<windowsystem::ManagedWindow>& window) -> std::unique_ptr<StoreReviewHost> {
        return std::make_unique<QtStoreReviewHost>(shouldRequest, window, requester);
    };
}

}  // namespace lumora::windowmanagement
