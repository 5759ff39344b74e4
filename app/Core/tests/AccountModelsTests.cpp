// The main-thread models of the account area, on a manual main executor.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/AppLaunchLink.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Account/CredentialStore.h"
#include "Core/Config/InfoPlist.h"
#include "Core/Account/RootViewModel.h"
#include "Core/App/Router.h"
#include "Core/Settings/SettingsViewModel.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "MainThreadTest.h"
#include "SecureStore/SecureStore.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

using api::SessionCredentials;
using concurrencykit::Task;
using concurrencykit::TaskHandle;
using fernhollowlogger::LogLevel;

using testing::MainThreadTest;

// ---- lifecycle

class AppLifecycleMonitorTest : public MainThreadTest {
protected:
    fernhollowlogger::testing::ScopedCapturingLog log;

    // Taking the lines also removes them from the log, so each call returns what was logged since
    // the previous one.
    std::vector<std::string> lines() { return log->take("app-lifecycle", LogLevel::info); }
};

TEST_F(AppLifecycleMonitorTest, StartPublishesForegroundOnceAndExtensionsChangeNothingVisible) {
    auto monitor = AppLifecycleMonitor::make();
    // The stream is opened before start, so the first foreground is among its events.
    auto events = monitor->events();
    EXPECT_EQ(monitor->state(), AppState::background);
    monitor->start();
    EXPECT_EQ(monitor->state(), AppState::foreground);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "[lifecycle] recompute systemState=foreground extendedServices=0 -> foreground "
                           "(current=background)"});
    // A second start must do nothing: the one line counted here is the recompute of the extension
    // request or start, never a repeat.
    monitor->start();
    EXPECT_EQ(lines().size(), 1u);

    concurrencykit::Token token = monitor->requestBackgroundExtension("upload");
    // The recompute is logged before the token line, but already counts the new token. State and
    // system state are both foreground, so nothing changes for observers.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "[lifecycle] recompute systemState=foreground extendedServices=1 -> foreground "
                           "(current=foreground)",
                           "[lifecycle] +token(upload) -> extendedServices=1"}));
    // A token may be released on any thread, while the monitor's state belongs to the main one.
    // The join makes sure the release has happened before the main executor runs its queued work;
    // the count is read after that.
    std::thread([&] { token.release(); }).join();
    main->runUntilIdle();
    EXPECT_EQ(monitor->extendedServices(), 0u);
    const auto released = lines();
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[1], "[lifecycle] -token(upload) -> extendedServices=0");

    // Exactly one event so far: the foreground of `start`.
    monitor.reset();
    // Destroying the monitor ends the stream, but an event already queued is still delivered
    // first. Without that end the second next would have nothing to return and would block the
    // test.
    EXPECT_EQ(concurrencykit::runBlocking(events.next()), AppState::foreground);
    EXPECT_EQ(concurrencykit::runBlocking(events.next()), std::nullopt);
}

TEST_F(AppLifecycleMonitorTest, ASystemBackgroundShowsUnlessAnExtensionHoldsTheForeground) {
    auto monitor = AppLifecycleMonitor::make();
    monitor->start();
    // Opened after start this time, so the first foreground is not part of the events compared at
    // the end.
    auto events = monitor->events();
    monitor->systemStateChanged(AppState::background);
    EXPECT_EQ(monitor->state(), AppState::background);
    monitor->systemStateChanged(AppState::foreground);
    concurrencykit::Token token = monitor->requestBackgroundExtension("call");
    // With the token held, the system's background recomputes to foreground, which is no change
    // and therefore no event. The background shows once the token is gone and the main executor
    // has run.
    monitor->systemStateChanged(AppState::background);
    EXPECT_EQ(monitor->state(), AppState::foreground);
    token.release();
    main->runUntilIdle();
    EXPECT_EQ(monitor->state(), AppState::background);

    monitor.reset();
    std::vector<AppState> seen;
    while (auto state = concurrencykit::runBlocking(events.next())) seen.push_back(*state);
    // Three events for four changes of input after the subscription: the background during the
    // call is missing, and the last one comes from the token's release.
    EXPECT_EQ(seen, (std::vector{AppState::background, AppState::foreground, AppState::background}));
}

TEST_F(AppLifecycleMonitorTest, ATokenOutlivingItsMonitorDoesNothing) {
    auto monitor = AppLifecycleMonitor::make();
    monitor->start();
    concurrencykit::Token token = monitor->requestBackgroundExtension("late");
    monitor.reset();
    // Assigning an empty token lets go of the held one after its monitor has been destroyed, so
    // the release must not depend on the monitor still being there.
    token = concurrencykit::Token();
    EXPECT_FALSE(token.isHeld());
    main->runUntilIdle();
    lines();
    EXPECT_TRUE(lines().empty());
}

// ---- root state

const SessionCredentials ada{"token-ada", "user-1", std::string("ada@example.test")};

// Several root models can be made over the same store, which acts like launching the app again
// with the data left from before. The store is built from the two members above it, and members
// are initialised in the order they are declared, so it must stay below them.
class RootViewModelTest : public MainThreadTest {
protected:
    std::shared_ptr<platform::UserDefaults> defaults = platform::makeInMemoryUserDefaults();
    std::shared_ptr<platform::InMemorySecureStore> keychain = platform::makeInMemorySecureStore();
    std::shared_ptr<CredentialStore> store = std::make_shared<CredentialStore>(defaults, keychain);
    std::shared_ptr<AppLifecycleMonitor> lifecycle = AppLifecycleMonitor::make();
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();

    // The observer keeps the plain pointer, so the counter must live as long as the root can
    // notify.
    std::shared_ptr<RootViewModel> makeRoot(int* notifications = nullptr) {
        auto root = RootViewModel::make(lifecycle, store);
        if (notifications) root->addObserver([notifications] { ++*notifications; });
        return root;
    }
    // Reads through the store and not the root, so a test can tell what was saved apart from what
    // is shown.
    std::optional<SessionCredentials> stored() { return run(store->credentials()); }
    // Starts `root` inside a task on the test clock, so its waits follow that clock.
    TaskHandle<void> startOnTheClock(const std::shared_ptr<RootViewModel>& root) {
        // The root is passed as a parameter, not captured: the coroutine keeps its parameters in
        // its own frame, while captures live in the lambda object, which is gone at the end of
        // this statement even though the task is still waiting.
        auto starting = concurrencykit::spawn(
            main, [](std::shared_ptr<RootViewModel> root) -> Task<void> { co_await root->start(); }(root),
            {.name = "start", .clock = clock});
        // Runs the task up to its first real wait, so that a later advance of the clock finds a
        // waiter.
        main->runUntilIdle();
        return starting;
    }
};

TEST_F(RootViewModelTest, StartInTheForegroundResolvesBeforeItEnds) {
    lifecycle->start();
    // Nothing is stored yet, so the result is signed out, and it is already there when start
    // returns.
    auto empty = makeRoot();
    run(empty->start());
    EXPECT_EQ(empty->state(), RootViewModel::State::loggedOut());

    run(store->saveCredentials(ada));
    auto signedIn = makeRoot();
    run(signedIn->start());
    EXPECT_EQ(signedIn->state(), RootViewModel::State::loggedIn(ada));

    // Stored data that no longer decodes reads as signed out, until the next sign-in replaces it.
    const std::string junk = "{not json";
    // Written straight to the secure store, since the credential store would save nothing but
    // well-formed data.
    run(keychain->write({CredentialStore::sessionCredentialsKey, ""}, platform::SecretData(junk.begin(), junk.end())));
    auto unreadable = makeRoot();
    run(unreadable->start());
    EXPECT_EQ(unreadable->state(), RootViewModel::State::loggedOut());
    run(unreadable->signIn(ada));
    EXPECT_EQ(stored(), ada);
}

// In the background start returns early and leaves the state at launching, with the stored session
// still to be resolved. The first foreground then finishes that work without a second call to
// start.
TEST_F(RootViewModelTest, StartInTheBackgroundWaitsForTheFirstForeground) {
    run(store->saveCredentials(ada));
    auto root = makeRoot();
    run(root->start());
    EXPECT_EQ(root->state(), RootViewModel::State::launching());
    EXPECT_TRUE(root->hasPendingResolution());
    lifecycle->start();
    main->runUntilIdle();
    EXPECT_EQ(root->state(), RootViewModel::State::loggedIn(ada));
    EXPECT_FALSE(root->hasPendingResolution());
}

TEST_F(RootViewModelTest, AStreamEndingBeforeTheForegroundLeavesItLaunching) {
    auto root = makeRoot();
    run(root->start());
    // Gives up the monitor before any foreground was published. The end of its event stream must
    // not be taken for a foreground, which would resolve to signed out.
    lifecycle.reset();
    main->runUntilIdle();
    EXPECT_EQ(root->state(), RootViewModel::State::launching());
}

TEST_F(RootViewModelTest, ASignInWhileAResolutionWaitsIsNotOverwritten) {
    auto root = makeRoot();
    run(root->start());
    const SessionCredentials grace{"token-grace", "user-2", std::nullopt};
    // The foreground arrives and the sign-in follows before either has run.
    lifecycle->start();
    // Nothing is stored before this sign-in, so a resolution that applied its result afterwards
    // would show signed out and undo it. Both pieces of work are queued before the executor runs,
    // which makes them meet.
    auto signingIn = concurrencykit::spawn(main, root->signIn(grace));
    main->runUntilIdle();
    EXPECT_EQ(root->state(), RootViewModel::State::loggedIn(grace));
    EXPECT_EQ(stored(), grace);
}

TEST_F(RootViewModelTest, ASlowKeyringShowsSignedOutAfterTheWaitAndSignsInWhenItAnswers) {
    lifecycle->start();
    // Saved before the answers are held back, because the save itself waits for the keyring.
    run(store->saveCredentials(ada));
    keychain->holdAnswers(true);
    auto root = makeRoot();
    auto starting = startOnTheClock(root);
    EXPECT_EQ(root->state(), RootViewModel::State::launching());
    // One millisecond short of the limit start must still be waiting; the next one completes the
    // wait exactly, and start ends as signed out although the read has not been answered.
    clock->advance(RootViewModel::kStoredSessionWait - std::chrono::milliseconds(1));
    main->runUntilIdle();
    EXPECT_FALSE(starting.isDone());
    clock->advance(std::chrono::milliseconds(1));
    main->runUntilIdle();
    ASSERT_TRUE(starting.isDone());
    EXPECT_EQ(root->state(), RootViewModel::State::loggedOut());

    // The read was not abandoned when the wait ran out: its late answer still turns signed out
    // into signed in.
    keychain->holdAnswers(false);
    main->runUntilIdle();
    EXPECT_EQ(root->state(), RootViewModel::State::loggedIn(ada));
}

TEST_F(RootViewModelTest, ASignInShowsAtOnceWhileTheKeyringIsSlowAndALateStoredSessionDoesNotUndoIt) {
    lifecycle->start();
    run(store->saveCredentials(ada));
    keychain->holdAnswers(true);
    auto root = makeRoot();
    auto starting = startOnTheClock(root);
    clock->advance(RootViewModel::kStoredSessionWait);
    main->runUntilIdle();
    ASSERT_EQ(root->state(), RootViewModel::State::loggedOut());

    const SessionCredentials grace{"token-grace", "user-2", std::nullopt};
    // Signing in changes the state first and then waits for the write, so the new session shows
    // while the task is unfinished.
    auto signingIn = concurrencykit::spawn(main, root->signIn(grace));
    main->runUntilIdle();
    EXPECT_EQ(root->state(), RootViewModel::State::loggedIn(grace));
    EXPECT_FALSE(signingIn.isDone());

    // The keyring answers the start's read (ada) and then the sign-in's write.
    keychain->holdAnswers(false);
    main->runUntilIdle();
    ASSERT_TRUE(signingIn.isDone());
    EXPECT_EQ(root->state(), RootViewModel::State::loggedIn(grace));
    // The write comes after the read in the queue, so the store ends with grace, matching what is
    // shown. The late answer with ada changes neither.
    EXPECT_EQ(stored(), grace);
}

TEST_F(RootViewModelTest, RepeatedChangesNotifyOnlyWhenTheStateChanges) {
    lifecycle->start();
    int notifications = 0;
    auto root = makeRoot(&notifications);
    run(root->start());
    // Start may notify by itself, so the count is taken afterwards and the steps are measured from
    // there.
    const int afterStart = notifications;

    // The steps build on each other: one root goes through all of them, and each starts from the
    // state the previous one left. Changing their order changes what they test.
    struct Step {
        std::string name;
        std::function<Task<void>(RootViewModel&)> call;
        RootViewModel::State state;
        bool notifies;
        std::optional<SessionCredentials> stored;
    };
    // Same token and user as ada, so clearing the e-mail must change that one value, both in the
    // state and in the store, and keep the session.
    const SessionCredentials noEmail{"token-ada", "user-1", std::nullopt};
    const std::vector<Step> steps = {
        {"update while signed out", [](RootViewModel& r) { return r.updateEmail("x@example.test"); },
         RootViewModel::State::loggedOut(), false, std::nullopt},
        {"log out again", [](RootViewModel& r) { return r.logOut(); }, RootViewModel::State::loggedOut(), false,
         std::nullopt},
        {"sign in", [](RootViewModel& r) { return r.signIn(ada); }, RootViewModel::State::loggedIn(ada), true, ada},
        {"sign in again", [](RootViewModel& r) { return r.signIn(ada); }, RootViewModel::State::loggedIn(ada), false,
         ada},
        {"same e-mail", [](RootViewModel& r) { return r.updateEmail(ada.email); }, RootViewModel::State::loggedIn(ada),
         false, ada},
        {"no e-mail", [](RootViewModel& r) { return r.updateEmail(std::nullopt); },
         RootViewModel::State::loggedIn(noEmail), true, noEmail},
        {"no e-mail again", [](RootViewModel& r) { return r.updateEmail(std::nullopt); },
         RootViewModel::State::loggedIn(noEmail), false, noEmail},
        {"log out", [](RootViewModel& r) { return r.logOut(); }, RootViewModel::State::loggedOut(), true,
         std::nullopt},
    };
    int before = afterStart;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        run(step.call(*root));
        EXPECT_EQ(root->state(), step.state);
        // Compares with the count before the step, so a real change may notify more than once, but
        // a repeated one must not notify at all.
        EXPECT_EQ(notifications > before, step.notifies);
        EXPECT_EQ(stored(), step.stored);
        before = notifications;
    }
}

// ---- settings

AnimationCharacter character(std::string id) {
    // The fields all follow from the id, so two characters made with the same id are equal.
    // Reselecting in the tests below relies on that.
    AnimationCharacter c;
    c.id = id;
    c.assetId = "asset-" + id;
    c.title = id;
    return c;
}

// The callbacks given to the model go through the fixture's members each time they are called, so
// a test can replace resetMemory or deleteAccount after the model has been made.
class SettingsViewModelTest : public MainThreadTest {
protected:
    std::vector<std::string> changed;
    std::vector<AccountAnalytics::SignOutReason> logouts;
    std::function<Task<void>()> resetMemory = [] { return Task<void>(); };
    // Has no default, and calling an empty std::function throws std::bad_function_call, so a test
    // must set it before deleting the account.
    std::function<Task<void>()> deleteAccount;
    bool deletingWhenLoggedOut = false;
    std::shared_ptr<SettingsViewModel> model;

    std::shared_ptr<SettingsViewModel> makeModel() {
        SettingsViewModel::Dependencies dependencies{
            character("A"),
            {character("A"), character("B")},
            [this](AnimationCharacter c) { changed.push_back(c.id); },
            [this] { return resetMemory(); },
            [this] { return deleteAccount(); },
            [this](AccountAnalytics::SignOutReason reason) {
                logouts.push_back(reason);
                // Records the flag at the very moment of the sign-out, as it has changed again by
                // the time the test can look. The pointer check covers a call made before the
                // model is assigned.
                deletingWhenLoggedOut = model && model->isDeletingAccount();
            },
            nullptr,
        };
        model = SettingsViewModel::make("user-1", std::move(dependencies));
        return model;
    }
};

Task<void> succeed() { co_return; }
Task<void> fail() {
    // The co_return below is never reached but makes this function a coroutine. Without it the
    // exception would be thrown by the call itself, instead of inside the task as with a failing
    // backend.
    throw std::runtime_error("backend said no");
    co_return;
}

TEST_F(SettingsViewModelTest, ReselectingTellsTheOwnerButNoObserver) {
    makeModel();
    int notifications = 0;
    model->addObserver([&] { ++notifications; });
    EXPECT_TRUE(changed.empty());
    // Choosing A again still calls the owner's callback, but observers hear nothing because the
    // value is the same. B then reaches both.
    model->setSelectedCharacter(character("A"));
    EXPECT_EQ(notifications, 0);
    model->setSelectedCharacter(character("B"));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(changed, (std::vector<std::string>{"A", "B"}));
}

TEST_F(SettingsViewModelTest, AccountActionsResetTheirFlagsAndSignOutWithTheirReason) {
    makeModel();
    resetMemory = [] { return fail(); };
    // The error must reach the caller, and the flag must be cleared on that path too, or the model
    // would stay busy after a failure.
    EXPECT_THROW(run(model->resetMemory()), std::runtime_error);
    EXPECT_FALSE(model->isResettingMemory());
    resetMemory = [] { return succeed(); };
    run(model->resetMemory());

    deleteAccount = [] { return fail(); };
    EXPECT_THROW(run(model->deleteAccount()), std::runtime_error);
    EXPECT_FALSE(model->isDeletingAccount());
    // A failed deletion must leave the user signed in, so no sign-out reason may have been
    // recorded.
    EXPECT_TRUE(logouts.empty());
    deleteAccount = [] { return succeed(); };
    run(model->deleteAccount());
    EXPECT_EQ(logouts, std::vector{AccountAnalytics::SignOutReason::accountDeleted});
    // The sign-out happens while the deletion still counts as running, and the flag is cleared
    // after it. Clearing it first would show an idle account for a moment.
    EXPECT_TRUE(deletingWhenLoggedOut);
    EXPECT_FALSE(model->isDeletingAccount());

    model->setDeleteAccountAlertPresented(true);
    model->logout();
    EXPECT_EQ(logouts.back(), AccountAnalytics::SignOutReason::settings);
    // Signing out does not close the alert, and the two alerts have separate flags.
    EXPECT_TRUE(model->isDeleteAccountAlertPresented());
    EXPECT_FALSE(model->isResetMemoryAlertPresented());
}

TEST(SettingsAppIcon, TheLastPrimaryIconFileNamesTheIcon) {
    struct Case {
        std::string plist;
        std::optional<std::string> icon;
    };
    // A wrong type at any level gives no icon instead of an error. With ["a",1] the last entry is
    // not text, and the result must not fall back to "a".
    const std::vector<Case> cases = {
        {R"({"CFBundleIcons":{"CFBundlePrimaryIcon":{"CFBundleIconFiles":["a","b"]}}})", "b"},
        {R"({"CFBundleIcons":{"CFBundlePrimaryIcon":{"CFBundleIconFiles":[]}}})", std::nullopt},
        {R"({"CFBundleIcons":{"CFBundlePrimaryIcon":{"CFBundleIconFiles":"a"}}})", std::nullopt},
        {R"({"CFBundleIcons":{"CFBundlePrimaryIcon":{"CFBundleIconFiles":["a",1]}}})", std::nullopt},
        {R"({"CFBundleIcons":{"CFBundlePrimaryIcon":[]}})", std::nullopt},
        {R"({"CFBundleIcons":"icon"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto plist = InfoPlist::parse(c.plist);
        ASSERT_TRUE(plist) << c.plist;
        EXPECT_EQ(SettingsViewModel::appIconName(*plist), c.icon) << c.plist;
    }
    EXPECT_EQ(SettingsViewModel::appIconName(InfoPlist::main()), "lumora");
}

// ---- navigation

TEST(Router, PathsNotifyOnRealChangesAndPushPopAlways) {
    Router<AppRoute> router;
    int notifications = 0;
    router.addObserver([&] { ++notifications; });
    // Popping an already empty path still notifies, unlike setting an equal path further down.
    router.popToRoot();
    EXPECT_TRUE(router.path().empty());
    EXPECT_EQ(notifications, 1);
    router.push(AppRoute::settings);
    router.push(AppRoute::settings);
    // The same route may be on the path twice: pushes are not merged, and each one notifies, which
    // takes the count from 1 to 3.
    EXPECT_EQ(router.path(), (std::vector{AppRoute::settings, AppRoute::settings}));
    EXPECT_EQ(notifications, 3);
    // Setting the path it already has is no change, so the count stays at 3; the different path
    // after it makes 4.
    router.setPath(router.path());
    EXPECT_EQ(notifications, 3);
    router.setPath({AppRoute::telegramConnection});
    EXPECT_EQ(notifications, 4);
}

}  // namespace
}  // namespace lumora::core
