#pragma once

// Whether the application starts when the user logs in. Desktops read the
// XDG autostart folder ($XDG_CONFIG_HOME/autostart): our entry there,
// "lumora.desktop", is the login item. The interface is the settings
// window's; an in-memory service lets tests script every answer.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "ConcurrencyKit/Task.h"

namespace lumora::platform {

class Workspace;

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };
const char* toString(LoginItemStatus status) noexcept;

class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // Both throw std::system_error; its code's value tells what went wrong
    // (an errno value for the autostart folder).
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Shows the user where login items live; true when the desktop took it.
    virtual concurrencykit::Task<bool> openLoginItemsSettings() = 0;
};

inline constexpr const char* autostartFileName = "lumora.desktop";

struct XdgLoginItemsOptions {
    // The folder holding "autostart"; none: $XDG_CONFIG_HOME, else ~/.config,
    // read at every call.
    std::optional<std::filesystem::path> configHome;
    // The running executable's absolute path; none when it cannot be read.
    // Default: the target of /proc/self/exe.
    std::function<std::optional<std::filesystem::path>()> executable;
};

// The autostart entry: `enabled` while our file is there (its Exec names this
// executable) and is not Hidden; a file of another program under our name
// reads notRegistered and is only replaced by a register. Written atomically.
// The settings page is the autostart folder, opened through `workspace`.
std::shared_ptr<LoginItemService> makeXdgLoginItems(std::shared_ptr<Workspace> workspace,
                                                    XdgLoginItemsOptions options = {});

// For tests: a status to report and, per operation, an error code to fail with.
class InMemoryLoginItems final : public LoginItemService {
public:
    explicit InMemoryLoginItems(LoginItemStatus status = LoginItemStatus::notRegistered) : status_(status) {}

    LoginItemStatus status() const override { return status_; }
    void registerItem() override;
    void unregisterItem() override;
    concurrencykit::Task<bool> openLoginItemsSettings() override;

    void setStatus(LoginItemStatus status) { status_ = status; }
    // The next register or unregister fails with `code` and leaves the status.
    void failNext(int code) { failure_ = code; }
    // "register", "unregister", "open", in call order.
    const std::vector<std::string>& calls() const noexcept { return calls_; }

private:
    void act(const char* name, LoginItemStatus after);

    LoginItemStatus status_;
    std::optional<int> failure_;
    std::vector<std::string> calls_;
};

}  // namespace lumora::platform
