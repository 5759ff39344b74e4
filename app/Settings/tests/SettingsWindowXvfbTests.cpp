// The developer explorers, the developer pane, the sidebar footer and the
// whole settings window on the shared Xvfb, kept as pictures in
// test-output/settings.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ConcurrencyKit/Clock.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Config/AppConfig.h"
#include "Core/Config/AppConfigOverrideStore.h"
#include "Core/Config/InfoPlist.h"
#include "LoginItems/LoginItems.h"
#include "RemoteConfig/OverrideProviding.h"
#include "RemoteConfig/RemoteConfig.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "RemoteConfigUI/RemoteConfigExplorer.h"
#include "Settings/SettingsSurface.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/tests/SettingsXvfbTestSupport.h"
#include "Settings/widgets/DeveloperPane.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "Settings/widgets/SettingsSidebarFooter.h"
#include "Settings/widgets/SettingsWindow.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/widgets/AppWindowsWidgets.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/support/TemporaryFolder.h"

namespace {
namespace windowxvfb {

using namespace lumora;
using namespace lumora::settings;
namespace ck = lumora::concurrencykit;
namespace rc = lumora::remoteconfig;

using widgettest::save;
using widgettest::shown;
// The tests build bare widgets and add them to a layout on the window made here. Qt then makes the
// window their parent, so they are deleted with it, and raw pointers such as `view` must not be
// used after the window has gone.
const auto darkWindow = widgettest::paneWindow;

// Sends a press and a release straight to the target, so neither the X server nor Qt's search for
// the widget under the pointer takes part. For a widget of 400 by 50 the point is 200, 25.
// sendEvent returns after the handlers have run, so a caller can check the result at once.
void click(QWidget* target) {
    const QPointF inside(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, target->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The last button argument is the state after the event. It is Left for the press and empty
    // for the release, as Qt reports it for a real click.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, target->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// The settings state over a temporary defaults file, with the remote
// configuration on a test source whose developer overrides stand in for remote values.
struct WindowFixture : ::testing::Test {
    // Declared first because the defaults below are opened inside its path. Members are destroyed
    // in reverse order, so the folder also outlives them.
    testsupport::TemporaryFolder folder{"lumora-settings-window"};
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeFileUserDefaults("lumora", folder.path());
    std::shared_ptr<rc::testsupport::TestRemoteSource> remote = std::make_shared<rc::testsupport::TestRemoteSource>();
    // Time on this clock moves only through advance(), so the two seconds of a copy badge pass
    // without a real wait.
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    // Read through a lambda at each query, so a test can turn the running model into that of a
    // release build by changing this field.
    bool devBuild = true;
    std::shared_ptr<SettingsViewModel> model;

    // RemoteConfig is shared by the whole process, so what an earlier test left is cleared before
    // it is configured again. It gets its own in-memory defaults, which keeps its data out of
    // `defaults`, where the user defaults test counts the rows exactly.
    WindowFixture() {
        rc::RemoteConfig::resetForTesting();
        rc::RemoteConfig::configure(remote, platform::makeInMemoryUserDefaults());
        SettingsViewModel::Environment environment;
        environment.loginItems = std::make_shared<platform::InMemoryLoginItems>();
        environment.defaults = defaults;
        // The lambda holds a bare pointer to the fixture, so the model must not ask it after the
        // fixture has gone. The destructor lets go of the model first.
        environment.isDevBuild = [this] { return devBuild; };
        core::AppConfig config;
        // These two values and the user id below come back in the footer test as "Version 1.4
        // (52)" and "uID: user-7f3a". A change here must be made there too.
        config.buildVersion = "1.4";
        config.buildNumber = "52";
        model = SettingsViewModel::make(config, nullptr, "user-7f3a", {}, std::move(environment));
    }
    // The order matters: the model is released, work still queued gets 50 ms of the event loop,
    // and only then is the shared configuration reset. With the reset first, that late work could
    // meet an unconfigured RemoteConfig.
    ~WindowFixture() override {
        model.reset();
        // The condition is never true, so the call runs the loop for the whole time given instead
        // of stopping early.
        peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        rc::RemoteConfig::resetForTesting();
    }
    // Sets a developer override, not a value in `remote`. Widgets pick the change up through the
    // event loop, so callers wait with runEventsUntil before they check. Without a payload the
    // flag is just on or off.
    void override(const std::string& name, bool enabled, std::optional<std::string_view> payload = std::nullopt) {
        rc::RemoteConfig::overrides()->setOverride(rc::testsupport::raw(enabled, std::nullopt, payload), name);
    }
    // Time on the badge's clock, with the main loop run before and after.
    void advance(std::chrono::milliseconds by) {
        // A click may only have queued the work that starts its wait on the clock. This run lets
        // it begin, otherwise the time would move before anybody was waiting for it.
        peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(20));
        clock->advance(by);
        // Work woken by the new time gets its turn here, so a badge that is due has a chance to
        // hide before the caller looks.
        peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(20));
    }
};

// Goes through JSON text, so the tests use the real parser. value() unwraps the result, so the
// object passed in has to be one that parses.
core::InfoPlist plist(const nlohmann::json& object) { return core::InfoPlist::parse(object.dump()).value(); }

TEST_F(WindowFixture, TheConfigurationOverrideExplorer) {
    // Four keys go in and three rows come out, because ENV_ID is not among the listed keys. The
    // rows used below are API_URL at 0 and AUTH_CALLBACK_SCHEME at 1.
    auto store = std::make_shared<core::AppConfigOverrideStore>(
        defaults, plist({{"API_URL", "https://api.example.org"},
                         {"AUTH_CALLBACK_SCHEME", "lumora-dev"},
                         {"WEB_SOCKET_URL", "wss://realtime.example.org/v1/socket/with/a/long/path"},
                         {"ENV_ID", "dev"}}));
    auto window = darkWindow(520, 360);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(24, 24, 24, 24);
    auto* view = new AppConfigOverrideExplorerView(store);
    column->addWidget(view);
    ASSERT_EQ(view->rows().size(), 3u);
    // Separators stand between rows, so the first row has none and the second carries the one
    // above it.
    EXPECT_FALSE(view->rows()[0]->hasSeparator());
    EXPECT_TRUE(view->rows()[1]->hasSeparator());
    EXPECT_FALSE(view->resetAllButton()->isEnabled());
    shown(*window);

    // An address typed with spaces is stored trimmed and the field follows.
    AppConfigOverrideRowView* api = view->rows()[0];
    api->field()->setText(QStringLiteral("  http://localhost:8080 "));
    // setText alone commits nothing. Emitting the signal by hand stands in for the Return key and
    // needs no keyboard focus, and the row answers before the next line runs.
    api->field()->returnPressed();
    EXPECT_EQ(api->field()->text(), QStringLiteral("http://localhost:8080"));
    EXPECT_EQ(api->badge()->text(), QStringLiteral("Edited"));
    EXPECT_FALSE(api->resetButton()->isHidden());
    // A text without a scheme goes back to the value.
    api->field()->setText(QStringLiteral("localhost"));
    api->field()->returnPressed();
    EXPECT_EQ(api->field()->text(), QStringLiteral("http://localhost:8080"));
    // Spaces around another key's unchanged value: stored as typed, the field keeps them.
    AppConfigOverrideRowView* scheme = view->rows()[1];
    scheme->field()->setText(QStringLiteral("lumora-dev "));
    scheme->field()->returnPressed();
    EXPECT_EQ(scheme->field()->text(), QStringLiteral("lumora-dev "));
    // Only the address was trimmed. Here "lumora-dev " with its trailing space differs from the
    // default "lumora-dev", so it counts as an edit.
    EXPECT_EQ(scheme->badge()->text(), QStringLiteral("Edited"));
    EXPECT_TRUE(view->resetAllButton()->isEnabled());
    save(shown(*window), "override-explorer.png");

    // Resets this key alone. The override of the scheme is still stored, which is why the button
    // for all of them has something left to clear below.
    api->resetButton()->click();
    EXPECT_EQ(api->field()->text(), QStringLiteral("https://api.example.org"));
    EXPECT_EQ(api->badge()->text(), QStringLiteral("Default"));
    EXPECT_TRUE(api->resetButton()->isHidden());
    view->resetAllButton()->click();
    EXPECT_FALSE(store->hasOverrides());
    EXPECT_FALSE(view->resetAllButton()->isEnabled());

    // No listed key: the note instead of the rows.
    auto empty = darkWindow(520, 200);
    auto* emptyColumn = new QVBoxLayout(empty.get());
    auto* none = new AppConfigOverrideExplorerView(std::make_shared<core::AppConfigOverrideStore>(defaults, plist({{"ENV_ID", "x"}})));
    emptyColumn->addWidget(none);
    shown(*empty);
    // isVisible() is true only when the parents are shown as well, so the window has to be shown
    // before this check.
    EXPECT_TRUE(none->emptyText()->isVisible());
}

TEST_F(WindowFixture, TheConfigurationOverrideExplorerMasksSecretsUntilRevealed) {
    // Opened before the store and the view are made, so that lines they log while being built are
    // captured too. The loop at the end of the test searches them.
    fernhollowlogger::testing::ScopedCapturingLog log;
    const std::string secret = "lumora-development-installed-app-secret";
    auto store = std::make_shared<core::AppConfigOverrideStore>(
        defaults, plist({{"GOOGLE_CLIENT_SECRET", secret},
                         {"GOOGLE_TOKEN_URL", "http://127.0.0.1:8790/token"},
                         {"PRODUCT_ANALYTICS_TOKEN", "t1"}}));
    auto window = darkWindow(520, 300);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(24, 24, 24, 24);
    auto* view = new AppConfigOverrideExplorerView(store);
    column->addWidget(view);
    ASSERT_EQ(view->rows().size(), 3u);
    AppConfigOverrideRowView* clientSecret = view->rows()[0];
    AppConfigOverrideRowView* tokenURL = view->rows()[1];
    AppConfigOverrideRowView* token = view->rows()[2];
    const QString dots = QString::fromUtf8(maskedConfigValue.data(), static_cast<qsizetype>(maskedConfigValue.size()));

    // Both secrets show the same dots, whatever their length; the address is plain.
    EXPECT_EQ(clientSecret->field()->text(), dots);
    EXPECT_EQ(token->field()->text(), dots);
    EXPECT_TRUE(clientSecret->isMasked());
    EXPECT_TRUE(clientSecret->field()->isReadOnly());
    EXPECT_EQ(tokenURL->field()->text(), QStringLiteral("http://127.0.0.1:8790/token"));
    // A plain row has no reveal button at all, so revealButton() can be null and has to be checked
    // before use on a row of unknown kind.
    EXPECT_EQ(tokenURL->revealButton(), nullptr);
    ASSERT_NE(clientSecret->revealButton(), nullptr);
    EXPECT_EQ(clientSecret->revealButton()->accessibleName(), QStringLiteral("Show value"));
    save(shown(*window), "override-explorer-masked.png");

    // Return in a masked field stores nothing (not the dots).
    clientSecret->field()->returnPressed();
    EXPECT_FALSE(store->hasOverrides());

    // Revealed: the value, editable; a commit is stored and the field stays revealed.
    clientSecret->revealButton()->click();
    EXPECT_FALSE(clientSecret->isMasked());
    EXPECT_EQ(clientSecret->field()->text(), QString::fromStdString(secret));
    EXPECT_FALSE(clientSecret->field()->isReadOnly());
    EXPECT_EQ(clientSecret->revealButton()->accessibleName(), QStringLiteral("Hide value"));
    EXPECT_TRUE(clientSecret->revealButton()->isSlashed());
    EXPECT_EQ(token->field()->text(), dots);  // one row at a time
    clientSecret->field()->setText(QStringLiteral("rotated-secret"));
    clientSecret->field()->returnPressed();
    // The store receives the typed text, and the row goes on showing it. A commit must not mask
    // the field again while somebody is working in it.
    EXPECT_EQ(store->override("GOOGLE_CLIENT_SECRET"), "rotated-secret");
    EXPECT_EQ(clientSecret->field()->text(), QStringLiteral("rotated-secret"));
    EXPECT_EQ(clientSecret->badge()->text(), QStringLiteral("Edited"));
    save(shown(*window), "override-explorer-revealed.png");

    // Hidden again: the dots, and an edit not returned is dropped.
    clientSecret->field()->setText(QStringLiteral("half-typed"));
    // Hiding replaces the text with the dots without committing it. The store still holds
    // "rotated-secret" from the last Return, not "half-typed".
    clientSecret->revealButton()->click();
    EXPECT_EQ(clientSecret->field()->text(), dots);
    EXPECT_EQ(store->override("GOOGLE_CLIENT_SECRET"), "rotated-secret");
    // A reset while masked keeps the dots.
    clientSecret->resetButton()->click();
    // The visible text cannot tell whether the reset worked, since the dots look the same before
    // and after. The store, the badge and the reveal that follows show it.
    EXPECT_FALSE(store->hasOverrides());
    EXPECT_EQ(clientSecret->field()->text(), dots);
    EXPECT_EQ(clientSecret->badge()->text(), QStringLiteral("Default"));
    clientSecret->revealButton()->click();
    EXPECT_EQ(clientSecret->field()->text(), QString::fromStdString(secret));
    // Closing the window masks it again for the next showing.
    window->hide();
    EXPECT_TRUE(clientSecret->isMasked());
    EXPECT_FALSE(clientSecret->revealButton()->isChecked());
    shown(*window);
    EXPECT_EQ(clientSecret->field()->text(), dots);

    // Covers both the default secret and the one typed in, over everything logged since the start
    // of the test. The streamed line tells which message leaked.
    for (const std::string& line : log->lines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find("rotated-secret"), std::string::npos) << line;
    }
}

TEST_F(WindowFixture, TheUserDefaultsExplorer) {
    // Bytes, a string, a bool and an array, so that several kinds of value are turned into text.
    // They are saved before the view is made because it reads the defaults when it loads and does
    // not follow later changes.
    defaults->set("appConfig.overrides.v1", platform::DefaultsData{'{', '}'});
    defaults->set("LumoraDesktop.WindowState", "compact");
    defaults->set("onboarding.completed", true);
    defaults->set("recentCharacters",
                  platform::DefaultsArray{"character-with-a-long-identifier-0001", "character-with-a-long-identifier-0002",
                                          "character-with-a-long-identifier-0003", "character-with-a-long-identifier-0004",
                                          "character-with-a-long-identifier-0005", "character-with-a-long-identifier-0006"});
    auto window = darkWindow(520, 480);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(24, 24, 24, 24);
    auto* view = new UserDefaultsExplorerView(defaults);
    column->addWidget(view);
    const QImage shot = shown(*window);
    save(shot, "user-defaults-explorer.png");

    ASSERT_EQ(view->rows().size(), 4u);
    // The order is by character code, so the capital L comes before the small a.
    // "recentCharacters" is therefore last, and the checks on row 3 depend on that.
    EXPECT_EQ(view->rows()[0].key, QStringLiteral("LumoraDesktop.WindowState"));
    EXPECT_EQ(view->rows()[1].key, QStringLiteral("appConfig.overrides.v1"));
    EXPECT_EQ(view->rows()[0].reset->accessibleName(), QStringLiteral("Reset LumoraDesktop.WindowState"));
    // The long list shows two lines at most, the second one cut.
    const QString recent = view->rows()[3].value->text();
    // One line break means two lines. The six long identifiers need more room than that, so the
    // text has to end in the ellipsis character.
    EXPECT_EQ(recent.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(recent.endsWith(QChar(0x2026))) << recent.toStdString();

    // Matches "LumoraDesktop.WindowState" in spite of the capitals. The next search, for that
    // key's value "compact", finds nothing, so the search looks at keys and not at values.
    view->searchField()->setText(QStringLiteral("WINDOW"));
    ASSERT_EQ(view->rows().size(), 1u);
    view->searchField()->setText(QStringLiteral("compact"));  // only in a value
    EXPECT_TRUE(view->rows().empty());
    peers::runEventsUntil([&] { return view->emptyText()->isVisible(); });
    EXPECT_TRUE(view->emptyText()->isVisible());
    view->searchField()->clear();
    ASSERT_EQ(view->rows().size(), 4u);

    // Resetting the last row removes it after the reload, and the key from the file.
    view->rows()[3].reset->click();
    ASSERT_EQ(view->rows().size(), 3u);
    // A second defaults object over the same folder reads the file anew. Asking `defaults` itself
    // would not show whether the removal reached the disk.
    EXPECT_FALSE(platform::makeFileUserDefaults("lumora", folder.path())->contains("recentCharacters"));
    // Values saved meanwhile show after Refresh.
    defaults->set("zzz.new", 1);
    // Still three rows although the same defaults object already holds the new key: the view shows
    // what it last loaded.
    EXPECT_EQ(view->rows().size(), 3u);
    view->refreshButton()->click();
    EXPECT_EQ(view->rows().size(), 4u);
}

TEST_F(WindowFixture, TheDeveloperPaneNavigatesItsPages) {
    model->setSelection(SettingsCategory::developer);
    auto window = darkWindow(520, 520);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(24, 24, 24, 24);
    auto* pane = new DeveloperPane(model, defaults);
    column->addWidget(pane);
    column->addStretch(1);
    save(shown(*window), "developer-pane.png");
    EXPECT_TRUE(pane->tracking().isVisible());
    ASSERT_EQ(pane->navRows().size(), 3u);
    EXPECT_EQ(pane->navRows()[1]->title(), QStringLiteral("Environments"));

    // A click anywhere on the card opens the page, the empty middle included.
    click(pane->navRows()[1]);
    EXPECT_EQ(model->developerRoute(), DeveloperRoute::environments);
    ASSERT_NE(pane->backButton(), nullptr);
    save(shown(*window), "developer-environments.png");
    pane->backButton()->click();
    EXPECT_EQ(model->developerRoute(), DeveloperRoute::root);

    // Set on the model instead of by a click. The pane follows the route wherever the change comes
    // from, and page() then returns the new page.
    model->setDeveloperRoute(DeveloperRoute::userDefaults);
    EXPECT_NE(pane->page()->findChild<QPushButton*>(), nullptr);
    save(shown(*window), "developer-user-defaults.png");

    // Two flags in the remote source give the two rows awaited below. The explorer fills itself
    // through the event loop, hence the wait before the picture is taken.
    remote->set("settings-share", rc::testsupport::raw(true));
    remote->set("discord-community", rc::testsupport::raw(true, std::nullopt, R"({"url":"https://chat.example.org"})"));
    model->setDeveloperRoute(DeveloperRoute::remoteConfig);
    auto* explorer = pane->page()->findChild<remoteconfigui::RemoteConfigExplorer*>();
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return explorer->rowViews().size() == 2u; }));
    save(shown(*window), "developer-remote-config.png");
    // This page brings its own back button, taken from the explorer and not from the pane. It has
    // to lead to the same change of route in the model.
    ASSERT_NE(explorer->backButton(), nullptr);
    explorer->backButton()->click();
    EXPECT_EQ(model->developerRoute(), DeveloperRoute::root);
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    window->hide();
    EXPECT_FALSE(pane->tracking().isVisible());
}

TEST_F(WindowFixture, TheFooterFollowsItsFlagsAndCopiesTheDebugText) {
    auto window = darkWindow(200, 200);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(12, 24, 12, 12);
    column->addStretch(1);
    // The opener is null because none of the actions pressed in this test opens a link. The test
    // clock has to be passed in here, or advance() would not move the badges.
    auto* footer = new SettingsSidebarFooter(model, {.opener = nullptr, .clock = clock});
    column->addWidget(footer);
    const QImage defaultShot = shown(*window);
    save(defaultShot, "footer.png");
    ASSERT_EQ(footer->actions().size(), 3u);
    EXPECT_EQ(footer->actions()[0]->icon(), QStringLiteral("square.and.arrow.up"));
    EXPECT_EQ(footer->actions()[2]->icon(), QStringLiteral("envelope"));

    // The copied text is exactly the debug text, read back from the clipboard.
    SettingsDebugInfoRow* debug = footer->debugRow();
    debug->click();
    // The text is awaited because the copy need not be on the clipboard when click() returns.
    EXPECT_TRUE(peers::runEventsUntil([] { return QApplication::clipboard()->text() == "Version 1.4 (52)\nuID: user-7f3a"; }));
    // Plain text is the only format offered, so a paste into a rich text field brings no styling
    // along.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_TRUE(debug->badgeLabel()->isVisible());
    save(shown(*window), "footer-copied.png");
    // The second click comes 1500 ms after the first and starts the two seconds anew. After a
    // further 1999 ms, 3499 ms from the first click, the badge is still there; the last
    // millisecond makes it 2000 from the second click and hides it.
    advance(std::chrono::milliseconds(1500));
    debug->click();
    advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(debug->badgeLabel()->isVisible());
    advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(peers::runEventsUntil([&] { return !debug->badgeLabel()->isVisible(); }));

    // Share copies the store page's link and says so over the share control,
    // not at the debug row; for two seconds.
    QAbstractButton* share = footer->actions()[0];
    share->click();
    EXPECT_TRUE(peers::runEventsUntil([] { return QApplication::clipboard()->text().startsWith("http"); }));
    QLabel* shared = footer->shareBadgeLabel();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->isVisible());
    EXPECT_EQ(shared->text(), rowkit::text("settings__debug_info__copied"));
    // Both boxes are mapped to the window, so they can be compared whatever the parents of the two
    // widgets are. QRect::bottom() is top + height - 1: a badge at 100 with a height of 20 ends at
    // 119.
    const QRect control(share->mapTo(window.get(), QPoint()), share->size());
    const QRect badge(shared->mapTo(window.get(), QPoint()), shared->size());
    EXPECT_LE(badge.bottom(), control.top()) << "above the control";
    // One pixel is allowed because the centre of an even width is rounded to a whole pixel.
    EXPECT_LE(std::abs(badge.center().x() - control.center().x()), 1) << "centred on it";
    EXPECT_TRUE(window->rect().contains(badge)) << "not cut off";
    EXPECT_FALSE(debug->badgeLabel()->isVisible());
    save(shown(*window), "footer-shared.png");
    advance(std::chrono::duration_cast<std::chrono::milliseconds>(CopyBadge::shownFor));
    EXPECT_TRUE(peers::runEventsUntil([&] { return !shared->isVisible(); }));

    // Share was on without any value being set, so it takes an explicit "off" to remove it. The
    // star then moves up to index 0.
    override("settings-share", false);
    ASSERT_TRUE(peers::runEventsUntil([&] { return footer->actions().size() == 2u; }));
    EXPECT_EQ(footer->actions()[0]->icon(), QStringLiteral("star"));
    // The community action needs the flag and an address from the payload. It goes between the
    // star and the envelope, at index 1.
    override("discord-community", true, R"({"url":"https://chat.example.org/invite"})");
    ASSERT_TRUE(peers::runEventsUntil([&] { return footer->actions().size() == 3u; }));
    EXPECT_EQ(footer->actions()[1]->icon(), QStringLiteral("discord"));
    save(shown(*window), "footer-community.png");
    // Review is off, and the community flag is on but its address is http and not https, so that
    // action goes as well. Only support is left, and the footer then shows one full row in place
    // of the action list, which becomes empty.
    override("settings-review", false);
    override("discord-community", true, R"({"url":"http://chat.example.org/invite"})");
    ASSERT_TRUE(peers::runEventsUntil([&] { return footer->contactSupportRow() != nullptr; }));
    EXPECT_TRUE(footer->actions().empty());
    save(shown(*window), "footer-collapsed.png");
}

TEST_F(WindowFixture, TheSettingsWindow) {
    // The address is longer than the 200 pixel sidebar can show, which the check for the ellipsis
    // further down depends on.
    model->setCurrentUserStore(core::CurrentUserStore::make(
        nullptr, core::CurrentUser{"user-7f3a", "ada.lovelace.with.a.long.address@example.com", std::nullopt}, {}));
    auto window = darkWindow(720, 534);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new SettingsView(SettingsPaneContext{model, nullptr, nullptr, nullptr},
                                  SettingsViewOptions{.panes = {}, .footer = {.opener = nullptr, .clock = clock}, .defaults = defaults});
    layout->addWidget(view);
    EXPECT_EQ(view->minimumSize(), QSize(720, 534));
    ASSERT_EQ(view->categoryRows().size(), 3u);
    QImage shot = shown(*window);
    // The highlight of the selected row fades in. The picture is taken again at full opacity,
    // since the brightness checks below would otherwise measure a half-faded capsule.
    ASSERT_TRUE(peers::runEventsUntil([&] { return view->categoryRows()[0].second->selectionOpacity() >= 1.0; }));
    shot = shown(*window);
    save(shot, "settings-window.png");

    // Regions: the sidebar is 200 wide and lighter than the detail column;
    // the selected row's capsule is lighter than the sidebar around it; the
    // detail title is there.
    EXPECT_EQ(view->sidebar()->width(), 200);
    EXPECT_EQ(view->sidebar()->mapTo(window.get(), QPoint(0, 0)).x(), 0);
    const int y = window->height() / 2;
    // x = 100 is the middle of the sidebar and x = 400 lies well inside the detail column. Both
    // are taken at half the window's height.
    EXPECT_GT(qGray(shot.pixel(100, y)), qGray(shot.pixel(400, y)));
    SettingsSidebarRow* selected = view->categoryRows()[0].second;
    // 12 pixels in from the row's right edge, away from the title text. The pixel to compare with
    // lies in the same column, more than 30 pixels below the row, and the capsule must be lighter
    // by more than 3 grey levels.
    const QPoint capsule = selected->mapTo(window.get(), QPoint(selected->width() - 12, selected->height() / 2));
    EXPECT_GT(qGray(shot.pixel(capsule)), qGray(shot.pixel(capsule.x(), capsule.y() + selected->height() + 30)) + 3);
    EXPECT_EQ(view->title()->text().toStdString(), title(SettingsCategory::preferences));
    const QRect titleBox(view->title()->mapTo(window.get(), QPoint(0, 0)), view->title()->size());
    EXPECT_GE(titleBox.left(), 200 + 24);
    // Looks along the middle line of the title for one light pixel within its first 60. This shows
    // that the text was really painted, which the label's text() alone cannot tell.
    bool inked = false;
    for (int x = titleBox.left(); x < titleBox.left() + 60 && !inked; ++x)
        inked = qGray(shot.pixel(x, titleBox.center().y())) > 180;
    EXPECT_TRUE(inked);
    EXPECT_FALSE(view->accountHeader()->shownEmail().isEmpty());
    EXPECT_TRUE(view->accountHeader()->shownEmail().endsWith(QChar(0x2026)));

    // The title rule.
    view->categoryRows()[2].second->click();
    EXPECT_EQ(view->title()->text(), QStringLiteral("Developer"));
    model->setDeveloperRoute(DeveloperRoute::environments);
    EXPECT_EQ(view->title()->text(), QStringLiteral("Environments"));
    save(shown(*window), "settings-window-environments.png");
    // The route stays at environments while another category is selected, and the title then comes
    // from the category. Going back to developer below shows "Environments" again for that reason.
    model->setSelection(SettingsCategory::companion);
    EXPECT_EQ(view->title()->text().toStdString(), title(SettingsCategory::companion));

    // A release build lists two rows; a selection without a row highlights none.
    devBuild = false;
    model->setSelection(SettingsCategory::developer);
    ASSERT_EQ(view->categoryRows().size(), 2u);
    EXPECT_FALSE(view->categoryRows()[0].second->isSelected());
    EXPECT_FALSE(view->categoryRows()[1].second->isSelected());
    EXPECT_EQ(view->title()->text(), QStringLiteral("Environments"));

    // The character-load alert follows its flag.
    model->setCharacterLoadFailureAlertPresented(true);
    ASSERT_NE(view->characterLoadFailureAlert()->box(), nullptr);
    ASSERT_TRUE(peers::runEventsUntil([&] { return view->characterLoadFailureAlert()->box()->isVisible(); }));
    // Closing works both ways: the model's flag opened the box, and its cancel button has to clear
    // the flag, or the model would still count the alert as presented.
    view->characterLoadFailureAlert()->box()->findChild<QPushButton*>("cancel")->click();
    EXPECT_FALSE(model->isCharacterLoadFailureAlertPresented());

    // Log out without a coordinator does nothing.
    view->accountHeader()->logOut();
}

// With the real pointer, as a person clicks: the sidebar's rows, the account
// menu and the footer take the clicks that reach them through the X server.
TEST_F(WindowFixture, ThePointerReachesTheSidebarRowsTheAccountMenuAndTheFooter) {
    model->setCurrentUserStore(core::CurrentUserStore::make(nullptr, core::CurrentUser{"user-7f3a", "ada@example.com", std::nullopt}, {}));
    auto window = darkWindow(720, 600);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new SettingsView(SettingsPaneContext{model, nullptr, nullptr, nullptr},
                                  SettingsViewOptions{.panes = {}, .footer = {.opener = nullptr, .clock = clock}, .defaults = defaults});
    layout->addWidget(view);
    // Placed before the pointer is used. At 40, 40 and 720 by 600 the window reaches to 760, 640,
    // so the screen must be at least that large for the footer at the bottom to be clicked.
    window->move(40, 40);
    shown(*window);
    // Connects to the display named in DISPLAY, so the clicks go to the X server that shows the
    // window.
    peers::TestDesktop desktop(qEnvironmentVariable("DISPLAY").toStdString());
    // Unlike click() above, this goes through the server, so the widget on top at that point gets
    // the event. It arrives later, which is why the checks wait in runEventsUntil. Qt's global
    // point is used as a screen pixel, which holds at a scale of 1.
    const auto clickAt = [&](QWidget* target, QPoint inside) {
        const QPoint global = target->mapToGlobal(inside);
        desktop.movePointer(global.x(), global.y());
        desktop.pressButton();
        desktop.releaseButton();
    };
    const auto clickMiddle = [&](QWidget* target) { clickAt(target, target->rect().center()); };

    ASSERT_EQ(view->categoryRows().size(), 3u);
    // The title of a row, then the icon of another.
    SettingsSidebarRow* companion = view->categoryRows()[1].second;
    clickMiddle(companion);
    EXPECT_TRUE(peers::runEventsUntil([&] { return model->selection() == SettingsCategory::companion; }));
    EXPECT_TRUE(peers::runEventsUntil([&] { return view->title()->text().toStdString() == title(SettingsCategory::companion); }));
    SettingsSidebarRow* developer = view->categoryRows()[2].second;
    clickAt(developer, QPoint(24, developer->height() / 2));
    EXPECT_TRUE(peers::runEventsUntil([&] { return model->selection() == SettingsCategory::developer; }));
    // The pane is replaced as a consequence of the selection, so it is awaited separately and read
    // again from the view.
    EXPECT_TRUE(peers::runEventsUntil([&] { return dynamic_cast<DeveloperPane*>(view->pane()) != nullptr; }));
    save(shown(*window), "settings-clicked-developer.png");

    // The account header opens its menu.
    clickMiddle(view->accountHeader());
    EXPECT_TRUE(peers::runEventsUntil([&] { return view->accountHeader()->menu()->isVisible(); }));
    // An open popup menu grabs the pointer, and the next click would merely close it instead of
    // reaching the footer.
    view->accountHeader()->menu()->hide();

    // The footer: share copies the store page's link, the debug row the version text.
    QApplication::clipboard()->clear();
    ASSERT_FALSE(view->footer()->actions().empty());
    clickMiddle(view->footer()->actions()[0]);
    EXPECT_TRUE(peers::runEventsUntil([] { return QApplication::clipboard()->text().startsWith("http"); }));
    clickMiddle(view->footer()->debugRow());
    EXPECT_TRUE(peers::runEventsUntil([&] { return QApplication::clipboard()->text().toStdString() == model->debugInfoText(); }));
}

TEST_F(WindowFixture, EachShowingReportsTheScreenAndRefreshesTheUserWhenThereIsAStore) {
    SettingsViewOptions options{.panes = {}, .footer = {.opener = nullptr, .clock = clock}, .defaults = defaults};
    {
        // Not signed in: nothing to refresh.
        SettingsWindowContent content(SettingsPaneContext{model, nullptr, nullptr, nullptr}, options);
        content.resize(720, 534);
        shown(content);
        ASSERT_NE(content.screen(), nullptr);
        EXPECT_EQ(content.tracking()->screen().rawValue, "settings");
        EXPECT_TRUE(content.tracking()->isVisible());
        // Without a user store on the model no task is started, so the optional stays empty and
        // has to be checked before it is used.
        EXPECT_FALSE(content.refreshTask().has_value());
        content.hide();
        EXPECT_FALSE(content.tracking()->isVisible());
    }
    // Set on the model before the second content is made and shown. The first content has been
    // destroyed with its block by then and takes no part.
    model->setCurrentUserStore(core::CurrentUserStore::make(nullptr, core::CurrentUser{"user-7f3a", "ada@example.com", std::nullopt}, {}));
    SettingsWindowContent content(SettingsPaneContext{model, nullptr, nullptr, nullptr}, options);
    content.resize(720, 534);
    shown(content);
    ASSERT_TRUE(content.refreshTask().has_value());
    // The store was made with null as its first argument, and the refresh still has to come to an
    // end.
    EXPECT_TRUE(peers::runEventsUntil([&] { return content.refreshTask()->isDone(); }));
    // Showing again refreshes again.
    content.hide();
    shown(content);
    ASSERT_TRUE(content.refreshTask().has_value());
    EXPECT_TRUE(peers::runEventsUntil([&] { return content.refreshTask()->isDone(); }));
    EXPECT_TRUE(content.tracking()->isVisible());
}

TEST_F(WindowFixture, TheSceneWithoutACoordinatorShowsOnlyTheBackground) {
    auto surface = SettingsSurface::make(nullptr, {}, {});
    // Two ways to have no coordinator: a surface that is already gone, and a live one made without
    // it. `surface` has to stay alive through the loop, or both rounds would test the first case.
    for (const std::weak_ptr<SettingsSurface>& each : {std::weak_ptr<SettingsSurface>(), std::weak_ptr<SettingsSurface>(surface)}) {
        // settingsScene returns a function that makes the window, and it is called at once.
        // `opened` owns the result, so the raw pointers taken from it below are good only while it
        // lives.
        auto opened = settingsScene(QStringLiteral("Settings"), each)();
        auto* window = dynamic_cast<windowmanagement::QtAppWindow*>(opened.get());
        ASSERT_NE(window, nullptr);
        QWidget* widget = window->widget();
        EXPECT_EQ(widget->objectName(), QStringLiteral("settings"));
        EXPECT_EQ(widget->windowTitle(), QStringLiteral("Settings"));
        EXPECT_EQ(widget->size(), QSize(720, 600));
        auto* content = widget->findChild<SettingsWindowContent*>();
        ASSERT_NE(content, nullptr);
        // Not Qt's idea of a screen: even a hidden widget belongs to a display. Null here means
        // that no settings content was built.
        EXPECT_EQ(content->screen(), nullptr);
        const QImage shot = shown(*widget);
        // 360, 300 is the middle of the 720 by 600 window. The colour must match exactly, so
        // anything drawn over the background at that point would fail the test.
        EXPECT_EQ(QColor(shot.pixel(360, 300)), ui::qColor(ui::Color::Background::base));
        window->close();
    }
}

}  // namespace windowxvfb
}  // namespace
