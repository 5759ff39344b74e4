#pragma once

// Where the application stands: nobody signed in, a session whose first-run
// flow is not complete, the normal signed-in state, or no phase decided
// (before the first evaluation and after shutdown). The session cases carry
// the session's main coordinator, which identifies the session by identity;
// copies share their payload.

#include <memory>

namespace lumora::core {
class LoginViewModelType;
}
namespace lumora::ui {
class MainCoordinator;
}

namespace lumora::windowmanagement {

class AppPhase {
public:
    enum class Kind { loggedOut, sessionPending, sessionActive, idle };

    AppPhase() = default;
    static AppPhase idle() { return {}; }
    static AppPhase loggedOut(std::shared_ptr<core::LoginViewModelType> login) {
        AppPhase phase(Kind::loggedOut);
        phase.login_ = std::move(login);
        return phase;
    }
    static AppPhase sessionPending(std::shared_ptr<ui::MainCoordinator> main) {
        return session(Kind::sessionPending, std::move(main));
    }
    static AppPhase sessionActive(std::shared_ptr<ui::MainCoordinator> main) {
        return session(Kind::sessionActive, std::move(main));
    }

    Kind kind() const noexcept { return kind_; }
    bool isSession() const noexcept { return kind_ == Kind::sessionPending || kind_ == Kind::sessionActive; }
    // The session's coordinator in the two session cases, else null.
    const std::shared_ptr<ui::MainCoordinator>& main() const noexcept { return main_; }
    // The sign-in view model while logged out, else null.
    const std::shared_ptr<core::LoginViewModelType>& loginViewModel() const noexcept { return login_; }

    // The same case with the same payload objects.
    bool operator==(const AppPhase&) const = default;

private:
    explicit AppPhase(Kind kind) : kind_(kind) {}
    static AppPhase session(Kind kind, std::shared_ptr<ui::MainCoordinator> main) {
        AppPhase phase(kind);
        phase.main_ = std::move(main);
        return phase;
    }

    Kind kind_ = Kind::idle;
    std::shared_ptr<core::LoginViewModelType> login_;
    std::shared_ptr<ui::MainCoordinator> main_;
};

}  // namespace lumora::windowmanagement
