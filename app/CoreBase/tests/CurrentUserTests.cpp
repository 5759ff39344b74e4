/*
 * Checks the user's equality with a table of labelled pairs. Each row builds two users and states
 * whether they are equal, so a new case is just a new row. The rows cover absent against empty
 * fields, letter case, accents and invalid UTF-8.
 */
#include "CoreBase/CurrentUser.h"

#include <gtest/gtest.h>


namespace lumora::core {
namespace {

TEST(CurrentUserTest, EqualityFieldByField) {
    struct Case {
        const char* label;
        CurrentUser lhs;
        CurrentUser rhs;
        bool equal;
    };
    // The accented rows pair the bytes C3 A9 with a plain e followed by CC 81, which match only
    // after normalisation. The bytes FF and FE cannot be normalised, so they are equal only when
    // identical.
    const Case cases[] = {
        {"all equal", {"u1", "a@x.test", "ann"}, {"u1", "a@x.test", "ann"}, true},
        {"all optional fields absent", {"u1", std::nullopt, std::nullopt}, {"u1", std::nullopt, std::nullopt}, true},
        {"other id", {"u1", std::nullopt, std::nullopt}, {"u2", std::nullopt, std::nullopt}, false},
        {"absent vs empty e-mail", {"u1", std::nullopt, "ann"}, {"u1", "", "ann"}, false},
        {"other username", {"u1", "a@x.test", "ann"}, {"u1", "a@x.test", "bob"}, false},
        {"username absent on one side", {"u1", "a@x.test", "ann"}, {"u1", "a@x.test", std::nullopt}, false},
        {"precomposed vs combining id", {"Jos\xC3\xA9", std::nullopt, std::nullopt},
         {"Jose\xCC\x81", std::nullopt, std::nullopt}, true},
        {"equivalent usernames", {"u1", std::nullopt, "Ren\xC3\xA9"}, {"u1", std::nullopt, "Rene\xCC\x81"}, true},
        {"case matters", {"abc", std::nullopt, std::nullopt}, {"ABC", std::nullopt, std::nullopt}, false},
        {"invalid UTF-8 compares bytes", {"\xff", std::nullopt, std::nullopt}, {"\xfe", std::nullopt, std::nullopt},
         false},
        {"same invalid bytes", {"\xff", std::nullopt, std::nullopt}, {"\xff", std::nullopt, std::nullopt}, true},
    };
    for (const Case& c : cases) {
        // Both directions are checked because equality must be symmetric; the label names the
        // failing row.
        EXPECT_EQ(c.lhs == c.rhs, c.equal) << c.label;
        EXPECT_EQ(c.rhs == c.lhs, c.equal) << c.label;
    }
}

}  // namespace
}  // namespace lumora::core
