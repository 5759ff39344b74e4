/*
 * Keeps secrets in a map guarded by one mutex, behind the same interface as the keyring store. An
 * operation is a free coroutine that checks the key, waits at a gate which holdAnswers() closes
 * and opens, then locks the mutex and touches the map. The lock is taken after the wait, so a held
 * operation does not keep the mutex from others.
 */
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Continuation.h"

#include "SecureStore/SecureStore.h"

namespace lumora::platform {

using concurrencykit::Task;

namespace {

struct Items {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, SecretData> byKey;
    bool held = false;
    std::vector<concurrencykit::Continuation<void>> waiting;
};

// Completes at once when nothing is held; otherwise parks the continuation for holdAnswers(false).
// The flag is tested and the continuation stored under one lock, so a release cannot slip in
// between and leave the operation parked.
Task<void> answerWhenLetGo(std::shared_ptr<Items> items) {
    co_await concurrencykit::withContinuation<void>([&](concurrencykit::Continuation<void> continuation) {
        std::unique_lock lock(items->mutex);
        if (!items->held) {
            // Resuming may run the operation on, and its next step takes this same mutex, so it is
            // let go first.
            lock.unlock();
            continuation.resume();
            return;
        }
        items->waiting.push_back(std::move(continuation));
    });
}

// Free coroutines holding the items, so a task may outlive the store object.
Task<std::optional<SecretData>> readItem(std::shared_ptr<Items> items, SecureStoreKey key) {
    validateSecureStoreKey(key);
    co_await answerWhenLetGo(items);
    std::lock_guard lock(items->mutex);
    auto found = items->byKey.find(std::pair(key.service, key.account));
    if (found == items->byKey.end()) co_return std::nullopt;
    co_return found->second;
}

Task<void> writeItem(std::shared_ptr<Items> items, SecureStoreKey key, SecretData data) {
    validateSecureStoreKey(key);
    co_await answerWhenLetGo(items);
    std::lock_guard lock(items->mutex);
    items->byKey.insert_or_assign(std::pair(std::move(key.service), std::move(key.account)), std::move(data));
}

Task<void> removeItem(std::shared_ptr<Items> items, SecureStoreKey key) {
    validateSecureStoreKey(key);
    co_await answerWhenLetGo(items);
    std::lock_guard lock(items->mutex);
    items->byKey.erase(std::pair(key.service, key.account));
}

class MemoryStore final : public InMemorySecureStore {
public:
    void holdAnswers(bool held) override {
        std::vector<concurrencykit::Continuation<void>> released;
        {
            std::lock_guard lock(items_->mutex);
            items_->held = held;
            // Taken out under the lock but resumed after it, since the resumed operations lock the
            // same mutex; the vector keeps their arrival order.
            if (!held) released.swap(items_->waiting);
        }
        for (const auto& continuation : released) continuation.resume();
    }

    Task<std::optional<SecretData>> read(SecureStoreKey key) override { return readItem(items_, std::move(key)); }
    Task<void> write(SecureStoreKey key, SecretData data) override {
        return writeItem(items_, std::move(key), std::move(data));
    }
    Task<void> remove(SecureStoreKey key) override { return removeItem(items_, std::move(key)); }

private:
    std::shared_ptr<Items> items_ = std::make_shared<Items>();
};

}  // namespace

std::shared_ptr<InMemorySecureStore> makeInMemorySecureStore() { return std::make_shared<MemoryStore>(); }

}  // namespace lumora::platform
