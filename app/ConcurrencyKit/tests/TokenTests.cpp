#include "ConcurrencyKit/Token.h"

#include <gtest/gtest.h>

#include <utility>

namespace lumora::concurrencykit {
namespace {

TEST(Token, TheReleaseStepRunsExactlyOnceWhateverEndsTheToken) {
    int released = 0;
    {
        Token token([&] { ++released; });
        Token moved = std::move(token);
        EXPECT_FALSE(token.isHeld());
        EXPECT_TRUE(moved.isHeld());
    }
    EXPECT_EQ(released, 1);

    Token early([&] { ++released; });
    early.release();
    early.release();
    EXPECT_EQ(released, 2);

    // Assigning over a held token ends it first.
    Token first([&] { ++released; });
    first = Token([&] { released += 10; });
    EXPECT_EQ(released, 3);
    first = Token();
    EXPECT_EQ(released, 13);

    // A throwing step is contained.
    { Token throwing([] { throw 1; }); }
}

}  // namespace
}  // namespace lumora::concurrencykit
