// The reply reveal: cleaning, joining and capitalising chunks, the
// typewriter and the no-response fallback on a test clock.

#include <gtest/gtest.h>

#include "ConcurrencyKit/Executor.h"
#include "Onboarding/BotReplyReveal.h"

namespace lumora::onboarding {
namespace {

using namespace std::chrono_literals;

// A reveal with a 60 s fallback and 30 ms per character, on a hand-driven executor and clock: its
// tasks make progress when a test calls advance().
struct Reveal {
    std::shared_ptr<concurrencykit::ManualExecutor> main = std::make_shared<concurrencykit::ManualExecutor>("main");
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    std::shared_ptr<BotReplyReveal> reveal = BotReplyReveal::make(60s, 30ms, main, clock);
    ~Reveal() {
        // After the cancellation the executor runs once more, so that the cancelled tasks can
        // finish while the clock and the executor still exist.
        reveal->cancelTasks();
        main->runUntilIdle();
    }
    // Lets every task start its sleep before the time moves.
    void advance(concurrencykit::Clock::Duration by) {
        main->runUntilIdle();
        // Small steps with a drain after each let the typewriter start its next 30 ms sleep on
        // time. One jump of 60 ms could wake a single sleep and reveal one character instead of
        // two. The minimum keeps the last step from passing the requested time.
        for (concurrencykit::Clock::Duration step{}; step < by; step += 10ms) {
            clock->advance(std::min<concurrencykit::Clock::Duration>(10ms, by - step));
            main->runUntilIdle();
        }
    }
};

TEST(BotReplyReveal, ChunksAreCleanedJoinedAndCapitalised) {
    struct Case {
        std::vector<std::string> chunks;
        std::string expected;
    };
    // A space is put between chunks after a sentence end ("Hi." and "how") but not within running
    // text ("Hello" and "world"). Capitals are expected at the start and after a sentence end; a
    // digit or a bracket in that place leaves the following word as it was.
    const Case cases[] = {
        {{"[laughs] hello there."}, "Hello there."},
        {{"Hi.", "how are you?"}, "Hi. How are you?"},
        {{"Hello", "world"}, "Helloworld"},
        {{"ok.  fine"}, "Ok.  Fine"},
        {{"done. (yes)"}, "Done. (yes)"},
        {{"3 apples"}, "3 apples"},
        {{"hi [whis", "pers] there"}, "Hi [whispers] there"},  // a bracket across chunks stays
        {{"wait… what?! yes"}, "Wait… What?! Yes"},
        {{"straße. éclair"}, "Straße. Éclair"},
        {{"ßo"}, "SSo"},  // an upper-case form longer than the letter
        {{"[sighs]   "}, ""},
    };
    for (const auto& c : cases) {
        // Every case gets its own reveal, because all use the id "r1" and the text would otherwise
        // pile up.
        Reveal r;
        for (const auto& chunk : c.chunks) r.reveal->ingest(chunk, "r1");
        EXPECT_EQ(r.reveal->accumulated(), c.expected) << c.chunks.front();
    }
}

TEST(BotReplyReveal, TheTypewriterRevealsOneCharacterPerIntervalAndRestartsOnANewResponse) {
    Reveal r;
    // Six code points make up these four characters: the accent joins the e and the skin tone
    // joins the thumb, so counting code points would split both.
    r.reveal->ingest("e\u0301a👍🏽b", "r1");  // four user-perceived characters
    EXPECT_EQ(botreplyreveal::characterCount(r.reveal->accumulated()), 4U);
    EXPECT_EQ(r.reveal->displayedCount(), 0U);
    r.advance(30ms);
    EXPECT_EQ(r.reveal->displayed(), "E\u0301");
    // 90 ms in all, so three characters are out.
    r.advance(60ms);
    EXPECT_EQ(r.reveal->displayed(), "E\u0301a👍🏽");
    r.advance(300ms);
    EXPECT_EQ(r.reveal->displayedCount(), 4U);

    // A different response id drops the old text and starts the count again from zero.
    r.reveal->ingest("new", "r2");
    EXPECT_EQ(r.reveal->accumulated(), "New");
    EXPECT_EQ(r.reveal->displayedCount(), 0U);
    r.advance(30ms);
    EXPECT_EQ(r.reveal->displayed(), "N");

    r.reveal->reset();
    EXPECT_EQ(r.reveal->accumulated(), "");
    r.advance(100ms);
    EXPECT_EQ(r.reveal->displayedCount(), 0U) << "reset stops the reveal at once";
}

TEST(BotReplyReveal, TheCharacterSpeaksOnlyAfterUserInputWithANewResponse) {
    {
        Reveal r;
        r.reveal->ingest("lots of text", "r1");
        EXPECT_FALSE(r.reveal->characterSpoke()) << "no user input yet";
        r.reveal->markUserInputSubmitted();
        EXPECT_EQ(r.reveal->responseIdAtUserInput(), std::optional<std::string>("r1"));
        r.reveal->ingest(" more", "r1");
        EXPECT_FALSE(r.reveal->characterSpoke()) << "the response already running at input does not count";
        // Cleaning leaves no spoken text of this chunk, so the new id alone is not enough.
        r.reveal->ingest("[nods] ", "r2");
        EXPECT_FALSE(r.reveal->characterSpoke()) << "only a stage direction";
        r.reveal->ingest("Sure!", "r2");
        EXPECT_TRUE(r.reveal->characterSpoke());
    }
    {
        // Fallback: at 60 s after the first input; a reply at 10 s wins, the later firing changes nothing.
        Reveal r;
        r.reveal->markUserInputSubmitted();
        r.advance(10s);
        r.reveal->markUserInputSubmitted();  // neither moves the id nor restarts the fallback
        // Now at 59.99 s after the first input; the next 10 ms reach the 60 s limit. Had the
        // second input restarted the wait, it would end at 70 s.
        r.advance(49s + 990ms);
        EXPECT_FALSE(r.reveal->characterSpoke());
        r.advance(10ms);
        EXPECT_TRUE(r.reveal->characterSpoke());
    }
    {
        Reveal r;
        r.reveal->markUserInputSubmitted();
        r.advance(10s);
        r.reveal->ingest("Hello.", "reply");
        EXPECT_TRUE(r.reveal->characterSpoke());
        r.advance(60s);
        EXPECT_TRUE(r.reveal->characterSpoke());
    }
}

}  // namespace
}  // namespace lumora::onboarding
