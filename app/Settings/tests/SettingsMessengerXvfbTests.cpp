// The companion's messenger row over the backend peer's messenger endpoints
// (through the real link service and REST client): its control in each
// state, a pending link given up, the chat opened only while linked, the unlink behind its
// confirmation, a refused link raising the alert once, and the pictures in
// test-output/settings.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Backend/APIClient.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Core/Messenger/TelegramLinkService.h"
#include "Core/tests/TelegramLinkFakes.h"
#include "HTTPSession/HTTPSession.h"
#include "Core/Characters/CharacterService.h"
#include "Core/Characters/CharacterStore.h"
#include "Core/Characters/ThemeSettings.h"
#include "LoginItems/LoginItems.h"
#include "Settings/MemoryConnectorViewModel.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/widgets/CompanionPane.h"
#include "UserDefaults/UserDefaults.h"
#include "Settings/SettingsStrings.h"
#include "Settings/widgets/MemoryResetControl.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "Settings/widgets/TelegramConnectorView.h"
#include "UI/Palette.h"
#include "UI/Telegram/TelegramViews.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/StatusViews.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"

namespace {

using namespace lumora;
using namespace lumora::settings;
using core::TelegramConnectionState;

// Expected words come from the same table as the row's, so a change of wording does not break the
// tests.
QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

// Holds the peer, a started link service and a window with one empty card; show() adds the model
// and the row. The peer is declared first, so it is destroyed last and outlives the API client and
// the service that talk to it.
class MessengerRow : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer starts with no bots, so the first status answer settles the row at
        // NotConnected. It has to be in place before the service starts.
        peer.setFixture("telegram-status", R"({"bots": []})");
        auto client = std::make_shared<core::APIClient>(peer.baseURL(), platform::HTTPSession::make());
        api = client->authorize({peer.issueToken(), "user-ada", std::nullopt}, {});
        // Links are recorded in place of being opened, and the test calls tick() itself, so a
        // pending link moves on when the test says so.
        service = core::TelegramLinkService::make({.api = api, .opener = opener, .scheduler = scheduler});
        // As a session does: the service follows the scheduler's ticks.
        run(service->start());
        // Fills the window with the app's base colour, so the pictures show the card on that
        // ground and not on the default palette.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, ui::qColor(ui::Color::Background::base));
        window.setPalette(palette);
        window.resize(460, 110);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        card = new SettingsCard;
        column->addWidget(card);
        column->addStretch(1);
    }
    // The row goes before the model it follows, and the service stops last. TheCompanionPane never
    // sets row, and deleting null does nothing.
    void TearDown() override {
        delete row;
        model.reset();
        run(service->stop());
    }
    // The task advances on the main executor, so the Qt event loop has to be pumped until it is
    // done. On a timeout the ASSERT returns from this helper alone: the test is marked failed, but
    // its caller carries on.
    void run(concurrencykit::Task<void> task) {
        auto handle = concurrencykit::spawn(concurrencykit::mainExecutor(), std::move(task), {.name = "test"});
        ASSERT_TRUE(peers::runEventsUntil([&] { return handle.isDone(); }));
    }
    // The title goes both into the character behind the model and to the row itself, so the two
    // agree.
    void show(std::string title = "Ivy") {
        core::AnimationCharacter ivy;
        ivy.id = "char-ivy";
        ivy.title = title;
        model = std::make_shared<core::TelegramConnectionViewModel>(
            ivy, service, core::TelegramConnectionAnalytics(nullptr, analytics::AnalyticsInteractionSource::settings));
        row = new TelegramConnectorView(title, ivy.id, model);
        card->addRow(row);
        window.show();
        // windowHandle() is null until the native window exists, hence the test before
        // isExposed(). Later visibility checks and grabs need a window that is really on the X
        // server.
        ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }
    // Waits up to 20 seconds for the model to hold the given state. This suits states that last;
    // one that is passed through quickly could be missed, so Disconnecting is caught by an
    // observer instead.
    template <class State>
    bool reaches() {
        return peers::runEventsUntil([&] { return std::holds_alternative<State>(model->state().value); }, std::chrono::seconds(20));
    }
    // The condition is never true, so this simply handles events for 200 ms and lets layout and
    // painting finish before the grab.
    void shot(const QString& name) {
        peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
        ui::testsupport::saveShotIn("SETTINGS_OUTPUT", ui::testsupport::grabWindow(window), name);
    }
    // Any DELETE in the peer's log counts, whatever its path, so a false answer also says that
    // nothing else was deleted.
    bool unlinkRequested() const {
        for (const auto& request : peer.requests()) {
            if (request.method == "DELETE") return true;
        }
        return false;
    }

    peers::BackendPeer peer;
    std::shared_ptr<core::AuthorizedAPI> api;
    std::shared_ptr<core::telegramtesting::RecordingOpener> opener = std::make_shared<core::telegramtesting::RecordingOpener>();
    std::shared_ptr<core::telegramtesting::RecordingScheduler> scheduler =
        std::make_shared<core::telegramtesting::RecordingScheduler>();
    std::shared_ptr<core::TelegramLinkService> service;
    std::shared_ptr<core::TelegramConnectionViewModel> model;
    // The window owns the card, since adding it to the layout makes it a child. The row inside is
    // deleted earlier, in TearDown.
    QWidget window;
    SettingsCard* card = nullptr;
    TelegramConnectorView* row = nullptr;
};

// One walk through the whole cycle, as each state is reached from the one before. The recorded
// links are a running count: 1 after the first Connect, 2 after the second, 3 once the connected
// row opens the chat.
TEST_F(MessengerRow, LinkingPendingConnectedAndUnlinking) {
    show();
    EXPECT_TRUE(row->isObserving());
    ASSERT_TRUE(reaches<TelegramConnectionState::NotConnected>());
    EXPECT_EQ(row->subtitle()->text().toStdString(), settings__telegram__subtitle("Ivy").resolved());
    EXPECT_TRUE(row->connectButton()->isVisible());
    EXPECT_EQ(row->connectButton()->height(), 36);
    EXPECT_FALSE(row->disconnectButton()->isVisible());
    EXPECT_FALSE(row->spinner()->isVisible());
    row->identity()->click();  // no chat to open yet
    shot("messenger-not-connected.png");

    // Linking: the bot's page opens and the row waits with a spinner, no button.
    row->connectButton()->click();
    ASSERT_TRUE(reaches<TelegramConnectionState::Pending>());
    EXPECT_TRUE(row->spinner()->isVisible());
    EXPECT_EQ(row->spinner()->parentWidget()->height(), 28);
    EXPECT_FALSE(row->connectButton()->isVisible());
    EXPECT_FALSE(row->disconnectButton()->isVisible());
    // The page may open a little after the state has turned to Pending, so the link is waited for
    // separately.
    ASSERT_TRUE(peers::runEventsUntil([&] { return opener->links().size() == 1; }));
    EXPECT_TRUE(row->cancelButton()->isVisible());
    EXPECT_EQ(row->cancelButton()->text(), text("settings__dialog__cancel"));
    shot("messenger-pending.png");

    // A link that does not complete can be given up: Connect again, no alert.
    row->cancelButton()->click();
    // Giving up takes effect without a tick of the scheduler.
    ASSERT_TRUE(reaches<TelegramConnectionState::NotConnected>());
    EXPECT_TRUE(row->connectButton()->isVisible());
    EXPECT_FALSE(row->spinner()->isVisible());
    EXPECT_FALSE(row->cancelButton()->isVisible());
    // Null means that no alert is up: a link given up by the user does not count as a failure.
    EXPECT_EQ(row->errorAlert(), nullptr);
    row->connectButton()->click();
    ASSERT_TRUE(reaches<TelegramConnectionState::Pending>());
    ASSERT_TRUE(peers::runEventsUntil([&] { return opener->links().size() == 2; }));

    // The bot is active on the peer from here on, but the service learns of it when it asks again,
    // which the tick below sets off. Without the tick the row would stay Pending.
    peer.activateTelegramBot("char-ivy");
    scheduler->tick();
    ASSERT_TRUE(reaches<TelegramConnectionState::Connected>());
    EXPECT_TRUE(row->disconnectButton()->isVisible());
    EXPECT_EQ(row->disconnectButton()->height(), 36);
    EXPECT_FALSE(row->spinner()->isVisible());
    shot("messenger-connected.png");
    row->identity()->click();  // now the whole block opens the chat
    ASSERT_TRUE(peers::runEventsUntil([&] { return opener->links().size() == 3; }));

    // Cancelling the confirmation keeps the link.
    row->disconnectButton()->click();
    QMessageBox* box = row->disconnectConfirmation()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), text("settings__telegram__disconnect_confirm_title"));
    EXPECT_EQ(box->findChild<QPushButton*>("confirm")->text(), text("settings__telegram__disconnect"));
    box->findChild<QPushButton*>("cancel")->click();
    // Leaves 100 ms for an unwanted unlink to show itself before the two checks that nothing
    // happened.
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(std::holds_alternative<TelegramConnectionState::Connected>(model->state().value));
    EXPECT_FALSE(unlinkRequested());

    // Confirming unlinks behind a spinner.
    bool spinnerWhileUnlinking = false;
    // Disconnecting may last no longer than one request, so the widgets are looked at during the
    // change itself. The flag starts false and is set in that state alone, so it also proves that
    // the state was passed through.
    const auto token = model->stateObservers().add([&] {
        if (std::holds_alternative<TelegramConnectionState::Disconnecting>(model->state().value)) {
            // isVisibleTo(row) asks about the widgets within the row and leaves the window's own
            // visibility out of it.
            spinnerWhileUnlinking = row->spinner()->isVisibleTo(row) && !row->disconnectButton()->isVisibleTo(row) &&
                                    !row->connectButton()->isVisibleTo(row) && !row->cancelButton()->isVisibleTo(row);
        }
    });
    row->disconnectButton()->click();
    row->disconnectConfirmation()->box()->findChild<QPushButton*>("confirm")->click();
    ASSERT_TRUE(reaches<TelegramConnectionState::NotConnected>());
    // The observer writes to a local of this test, so it must not outlive it.
    model->stateObservers().remove(token);
    EXPECT_TRUE(spinnerWhileUnlinking);
    EXPECT_TRUE(unlinkRequested());
    EXPECT_TRUE(row->connectButton()->isVisible());

    // Off screen the row stops following the link.
    window.hide();
    EXPECT_FALSE(row->isObserving());
}

// A link the backend refuses (a server error, a refused session, an answer
// that is not JSON) shows the link-error alert once; closing it lowers the
// flag and leaves the row as it was, ready to try again.
TEST_F(MessengerRow, ARefusedLinkShowsTheAlertOnceAndClosingItLowersTheFlag) {
    // Markup in a name has to appear as typed. With the plain text format the tags are shown as
    // characters, where Qt's automatic detection could turn the name bold.
    show("<b>Ivy</b>");
    EXPECT_EQ(row->subtitle()->textFormat(), Qt::PlainText);
    ASSERT_TRUE(reaches<TelegramConnectionState::NotConnected>());
    // The refusals run one after another on the same row, so each later round also shows that the
    // alert before it left nothing behind.
    for (const auto& each : peers::refusedAnswers()) {
        SCOPED_TRACE(each.name);
        // Fails one request, and only on the path that starts a link, so the service's other
        // requests are answered as usual.
        peer.failNext(each.failure, 1, "api/agentic-chats/telegram/managed-bots/init");
        row->connectButton()->click();
        // Waits for the alert to exist and then for it to be visible, as the two need not happen
        // in the same turn of the event loop.
        ASSERT_TRUE(peers::runEventsUntil([&] { return row->errorAlert() != nullptr; }));
        QMessageBox* alert = row->errorAlert();
        ASSERT_TRUE(peers::runEventsUntil([&] { return alert->isVisible(); }));
        EXPECT_EQ(alert->text().toStdString(), ui::TelegramStrings::errorTitle().resolved());
        EXPECT_EQ(alert->informativeText().toStdString(), ui::TelegramStrings::errorMessage().resolved());
        // Besides the painting, this gives a second alert time to appear, which the count of
        // message boxes below would catch.
        peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
        ui::testsupport::saveShotIn("SETTINGS_OUTPUT", ui::testsupport::grabWindow(*alert), "messenger-link-failed.png");
        EXPECT_EQ(row->findChildren<QMessageBox*>().size(), 1);
        EXPECT_EQ(alert->buttons().size(), 1);
        alert->buttons().front()->click();
        // The row lets go of its alert once it is closed, so the local pointer is not used after
        // this.
        ASSERT_TRUE(peers::runEventsUntil([&] { return row->errorAlert() == nullptr; }));
        EXPECT_FALSE(model->showConnectError());
        EXPECT_TRUE(std::holds_alternative<TelegramConnectionState::NotConnected>(model->state().value));
        EXPECT_TRUE(row->connectButton()->isVisible());
    }
}

// The whole companion pane: the character row, the seasonal banner and the
// connectors with the messenger row following the peer.
TEST_F(MessengerRow, TheCompanionPane) {
    auto defaults = platform::makeInMemoryUserDefaults();
    auto store = std::make_shared<core::CharacterStore>(core::Assets{}, defaults);
    core::AnimationCharacter ivy;
    ivy.id = "char-ivy";
    ivy.title = "Ivy";
    ivy.theme = core::CharacterTheme{};
    core::AnimationCharacter wren;
    wren.id = "char-wren";
    wren.title = "Wren";
    store->setCharacters({ivy, wren});
    store->setSelectedCharacter(ivy);
    auto themes = std::make_shared<core::ThemeSettings>(store, defaults);
    SettingsViewModel::Environment environment;
    // Login items are kept in memory, so the test leaves those of the machine alone.
    environment.loginItems = std::make_shared<platform::InMemoryLoginItems>();
    auto viewModel = SettingsViewModel::make(core::AppConfig{}, nullptr, "user-ada", {}, std::move(environment));
    // Kept in the fixture's field so that TearDown drops it before it stops the service.
    model = std::make_shared<core::TelegramConnectionViewModel>(
        ivy, service, core::TelegramConnectionAnalytics(nullptr, analytics::AnalyticsInteractionSource::settings));
    // Set before the pane is built and taken back after it is deleted, so the pane has them for
    // its whole life.
    viewModel->setDependencies(SettingsViewModel::Dependencies{
        ivy, store, model,
        MemoryConnectorViewModel::make(std::make_shared<core::CharacterController>(ivy, core::CharacterController::Dependency{}))});

    // A window of its own, wider than the fixture's, which stays unshown in this test. It borrows
    // the palette so that the picture has the same background.
    QWidget page;
    page.setAutoFillBackground(true);
    page.setPalette(window.palette());
    page.resize(520, 330);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    auto* pane = new CompanionPane(themes, viewModel);
    column->addWidget(pane);
    page.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    ASSERT_NE(pane->messengerRow(), nullptr);
    // With no bots on the peer, a visible Connect button is the sign that the status answer has
    // reached the row.
    ASSERT_TRUE(peers::runEventsUntil([&] { return pane->messengerRow()->connectButton()->isVisible(); }));
    ASSERT_NE(pane->themeBanner(), nullptr);
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    ui::testsupport::saveShotIn("SETTINGS_OUTPUT", ui::testsupport::grabWindow(page), "companion-pane.png");
    EXPECT_EQ(pane->characterRow()->menu()->text(), QStringLiteral("Ivy"));
    // The pane goes first, while what it shows is still there. Clearing the dependencies then
    // releases the view model's hold on the messenger model before TearDown stops the service.
    delete pane;
    viewModel->setDependencies(std::nullopt);
}

}  // namespace
