/*
 * Checks which text describes an exception: what() for a std::exception, the fallback for another
 * thrown value, and "no error" when there is none. One test passes exception pointers, the other
 * relies on the exception being handled.
 */
#include "FernhollowLogger/ExceptionText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace lumora::fernhollowlogger {
namespace {

// One row of the table: `text` is the expected description, and `name` labels a failure.
struct Thrown {
    const char* name;
    std::exception_ptr error;
    std::string text;
};

TEST(ExceptionText, SaysWhatTheErrorSaysOrTheFallback) {
    const Thrown cases[] = {
        {"runtime error", std::make_exception_ptr(std::runtime_error("socket closed")), "socket closed"},
        {"derived type", std::make_exception_ptr(std::out_of_range("index 7")), "index 7"},
        {"empty what", std::make_exception_ptr(std::runtime_error("")), ""},
        {"not a std::exception", std::make_exception_ptr(42), "unknown error"},
        {"no error", nullptr, "no error"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeException(c.error), c.text) << c.name;
    // A given fallback replaces "unknown error", but the next check shows that it does not
    // displace a what() text.
    EXPECT_EQ(describeException(std::make_exception_ptr(42), "the characters could not be loaded"),
              "the characters could not be loaded");
    EXPECT_EQ(describeException(std::make_exception_ptr(std::logic_error("kept")), "unused"), "kept");
}

TEST(ExceptionText, DescribesTheExceptionBeingHandled) {
    try {
        throw std::system_error(std::make_error_code(std::errc::permission_denied), "open");
    } catch (...) {
        // The expected text comes from an equal exception, because the wording of what() depends
        // on the standard library.
        EXPECT_EQ(describeCurrentException(), std::system_error(std::make_error_code(std::errc::permission_denied), "open").what());
    }
    try {
        throw "a bare string";
    } catch (...) {
        EXPECT_EQ(describeCurrentException("odd throw"), "odd throw");
    }
    // Both handlers have ended here, so no exception is current.
    EXPECT_EQ(describeCurrentException(), "no error");
}

}  // namespace
}  // namespace lumora::fernhollowlogger
