#pragma once

// The fixtures of the logger's tests: a pipe to read what a writer wrote, and
// a Unix socket standing in for journald's.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumora::fernhollowlogger::testsupport {

// A pipe whose read end never blocks: `drain` returns what was written so far.
class Pipe {
public:
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
        ::fcntl(readEnd_, F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        closeReadEnd();
        ::close(writeEnd_);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int writeEnd() const { return writeEnd_; }
    void closeReadEnd() {
        if (readEnd_ >= 0) ::close(readEnd_);
        readEnd_ = -1;
    }
    std::string drain() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(readEnd_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

// A listening Unix socket at a fresh path, standing in for journald's.
class ListeningSocket {
public:
    ListeningSocket()
        : dir_(std::filesystem::temp_directory_path() / ("lumora-journal-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "socket").string();
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
        std::filesystem::remove(path_);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("bind failed");
        }
    }
    ~ListeningSocket() {
        ::close(fd_);
        std::filesystem::remove_all(dir_);
    }
    const std::string& path() const { return path_; }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::string path_;
    int fd_ = -1;
};

}  // namespace lumora::fernhollowlogger::testsupport
