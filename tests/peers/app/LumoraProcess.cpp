/*
 * Starts an executable by fork and exec, sends its output to numbered files, and follows it
 * through waitpid and /proc. The constructor builds arguments and environment ahead of the fork.
 * From then on running() is the one place that reaps during normal use, and exitStatus() and
 * renderer() poll through it, so the exit status is kept once and shared.
 */
#include "tests/peers/app/LumoraProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace lumora::peers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the deadline, so even a limit of zero tests it once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string readTextFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

// The processes whose parent is `parent`, with their names; all of them
// when `name` is empty.
std::vector<pid_t> childrenOf(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = readTextFile(entry.path() / "stat");
        // The name stands in parentheses and may itself hold spaces or parentheses, hence the
        // first "(" and the last ")". In "42 (a) b) S 7" the name is "a) b", the state S and the
        // parent 7.
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        // Entries of /proc without a readable stat give empty text, as does a process that ended
        // after it was listed.
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && (name.empty() || stat.substr(open + 1, close - open - 1) == name)) {
            found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        }
    }
    return found;
}

}  // namespace

std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    // An empty name finds nothing here, while childrenOf takes it as a wish for all children.
    return name.empty() ? std::vector<pid_t>{} : childrenOf(parent, name);
}

bool listensOnLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Signal 0 only asks whether the pid exists. A refusal for lack of permission still means it does,
// so ESRCH alone counts as gone.
bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool processHasEnded(pid_t pid) {
    if (processIsGone(pid)) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

fs::path LumoraProcess::builtExecutable() { return LUMORA_EXECUTABLE; }

LumoraProcess::LumoraProcess(const fs::path& outputs, const std::vector<std::string>& arguments,
                             const Environment& environment, std::optional<uid_t> user, const fs::path& executable)
    : out_(outputs / ("out-" + std::to_string(++runs_))), err_(outputs / ("err-" + std::to_string(runs_))) {
    std::vector<std::string> argv = {executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // A name that `environment` mentions is dropped here whether it is to be replaced or
        // removed; the loop below adds back those with a value.
        if (!environment.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : environment) {
        if (value) entries.push_back(name + "=" + *value);
    }
    // Everything the child needs is made before the fork: after it only exec's way is taken.
    std::vector<char*> args, envp;
    // These pointers reach into the strings of argv and entries, which must not change until exec.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = out_.string(), err = err_.string();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (user && (::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(126);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0) ::_exit(125);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
}

LumoraProcess::~LumoraProcess() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process this one may
    // signal.
    if (status_ || pid_ <= 0) return;
    // What the run started goes with it (a script's lumora and peers, an
    // app's renderer): a hung run leaves nothing holding a port or a core
    // for the tests that follow. Each is held still first, so none starts
    // another as the others go.
    std::vector<pid_t> run{pid_};
    // The list grows while it is walked, so children of children are reached too; an index
    // survives the reallocation that would break an iterator.
    for (std::size_t i = 0; i < run.size(); ++i) {
        ::kill(run[i], SIGSTOP);
        for (const pid_t child : childrenOf(run[i], "")) run.push_back(child);
    }
    for (const pid_t pid : run) ::kill(pid, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool LumoraProcess::running() {
    if (status_) return false;
    int status = 0;
    // A child can be reaped once only, so its status is stored and later calls answer from it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
}

std::optional<int> LumoraProcess::exitStatus(std::chrono::milliseconds limit) {
    if (!waitUntil([&] { return !running(); }, limit)) return std::nullopt;
    // A process ended by signal 9 gives 1009, clear of the ordinary codes 0 to 255.
    if (!WIFEXITED(*status_)) return 1000 + (WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0);
    return WEXITSTATUS(*status_);
}

std::optional<pid_t> LumoraProcess::renderer() {
    std::optional<pid_t> found;
    waitUntil([&] {
        const auto children = childrenNamed(pid_, "scenerunner");
        if (!children.empty()) found = children.front();
        // The wait also stops when the process ends, since no renderer can come from it then.
        return found.has_value() || !running();
    });
    return found;
}

}  // namespace lumora::peers
