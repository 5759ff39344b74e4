/*
 * Exercises the activity detector over an in-memory probe whose front application, running list,
 * window titles and players are set by hand. The fixture and the detector share that probe, so a
 * test changes its fields and the next snapshot() reports the new state. The detector also
 * remembers things between snapshots, so the steps inside a test build on each other and their
 * order matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Lumora/ActivityDetector.h"

namespace lumora::app {
namespace {

using platform::MediaPlayer;
using platform::PlayerRole;
using Context = renderingprotocol::ActivityContext;

class ActivityDetectorTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::InMemoryUserActivityProbe> probe = std::make_shared<platform::InMemoryUserActivityProbe>();
    std::vector<Context> sent;
    // Declared after probe and sent because members are initialised in order: the initialiser
    // reads probe, and the callback appends to sent.
    std::shared_ptr<ActivityDetector> detector =
        std::make_shared<ActivityDetector>(probe, [this](const Context& context) { sent.push_back(context); });

    // Leaves exactly one running application. Without a title the list stays empty, so nothing
    // from an earlier call carries over.
    void browserInFront(std::int32_t pid, const std::string& bundle, std::optional<std::string> title = {}) {
        probe->front = platform::FrontApplication{pid, bundle};
        probe->running = {{pid, bundle}};
        probe->titles.clear();
        if (title) probe->titles.emplace_back(pid, *title);
    }
};

TEST(ActivityTitlesTest, YouTubeAndNewsBySubstringIgnoringCase) {
    struct Case {
        const char* title;
        bool youTube;
        bool news;
    };
    // A bare "YouTube" counts as neither, while "cats - youtube" matches despite its case.
    for (const auto& c : std::vector<Case>{
             {"Cats - YouTube", true, false},
             {"Cats — YouTube and more", true, false},
             {"cats - youtube", true, false},
             {"YouTube", false, false},
             {"Unprepared", false, true},  // "NPR" inside another word
             {"World | BBC", false, true},
             {"", false, false},
         }) {
        EXPECT_EQ(titleShowsYouTube(c.title), c.youTube) << c.title;
        EXPECT_EQ(titleShowsNews(c.title), c.news) << c.title;
    }
    EXPECT_TRUE(isBrowserBundle("COM.GOOGLE.CHROME"));
    EXPECT_TRUE(isBrowserBundle("firefox"));
    EXPECT_FALSE(isBrowserBundle("rhythmbox"));
}

TEST_F(ActivityDetectorTest, ABrowserInFrontWithItsTitle) {
    browserInFront(40, "firefox", "Breaking - YouTube");
    EXPECT_EQ(detector->snapshot(), (Context{0, 40, true, true, false}));
    browserInFront(41, "chrome");
    EXPECT_EQ(detector->snapshot(), (Context{0, 41, true, false, false})) << "no readable title";
}

TEST_F(ActivityDetectorTest, TheLastBrowserCountsWhileItRunsUnderTheSameProcess) {
    browserInFront(40, "firefox", "News");
    // Taken for its effect: the detector now remembers process 40 as the last browser.
    detector->snapshot();
    probe->front = platform::FrontApplication{7, std::string("terminal")};
    // The terminal is in front, yet 40 is still reported because it is still running; the flags
    // after it drop to false.
    EXPECT_EQ(detector->snapshot(), (Context{0, 40, false, false, false}));
    probe->running = {{41, "firefox"}};  // restarted under a new process
    EXPECT_EQ(detector->snapshot().browserPid, 0);
    // Process 40 is listed again, but the previous snapshot forgot it and the terminal is still in
    // front, so the answer stays 0.
    probe->running = {{40, "firefox"}};
    EXPECT_EQ(detector->snapshot().browserPid, 0) << "the memory was cleared";
}

TEST_F(ActivityDetectorTest, MusicFromSpotifyUnlessAPodcastAndFromOtherPlayers) {
    struct Case {
        std::vector<MediaPlayer> players;
        std::int32_t musicPid;
        const char* what;
    };
    detector->startObserving();
    for (const auto& c : std::vector<Case>{
             {{{PlayerRole::spotify, 10, true, true}, {PlayerRole::music, 20, false, false}}, 0, "a podcast is not music"},
             {{{PlayerRole::spotify, 10, true, true}, {PlayerRole::music, 20, true, false}}, 20, "the other player plays"},
             {{{PlayerRole::music, 20, true, false}, {PlayerRole::spotify, 10, true, false}}, 10, "Spotify first"},
             {{{PlayerRole::music, 20, false, false}, {PlayerRole::music, 21, true, false}}, 21, "the playing one"},
             {{}, 0, "Spotify quit while playing"},
         }) {
        probe->players = c.players;
        EXPECT_EQ(detector->snapshot().musicPid, c.musicPid) << c.what;
    }
    detector->stop();
    // The same playing, non-podcast Spotify entry gave 10 while observing.
    probe->players = {{PlayerRole::spotify, 10, true, false}};
    EXPECT_EQ(detector->snapshot().musicPid, 0) << "not observing";
}

}  // namespace
}  // namespace lumora::app
