#include "URLHandler/InstanceChannel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "URLHandler/OpenedURLs.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override { path = runtime / "lumora" / "instance"; }

    // Sends `bytes` as a raw client and gives back the answer line ("" when none).
    std::string sendRaw(const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        std::string answer;
        char buffer[64];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return answer;
    }

    const testsupport::TemporaryFolder temporary{"lumora-channel"};
    const fs::path runtime = temporary.path();
    fs::path path;
    std::shared_ptr<OpenedURLRelay> relay = std::make_shared<OpenedURLRelay>();
};

TEST_F(InstanceChannelTest, AHandedOverURLReachesTheReaderAndTheFolderIsOwnerOnly) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = InstanceChannel::listen(path, relay);
    ASSERT_TRUE(channel);
    struct stat info{};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto urls = relay->urls();
    const std::string url = "lumora://auth/callback#state=s1&token=secret-token";
    EXPECT_TRUE(InstanceChannel::handOver(path, url));
    EXPECT_EQ(concurrencykit::runBlocking(urls.next()), url);
    // A second listener stays out while this one listens.
    EXPECT_FALSE(InstanceChannel::listen(path, relay));
    channel.reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(InstanceChannel::handOver(path, url));
    for (const auto& line : log->lines()) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

TEST_F(InstanceChannelTest, BadMessagesAreRefusedAndLoggedByTheirSchemeAndHostOnly) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    auto channel = InstanceChannel::listen(path, relay);
    ASSERT_TRUE(channel);
    auto urls = relay->urls();
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"too long", "lumora://auth/callback#token=" + std::string(InstanceChannel::maxMessageBytes, 'a') + "\n"},
        {"not UTF-8", "lumora://auth/callback#token=\xff\xfe\n"},
        {"not a URL", "just some words token=secret-token\n"},
        {"no scheme", "auth/callback#token=secret-token\n"},
        {"cut short", "lumora://auth/callback#token=secret-token"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sendRaw(c.bytes), c.name == "cut short" ? "refused\n" : "refused\n") << c.name;
    }
    // The channel still serves, and only the good URL came through.
    EXPECT_TRUE(InstanceChannel::handOver(path, "lumora://auth/callback#state=s"));
    EXPECT_EQ(concurrencykit::runBlocking(urls.next()), "lumora://auth/callback#state=s");
    const auto lines = log->lines();
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
        EXPECT_EQ(line.find("aaaa"), std::string::npos) << line;
    }
}

TEST_F(InstanceChannelTest, AStaleSocketIsReplacedAndUnsafeFoldersGetNoChannel) {
    // A socket file left by an instance that is gone.
    fs::create_directories(path.parent_path());
    fs::permissions(path.parent_path(), fs::perms::owner_all);
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    {
        auto channel = InstanceChannel::listen(path, relay);
        EXPECT_TRUE(channel);
    }

    fs::permissions(path.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(InstanceChannel::listen(path, relay));

    const fs::path elsewhere = runtime / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    const fs::path linked = runtime / "linked" / "instance";
    fs::create_directory_symlink(elsewhere, linked.parent_path());
    EXPECT_FALSE(InstanceChannel::listen(linked, relay));
}

TEST_F(InstanceChannelTest, TheChannelLivesInTheRuntimeFolderOnly) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(InstanceChannel::defaultPath(), runtime / "lumora" / "instance");
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(InstanceChannel::defaultPath(), std::nullopt);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceChannel::defaultPath(), std::nullopt);
    if (previous) ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
}

TEST(OpenedURLs, AURLNobodyReadsIsDroppedAndLoggedWithoutItsQuery) {
    fernhollowlogger::testing::ScopedCapturingLog log;
    OpenedURLRelay relay;
    EXPECT_FALSE(relay.open("lumora://auth/callback?token=secret-token"));
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("lumora://auth"), std::string::npos);
    EXPECT_EQ(lines[0].find("secret-token"), std::string::npos);
    EXPECT_EQ(urlForLog("not a url"), "<not a URL>");
}

}  // namespace
}  // namespace lumora::platform
