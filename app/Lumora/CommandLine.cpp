/*
 * Turns the program's arguments into one CommandLine and builds the usage text. parseCommandLine
 * walks the list once: help and version only raise flags, Qt's options are stepped over together
 * with their values, and what remains has to be a link of the given scheme. The outcome is settled
 * after the walk, so an error beats help, help beats version and version beats a link, in whatever
 * order they were typed.
 */
#include "Lumora/CommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/URLComponents.h"
#include "URLHandler/InstanceChannel.h"

namespace lumora::app {
namespace {

// Qt's options that take the next argument as their value.
constexpr std::array<std::string_view, 15> qtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet", "display", "name", "geometry", "title"};
// Qt's options that stand alone.
constexpr std::array<std::string_view, 6> qtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// Lengths count too: "Lumora" matches "lumora", "lumoras" does not. The casts are needed because
// std::tolower is undefined for a negative char, which a byte above 127 can be.
bool sameLetters(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Compares whole names with their case, so "platform=xcb" is not found under "platform".
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// The scheme of `argument` when it reads as a URL with one.
std::optional<std::string> schemeOf(std::string_view argument) {
    const auto components = platform::URLComponents::parse(argument);
    if (!components || !components->scheme()) return std::nullopt;
    return components->scheme();
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments, std::string_view scheme) {
    CommandLine result;
    bool help = false, version = false;
    // Only the first failure is kept; later ones leave its message alone. Once it has run, the
    // last branch below can no longer accept a link either.
    const auto fail = [&](std::string message) {
        if (result.action != CommandLine::Action::error) {
            result.action = CommandLine::Action::error;
            result.error = std::move(message);
        }
    };
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "-h" || argument == "--help") {
            help = true;
            continue;
        }
        if (argument == "--version") {
            version = true;
            continue;
        }
        // A lone "-" is too short to be an option and is tried as a link below.
        if (argument.size() > 1 && argument.front() == '-') {
            // One or two dashes give the same name: "-style" and "--style" both become "style".
            std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
            // Qt reads "-style=fusion" too.
            const std::size_t equals = name.find('=');
            if ((name.starts_with("style=") || name.starts_with("stylesheet=")) && equals != std::string_view::npos) continue;
            if (listed(qtFlags, name)) continue;
            if (listed(qtOptionsWithValue, name)) {
                if (index + 1 == arguments.size()) {
                    fail("the option " + fernhollowlogger::untrusted(argument) + " needs a value");
                } else {
                    // Steps over the value, so it is never read itself: in "-platform xcb --help"
                    // the walk goes from index 0 to 2, and in "-platform --help" no help is asked
                    // for.
                    ++index;
                }
                continue;
            }
            fail("unknown option " + fernhollowlogger::untrusted(argument));
            continue;
        }
        // The tests run from general to particular, so a link of another scheme is reported as
        // such before its form or a second link is considered.
        const std::optional<std::string> found = schemeOf(argument);
        if (!found) {
            fail("unexpected argument '" + fernhollowlogger::untrusted(argument) + "'");
        } else if (!sameLetters(*found, scheme)) {
            fail("'" + fernhollowlogger::untrusted(*found) + ":' links are not for Lumora (only " + std::string(scheme) + ": links are)");
        } else if (const auto refusal = platform::InstanceChannel::urlRefusal(argument)) {
            fail("the " + std::string(scheme) + ": link is " + *refusal);
        } else if (result.action == CommandLine::Action::handOver) {
            fail("only one link at a time");
        } else if (result.action != CommandLine::Action::error) {
            result.action = CommandLine::Action::handOver;
            result.url = std::string(argument);
        }
    }
    if (result.action == CommandLine::Action::error) {
        // A link accepted before the error came up must not leave with it.
        result.url.clear();
        return result;
    }
    // A fresh result, which drops a link that came along with the request.
    if (help) return {CommandLine::Action::help, {}, {}};
    if (version) return {CommandLine::Action::version, {}, {}};
    return result;
}

std::string usageText(std::string_view scheme) {
    const std::string link(scheme);
    return "Usage: lumora [option…] [" + link + ":link]\n"
           "\n"
           "Starts Lumora. With a " + link + ": link (as the desktop passes one), hands it to the\n"
           "Lumora already running, or starts with it. A second plain start changes nothing.\n"
           "\n"
           "Options:\n"
           "  -h, --help   show this text and exit\n"
           "  --version    show the version and exit\n"
           "  Qt's own options (-platform, -display, -style, …) are passed on to Qt.\n"
           "\n"
           "Environment:\n"
           "  LUMORA_LOG_LEVEL    error, warning (the default), info or debug\n"
           "  LUMORA_LOG_STDERR   1: log lines on standard error also when it is not a\n"
           "                      terminal; 0: none while the systemd journal takes them\n";
}

}  // namespace lumora::app
