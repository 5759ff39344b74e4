#pragma once

// The preferences' camera section: the row with the camera menu, and below
// it a small card that shows the live picture on request, says when a
// conversation uses the camera, or asks for camera access. The card follows
// the camera preview model, which is started while the rows are on screen
// and stopped when they leave it; a change of face fades over 0.2 s.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "Settings/SettingsCameraPreview.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"

class QGraphicsOpacityEffect;
class QLabel;

namespace lumora::ui {
class CameraDevicesViewModel;
}
namespace lumora::windowmanagement {
class WindowCoordinator;
}

namespace lumora::settings {

// The camera menu: the chosen camera's name ("—" without one), one entry per
// camera, the chosen one checked.
class CameraDeviceMenu : public SettingsMenuButton {
public:
    explicit CameraDeviceMenu(std::shared_ptr<ui::CameraDevicesViewModel> devices, QWidget* parent = nullptr);
    ~CameraDeviceMenu() override;

private:
    void fill(QMenu& menu);

    std::shared_ptr<ui::CameraDevicesViewModel> devices_;
    concurrencykit::ChangeObservers::Token observer_{};
};

// "Show preview": 11 px medium primary in a 28 px capsule outline.
class ShowPreviewButton : public QAbstractButton {
public:
    explicit ShowPreviewButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The camera-in-use symbol, its layers pulsing for as long as it shows.
class CameraActiveIndicator : public QWidget {
public:
    explicit CameraActiveIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 34}; }
    // The pulse's brightness now (0.35 … 1).
    double pulse() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    uicomponents::AnimationDriver driver_{this};
};

// The access prompt's text as markup: every part escaped, the secondary
// colour, and the first exact occurrence of `link` in the primary colour and
// underlined (none: the whole message stays secondary).
QString accessPromptMarkup(const QString& message, const QString& link);

// The camera symbol with a red cross badge over a tappable message naming the character.
class NoAccessPrompt : public QWidget {
public:
    NoAccessPrompt(const std::string& characterName, std::function<void()> onAllow, QWidget* parent = nullptr);
    QAbstractButton* allowButton() const noexcept { return allow_; }
    QLabel* message() const noexcept { return message_; }

private:
    QAbstractButton* allow_;
    QLabel* message_;
};

// The 180 x 120 face of the card, on the faint fill under a hairline, with
// the content of the model's phase.
class CameraPreviewCard : public QWidget {
public:
    CameraPreviewCard(std::shared_ptr<SettingsCameraPreview> preview, std::string characterName, QWidget* parent = nullptr);
    ~CameraPreviewCard() override;

    SettingsCameraPreview::Phase shownPhase() const noexcept { return shown_; }
    // The content of the shown phase, and the one fading out (none when settled).
    QWidget* content() const noexcept { return content_; }
    QWidget* leaving() const noexcept { return leaving_; }
    QWidget* face() const noexcept { return face_; }

    static constexpr double fadeSeconds = 0.2;

private:
    void follow();
    QWidget* makeContent(SettingsCameraPreview::Phase phase);
    bool fade(uicomponents::FrameTicker::Instant now);

    std::shared_ptr<SettingsCameraPreview> preview_;
    std::string characterName_;
    QWidget* face_;
    QWidget* border_;
    SettingsCameraPreview::Phase shown_;
    QWidget* content_ = nullptr;
    QPointer<QWidget> leaving_;
    uicomponents::AnimatedValue progress_{1};
    uicomponents::AnimationDriver driver_{this};
    concurrencykit::ChangeObservers::Token observer_{};
};

// The row and the card as one group; on screen the preview model follows the
// camera, off screen it gives the preview up.
class CameraSettingsRows : public QWidget {
public:
    CameraSettingsRows(std::shared_ptr<SettingsCameraPreview> preview, std::shared_ptr<ui::CameraDevicesViewModel> devices,
                       std::string characterName, QWidget* parent = nullptr);
    ~CameraSettingsRows() override;

    const std::shared_ptr<SettingsCameraPreview>& preview() const noexcept { return preview_; }
    SettingsRow* row() const noexcept { return row_; }
    CameraDeviceMenu* menu() const noexcept { return menu_; }
    CameraPreviewCard* card() const noexcept { return card_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<SettingsCameraPreview> preview_;
    SettingsRow* row_;
    CameraDeviceMenu* menu_;
    CameraPreviewCard* card_;
};

// The camera section over the coordinator's camera service and view models
// and its active character's title; none without a coordinator.
CameraSettingsRows* makeCameraRow(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator,
                                  QWidget* parent = nullptr);

}  // namespace lumora::settings
