/*
 * Sends one blocking HTTP GET to the loopback address, reads the reply until its headers are
 * complete and cuts the Location value out of a 302.
 */
#include "tests/support/RedirectLocation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "Foundation/URLComponents.h"

namespace lumora::testsupport {

std::string redirectLocation(const std::string& url) {
    const std::optional<platform::URLComponents> components = platform::URLComponents::parse(url);
    // The port must be written in the URL, as no default is assumed; the URL's host is not used
    // for the connection.
    if (!components || !components->port()) return {};
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(*components->port()));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return {};
    }
    std::string target = components->percentEncodedPath();
    if (components->percentEncodedQuery()) target += "?" + *components->percentEncodedQuery();
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    ssize_t got;
    // A reply can arrive in pieces, so the search runs over all text gathered so far; the blank
    // line ends the headers, and a body is not waited for.
    while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
        reply.append(buffer, static_cast<std::size_t>(got));
        if (reply.find("\r\n\r\n") != std::string::npos) break;
    }
    ::close(fd);
    if (reply.rfind("HTTP/1.1 302", 0) != 0) return {};
    const std::size_t header = reply.find("\r\nLocation: ");
    if (header == std::string::npos) return {};
    // 12 is the length of the searched text, line break and space included: a match at 30 puts the
    // value at 42.
    const std::size_t begin = header + 12;
    return reply.substr(begin, reply.find("\r\n", begin) - begin);
}

}  // namespace lumora::testsupport
