/*
 * Checks how an update feed is verified and how the updater acts on it. The first test passes
 * signed, altered and malformed bodies straight to verifiedFeed and compares the reason for each
 * refusal. The others run a NativeHostUpdater against a local backend peer, with a signing key
 * made for the test and a clock that moves only when told to. Checks run on the Qt main executor,
 * so a test must turn the event loop to see a result, and must let the schedule go to sleep before
 * it advances the clock.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Foundation/Base64.h"
#include "Lumora/NativeHostUpdater.h"
#include "Lumora/UpdateFeed.h"
#include "MainLoop/QtMainExecutor.h"
#include "tests/peers/backend/BackendPeer.h"

namespace lumora::app {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;

// A signing key of this test: the feed's Base64 public key and signatures.
class SigningKey {
public:
    // Each object generates its own Ed25519 key pair, so what one signs does not verify with the
    // public key of another.
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(key_); }
    std::string publicKey() const {
        // An Ed25519 public key is 32 raw bytes. Those bytes are encoded as they are, with no PEM
        // or DER wrapping, and size goes in as the room available.
        std::vector<std::uint8_t> raw(32);
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(key_, raw.data(), &size);
        return platform::encodeBase64(raw);
    }
    std::string sign(std::string_view body) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        std::vector<std::uint8_t> signature(64);
        std::size_t size = signature.size();
        // No digest is named because Ed25519 does its own hashing. For the same reason the whole
        // body is signed in one call instead of being fed in pieces.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, signature.data(), &size, reinterpret_cast<const unsigned char*>(body.data()), body.size());
        EVP_MD_CTX_free(context);
        // The line break stands in for a signature file that ends in one, so the good cases also
        // require verification to accept it.
        return platform::encodeBase64(signature) + "\n";
    }

private:
    EVP_PKEY* key_;
};

constexpr std::string_view feedURL = "https://updates.lumora.app/feed.json";

TEST(UpdateFeedTests, OnlyARightlySignedFeedWithAnHttpsLinkOnItsHostIsRead) {
    const SigningKey key;
    const SigningKey other;
    const std::string good = R"({"version":"1.5.0","build":900,"url":"https://updates.lumora.app/download"})";
    struct Case {
        std::string name;
        std::string body;
        std::string signature;
        std::string error;  // empty: read
    };
    // A good feed padded to exactly `total` bytes.
    const auto padded = [](std::size_t total) {
        const std::string head = R"({"version":"1.5.0","build":900,"url":"https://updates.lumora.app/download","pad":")";
        // The 2 leaves room for the closing quote and brace. The filler takes what remains after
        // the head, so the body comes out at exactly the size asked for and stays valid JSON.
        std::string body = head + std::string(total - head.size() - 2, 'a') + "\"}";
        EXPECT_EQ(body.size(), total);
        return body;
    };
    // 64 KiB is 65,536 bytes: this size is still read, and one byte more is refused although it is
    // rightly signed.
    const std::string largest = padded(65'536);
    const std::string big = padded(65'537);
    const std::vector<Case> cases = {
        {"good", good, key.sign(good), ""},
        {"build as text", R"({"version":"1.5.0","build":"900","url":"https://UPDATES.lumora.app/d"})", "", ""},
        {"other key", good, other.sign(good), "the feed's signature does not verify"},
        {"tampered", R"({"version":"1.5.0","build":901,"url":"https://updates.lumora.app/download"})", key.sign(good),
         "the feed's signature does not verify"},
        {"not Base64", good, "not a signature", "the feed's signature does not verify"},
        {"exactly 64 KiB", largest, key.sign(largest), ""},
        {"one byte over 64 KiB", big, key.sign(big), "the feed is over 64 KiB"},
        {"not JSON", "version 1.5", "", "the feed is not JSON"},
        {"not an object", "[1]", "", "the feed is not a JSON object"},
        {"no version", R"({"build":900,"url":"https://updates.lumora.app/d"})", "", "the feed has no version"},
        {"no build", R"({"version":"1","url":"https://updates.lumora.app/d"})", "", "the feed has no build"},
        {"bad build", R"({"version":"1","build":"9x","url":"https://updates.lumora.app/d"})", "",
         "the feed's build is not a number"},
        {"http link", R"({"version":"1","build":9,"url":"http://updates.lumora.app/d"})", "", "the feed's link is not https"},
        {"foreign link", R"({"version":"1","build":9,"url":"https://elsewhere.example/d"})", "",
         "the feed's link is on another host"},
        {"no link", R"({"version":"1","build":9})", "", "the feed has no link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty signature in the table means the body is signed with the right key. The
        // malformed bodies therefore pass verification and are refused for their content, not for
        // their signature.
        const std::string signature = c.signature.empty() ? key.sign(c.body) : c.signature;
        const auto read = updatefeed::verifiedFeed(c.body, signature, key.publicKey(), feedURL);
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<UpdateFeed>(read)) << std::get<UpdateFeedError>(read).reason;
            // The bodies that are read all carry build 900, one of them as text, so both spellings
            // must give the same number.
            EXPECT_EQ(std::get<UpdateFeed>(read).build, 900);
        } else {
            ASSERT_TRUE(std::holds_alternative<UpdateFeedError>(read));
            EXPECT_EQ(std::get<UpdateFeedError>(read).reason, c.error);
        }
    }
    EXPECT_FALSE(updatefeed::verifySignature(good, key.sign(good), "c2hvcnQ=")) << "a key of the wrong size";
}

// The updater against the backend peer's feed, over the process's HTTP session.
class UpdaterTest : public ::testing::Test {
protected:
    std::shared_ptr<NativeHostUpdater> make(std::string currentBuild) {
        NativeHostUpdater::Options options;
        options.feedURL = backend.baseURL() + "updates/feed.json";
        options.publicKey = key.publicKey();
        options.currentBuild = std::move(currentBuild);
        // As the app runs it: a check and its result on the main thread, so a
        // result shown is a check ended and the next click starts another.
        options.main = main;
        options.clock = clock;
        // The result is reduced to the fields the tests compare. A result without a feed is
        // recorded with an empty link, which is how the failed and up-to-date cases show that no
        // link was passed on.
        options.present = [this](const NativeHostUpdater::Result& result, bool userInitiated) {
            std::lock_guard lock(mutex);
            shown.push_back({result.outcome, userInitiated, result.feed ? result.feed->url : ""});
        };
        return NativeHostUpdater::make(std::move(options));
    }
    void serve(const std::string& body) { backend.serveUpdateFeed(body, key.sign(body)); }
    // The build is also the minor version: feed(812) has version 1.812 and build 812.
    std::string feed(int build) const {
        return R"({"version":"1.)" + std::to_string(build) + R"(","build":)" + std::to_string(build) +
               R"(,"url":"https://127.0.0.1/download"})";
    }
    struct Shown {
        NativeHostUpdater::Outcome outcome;
        bool userInitiated;
        std::string url;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> takeShown() {
        std::lock_guard lock(mutex);
        // Taking the results also empties the list, so the next wait for a count of 1 is met by a
        // new result and not by the previous one.
        return std::exchange(shown, {});
    }
    std::size_t shownCount() {
        std::lock_guard lock(mutex);
        return shown.size();
    }
    bool spinUntil(const std::function<bool()>& done) {
        // The deadline uses the real clock, because the test clock stands still unless advanced.
        // It is looked at between rounds of event handling, and a condition not met in 20 seconds
        // gives false instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // Waits until the schedule sleeps again, so that an advance reaches it.
    bool scheduleSleeps() {
        // A timer set after an advance would count from the later time, and the check the test is
        // waiting for would not come due.
        return spinUntil([&] { return clock->pendingTimers() > 0; });
    }

    std::shared_ptr<ck::Executor> main = platform::QtMainExecutor::make();
    peers::BackendPeer backend;
    SigningKey key;
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    std::mutex mutex;
    std::vector<Shown> shown;
};

TEST_F(UpdaterTest, WithoutAFeedThereIsNoUpdater) {
    NativeHostUpdater::Options options;
    // Both the link and the key are required: first the key is given without a link, then the link
    // without a key.
    options.publicKey = key.publicKey();
    EXPECT_EQ(NativeHostUpdater::make(options), nullptr);
    options.publicKey.clear();
    options.feedURL = "https://updates.lumora.app/feed.json";
    EXPECT_EQ(NativeHostUpdater::make(options), nullptr);
}

TEST_F(UpdaterTest, ScheduledChecksComeAnHourAfterTheStartThenDailyAndShowOnlyANewerBuild) {
    serve(feed(812));
    auto updater = make("812");
    ASSERT_TRUE(updater);
    EXPECT_EQ(clock->pendingTimers(), 0u) << "nothing before the start";
    updater->start();
    ASSERT_TRUE(scheduleSleeps());
    // Stops one minute short of the hour; the next advance completes the 60 minutes and brings the
    // first check.
    clock->advance(59min);
    EXPECT_TRUE(backend.requests().empty()) << "no check within the first hour";
    clock->advance(1min);
    ASSERT_TRUE(spinUntil([&] { return backend.requests().size() == 2; })) << "the feed and its signature";
    ASSERT_TRUE(scheduleSleeps());
    EXPECT_EQ(shownCount(), 0u) << "up to date: a scheduled check shows nothing";

    // The feed moves from the running build, 812, to 900 before the day passes, so the second
    // scheduled check has something to show. Its result is marked as not started by the user.
    serve(feed(900));
    clock->advance(24h);
    ASSERT_TRUE(spinUntil([&] { return shownCount() == 1; }));
    EXPECT_EQ(takeShown(), (std::vector<Shown>{{NativeHostUpdater::Outcome::available, false, "https://127.0.0.1/download"}}));
    ASSERT_TRUE(scheduleSleeps());
    updater.reset();
}

TEST_F(UpdaterTest, AManualCheckTellsEveryOutcomeAndABadFeedIsOneWarning) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto updater = make("812");
    // start is not called in this test: a manual check works without the schedule.
    updater->checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return shownCount() == 1; }));
    EXPECT_EQ(takeShown(), (std::vector<Shown>{{NativeHostUpdater::Outcome::failed, true, ""}})) << "no feed served";

    // The offered build equals the running one. 812 against 812 is up to date, and 813 below is
    // the smallest step that counts as newer.
    serve(feed(812));
    updater->checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return shownCount() == 1; }));
    EXPECT_EQ(takeShown(), (std::vector<Shown>{{NativeHostUpdater::Outcome::upToDate, true, ""}}));

    serve(feed(813));
    updater->checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return shownCount() == 1; }));
    EXPECT_EQ(takeShown(), (std::vector<Shown>{{NativeHostUpdater::Outcome::available, true, "https://127.0.0.1/download"}}));

    // Signed by someone else: failed, and no link.
    backend.serveUpdateFeed(feed(999), SigningKey().sign(feed(999)));
    // The first check of this test failed as well. Clearing the log leaves only what the wrongly
    // signed feed causes.
    log->clear();
    updater->checkForUpdates();
    ASSERT_TRUE(spinUntil([&] { return shownCount() == 1; }));
    EXPECT_EQ(takeShown(), (std::vector<Shown>{{NativeHostUpdater::Outcome::failed, true, ""}}));
    // Flushed before the capture is read, so that the comparison does not run ahead of the logger.
    // The list must then match exactly: a second line would fail the test as surely as a missing
    // one.
    fernhollowlogger::LoggerSystem::flush();
    EXPECT_EQ(log->lines(), std::vector<std::string>{"updater: The update check failed: the feed's signature does not verify"});
}

}  // namespace
}  // namespace lumora::app
