/*
 * Feeds argument lists to parseCommandLine and compares the whole result: the action, the link to
 * hand over and the error text. The cases sit in one table, which a single loop runs with "lumora"
 * as the scheme. They go from Qt's own options through links, help and version to refused input.
 */
#include "Lumora/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora::app {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, QtsOptionsPassAndOnlyLinksOfOurSchemeAreTaken) {
    struct Case {
        std::vector<std::string_view> arguments;
        CommandLine expected;
    };
    // The cases hold views, so these two strings must outlive the table. This one has 23 + 9000 =
    // 9023 bytes, over the limit of 8192.
    const std::string tooLong = "lumora://auth/callback#" + std::string(9000, 'a');
    const std::string longArgument(10000, 'b');
    // The table also fixes what wins: help beats a link and a version request, and an unknown
    // option beats help. In the last case 1024 of 10000 bytes are quoted, which leaves the 8976
    // reported as cut.
    const std::vector<Case> cases = {
        {{}, {Action::run, "", ""}},
        {{"-platform", "xcb"}, {Action::run, "", ""}},
        {{"--platform", "offscreen", "-reverse", "-style=fusion", "--display", ":1"}, {Action::run, "", ""}},
        {{"lumora://auth/callback?state=s"}, {Action::handOver, "lumora://auth/callback?state=s", ""}},
        {{"-display", ":1", "LUMORA://auth/x"}, {Action::handOver, "LUMORA://auth/x", ""}},
        {{"lumora://auth/x", "--help"}, {Action::help, "", ""}},
        {{"--version", "-platform", "xcb"}, {Action::version, "", ""}},
        {{"--help", "--version"}, {Action::help, "", ""}},
        {{"--help", "--bogus"}, {Action::error, "", "unknown option --bogus"}},
        {{"-x"}, {Action::error, "", "unknown option -x"}},
        {{"-"}, {Action::error, "", "unexpected argument '-'"}},
        {{"/home/someone/file.txt"}, {Action::error, "", "unexpected argument '/home/someone/file.txt'"}},
        {{"mailto:someone@example.com"}, {Action::error, "", "'mailto:' links are not for Lumora (only lumora: links are)"}},
        {{tooLong}, {Action::error, "", "the lumora: link is longer than 8 KiB"}},
        {{"lumora://a", "lumora://b"}, {Action::error, "", "only one link at a time"}},
        {{"-style"}, {Action::error, "", "the option -style needs a value"}},
        // What the error quotes is made safe for a log line: escaped, and cut.
        {{"extra\r2026-12-30 error app: forged\x1b[2J"},
         {Action::error, "", "unexpected argument 'extra\\r2026-12-30 error app: forged\\x1b[2J'"}},
        {{"--\x1b]0;title\x07"}, {Action::error, "", "unknown option --\\x1b]0;title\\x07"}},
        {{"-style\n"}, {Action::error, "", "unknown option -style\\n"}},
        {{std::string_view(longArgument)},
         {Action::error, "", "unexpected argument '" + std::string(1024, 'b') + " \u2026 (8976 bytes cut)'"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Cut to 40 bytes an argument, so that a failing long case stays readable.
        for (auto argument : c.arguments) shown += std::string(argument.substr(0, 40)) + " ";
        EXPECT_EQ(parseCommandLine(c.arguments, "lumora"), c.expected) << shown;
    }
}

}  // namespace
}  // namespace lumora::app
