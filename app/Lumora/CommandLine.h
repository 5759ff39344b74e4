#pragma once

// What `lumora` was asked to do by its arguments. Qt's own options
// (-platform, -display, -style, …, with one or two dashes) are let through
// for Qt; anything else that is not a link of the application's scheme is
// an error.

#include <string>
#include <string_view>
#include <vector>

namespace lumora::app {

struct CommandLine {
    enum class Action {
        run,       // start, or tell a running copy nothing and exit
        help,      // print the usage and exit
        version,   // print the version and exit
        handOver,  // give `url` to the running copy, or start with it
        error,     // print `error` and exit with status 2
    };
    Action action = Action::run;
    std::string url;
    std::string error;

    bool operator==(const CommandLine&) const = default;
};

// Reads argv[1…]. `scheme` is the application's link scheme ("lumora").
// A help or version request wins over a link; an error wins over both.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments, std::string_view scheme);

// The text `--help` prints.
std::string usageText(std::string_view scheme);

}  // namespace lumora::app
