#pragma once

// The screen-recording row: the allowed text while the application may record
// the screen, otherwise a button that opens the system's privacy settings.
// The user grants the right outside the application, so the row reads it
// again whenever its window becomes active. (On X11 the right is always
// there, so the row shows the allowed text.)

#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "Settings/widgets/SettingsRowKit.h"

namespace lumora::screencapture {
class ScreenCaptureAuthorizing;
}

namespace lumora::settings {

class ScreenCapturingViewModel {
public:
    // Reads the status at once.
    explicit ScreenCapturingViewModel(std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> permission);

    bool isAuthorized() const noexcept { return isAuthorized_; }
    void refresh();
    void openSettings() const;

    concurrencykit::ChangeObservers& observers() noexcept { return observers_; }

private:
    std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> permission_;
    bool isAuthorized_ = false;
    concurrencykit::ChangeObservers observers_;
};

class ScreenCaptureSettingsRow : public SettingsRow {
public:
    // None: the live checker over the standard defaults.
    explicit ScreenCaptureSettingsRow(std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> permission = nullptr,
                                      QWidget* parent = nullptr);
    ~ScreenCaptureSettingsRow() override;

    ScreenCapturingViewModel& viewModel() noexcept { return viewModel_; }
    // The window started or stopped appearing active: true reads the right again.
    void appearsActiveChanged(bool appearsActive);
    CapsulePillButton* allowButton() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    ScreenCapturingViewModel viewModel_;
    bool appearsActive_ = false;
    std::uint64_t observer_ = 0;
};

}  // namespace lumora::settings
