#pragma once

// The signed-in user's account record for the screens of one session,
// refreshed from the backend on request; a refresh that shows a changed
// e-mail address tells the owner. Main thread only; one refresh at a time.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "CoreBase/CurrentUser.h"

namespace lumora::core {

class AuthorizedAPI;

class CurrentUserStore : public std::enable_shared_from_this<CurrentUserStore> {
    struct Private {};

public:
    using EmailUpdated = std::function<void(std::optional<std::string> email)>;

    // Without `api` the store never refreshes.
    static std::shared_ptr<CurrentUserStore> make(std::shared_ptr<AuthorizedAPI> api, std::optional<CurrentUser> seed,
                                                  EmailUpdated onEmailUpdated);
    CurrentUserStore(Private, std::shared_ptr<AuthorizedAPI> api, std::optional<CurrentUser> seed,
                     EmailUpdated onEmailUpdated);

    const std::optional<CurrentUser>& user() const noexcept { return user_; }
    void setUser(std::optional<CurrentUser> user);
    bool isRefreshing() const noexcept { return isRefreshing_; }

    // Returns at once while a refresh runs. A failed fetch reaches the caller
    // and changes nothing.
    concurrencykit::Task<void> refresh();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    static concurrencykit::Task<void> run(std::shared_ptr<CurrentUserStore> self);

    std::optional<CurrentUser> user_;
    std::shared_ptr<AuthorizedAPI> api_;
    EmailUpdated onEmailUpdated_;
    bool isRefreshing_ = false;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
