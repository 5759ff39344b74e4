/*
 * Caches one authorization answer in a view model and rebuilds a settings row's trailing part when
 * that answer flips. An activation event reaches appearsActiveChanged, which asks the view model
 * to refresh; a changed answer notifies its observers, and the row's own observer swaps the button
 * for the label or back. A click only opens the system settings, so the new state arrives with a
 * later activation.
 */
#include "Settings/widgets/ScreenCaptureSettingsRow.h"

#include <QEvent>
#include <QLabel>

#include "ScreenCapture/ScreenCapturePermissions.h"
#include "Settings/SettingsStrings.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::settings {

namespace uic = uicomponents;
using ui::Color;
using ui::qColor;

ScreenCapturingViewModel::ScreenCapturingViewModel(std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> permission)
    : permission_(std::move(permission)) {
    // Only the exact authorized status counts; another status, or a null permission, reads as not
    // allowed.
    isAuthorized_ = permission_ && permission_->status() == screencapture::ScreenCaptureAuthorizationStatus::authorized;
}

void ScreenCapturingViewModel::refresh() {
    const bool authorized =
        permission_ && permission_->status() == screencapture::ScreenCaptureAuthorizationStatus::authorized;
    // Stopping here on an unchanged answer keeps the trailing widget in place instead of
    // recreating it at each activation.
    if (authorized == isAuthorized_) return;
    isAuthorized_ = authorized;
    observers_.notify();
}

void ScreenCapturingViewModel::openSettings() const {
    if (permission_) permission_->openSystemSettings();
}

namespace screencapturerow {

QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

// Replaces a null argument by the live checker, so the row's view model gets a permission to ask
// and its button has settings to open.
std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> orLive(
    std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> permission) {
    if (permission) return permission;
    return std::make_shared<screencapture::ScreenCapturePermissions>();
}

}  // namespace screencapturerow

ScreenCaptureSettingsRow::ScreenCaptureSettingsRow(std::shared_ptr<const screencapture::ScreenCaptureAuthorizing> permission,
                                                   QWidget* parent)
    : SettingsRow(new SettingsRowLabel("inset.filled.rectangle.badge.record", settingsText("settings__media__screen_recording")),
                  nullptr, parent),
      viewModel_(screencapturerow::orLive(std::move(permission))) {
    observer_ = viewModel_.observers().add([this] { rebuild(); });
    // The base was given a null trailing part, so this first call supplies it; later calls come
    // through the observer.
    rebuild();
}

// The callback captures this, so it is taken out before the row's members go.
ScreenCaptureSettingsRow::~ScreenCaptureSettingsRow() { viewModel_.observers().remove(observer_); }

void ScreenCaptureSettingsRow::appearsActiveChanged(bool appearsActive) {
    // appearsActive_ starts false, so the first activation passes and refreshes, while a repeated
    // true does nothing.
    if (appearsActive == appearsActive_) return;
    appearsActive_ = appearsActive;
    if (appearsActive) viewModel_.refresh();
}

void ScreenCaptureSettingsRow::changeEvent(QEvent* event) {
    SettingsRow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) appearsActiveChanged(isActiveWindow());
}

// Null while the allowed label is the trailing part, since the cast fails on a QLabel.
CapsulePillButton* ScreenCaptureSettingsRow::allowButton() const { return dynamic_cast<CapsulePillButton*>(trailing()); }

void ScreenCaptureSettingsRow::rebuild() {
    if (viewModel_.isAuthorized()) {
        auto* allowed = new QLabel(screencapturerow::text("settings__media__screen_recording_allowed"));
        allowed->setObjectName(QStringLiteral("settings__media__screen_recording_allowed"));
        allowed->setTextFormat(Qt::PlainText);
        allowed->setFont(uic::systemFont(13, QFont::Medium));
        QPalette palette = allowed->palette();
        palette.setColor(QPalette::WindowText, qColor(Color::Accent::green));
        allowed->setPalette(palette);
        setTrailing(allowed);
        return;
    }
    // The platform's primary label colour: white on the dark appearance.
    auto* button = new CapsulePillButton({QColor(Qt::white)}, screencapturerow::text("settings__camera__allow"));
    button->setObjectName(QStringLiteral("settings__camera__allow"));
    button->setFixedHeight(28);
    button->setFixedWidth(button->sizeHint().width());
    connect(button, &QAbstractButton::clicked, this, [this] { viewModel_.openSettings(); });
    setTrailing(button);
}

}  // namespace lumora::settings
