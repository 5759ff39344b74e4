// The row kit, the updates row in its three states and the memory reset
// control with its confirmation, shown on the shared Xvfb and kept as
// pictures in test-output/settings.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Executor.h"
#include "Core/Characters/CharacterService.h"
#include "EventMonitor/InMemoryEventMonitor.h"
#include "EventMonitor/KeyboardLayout.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyRecorder.h"
#include "Hotkeys/widgets/QtRecorderHost.h"
#include "UserDefaults/UserDefaults.h"
#include "Settings/AppUpdateEvents.h"
#include "Settings/DirectAppUpdateController.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "Settings/SettingsViewModel.h"
#include "LoginItems/LoginItems.h"
#include "Settings/tests/FakeCameraWorld.h"
#include "Settings/tests/ScriptedAudioEngine.h"
#include "Settings/tests/SettingsWidgetsTestSupport.h"
#include "Settings/tests/SettingsXvfbTestSupport.h"
#include "Settings/widgets/AppUpdatesRow.h"
#include "Settings/widgets/AccountRows.h"
#include "Settings/widgets/AudioDeviceRows.h"
#include "Settings/widgets/CameraRows.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Core/Settings/BackgroundSettings.h"
#include "Settings/widgets/PreferencesPane.h"
#include "MainSession/CharacterMusicSettingsModel.h"
#include "Settings/widgets/HotkeyRows.h"
#include "Settings/widgets/MemoryResetControl.h"
#include "Settings/widgets/ScreenCaptureSettingsRow.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/CameraSurface.h"
#include "UI/widgets/Colors.h"
#include "Camera/widgets/CameraPreview.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace {

using namespace lumora;
using namespace lumora::settings;
namespace uic = lumora::uicomponents;

using widgettest::paneWindow;
using widgettest::save;
using widgettest::shown;

// Builds a sidebar and a pane by hand from single kit parts. The picture is the main result; the
// one checked property is that the card stands out from the window by brightness.
TEST(SettingsWidgetsXvfb, TheRowKit) {
    auto window = paneWindow(640, 420);
    // A widget made with plain new gets its parent when a layout installed on a parent takes it,
    // so destroying the window frees the tree and nothing here is deleted by hand.
    auto* outer = new QHBoxLayout(window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* sidebar = new SidebarVisualEffect;
    sidebar->setFixedWidth(200);
    auto* sidebarRows = new QVBoxLayout(sidebar);
    sidebarRows->setContentsMargins(8, 16, 8, 16);
    sidebarRows->addWidget(new SettingsSidebarRow("gearshape", QStringLiteral("Preferences"), true, [] {}));
    sidebarRows->addWidget(new SettingsSidebarRow("person.fill", QStringLiteral("Companion"), false, [] {}));
    // The stretch takes the spare height, which keeps the rows at the top instead of spread over
    // the sidebar.
    sidebarRows->addStretch(1);
    outer->addWidget(sidebar);

    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addWidget(new SettingsSectionHeader(settingsText("settings__pane__preferences")));
    auto* card = new SettingsCard;
    // The pane is 640 - 200 = 440 wide and its margins leave 400 for the card, too little for the
    // label and this name together, so the picture shows how a value that does not fit is drawn.
    card->addRow(new SettingsRow(new SettingsRowLabel("waveform.slash", settingsText("settings__pane__companion")),
                                 new SettingsValueText(QStringLiteral("A very long microphone name that will not fit here at all"))));
    card->addDivider();
    // Static storage outlives the window, so the binding made over this variable stays valid for
    // the whole life of the toggle.
    static bool on = true;
    card->addRow(new SettingsToggleRow("eye", settingsText("settings__updates__title"), uic::Binding<bool>::over(on)));
    card->addDivider();
    auto* pill = new CapsulePillButton({Qt::white}, QStringLiteral("Check for updates"));
    pill->setFixedHeight(28);
    card->addRow(new SettingsRow(new SettingsRowLabel("gearshape", settingsText("settings__updates__title")), pill));
    column->addWidget(card);
    column->addStretch(1);
    outer->addWidget(pane, 1);

    const QImage shot = shown(*window);
    save(shot, "row-kit.png");
    // The card's fill is lighter than the window behind it.
    const QPoint cardCentre = card->mapTo(window.get(), QPoint(card->width() - 30, card->height() / 2));
    // The comparison point is 5 pixels in from the bottom right corner, inside the pane's 20 pixel
    // margin, where no card can reach. qGray reduces both colours to one brightness value, so the
    // check does not depend on their exact tint.
    EXPECT_GT(qGray(shot.pixel(cardCentre)), qGray(shot.pixel(QPoint(window->width() - 5, window->height() - 5))));
}

// Each row has its own controller and event source, so the three states can stand side by side in
// one picture without affecting each other.
TEST(SettingsWidgetsXvfb, TheUpdatesRowInItsThreeStates) {
    auto window = paneWindow(520, 220);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    std::vector<std::shared_ptr<AppUpdateEvents>> events;
    std::vector<std::shared_ptr<DirectAppUpdateController>> controllers;
    auto* card = new SettingsCard;
    // The index ties the sets together: events[i] drives controllers[i], which drives row i. The
    // vectors also keep sources and controllers alive until the picture is taken.
    for (int i = 0; i < 3; ++i) {
        events.push_back(std::make_shared<AppUpdateEvents>());
        controllers.push_back(DirectAppUpdateController::make([] {}, events.back()));
        // Dividers go between rows only, so three rows get two.
        if (i > 0) card->addDivider();
        card->addRow(new AppUpdatesRow(controllers.back()));
    }
    column->addWidget(card);
    column->addStretch(1);
    // Row 0 is sent nothing and keeps the state a new controller starts in. Row 1 gets the "no
    // update" notice and row 2 the "update found" notice.
    events[1]->postNoUpdateFound(UpdateInformation{{updateUserInitiatedKey, true}, {updateReasonKey, std::int64_t{2}}});
    events[2]->postValidUpdateFound();
    // The states are waited for with the event loop running, not read straight after posting. If
    // they do not arrive, the assertion ends the test before a picture of the wrong state is
    // saved.
    ASSERT_TRUE(peers::runEventsUntil([&] {
        return controllers[1]->state() == DirectAppUpdateController::State::upToDate &&
               controllers[2]->state() == DirectAppUpdateController::State::updateAvailable;
    }));
    save(shown(*window), "updates-row.png");
}

// Takes one picture of the control at rest and one of its confirmation, then leaves through
// cancel, so the reset itself is not confirmed.
TEST(SettingsWidgetsXvfb, TheMemoryResetControlAndItsConfirmation) {
    auto window = paneWindow(520, 300);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    core::AnimationCharacter ivy;
    ivy.id = "ivy";
    ivy.title = "Ivy";
    // An empty Dependency is enough here, because the test only opens the question and cancels it.
    auto memory = MemoryConnectorViewModel::make(std::make_shared<core::CharacterController>(ivy, core::CharacterController::Dependency{}));
    // The control and the test share this flag through the binding, which is how the last line can
    // see that cancelling left it false. It is static so that it outlives the control.
    static bool confirming = false;
    auto* control = new MemoryResetControl(uic::Binding<bool>::over(confirming), "Ivy", memory);
    auto* card = new SettingsCard;
    card->addRow(new SettingsRow(new SettingsRowLabel("person.fill", settingsText("settings__pane__companion")), control));
    column->addWidget(card);
    column->addStretch(1);
    save(shown(*window), "memory-reset.png");

    control->resetButton()->click();
    QMessageBox* box = control->dialog()->box();
    // ASSERT, not EXPECT, because the next lines dereference the box.
    ASSERT_NE(box, nullptr);
    // The order matters: windowHandle() is null until a native window exists, so it is tested
    // before isExposed() is called on it. Visible is Qt's own view; exposed means the window
    // system has the window on screen.
    ASSERT_TRUE(peers::runEventsUntil([&] { return box->isVisible() && box->windowHandle() && box->windowHandle()->isExposed(); }));
    // The condition is never true, so this is a plain 300 ms pause that keeps events running, and
    // its result is dropped on purpose. It gives the dialog time to finish painting before the
    // grab.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    save(ui::testsupport::grabWindow(*box), "memory-reset-dialog.png");
    // The button is found by object name, not by its label, so the wording can change without
    // breaking the test.
    box->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(confirming);
}


TEST(SettingsWidgetsXvfb, TheAudioRowsAndTheDeviceMenu) {
    // Declared before the model that is built on its dependency, so it is destroyed after it.
    settings::audiotest::ScriptedAudioEngine engine;
    AudioDevice usb{"usb", "USB Mic"};
    AudioDevice studio{"studio", "Studio Condenser Microphone"};
    AudioDevice desk{"desk", "Desk Speakers"};
    desk.isDefault = true;
    // Two inputs, one output, the studio microphone selected as input and no output selected. The
    // selected name is what the wait further down looks for on the picker.
    engine.state = DeviceState{{usb, studio}, {desk}, studio, std::nullopt};
    engine.volume = DeviceVolume{0.45F, true};
    auto model = AudioSettingsViewModel::make(engine.dependency(), nullptr);
    model->start();

    auto window = paneWindow(560, 220);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    auto* card = new SettingsCard;
    auto* microphone = AudioDeviceRow::microphone(model);
    card->addRow(microphone);
    card->addDivider();
    card->addRow(AudioDeviceRow::speaker(model));
    card->addDivider();
    auto* volume = new OutputVolumeRow(model);
    card->addRow(volume);
    column->addWidget(card);
    column->addStretch(1);
    // Waits for two separate results: the enabled slider shows that the volume has arrived, the
    // label that the device state has. The picture needs both.
    ASSERT_TRUE(peers::runEventsUntil([&] { return volume->slider()->isEnabled() && microphone->picker()->labelText() == "Studio Condenser Microphone"; }));
    save(shown(*window), "audio-rows.png");

    auto menu = microphone->picker()->makeMenu();
    // popup() returns at once, where exec() would hold the test inside the menu's own loop. The
    // point is the picker's bottom left corner in screen coordinates, so the menu opens directly
    // below it.
    menu->popup(microphone->picker()->mapToGlobal(QPoint(0, microphone->picker()->height())));
    ASSERT_TRUE(peers::runEventsUntil([&] { return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    save(ui::testsupport::grabWindow(*menu), "audio-device-menu.png");
    menu->close();
    // The rows go before the test lets go of their model, and both go while the engine still
    // exists.
    window.reset();
    model.reset();
}


// X key codes of the evdev keymap.
constexpr std::uint8_t kControlL = 37;
// These are evdev codes plus 8, the offset X uses: left shift is 42 and becomes 50, the 5 key is 6
// and becomes 14, Escape is 1 and becomes 9.
constexpr std::uint8_t kShiftL = 50;
constexpr std::uint8_t kDigit5 = 14;
constexpr std::uint8_t kEscape = 9;

// Keys travel the real route: they are pressed on the X server, picked up by the XCB monitor and
// passed through the bindings to the recorder. Monitor and key source must therefore use the same
// display.
TEST(SettingsWidgetsXvfb, AHotkeyRowRecordsControlShift5AndEscapeLeavesIt) {
    auto monitor = eventmonitor::openXcbEventMonitor(peers::XvfbServer::shared().display());
    ASSERT_NE(monitor, nullptr);
    auto defaults = platform::makeInMemoryUserDefaults();
    auto bindings = hotkeys::HotkeyBindings::make(defaults, monitor);
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    // Presses in the given order and releases in reverse, so the modifiers are still down when the
    // last key goes down: 37, 50, 14 down, then 14, 50, 37 up.
    auto type = [&](std::initializer_list<std::uint8_t> keys) {
        for (const auto key : keys) desktop.pressKey(key);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) desktop.releaseKey(*it);
    };

    auto window = paneWindow(560, 380);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    auto* card = makeHotkeysCard(bindings, std::make_shared<hotkeys::QtRecorderHost>());
    column->addWidget(card);
    column->addStretch(1);
    shown(*window);
    window->activateWindow();
    // Key input goes to the focused window, so nothing is clicked or typed before this window
    // really has the focus.
    ASSERT_TRUE(peers::runEventsUntil([&] { return QApplication::focusWindow() == window->windowHandle(); }));
    save(ui::testsupport::grabWindow(*window), "hotkey-rows.png");

    auto rows = widgettest::childrenOf<HotkeyRow>(*card);
    // The count is asserted first because rows[2] is indexed next.
    ASSERT_EQ(rows.size(), 6u);
    HotkeyRecorderField* scene = rows[2]->field();
    scene->pill()->click();
    // Checked without running events in between: the click itself has to start the recording.
    ASSERT_TRUE(scene->recorder()->isRecording());
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    save(ui::testsupport::grabWindow(*window), "hotkey-rows-recording.png");

    type({kControlL, kShiftL, kDigit5});
    // Nothing tells the recorder to stop; it has to end by itself once the combination is
    // complete.
    ASSERT_TRUE(peers::runEventsUntil([&] { return !scene->recorder()->isRecording(); }));
    EXPECT_EQ(scene->pill()->text(), QStringLiteral("Ctrl + Shift + 5"));
    // The bindings were made over this same store, so finding the key here shows that the
    // recording was saved and not just displayed.
    EXPECT_TRUE(defaults->object("LumoraDesktop.Hotkey.lumora-view-mode-scene").has_value());
    save(ui::testsupport::grabWindow(*window), "hotkey-rows-recorded.png");

    // Second round, with a hotkey already set: Escape has to end the recording and leave the
    // earlier combination in place.
    scene->pill()->click();
    ASSERT_TRUE(scene->recorder()->isRecording());
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    type({kEscape});
    ASSERT_TRUE(peers::runEventsUntil([&] { return !scene->recorder()->isRecording(); }));
    EXPECT_EQ(scene->pill()->text(), QStringLiteral("Ctrl + Shift + 5"));
    // Leaving by Escape must also end the capture on the shared bindings, not only the field's own
    // recording state.
    EXPECT_FALSE(bindings->isCapturing());
    window.reset();
    bindings.reset();
}


// Shows the email and action rows, then raises the alert through the model's flag, so no account
// deletion has to be run and made to fail.
TEST(SettingsWidgetsXvfb, TheAccountRowsAndTheFailureAlert) {
    SettingsViewModel::Environment environment;
    environment.loginItems = std::make_shared<platform::InMemoryLoginItems>();
    // The environment is moved into the model and must not be used after this call.
    auto model = SettingsViewModel::make(core::AppConfig{}, nullptr, "user-1", {}, std::move(environment));
    auto window = paneWindow(420, 160);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto* card = new SettingsCard;
    // The window leaves 420 - 40 = 380 pixels for the card, so the picture shows how the row copes
    // with a long address.
    card->addRow(new AccountEmailRow(QStringLiteral("someone.with.a.rather.long.address@example.com")));
    column->addWidget(card);
    auto* actions = new AccountActionsRow(model);
    column->addWidget(actions);
    column->addStretch(1);
    save(shown(*window), "account-rows.png");

    model->setDeleteFailureAlertPresented(true);
    QMessageBox* box = actions->failureAlert()->box();
    // The box has to exist as soon as the flag is set, since no events run between the two lines.
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return box->isVisible() && box->windowHandle() && box->windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    save(ui::testsupport::grabWindow(*box), "account-delete-failed.png");
    box->findChild<QPushButton*>("cancel")->click();
    // The flag works both ways: setting it opened the box, and closing the box has to clear it, or
    // the model would still count the alert as presented.
    EXPECT_FALSE(model->isDeleteFailureAlertPresented());
}


// The first row uses its default permissions. The second gets callbacks that both answer false
// over an empty store, which fixes it in the state without permission.
TEST(SettingsWidgetsXvfb, TheScreenRecordingRowAllowedAndNot) {
    auto window = paneWindow(480, 150);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    auto* card = new SettingsCard;
    card->addRow(new ScreenCaptureSettingsRow);
    card->addDivider();
    card->addRow(new ScreenCaptureSettingsRow(std::make_shared<screencapture::ScreenCapturePermissions>(
        platform::makeInMemoryUserDefaults(), [] { return false; }, [] { return false; })));
    column->addWidget(card);
    column->addStretch(1);
    save(shown(*window), "screen-recording-row.png");
}



// A window holding the camera section in a card, over its own fake camera world.
struct CameraSection {
    // The world is used but not kept by this struct, so it has to be declared before the section
    // and outlive it, as both blocks below do.
    explicit CameraSection(settings::cameratest::FakeCameraWorld& world, std::string name = "Ivy") : window(paneWindow(460, 230)) {
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(20, 20, 20, 20);
        auto* card = new SettingsCard;
        rows = new CameraSettingsRows(SettingsCameraPreview::make(world.service, world.capture), world.devices, std::move(name));
        card->addRow(rows);
        column->addWidget(card);
        column->addStretch(1);
    }
    // Once the face has settled.
    QImage shot(SettingsCameraPreview::Phase phase) {
        window->show();  // on screen the card reads the access again
        // EXPECT is needed because ASSERT cannot be used in a function that returns a value; after
        // a timeout the test is marked failed and a picture still comes back. Waiting for
        // leaving() to end keeps the previous face out of the picture.
        EXPECT_TRUE(peers::runEventsUntil([&] { return rows->card()->shownPhase() == phase && !rows->card()->leaving(); }));
        return shown(*window);
    }
    std::unique_ptr<QWidget> window;
    // Not owned here: the widget belongs to the window's tree and is valid only as long as the
    // window is.
    CameraSettingsRows* rows;
};

TEST(SettingsWidgetsXvfb, TheCameraSectionInEachFace) {
    using Phase = SettingsCameraPreview::Phase;
    {
        settings::cameratest::FakeCameraWorld world;
        auto camera = settings::cameratest::fakeCamera("front", "FaceTime Camera");
        // A warm picture, so the live face shows.
        camera.frames = {std::vector<std::uint8_t>(4 * 2 * 3, 0)};
        // One frame of 4 by 2 pixels at 3 bytes each is 24 bytes, so i runs 0, 3, up to 21 and
        // gives all eight pixels the same colour.
        for (std::size_t i = 0; i < camera.frames[0].size(); i += 3) {
            camera.frames[0][i] = 0x30;
            camera.frames[0][i + 1] = 0x90;
            camera.frames[0][i + 2] = 0xE0;
        }
        world.cameras->add(camera);
        world.devices->startObserving();
        CameraSection section(world);
        save(section.shot(Phase::showPreview), "camera-offer.png");

        // The preview is requested on the model directly. The camera has to be open before frames
        // are played, hence two waits in a row.
        section.rows->preview()->requestPreview();
        ASSERT_TRUE(peers::runEventsUntil([&] { return world.isOpen("front"); }));
        ASSERT_TRUE(peers::runEventsUntil([&] {
            // Played again on every poll, so a frame sent before the surface exists does not
            // matter. findChild returns null until the live face has been built, which is why the
            // surface is tested before its frame is read.
            world.cameras->play("front");
            auto* surface = section.rows->card()->content()->findChild<ui::CameraPreviewSurface*>();
            return surface && !surface->preview()->frame().isNull();
        }));
        save(section.shot(Phase::active), "camera-preview.png");

        // Turning the capture on while the preview runs has to move the card from the live picture
        // to the in-use face.
        world.capture->setEnabled(true);
        save(section.shot(Phase::cameraActive), "camera-in-use.png");
        world.capture->setEnabled(false);
        // Lets the capture finish stopping before the section and its world are destroyed at the
        // end of the block.
        ASSERT_TRUE(peers::runEventsUntil([&] { return !world.capture->isActive(); }));
    }
    {
        settings::cameratest::FakeCameraWorld world;
        world.cameras->add(settings::cameratest::fakeCamera("front", "FaceTime Camera"));
        // Access is refused before the section is built, so this world's card never has an allowed
        // state to start from.
        world.cameras->setAccess(videocapture::AccessStatus::denied);
        CameraSection section(world);
        save(section.shot(Phase::denied), "camera-no-access.png");
    }
}

// Gives the music model an analytics object to call and drops what it receives.
struct QuietSettingsAnalytics final : core::SettingsAnalyticsProtocol {
    void track(const core::SettingsAnalytics&) override {}
};

TEST(SettingsWidgetsXvfb, ThePreferencesPaneByRegions) {
    auto defaults = platform::makeInMemoryUserDefaults();
    // No keys are typed in this test, so an in-memory monitor will do; the fixed "us" layout keeps
    // key names independent of the machine.
    auto monitor = std::make_shared<eventmonitor::InMemoryEventMonitor>();
    monitor->setKeyboardLayout(eventmonitor::KeyboardLayout::fromNames("us"));
    auto bindings = hotkeys::HotkeyBindings::make(defaults, monitor);
    settings::audiotest::ScriptedAudioEngine engine;
    engine.state = DeviceState{{AudioDevice{"usb", "USB Microphone"}}, {AudioDevice{"desk", "Desk Speakers"}}, std::nullopt,
                               std::nullopt};
    engine.volume = DeviceVolume{0.5F, true};
    SettingsViewModel::Environment environment;
    environment.loginItems = std::make_shared<platform::InMemoryLoginItems>(platform::LoginItemStatus::enabled);
    auto userStore = core::CurrentUserStore::make(nullptr, core::CurrentUser{"user-1", "ada@example.com", std::nullopt}, {});
    auto model = SettingsViewModel::make(core::AppConfig{}, userStore, "user-1", [] {}, std::move(environment));
    auto audio = AudioSettingsViewModel::make(engine.dependency(), nullptr);
    audio->start();
    model->setAudio(audio);
    auto background = std::make_shared<core::BackgroundSettings>(defaults);
    auto music = std::make_shared<ui::CharacterMusicSettingsModel>(std::make_shared<core::CharacterMusicPreference>(defaults),
                                                                   std::make_shared<QuietSettingsAnalytics>());

    auto window = paneWindow(560, 1040);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(24, 24, 24, 24);
    auto* pane = new PreferencesPane(model, {background, music, bindings, std::make_shared<hotkeys::QtRecorderHost>(),
                                             std::make_shared<screencapture::ScreenCapturePermissions>(
                                                 defaults, [] { return true; }, [] { return true; })});
    column->addWidget(pane);
    // The device list arrives through the event loop. Waiting for the single input makes sure the
    // picture and the measurements are taken with the audio rows filled.
    ASSERT_TRUE(peers::runEventsUntil([&] { return audio->inputs().devices.size() == 1; }));
    shown(*window);
    // Taller than the screen: rendered whole.
    const QImage shot = ui::testsupport::grab(window.get());
    save(shot, "preferences-pane.png");

    // Five sections, each a header 8 above its card, 24 apart; the gaps show
    // nothing but the window.
    const QRgb backdrop = shot.pixel(2, 2);
    // Checks the rows from top up to but not including bottom, at every third column, and stops at
    // the first pixel that differs from the backdrop. An empty range counts as blank.
    auto blank = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < shot.width(); x += 3) {
                if (shot.pixel(x, y) != backdrop) return false;
            }
        }
        return true;
    };
    const auto& sections = pane->sections();
    // Must hold before the loop and sections[4] below rely on it.
    ASSERT_EQ(sections.size(), 5u);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Adds the section's index to any failure message from this pass.
        SCOPED_TRACE(i);
        // mapTo gives window coordinates, the same ones the picture uses, whatever the section is
        // nested in.
        const QRect area(sections[i]->mapTo(window.get(), QPoint(0, 0)), sections[i]->size());
        // Also a check on blank() itself: it has to find something where a section is drawn, or
        // its answer for the gaps would mean nothing.
        EXPECT_FALSE(blank(area.top(), area.bottom()));
        const auto headers = widgettest::childrenOf<SettingsSectionHeader>(*sections[i]);
        const auto cards = widgettest::childrenOf<SettingsCard>(*sections[i]);
        ASSERT_EQ(headers.size(), 1u);
        ASSERT_EQ(cards.size(), 1u);
        SettingsSectionHeader* header = headers[0];
        SettingsCard* card = cards[0];
        // y plus height is the first row below the header: a header at 0 with height 20 needs its
        // card at 28.
        EXPECT_EQ(card->y() - (header->y() + header->height()), 8);
        if (i + 1 < sections.size()) {
            const QRect next(sections[i + 1]->mapTo(window.get(), QPoint(0, 0)), sections[i + 1]->size());
            // QRect::bottom() is the last row inside, hence the + 1: a section at 24 with height
            // 100 ends at row 123, so the next one must start at 148.
            EXPECT_EQ(next.top() - (area.bottom() + 1), 24);
            EXPECT_TRUE(blank(area.bottom() + 1, next.top()));
        }
    }
    // The account actions sit 8 below the account card.
    auto* accountCard = widgettest::childrenOf<SettingsCard>(*sections[4]).at(0);
    EXPECT_EQ(pane->accountActions()->y() - (accountCard->y() + accountCard->height()), 8);
    // The pane goes first, so no row is left watching when the model lets go of its audio model.
    window.reset();
    model->setAudio(nullptr);
}

}  // namespace
