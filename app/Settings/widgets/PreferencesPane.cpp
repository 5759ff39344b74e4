/*
 * Assembles the preferences column once and then keeps it in step with several observed models.
 * The constructor creates the sections in display order, but leaves the media and application
 * cards to viewModelChanged(), which rebuilds a card only when an object that decides its rows has
 * been replaced. Switches read and write through bindings that hold weak pointers, while observers
 * push outside changes back into the widgets. Window activation and show events make the view
 * model read the login item's status again, and activation changes also renew the login switch.
 * Each observer captures the widget that registered it, so the destructors unregister them.
 */
#include "Settings/widgets/PreferencesPane.h"

#include <QEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Core/Account/CurrentUserStore.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "Core/Settings/BackgroundSettings.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/widgets/QtRecorderHost.h"
#include "Settings/SettingsStrings.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/widgets/AccountRows.h"
#include "Settings/widgets/AppUpdatesRow.h"
#include "Settings/widgets/AudioDeviceRows.h"
#include "Settings/widgets/CameraRows.h"
#include "Settings/widgets/FlagBinding.h"
#include "Settings/widgets/HotkeyRows.h"
#include "Settings/widgets/ScreenCaptureSettingsRow.h"
#include "MainSession/CharacterMusicSettingsModel.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowSystem/DesktopSession.h"

namespace lumora::settings {

namespace uic = uicomponents;
using platform::LoginItemStatus;
using ui::Color;
using ui::qColor;

namespace preferencespane {

QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

constexpr int sectionSpacing = 24;
constexpr int headerSpacing = 8;

}  // namespace preferencespane

// MARK: Launch at login

LaunchAtLoginRow::LaunchAtLoginRow(std::shared_ptr<SettingsViewModel> viewModel, QWidget* parent)
    : SettingsRow(new SettingsRowLabel(QStringLiteral("power"), settingsText("settings__preferences__launch_at_login")),
                  new QWidget, parent),
      viewModel_(std::move(viewModel)) {
    // The layout goes on the empty widget handed to the base class as the trailing part. The
    // notice, the pill and the switch are created without a parent and get one when they are added
    // to this layout.
    controls_ = new QHBoxLayout(trailing());
    controls_->setContentsMargins(0, 0, 0, 0);
    controls_->setSpacing(8);
    notice_ = new QLabel(preferencespane::text("settings__preferences__needs_approval"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setFont(uic::systemFont(13, QFont::Medium));
    QPalette palette = notice_->palette();
    palette.setColor(QPalette::WindowText, qColor(Color::Label::secondary));
    notice_->setPalette(palette);
    // The platform's primary label colour: white on the dark appearance.
    systemSettings_ = new CapsulePillButton({QColor(Qt::white)}, preferencespane::text("settings__preferences__system_settings"));
    systemSettings_->setFixedHeight(28);
    // The closures hold the view model weakly, so a button or switch never prolongs its life; the
    // row's own shared pointer does that.
    std::weak_ptr<SettingsViewModel> weak = viewModel_;
    connect(systemSettings_, &QAbstractButton::clicked, this, [weak] {
        if (auto model = weak.lock()) model->openLoginItemsSettings();
    });
    controls_->addWidget(notice_, 0, Qt::AlignVCenter);
    controls_->addWidget(systemSettings_, 0, Qt::AlignVCenter);
    // The switch must exist before refresh(), which writes to it, and is created after the notice
    // and the pill are in the layout so that it stands last. Observing starts once all three
    // widgets are there.
    renewSwitch();
    refresh();
    observer_ = viewModel_->addObserver([this] { refresh(); });
}

// The row can be replaced while the view model lives on, as happens when the application card is
// rebuilt, so its observer has to go with it.
LaunchAtLoginRow::~LaunchAtLoginRow() { viewModel_->removeObserver(observer_); }

// Replaces the switch with a fresh one on an equivalent binding. Anyone holding the pointer from
// toggle() must fetch it again afterwards.
void LaunchAtLoginRow::renewSwitch() {
    // On the first call this deletes null, which does nothing. Later, destroying the widget also
    // takes it out of the layout, so the new switch, appended below, ends up in the same last
    // place.
    delete switch_;
    std::weak_ptr<SettingsViewModel> weak = viewModel_;
    switch_ = new SettingsSwitch(uic::Binding<bool>{[weak] {
                                                        auto model = weak.lock();
                                                        // Only the enabled status reads as on; an item still
                                                        // waiting for approval, or a view model that is
                                                        // gone, reads as off.
                                                        return model && model->launchAtLoginStatus() == LoginItemStatus::enabled;
                                                    },
                                                    [weak](bool enabled) {
                                                        if (auto model = weak.lock()) model->setLaunchAtLogin(enabled);
                                                    }});
    switch_->setAccessibleName(preferencespane::text("settings__preferences__launch_at_login"));
    controls_->addWidget(switch_, 0, Qt::AlignVCenter);
}

// Derives all three widgets from the one status. With requiresApproval the notice and the pill
// show and the switch is off; with enabled both are hidden and the switch is on; with another
// status both are hidden and the switch is off.
void LaunchAtLoginRow::refresh() {
    const LoginItemStatus status = viewModel_->launchAtLoginStatus();
    const bool waiting = status == LoginItemStatus::requiresApproval;
    notice_->setVisible(waiting);
    systemSettings_->setVisible(waiting);
    switch_->setChecked(status == LoginItemStatus::enabled);
}

// MARK: Pane

PreferencesPane::PreferencesPane(std::shared_ptr<SettingsViewModel> viewModel, Environment environment, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      environment_(std::move(environment)),
      tracking_(core::AnalyticsScreens::settingsPreferences) {
    // The defaults are filled in before the first section is built, because the hotkey card and
    // the desktop note below take these pointers straight from environment_.
    if (!environment_.hotkeys) environment_.hotkeys = hotkeys::HotkeyBindings::shared();
    if (!environment_.recorderHost) environment_.recorderHost = std::make_shared<hotkeys::QtRecorderHost>();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(preferencespane::sectionSpacing);

    // Controls: the six hotkey rows.
    {
        auto* controls = addSection("settings__controls__title");
        controls->addWidget(makeHotkeysCard(environment_.hotkeys, environment_.recorderHost));
        controls->addWidget(new HotkeyDesktopNote(environment_.hotkeys));
    }

    // Audio and video.
    mediaSection_ = addSection("settings__media__audio_video");

    // Appearance: on exactly when the solid background is shown.
    {
        std::weak_ptr<core::BackgroundSettings> weak = environment_.backgroundSettings;
        // With the settings object missing, the getter yields false and the setter does nothing,
        // so the row still appears, switched off.
        backgrounds_ = new SettingsToggleRow(QStringLiteral("person.and.background.dotted"),
                                             settingsText("settings__preferences__show_backgrounds"),
                                             uic::Binding<bool>{[weak] {
                                                                    auto settings = weak.lock();
                                                                    return settings && settings->useSolidBackground();
                                                                },
                                                                [weak](bool value) {
                                                                    if (auto settings = weak.lock()) settings->setUseSolidBackground(value);
                                                                }});
        auto* card = new SettingsCard;
        card->addRow(backgrounds_);
        auto* appearance = addSection("settings__preferences__appearance");
        appearance->addWidget(card);
        // XWayland sees neither the pointer nor the window in front over
        // native Wayland windows: said here rather than left to look broken.
        if (environment_.waylandSession.value_or(platform::isWaylandSession())) {
            waylandNote_ = new QLabel(QString::fromStdString(settingsText("settings__preferences__wayland_limits").resolved()));
            waylandNote_->setObjectName(QStringLiteral("waylandNote"));
            styleAsNote(*waylandNote_);
            appearance->addWidget(waylandNote_);
        }
        if (auto settings = environment_.backgroundSettings) {
            // The switch writes through its binding; this covers the other direction, when the
            // setting is changed elsewhere while the pane exists.
            backgroundObserver_ = settings->addObserver([this] {
                backgrounds_->toggle()->setChecked(environment_.backgroundSettings->useSolidBackground());
            });
        }
    }

    // Application.
    applicationSection_ = addSection("settings__preferences__application");

    // Account: the e-mail in the card, the actions below it.
    {
        QVBoxLayout* section = addSection("settings__account__title");
        auto* card = new SettingsCard;
        email_ = new AccountEmailRow(QString::fromStdString(accountEmail(*viewModel_)));
        card->addRow(email_);
        section->addWidget(card);
        actions_ = new AccountActionsRow(viewModel_);
        section->addWidget(actions_);
    }
    // The stretch takes up spare height, keeping the sections together at the top. It comes after
    // the last addSection(), which appends to the same column.
    column_->addStretch(1);

    // The alerts of the launch-at-login switch, bound to the view model's flags.
    std::weak_ptr<SettingsViewModel> weak = viewModel_;
    // Confirming this alert opens the login item settings; the view model's flag decides whether
    // it is presented, and viewModelChanged() tells it when to look again.
    errorAlert_ = new ui::ConfirmationAlert(
        this, flagBinding(weak, &SettingsViewModel::isLaunchAtLoginErrorPresented, &SettingsViewModel::setLaunchAtLoginErrorPresented),
        {settingsText("settings__preferences__launch_at_login_error_title"),
         settingsText("settings__preferences__launch_at_login_error_message"),
         settingsText("settings__preferences__open_system_settings"), settingsText("settings__dialog__cancel"), true},
        [weak] {
            if (auto model = weak.lock()) model->openLoginItemsSettings();
        });
    // There is nothing to confirm here: the action title and the callback are both empty, which
    // leaves the OK text as the only button title.
    unavailableAlert_ = new ui::ConfirmationAlert(
        this,
        flagBinding(weak, &SettingsViewModel::isLaunchAtLoginUnavailableAlertPresented,
                    &SettingsViewModel::setLaunchAtLoginUnavailableAlertPresented),
        {settingsText("settings__preferences__launch_at_login_unavailable_title"),
         settingsText("settings__preferences__launch_at_login_unavailable_message"), {}, settingsText("settings__dialog__ok"),
         false, true},
        {});

    // The first call builds the two missing cards and begins following the user store. It needs
    // both section layouts, the e-mail row and the two alerts, so it has to stay after all of
    // them.
    viewModelChanged();
    observer_ = viewModel_->addObserver([this] { viewModelChanged(); });
}

PreferencesPane::~PreferencesPane() {
    // These models are shared and may outlive the pane, and their observers capture this. The
    // store is unregistered through followedStore_, the one the token came from, not through
    // whatever store the view model holds by now.
    viewModel_->removeObserver(observer_);
    if (followedStore_) followedStore_->removeObserver(storeObserver_);
    if (environment_.backgroundSettings) environment_.backgroundSettings->removeObserver(backgroundObserver_);
    if (environment_.characterMusicSettings) environment_.characterMusicSettings->removeObserver(musicObserver_);
}

// Appends a titled section to the column and returns its layout, already holding the header. The
// caller can fill it at once or later, as with the media and application sections, so the order of
// these calls alone fixes the order on screen and in sections_.
QVBoxLayout* PreferencesPane::addSection(const char* titleKey) {
    auto* section = new QWidget;
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(preferencespane::headerSpacing);
    stack->addWidget(new SettingsSectionHeader(settingsText(titleKey)));
    column_->addWidget(section);
    sections_.push_back(section);
    return stack;
}

// Puts a new card where the old one stood and updates the caller's member through the slot
// reference. The old card is deleted at once, so callers first point members such as music_,
// camera_ and launchAtLogin_ at the new rows.
void PreferencesPane::placeCard(QVBoxLayout* section, SettingsCard*& slot, SettingsCard* card) {
    if (slot) {
        section->replaceWidget(slot, card);
        delete slot;
    } else {
        section->addWidget(card);
    }
    slot = card;
}

// Runs on every change of the view model, so it has to be cheap when nothing structural changed: a
// new login status, for example, leaves both cards standing and reaches its row through the row's
// own observer.
void PreferencesPane::viewModelChanged() {
    const auto coordinator = viewModel_->coordinator();
    // The null check on the card matters for the first build: with neither audio nor coordinator,
    // the remembered pointers already match, and the card would never be made. The remembered
    // pointers serve for comparison only and are not dereferenced.
    if (!mediaCard_ || builtAudio_ != viewModel_->audio().get() || builtCoordinator_ != coordinator.get()) rebuildMediaCard();
    if (!applicationCard_ || builtUpdates_ != viewModel_->appUpdates().get()) rebuildApplicationCard();
    followUserStore();
    errorAlert_->presentedChanged();
    unavailableAlert_->presentedChanged();
}

void PreferencesPane::rebuildMediaCard() {
    const auto audio = viewModel_->audio();
    const auto coordinator = viewModel_->coordinator();
    // Recorded before the rows are made, so that the next notification compares against what this
    // card was built from.
    builtAudio_ = audio.get();
    builtCoordinator_ = coordinator.get();
    auto* card = new SettingsCard;
    if (audio) {
        card->addRow(AudioDeviceRow::microphone(audio));
        card->addDivider();
        card->addRow(AudioDeviceRow::speaker(audio));
        // No divider goes between speaker and volume, so the two output rows read as one group.
        card->addRow(new OutputVolumeRow(audio));
    }
    card->addDivider();
    // The old registration is dropped before a new one is taken, so after three rebuilds there is
    // still one music observer, not three.
    if (environment_.characterMusicSettings) environment_.characterMusicSettings->removeObserver(musicObserver_);
    std::weak_ptr<ui::CharacterMusicSettingsModel> weak = environment_.characterMusicSettings;
    music_ = new SettingsToggleRow(QStringLiteral("music.note"), settingsText("settings__media__character_music"),
                                   uic::Binding<bool>{[weak] {
                                                          auto music = weak.lock();
                                                          return music && music->isEnabled();
                                                      },
                                                      [weak](bool value) {
                                                          if (auto music = weak.lock()) music->setEnabled(value);
                                                      }});
    card->addRow(music_);
    if (auto music = environment_.characterMusicSettings) {
        // The callback reads music_ when it runs instead of capturing the row, so it reaches the
        // row of the current card.
        musicObserver_ = music->addObserver([this] { music_->toggle()->setChecked(environment_.characterMusicSettings->isEnabled()); });
    }
    // Cleared first, so that without a coordinator cameraRows() returns null and not a row of the
    // card about to be deleted.
    camera_ = nullptr;
    if (coordinator) {
        card->addDivider();
        camera_ = makeCameraRow(coordinator);
        card->addRow(camera_);
    }
    card->addDivider();
    card->addRow(new ScreenCaptureSettingsRow(environment_.screenCapture));
    placeCard(mediaSection_, mediaCard_, card);
}

void PreferencesPane::rebuildApplicationCard() {
    const auto updates = viewModel_->appUpdates();
    builtUpdates_ = updates.get();
    auto* card = new SettingsCard;
    // The member moves to the new row before placeCard() deletes the old card. Without an update
    // controller, this row is the whole card.
    launchAtLogin_ = new LaunchAtLoginRow(viewModel_);
    card->addRow(launchAtLogin_);
    if (updates) {
        card->addDivider();
        card->addRow(new AppUpdatesRow(updates));
    }
    placeCard(applicationSection_, applicationCard_, card);
}

// Keeps the e-mail row tied to whichever user store the view model currently has. A replaced store
// is unregistered before the pointer is overwritten, because the token belongs to that store; a
// null store is simply not observed.
void PreferencesPane::followUserStore() {
    const auto& store = viewModel_->currentUserStore();
    if (store != followedStore_) {
        if (followedStore_) followedStore_->removeObserver(storeObserver_);
        followedStore_ = store;
        if (followedStore_) {
            storeObserver_ = followedStore_->addObserver(
                [this] { email_->email()->setText(QString::fromStdString(accountEmail(*viewModel_))); });
        }
    }
    // Set on every call, even when the store is the same, because the address is worked out from
    // the view model as a whole.
    email_->email()->setText(QString::fromStdString(accountEmail(*viewModel_)));
}

void PreferencesPane::appearsActiveChanged(bool appearsActive) {
    // Repeated reports end here. If the pane was shown in an active window, appearsActive_ is
    // already true, and a following activation event with true neither reads the status again nor
    // replaces the switch.
    if (appearsActive == appearsActive_) return;
    appearsActive_ = appearsActive;
    if (appearsActive) viewModel_->refreshLaunchAtLoginStatus();
    // Runs for both directions, whereas the status is read only on becoming active. The member is
    // looked up after that read, so a card rebuilt in between is handled correctly.
    launchAtLogin_->renewSwitch();
}

void PreferencesPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a minimised window being restored;
    // they are not a new appearance of the pane.
    if (event->spontaneous()) return;
    // The value the pane first appears with is no change of activation.
    appearsActive_ = isActiveWindow();
    // Read on each appearance, since the login item can be changed outside the application while
    // the pane is hidden.
    viewModel_->refreshLaunchAtLoginStatus();
    tracking_.viewDidAppear();
}

void PreferencesPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Mirrors the test in showEvent(), so that appear and disappear reports stay paired:
    // minimising and restoring the window produces neither.
    if (!event->spontaneous()) tracking_.viewDidDisappear();
}

void PreferencesPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // isActiveWindow() answers for the window containing the pane, so focus moving between widgets
    // inside it does not count as a change.
    if (event->type() == QEvent::ActivationChange) appearsActiveChanged(isActiveWindow());
}

}  // namespace lumora::settings
