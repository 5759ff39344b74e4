#pragma once

// A loopback TCP listener that takes a connection and never answers: a server
// a client is left waiting on.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace lumora::peers {

struct SilentListener {
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (accepted >= 0) ::close(accepted);
        ::close(fd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    void acceptOne() { accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

    // True once the client has closed its side of the accepted connection
    // (what it sent is read and dropped); false if it did not within a
    // generous bound.
    bool clientClosed() const {
        pollfd ready{accepted, POLLIN, 0};
        char byte = 0;
        for (;;) {
            if (::poll(&ready, 1, 20'000) != 1) return false;
            if (::recv(accepted, &byte, 1, 0) <= 0) return true;  // the end, or a reset
        }
    }

    int fd = -1;
    int accepted = -1;
    std::uint16_t port = 0;
};

}  // namespace lumora::peers
