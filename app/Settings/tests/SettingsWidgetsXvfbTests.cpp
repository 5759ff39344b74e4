// The row kit, the updates row in its three states and the memory reset
// control with its confirmation, shown on the shared Xvfb and kept as
// pictures in test-output/settings.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Executor.h"
#include "Core/Characters/CharacterService.h"
#include "Settings/AppUpdateEvents.h"
#include "Settings/DirectAppUpdateController.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsStrings.h"
#include "Settings/widgets/AppUpdatesRow.h"
#include "Settings/widgets/MemoryResetControl.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace {

using namespace lumora;
using namespace lumora::settings;
namespace uic = lumora::uicomponents;

void save(const QImage& shot, const QString& name) { ui::testsupport::saveShotIn("SETTINGS_OUTPUT", shot, name); }

// A dark window the size of a settings pane.
std::unique_ptr<QWidget> paneWindow(int width, int height) {
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, ui::qColor(ui::Color::Background::base));
    window->setPalette(palette);
    window->resize(width, height);
    return window;
}

QImage shown(QWidget& window) {
    window.show();
    EXPECT_TRUE(peers::runEventsUntil([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    return ui::testsupport::grabWindow(window);
}

TEST(SettingsWidgetsXvfb, TheRowKit) {
    auto window = paneWindow(640, 420);
    auto* outer = new QHBoxLayout(window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* sidebar = new SidebarVisualEffect;
    sidebar->setFixedWidth(200);
    auto* sidebarRows = new QVBoxLayout(sidebar);
    sidebarRows->setContentsMargins(8, 16, 8, 16);
    sidebarRows->addWidget(new SettingsSidebarRow("gearshape", QStringLiteral("Preferences"), true, [] {}));
    sidebarRows->addWidget(new SettingsSidebarRow("person.fill", QStringLiteral("Companion"), false, [] {}));
    sidebarRows->addStretch(1);
    outer->addWidget(sidebar);

    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addWidget(new SettingsSectionHeader(settingsText("settings__pane__preferences")));
    auto* card = new SettingsCard;
    card->addRow(new SettingsRow(new SettingsRowLabel("waveform.slash", settingsText("settings__pane__companion")),
                                 new SettingsValueText(QStringLiteral("A very long microphone name that will not fit here at all"))));
    card->addDivider();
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
    EXPECT_GT(qGray(shot.pixel(cardCentre)), qGray(shot.pixel(QPoint(window->width() - 5, window->height() - 5))));
}

TEST(SettingsWidgetsXvfb, TheUpdatesRowInItsThreeStates) {
    auto window = paneWindow(520, 220);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    std::vector<std::shared_ptr<AppUpdateEvents>> events;
    std::vector<std::shared_ptr<DirectAppUpdateController>> controllers;
    auto* card = new SettingsCard;
    for (int i = 0; i < 3; ++i) {
        events.push_back(std::make_shared<AppUpdateEvents>());
        controllers.push_back(DirectAppUpdateController::make([] {}, events.back()));
        if (i > 0) card->addDivider();
        card->addRow(new AppUpdatesRow(controllers.back()));
    }
    column->addWidget(card);
    column->addStretch(1);
    events[1]->postNoUpdateFound(UpdateInformation{{updateUserInitiatedKey, true}, {updateReasonKey, std::int64_t{2}}});
    events[2]->postValidUpdateFound();
    ASSERT_TRUE(peers::runEventsUntil([&] {
        return controllers[1]->state() == DirectAppUpdateController::State::upToDate &&
               controllers[2]->state() == DirectAppUpdateController::State::updateAvailable;
    }));
    save(shown(*window), "updates-row.png");
}

TEST(SettingsWidgetsXvfb, TheMemoryResetControlAndItsConfirmation) {
    auto window = paneWindow(520, 300);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    core::AnimationCharacter ivy;
    ivy.id = "ivy";
    ivy.title = "Ivy";
    auto memory = MemoryConnectorViewModel::make(std::make_shared<core::CharacterController>(ivy, core::CharacterController::Dependency{}));
    static bool confirming = false;
    auto* control = new MemoryResetControl(uic::Binding<bool>::over(confirming), "Ivy", memory);
    auto* card = new SettingsCard;
    card->addRow(new SettingsRow(new SettingsRowLabel("person.fill", settingsText("settings__pane__companion")), control));
    column->addWidget(card);
    column->addStretch(1);
    save(shown(*window), "memory-reset.png");

    control->resetButton()->click();
    QMessageBox* box = control->dialog()->box();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return box->isVisible() && box->windowHandle() && box->windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    save(ui::testsupport::grabWindow(*box), "memory-reset-dialog.png");
    box->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(confirming);
}

}  // namespace
