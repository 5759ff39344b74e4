/*
 * Keeps the values in one map behind one mutex. Each read and write locks for its whole length,
 * and reads hand out copies, so a caller never holds a reference into the map once the lock is
 * released.
 */
#include <mutex>

#include "UserDefaults/UserDefaults.h"

namespace lumora::platform {

namespace {

class InMemoryUserDefaults final : public UserDefaults {
public:
    explicit InMemoryUserDefaults(DefaultsDictionary initial) : values_(std::move(initial)) {}

    std::optional<DefaultsValue> object(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }

    void set(std::string_view key, DefaultsValue value) override {
        std::lock_guard lock(mutex_);
        values_.insert_or_assign(std::string(key), std::move(value));
    }

    void remove(std::string_view key) override {
        std::lock_guard lock(mutex_);
        // Found first and erased by iterator, because this lookup takes the string_view without
        // building a std::string.
        const auto found = values_.find(key);
        if (found != values_.end()) values_.erase(found);
    }

    DefaultsDictionary dictionaryRepresentation() const override {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    DefaultsDictionary values_;
};

}  // namespace

std::shared_ptr<UserDefaults> makeInMemoryUserDefaults(DefaultsDictionary initial) {
    return std::make_shared<InMemoryUserDefaults>(std::move(initial));
}

}  // namespace lumora::platform
