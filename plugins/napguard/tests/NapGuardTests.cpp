#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "plugins/testing/ExportedSymbols.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace napguard {
namespace {

const std::string kLibrary = NAPGUARD_LIBRARY;
const std::string kProbe = NAPGUARD_PROBE;
const std::string kIdleClient = NAPGUARD_IDLE_CLIENT;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    return out;
}

// call -> "result reached argument", as the probe prints them.
std::map<std::string, std::string> probe(bool preloaded) {
    const std::string command = (preloaded ? "LD_PRELOAD='" + kLibrary + "' " : std::string()) + "'" +
                                kProbe + "'";
    std::map<std::string, std::string> calls;
    std::istringstream lines(run(command));
    std::string call, rest;
    while (lines >> call && std::getline(lines, rest)) calls[call] = rest.substr(1);
    return calls;
}

TEST(NapGuard, SwallowsIdleResetsAndForwardsEverythingElse) {
    const auto plain = probe(false);
    const auto guarded = probe(true);
    struct Case {
        const char* call;
        const char* plain;    // what the library itself answers
        const char* guarded;  // with the shim in front
    };
    const Case cases[] = {
        {"XResetScreenSaver", "7 1 999", "1 0 999"},
        {"XForceScreenSaver(Reset)", "7 1 0", "1 0 999"},
        {"XForceScreenSaver(Active)", "7 1 1", "7 1 1"},
        {"XScreenSaverSuspend(True)", "0 1 1", "0 0 999"},
        {"XScreenSaverSuspend(False)", "0 1 0", "0 1 0"},
        // Swallowed xcb requests become a NoOperation and hand back its cookie.
        {"xcb_force_screen_saver(Reset)", "100 1 0", "55 0 999"},
        {"xcb_force_screen_saver(Active)", "100 1 1", "100 1 1"},
        {"xcb_force_screen_saver_checked(Reset)", "101 1 0", "55 0 999"},
        {"xcb_force_screen_saver_checked(Active)", "101 1 1", "101 1 1"},
        {"xcb_screensaver_suspend(1)", "102 1 1", "55 0 999"},
        {"xcb_screensaver_suspend(0)", "102 1 0", "102 1 0"},
        {"xcb_screensaver_suspend_checked(1)", "103 1 1", "55 0 999"},
        {"xcb_screensaver_suspend_checked(0)", "103 1 0", "103 1 0"},
    };
    ASSERT_EQ(plain.size(), std::size(cases));
    ASSERT_EQ(guarded.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(plain.at(c.call), c.plain);
        EXPECT_EQ(guarded.at(c.call), c.guarded);
    }
}

TEST(NapGuard, ExportsOnlyTheInterposedCallsAndNeedsOnlyLibc) {
    const std::set<std::string> expected = {
        "XResetScreenSaver",       "XForceScreenSaver",          "XScreenSaverSuspend",
        "xcb_force_screen_saver",  "xcb_force_screen_saver_checked", "xcb_screensaver_suspend",
        "xcb_screensaver_suspend_checked",
    };
    EXPECT_EQ(plugins::testing::exportedSymbols(kLibrary), expected);
    std::set<std::string> needed;
    std::istringstream dynamic(run("readelf -d '" + kLibrary + "'"));
    for (std::string line; std::getline(dynamic, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const auto open = line.find('[');
        const auto close = line.find(']');
        if (open != std::string::npos && close > open) needed.insert(line.substr(open + 1, close - open - 1));
    }
    EXPECT_EQ(needed, (std::set<std::string>{"libc.so.6"}));
}

// On the shared Xvfb, with its screen saver starting after one idle second,
// a client's reset turns a started saver off again at once. The client
// reports the state after its call, on its own connection. (A suspension only keeps
// a saver from starting, which no bounded test can see: the probe above shows
// it swallowed.)
std::string stateAfter(const lumora::peers::XvfbServer& server, const std::string& call, bool preloaded) {
    std::string command = "DISPLAY='" + server.display() + "' ";
    if (preloaded) command += "LD_PRELOAD='" + kLibrary + "' ";
    std::string state = run(command + "'" + kIdleClient + "' '" + call + "'");
    if (!state.empty() && state.back() == '\n') state.pop_back();
    return state;
}

TEST(IdleTimer, APreloadedClientNoLongerHoldsTheSaverOff) {
    auto& server = lumora::peers::XvfbServer::shared();
    server.setScreenSaverTimeout(1);
    for (const char* call : {"XResetScreenSaver", "XForceScreenSaver(Reset)", "xcb_force_screen_saver(Reset)"}) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(server.waitForScreenSaver());
        EXPECT_EQ(stateAfter(server, call, true), "on");
        // The same call without the shim holds the saver off.
        EXPECT_EQ(stateAfter(server, call, false), "off");
    }
}

}  // namespace
}  // namespace napguard
