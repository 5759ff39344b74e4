#pragma once

// Whether the user is still being identified, signed out or signed in, for
// the whole application; the only owner of the stored session. The keyring
// answers asynchronously, so `start`, `signIn`, `updateEmail` and `logOut`
// are tasks that run one at a time in call order: a stored-session read begun
// earlier can never overwrite a later sign-in. A keyring that is slow to
// answer holds neither the start nor a sign-in: the start shows signed out
// after kStoredSessionWait and signs in when the stored session arrives (if
// nothing changed meanwhile), and a sign-in shows at once. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "API/SessionCredentials.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::core {

class AppLifecycleMonitor;
class SecureStore;

class RootViewModel : public std::enable_shared_from_this<RootViewModel> {
    struct Private {};

public:
    struct State {
        enum class Kind { launching, loggedIn, loggedOut };
        Kind kind = Kind::launching;
        // Present exactly when signed in.
        std::optional<api::SessionCredentials> credentials;

        static State launching() { return {}; }
        static State loggedIn(api::SessionCredentials credentials) { return {Kind::loggedIn, std::move(credentials)}; }
        static State loggedOut() { return {Kind::loggedOut, std::nullopt}; }

        bool operator==(const State&) const = default;
    };

    // How long the start waits for the keyring before it shows signed out.
    static constexpr std::chrono::milliseconds kStoredSessionWait{1000};

    static std::shared_ptr<RootViewModel> make(std::shared_ptr<AppLifecycleMonitor> lifecycle,
                                               std::shared_ptr<SecureStore> store);
    RootViewModel(Private, std::shared_ptr<AppLifecycleMonitor> lifecycle, std::shared_ptr<SecureStore> store);

    const State& state() const noexcept { return state_; }
    bool hasPendingResolution() const noexcept { return pendingResolution_.valid(); }

    // Reads the stored session now, or once the application is in the foreground.
    concurrencykit::Task<void> start();
    // Switches to `loggedIn` at once, whether or not the keyring then takes
    // the session; a refused write fails the task with CredentialStoreError so
    // the user can be told the session will not survive a restart.
    concurrencykit::Task<void> signIn(api::SessionCredentials credentials);
    // Only while signed in and for a different e-mail; a refused write fails
    // as `signIn` does.
    concurrencykit::Task<void> updateEmail(std::optional<std::string> email);
    concurrencykit::Task<void> logOut();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    using Operation = std::function<concurrencykit::Task<void>(std::shared_ptr<RootViewModel>)>;

    // Runs `operation` after every operation enqueued before it.
    concurrencykit::Task<void> enqueue(Operation operation);
    void assign(State state);
    void setPendingResolution(concurrencykit::TaskHandle<void> task);
    static concurrencykit::Task<void> resolve(std::shared_ptr<RootViewModel> self);
    static concurrencykit::Task<void> save(std::shared_ptr<RootViewModel> self, api::SessionCredentials credentials);

    State state_;
    // Counts every assignment, so a late stored session knows whether anything came after it.
    std::uint64_t assignments_ = 0;
    std::shared_ptr<SecureStore> store_;
    std::shared_ptr<AppLifecycleMonitor> lifecycle_;
    concurrencykit::TaskHandle<void> pendingResolution_;
    concurrencykit::TaskHandle<void> lastOperation_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
