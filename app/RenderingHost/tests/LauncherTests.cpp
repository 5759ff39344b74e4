/*
 * Launches real child processes and checks what each one receives, how its end is reported and
 * what a failed launch leaves behind. Several tests spawn a probe that writes its arguments, open
 * descriptors and environment to descriptor 3; readReport parses that text from the parent's end
 * of the channel, and waitExit then collects how the probe ended. The channel descriptor belongs
 * to the test, which closes it once the child has been waited for. The last test starts the
 * renderer itself on its own X server and judges the preloaded interposer by its effect on the
 * screen saver.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "RenderingHost/RenderProcessExitWatch.h"
#include "RenderingHost/RenderProcessLauncher.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::renderinghost {
namespace {

namespace ck = concurrencykit;

// Arguments keep their order because the tests compare it. Descriptors are a set because readdir
// promises no order.
struct Report {
    std::vector<std::string> arguments;
    std::set<std::string> descriptors;
    std::map<std::string, std::string> environment;
};

// Blocks until the probe's closing "end" line or until the channel ends or fails. One read may
// return only part of the report, so the text is gathered first and split into lines afterwards.
// Returning does not mean that the child has exited.
Report readReport(int fd) {
    std::string text;
    char buffer[4096];
    while (text.find("end\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    Report report;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("arg ", 0) == 0) report.arguments.push_back(line.substr(4));
        else if (line.rfind("fd ", 0) == 0) report.descriptors.insert(line.substr(3));
        else if (line.rfind("env ", 0) == 0) {
            const auto equals = line.find('=');
            // The first '=' divides name from value, so later ones stay in the value. In "env
            // PROBE_EXTRA=x" it stands at index 15: the name is the 11 characters from index 4,
            // the value is "x".
            report.environment[line.substr(4, equals - 4)] = line.substr(equals + 1);
        }
    }
    return report;
}

// Blocks the calling thread until the watch delivers its first exit. The coroutine refers to the
// local stream, which is sound because runBlocking returns only after it has finished.
ProcessExit waitExit(const std::shared_ptr<ChildProcess>& process) {
    RenderProcessExitWatch watch(process);
    auto exits = watch.takeExits();
    return ck::runBlocking([&]() -> ck::Task<ProcessExit> { co_return (co_await exits.next()).value(); });
}

TEST(RenderProcessLauncherTest, TheChildGetsItsChannelAsDescriptorThreeAndNothingElse) {
    const int stray = ::open("/dev/null", O_RDONLY);  // inheritable: must not reach the child
    ::setenv("DYLD_LIBRARY_PATH", "/from/app", 1);
    ::setenv("LD_LIBRARY_PATH", "/from/app", 1);
    ::setenv("PROBE_SHARED", "app value", 1);
    const RenderProcessLauncher launcher{LAUNCHER_PROBE_PATH};
    // One name overrides an inherited value, one is new, and one is a loader path, so removal is
    // checked for extra variables as well as inherited ones.
    const auto spawned = launcher.spawnRenderer(
        {{"PROBE_SHARED", "extra value"}, {"PROBE_EXTRA", "x"}, {"DYLD_FRAMEWORK_PATH", "/from/extra"}});
    const Report report = readReport(spawned.channelDescriptor);
    EXPECT_EQ(report.arguments, (std::vector<std::string>{LAUNCHER_PROBE_PATH, "-renderingChannelFD", "3"}));
    // The probe leaves out the descriptor it opens to list the others, so a fifth entry here would
    // be an inherited one such as stray.
    EXPECT_EQ(report.descriptors, (std::set<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(report.environment.at("PROBE_SHARED"), "extra value");
    EXPECT_EQ(report.environment.at("PROBE_EXTRA"), "x");
    for (const char* removed : {"DYLD_LIBRARY_PATH", "DYLD_FRAMEWORK_PATH", "LD_LIBRARY_PATH"}) {
        EXPECT_EQ(report.environment.count(removed), 0u) << removed;
    }
    // With neither PROBE_EXIT nor PROBE_SIGNAL set the probe returns 0; 99 would mean that it
    // could not write its report.
    EXPECT_EQ(waitExit(spawned.process), ProcessExit::exited(0));
    ::close(spawned.channelDescriptor);
    ::close(stray);
    ::unsetenv("DYLD_LIBRARY_PATH");
    ::unsetenv("LD_LIBRARY_PATH");
}

TEST(RenderProcessLauncherTest, TheExitWatchReportsHowTheChildEnded) {
    struct Case {
        std::map<std::string, std::string> environment;
        ProcessExit expected;
    };
    // 255 is the largest status an exit can carry, as only its low eight bits reach the parent.
    // Signals must come back as signals, not as exit codes.
    const Case cases[] = {
        {{{"PROBE_EXIT", "3"}}, ProcessExit::exited(3)},
        {{{"PROBE_EXIT", "255"}}, ProcessExit::exited(255)},
        {{{"PROBE_SIGNAL", std::to_string(SIGKILL)}}, ProcessExit::signaled(SIGKILL)},
        {{{"PROBE_SIGNAL", std::to_string(SIGTERM)}}, ProcessExit::signaled(SIGTERM)},
    };
    for (const auto& c : cases) {
        const auto spawned = RenderProcessLauncher{LAUNCHER_PROBE_PATH}.spawnRenderer(c.environment);
        // The contents don't matter here, but the probe ends only after writing everything, and a
        // report too big for the channel's buffer would block it until someone reads.
        readReport(spawned.channelDescriptor);
        EXPECT_EQ(waitExit(spawned.process), c.expected) << c.expected.description();
        // Must follow waitExit: once a child is reaped, the system may give its pid to an
        // unrelated process.
        EXPECT_FALSE(spawned.process->sendSignal(SIGKILL)) << "a reaped child takes no signal";
        ::close(spawned.channelDescriptor);
    }
}

TEST(RenderProcessLauncherTest, AMissingOrNonExecutableFileFailsBeforeAnySocket) {
    const testsupport::TemporaryFolder temporary("launcher");
    const auto& directory = temporary.path();
    const auto plain = directory / "not-executable";
    std::ofstream(plain) << "#!/bin/sh\n";
    // The directory is the subtle case: it normally has its execute bits set, so a permission
    // check alone would accept it.
    for (const auto& path : {directory / "missing", plain, directory}) {
        const int before = ::fcntl(0, F_DUPFD, 0);  // the lowest free descriptor
        ::close(before);
        try {
            RenderProcessLauncher{path}.spawnRenderer({});
            ADD_FAILURE() << "spawned " << path;
        } catch (const RenderProcessLaunchFailure& failure) {
            EXPECT_EQ(failure.kind(), RenderProcessLaunchFailure::Kind::executableMissing) << path;
            EXPECT_EQ(failure.description(), "executableMissing(" + path.string() + ")");
        }
        const int after = ::fcntl(0, F_DUPFD, 0);
        ::close(after);
        // New descriptors take the lowest free number. If 5 was free before and the failed launch
        // kept one open, the second probe would yield 6.
        EXPECT_EQ(after, before) << "no descriptor left behind";
    }
}

TEST(RenderProcessLauncherTest, TheRendererIsLookedUpBesideTheRunningExecutable) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(RenderProcessLauncher::besideThisExecutable(), self.parent_path() / "scenerunner");
    EXPECT_EQ(RenderProcessLauncher::besideThisExecutable("other").filename(), "other");
}

TEST(RenderProcessLauncherTest, OtherChildrenAreNeverReaped) {
    // A child the launcher did not start stays waitable by its own parent.
    const pid_t other = ::fork();
    // _exit skips the exit handlers and stream buffers copied from the test process, which must
    // run only in the parent.
    if (other == 0) ::_exit(7);
    const auto spawned = RenderProcessLauncher{LAUNCHER_PROBE_PATH}.spawnRenderer({});
    readReport(spawned.channelDescriptor);
    EXPECT_EQ(waitExit(spawned.process), ProcessExit::exited(0));
    int status = 0;
    // Had the watch waited for just any child, this one's status could be gone and waitpid would
    // return -1.
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    ::close(spawned.channelDescriptor);
}

TEST(RenderProcessLauncherTest, TheInterposerGoesFirstInThePreloadList) {
    const char* inherited = std::getenv("LD_PRELOAD");
    // Copied because changing the environment may invalidate the pointer from getenv; afterwards
    // that pointer only tells whether the variable was set.
    const std::string saved = inherited ? inherited : "";
    ::unsetenv("LD_PRELOAD");
    const std::filesystem::path interposer = "/opt/lumora/libNapGuard.so";
    struct Case {
        std::map<std::string, std::string> extra;
        std::filesystem::path preload;
        const char* expected;  // null: no LD_PRELOAD at all
    };
    // The interposer is put before an existing list, joined by a colon. An empty preload path
    // leaves the list untouched, and with no list either, the variable is absent rather than
    // empty.
    const Case cases[] = {
        {{}, interposer, "/opt/lumora/libNapGuard.so"},
        {{{"LD_PRELOAD", "libother.so"}}, interposer, "/opt/lumora/libNapGuard.so:libother.so"},
        {{{"LD_PRELOAD", "libother.so"}}, {}, "libother.so"},
        {{}, {}, nullptr},
    };
    for (const auto& c : cases) {
        const auto environment = childEnvironment(c.extra, c.preload);
        const auto found = environment.find("LD_PRELOAD");
        if (c.expected == nullptr) {
            EXPECT_EQ(found, environment.end());
        } else {
            ASSERT_NE(found, environment.end()) << c.expected;
            EXPECT_EQ(found->second, c.expected);
        }
    }
    if (inherited) ::setenv("LD_PRELOAD", saved.c_str(), 1);
}

#ifdef SCENERUNNER_DRAWS
// Needs a live process, since an unreadable maps file counts as not mapped. The path ends each
// line, and the leading space keeps "/a/x.so" from matching "/opt/a/x.so".
bool mapsFile(pid_t pid, const std::filesystem::path& file) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.ends_with(" " + file.string())) return true;
    }
    return false;
}
#endif

TEST(RenderProcessLauncherTest, TheRendererRunsWithTheInterposerBesideIt) {
#ifndef SCENERUNNER_DRAWS
    GTEST_SKIP() << "this tree builds the renderer without its window";
#else
    const std::filesystem::path renderer = SCENERUNNER_PATH;
    const auto interposer = renderer.parent_path() / RenderProcessLauncher::interposerName;
    if (!std::filesystem::exists(interposer)) GTEST_SKIP() << "this tree builds no interposer (sanitizers)";
    // A server of its own, whose screen saver starts after one idle second.
    const auto server = peers::XvfbServer::start();
    server->setScreenSaverTimeout(1);
    // The same renderer where no interposer lies beside it.
    const testsupport::TemporaryFolder folder("lumora-renderer");
    // Only the executable is copied, so the launcher finds no interposer in the new folder.
    std::filesystem::copy_file(renderer, folder / "scenerunner");
    std::filesystem::permissions(folder / "scenerunner", std::filesystem::perms::owner_all);
    struct Case {
        std::filesystem::path executable;
        bool preloaded;
        const char* saverAfterShowing;  // the renderer resets the saver as it shows its figure
    };
    const Case cases[] = {{renderer, true, "on"}, {folder / "scenerunner", false, "off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.string());
        // Each round has to begin with the saver running; otherwise "on" afterwards would not show
        // that the renderer's reset was held back.
        ASSERT_TRUE(server->waitForScreenSaver());
        const auto spawned = RenderProcessLauncher{c.executable}.spawnRenderer(
            {{"DISPLAY", server->display()}, {"QT_QPA_PLATFORM", "xcb"}, {"LUMORA_SCENERUNNER_MOTION", "off"}});
        // Its first word (hello) comes once the figure is shown.
        pollfd hello{spawned.channelDescriptor, POLLIN, 0};
        ASSERT_EQ(::poll(&hello, 1, 30'000), 1);
        // Checked before the kill, while the process still has its memory map.
        EXPECT_EQ(mapsFile(spawned.process->pid(), interposer), c.preloaded);
        EXPECT_EQ(server->screenSaverState(), c.saverAfterShowing);
        spawned.process->sendSignal(SIGKILL);
        EXPECT_EQ(waitExit(spawned.process), ProcessExit::signaled(SIGKILL));
        ::close(spawned.channelDescriptor);
    }
#endif
}

}  // namespace
}  // namespace lumora::renderinghost
