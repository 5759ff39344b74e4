#pragma once

// A handle that runs its release step exactly once, when it is discarded (or
// released early). It cannot be copied, only moved, so one owner decides when
// the step runs: holders of a background extension, an audio intent or a
// conversation resource keep a Token for as long as they need the thing.

#include <functional>
#include <utility>

namespace lumora::concurrencykit {

class Token {
public:
    Token() = default;
    explicit Token(std::function<void()> onRelease) : onRelease_(std::move(onRelease)) {}
    Token(Token&& other) noexcept : onRelease_(std::exchange(other.onRelease_, nullptr)) {}
    Token& operator=(Token&& other) noexcept {
        if (this != &other) {
            release();
            onRelease_ = std::exchange(other.onRelease_, nullptr);
        }
        return *this;
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { release(); }

    // Runs the release step now; later calls and the destructor do nothing.
    void release() noexcept {
        auto step = std::exchange(onRelease_, nullptr);
        if (!step) return;
        try {
            step();
        } catch (...) {
            // A release step has no one to report to.
        }
    }

    // Whether the release step is still to run.
    bool isHeld() const noexcept { return static_cast<bool>(onRelease_); }

private:
    std::function<void()> onRelease_;
};

}  // namespace lumora::concurrencykit
