// The settings row kit, the updates row and the memory reset control off
// screen: sizes, elision, the pressed dimming, the switch made afresh on an
// activation change, the sidebar row's selection and hit area, the updates
// row's states and the reset confirmation's actions.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Characters/CharacterService.h"
#include "MainLoop/ApplicationActivation.h"
#include "Settings/AppUpdateEvents.h"
#include "Settings/DirectAppUpdateController.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "Settings/widgets/AppUpdatesRow.h"
#include "Settings/widgets/MemoryResetControl.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "UI/tests/UIWidgetsTestSupport.h"

namespace {

using namespace lumora;
using namespace lumora::settings;
namespace ck = lumora::concurrencykit;
namespace uic = lumora::uicomponents;
using namespace std::chrono_literals;

QLabel* plain(const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    return label;
}

TEST(SettingsRowKit, AValueTextTooLongForItsRoomEndsInAnEllipsis) {
    SettingsValueText text(QStringLiteral("A very long device name that cannot fit the row at all"));
    text.resize(80, text.sizeHint().height());
    EXPECT_TRUE(text.shownText().endsWith(QChar(0x2026))) << text.shownText().toStdString();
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
    QApplication::processEvents();
    EXPECT_EQ(row.height(), SettingsRow::minimumHeight);
    const int pill = trailing->width();
    EXPECT_EQ(pill, CapsulePillButtonStyle{Qt::white}.sizeFor(trailing->text(), 28).width());
    EXPECT_EQ(trailing->height(), 28);

    row.resize(row.minimumSizeHint().width(), SettingsRow::minimumHeight);
    QApplication::processEvents();
    EXPECT_GE(trailing->geometry().left() - label->geometry().right() - 1, SettingsRow::minimumGap);
    EXPECT_EQ(trailing->width(), pill);  // a pill never shrinks
}

TEST(SettingsRowKit, APillIsAsWideAsItsLabelPlus26AndDimsWhilePressed) {
    CapsulePillButton pill({Qt::white}, QStringLiteral("View update"));
    pill.setFixedHeight(28);
    pill.resize(pill.sizeHint());
    const QFontMetricsF metrics(CapsulePillButtonStyle::font());
    EXPECT_EQ(pill.width(), static_cast<int>(std::ceil(metrics.horizontalAdvance(pill.text()))) + 26);
    const QImage resting = ui::testsupport::grab(&pill);
    pill.setDown(true);
    const QImage pressed = ui::testsupport::grab(&pill);
    pill.setDown(false);
    const QRect middle(pill.width() / 2 - 10, 4, 20, 20);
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
    EXPECT_EQ(header.findChildren<QWidget*>().size(), 1);
}

TEST(SettingsRowKit, AToggleRowMakesAFreshSwitchWhenTheWindowStopsOrStartsAppearingActive) {
    bool on = true;
    bool active = true;
    SettingsToggleRow row("gearshape", settingsText("settings__updates__title"), uic::Binding<bool>::over(on));
    row.setAppearsActiveReader([&] { return active; });
    SettingsSwitch* first = row.toggle();
    EXPECT_TRUE(first->isChecked());
    QEvent change(QEvent::ActivationChange);
    QApplication::sendEvent(&row, &change);
    EXPECT_EQ(row.toggle(), first);  // no change of appearance: the same switch

    for (bool next : {false, true}) {
        active = next;
        QPointer<SettingsSwitch> before = row.toggle();
        QApplication::sendEvent(&row, &change);
        EXPECT_NE(row.toggle(), before.data());
        EXPECT_TRUE(row.toggle()->isChecked());
        EXPECT_EQ(row.appearsActive(), next);
    }
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    EXPECT_FALSE(on);
    EXPECT_FALSE(row.toggle()->isChecked());

    // The application becoming active reads the appearance again.
    auto activation = std::make_shared<platform::ApplicationActivationRelay>();
    row.followActivation(activation);
    active = false;
    QPointer<SettingsSwitch> before = row.toggle();
    activation->notifyBecameActive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.toggle() != before.data(); }, 5000));
    EXPECT_FALSE(row.toggle()->isChecked());
    row.followActivation(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activation->readerCount() == 0; }, 5000));
}

TEST(SettingsRowKit, TheSidebarRowHighlightsByItsCapsuleAndTakesClicksInsideIt) {
    int actions = 0;
    SettingsSidebarRow row("gearshape", QStringLiteral("Preferences"), false, [&] { ++actions; });
    row.resize(200, 36);
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(row.selectionOpacity(), 0.0);
    row.setSelected(true);
    EXPECT_LT(row.selectionOpacity(), 0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.selectionOpacity() == 1.0; }, 5000));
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
    auto state = [&] { return row.trailing()->property("updateState").toString(); };
    EXPECT_EQ(state(), "idle");
    auto* check = row.trailing()->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (!check) check = qobject_cast<QAbstractButton*>(row.trailing());
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(state(), "idle");  // the button stays until the updater answers

    events->postNoUpdateFound(UpdateInformation{{updateUserInitiatedKey, true}, {updateReasonKey, std::int64_t{1}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QStringLiteral("upToDate"); }, 5000));
    auto* latest = row.findChild<SettingsValueText*>("settings__updates__latest");
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->text(), QStringLiteral("You're on the latest version"));

    events->postValidUpdateFound();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == QStringLiteral("updateAvailable"); }, 5000));
    auto* view = row.findChild<CapsulePillButton*>("settings__updates__view");
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(checks, 2);
}

class MemoryResetView : public ::testing::Test {
protected:
    std::shared_ptr<MemoryConnectorViewModel> model() {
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
    QMessageBox* box = control->dialog()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Reset Ivy's memory?"));
    EXPECT_EQ(box->informativeText().toStdString(), settingsText("settings__companion__reset_memory_message").resolved());
    ASSERT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->buttonRole(box->findChild<QPushButton*>("confirm")), QMessageBox::DestructiveRole);
    box->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(confirming);
    QApplication::processEvents();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(memory->state(), MemoryConnectorViewModel::State::idle);

    QTest::mouseClick(control->resetButton(), Qt::LeftButton);
    control->dialog()->box()->findChild<QPushButton*>("confirm")->click();
    EXPECT_FALSE(confirming);
    ASSERT_TRUE(QTest::qWaitFor([&] { return memory->state() == MemoryConnectorViewModel::State::resetting; }, 5000));
    EXPECT_FALSE(control->resetButton()->isVisible());
    EXPECT_TRUE(control->spinner()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return memory->state() == MemoryConnectorViewModel::State::idle; }, 5000));
    EXPECT_TRUE(control->resetButton()->isVisible());
    EXPECT_EQ(requests, std::vector<std::string>{"ivy"});
}

}  // namespace
