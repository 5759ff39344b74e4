#pragma once

// The store-review prompt's host: an invisible 1 x 1 panel pinned above the
// character window that carries the prompt, which asks the platform for a
// review when the feature's flag turns true (at most once per version).

#include <QWidget>

#include <memory>

#include "StoreReview/ReviewRequester.h"
#include "StoreReview/StoreReviewPrompt.h"
#include "WindowManagement/PinnedWindows.h"
#include "WindowManagement/StoreReviewSurface.h"

namespace lumora::windowmanagement {

class QtStoreReviewHost final : public StoreReviewHost {
public:
    QtStoreReviewHost(const core::Observed<bool>& shouldRequestReview, const std::shared_ptr<windowsystem::ManagedWindow>& window,
                      std::shared_ptr<storereview::ReviewRequester> requester);
    ~QtStoreReviewHost() override;

    QWidget* panel() const noexcept { return panel_.get(); }

    // Asks through `requester`; none: Linux's, which has no store to ask.
    static StoreReviewHostFactory factory(std::shared_ptr<storereview::ReviewRequester> requester = nullptr);

private:
    std::unique_ptr<QWidget> panel_;
    std::shared_ptr<windowsystem::ManagedWindow> panelWindow_;
    std::unique_ptr<PinnedChildWindow> attachment_;
    storereview::StoreReviewPrompt prompt_;
};

}  // namespace lumora::windowmanagement
