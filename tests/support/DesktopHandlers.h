#pragma once

// The desktop's URL handlers in a private home, as a person's desktop has
// them: desktop entries under <home>/data/applications, registered with
// xdg-mime in <home>/config. The commands get those folders on their own
// command line, so the caller's environment is left as it is.

#include <filesystem>
#include <string>

namespace lumora::testsupport {

// Whether xdg-open and xdg-mime are installed.
bool hasDesktopTools();

// The built desktop entry `desktopFile`, its Exec naming `executable`, as the
// handler of the "lumora" scheme; false when xdg-mime refuses.
bool installLumoraHandler(const std::filesystem::path& home, const std::filesystem::path& desktopFile,
                          const std::filesystem::path& executable);

// The desktop entry `entry`, as it is, as the handler of `scheme`.
bool installHandler(const std::filesystem::path& home, const std::filesystem::path& entry, const std::string& scheme);

}  // namespace lumora::testsupport
