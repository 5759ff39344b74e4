/*
 * Follows a message from a provider or a Logger through a writer to its destination.
 * StreamLogWriter output goes into a pipe, which is drained and compared as exact text, while
 * journal entries are compared as lists of fields. The tests that go through LoggerSystem change
 * state shared by the whole process, so the default setup is checked in a fresh child, and both
 * flush before the output is judged.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"
#include "FernhollowLogger/OSLogProvider.h"
#include "FernhollowLogger/SystemLogWriter.h"
#include "LogTestSupport.h"

using namespace lumora::fernhollowlogger;
using lumora::fernhollowlogger::testsupport::ListeningSocket;
using lumora::fernhollowlogger::testsupport::Pipe;

namespace {

struct LevelCase {
    LogLevel level;
    std::string line;  // empty: nothing is written
    int priority;      // journal PRIORITY; -1 when nothing is written
};

}  // namespace

TEST(OSLogProvider, WritesEachLevelWithItsSystemLogType) {
    // Seven levels fold into four outcomes besides silence: warning shares the error type and its
    // priority 3, and trace shares debug and its 7. A reader of the system log therefore cannot
    // tell the members of such a pair apart.
    const LevelCase cases[] = {
        {LogLevel::off, "", -1},
        {LogLevel::critical, "fault com.fernhollow Login: m\n", 2},
        {LogLevel::error, "error com.fernhollow Login: m\n", 3},
        {LogLevel::warning, "error com.fernhollow Login: m\n", 3},
        {LogLevel::info, "info com.fernhollow Login: m\n", 6},
        {LogLevel::debug, "debug com.fernhollow Login: m\n", 7},
        {LogLevel::trace, "debug com.fernhollow Login: m\n", 7},
    };
    Pipe pipe;
    OSLogProvider provider("com.fernhollow", std::make_shared<StreamLogWriter>(pipe.writeEnd()));
    EXPECT_EQ(provider.subsystem(), "com.fernhollow");
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        provider.log(c.level, "Login", "m");
        // Draining inside the loop leaves the pipe empty for the next level, so each comparison
        // sees one line; for `off` it must find nothing.
        EXPECT_EQ(pipe.drain(), c.line);

        std::optional<SystemLogType> type = systemLogType(c.level);
        ASSERT_EQ(type.has_value(), c.priority >= 0);
        // Index 1 relies on PRIORITY being the second field, directly after MESSAGE.
        if (type) EXPECT_EQ(journalFields({*type, "s", "c", "m"})[1], "PRIORITY=" + std::to_string(c.priority));
    }
}

TEST(OSLogProvider, JournalEntriesCarryTheSubsystemAndCategoryAsFields) {
    EXPECT_EQ(journalFields({SystemLogType::error, "com.fernhollow", "Login", "two\nlines"}),
              (std::vector<std::string>{"MESSAGE=two\nlines", "PRIORITY=3", "SYSLOG_IDENTIFIER=lumora",
                                        "LUMORA_SUBSYSTEM=com.fernhollow", "LUMORA_CATEGORY=Login"}));
}

TEST(OSLogProvider, UsesTheJournalOnlyWhereJournaldListens) {
    ListeningSocket journald;
    Pipe pipe;
    EXPECT_NE(dynamic_cast<JournalLogWriter*>(makeSystemLogWriter(journald.path(), pipe.writeEnd()).get()), nullptr);

    // A missing path, or something there that is not a socket, means standard error.
    for (const std::string& path : {(journald.dir() / "missing").string(), journald.dir().string()}) {
        auto writer = makeSystemLogWriter(path, pipe.writeEnd());
        writer->write({SystemLogType::info, "com.fernhollow", "app-lifecycle", "started"});
        EXPECT_EQ(pipe.drain(), "info com.fernhollow app-lifecycle: started\n") << path;
    }
}

TEST(OSLogProvider, AReaderThatWentAwayDoesNotKillTheProcess) {
    Pipe pipe;
    // With no reader left, a write to the pipe fails with EPIPE and raises SIGPIPE, whose default
    // action ends the process.
    pipe.closeReadEnd();
    StreamLogWriter(pipe.writeEnd()).write({SystemLogType::error, "com.fernhollow", "Login", "nobody reads this"});
    sigset_t pending;
    sigpending(&pending);
    // Surviving the write is not enough: a SIGPIPE that was blocked and left pending would strike
    // once it was unblocked. The result 0 means none is waiting.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(OSLogProvider, TraceMessagesReachTheSystemLogAsDebugOnceTheLevelAllowsThem) {
    Pipe pipe;
    LoggerSystem::bootstrap(
        {std::make_shared<OSLogProvider>("com.fernhollow", std::make_shared<StreamLogWriter>(pipe.writeEnd()))});
    Logger log("Login");
    // Logged before the level is raised, so it must be dropped; the final comparison allows only
    // the second message.
    log.trace([] { return "hidden"; });
    LoggerSystem::setMaxLogLevel(LogLevel::trace);
    log.trace([] { return "token cached"; });
    LoggerSystem::flush();
    EXPECT_EQ(pipe.drain(), "debug com.fernhollow Login: token cached\n");
}

TEST(DefaultHub, WritesWarningsToTheSystemLogUnderComFernhollow) {
    if (journalAvailable()) GTEST_SKIP() << "journald is running: the default provider writes to the journal";
    // A fresh child process, so that no other test has bootstrapped the hub yet;
    // without journald the default provider writes to its standard error.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parent sees only the child's exit code and standard error. The code therefore reports
    // whether the info closure ran: 0 means that a message below the level was never even built.
    EXPECT_EXIT(
        {
            Logger log("Login");
            bool infoBuilt = false;
            log.warning([] { return "session expired"; });
            log.info([&] {
                infoBuilt = true;
                return "signed in";
            });
            LoggerSystem::flush();
            std::_Exit(infoBuilt ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "error com\\.fernhollow Login: session expired");
}
