/*
 * Checks that the support and cache folders follow their XDG variables, then HOME, then the
 * temporary folder, changing the environment for one case at a time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Core/App/ApplicationSupport.h"

namespace lumora::core {
namespace {

// Sets or clears a variable for one scope.
class ScopedVariable {
public:
    // The old value is copied because the text getenv points to may change once setenv runs. A
    // null value clears the variable.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was not set before is unset again, not left empty.
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ApplicationSupport, FoldersFollowTheXDGVariablesAndFallBackUnderHome) {
    struct Case {
        const char* data;
        const char* cache;
        const char* home;
        std::filesystem::path support;
        std::filesystem::path caches;
    };
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    // A relative XDG path counts as unset. Without HOME both folders end up as the same lumora
    // folder under the temporary one.
    for (const Case& c : {
             Case{"/x/data", "/x/cache", "/home/u", "/x/data/lumora", "/x/cache/lumora"},
             Case{nullptr, nullptr, "/home/u", "/home/u/.local/share/lumora", "/home/u/.cache/lumora"},
             Case{"relative", "relative", "/home/u", "/home/u/.local/share/lumora", "/home/u/.cache/lumora"},
             Case{nullptr, nullptr, nullptr, temporary / "lumora", temporary / "lumora"},
         }) {
        // These guards end with each pass, so a case starts from the original environment.
        ScopedVariable data("XDG_DATA_HOME", c.data), cache("XDG_CACHE_HOME", c.cache), home("HOME", c.home);
        EXPECT_EQ(applicationSupportDirectory(), c.support);
        EXPECT_EQ(cachesDirectory(), c.caches);
    }
}

}  // namespace
}  // namespace lumora::core
