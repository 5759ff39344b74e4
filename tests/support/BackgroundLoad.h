#pragma once

// A busy desktop for the benchmarks that must keep their goals on one: every
// core kept busy by a spinning child process at nice 19 bound to it, for as
// long as the object lives. Child processes, not threads, so the benchmark's own process
// CPU time leaves the load out. The children die with the benchmark.

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace lumora::testsupport {

class BackgroundLoad {
public:
    explicit BackgroundLoad(bool on) {
        if (!on) return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                // Only system calls from here: the parent may have had threads.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() == 1) ::_exit(0);
                ::setpriority(PRIO_PROCESS, 0, 19);
                // One spinner a core, whatever core the benchmark is pinned to.
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(i, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~BackgroundLoad() {
        for (const pid_t child : children_) ::kill(child, SIGKILL);
        for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
    }
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    // How many spinners run: the counter that says which variant this was.
    double spinners() const { return static_cast<double>(children_.size()); }

private:
    std::vector<pid_t> children_;
};

}  // namespace lumora::testsupport
