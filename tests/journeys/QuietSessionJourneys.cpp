// A session in which nothing fails, as a person runs it on a desktop without
// a system bus: the first start up to the onboarding window, then Ctrl+C in
// the terminal. Its log (the standard error at every level) says "error"
// nowhere; the missing bus is one warning naming what goes unnoticed
// without it, and each optional service a development build leaves
// unconfigured is one info line.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace quietsessionjourneys {
namespace {

using namespace std::chrono_literals;

// The log lines at `level` (the standard-error provider's "date time level category: message").
std::vector<std::string> linesAt(const std::string& log, const std::string& level) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < log.size()) {
        const auto end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        // Past the date and the time, the level.
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second != std::string::npos && line.compare(second + 1, level.size() + 1, level + " ") == 0) found.push_back(line);
        start = end + 1;
    }
    return found;
}

using QuietSessionJourney = Journey;

TEST_F(QuietSessionJourney, AFirstStartUpToCtrlCLogsNoError) {
    auto environment = desktop->environment();
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (desktop->scratch() / "no-system-bus").string();
    environment["LUMORA_LOG_LEVEL"] = "debug";
    run = std::make_unique<peers::LumoraProcess>(desktop->scratch(), std::vector<std::string>{}, environment);
    app = run->pid();
    person = std::make_unique<Person>(*desktop, app);
    ASSERT_TRUE(windowTitled(shown::onboardingTitle)) << why();
    ASSERT_TRUE(person->waitFor("push button", shown::apple)) << why();
    const auto renderer = run->renderer();
    ASSERT_TRUE(renderer) << why();
    desktop->screenshot("onboarding");

    ::kill(run->pid(), SIGINT);
    ASSERT_EQ(run->exitStatus(30s), 0) << why();
    EXPECT_TRUE(peers::processIsGone(*renderer)) << "lumora ended before its renderer";
    const std::string log = run->standardError();
    EXPECT_EQ(linesAt(log, "error"), std::vector<std::string>{}) << log;
    EXPECT_EQ(linesAt(log, "critical"), std::vector<std::string>{}) << log;
    std::vector<std::string> bus;
    for (const auto& line : linesAt(log, "warning")) {
        if (line.find("system bus") != std::string::npos) bus.push_back(line);
    }
    ASSERT_EQ(bus.size(), 1u) << log;
    EXPECT_NE(bus.front().find("go unnoticed"), std::string::npos) << bus.front();
    EXPECT_EQ(occurrences(log, "product analytics is off"), 1u) << log;
    EXPECT_EQ(occurrences(log, "update checks are off"), 1u) << log;
    EXPECT_EQ(occurrences(log, "error reporting is off"), 1u) << log;
}

}  // namespace
}  // namespace quietsessionjourneys
}  // namespace lumora::journeys
