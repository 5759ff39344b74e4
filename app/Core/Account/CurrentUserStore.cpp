/*
 * Holds the current account record and replaces it with the backend's on request. A refresh
 * fetches the record, stops if it equals the held one, and otherwise stores it, notifies observers
 * and then reports an e-mail address that differs.
 */
#include "Core/Account/CurrentUserStore.h"

#include <exception>
#include <utility>

#include "ConcurrencyKit/MainThread.h"
#include "Core/Backend/APIClient.h"

namespace lumora::core {

std::shared_ptr<CurrentUserStore> CurrentUserStore::make(std::shared_ptr<AuthorizedAPI> api,
                                                         std::optional<CurrentUser> seed, EmailUpdated onEmailUpdated) {
    return std::make_shared<CurrentUserStore>(Private{}, std::move(api), std::move(seed), std::move(onEmailUpdated));
}

CurrentUserStore::CurrentUserStore(Private, std::shared_ptr<AuthorizedAPI> api, std::optional<CurrentUser> seed,
                                   EmailUpdated onEmailUpdated)
    : user_(std::move(seed)), api_(std::move(api)), onEmailUpdated_(std::move(onEmailUpdated)) {
    concurrencykit::assertMainThread();
}

void CurrentUserStore::setUser(std::optional<CurrentUser> user) {
    // Compared before the move, since afterwards the old value is gone. Setting an equal record
    // notifies nobody.
    const bool changed = !(user == user_);
    user_ = std::move(user);
    if (changed) observers_.notify();
}

concurrencykit::Task<void> CurrentUserStore::refresh() { return run(shared_from_this()); }

// Static with an owning pointer, so the store stays alive while the fetch is suspended even if its
// owner drops it.
concurrencykit::Task<void> CurrentUserStore::run(std::shared_ptr<CurrentUserStore> self) {
    if (self->isRefreshing_) co_return;
    self->isRefreshing_ = true;
    if (!self->api_) {
        self->isRefreshing_ = false;
        co_return;
    }
    CurrentUser fetched;
    try {
        fetched = co_await self->api_->getCurrentUser();
    } catch (...) {
        self->isRefreshing_ = false;
        throw;
    }
    if (self->user_ && *self->user_ == fetched) {
        self->isRefreshing_ = false;
        co_return;
    }
    // Both addresses are copied before setUser() replaces the old record and empties the fetched
    // one. With no user held and a fetched record without an address, both are empty and the
    // callback is not called.
    const std::optional<std::string> previousEmail = self->user_ ? self->user_->email : std::nullopt;
    const std::optional<std::string> email = fetched.email;
    self->setUser(std::move(fetched));
    if (email != previousEmail && self->onEmailUpdated_) self->onEmailUpdated_(email);
    self->isRefreshing_ = false;
}

}  // namespace lumora::core
