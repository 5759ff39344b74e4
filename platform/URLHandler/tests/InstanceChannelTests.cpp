/*
 * Drives the instance channel over real Unix sockets in a temporary folder, and checks its rules
 * for text, peers and paths with tables of cases. The fixture's channel publishes into a relay, so
 * a test subscribes before it hands over a URL it means to read, then compares the URL, the answer
 * and the captured log. RawClient plays the peers that send bad bytes, stall or flood. The timing
 * tests wait in real time and depend on the channel's own deadline and limits.
 */
#include "URLHandler/InstanceChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "URLHandler/OpenedURLs.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = InstanceChannel::Outcome;

// A client of the channel that does exactly what it is told.
class RawClient {
public:
    // A failed connect is recorded and not reported here, so each test asserts connected() before
    // it relies on the peer.
    explicit RawClient(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Loops because a stream socket may take only part of the bytes. MSG_NOSIGNAL turns a write to
    // a closed peer into `false`, where SIGPIPE would end the whole test process.
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Closes the sending half only: the listener reads the end of the message, while its answer
    // can still come back.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }
    // Whether the listener has answered or closed by now (or within `wait`).
    bool answered(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        // poll() reports a hang-up even when only POLLIN is asked for, so a close without an
        // answer counts too. Nothing is read, which leaves the answer for answer().
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
    }
    // Everything the listener sends until it closes.
    std::string answer() {
        // Blocks until the listener closes the connection, or recv() fails; what had arrived by
        // then is returned. An empty string therefore means closed without a word.
        std::string text;
        char buffer[64];
        ssize_t got;
        while ((got = ::recv(fd_, buffer, sizeof(buffer), 0)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int fd_;
    bool connected_ = false;
};

// The `lumora` folder in `path` is not made here: listen() has to create it. Channels are locals
// of the tests, so they close before the relay and the temporary folder are destroyed.
class InstanceChannelTest : public ::testing::Test {
protected:
    // A failed outcome is only recorded here, so the caller must still assert that the pointer is
    // set before using it.
    std::unique_ptr<InstanceChannel> listen() {
        auto listening = InstanceChannel::listen(path, relay);
        EXPECT_EQ(listening.outcome, Outcome::listening);
        return std::move(listening.channel);
    }

    const testsupport::TemporaryFolder temporary{"lumora-channel"};
    const fs::path runtime = temporary.path();
    const fs::path path = runtime / "lumora" / "instance";
    std::shared_ptr<OpenedURLRelay> relay = std::make_shared<OpenedURLRelay>();
};

TEST_F(InstanceChannelTest, AHandedOverURLReachesTheReaderAndASecondListenerStaysOut) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = listen();
    ASSERT_TRUE(channel);
    struct stat info{};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions: 0700 lets in the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Subscribed before the hand-over, because the relay drops a URL that has no reader at that
    // moment.
    auto urls = relay->urls();
    const std::string url = "lumora://auth/callback#state=s1&token=secret-token";
    EXPECT_TRUE(InstanceChannel::handOver(path, url));
    EXPECT_EQ(concurrencykit::runBlocking(urls.next()), url);
    // A second listener stays out and leaves the first one's socket alone.
    const auto second = InstanceChannel::listen(path, relay);
    EXPECT_EQ(second.outcome, Outcome::alreadyRunning);
    EXPECT_FALSE(second.channel);
    // Shows that the refused second listen() neither removed nor took over the socket file: the
    // first channel still receives.
    EXPECT_TRUE(InstanceChannel::handOver(path, url));
    EXPECT_EQ(concurrencykit::runBlocking(urls.next()), url);

    channel.reset();
    EXPECT_FALSE(fs::exists(path)) << "the socket goes with its channel";
    EXPECT_FALSE(InstanceChannel::handOver(path, url));
    EXPECT_FALSE(InstanceChannel::isAnswering(path));
    // The streamed front() runs only if the expectation fails, that is, when there is a line to
    // show.
    EXPECT_TRUE(log->lines().empty()) << log->lines().front();
}

TEST_F(InstanceChannelTest, TheLivenessCheckAndAnEmptyConnectionAreNoMessagesAndLogNothing) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = listen();
    ASSERT_TRUE(channel);
    EXPECT_TRUE(InstanceChannel::isAnswering(path));
    {
        RawClient probe(path);
        ASSERT_TRUE(probe.connected());
        // The stream ends before its first byte, so there is no message to judge: the listener
        // closes without `refused` and logs nothing.
        probe.finishSending();
        EXPECT_EQ(probe.answer(), "");
    }
    EXPECT_TRUE(InstanceChannel::isAnswering(path));
    EXPECT_EQ(log->entries(), std::vector<fernhollowlogger::testing::CapturingLog::Entry>{});
}

// One channel serves all seven cases, so when they run within one log interval,
// refusalLinesPerInterval must be at least seven for each refusal to get its own line.
TEST_F(InstanceChannelTest, EachBadMessageIsRefusedAndLoggedOnceWithItsReasonAndItsKindOnly) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = listen();
    ASSERT_TRUE(channel);
    auto urls = relay->urls();
    struct Case {
        std::string bytes;
        std::string logged;  // the one line the refusal logs
    };
    // The first line is 34 bytes over the limit, the length of the text before the run of `a`. The
    // sixth is a good message but for its newline, and without one the message counts as cut
    // short. The kind is logged even for a refused message, as `open` or `reopen` where it is
    // recognised and otherwise as `unknown`, so none of the peer's own text gets into the log.
    const std::vector<Case> cases = {
        {"open lumora://auth/callback#token=" + std::string(InstanceChannel::maxMessageBytes, 'a') + "\n",
         "url-handler: Refused an instance-channel message (longer than 8 KiB): open"},
        {"open lumora://auth/callback#token=\xff\xfe\n", "url-handler: Refused an instance-channel message (not UTF-8): open"},
        {"open just some words token=secret-token\n", "url-handler: Refused an instance-channel message (not a URL): open"},
        {"lumora://auth/callback#token=secret-token\n",
         "url-handler: Refused an instance-channel message (of no known kind): unknown"},
        {"reopen now secret-token\n", "url-handler: Refused an instance-channel message (of no known kind): unknown"},
        {"open lumora://auth/callback#token=secret-token",
         "url-handler: Refused an instance-channel message (cut short): open"},
        // This channel has no one to bring forward.
        {"reopen\n", "url-handler: Refused an instance-channel message (not served here): reopen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        RawClient client(path);
        ASSERT_TRUE(client.connected());
        client.send(c.bytes);
        client.finishSending();
        EXPECT_EQ(client.answer(), "refused\n");
        // The whole log is compared, which rules out a second line and any trace of the token. It
        // is read as soon as the connection has closed, so the channel has to log before it
        // closes.
        EXPECT_EQ(log->lines(), std::vector<std::string>{c.logged});
        // Without this the next case would still see this case's line.
        log->clear();
    }
    // The channel still serves, and only the good URL came through.
    EXPECT_TRUE(InstanceChannel::handOver(path, "lumora://auth/callback#state=s"));
    // The reader has been subscribed since before the bad messages, so had one of them been
    // published, it would come out here first.
    EXPECT_EQ(concurrencykit::runBlocking(urls.next()), "lumora://auth/callback#state=s");
}

TEST_F(InstanceChannelTest, AReopenRequestIsAnsweredAndReachesTheHandlerAloneEachTime) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    // Atomic because the handler may run on another thread than the one that reads the count.
    std::atomic<int> reopened{0};
    auto listening = InstanceChannel::listen(path, relay, [&] { ++reopened; });
    ASSERT_EQ(listening.outcome, Outcome::listening);
    EXPECT_TRUE(InstanceChannel::requestReopen(path));
    EXPECT_TRUE(InstanceChannel::requestReopen(path));
    EXPECT_EQ(reopened.load(), 2) << "the handler has run before the answer";
    // With no reader, a reopen request that reached the relay as a URL would be dropped and
    // logged, and the log is expected to be empty at the end.
    EXPECT_EQ(relay->readerCount(), 0u);
    listening.channel.reset();
    EXPECT_FALSE(InstanceChannel::requestReopen(path)) << "nobody listens";
    EXPECT_EQ(reopened.load(), 2);
    EXPECT_TRUE(log->lines().empty()) << log->lines().front();
}

TEST(InstanceChannelMessages, ALineOfUpTo8KiBThatReopensOrOpensAURLIsAccepted) {
    // Makes a message of exactly `size` bytes, counting the `open ` in front and padding the
    // fragment with `a`.
    const auto open = [](std::size_t size) {
        std::string text = "open lumora://auth/callback#";
        text.resize(size, 'a');
        return text;
    };
    struct Case {
        std::string message;
        std::optional<std::string> refusal;
        std::string_view kind;
    };
    // The limit itself is still accepted, one byte more is not. Percent escapes are plain ASCII
    // and pass, while a lone lead byte 0xC3 is no UTF-8. Kinds match exactly: `reopen ` with a
    // space, `Reopen` and `opens` are unknown, yet `open ` with nothing behind it is an `open`
    // whose URL is missing.
    const std::vector<Case> cases = {
        {open(InstanceChannel::maxMessageBytes - 1), std::nullopt, "open"},
        {open(InstanceChannel::maxMessageBytes), std::nullopt, "open"},
        {open(InstanceChannel::maxMessageBytes + 1), "longer than 8 KiB", "open"},
        {open(4 * InstanceChannel::maxMessageBytes), "longer than 8 KiB", "open"},
        {"open lumora://auth/callback#%C3%A9t%C3%A9", std::nullopt, "open"},
        {"open lumora://auth/callback#\xc3", "not UTF-8", "open"},
        {"open auth/callback", "not a URL", "open"},
        {"open ", "not a URL", "open"},
        {"reopen", std::nullopt, "reopen"},
        {"reopen ", "of no known kind", "unknown"},
        {"Reopen", "of no known kind", "unknown"},
        {"lumora://auth/callback", "of no known kind", "unknown"},
        {"opens lumora://auth", "of no known kind", "unknown"},
        {"", "of no known kind", "unknown"},
        {"ping", "of no known kind", "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstanceChannel::refusalReason(c.message), c.refusal) << c.message.size() << " bytes";
        // The kind is found apart from the verdict, so a message that is too long still has one
        // for its log line.
        EXPECT_EQ(InstanceChannel::kindOf(c.message), c.kind) << c.message.substr(0, 20);
    }
    // A URL alone, as the command line checks it, leaves room for the kind.
    EXPECT_EQ(InstanceChannel::urlRefusal(open(InstanceChannel::maxMessageBytes).substr(5)), std::nullopt);
    // Dropping the five bytes of `open ` leaves 8188, less than 8 KiB, but with the kind in front
    // the line would have 8193 bytes, so the URL is refused already here.
    EXPECT_EQ(InstanceChannel::urlRefusal(open(InstanceChannel::maxMessageBytes + 1).substr(5)), "longer than 8 KiB");
}

TEST_F(InstanceChannelTest, AnOpenLineOfExactly8KiBGoesThroughTheChannel) {
    auto channel = listen();
    ASSERT_TRUE(channel);
    auto urls = relay->urls();
    std::string url = "lumora://auth/callback#";
    // 8192 less the five bytes of the prefix gives a URL of 8187 bytes. The newline that ends the
    // line on the socket does not count towards the limit.
    url.resize(InstanceChannel::maxMessageBytes - InstanceChannel::openPrefix.size(), 'b');
    EXPECT_TRUE(InstanceChannel::handOver(path, url));
    EXPECT_EQ(concurrencykit::runBlocking(urls.next()), url);
}

TEST(InstanceChannelPeers, OnlyPeersOfTheSameUserAreServed) {
    using Peer = InstanceChannel::PeerCredentials;
    struct Case {
        std::optional<Peer> peer;
        uid_t own;
        std::optional<std::string> refusal;
    };
    // Only the uid decides; the third value may differ. Root gets no exception in either
    // direction: uid 0 is refused by a listener of uid 1000, and uid 1000 by a listener of uid 0.
    // A peer whose credentials are not known is refused as well.
    const std::vector<Case> cases = {
        {Peer{100, 1000, 1000}, 1000, std::nullopt},
        {Peer{100, 1000, 0}, 1000, std::nullopt},
        {Peer{100, 1001, 1000}, 1000, "from another user (uid 1001)"},
        {Peer{100, 0, 0}, 1000, "from another user (uid 0)"},
        {Peer{100, 1000, 1000}, 0, "from another user (uid 1000)"},
        {std::nullopt, 1000, "of an unknown user"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstanceChannel::peerRefusal(c.peer, c.own), c.refusal) << (c.peer ? c.peer->uid : -1) << " " << c.own;
    }
}

TEST_F(InstanceChannelTest, ASilentPeerDelaysNoOtherAndASlowOneHasOneDeadlineFromItsAccept) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = listen();
    ASSERT_TRUE(channel);
    auto urls = relay->urls();

    // Connected first and sends nothing, so its time runs out first and its kind stays unknown.
    RawClient silent(path);
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(InstanceChannel::handOver(path, "lumora://auth/callback#state=other"));
    EXPECT_EQ(concurrencykit::runBlocking(urls.next()), "lumora://auth/callback#state=other");
    EXPECT_FALSE(silent.answered()) << "the other hand-over came through while the silent peer still had time";

    // A byte every 200 ms would keep a deadline per read from ever passing.
    RawClient trickling(path);
    ASSERT_TRUE(trickling.connected());
    // The kind is complete but the line has no newline, so the listener has to go on waiting for
    // the rest.
    ASSERT_TRUE(trickling.send("open lumora://auth/callback"));
    // These 33 bytes at 200 ms apiece take about 6.6 s. The channel's deadline must stay below
    // that, or the loop runs out of bytes before the refusal and the check on `sent` fails.
    const std::string rest = "#state=a-slow-one-that-never-ends";
    std::size_t sent = 0;
    while (sent < rest.size() && !trickling.answered()) {
        trickling.send(rest.substr(sent++, 1));
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_LT(sent, rest.size()) << "the listener waited for the whole trickle";
    EXPECT_EQ(trickling.answer(), "refused\n");
    EXPECT_EQ(silent.answer(), "refused\n");
    // The order is that of the deadlines: the silent peer was accepted before the trickling one.
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"url-handler: Refused an instance-channel message (too slow): unknown",
                                                      "url-handler: Refused an instance-channel message (too slow): open"}));
}

TEST_F(InstanceChannelTest, PeersHoldingManyIdleConnectionsNeverHoldAHandOver) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = listen();
    ASSERT_TRUE(channel);
    auto urls = relay->urls();
    std::vector<std::unique_ptr<RawClient>> idle;
    // Forty is well beyond the sixteen peers served at once, so the places are all taken by silent
    // connections when the hand-overs begin.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawClient>(path));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Each hand-over has to get a place although none is free, and to keep it until its URL is
    // read. Repeating it shows that the first success did not depend on a place that happened to
    // be open.
    for (int i = 0; i < 3; ++i) {
        const std::string url = "lumora://auth/callback#state=" + std::to_string(i);
        EXPECT_TRUE(InstanceChannel::handOver(path, url)) << i;
        EXPECT_EQ(concurrencykit::runBlocking(urls.next()), url);
    }
}

// Sixteen peers are served at once: a seventeenth takes the place of the one
// accepted first, at once, and the sixteen others are still served.
TEST_F(InstanceChannelTest, ASeventeenthConnectionTakesThePlaceOfTheOldestAndTheOthersAreStillServed) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = listen();
    ASSERT_TRUE(channel);
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int i = 0; i < 17; ++i) {
        peers.push_back(std::make_unique<RawClient>(path));
        ASSERT_TRUE(peers.back()->connected()) << i;
    }
    // Waiting for the first peer's refusal also proves that the seventeenth has been accepted. A
    // ping sent earlier could free a place, and then nobody would have to make way.
    std::vector<std::string> answers{peers.front()->answer()};
    for (std::size_t i = 1; i < peers.size(); ++i) {
        // The newline ends the message, so the sending half need not be closed. The channel
        // answers `ping` itself, although refusalReason() knows no such kind.
        peers[i]->send("ping\n");
        answers.push_back(peers[i]->answer());
    }
    std::vector<std::string> expected(peers.size(), "pong\n");
    expected.front() = "refused\n";
    EXPECT_EQ(answers, expected);
    // The first peer had sent nothing when it made way, hence the unknown kind; the sixteen pings
    // leave no line.
    EXPECT_EQ(log->lines(), std::vector<std::string>{
                                "url-handler: Refused an instance-channel message (made way for a newer connection): unknown"});
}

// A peer that keeps connections coming has each refusal answered; the log
// gets a line each for the first few and one line with the count of the rest.
TEST_F(InstanceChannelTest, AFloodOfRefusalsLogsTheFirstFewAndThenOneLineWithTheirCount) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = listen();
    ASSERT_TRUE(channel);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int i = 0; i < 200; ++i) {
        peers.push_back(std::make_unique<RawClient>(path));
        ASSERT_TRUE(peers.back()->connected()) << i;
    }
    // A connection still in the listen queue when the channel closes gets no
    // answer: the channel has taken every one once each that made way has
    // its refusal (on a busy machine the listener may trail the connects).
    for (std::size_t i = 0; i + 16 < peers.size(); ++i) {
        // Covers connections 0 to 183, the 184 that must make way for later ones. The answers stay
        // unread in their sockets, so the count below can still collect them.
        ASSERT_TRUE(peers[i]->answered(std::chrono::seconds(30))) << "connection " << i << " had no answer";
    }
    // The held refusals are logged when the channel closes, if not before.
    channel.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    std::size_t refused = 0;
    // Adds one for each peer that was told `refused`; a connection closed without an answer adds
    // nothing.
    for (const auto& peer : peers) refused += peer->answer() == "refused\n";
    // 184 have made way for certain. The last sixteen may be refused as too slow if the run takes
    // long enough, so the number is a lower bound.
    EXPECT_GE(refused, 200u - 16u);

    const std::regex one(R"(url-handler: Refused an instance-channel message \((made way for a newer connection|too slow)\): unknown)");
    const std::regex more(R"(url-handler: Refused (\d+) more instance-channel connections or messages within 10 s, )"
                          R"(the latest message \((made way for a newer connection|too slow)\): unknown)");
    const auto lines = log->lines();
    std::size_t logged = 0;
    for (const auto& line : lines) {
        std::smatch count;
        if (std::regex_match(line, one)) {
            ++logged;
        } else if (std::regex_match(line, count, more)) {
            // The summary line stands for as many refusals as it names. Single lines and these
            // counts together must equal the refusals the peers saw, so none is lost or logged
            // twice.
            logged += std::stoul(count[1].str());
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    EXPECT_EQ(logged, refused);
    // Within one interval: its first lines, then the one with the count.
    if (took < InstanceChannel::refusalLogInterval) {
        ASSERT_EQ(lines.size(), InstanceChannel::refusalLinesPerInterval + 1);
        EXPECT_TRUE(std::regex_match(lines.back(), more)) << lines.back();
    }
}

TEST_F(InstanceChannelTest, AStaleSocketIsReplaced) {
    // What an instance that was killed leaves: its socket file, and the lock file nobody holds.
    fs::create_directories(path.parent_path());
    // Set outright, whatever the umask left: a folder with any other mode would be refused before
    // the stale socket is looked at.
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // Binding creates the socket file and closing the descriptor does not remove it, which leaves
    // a path where nobody answers.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    // The file exists but is not locked, so its mere presence must not be taken for a running
    // instance.
    std::ofstream(path.parent_path() / "instance.lock").put('x');

    auto channel = listen();
    ASSERT_TRUE(channel);
    EXPECT_TRUE(InstanceChannel::isAnswering(path));
}

TEST_F(InstanceChannelTest, AFolderThatIsNotOursAloneIsRefusedWithOneLine) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string problem;
    };
    std::vector<Case> cases = {
        {"open to others", [](const fs::path& folder) {
             fs::create_directory(folder);
             // `replace` gives exactly 0755 under any umask, the mode that the expected line
             // names.
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec, fs::perm_options::replace);
         }, "has mode 0755, not 0700"},
        {"a link to a private folder", [&](const fs::path& folder) {
             // The target is a private folder that would pass on its own, so the link alone is the
             // reason for the refusal.
             const fs::path elsewhere = runtime / "elsewhere";
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(elsewhere, folder);
         }, "is a symbolic link"},
        {"a file", [](const fs::path& folder) { std::ofstream(folder).put('x'); }, "is not a folder"},
    };
    // Giving a folder to another user takes root, so this case joins the table only then. Its mode
    // is 0700, which leaves the owner as the one thing wrong.
    if (::getuid() == 0) {
        cases.push_back({"another user's", [](const fs::path& folder) {
                             fs::create_directory(folder);
                             fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
                             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                         }, "belongs to uid 65534"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fernhollowlogger::testing::ScopedCapturingLog log;
        // The distance from the start of the vector is the case's index, giving `hostile-0`,
        // `hostile-1` and so on. It holds only while `c` is a reference into `cases`.
        const fs::path folder = runtime / ("hostile-" + std::to_string(&c - cases.data()));
        c.make(folder);
        const auto listening = InstanceChannel::listen(folder / "instance", relay);
        EXPECT_EQ(listening.outcome, Outcome::unsafeFolder);
        EXPECT_FALSE(listening.channel);
        EXPECT_EQ(log->lines(), std::vector<std::string>{"url-handler: The instance channel's folder " + folder.string() +
                                                         " " + c.problem + "; refusing it"});
        // For the link this looks through to its target, so a lock file made there would be found
        // too. For the plain file the path cannot exist and the check is simply false.
        EXPECT_FALSE(fs::exists(folder / "instance.lock")) << "nothing is made in a refused folder";
    }
}

TEST(InstanceChannelPath, TheRuntimeFolderOrAPrivateFolderInTheTemporaryOne) {
    const std::string user = "lumora-" + std::to_string(::getuid());
    struct Case {
        const char* runtime;
        const char* temporary;
        fs::path expected;
    };
    // A relative or empty runtime folder counts as none, and a relative temporary one falls back
    // to `/tmp`. Below a temporary folder the name carries the uid, so that users sharing it get
    // separate folders.
    const std::vector<Case> cases = {
        {"/run/user/7", "/var/tmp", "/run/user/7/lumora/instance"},
        {"relative/dir", "/var/tmp", fs::path("/var/tmp") / user / "instance"},
        {"", "/var/tmp", fs::path("/var/tmp") / user / "instance"},
        {nullptr, nullptr, fs::path("/tmp") / user / "instance"},
        {nullptr, "relative", fs::path("/tmp") / user / "instance"},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnvironment environment;
        // Both variables are set or unset in each case, so the environment of the test run cannot
        // leak in. A null pointer means unset, which differs from the empty string.
        for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", c.runtime}, std::pair{"TMPDIR", c.temporary}}) {
            if (value) {
                environment.set(name, value);
            } else {
                environment.unset(name);
            }
        }
        EXPECT_EQ(InstanceChannel::defaultPath(), c.expected) << (c.runtime ? c.runtime : "unset");
    }
}

TEST(OpenedURLs, AURLNobodyReadsIsDroppedAndLoggedWithoutItsQuery) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    OpenedURLRelay relay;
    EXPECT_FALSE(relay.open("lumora://auth/callback?token=secret-token"));
    const auto lines = log->lines();
    // Stops the test here if the log is empty, since the next lines index its first entry.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("lumora://auth"), std::string::npos);
    EXPECT_EQ(lines[0].find("secret-token"), std::string::npos);
    EXPECT_EQ(urlForLog("not a url"), "<not a URL>");
}

TEST(OpenedURLs, AURLsHostIsLoggedCutToALogLine) {
    // The scheme and `://` take 9 of the 1024 bytes kept, which leaves 1015 of the host and 6985
    // reported as cut. The note about the cut comes on top of the 1024.
    const std::string longHost(8000, 'h');
    const struct {
        std::string url;
        std::string logged;
    } cases[] = {
        {"lumora://auth/callback?token=secret-token", "lumora://auth"},
        {"lumora://" + longHost + "/callback",
         "lumora://" + longHost.substr(0, 1024 - 9) + " \u2026 (" + std::to_string(8000 - (1024 - 9)) + " bytes cut)"},
    };
    for (const auto& c : cases) EXPECT_EQ(urlForLog(c.url), c.logged) << c.url.substr(0, 40);
}

}  // namespace
}  // namespace lumora::platform
