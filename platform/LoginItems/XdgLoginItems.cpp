/*
 * Keeps the login item as one desktop entry in the autostart folder and caches nothing: status,
 * register and unregister each ask for the folder and the executable's path again, so a change
 * made by another program shows at the next call. Status and unregister compare the entry's first
 * Exec argument with that path, while register writes without looking at what is there. The
 * in-memory service shares one step between register and unregister, which records the call before
 * it fails or changes the status.
 */
#include "LoginItems/LoginItems.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "Foundation/AtomicFile.h"
#include "Foundation/URLComponents.h"
#include "LoginItems/AutostartEntry.h"
#include "Workspace/Workspace.h"

namespace lumora::platform {

namespace xdgloginitems {

namespace fs = std::filesystem;

// An autostart entry is a few lines; anything much larger is not ours.
constexpr std::size_t maximumEntryBytes = 64 * 1024;

std::optional<fs::path> runningExecutable() {
    std::error_code error;
    fs::path target = fs::read_symlink("/proc/self/exe", error);
    if (error || !target.is_absolute()) return std::nullopt;
    return target;
}

// A relative or empty XDG_CONFIG_HOME counts as unset: with XDG_CONFIG_HOME=cfg and HOME=/home/u
// the result is /home/u/.config.
fs::path configHome(const XdgLoginItemsOptions& options) {
    if (options.configHome) return *options.configHome;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".config";
}

class XdgLoginItems final : public LoginItemService {
public:
    XdgLoginItems(std::shared_ptr<Workspace> workspace, XdgLoginItemsOptions options)
        : workspace_(std::move(workspace)), options_(std::move(options)) {
        // An empty function would throw when called, so the default is filled in once here and the
        // methods call it unchecked.
        if (!options_.executable) options_.executable = runningExecutable;
    }

    // An unknown executable path gives notFound before the file is read, since ownership could not
    // be decided. A missing, unreadable, foreign or hidden entry all read as notRegistered.
    LoginItemStatus status() const override {
        const auto executable = options_.executable();
        if (!executable) return LoginItemStatus::notFound;
        const auto entry = readEntry();
        return entry && isOurs(*entry, *executable) && !entry->hidden ? LoginItemStatus::enabled
                                                                       : LoginItemStatus::notRegistered;
    }

    void registerItem() override {
        const auto executable = options_.executable();
        if (!executable) throw std::system_error(ENOENT, std::generic_category(), "the running executable's path");
        std::error_code error;
        fs::create_directories(folder(), error);
        if (error) throw std::system_error(error, "the autostart folder");
        // Replaces whatever lies under the name, so registering also brings back an entry of ours
        // that was hidden.
        writeFileAtomically(file(), autostartEntryText(executable->string()), 0644);
    }

    void unregisterItem() override {
        const auto executable = options_.executable();
        // Hidden is not looked at here: a hidden entry of ours is removed too, although status
        // calls it notRegistered.
        const auto entry = readEntry();
        // Another program's file under our name stays.
        if (!executable || !entry || !isOurs(*entry, *executable)) return;
        std::error_code error;
        // A file that vanished since the read is no error to remove.
        fs::remove(file(), error);
        if (error) throw std::system_error(error, "the autostart entry");
    }

    // The folder is made first, so there is something to show.
    concurrencykit::Task<bool> openLoginItemsSettings() override {
        std::error_code ignored;
        fs::create_directories(folder(), ignored);
        std::string url = "file://";
        for (const auto& part : folder().relative_path()) url += "/" + percentEncodedPathSegment(part.string());
        return openWith(workspace_, std::move(url));
    }

private:
    // Static with parameters by value, so the coroutine frame owns what it uses and the task does
    // not depend on the service staying alive.
    static concurrencykit::Task<bool> openWith(std::shared_ptr<Workspace> workspace, std::string url) {
        co_return co_await workspace->open(std::move(url));
    }
    fs::path folder() const { return configHome(options_) / "autostart"; }
    fs::path file() const { return folder() / autostartFileName; }

    static bool isOurs(const AutostartEntry& entry, const fs::path& executable) {
        return entry.exec && !entry.exec->empty() && entry.exec->front() == executable.string();
    }

    std::optional<AutostartEntry> readEntry() const {
        std::ifstream in(file(), std::ios::binary);
        if (!in) return std::nullopt;
        std::string text;
        char buffer[4096];
        // The last, short read fails but still has bytes: a 5000-byte file arrives as 4096, then
        // 904 through gcount, and the next read ends the loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
            if (text.size() > maximumEntryBytes) return std::nullopt;
        }
        return readAutostartEntry(text);
    }

    std::shared_ptr<Workspace> workspace_;
    XdgLoginItemsOptions options_;
};

}  // namespace xdgloginitems

const char* toString(LoginItemStatus status) noexcept {
    switch (status) {
        case LoginItemStatus::notRegistered: return "notRegistered";
        case LoginItemStatus::enabled: return "enabled";
        case LoginItemStatus::requiresApproval: return "requiresApproval";
        case LoginItemStatus::notFound: return "notFound";
    }
    return "notRegistered";
}

std::shared_ptr<LoginItemService> makeXdgLoginItems(std::shared_ptr<Workspace> workspace, XdgLoginItemsOptions options) {
    return std::make_shared<xdgloginitems::XdgLoginItems>(std::move(workspace), std::move(options));
}

void InMemoryLoginItems::act(const char* name, LoginItemStatus after) {
    calls_.emplace_back(name);
    // The exchange clears the scripted code before throwing, so only one call fails.
    if (auto code = std::exchange(failure_, std::nullopt)) throw std::system_error(*code, std::generic_category(), name);
    status_ = after;
}

void InMemoryLoginItems::registerItem() { act("register", LoginItemStatus::enabled); }
void InMemoryLoginItems::unregisterItem() { act("unregister", LoginItemStatus::notRegistered); }

namespace xdgloginitems {
// A coroutine of its own, so that the caller records "open" when called and not when the task
// runs.
concurrencykit::Task<bool> opened() { co_return true; }
}  // namespace xdgloginitems

concurrencykit::Task<bool> InMemoryLoginItems::openLoginItemsSettings() {
    calls_.emplace_back("open");
    return xdgloginitems::opened();
}

}  // namespace lumora::platform
