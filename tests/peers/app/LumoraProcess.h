#pragma once

// The built `lumora` as a process of its own, for the tests that meet it as
// a person would: started with a chosen command line and environment, its
// standard output and error kept in files, its renderer child found by name.
// The destructor kills and reaps a copy that is still running.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumora::peers {

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
std::string readTextFile(const std::filesystem::path& path);
// The children of `parent` whose command name is `name`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name);
bool processIsGone(pid_t pid);
// Whether something accepts connections on 127.0.0.1:`port`.
bool listensOnLoopback(std::uint16_t port);
// Gone, or ended and waiting for a parent to reap it (an orphan's new parent may never).
bool processHasEnded(pid_t pid);

class LumoraProcess {
public:
    using Environment = std::map<std::string, std::optional<std::string>>;  // none: removed

    // The built executable, as this build tree has it.
    static std::filesystem::path builtExecutable();

    // Starts `executable` (the built lumora unless named) with this process's
    // environment changed by `environment`, as `user` if given (root only).
    LumoraProcess(const std::filesystem::path& outputs, const std::vector<std::string>& arguments,
                  const Environment& environment, std::optional<uid_t> user = std::nullopt,
                  const std::filesystem::path& executable = builtExecutable());
    ~LumoraProcess();
    LumoraProcess(const LumoraProcess&) = delete;
    LumoraProcess& operator=(const LumoraProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status (1000 + the signal when a signal ended it); none when
    // it has not ended within the bound.
    std::optional<int> exitStatus(std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::string standardOutput() const { return readTextFile(out_); }
    std::string standardError() const { return readTextFile(err_); }
    // The renderer this copy started, once it runs.
    std::optional<pid_t> renderer();

private:
    static inline int runs_ = 0;
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace lumora::peers
