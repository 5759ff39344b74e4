/*
 * Keeps the session state shown to the user in step with the secure store. The public operations
 * go through enqueue, which chains each one behind lastOperation_ on the main executor, and state
 * changes go through assign, which counts them and notifies observers. start leads to resolve, at
 * once or after a wait for the foreground, while signIn and updateEmail share save. Two tasks run
 * outside the chain, the foreground wait and the late session read; the first re-enters through
 * enqueue, the second checks the assignment count before it changes anything.
 */
#include "Core/Account/RootViewModel.h"

#include <exception>
#include <utility>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/App/AppLifecycleMonitor.h"
#include "Core/Account/CredentialStore.h"

namespace lumora::core {

using concurrencykit::Task;
using concurrencykit::TaskHandle;

namespace {

// Whether `task` ends within `wait` on the current task's clock; it runs on either way.
template <class T>
Task<bool> endsWithin(TaskHandle<T> task, concurrencykit::Clock::Duration wait) {
    // Two spawned tasks race to resume one continuation, and the first decides the answer: true
    // from the task that awaits the work, false from the timer.
    TaskHandle<void> timer;
    const bool ended = co_await concurrencykit::withContinuation<bool>([&](concurrencykit::Continuation<bool> done) {
        // The handles are passed as arguments, not captured. A coroutine's parameters are copied
        // into its frame, but captures stay in the lambda object, a temporary that is gone before
        // the coroutine finishes.
        concurrencykit::spawn(
            concurrencykit::mainExecutor(),
            [](TaskHandle<T> task, concurrencykit::Continuation<bool> done) -> Task<void> {
                try {
                    co_await task.value();
                } catch (...) {
                    // Ended all the same; its waiter hears how.
                }
                done.resume(true);
            }(task, done),
            {.name = "root.await-keyring"});
        timer = concurrencykit::spawn(
            concurrencykit::mainExecutor(),
            [](concurrencykit::Continuation<bool> done, concurrencykit::Clock::Duration wait) -> Task<void> {
                co_await concurrencykit::sleepFor(wait);
                done.resume(false);
            }(done, wait),
            {.name = "root.keyring-wait"});
    });
    // If the work ended first the timer is still sleeping, and this spares it the rest of the
    // wait.
    timer.cancel();
    co_return ended;
}

}  // namespace

std::shared_ptr<RootViewModel> RootViewModel::make(std::shared_ptr<AppLifecycleMonitor> lifecycle,
                                                   std::shared_ptr<SecureStore> store) {
    // enqueue calls shared_from_this, which needs an object owned by a shared_ptr; the Private tag
    // steers construction through here to ensure that.
    return std::make_shared<RootViewModel>(Private{}, std::move(lifecycle), std::move(store));
}

RootViewModel::RootViewModel(Private, std::shared_ptr<AppLifecycleMonitor> lifecycle, std::shared_ptr<SecureStore> store)
    : store_(std::move(store)), lifecycle_(std::move(lifecycle)) {
    concurrencykit::assertMainThread();
}

void RootViewModel::assign(State state) {
    // Counted even when the state stays equal. After a slow start shows loggedOut, a logOut
    // assigns loggedOut again, and only the count tells the late read that it must not sign the
    // user back in.
    ++assignments_;
    // Compared before the move below empties the argument, and notified after it, so observers
    // calling state() see the new value.
    const bool changed = state != state_;
    state_ = std::move(state);
    if (changed) observers_.notify();
}

void RootViewModel::setPendingResolution(TaskHandle<void> task) {
    // Silent only when an empty handle replaces an empty one. Replacing one running wait with
    // another still notifies.
    const bool changed = task.valid() != pendingResolution_.valid() || task.valid();
    pendingResolution_ = std::move(task);
    if (changed) observers_.notify();
}

Task<void> RootViewModel::enqueue(Operation operation) {
    // operation is a parameter so that the function object, and whatever it captured, lives in
    // this frame until its task has finished. updateEmail's coroutine reads its captured email
    // that way.
    auto run = [](TaskHandle<void> previous, std::shared_ptr<RootViewModel> self, Operation operation) -> Task<void> {
        if (previous.valid()) {
            try {
                co_await previous.value();
            } catch (...) {
                // Its caller hears of it; the queue goes on.
            }
        }
        co_await operation(std::move(self));
    };
    TaskHandle<void> handle = concurrencykit::spawn(concurrencykit::mainExecutor(),
                                                    run(lastOperation_, shared_from_this(), std::move(operation)),
                                                    {.name = "root.session"});
    // Must be set before another enqueue can run, or two operations would wait on the same
    // predecessor and overlap. The main-thread rule makes this hold without a lock.
    lastOperation_ = handle;
    return handle.value();
}

Task<void> RootViewModel::resolve(std::shared_ptr<RootViewModel> self) {
    // Reached with a valid handle when the foreground wait has just queued this call, or when a
    // later start overtakes that wait. Clearing it turns hasPendingResolution false.
    if (self->pendingResolution_.valid()) {
        self->pendingResolution_.cancel();
        self->setPendingResolution({});
    }
    const std::shared_ptr<SecureStore> store = self->store_;
    TaskHandle<std::optional<api::SessionCredentials>> reading =
        concurrencykit::spawn(concurrencykit::mainExecutor(), store->credentials(), {.name = "root.read-session"});
    // The wait is bounded because this operation holds the queue: a signIn enqueued behind it is
    // delayed by the read for about kStoredSessionWait at most.
    if (co_await endsWithin(reading, kStoredSessionWait)) {
        std::optional<api::SessionCredentials> stored = co_await reading.value();
        self->assign(stored ? State::loggedIn(std::move(*stored)) : State::loggedOut());
        co_return;
    }
    // The keyring is slow: the person sees the welcome at once, and is signed
    // in when it answers unless they signed in or out themselves meanwhile.
    self->assign(State::loggedOut());
    // Holds the model weakly, so a keyring that takes long to answer does not keep it alive.
    auto late = [](std::weak_ptr<RootViewModel> weak, TaskHandle<std::optional<api::SessionCredentials>> reading,
                   std::uint64_t shown) -> Task<void> {
        std::optional<api::SessionCredentials> stored = co_await reading.value();
        const auto self = weak.lock();
        if (!self || !stored || self->assignments_ != shown) co_return;
        self->assign(State::loggedIn(std::move(*stored)));
    };
    // The count is taken after the assign above. If that assign made it 1, a sign-in makes it 2,
    // and the late session is dropped because 2 differs from 1. The task is spawned outside the
    // queue so that later operations need not wait for the keyring.
    concurrencykit::spawn(concurrencykit::mainExecutor(), late(self, std::move(reading), self->assignments_),
                          {.name = "root.late-session"});
}

Task<void> RootViewModel::start() {
    return enqueue([](std::shared_ptr<RootViewModel> self) -> Task<void> {
        // Read when the operation's turn comes, not when start is called. Every state other than
        // background resolves at once.
        if (self->lifecycle_->state() != AppState::background) {
            co_await resolve(self);
            co_return;
        }
        auto wait = [](std::weak_ptr<RootViewModel> weak, concurrencykit::AsyncStream<AppState> events) -> Task<void> {
            while (const std::optional<AppState> next = co_await events.next()) {
                if (*next != AppState::foreground) continue;
                if (const auto self = weak.lock()) {
                    // Queued behind whatever was asked before the foreground came.
                    auto ignored = self->enqueue([](std::shared_ptr<RootViewModel> self) { return resolve(self); });
                }
                co_return;
            }
        };
        // The operation ends as soon as the wait is spawned, so a sign-in can run while the
        // application is still in the background.
        self->setPendingResolution(concurrencykit::spawn(concurrencykit::mainExecutor(),
                                                         wait(self, self->lifecycle_->events()),
                                                         {.name = "root.await-foreground"}));
    });
}

Task<void> RootViewModel::save(std::shared_ptr<RootViewModel> self, api::SessionCredentials credentials) {
    // Shown before the keyring is asked: a slow keyring must not keep the person waiting.
    self->assign(State::loggedIn(credentials));
    // If the write throws, the state stays loggedIn and the exception reaches the caller through
    // the enqueued task.
    co_await self->store_->saveCredentials(std::move(credentials));
}

Task<void> RootViewModel::signIn(api::SessionCredentials credentials) {
    return enqueue([credentials = std::move(credentials)](std::shared_ptr<RootViewModel> self) {
        return save(std::move(self), credentials);
    });
}

Task<void> RootViewModel::updateEmail(std::optional<std::string> email) {
    return enqueue([email = std::move(email)](std::shared_ptr<RootViewModel> self) -> Task<void> {
        // Checked inside the operation, so an updateEmail called right after signIn sees the
        // session that signIn put in place. An empty optional differs from a stored address and
        // clears it.
        if (self->state_.kind != State::Kind::loggedIn || !self->state_.credentials) co_return;
        if (self->state_.credentials->email == email) co_return;
        api::SessionCredentials updated = *self->state_.credentials;
        updated.email = email;
        co_await save(self, std::move(updated));
    });
}

Task<void> RootViewModel::logOut() {
    return enqueue([](std::shared_ptr<RootViewModel> self) -> Task<void> {
        const std::shared_ptr<SecureStore> store = self->store_;
        // The opposite order to save: the store is emptied first, so if reset throws, the user is
        // still shown as signed in.
        co_await store->reset();
        self->assign(State::loggedOut());
    });
}

}  // namespace lumora::core
