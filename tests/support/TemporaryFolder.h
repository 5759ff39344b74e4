#pragma once

// A folder of its own for one test under the system's temporary directory:
// made by mkdtemp (owner-only, under a name no other process can take) and
// removed with everything in it when the object goes.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lumora::testsupport {

class TemporaryFolder {
public:
    // `prefix` begins the folder's name ("lumora-themes" gives
    // /tmp/lumora-themes-Ab12Cd). Throws std::runtime_error when none can be made.
    explicit TemporaryFolder(const std::string& prefix = "lumora") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace lumora::testsupport
