#pragma once

// The listeners of an observable object (a view model, a preference store):
// each is told, with no arguments, that the object changed. Not thread-safe:
// the owner confines it to one thread, or copies it under its own lock and
// notifies the copy.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace lumora::concurrencykit {

class ChangeObservers {
public:
    using Token = std::uint64_t;

    Token add(std::function<void()> onChange) {
        const Token token = ++lastToken_;
        observers_.emplace_back(token, std::move(onChange));
        return token;
    }

    void remove(Token token) {
        std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
    }

    // Calls every observer registered now; one that an earlier observer
    // removes meanwhile is still called this time.
    void notify() const {
        const auto snapshot = observers_;
        for (const auto& [token, onChange] : snapshot) onChange();
    }

private:
    Token lastToken_ = 0;
    std::vector<std::pair<Token, std::function<void()>>> observers_;
};

}  // namespace lumora::concurrencykit
