// The packaged lumora after its package's files are laid out in a fresh
// root (LUMORA_INSTALLED_PREFIX, the install test's set-up makes it): started
// from its desktop entry, a new user's first run through (the sign-in's link
// comes back through the installed entry), a talk turn answered, and the
// character. Nothing lumora or its renderer maps comes from the build or the
// source tree, and the open-at-login entry it writes starts the installed
// program.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using peers::waitUntil;

// The files a process maps (its executable and libraries among them).
std::set<std::string> mappedFiles(pid_t pid) {
    std::set<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find(" /");
        if (slash != std::string::npos) files.insert(line.substr(slash + 1));
    }
    return files;
}

bool under(const std::string& path, const fs::path& folder) {
    const auto prefix = folder.lexically_normal().string() + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// The mapped files of `pid` that lie in the build or source tree but not in
// the installed root, one a line.
std::string fromTheTrees(pid_t pid, const fs::path& root) {
    std::string found;
    for (const auto& file : mappedFiles(pid)) {
        if (under(file, root)) continue;
        if (under(file, LUMORA_BUILD_TREE) || under(file, LUMORA_SOURCE_TREE)) found += file + "\n";
    }
    return found;
}

class InstalledJourney : public Journey {
protected:
    static fs::path prefix() { return LUMORA_INSTALLED_PREFIX; }
    // The root the package's files were laid out in (the prefix is its usr/).
    static fs::path root() { return prefix().parent_path(); }

    peers::Desktop::Options desktopOptions() const override {
        peers::Desktop::Options options;
        options.installedPrefix = prefix();
        return options;
    }

    // The open-at-login switch of the settings, turned on as a person does:
    // the side menu's Settings, then the switch.
    ::testing::AssertionResult openAtLogin(const Window& character) {
        std::string refused;
        if (!sideMenuOf(character, refused)) return ::testing::AssertionFailure() << "no side menu (" << refused << ")";
        const auto settingsRow = person->waitFor([](const Element& element) { return element.name == "Settings"; }, 10s);
        if (!settingsRow) return ::testing::AssertionFailure() << "the side menu shows no Settings";
        if (auto clicked = person->click(*settingsRow); !clicked) return clicked;
        const auto settings = windowTitled("Settings", 20s);
        const auto at = settings ? desktop->x().rootPosition(settings->id) : std::nullopt;
        if (!at) return ::testing::AssertionFailure() << "no settings window";
        const auto toggleNow = [&](std::chrono::milliseconds bound) {
            return person->waitFor(
                [](const Element& element) { return element.name == "Open at login" && element.role != "label"; }, bound);
        };
        auto toggle = toggleNow(20s);
        // Below the fold of the pane: the wheel over the pane until the switch shows.
        const int visibleBottom = at->second + settings->height - 8;
        for (int turn = 0; turn < 40 && toggle && toggle->y + toggle->height > visibleBottom; ++turn) {
            const int before = toggle->y;
            desktop->x().movePointer(toggle->x, at->second + settings->height / 2);
            desktop->x().pressButton(5);
            desktop->x().releaseButton(5);
            desktop->x().sync();
            waitUntil([&] {
                toggle = toggleNow(1s);
                return !toggle || toggle->y != before;
            }, 3s);
        }
        if (!toggle) return ::testing::AssertionFailure() << "the settings show no Open at login\n" << person->describe();
        desktop->screenshot("settings");
        return person->click(*toggle);
    }
};

TEST_F(InstalledJourney, TheInstalledProgramGoesThroughTheFirstRunOnItsOwnFiles) {
    const auto program = desktop->lumoraProgram();
    ASSERT_EQ(program, prefix() / "bin/lumora") << "the desktop entry does not start the installed program";
    start();
    const auto onboarded = throughOnboarding(*desktop, *run, *person);
    ASSERT_TRUE(onboarded.character) << onboarded.failure << "\n" << why();
    desktop->screenshot("character");
    EXPECT_GT(authenticatedRequests(), 0u) << "the session is used";

    const auto renderer = run->renderer();
    ASSERT_TRUE(renderer) << why();
    const auto appFiles = mappedFiles(app), rendererFiles = mappedFiles(*renderer);
    EXPECT_TRUE(appFiles.contains(program.string())) << "lumora runs from elsewhere";
    const auto rendererFolder = fs::path(LUMORA_INSTALLED_RENDERERS);
    for (const char* part : {"scenerunner", "libNapGuard.so", "libMotionSynth.so", "libjobkernels.so"}) {
        EXPECT_TRUE(rendererFiles.contains((rendererFolder / part).string())) << part << " is not mapped from the installed tree";
    }
    EXPECT_EQ(fromTheTrees(app, root()), "") << "lumora maps these from the build or source tree";
    EXPECT_EQ(fromTheTrees(*renderer, root()), "") << "the renderer maps these from the build or source tree";

    ASSERT_TRUE(openAtLogin(*onboarded.character)) << why();
    const auto autostart = desktop->home() / "config/autostart/lumora.desktop";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(autostart); }, 20s)) << "no open-at-login entry\n" << why();
    // The command of the entry's Exec line, quoted or not (the program's path needs no escapes).
    std::ifstream file(autostart);
    std::string command, all;
    for (std::string line; std::getline(file, line);) {
        all += line + "\n";
        if (line.rfind("Exec=", 0) != 0 || !command.empty()) continue;
        command = line.substr(5);
        if (command.size() >= 2 && command.front() == '"') command = command.substr(1, command.find('"', 1) - 1);
        command = command.substr(0, command.find(' '));
    }
    EXPECT_EQ(command, program.string()) << "the open-at-login entry starts another program:\n" << all;
}

}  // namespace
}  // namespace lumora::journeys
