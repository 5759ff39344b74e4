/*
 * Checks the two text helpers without a desktop or a bus: exact names in any letter case, and near
 * misses that must not match.
 */
#include <gtest/gtest.h>

#include "UserActivity/UserActivityProbe.h"

namespace lumora::platform {
namespace {

TEST(UserActivityProbeTest, BrowsersAreKnownByTheirExecutables) {
    EXPECT_EQ(browserIdentifierOfExecutable("firefox"), "org.mozilla.firefox");
    EXPECT_EQ(browserIdentifierOfExecutable("FIREFOX-ESR"), "org.mozilla.firefox");
    EXPECT_EQ(browserIdentifierOfExecutable("chrome"), "com.google.chrome");
    EXPECT_EQ(browserIdentifierOfExecutable("vivaldi-bin"), "com.vivaldi.vivaldi");
    // A media player that is no browser gives none, which is what lets the Linux probe count it as
    // music.
    EXPECT_EQ(browserIdentifierOfExecutable("rhythmbox"), std::nullopt);
    EXPECT_EQ(browserIdentifierOfExecutable(""), std::nullopt);
}

TEST(UserActivityProbeTest, PodcastEpisodesByTheirURLOrTrack) {
    EXPECT_TRUE(isPodcastItem("spotify:episode:123"));
    EXPECT_TRUE(isPodcastItem("https://open.spotify.com/EPISODE/abc"));
    EXPECT_TRUE(isPodcastItem("/com/spotify/Episode/abc"));
    EXPECT_FALSE(isPodcastItem("spotify:track:123"));
    // A near miss: the word is there, but without the closing slash of a path segment.
    EXPECT_FALSE(isPodcastItem("/episodes"));
    EXPECT_FALSE(isPodcastItem(""));
}

}  // namespace
}  // namespace lumora::platform
