#pragma once

// The block at the bottom of the settings sidebar: the outward actions its
// remote switches allow (share, rate, community, contact support), the terms
// and privacy links, and the debug row that copies the version, build and
// user id. Linux has no share picker: share copies the store page's link and
// shows the "copied" badge over the share control. Links open through the
// link opener (https only).

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "Core/Settings/DiscordCommunityConfiguration.h"
#include "RemoteConfig/FeatureConfig.h"
#include "RemoteConfig/FeatureFlag.h"
#include "Settings/SettingsSidebarFooterModel.h"

class QHBoxLayout;
class QVBoxLayout;

namespace lumora::core {
class LinkOpening;
}

namespace lumora::settings {

class SettingsViewModel;
class SettingsSidebarRow;

// A symbol of the kit, or a template image of the application's images, in a 24 x 36 frame.
class SettingsSidebarActionLabel : public QAbstractButton {
public:
    SettingsSidebarActionLabel(QString icon, QColor iconTint, bool usesAssetIcon, QWidget* parent = nullptr);
    const QString& icon() const noexcept { return icon_; }
    QSize sizeHint() const override { return {24, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    QColor tint_;
    bool asset_;
};

// A terms or privacy link: tertiary, secondary while the pointer is on it.
class SettingsLegalLink : public QAbstractButton {
public:
    SettingsLegalLink(QString title, std::string destination, std::function<void(std::string)> open, QWidget* parent = nullptr);
    bool isHovering() const noexcept { return hovering_; }
    const std::string& destination() const noexcept { return destination_; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string destination_;
    bool hovering_ = false;
};

class SettingsDebugInfoRow : public QAbstractButton {
public:
    SettingsDebugInfoRow(std::shared_ptr<SettingsViewModel> viewModel, std::shared_ptr<concurrencykit::Clock> clock,
                         QWidget* parent = nullptr);
    ~SettingsDebugInfoRow() override;

    const std::shared_ptr<CopyBadge>& badge() const noexcept { return badge_; }
    QLabel* badgeLabel() const noexcept { return badgeLabel_.data(); }
    bool isHovering() const noexcept { return hovering_; }
    // Writes `text` to the clipboard as plain text, alone, and shows the badge.
    void copy(const QString& text);
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeBadge();

    std::shared_ptr<SettingsViewModel> viewModel_;
    std::shared_ptr<CopyBadge> badge_;
    concurrencykit::ChangeObservers::Token viewModelObserver_{};
    concurrencykit::ChangeObservers::Token badgeObserver_{};
    QPointer<QLabel> badgeLabel_;
    bool hovering_ = false;
};

class SettingsSidebarFooter : public QWidget {
public:
    struct Options {
        // Opens the rate, community, terms and privacy links; none: the link opener over the desktop.
        std::shared_ptr<core::LinkOpening> opener;
        // The badge's clock; none: the system's.
        std::shared_ptr<concurrencykit::Clock> clock;
    };
    // Reads the three remote values now: RemoteConfig must be configured.
    explicit SettingsSidebarFooter(std::shared_ptr<SettingsViewModel> viewModel, Options options = {},
                                   QWidget* parent = nullptr);
    ~SettingsSidebarFooter() override;

    const SidebarFooterContent& content() const noexcept { return content_; }
    // The bar's controls in order (none while collapsed to the contact-support row).
    const std::vector<SettingsSidebarActionLabel*>& actions() const noexcept { return actions_; }
    SettingsSidebarRow* contactSupportRow() const noexcept { return contactRow_; }
    const std::vector<SettingsLegalLink*>& legalLinks() const noexcept { return legal_; }
    SettingsDebugInfoRow* debugRow() const noexcept { return debugRow_; }
    // Shown for a while after share copied the link.
    QLabel* shareBadgeLabel() const noexcept { return shareBadgeLabel_.data(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void open(std::string url);
    void placeShareBadge();

    std::shared_ptr<SettingsViewModel> viewModel_;
    Options options_;
    remoteconfig::FeatureFlag share_;
    remoteconfig::FeatureFlag review_;
    remoteconfig::FeatureConfig<std::optional<core::DiscordCommunityConfiguration>> community_;
    std::vector<std::pair<std::function<void(concurrencykit::ChangeObservers::Token)>, concurrencykit::ChangeObservers::Token>>
        observers_;
    SidebarFooterContent content_;
    bool built_ = false;
    QVBoxLayout* layout_;
    QWidget* actionArea_ = nullptr;
    std::vector<SettingsSidebarActionLabel*> actions_;
    SettingsSidebarRow* contactRow_ = nullptr;
    std::vector<SettingsLegalLink*> legal_;
    SettingsDebugInfoRow* debugRow_;
    SettingsSidebarActionLabel* shareAction_ = nullptr;
    std::shared_ptr<CopyBadge> shareBadge_;
    QPointer<QLabel> shareBadgeLabel_;
    concurrencykit::ChangeObservers::Token shareBadgeObserver_{};
};

}  // namespace lumora::settings
