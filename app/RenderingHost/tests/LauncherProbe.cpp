// A child for the launcher tests: reports on descriptor 3 what it was given
// (its arguments, open descriptors and environment, one per line), then ends
// as PROBE_EXIT or PROBE_SIGNAL asks.
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
    std::string report;
    for (int i = 0; i < argc; ++i) report += std::string("arg ") + argv[i] + "\n";
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent* entry = readdir(fds)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            report += std::string("fd ") + entry->d_name + "\n";
        }
        closedir(fds);
    }
    for (char** entry = environ; *entry; ++entry) report += std::string("env ") + *entry + "\n";
    report += "end\n";
    std::size_t written = 0;
    while (written < report.size()) {
        const ssize_t n = write(3, report.data() + written, report.size() - written);
        if (n <= 0) return 99;
        written += static_cast<std::size_t>(n);
    }
    if (const char* signal = std::getenv("PROBE_SIGNAL")) raise(std::atoi(signal));
    if (const char* status = std::getenv("PROBE_EXIT")) return std::atoi(status);
    return 0;
}
