// The settings row kit, the updates row and the memory reset control off
// screen: sizes, elision, the pressed dimming, the switch made afresh on an
// activation change, the sidebar row's selection and hit area, the updates
// row's states and the reset confirmation's actions.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Characters/CharacterService.h"
#include "EventMonitor/InMemoryEventMonitor.h"
#include "EventMonitor/KeyboardLayout.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyRecorder.h"
#include "Hotkeys/widgets/QtRecorderHost.h"
#include "UserDefaults/UserDefaults.h"
#include "MainLoop/ApplicationActivation.h"
#include "Settings/AppUpdateEvents.h"
#include "Settings/DirectAppUpdateController.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "Settings/SettingsViewModel.h"
#include "Core/Account/CurrentUserStore.h"
#include "LoginItems/LoginItems.h"
#include "Settings/tests/FakeCameraWorld.h"
#include "Settings/tests/ScriptedAudioEngine.h"
#include "Settings/tests/SettingsWidgetsTestSupport.h"
#include "Settings/widgets/AppUpdatesRow.h"
#include "Settings/widgets/AccountRows.h"
#include "Settings/widgets/AudioDeviceRows.h"
#include "Settings/widgets/CameraRows.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Characters/ThemeSettings.h"
#include "Settings/widgets/CompanionPane.h"
#include "UI/widgets/Banners.h"
#include "UI/Seasonal/ThemeBanner.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/Seasonal/HalloweenPumpkinToggle.h"
#include "Analytics/AnalyticsConfiguration.h"
#include "Analytics/testing/Recorders.h"
#include "Core/Activity/CharacterMusic.h"
#include "Core/Analytics/SettingsAnalytics.h"
#include "Core/Settings/BackgroundSettings.h"
#include "MainLoop/QtMainExecutor.h"
#include "Settings/widgets/PreferencesPane.h"
#include "MainSession/CharacterMusicSettingsModel.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "Settings/widgets/HotkeyRows.h"
#include "Settings/widgets/MemoryResetControl.h"
#include "Settings/widgets/ScreenCaptureSettingsRow.h"
#include "ScreenCapture/ScreenCapturePermissions.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "UI/Palette.h"
#include "UI/widgets/Buttons.h"
#include "UI/widgets/CameraSurface.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"

namespace {

using namespace lumora;
using namespace lumora::settings;
namespace ck = lumora::concurrencykit;
namespace uic = lumora::uicomponents;
using namespace std::chrono_literals;

// Builds each settings widget or pane around in-memory or scripted models, drives it by clicks,
// setters and synthetic events, and reads the result back from the widget and from the model.
// Effects that arrive through the event loop are awaited with qWaitFor or the QTRY macros; effects
// that have to be immediate are expected straight after the call. The fixtures hold the models and
// fakes as members and make the widget over them, so a test sets the outside state first and then
// builds or notifies. Process-wide state, namely the analytics slots and the main executor, is put
// back by the fixtures and tests that change it.
QLabel* plain(const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    return label;
}

TEST(SettingsRowKit, AValueTextTooLongForItsRoomEndsInAnEllipsis) {
    SettingsValueText text(QStringLiteral("A very long device name that cannot fit the row at all"));
    // The size hint has room for the whole text, so 80 pixels force a cut and the resize back to
    // the hint has to restore every character. U+2026 is the ellipsis.
    text.resize(80, text.sizeHint().height());
    EXPECT_TRUE(text.shownText().endsWith(QChar(0x2026))) << text.shownText().toStdString();
    // A long value is cut on its single line and does not wrap, which would make the row taller.
    EXPECT_FALSE(text.shownText().contains('\n'));
    text.resize(text.sizeHint());
    EXPECT_EQ(text.shownText(), text.text());
}

TEST(SettingsRowKit, ARowIs44TallAndKeepsItsGapInANarrowRoom) {
    auto* label = plain("Microphone");
    auto* trailing = new CapsulePillButton({Qt::white}, QStringLiteral("Check for updates"));
    trailing->setFixedHeight(28);
    SettingsRow row(label, trailing);
    row.resize(600, row.sizeHint().height());
    row.show();
    // The layout places the label and the pill while events are processed; their geometry is not
    // final before that.
    QApplication::processEvents();
    EXPECT_EQ(row.height(), SettingsRow::minimumHeight);
    const int pill = trailing->width();
    // The expected width is asked for at height 28, the same height that was fixed above, because
    // sizeFor takes the height as an input.
    EXPECT_EQ(pill, CapsulePillButtonStyle{Qt::white}.sizeFor(trailing->text(), 28).width());
    EXPECT_EQ(trailing->height(), 28);

    row.resize(row.minimumSizeHint().width(), SettingsRow::minimumHeight);
    QApplication::processEvents();
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A label whose
    // right() is 99 and a pill starting at 110 have 110 - 99 - 1 = 10 free pixels between them.
    EXPECT_GE(trailing->geometry().left() - label->geometry().right() - 1, SettingsRow::minimumGap);
    EXPECT_EQ(trailing->width(), pill);  // a pill never shrinks
}

TEST(SettingsRowKit, APillIsAsWideAsItsLabelPlus26AndDimsWhilePressed) {
    CapsulePillButton pill({Qt::white}, QStringLiteral("View update"));
    pill.setFixedHeight(28);
    pill.resize(pill.sizeHint());
    const QFontMetricsF metrics(CapsulePillButtonStyle::font());
    // The advance of the text is fractional and is rounded up before the 26 pixels are added: 70.2
    // gives 71 + 26 = 97. Rounding down could cut off the edge of the last glyph.
    EXPECT_EQ(pill.width(), static_cast<int>(std::ceil(metrics.horizontalAdvance(pill.text()))) + 26);
    const QImage resting = ui::testsupport::grab(&pill);
    pill.setDown(true);
    const QImage pressed = ui::testsupport::grab(&pill);
    pill.setDown(false);
    // The sample is 20 by 20 pixels in the middle of the pill and leaves 4 pixels above and below
    // it, so the transparent corners of the round ends stay out of the mean.
    const QRect middle(pill.width() / 2 - 10, 4, 20, 20);
    // Comparing the two alphas as a ratio makes the check independent of how opaque the pill is at
    // rest: 0.20 at rest and 0.14 while pressed give 0.7. The label lies in the sample too, so it
    // has to dim along with the face.
    const double ratio = ui::testsupport::meanColor(pressed, middle).alphaF() / ui::testsupport::meanColor(resting, middle).alphaF();
    EXPECT_NEAR(ratio, 0.7, 0.05);
}

TEST(SettingsRowKit, AHeaderWithATitleOnlyShowsItAtItsLeadingEdge) {
    SettingsSectionHeader header(settingsText("settings__updates__title"));
    header.resize(300, header.sizeHint().height());
    header.show();
    QApplication::processEvents();
    EXPECT_EQ(header.titleLabel()->x(), 0);
    EXPECT_EQ(header.titleLabel()->text(), QStringLiteral("Updates"));
    // The title label is the only widget inside; a header without further text makes no empty
    // label that would take up room.
    EXPECT_EQ(header.findChildren<QWidget*>().size(), 1);
}

TEST(SettingsRowKit, AToggleRowMakesAFreshSwitchWhenTheWindowStopsOrStartsAppearingActive) {
    bool on = true;
    bool active = true;
    SettingsToggleRow row("gearshape", settingsText("settings__updates__title"), uic::Binding<bool>::over(on));
    // The reader takes the place of the window's real activation, which an off-screen run does not
    // control. The row asks it when an ActivationChange arrives, so the variable has to be set
    // before the event is sent.
    row.setAppearsActiveReader([&] { return active; });
    SettingsSwitch* first = row.toggle();
    EXPECT_TRUE(first->isChecked());
    // sendEvent delivers at once and does not take ownership, so one event on the stack can be
    // sent several times. postEvent would delete it.
    QEvent change(QEvent::ActivationChange);
    QApplication::sendEvent(&row, &change);
    EXPECT_EQ(row.toggle(), first);  // no change of appearance: the same switch

    for (bool next : {false, true}) {
        active = next;
        // QPointer turns null when the old switch is deleted, so the comparison works whether that
        // switch is already gone or still waits for its deletion.
        QPointer<SettingsSwitch> before = row.toggle();
        QApplication::sendEvent(&row, &change);
        EXPECT_NE(row.toggle(), before.data());
        // The new switch takes its position from the binding, not from the switch it replaces.
        EXPECT_TRUE(row.toggle()->isChecked());
        EXPECT_EQ(row.appearsActive(), next);
    }
    // The click goes to the switch made last, which shows that a replacement is wired to the
    // binding and not just painted in the right position.
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    EXPECT_FALSE(on);
    EXPECT_FALSE(row.toggle()->isChecked());

    // The application becoming active reads the appearance again.
    auto activation = std::make_shared<platform::ApplicationActivationRelay>();
    row.followActivation(activation);
    // The loop ended with an active appearance, so false is a real change here. Without one the
    // row would keep its switch and the wait below would run out.
    active = false;
    QPointer<SettingsSwitch> before = row.toggle();
    activation->notifyBecameActive();
    // The relay's notice reaches the row through the event loop, so the replacement is awaited for
    // up to five seconds instead of being expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.toggle() != before.data(); }, 5000));
    EXPECT_FALSE(row.toggle()->isChecked());
    row.followActivation(nullptr);
    // Following null ends the subscription. The reader count may fall only after further events
    // have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activation->readerCount() == 0; }, 5000));
}

// A screen reader names the switch by its row, the fresh switch of a changed appearance too.
TEST(SettingsRowKit, AToggleRowsSwitchIsNamedByTheRowsTitle) {
    bool on = false;
    bool active = true;
    SettingsToggleRow row("gearshape", settingsText("settings__updates__title"), uic::Binding<bool>::over(on));
    row.setAppearsActiveReader([&] { return active; });
    // The first round repeats the appearance the row already has and keeps its switch; the second
    // changes it and makes a new one. Both switches have to carry the title.
    for (bool next : {true, false}) {
        active = next;
        QEvent change(QEvent::ActivationChange);
        QApplication::sendEvent(&row, &change);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row.toggle());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Updates"));
    }
}

TEST(SettingsRowKit, TheSidebarRowHighlightsByItsCapsuleAndTakesClicksInsideIt) {
    int actions = 0;
    SettingsSidebarRow row("gearshape", QStringLiteral("Preferences"), false, [&] { ++actions; });
    row.resize(200, 36);
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(row.selectionOpacity(), 0.0);
    row.setSelected(true);
    // Right after the selection the opacity is still below one half: the highlight fades in and
    // does not jump, so the full value has to be waited for.
    EXPECT_LT(row.selectionOpacity(), 0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.selectionOpacity() == 1.0; }, 5000));
    // In a capsule filling the 200 by 36 row the round end has radius 18 around (18, 18). The
    // point (1, 1) is about 24 away from that centre, so it is inside the widget's rectangle but
    // outside the shape.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(1, 1));  // outside the capsule's round end
    EXPECT_EQ(actions, 0);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 18));
    EXPECT_EQ(actions, 1);
}

TEST(AppUpdatesRowView, TheTrailingPartFollowsTheControllerAndTheButtonsAskForACheck) {
    auto events = std::make_shared<AppUpdateEvents>();
    int checks = 0;
    auto controller = DirectAppUpdateController::make([&] { ++checks; }, events);
    AppUpdatesRow row(controller);
    // The trailing widget is asked for on each call because the row can replace it when the state
    // changes; a pointer kept from an earlier state could dangle.
    auto state = [&] { return row.trailing()->property("updateState").toString(); };
    EXPECT_EQ(state(), "idle");
    // The button may be a direct child of the trailing widget or the trailing widget itself; the
    // test accepts both arrangements.
    auto* check = row.trailing()->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (!check) check = qobject_cast<QAbstractButton*>(row.trailing());
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(state(), "idle");  // the button stays until the updater answers

    // The event names the check as one the user asked for and carries a reason; for this pair the
    // row is expected to say that the version is up to date.
    events->postNoUpdateFound(UpdateInformation{{updateUserInitiatedKey, true}, {updateReasonKey, std::int64_t{1}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QStringLiteral("upToDate"); }, 5000));
    auto* latest = row.findChild<SettingsValueText*>("settings__updates__latest");
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->text(), QStringLiteral("You're on the latest version"));

    events->postValidUpdateFound();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QStringLiteral("updateAvailable"); }, 5000));
    auto* view = row.findChild<CapsulePillButton*>("settings__updates__view");
    ASSERT_NE(view, nullptr);
    // Viewing the update goes through the same callback as checking for one, so the count rises
    // from 1 to 2 and no second callback is needed.
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(checks, 2);
}

class MemoryResetView : public ::testing::Test {
protected:
    std::shared_ptr<MemoryConnectorViewModel> model() {
        // The id is recorded before the coroutine first suspends, and the 200 ms sleep keeps the
        // reset going long enough for the spinner to be seen. The lambda's capture lives in the
        // closure and not in the coroutine frame, so the closure has to outlive the sleep.
        core::CharacterController::Dependency dependency{[this](std::string id) -> ck::Task<void> {
            requests.push_back(id);
            co_await ck::sleepFor(200ms);
        }};
        core::AnimationCharacter ivy;
        ivy.id = "ivy";
        ivy.title = "Ivy";
        return MemoryConnectorViewModel::make(std::make_shared<core::CharacterController>(ivy, dependency));
    }
    std::vector<std::string> requests;
    // The control is bound to this flag by reference. As a fixture member it outlives the host
    // widget and the control, which are gone when the test body returns.
    bool confirming = false;
};

TEST_F(MemoryResetView, CancellingSendsNothingAndConfirmingResetsBehindASpinner) {
    QWidget host;
    auto memory = model();
    auto* control = new MemoryResetControl(uic::Binding<bool>::over(confirming), "Ivy", memory, &host);
    host.show();
    EXPECT_TRUE(control->resetButton()->isVisible());
    EXPECT_FALSE(control->spinner()->isVisible());
    EXPECT_EQ(control->resetButton()->height(), 28);

    QTest::mouseClick(control->resetButton(), Qt::LeftButton);
    EXPECT_TRUE(confirming);
    // The box is asked for again after each opening, as the dialog need not use the same object
    // twice. click() has already returned here, so the dialog does not run a nested event loop and
    // its buttons can be pressed from the test.
    QMessageBox* box = control->dialog()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Reset Ivy's memory?"));
    EXPECT_EQ(box->informativeText().toStdString(), settingsText("settings__companion__reset_memory_message").resolved());
    ASSERT_EQ(box->buttons().size(), 2);
    // The destructive role tells the platform's style that this button loses data, so the test
    // pins the role and not only the text.
    EXPECT_EQ(box->buttonRole(box->findChild<QPushButton*>("confirm")), QMessageBox::DestructiveRole);
    box->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(confirming);
    // A reset started by mistake gets the chance to run here; otherwise an empty request list
    // could merely mean that nothing had been sent yet.
    QApplication::processEvents();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(memory->state(), MemoryConnectorViewModel::State::idle);

    QTest::mouseClick(control->resetButton(), Qt::LeftButton);
    control->dialog()->box()->findChild<QPushButton*>("confirm")->click();
    EXPECT_FALSE(confirming);
    // The two waits have to come in this order: resetting is caught while the 200 ms sleep is
    // under way, and the return to idle marks its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memory->state() == MemoryConnectorViewModel::State::resetting; }, 5000));
    EXPECT_FALSE(control->resetButton()->isVisible());
    EXPECT_TRUE(control->spinner()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return memory->state() == MemoryConnectorViewModel::State::idle; }, 5000));
    EXPECT_TRUE(control->resetButton()->isVisible());
    // One entry after two openings: the cancelled round sent nothing and the confirmed one sent
    // the id exactly once.
    EXPECT_EQ(requests, std::vector<std::string>{"ivy"});
}


// MARK: Audio rows

AudioDevice audioDevice(std::string id, std::string name, bool isDefault = false) {
    AudioDevice device{std::move(id), std::move(name)};
    device.isDefault = isDefault;
    return device;
}

// What the tests compare of one menu entry. checked means that the action has an icon, as
// entries() fills it in; QAction's own checked state is not used.
struct MenuEntry {
    QString text;
    bool checked;
    bool operator==(const MenuEntry&) const = default;
};

// A new menu is made on each call, so the result reflects the picker's state at that moment. The
// texts are copied out and do not depend on the menu after the return.
std::vector<MenuEntry> entries(AudioDevicePicker& picker) {
    std::vector<MenuEntry> out;
    const auto menu = picker.makeMenu();
    for (QAction* action : menu->actions()) out.push_back({action->text(), !action->icon().isNull()});
    return out;
}

QString settingsString(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

TEST(AudioRows, ThePickersLabelAndMenuFollowTheListAndItsSelection) {
    const QString plainDefault = settingsString(settingsText("settings__media__system_default"));
    const QString namedDefault = settingsString(settings__media__system_default_named("Desk Speakers"));
    const AudioDevice usb = audioDevice("usb", "USB Mic");
    const AudioDevice desk = audioDevice("desk", "Desk Speakers", true);
    const AudioDevice twinA = audioDevice("a", "Headset");
    const AudioDevice twinB = audioDevice("b", "Headset");
    struct Case {
        const char* name;
        AudioDeviceList list;
        QString label;
        std::vector<MenuEntry> menu;
    };
    // With the second device as the system default, the label names it and the menu sorts by name,
    // Desk before USB, although the list came the other way round. A selection that is gone keeps
    // its name as the label but checks no entry. Two devices called Headset are told apart by id,
    // so only the second is checked.
    const std::vector<Case> cases{
        {"empty", AudioDeviceList(), plainDefault, {{plainDefault, true}}},
        {"second is the default", AudioDeviceList({usb, desk}, std::nullopt), namedDefault,
         {{namedDefault, true}, {"Desk Speakers", false}, {"USB Mic", false}}},
        {"selection gone", AudioDeviceList({usb}, audioDevice("gone", "Old Mic")), "Old Mic",
         {{plainDefault, false}, {"USB Mic", false}}},
        {"same names", AudioDeviceList({twinA, twinB}, twinB), "Headset",
         {{plainDefault, false}, {"Headset", false}, {"Headset", true}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        AudioDevicePicker picker(each.list, {});
        EXPECT_EQ(picker.labelText(), each.label);
        EXPECT_EQ(entries(picker), each.menu);
        // The label is never cut.
        EXPECT_EQ(picker.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        // The fixed policy alone would not help if the hint were too small, so the hint is
        // measured against the full text as well.
        EXPECT_GE(picker.sizeHint().width(), QFontMetrics(picker.font()).horizontalAdvance(each.label));
    }
}

TEST(AudioRows, ChoosingAnEntryHandsTheDeviceOrTheSystemDefault) {
    const AudioDevice usb = audioDevice("usb", "USB Mic");
    std::vector<std::optional<AudioDevice>> chosen;
    AudioDevicePicker picker(AudioDeviceList({usb}, usb), [&](std::optional<AudioDevice> device) { chosen.push_back(device); });
    auto menu = picker.makeMenu();
    // Entry 1 is the only device and already the selected one; choosing it is reported all the
    // same. Entry 0 is the system default, which arrives as nullopt and not as a device.
    menu->actions().at(1)->trigger();
    menu->actions().at(0)->trigger();
    EXPECT_EQ(chosen, (std::vector<std::optional<AudioDevice>>{usb, std::nullopt}));
}

TEST(AudioRows, TheLevelSymbolSwapsAtThirtyAndSixtyPercentInSinglePrecision) {
    EXPECT_EQ(outputLevelSymbol(true, 0.0), "speaker.wave.1.fill");
    // The two bounds are not treated alike: 0.3 still belongs to the lowest step while 0.6 already
    // belongs to the highest. The middle symbol covers what lies strictly between them.
    EXPECT_EQ(outputLevelSymbol(true, 0.3), "speaker.wave.1.fill");
    EXPECT_EQ(outputLevelSymbol(true, 0.45), "speaker.wave.2.fill");
    EXPECT_EQ(outputLevelSymbol(true, 0.6), "speaker.wave.3.fill");
    // Neighbouring floats near 0.3 are about 0.00000003 apart, so 0.30000001 and 0.3 become the
    // same float. Compared as doubles, 0.30000001 would be above the bound and get the middle
    // symbol.
    EXPECT_EQ(outputLevelSymbol(true, 0.30000001), "speaker.wave.1.fill");  // 0.3 once narrowed
    // The first argument wins over the level: when it is false, even 0.9 gives the sleeping
    // speaker.
    EXPECT_EQ(outputLevelSymbol(false, 0.9), "speaker.zzz.fill");
}

class AudioRowsOverTheViewModel : public ::testing::Test {
protected:
    // start() runs inside, so a test sets engine.state or engine.volume before calling this;
    // values that come later go through engine.publish().
    std::shared_ptr<AudioSettingsViewModel> make() {
        auto model = AudioSettingsViewModel::make(engine.dependency(), nullptr);
        model->start();
        return model;
    }
    settings::audiotest::ScriptedAudioEngine engine;
    AudioDevice usb = audioDevice("usb", "USB Mic");
    AudioDevice studio = audioDevice("studio", "Studio Mic");
};

TEST_F(AudioRowsOverTheViewModel, TheDeviceRowsFollowTheEngineAndSendTheChoice) {
    // The first list feeds the microphone row and the second the speaker row. The speaker list is
    // empty and nothing is selected, so that row stays at the plain system default.
    engine.state = DeviceState{{usb}, {}, std::nullopt, std::nullopt};
    auto model = make();
    std::unique_ptr<AudioDeviceRow> microphone(AudioDeviceRow::microphone(model));
    std::unique_ptr<AudioDeviceRow> speaker(AudioDeviceRow::speaker(model));
    // The first state reaches the rows through the event loop, so the device count is polled and
    // not read once.
    QTRY_COMPARE(microphone->picker()->list().devices.size(), 1u);
    EXPECT_EQ(speaker->picker()->labelText(), settingsString(settingsText("settings__media__system_default")));

    engine.publish(DeviceState{{usb, studio}, {}, studio, std::nullopt});
    QTRY_COMPARE(microphone->picker()->labelText(), QStringLiteral("Studio Mic"));
    microphone->picker()->makeMenu()->actions().at(2)->trigger();  // sorted: default, Studio, USB
    // Exactly one selection goes to the engine, together with the input port; the port is what
    // tells a microphone choice from a speaker choice.
    ASSERT_EQ(engine.selections.size(), 1u);
    EXPECT_EQ(engine.selections[0].first, usb);
    EXPECT_EQ(engine.selections[0].second, AudioPort::input);
    EXPECT_EQ(microphone->picker()->labelText(), QStringLiteral("USB Mic"));  // marked at once
}

TEST_F(AudioRowsOverTheViewModel, TheVolumeRowShowsTheLevelAndWritesTheUsersMoves) {
    engine.volume = DeviceVolume{0.45F, true};
    auto model = make();
    OutputVolumeRow row(model);
    QTRY_VERIFY(row.slider()->isEnabled());
    // The slider counts in thousandths of the volume: 0.45 is shown as 450, and the 800 set below
    // is written as 0.8.
    EXPECT_EQ(row.slider()->value(), 450);
    EXPECT_EQ(row.levelSymbol()->name(), "speaker.wave.2.fill");
    EXPECT_TRUE(engine.writes.empty());  // showing the engine's value writes nothing back

    // Setting the value raises the same change signal as a drag. The row therefore has to tell its
    // own updates from the user's; otherwise each level the engine reports would be written
    // straight back to it.
    row.slider()->setValue(800);
    ASSERT_FALSE(engine.writes.empty());
    EXPECT_FLOAT_EQ(engine.writes.back(), 0.8F);
    EXPECT_EQ(row.levelSymbol()->name(), "speaker.wave.3.fill");

    row.testButton()->click();
    EXPECT_EQ(engine.tests, 1);

    // An output without an adjustable level disables the slider and shows the sleeping symbol, but
    // the test sound can still be played.
    engine.publish(DeviceVolume{std::nullopt, false});
    QTRY_VERIFY(!row.slider()->isEnabled());
    EXPECT_EQ(row.levelSymbol()->name(), "speaker.zzz.fill");
    EXPECT_TRUE(row.testButton()->isEnabled());
    // Gives up the test's reference while the row still stands, so the row is torn down after the
    // test has let go of the model.
    model.reset();
}

TEST(AudioRows, TheVolumeRowWithoutAViewModelIsInert) {
    OutputVolumeRow row(nullptr);
    EXPECT_FALSE(row.slider()->isEnabled());
    EXPECT_EQ(row.levelSymbol()->name(), "speaker.zzz.fill");
    // Nothing is expected after the click: the test passes if it returns although there is no view
    // model to ask.
    row.testButton()->click();
}


// MARK: Hotkey rows

class HotkeyRows : public ::testing::Test {
protected:
    void SetUp() override {
        auto monitor = std::make_shared<eventmonitor::InMemoryEventMonitor>();
        // The expected key names depend on the layout, so it is fixed here and not taken from the
        // machine.
        monitor->setKeyboardLayout(eventmonitor::KeyboardLayout::fromNames("us"));
        // Fresh in-memory defaults give each test the initial bindings and keep one test's changes
        // from reaching the next.
        bindings = hotkeys::HotkeyBindings::make(platform::makeInMemoryUserDefaults(), monitor);
        card.reset(makeHotkeysCard(bindings, std::make_shared<hotkeys::QtRecorderHost>()));
        card->resize(520, card->sizeHint().height());
        // isVisible() on a child is true only while all its ancestors are shown, so the clear
        // button checks need a card that is on screen.
        card->show();
        // These pointers belong to the card and are valid until TearDown resets it.
        rows = widgettest::childrenOf<HotkeyRow>(*card);
    }
    void TearDown() override {
        // The card goes first, while the bindings its recorder fields work with are still held
        // here.
        card.reset();
        bindings.reset();
    }
    HotkeyRecorderField* field(int index) const { return rows.at(index)->field(); }
    static QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

    std::shared_ptr<hotkeys::HotkeyBindings> bindings;
    std::unique_ptr<SettingsCard> card;
    std::vector<HotkeyRow*> rows;
};

TEST_F(HotkeyRows, SixRowsInOrderWithFiveDividersAndClearButtonsOnlyForTheViewModes) {
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(widgettest::childrenOf<SettingsDivider>(*card).size(), 5u);
    const auto& entries = hotkeyRowEntries();
    const QString texts[] = {"Right Ctrl", "Alt + Q", "Ctrl + Shift + 1", "Ctrl + Shift + 2", "Ctrl + Shift + 3", "Ctrl + Shift + 4"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(field(i)->recorder()->id(), entries[i].id);
        EXPECT_EQ(static_cast<QLabel*>(rows[i]->label())->text(), text(entries[i].titleKey));
        EXPECT_EQ(field(i)->pill()->text(), texts[i]);
        EXPECT_EQ(field(i)->pill()->textColor(), ui::qColor(ui::Color::Label::primary));
        // Rows 0 and 1 must keep a binding and therefore offer no clear button; rows 2 to 5 may be
        // left without one.
        EXPECT_EQ(field(i)->clearButton()->isVisible(), i >= 2);
    }
    // Clearing a removable binding shows the add text; the first two never lose theirs.
    bindings->setBinding(std::nullopt, hotkeys::HotkeyID::toggleComposer());
    EXPECT_EQ(field(0)->pill()->text(), "Right Ctrl");
    field(2)->clearButton()->click();
    // Clearing stores no binding at all. Falling back to the initial shortcut would make it
    // impossible to turn one off.
    EXPECT_EQ(bindings->binding(hotkeys::HotkeyID::viewModeScene()), std::nullopt);
    EXPECT_EQ(field(2)->pill()->text(), text("settings__controls__add_shortcut"));
    EXPECT_EQ(field(2)->pill()->textColor(), ui::qColor(ui::Color::Label::tertiary));
    EXPECT_FALSE(field(2)->clearButton()->isVisible());
}

TEST_F(HotkeyRows, WhileOneRecordsTheOthersAreDimmedAndDeaf) {
    // The binding is removed first, so the pill starts from its add text and the test covers
    // recording where there is no earlier shortcut to go back to.
    bindings->setBinding(std::nullopt, hotkeys::HotkeyID::viewModeScene());
    QTest::mouseClick(field(2)->pill(), Qt::LeftButton);  // an unbound row starts recording too
    ASSERT_TRUE(field(2)->recorder()->isRecording());
    EXPECT_TRUE(bindings->isCapturing());
    EXPECT_EQ(field(2)->pill()->text(), text("settings__controls__recording"));
    EXPECT_EQ(field(2)->pill()->textColor(), ui::qColor(ui::Color::Label::secondary));
    EXPECT_EQ(field(2)->pill()->outline(), QApplication::palette().color(QPalette::Highlight));
    EXPECT_FALSE(field(2)->clearButton()->isVisible());
    for (int i : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(field(i)->isDimmed());
        EXPECT_DOUBLE_EQ(field(i)->pill()->faceOpacity(), 0.4);
        // A disabled field drops the click, so a second recorder cannot start while the first one
        // has the keyboard. The dimming alone would only look that way.
        EXPECT_FALSE(field(i)->isEnabled());
        QTest::mouseClick(field(i)->pill(), Qt::LeftButton);
        EXPECT_FALSE(field(i)->recorder()->isRecording());
    }
    // The recording pill pressed again ends it; nothing changed.
    QTest::mouseClick(field(2)->pill(), Qt::LeftButton);
    EXPECT_FALSE(bindings->isCapturing());
    // No key was pressed, so ending the recording leaves the binding as it was before, which here
    // means still absent.
    EXPECT_EQ(bindings->binding(hotkeys::HotkeyID::viewModeScene()), std::nullopt);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(field(i)->pill()->faceOpacity(), 1.0);
}

TEST_F(HotkeyRows, LeavingTheScreenEndsARecordingWithoutAChange) {
    const auto before = bindings->binding(hotkeys::HotkeyID::viewModePip());
    field(4)->recorder()->toggleRecording();
    ASSERT_TRUE(bindings->isCapturing());
    // Hiding the card hides its fields too, and that ends the recording. Otherwise the keys would
    // stay captured with no visible control left to release them.
    card->hide();
    EXPECT_FALSE(field(4)->recorder()->isRecording());
    EXPECT_FALSE(bindings->isCapturing());
    EXPECT_EQ(bindings->binding(hotkeys::HotkeyID::viewModePip()), before);
}


// MARK: Account rows

std::shared_ptr<SettingsViewModel> accountViewModel(std::shared_ptr<core::CurrentUserStore> store) {
    // The user id is fixed and the update check is left empty. No coordinator is set either, so
    // log out and delete find nothing to act on unless a test adds one.
    SettingsViewModel::Environment environment;
    environment.loginItems = std::make_shared<platform::InMemoryLoginItems>();
    return SettingsViewModel::make(core::AppConfig{}, std::move(store), "user-1", {}, std::move(environment));
}

TEST(AccountRows, TheEmailIsEmptyWithoutAStoreAUserOrAnAddressAndCutInTheMiddle) {
    EXPECT_EQ(accountEmail(*accountViewModel(nullptr)), "");
    EXPECT_EQ(accountEmail(*accountViewModel(core::CurrentUserStore::make(nullptr, std::nullopt, {}))), "");
    core::CurrentUser noAddress;
    EXPECT_EQ(accountEmail(*accountViewModel(core::CurrentUserStore::make(nullptr, noAddress, {}))), "");
    core::CurrentUser user;
    user.email = "a.very.long.address.for.someone@example.com";
    EXPECT_EQ(accountEmail(*accountViewModel(core::CurrentUserStore::make(nullptr, user, {}))), *user.email);

    AccountEmailRow row(QString::fromStdString(*user.email));
    row.email()->resize(120, row.email()->sizeHint().height());
    // The cut in the middle keeps both the beginning of the name and the end of the domain, the
    // parts by which a user recognises an address. A cut at the end would lose the domain.
    const QString shown = row.email()->shownText();
    EXPECT_TRUE(shown.startsWith("a.")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".com")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_FALSE(shown.contains('\n'));
    AccountEmailRow empty(QString{});
    EXPECT_EQ(empty.email()->text(), QString());
    // The qualified call reaches Qt's getter, because SettingsRow uses the name minimumHeight for
    // its own constant and hides it.
    EXPECT_EQ(empty.QWidget::minimumHeight(), SettingsRow::minimumHeight);  // the row stays, empty
}

TEST(AccountRows, DeleteAsksFirstCancelOnlyLowersTheFlagAndAFailureShowsOneOkButton) {
    auto model = accountViewModel(nullptr);
    QWidget window;
    // The window owns the row and deletes it. The model is declared before the window, so it is
    // destroyed after both.
    auto* row = new AccountActionsRow(model, &window);
    window.show();
    EXPECT_EQ(row->deleteButton()->text(), QString::fromStdString(settingsText("settings__account__delete").resolved()));
    EXPECT_TRUE(row->deleteButton()->isEnabled());
    EXPECT_TRUE(row->logOutButton()->isEnabled());

    row->deleteButton()->click();
    EXPECT_TRUE(model->isDeleteAccountAlertPresented());
    QMessageBox* box = row->confirmation()->box();
    ASSERT_NE(box, nullptr);
    // A window-modal box blocks the settings window and leaves the application's other windows
    // usable.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    box->findChild<QPushButton*>("cancel")->click();
    // Cancelling lowers the question's flag without starting a deletion, so the busy flag checked
    // next must still be false.
    EXPECT_FALSE(model->isDeleteAccountAlertPresented());
    EXPECT_FALSE(model->isDeletingAccount());

    // The failure is raised on the model directly, without a deletion having run; the row has to
    // open the alert from the flag alone.
    model->setDeleteFailureAlertPresented(true);
    QMessageBox* failure = row->failureAlert()->box();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->buttons().size(), 1);
    EXPECT_EQ(failure->text(), QString::fromStdString(settingsText("settings__account__delete_failed_title").resolved()));
    // The alert's only button shows the OK text but carries the object name cancel, since
    // dismissing is all it does.
    failure->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(model->isDeleteFailureAlertPresented());
    EXPECT_TRUE(row->deleteButton()->isEnabled());
}

TEST(AccountRows, ConfirmingWithoutACoordinatorAndLoggingOutWithoutOneChangeNothing) {
    auto model = accountViewModel(nullptr);
    QWidget window;
    auto* row = new AccountActionsRow(model, &window);
    window.show();
    row->logOutButton()->click();
    row->deleteButton()->click();
    row->confirmation()->box()->findChild<QPushButton*>("confirm")->click();
    // Work queued by the confirmation gets its turn here, so the three false flags below are more
    // than a result that has not arrived yet.
    QApplication::processEvents();
    EXPECT_FALSE(model->isDeleteAccountAlertPresented());
    EXPECT_FALSE(model->isDeletingAccount());
    EXPECT_FALSE(model->isDeleteFailureAlertPresented());
    // The box is created when the alert is first shown, so null means that the failure alert never
    // appeared.
    EXPECT_EQ(row->failureAlert()->box(), nullptr);
}


// MARK: Screen recording row

TEST(ScreenRecordingRow, ShowsTheRightAsReadAndReadsItAgainOnlyWhenTheWindowBecomesActive) {
    // The closure below reads this variable by reference, so the test can change the system's
    // answer without the row being told.
    bool granted = false;
    auto permission = std::make_shared<screencapture::ScreenCapturePermissions>(
        platform::makeInMemoryUserDefaults(), [&] { return granted; }, [] { return false; });
    ScreenCaptureSettingsRow row(permission);
    ASSERT_NE(row.allowButton(), nullptr);
    EXPECT_EQ(row.allowButton()->text(), QString::fromStdString(settingsText("settings__camera__allow").resolved()));
    row.allowButton()->click();  // opens nothing on this desktop, asks for nothing
    EXPECT_FALSE(permission->defaults->object(screencapture::ScreenCapturePermissions::kRequestedKey).has_value());

    // The row keeps the last answer it read. Until it is told that it has become active, its
    // display can differ from the system: the right is granted here and the button still stands.
    granted = true;  // granted outside the application
    row.appearsActiveChanged(false);
    EXPECT_NE(row.allowButton(), nullptr);  // becoming inactive changes nothing
    row.appearsActiveChanged(true);
    EXPECT_EQ(row.allowButton(), nullptr);
    // The button is replaced by a plain label, so allowButton() is null for as long as the right
    // is held.
    auto* allowed = dynamic_cast<QLabel*>(row.trailing());
    ASSERT_NE(allowed, nullptr);
    EXPECT_EQ(allowed->text(), QString::fromStdString(settingsText("settings__media__screen_recording_allowed").resolved()));

    granted = false;  // revoked while active: kept until the next activation
    EXPECT_EQ(row.allowButton(), nullptr);
    // The right is read again on the way from inactive to active, so the test goes down first and
    // then up.
    row.appearsActiveChanged(false);
    row.appearsActiveChanged(true);
    EXPECT_NE(row.allowButton(), nullptr);
}

TEST(ScreenRecordingRow, TheLiveCheckOnX11ShowsTheAllowedText) {
    // Made without a permission object, the row uses the real check. X11 lets clients read the
    // screen without asking, so the right is there from the start.
    ScreenCaptureSettingsRow row;
    EXPECT_TRUE(row.viewModel().isAuthorized());
    EXPECT_EQ(row.allowButton(), nullptr);
}



// MARK: Camera rows

using settings::cameratest::FakeCameraWorld;
using settings::cameratest::fakeCamera;
using CameraPhase = SettingsCameraPreview::Phase;

// The same reading as for the audio picker, with an icon as the check mark, for the menus built on
// SettingsMenuButton.
std::vector<MenuEntry> entries(SettingsMenuButton& button) {
    std::vector<MenuEntry> out;
    const auto menu = button.makeMenu();
    for (QAction* action : menu->actions()) out.push_back({action->text(), !action->icon().isNull()});
    return out;
}

// SetUp gives the world one camera. The test for an empty list therefore uses a world of its own
// and not this fixture.
class CameraRowsView : public ::testing::Test {
protected:
    void SetUp() override { world.cameras->add(fakeCamera("front", "Front Camera")); }
    std::unique_ptr<CameraSettingsRows> rows(std::string name = "Ivy") {
        return std::make_unique<CameraSettingsRows>(SettingsCameraPreview::make(world.service, world.capture), world.devices,
                                                    std::move(name));
    }
    FakeCameraWorld world;
};

TEST(CameraRows, WithoutACoordinatorThereIsNoCameraSection) { EXPECT_EQ(makeCameraRow(nullptr), nullptr); }

TEST(CameraRows, ThePromptUnderlinesTheFirstExactLinkAndEscapesEverythingElse) {
    struct Case {
        QString message;
        QString link;
        bool underlined;
        QString plain;
    };
    const Case cases[] = {
        {"Allow camera access so Ivy can see you. Allow", "Allow", true, "Allow camera access so Ivy can see you. Allow"},
        {"Let <b>Ivy</b> & co see you", "Allow", false, "Let <b>Ivy</b> & co see you"},
        {"Erlaube den Zugriff", "allow", false, "Erlaube den Zugriff"},  // case counts
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.message.toStdString());
        const QString markup = accessPromptMarkup(each.message, each.link);
        // The word appears in the markup only as the style value of the link's span, so counting
        // it counts the underlined parts.
        EXPECT_EQ(markup.count("underline"), each.underlined ? 1 : 0);
        QTextDocument document;
        // Laying the markup out and reading it back as plain text undoes the escaping. An
        // unescaped <b> would be taken as a tag and be missing from the result.
        document.setHtml(markup);
        EXPECT_EQ(document.toPlainText(), each.plain);
        // The message holds the link text twice, at its start and at its end. The word after the
        // closing tag proves that the first one was chosen.
        if (each.underlined) EXPECT_TRUE(markup.contains("underline;\">Allow</span> camera"));
    }
}

TEST_F(CameraRowsView, TheMenuShowsTheChosenCameraAndADashWithoutOne) {
    auto shown = rows();
    CameraDeviceMenu* menu = shown->menu();
    // The list of cameras arrives through the event loop, so the preselection is awaited.
    QTRY_COMPARE(menu->text(), QStringLiteral("Front Camera"));  // the first list preselects its first
    world.cameras->add(fakeCamera("desk", "Desk Camera"));
    QTRY_COMPARE(world.devices->devices().size(), 2u);
    // The cameras stay in the order in which they were added, Front before Desk; unlike the audio
    // menu, this one does not sort by name. A new camera does not take over the selection.
    EXPECT_EQ(entries(*menu), (std::vector<MenuEntry>{{"Front Camera", true}, {"Desk Camera", false}}));
    menu->makeMenu()->actions().at(1)->trigger();
    EXPECT_EQ(world.devices->selectedID(), "desk");
    EXPECT_EQ(menu->text(), QStringLiteral("Desk Camera"));

    // An id that is not in the list is not replaced by the first camera. The button shows a dash,
    // U+2014, and no entry is checked.
    world.devices->select("gone");
    EXPECT_EQ(menu->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(entries(*menu), (std::vector<MenuEntry>{{"Front Camera", false}, {"Desk Camera", false}}));
    EXPECT_EQ(static_cast<QLabel*>(static_cast<SettingsRowLabel*>(shown->row()->label())->titleLabel())->text(),
              QString::fromStdString(settingsText("settings__camera__title").resolved()));
}

TEST(CameraRows, NoCamerasShowADashAndAnEmptyMenu) {
    FakeCameraWorld world;
    CameraDeviceMenu menu(world.devices);
    // No rows exist here to begin the observation, so the test starts it itself.
    world.devices->startObserving();
    // A dash could also mean that the list has not been read yet, so the test leaves 50 ms for a
    // first list before it looks.
    QTest::qWait(50);
    EXPECT_EQ(menu.text(), QStringLiteral("\u2014"));
    EXPECT_TRUE(entries(menu).empty());
}

TEST_F(CameraRowsView, TheCardOffersThePictureShowsItAndClosesItFadingBetweenFaces) {
    auto shown = rows();
    shown->show();
    // Showing the rows starts the observation; without it the card would not follow the camera's
    // phases.
    EXPECT_TRUE(shown->preview()->isObserving());
    CameraPreviewCard* card = shown->card();
    EXPECT_EQ(card->face()->size(), QSize(180, 120));
    ASSERT_EQ(card->shownPhase(), CameraPhase::showPreview);
    auto* offer = card->content()->findChild<ShowPreviewButton*>();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->height(), 28);
    QTest::mouseClick(offer, Qt::LeftButton);
    QTRY_COMPARE(card->shownPhase(), CameraPhase::active);
    // The offer fades out while the picture fades in, then goes.
    EXPECT_NE(card->leaving(), nullptr);
    // While the fade runs, the old content is reachable as leaving() and the new content carries a
    // graphics effect. Both have to be gone afterwards, or the hidden offer would linger and the
    // picture would keep being drawn through the effect.
    EXPECT_NE(card->content()->graphicsEffect(), nullptr);
    QTRY_COMPARE(card->leaving(), nullptr);
    EXPECT_EQ(card->content()->graphicsEffect(), nullptr);
    ASSERT_NE(card->content()->findChild<ui::CameraPreviewSurface*>(), nullptr);
    // The card shows the picture's surface before the camera is open, so the opening is awaited
    // separately.
    QTRY_VERIFY(world.isOpen("front"));

    auto* close = card->content()->findChild<ui::CloseButton*>("close");
    ASSERT_NE(close, nullptr);
    // topRight() is the last pixel column inside the button. With an inset of 6 on a face 180 wide
    // that is 180 - 6 - 1 = 173.
    EXPECT_EQ(close->geometry().topRight(), QPoint(180 - 6 - 1, 6));
    close->click();
    EXPECT_EQ(card->shownPhase(), CameraPhase::showPreview);  // at once, before the camera stops
    QTRY_VERIFY(!world.isOpen("front"));

    // Leaving the screen gives a running picture up.
    shown->preview()->requestPreview();
    QTRY_VERIFY(world.isOpen("front"));
    // Leaving has to end the observation and also drop the request. A request that was kept could
    // turn the camera on again the next time the rows are shown.
    shown->hide();
    EXPECT_FALSE(shown->preview()->isObserving());
    EXPECT_FALSE(shown->preview()->previewRequested());
    QTRY_VERIFY(!world.isOpen("front"));
}

TEST_F(CameraRowsView, RefusedAccessShowsThePromptWithTheNameOrWithout) {
    // Access is refused before the rows are made, so denied is the first phase they read and no
    // wait is needed.
    world.cameras->setAccess(FakeCameraWorld::AccessStatus::denied);
    for (const std::string name : {"Ivy", ""}) {
        auto shown = rows(name);
        shown->show();
        CameraPreviewCard* card = shown->card();
        ASSERT_EQ(card->shownPhase(), CameraPhase::denied);
        auto* prompt = card->content()->findChild<NoAccessPrompt*>();
        ASSERT_NE(prompt, nullptr);
        QTextDocument document;
        // The label holds markup with the underlined link, so it is turned back into plain text
        // before it is compared with the message.
        document.setHtml(prompt->message()->text());
        EXPECT_EQ(document.toPlainText().toStdString(), settings__camera__allow_access(name).resolved());
        prompt->allowButton()->click();  // opens nothing here and asks for nothing
        EXPECT_EQ(world.prompts, 0);
        EXPECT_EQ(card->shownPhase(), CameraPhase::denied);
    }
}

TEST_F(CameraRowsView, AConversationUsingTheCameraShowsTheIndicator) {
    auto shown = rows();
    shown->show();
    // Here the capture uses the camera and not the preview. With no preview requested the phase
    // becomes cameraActive, so the card shows the indicator and no picture.
    world.capture->setEnabled(true);
    QTRY_COMPARE(shown->card()->shownPhase(), CameraPhase::cameraActive);
    ASSERT_NE(shown->card()->content()->findChild<CameraActiveIndicator*>(), nullptr);
    world.capture->setEnabled(false);
    QTRY_COMPARE(shown->card()->shownPhase(), CameraPhase::showPreview);
}

// MARK: Preferences pane

// What a card holds, top to bottom, by kind.
std::vector<std::string> kinds(SettingsCard& card) {
    std::vector<std::string> out;
    // children() lists objects in the order in which they were given to the card, which raise()
    // and lower() can change. It also holds the layout, which is no widget and is skipped.
    for (QObject* child : card.children()) {
        auto* widget = dynamic_cast<QWidget*>(child);
        if (!widget) continue;
        // The first matching cast decides. LaunchAtLoginRow is tried after SettingsToggleRow, so
        // it must not derive from it or it would be reported as a toggle. An unlisted widget
        // becomes "other", which makes an unexpected child fail the comparison.
        if (dynamic_cast<SettingsDivider*>(widget)) out.push_back("divider");
        else if (dynamic_cast<AudioDeviceRow*>(widget)) out.push_back("device");
        else if (dynamic_cast<OutputVolumeRow*>(widget)) out.push_back("volume");
        else if (dynamic_cast<SettingsToggleRow*>(widget)) out.push_back("toggle");
        else if (dynamic_cast<CameraSettingsRows*>(widget)) out.push_back("camera");
        else if (dynamic_cast<ScreenCaptureSettingsRow*>(widget)) out.push_back("screen");
        else if (dynamic_cast<LaunchAtLoginRow*>(widget)) out.push_back("launch");
        else if (dynamic_cast<AppUpdatesRow*>(widget)) out.push_back("updates");
        else out.push_back("other");
    }
    return out;
}

// Swallows the events of the music setting; the screen reports are read from the fixture's
// recorder, which is a separate path.
struct NoSettingsAnalytics final : core::SettingsAnalyticsProtocol {
    void track(const core::SettingsAnalytics&) override {}
};

class PreferencesPaneView : public ::testing::Test {
protected:
    void SetUp() override {
        auto monitor = std::make_shared<eventmonitor::InMemoryEventMonitor>();
        monitor->setKeyboardLayout(eventmonitor::KeyboardLayout::fromNames("us"));
        bindings = hotkeys::HotkeyBindings::make(defaults, monitor);
        // This fills slots shared by the whole process, so it is done for each test with that
        // test's own recorder.
        analytics::AnalyticsConfiguration::bootstrap(recorder, recorder);
    }
    std::shared_ptr<SettingsViewModel> model(std::function<void()> checkForUpdates = {}) {
        SettingsViewModel::Environment environment;
        environment.loginItems = loginItems;
        // An empty callback is passed on as it is. The pane takes it to mean that there is no
        // update check and leaves out that row.
        return SettingsViewModel::make(core::AppConfig{}, userStore, "user-1", std::move(checkForUpdates), std::move(environment));
    }
    std::unique_ptr<PreferencesPane> pane(std::shared_ptr<SettingsViewModel> viewModel, bool wayland = false) {
        // The screen permission answers yes and the session type is passed in, so the pane looks
        // the same whatever desktop runs the test.
        return std::make_unique<PreferencesPane>(
            std::move(viewModel),
            PreferencesPane::Environment{background, music, bindings, std::make_shared<hotkeys::QtRecorderHost>(),
                                         std::make_shared<screencapture::ScreenCapturePermissions>(
                                             defaults, [] { return true; }, [] { return true; }),
                                         wayland});
    }
    static QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

    // Declared first and so destroyed last, after the other members that may still report
    // something.
    analytics::testing::RestoresAnalyticsSlots restoresAnalytics;
    std::shared_ptr<analytics::testing::RecordingProvider> recorder = std::make_shared<analytics::testing::RecordingProvider>();
    // The background and music members below are initialised from this pointer. Members are
    // initialised in the order of their declaration, so it has to stay above them.
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<hotkeys::HotkeyBindings> bindings;
    std::shared_ptr<core::BackgroundSettings> background = std::make_shared<core::BackgroundSettings>(defaults);
    std::shared_ptr<ui::CharacterMusicSettingsModel> music = std::make_shared<ui::CharacterMusicSettingsModel>(
        std::make_shared<core::CharacterMusicPreference>(defaults), std::make_shared<NoSettingsAnalytics>());
    std::shared_ptr<platform::InMemoryLoginItems> loginItems = std::make_shared<platform::InMemoryLoginItems>();
    std::shared_ptr<core::CurrentUserStore> userStore =
        core::CurrentUserStore::make(nullptr, core::CurrentUser{"user-1", "ada@example.com", std::nullopt}, {});
    settings::audiotest::ScriptedAudioEngine engine;
};

TEST_F(PreferencesPaneView, FiveSectionsAndTheOptionalRowsFollowTheViewModel) {
    auto viewModel = model();
    auto shown = pane(viewModel);
    ASSERT_EQ(shown->sections().size(), 5u);
    const char* titles[] = {"settings__controls__title", "settings__media__audio_video", "settings__preferences__appearance",
                            "settings__preferences__application", "settings__account__title"};
    for (int i = 0; i < 5; ++i) {
        auto* section = shown->sections()[i]->findChild<SettingsSectionHeader*>();
        ASSERT_NE(section, nullptr);
        auto* header = section->findChild<QLabel*>();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->text(), text(titles[i]));
    }
    // No audio, no coordinator, no update check.
    using Kinds = std::vector<std::string>;
    // Without audio both device rows and the volume row are missing together with the divider
    // between them; the divider above the toggle stays.
    EXPECT_EQ(kinds(*shown->mediaCard()), (Kinds{"divider", "toggle", "divider", "screen"}));
    EXPECT_EQ(kinds(*shown->applicationCard()), (Kinds{"launch"}));
    EXPECT_EQ(shown->cameraRows(), nullptr);

    auto audio = AudioSettingsViewModel::make(engine.dependency(), nullptr);
    // The card is compared right after the call, with no events processed, so its rows have to be
    // rebuilt before setAudio returns. Setting null then has to lead back to exactly the first
    // arrangement.
    viewModel->setAudio(audio);
    EXPECT_EQ(kinds(*shown->mediaCard()), (Kinds{"device", "divider", "device", "volume", "divider", "toggle", "divider", "screen"}));
    viewModel->setAudio(nullptr);
    EXPECT_EQ(kinds(*shown->mediaCard()), (Kinds{"divider", "toggle", "divider", "screen"}));

    // Any callback, even one that does nothing, brings the updates row and its divider. Only an
    // empty function leaves them out.
    auto withUpdates = pane(model([] {}));
    EXPECT_EQ(kinds(*withUpdates->applicationCard()), (Kinds{"launch", "divider", "updates"}));
    // The account actions sit below the card, outside it.
    EXPECT_EQ(shown->accountActions()->parentWidget(), shown->sections()[4]);
    EXPECT_EQ(shown->emailRow()->email()->text(), QStringLiteral("ada@example.com"));
}

TEST_F(PreferencesPaneView, OnAWaylandSessionTheAppearanceSaysWhatTheCompanionCannotFollow) {
    for (const bool wayland : {false, true}) {
        SCOPED_TRACE(wayland ? "Wayland" : "X11");
        auto shown = pane(model(), wayland);
        auto* note = shown->waylandNote();
        // One comparison serves both rounds: the note has to be missing on X11 and present on
        // Wayland. The X11 round then ends before the note is dereferenced.
        ASSERT_EQ(note != nullptr, wayland);
        if (!note) continue;
        EXPECT_EQ(note->text(), text("settings__preferences__wayland_limits"));
        // In the appearance section, under its card.
        EXPECT_TRUE(shown->sections()[2]->isAncestorOf(note));
    }
}

TEST_F(PreferencesPaneView, WithACoordinatorTheCameraRowFollowsTheMusicRow) {
    std::shared_ptr<PreferencesPane> shown;
    {
        windowmanagement::testing::CoordinatorHarness harness;
        harness.startWith(windowmanagement::testing::CoordinatorHarness::Session::active, {});
        auto viewModel = model();
        viewModel->setCoordinator(harness.coordinator);
        shown = pane(viewModel);
        EXPECT_EQ(kinds(*shown->mediaCard()), (std::vector<std::string>{"divider", "toggle", "divider", "camera", "divider", "screen"}));
        ASSERT_NE(shown->cameraRows(), nullptr);
        EXPECT_EQ(shown->cameraRows()->menu()->text(), QStringLiteral("\u2014"));  // the harness has no cameras
        // The pane and the view model refer to the harness's coordinator, so they are released
        // inside the block while the harness still exists. The pointer is declared outside and
        // would otherwise live longer.
        shown.reset();
        viewModel.reset();
    }
    // This comes after the block, when the harness is gone. Installed earlier, it would take the
    // executor away from a coordinator that is still alive.
    ck::setMainExecutor(platform::QtMainExecutor::make());
}

TEST_F(PreferencesPaneView, ALoginItemWaitingForApprovalAndTheStatusReadAgainOnActivationAndAppearance) {
    // Set before the view model is made, so the waiting state is what it reads first.
    loginItems->setStatus(platform::LoginItemStatus::requiresApproval);
    auto viewModel = model();
    auto shown = pane(viewModel);
    LaunchAtLoginRow* row = shown->launchAtLoginRow();
    shown->show();
    EXPECT_TRUE(row->approvalNotice()->isVisible());
    EXPECT_TRUE(row->systemSettingsButton()->isVisible());
    EXPECT_FALSE(row->toggle()->isChecked());
    // Left to right: notice, pill, switch.
    EXPECT_LT(row->approvalNotice()->x(), row->systemSettingsButton()->x());
    EXPECT_LT(row->systemSettingsButton()->x(), row->toggle()->x());
    row->systemSettingsButton()->click();
    // The request to open the system settings goes out through the event loop. It is also the only
    // call, so showing the notice has not tried to register anything.
    QTRY_COMPARE(loginItems->calls(), std::vector<std::string>{"open"});
    EXPECT_FALSE(viewModel->isLaunchAtLoginErrorPresented());
    EXPECT_FALSE(viewModel->isLaunchAtLoginUnavailableAlertPresented());

    // Approved outside: becoming inactive reads nothing, becoming active does.
    loginItems->setStatus(platform::LoginItemStatus::enabled);
    // The status expected below shows that this call does not read it either. A read takes the
    // step from inactive to active, which is made further down.
    shown->appearsActiveChanged(true);
    QPointer<SettingsSwitch> before = row->toggle();
    shown->appearsActiveChanged(false);
    EXPECT_EQ(viewModel->launchAtLoginStatus(), platform::LoginItemStatus::requiresApproval);
    // No events are processed in between, so the old switch is deleted at once and not by
    // deleteLater().
    EXPECT_TRUE(before.isNull());  // a fresh switch
    shown->appearsActiveChanged(true);
    EXPECT_EQ(viewModel->launchAtLoginStatus(), platform::LoginItemStatus::enabled);
    EXPECT_FALSE(row->approvalNotice()->isVisible());
    EXPECT_FALSE(row->systemSettingsButton()->isVisible());
    EXPECT_TRUE(row->toggle()->isChecked());

    // Appearing again reads it too.
    shown->hide();
    loginItems->setStatus(platform::LoginItemStatus::notRegistered);
    // show() on a visible widget raises no show event, so the pane had to be hidden first for this
    // to count as appearing.
    shown->show();
    EXPECT_FALSE(row->toggle()->isChecked());
}

TEST_F(PreferencesPaneView, FlippingTheSwitchAsksTheViewModelAndARefusalShowsItsAlert) {
    auto viewModel = model();
    QWidget window;
    auto shown = pane(viewModel);
    // The pane now has two owners. shown is declared after window, so it is destroyed first and
    // takes itself out of the window's children, and nothing is deleted twice.
    shown->setParent(&window);
    window.show();
    LaunchAtLoginRow* row = shown->launchAtLoginRow();
    row->toggle()->click();
    EXPECT_EQ(loginItems->calls(), std::vector<std::string>{"register"});
    EXPECT_TRUE(row->toggle()->isChecked());

    loginItems->failNext(EPERM);
    // The switch is on, so this click asks to turn the login item off. The refusal leaves the item
    // enabled, and the switch has to return to on instead of staying where the click put it.
    row->toggle()->click();
    EXPECT_TRUE(row->toggle()->isChecked());  // the status read after the attempt
    QMessageBox* box = shown->launchAtLoginErrorAlert()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), text("settings__preferences__launch_at_login_error_title"));
    ASSERT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->findChild<QPushButton*>("confirm")->text(), text("settings__preferences__open_system_settings"));
    box->findChild<QPushButton*>("confirm")->click();
    EXPECT_FALSE(viewModel->isLaunchAtLoginErrorPresented());
    // Only the last call is compared, because the refused attempt is recorded before it.
    QTRY_COMPARE(loginItems->calls().back(), std::string("open"));

    loginItems->failNext(EPERM);
    row->toggle()->click();
    shown->launchAtLoginErrorAlert()->box()->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(viewModel->isLaunchAtLoginErrorPresented());
    // The four calls are the registration, the first refused attempt, the open request and the
    // second refused attempt. An open request after cancelling would be a fifth.
    EXPECT_EQ(loginItems->calls().size(), 4u);  // cancelling opens nothing

    loginItems->failNext(3);  // a signature the system refuses: unavailable here
    row->toggle()->click();
    // The error number decides which alert appears. EPERM offers the way to the system settings,
    // while this one leads to an alert with a single button, as there is nothing to change there.
    QMessageBox* unavailable = shown->launchAtLoginUnavailableAlert()->box();
    ASSERT_NE(unavailable, nullptr);
    ASSERT_EQ(unavailable->buttons().size(), 1);
    EXPECT_EQ(unavailable->buttons()[0]->text(), text("settings__dialog__ok"));
    unavailable->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(viewModel->isLaunchAtLoginUnavailableAlertPresented());
}

TEST_F(PreferencesPaneView, TheSwitchesFollowTheirPreferencesBothWays) {
    // Sets a known start, so the click below has to turn the switch on whatever the initial
    // preference is.
    background->setUseSolidBackground(false);
    auto shown = pane(model());
    EXPECT_FALSE(shown->backgroundsRow()->toggle()->isChecked());
    shown->backgroundsRow()->toggle()->click();
    EXPECT_TRUE(background->useSolidBackground());
    EXPECT_EQ(defaults->object(core::BackgroundSettings::Key::useSolidBackground), std::optional<platform::DefaultsValue>(true));
    // The other direction: the preference changes from outside and the switch has to follow
    // without a click.
    background->setUseSolidBackground(false);
    EXPECT_FALSE(shown->backgroundsRow()->toggle()->isChecked());

    // The initial music preference is read and not assumed, so both directions are checked
    // relative to it.
    const bool musicOn = music->isEnabled();
    EXPECT_EQ(shown->characterMusicRow()->toggle()->isChecked(), musicOn);
    shown->characterMusicRow()->toggle()->click();
    EXPECT_EQ(music->isEnabled(), !musicOn);
    music->setEnabled(musicOn);
    EXPECT_EQ(shown->characterMusicRow()->toggle()->isChecked(), musicOn);
}

TEST_F(PreferencesPaneView, TheEmailFollowsTheUserStoreAndTheScreenIsReportedOnAppearance) {
    auto viewModel = model();
    auto shown = pane(viewModel);
    userStore->setUser(core::CurrentUser{"user-1", "ada.lovelace@example.com", std::nullopt});
    EXPECT_EQ(shown->emailRow()->email()->text(), QStringLiteral("ada.lovelace@example.com"));
    auto other = core::CurrentUserStore::make(nullptr, core::CurrentUser{"user-2", "grace@example.com", std::nullopt}, {});
    viewModel->setCurrentUserStore(other);
    EXPECT_EQ(shown->emailRow()->email()->text(), QStringLiteral("grace@example.com"));
    // The first store is still alive and still changes. The row must have stopped listening to it
    // when the store was replaced, or the address of the wrong user would appear.
    userStore->setUser(core::CurrentUser{"user-1", "not.followed@example.com", std::nullopt});
    EXPECT_EQ(shown->emailRow()->email()->text(), QStringLiteral("grace@example.com"));

    shown->show();
    std::vector<std::string> screens;
    // The recorder also holds calls of other kinds, so the screen reports are picked out first.
    // Comparing the whole list also proves that one appearance reports the screen only once.
    for (const auto& call : recorder->calls()) {
        if (call.operation == "trackScreen") screens.push_back(call.name);
    }
    EXPECT_EQ(screens, std::vector<std::string>{"settings:preferences"});
}

// MARK: Companion pane

core::AnimationCharacter rosterEntry(std::string id, std::string title, bool themed = false) {
    core::AnimationCharacter made;
    made.id = std::move(id);
    made.title = std::move(title);
    if (themed) made.theme = core::CharacterTheme{};
    // The optional has to hold a value before the avatar can be set through it. The address is
    // built from the id, so each entry has its own and a mix-up shows in the comparison.
    made.media = core::CharacterMedia{};
    made.media->avatar = "https://cdn.example.com/" + made.id + ".png";
    return made;
}

class CompanionPaneView : public ::testing::Test {
protected:
    void SetUp() override { analytics::AnalyticsConfiguration::bootstrap(recorder, recorder); }
    void TearDown() override {
        // The pane goes before the view model it follows. Resetting a pointer that a test has
        // already reset does nothing.
        pane.reset();
        viewModel.reset();
    }
    // Dependencies of a session with `roster`, `selected` chosen.
    void session(std::vector<core::AnimationCharacter> roster, std::optional<std::string> selected,
                 std::shared_ptr<core::CharacterStore> over = nullptr) {
        // Given a store, this uses it as it is and ignores roster, which lets a test work on a
        // running coordinator's characters. Otherwise each call makes a new store.
        store = over ? over : std::make_shared<core::CharacterStore>(core::Assets{}, defaults);
        if (!over) store->setCharacters(roster);
        std::optional<core::AnimationCharacter> chosen;
        // The selection is taken from the store's own characters. An id that is not among them
        // leaves nothing selected, just like nullopt.
        for (const auto& each : store->characters()) {
            if (selected && each.id == *selected) chosen = each;
        }
        store->setSelectedCharacter(chosen);
        // The dependencies need a current character even when nothing is chosen, so an entry
        // without a title fills the place.
        const core::AnimationCharacter current = chosen ? *chosen : rosterEntry("none", "");
        // A pane made earlier keeps the theme settings it was given, so tests that look at the
        // banner call makePane() after this.
        themes = std::make_shared<core::ThemeSettings>(store, defaults);
        // This comes last because an existing pane rebuilds itself on it and must find the store's
        // selection already made.
        viewModel->setDependencies(SettingsViewModel::Dependencies{
            current, store, nullptr,
            MemoryConnectorViewModel::make(std::make_shared<core::CharacterController>(current, core::CharacterController::Dependency{}))});
    }
    void makePane() { pane = std::make_unique<CompanionPane>(themes, viewModel); }
    std::vector<MenuEntry> menu() { return entries(*pane->characterRow()->menu()); }

    analytics::testing::RestoresAnalyticsSlots restoresAnalytics;
    std::shared_ptr<analytics::testing::RecordingProvider> recorder = std::make_shared<analytics::testing::RecordingProvider>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<SettingsViewModel> viewModel = accountViewModel(nullptr);
    std::shared_ptr<core::CharacterStore> store;
    // The signed-out state has no store, so the themes begin with a source that yields no
    // characters.
    std::shared_ptr<core::ThemeSettings> themes = std::make_shared<core::ThemeSettings>([] { return std::vector<core::AnimationCharacter>{}; }, defaults);
    std::unique_ptr<CompanionPane> pane;
};

TEST_F(CompanionPaneView, SignedOutShowsOnlyTheSignInText) {
    makePane();
    ASSERT_NE(pane->signInText(), nullptr);
    EXPECT_EQ(pane->signInText()->text().toStdString(), settingsText("settings__companion__sign_in").resolved());
    EXPECT_EQ(pane->characterRow(), nullptr);
    EXPECT_EQ(pane->connectors(), nullptr);
    EXPECT_EQ(pane->themeBanner(), nullptr);
    pane->show();
    ASSERT_FALSE(recorder->calls().empty());
    EXPECT_EQ(recorder->calls().back().name, "settings:companion");

    // A session arrives: the row and the connectors replace the text.
    session({rosterEntry("ivy", "Ivy"), rosterEntry("wren", "Wren")}, "wren");
    EXPECT_EQ(pane->signInText(), nullptr);
    ASSERT_NE(pane->characterRow(), nullptr);
    EXPECT_NE(pane->connectors(), nullptr);
    // Taking the dependencies away leads back to the text, so the pane can be reused for the next
    // session.
    viewModel->setDependencies(std::nullopt);
    EXPECT_NE(pane->signInText(), nullptr);
}

TEST_F(CompanionPaneView, TheRowShowsTheSelectedOrFirstCharacterAndChecksOnlyTheSelected) {
    struct Case {
        const char* name;
        std::vector<core::AnimationCharacter> roster;
        std::optional<std::string> selected;
        QString label;
        std::optional<std::string> avatar;
        std::vector<MenuEntry> entries;
    };
    const auto ivy = rosterEntry("ivy", "Ivy");
    // The tags in the title have to come out unchanged in the label and in the menu, which shows
    // that titles are not read as rich text.
    const auto wren = rosterEntry("wren", "<b>Wren</b>");
    // With nothing selected the row falls back to Ivy, the first entry, but the menu checks no
    // one, so the fallback is not passed off as a choice. An empty roster gives an empty label, no
    // avatar and an empty menu.
    const std::vector<Case> cases{
        {"selected", {ivy, wren}, "wren", "<b>Wren</b>", wren.media->avatar, {{"Ivy", false}, {"<b>Wren</b>", true}}},
        {"nothing selected", {ivy, wren}, std::nullopt, "Ivy", ivy.media->avatar, {{"Ivy", false}, {"<b>Wren</b>", false}}},
        {"empty roster", {}, std::nullopt, "", std::nullopt, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // From the second case on, the pane of the previous case is still alive here and has to
        // cope with the change before makePane() replaces it.
        session(each.roster, each.selected);
        makePane();
        ASSERT_NE(pane->characterRow(), nullptr);
        EXPECT_EQ(pane->characterRow()->menu()->text(), each.label);
        EXPECT_EQ(pane->characterRow()->avatar()->url(), each.avatar);
        EXPECT_EQ(menu(), each.entries);
        EXPECT_EQ(pane->themeBanner(), nullptr);
    }
    // A selection the roster does not hold shows the first entry, unchecked.
    EXPECT_EQ(displayedCharacter({ivy, wren}, "gone")->id, "ivy");
    // Picking the selected one changes nothing (no coordinator either way).
    session({ivy, wren}, "ivy");
    makePane();
    pane->characterRow()->menu()->makeMenu()->actions().at(0)->trigger();
    EXPECT_FALSE(viewModel->isCharacterLoadFailureAlertPresented());
    EXPECT_EQ(store->selectedCharacter()->id, "ivy");
}

TEST_F(CompanionPaneView, AThemedCharacterShowsItsBannerAndTheSwitchIsKeptPerCharacter) {
    session({rosterEntry("ivy", "Ivy", true), rosterEntry("wren", "Wren", true), rosterEntry("otto", "Otto")}, "ivy");
    makePane();
    ASSERT_NE(pane->themeBanner(), nullptr);
    // The cast is unchecked: it relies on the default theme's banner content being a
    // HalloweenBanner.
    auto* halloween = static_cast<ui::HalloweenBanner*>(pane->themeBanner()->content());
    EXPECT_EQ(halloween->style(), ui::ThemeBannerStyle::settings);
    EXPECT_FALSE(halloween->isOn());
    halloween->toggle()->click();
    EXPECT_TRUE(themes->isThemeEnabled("ivy"));
    EXPECT_FALSE(themes->isThemeEnabled("wren"));
    // The click can rebuild the banner, so it is asked for again and the earlier pointer is not
    // used any more.
    ASSERT_NE(pane->themeBanner(), nullptr);
    EXPECT_TRUE(static_cast<ui::HalloweenBanner*>(pane->themeBanner()->content())->isOn());

    store->setSelectedCharacter(store->characters().at(2));  // otto has no theme
    EXPECT_EQ(pane->themeBanner(), nullptr);
}

TEST_F(CompanionPaneView, DuringASwitchTheCardAndBannerAreDisabledAndTheConnectorsAreNot) {
    {
        windowmanagement::testing::CoordinatorHarness harness;
        harness.startWith(windowmanagement::testing::CoordinatorHarness::Session::active, {});
        auto roster = harness.store().characters();
        roster[0].theme = core::CharacterTheme{};
        harness.store().setCharacters(roster);
        // The selection is set again after the roster so that the selected copy carries the theme
        // as well; the banner depends on it.
        harness.store().setSelectedCharacter(harness.store().characters()[0]);
        viewModel->setCoordinator(harness.coordinator);
        session({}, "ivy", harness.coordinator->appCoordinator()->characterStore());
        makePane();
        ASSERT_NE(pane->themeBanner(), nullptr);
        EXPECT_TRUE(pane->characterCard()->isEnabled());

        auto reload = harness.spawn(harness.coordinator->reloadCharacter(windowmanagement::testing::wren,
                                                                          analytics::AnalyticsInteractionSource::settings));
        ASSERT_TRUE(harness.coordinator->isReloadingCharacter());
        EXPECT_FALSE(pane->characterCard()->isEnabled());
        // The banner may be absent during the switch. If it is there, it must not take clicks,
        // since it would change the theme of a character that is being replaced.
        if (pane->themeBanner()) EXPECT_FALSE(pane->themeBanner()->isEnabled());
        EXPECT_TRUE(pane->connectors()->isEnabled());
        EXPECT_TRUE(harness.fetchStarted("wren"));
        harness.fetched();
        // The renderer shows the new character.
        harness.store().confirmRenderedSelection(windowmanagement::testing::wren.assetId);
        // The reload needs three things before it can end: the answered fetch, the confirmed
        // rendering and a run of the main queue that lets it go on.
        harness.main->runUntilIdle();
        harness.fetched();
        // The finished task shows that the reload itself has returned; the flag alone could be
        // lowered while it still had steps to do.
        EXPECT_TRUE(reload.isDone());
        EXPECT_FALSE(harness.coordinator->isReloadingCharacter());
        EXPECT_TRUE(pane->characterCard()->isEnabled());
        // TearDown would release both only after the harness is destroyed. They refer to its
        // coordinator, so they are let go here, inside the block.
        pane.reset();
        viewModel.reset();
    }
    ck::setMainExecutor(platform::QtMainExecutor::make());
}

}  // namespace
