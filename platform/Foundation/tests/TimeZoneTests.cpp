/*
 * Sets TZ to different forms and checks which zone name comes back, with the process's own value
 * put back afterwards by the fixture. TZ is process-wide, so tests touching it must not run on
 * parallel threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Foundation/TimeZone.h"

namespace lumora::platform {
namespace {

// Restores TZ after each case.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied, as a later setenv may invalidate getenv's pointer.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        // No saved value means TZ was unset, which is not the same as set to empty.
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
    }
    std::optional<std::string> saved_;
};

TEST_F(TimeZoneTest, TZNamesTheZoneAndIsReadAtEachCall) {
    struct Case {
        const char* tz;
        const char* identifier;
    };
    const Case cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":America/New_York", "America/New_York"},
        {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"CET-1", "CET-1"},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        EXPECT_EQ(currentTimeZoneIdentifier(), c.identifier) << c.tz;
    }
}

TEST_F(TimeZoneTest, WithoutTZTheSystemZoneIsNamed) {
    ::unsetenv("TZ");
    const std::string identifier = currentTimeZoneIdentifier();
    EXPECT_FALSE(identifier.empty());
    EXPECT_EQ(identifier.find("zoneinfo"), std::string::npos);
}

}  // namespace
}  // namespace lumora::platform
