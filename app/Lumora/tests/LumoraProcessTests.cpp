// The built `lumora` as a person meets it: its command line, one copy per
// user, its quitting on a signal or a closed window. Each case runs the real
// executable in folders of its own (home, runtime and temporary folders).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QImage>

#include "URLHandler/InstanceChannel.h"
#include "tests/peers/app/LumoraProcess.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::InstanceChannel;

using Lumora = peers::LumoraProcess;
using peers::processHasEnded;
using peers::processIsGone;
using peers::waitUntil;

// A final newline adds no empty line: "a\n" gives one line and an empty text gives none, so the
// size can be compared with the number of log lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Gives the runs of a test a home, runtime and temporary folder under one temporary root, and an
// environment that points there. Tests change a copy of session() and ask channelIn() where a copy
// with that environment puts its socket.
class LumoraProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const fs::path& folder : {home, runtime, temporaryFolder}) {
            fs::create_directories(folder);
            // Set explicitly because the umask has a say in the mode of a newly created folder.
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        }
    }

    // A desktop session without a display: no window can appear, and a run
    // that tried to open one would end at once.
    Lumora::Environment session() const {
        // An entry of std::nullopt is a variable the run goes without, so the display and bus of
        // whoever runs the tests stay out of it. Log lines go to standard error, where the tests
        // read them.
        return {{"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"XDG_RUNTIME_DIR", runtime.string()},
                {"TMPDIR", temporaryFolder.string()},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"LUMORA_LOG_STDERR", "1"},
                {"LUMORA_LOG_LEVEL", "info"}};
    }
    // Makes the copy fall back to the temporary folder for its channel, the second place
    // channelIn() knows.
    Lumora::Environment withoutRuntimeFolder() const {
        auto environment = session();
        environment["XDG_RUNTIME_DIR"] = std::nullopt;
        return environment;
    }
    // For user 1000 without a runtime folder this gives tmp/lumora-1000/instance, otherwise
    // run/lumora/instance. The variable must have an entry, even an empty one, since at() throws
    // on a missing key.
    fs::path channelIn(const Lumora::Environment& environment) const {
        return environment.at("XDG_RUNTIME_DIR") ? runtime / "lumora" / "instance"
                                                 : temporaryFolder / ("lumora-" + std::to_string(::getuid())) / "instance";
    }

    // Must stay the first member: the three paths below are built from it in the order of
    // declaration.
    const testsupport::TemporaryFolder temporary{"lumora-app"};
    const fs::path home = temporary.path() / "home";
    const fs::path runtime = temporary.path() / "run";
    const fs::path temporaryFolder = temporary.path() / "tmp";
};

TEST_F(LumoraProcessTest, HelpVersionAndBadArgumentsPrintAndStartNothing) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;  // a pattern
        std::string error;   // a pattern
    };
    // The patterns must match the whole stream, so an empty one demands that nothing was printed.
    // In these patterns a dot does not match a newline, hence [\s\S] where the text spans lines.
    // Status 0 goes with help and version, 2 with a bad command line.
    const std::vector<Case> cases = {
        {{"--help"}, 0, R"(Usage: lumora \[option…\] \[lumora:link\]\n[\s\S]*LUMORA_LOG_LEVEL[\s\S]*)", ""},
        {{"-h"}, 0, R"(Usage: lumora [\s\S]*)", ""},
        {{"--version"}, 0, R"(Lumora [0-9]+\.[0-9]+\.[0-9]+ \((development|release) build\)\n)", ""},
        {{"-platform", "offscreen", "--version"}, 0, R"(Lumora [^\n]+\n)", ""},
        {{"--version", "--frobnicate"}, 2, "", "lumora: unknown option --frobnicate\nTry 'lumora --help'.\n"},
        {{"extra"}, 2, "", "lumora: unexpected argument 'extra'\nTry 'lumora --help'.\n"},
        {{"https://example.com/"}, 2, "", R"(lumora: 'https:' links are not for Lumora \(only lumora: links are\)\n.*\n)"},
        {{"lumora://auth/a", "lumora://auth/b"}, 2, "", "lumora: only one link at a time\nTry 'lumora --help'.\n"},
        {{"-display"}, 2, "", "lumora: the option -display needs a value\nTry 'lumora --help'.\n"},
    };
    auto environment = session();
    // Should anything start, Qt would find no display and end the process.
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["LUMORA_SCENERUNNER_MOTION"] = "off";  // the figure without motion: no packs loaded per test
    for (const Case& c : cases) {
        // Takes the first argument as the name, so a case needs at least one.
        SCOPED_TRACE(c.arguments.front());
        Lumora run(temporary.path(), c.arguments, environment);
        EXPECT_EQ(run.exitStatus(), c.status);
        EXPECT_TRUE(std::regex_match(run.standardOutput(), std::regex(c.output))) << run.standardOutput();
        EXPECT_TRUE(std::regex_match(run.standardError(), std::regex(c.error))) << run.standardError();
    }
    // Looked at once after the loop: the cases share these folders, so a channel left by one of
    // them would still show.
    EXPECT_TRUE(fs::is_empty(runtime)) << "no channel was made";
    EXPECT_TRUE(fs::is_empty(temporaryFolder));
}

TEST_F(LumoraProcessTest, ASecondStartWithOrWithoutALinkOpensNoSecondCopy) {
    // Both homes of the channel are tried, the runtime folder and the private folder under the
    // temporary one.
    for (const Lumora::Environment& environment : {session(), withoutRuntimeFolder()}) {
        const fs::path channel = channelIn(environment);
        SCOPED_TRACE(channel.string());
        Lumora first(temporary.path(), {}, environment);
        // Without this wait the next start could find no copy to talk to and become the first one
        // itself.
        ASSERT_TRUE(waitUntil([&] { return InstanceChannel::isAnswering(channel); }));

        Lumora plain(temporary.path(), {}, environment);
        EXPECT_EQ(plain.exitStatus(), 0);
        EXPECT_EQ(plain.standardOutput(), "Lumora is already running\n");
        // The token is there for the log check below: the first copy may name the link's scheme
        // and host but not its secret.
        Lumora linked(temporary.path(), {"lumora://auth/callback?token=secret-token"}, environment);
        EXPECT_EQ(linked.exitStatus(), 0);
        EXPECT_EQ(linked.standardOutput(), "");
        for (Lumora* second : {&plain, &linked}) EXPECT_EQ(second->standardError(), "");

        // Neither later start may have displaced the first copy or brought it down.
        ASSERT_TRUE(first.running());
        ::kill(first.pid(), SIGTERM);
        EXPECT_EQ(first.exitStatus(), 0);
        const std::string log = first.standardError();
        // Nothing reads opened links yet: the first copy tells that it got one.
        EXPECT_NE(log.find("Dropped an opened URL nobody waits for: lumora://auth"), std::string::npos) << log;
        // Both sides run as the same user here, so a refusal in the log would mean the user check
        // misjudged them.
        EXPECT_EQ(log.find("Refused an instance-channel"), std::string::npos) << log;
        EXPECT_EQ(log.find("secret-token"), std::string::npos) << log;
    }
}

TEST_F(LumoraProcessTest, AFolderThatIsNotPrivateIsRefusedWithOneLineAndNothingStarts) {
    struct Case {
        std::string name;
        Lumora::Environment environment;
        std::function<fs::path()> make;  // gives the refused folder
        std::string problem;
    };
    // Each folder is made only when its case comes up. The two cases use different parents, so
    // what the first leaves behind does not touch the second.
    const std::vector<Case> cases = {
        {"a temporary folder open to others", withoutRuntimeFolder(),
         [&] {
             const fs::path folder = temporaryFolder / ("lumora-" + std::to_string(::getuid()));
             fs::create_directory(folder);
             // Owner 0700 plus read 0004 and execute 0001 for others makes the 0705 that the
             // message must name.
             fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                             fs::perm_options::replace);
             return folder;
         },
         "has mode 0705, not 0700"},
        {"a link in the runtime folder", session(),
         [&] {
             const fs::path elsewhere = temporary.path() / "elsewhere";
             fs::create_directory(elsewhere);
             // The target is private itself, so the refusal can come only from the link.
             fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(elsewhere, runtime / "lumora");
             return runtime / "lumora";
         },
         "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = c.make();
        auto environment = c.environment;
        environment["QT_QPA_PLATFORM"] = "xcb";
        environment["LUMORA_SCENERUNNER_MOTION"] = "off";  // the figure without motion: no packs loaded per test
        Lumora run(temporary.path(), {}, environment);
        // A missing display also ends with 1, so the status alone does not prove the refusal; the
        // single log line below does.
        EXPECT_EQ(run.exitStatus(), 1);
        const auto lines = linesOf(run.standardError());
        ASSERT_EQ(lines.size(), 1u) << run.standardError();
        // Only the end is compared, which leaves the start of the log line open.
        EXPECT_TRUE(lines[0].ends_with(" error url-handler: The instance channel's folder " + folder.string() + " " +
                                       c.problem + "; refusing it"))
            << lines[0];
        EXPECT_EQ(run.standardOutput(), "");
    }
}

TEST_F(LumoraProcessTest, ASignalQuitsCleanlyTakingTheRendererAndTheSocket) {
    const fs::path channel = channelIn(session());
    // The rounds share one channel path, so a socket left by one signal would be in the way of the
    // next round.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        Lumora run(temporary.path(), {}, session());
        // Asked for while the copy runs, because the process must still be known after its host
        // has gone.
        const auto renderer = run.renderer();
        ASSERT_TRUE(renderer);
        // By default these signals end a process outright. The test takes an answering channel as
        // the sign that the copy is far enough along to handle them and quit with status 0.
        ASSERT_TRUE(waitUntil([&] { return InstanceChannel::isAnswering(channel); }));
        ::kill(run.pid(), number);
        EXPECT_EQ(run.exitStatus(), 0) << run.standardError();
        EXPECT_FALSE(fs::exists(channel)) << "the socket went with the copy";
        // Waited for rather than checked once, since the renderer is a process of its own and may
        // end a moment later.
        EXPECT_TRUE(waitUntil([&] { return processIsGone(*renderer); })) << "the renderer ended with it";
    }
}

TEST_F(LumoraProcessTest, AKilledCopyLeavesNoRendererAndItsSocketIsReplacedByTheNext) {
    const fs::path channel = channelIn(session());
    {
        Lumora killed(temporary.path(), {}, session());
        const auto renderer = killed.renderer();
        ASSERT_TRUE(renderer);
        ASSERT_TRUE(waitUntil([&] { return InstanceChannel::isAnswering(channel); }));
        ::kill(killed.pid(), SIGKILL);
        // A run ended by a signal is reported as 1000 plus its number, here 1009, which keeps it
        // apart from ordinary exit codes of 0 to 255.
        EXPECT_EQ(killed.exitStatus(), 1000 + SIGKILL);
        // The killed host can no longer reap its child, so the test asks that the renderer has
        // ended, not that it is gone from the process table.
        EXPECT_TRUE(waitUntil([&] { return processHasEnded(*renderer); })) << "the renderer ends with its host";
    }
    // The rest of the test depends on this leftover: the next copy must meet a socket file that
    // nobody answers.
    ASSERT_TRUE(fs::exists(channel)) << "a killed copy cannot remove its socket";
    Lumora next(temporary.path(), {}, session());
    EXPECT_TRUE(waitUntil([&] { return InstanceChannel::isAnswering(channel); }));
    ::kill(next.pid(), SIGTERM);
    EXPECT_EQ(next.exitStatus(), 0);
    // Taking over a dead socket is ordinary business, so the log has no line from the URL handler
    // even at level info.
    EXPECT_EQ(next.standardError().find("url-handler"), std::string::npos) << next.standardError();
}

TEST_F(LumoraProcessTest, AnotherUsersCopyTakesNoLinkFromUs) {
    if (::getuid() != 0) GTEST_SKIP() << "only root can start a copy as another user";
    constexpr uid_t nobody = 65534;
    const fs::path theirs = temporary.path() / "theirs";
    fs::create_directories(theirs / "run");
    // The root folder changes hands too, so that the other user can get through it to the folders
    // inside. This process is root and keeps its access.
    for (const fs::path& folder : {temporary.path(), theirs, theirs / "run"}) {
        ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
    }
    fs::permissions(theirs / "run", fs::perms::owner_all, fs::perm_options::replace);
    auto environment = session();
    environment["HOME"] = theirs.string();
    // Left out so that these folders follow from HOME, which now belongs to the other user; the
    // paths from session() lie in a home private to this one.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) environment[name] = std::nullopt;
    environment["XDG_RUNTIME_DIR"] = (theirs / "run").string();
    Lumora other(temporary.path(), {}, environment, nobody);
    const fs::path channel = theirs / "run" / "lumora" / "instance";
    // Waits for the socket file instead of an answer, because a connection from this process is
    // just what their copy refuses. The wait also stops when the copy ends early, and the next
    // check tells the two outcomes apart.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(channel) || !other.running(); })) << other.standardError();
    ASSERT_TRUE(other.running()) << other.standardError();
    // As root this process may reach their socket; their copy must still refuse it.
    EXPECT_FALSE(InstanceChannel::handOver(channel, "lumora://auth/callback?state=s"));
    ::kill(other.pid(), SIGTERM);
    EXPECT_EQ(other.exitStatus(), 0);
    // The refusal must be seen in their log as well: a failed hand-over alone could also mean that
    // nobody was listening.
    EXPECT_NE(other.standardError().find("warning url-handler: Refused an instance-channel connection from another user (uid 0)"),
              std::string::npos)
        << other.standardError();
}

TEST_F(LumoraProcessTest, TenRunsInARowOnTheXServerEachQuitOnASignalWithTheirRenderer) {
    // The server is shared between tests, so windows and processes of a round must be gone without
    // its being restarted.
    auto& server = peers::XvfbServer::shared();
    auto environment = session();
    environment["DISPLAY"] = server.display();
    environment["QT_QPA_PLATFORM"] = std::nullopt;  // xcb, the default
    environment["LUMORA_SCENERUNNER_MOTION"] = "off";  // the figure without motion: no packs loaded per test
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Lumora run(temporary.path(), {}, environment);
        const auto renderer = run.renderer();
        ASSERT_TRUE(renderer) << run.standardError();
        // Waiting here in every round also shows that the socket of the round before did not keep
        // this copy from making its own.
        ASSERT_TRUE(waitUntil([&] { return InstanceChannel::isAnswering(channelIn(environment)); }));
        ::kill(run.pid(), SIGTERM);
        // A second request during the quit starts nothing.
        if (round == 2) ::kill(run.pid(), SIGINT);
        // Status 0 in the second round shows that the extra signal did not cut the quit short; a
        // signal ending the process would give 1000 plus its number.
        EXPECT_EQ(run.exitStatus(), 0) << run.standardError();
        EXPECT_TRUE(waitUntil([&] { return processIsGone(*renderer); })) << "the renderer ended with the app";
        EXPECT_FALSE(fs::exists(channelIn(environment)));
        if (round == 2) {
            // Pending together, they are read lowest number first: either may start the quit.
            const std::string log = run.standardError();
            // Counts occurrences by searching again one character after each hit; a text that is
            // absent gives 0.
            const auto count = [&](const std::string& text) {
                std::size_t found = 0;
                for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
                return found;
            };
            // Of the two signals one starts the quit and the other is logged as arriving during
            // it, so each of the three texts appears exactly once, whichever was read first.
            EXPECT_EQ(count("Quitting on signal "), 1u) << log;
            EXPECT_EQ(count("info app-lifecycle: Quitting\n"), 1u) << log;
            EXPECT_EQ(count(" during the quit"), 1u) << log;
        }
    }
}

// A first start, signed out on empty folders (no keyring, nothing stored):
// the X server shows the onboarding window of this copy, drawn.
TEST_F(LumoraProcessTest, AFirstStartShowsTheOnboardingWindow) {
    auto& server = peers::XvfbServer::shared();
    peers::TestDesktop desktop(server.display());
    auto environment = session();
    environment["DISPLAY"] = server.display();
    environment["QT_QPA_PLATFORM"] = std::nullopt;
    environment["LUMORA_SCENERUNNER_MOTION"] = "off";
    Lumora run(temporary.path(), {}, environment);
    std::optional<peers::TestDesktop::TopLevel> shown;
    // Also ends when the process does, so a crash at the start is reported at once with its log.
    // The process id and title pick out this copy's window on the shared server.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& window : desktop.topLevels()) {
            if (window.viewable && window.declaredPid == static_cast<std::uint32_t>(run.pid()) &&
                desktop.title(window.id) == "Welcome to Lumora") {
                shown = window;
            }
        }
        return shown.has_value() || !run.running();
    }));
    // The wait succeeds on an early end too, so the window must be checked before it is read.
    ASSERT_TRUE(shown) << run.standardError();
    EXPECT_EQ(shown->width, 720);
    EXPECT_EQ(shown->height, 600);
    // Drawn: the sign-in step over the glow, far more than one colour, and
    // the illustration's figure in the lower left corner painted (the bare
    // window of the panel would leave it black).
    std::vector<std::uint32_t> pixels;
    // Adds the three channels, at most 765, and wants more than 300: a grey of 101 gives 303 and
    // passes, a grey of 100 gives 300 and does not.
    const auto bright = [](std::uint32_t rgb) { return ((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff) > 300; };
    ASSERT_TRUE(waitUntil([&] {
        pixels = desktop.grabWindow(shown->id, shown->width, shown->height);
        // A grab may give nothing; trying again also keeps the pixel lookup below from reading an
        // empty list.
        if (pixels.empty()) return false;
        // A sorted copy, because std::unique drops only neighbouring equals; the original keeps
        // its order for the lookup by position.
        std::vector<std::uint32_t> colours(pixels.begin(), pixels.end());
        std::sort(colours.begin(), colours.end());
        const bool varied = std::unique(colours.begin(), colours.end()) - colours.begin() > 100;
        // Pixels lie row by row, so the point (95, 510) in a window 720 wide is at 510 * 720 + 95
        // = 367295.
        return varied && bright(pixels[static_cast<std::size_t>(510 * shown->width + 95)]);
    }, 10s)) << "the figure at (95, 510) is " << std::hex << (pixels.empty() ? 0 : pixels[510 * 720 + 95]);
    if (const char* folder = std::getenv("APP_SHOT_OUTPUT")) {
        // The image uses the pixel buffer without copying it, so the vector must stay unchanged
        // until the picture is saved.
        QImage shot(reinterpret_cast<const uchar*>(pixels.data()), shown->width, shown->height, QImage::Format_RGB32);
        QDir().mkpath(folder);
        shot.save(QString::fromLocal8Bit(folder) + "/first-start-onboarding.png");
    }
    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.exitStatus(), 0) << run.standardError();
}

TEST_F(LumoraProcessTest, WithoutAnXDisplayItEndsWithOneLine) {
    auto environment = session();
    // Without this variable Qt takes xcb, and session() sets no DISPLAY, hence the empty name
    // quoted in the message.
    environment["QT_QPA_PLATFORM"] = std::nullopt;
    Lumora run(temporary.path(), {}, environment);
    EXPECT_EQ(run.exitStatus(), 1);
    // Log lines may come before the message, so the comparison starts at "lumora: "; it runs to
    // the end, so nothing may follow.
    EXPECT_EQ(run.standardError().substr(run.standardError().find("lumora: ")), "lumora: cannot open the X display ''\n")
        << run.standardError();
    EXPECT_FALSE(fs::exists(channelIn(environment))) << "the socket went with it";
}

}  // namespace
}  // namespace lumora::app
