// The local identity provider for development runs:
// lumora-identity-peer [--port 8790] [--client-id <id>] [--client-secret <secret>]
// (the defaults are the development flavour's).

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tests/peers/PeerPort.h"
#include "tests/peers/identity/IdentityPeer.h"

// Runs the identity peer as a command-line program until its event loop ends. Built-in option
// values are set first and overwritten by the arguments from left to right, so the last use of an
// option wins. The peer is then built inside the try block, where a failure to bind the port
// becomes exit code 1, while bad arguments end with 2.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lumora::peers::IdentityPeer::Options options;
    options.port = 8790;
    options.clientID = "lumora-development.apps.local";
    options.clientSecret = "lumora-development-installed-app-secret";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given last, without a value, fails the `i + 1 < argc` test and falls through
        // to the usage message.
        if (argument == "--port" && i + 1 < argc) {
            const auto port = lumora::peers::parsePeerPort(argv[++i]);
            if (!port) return 2;
            options.port = *port;
        } else if (argument == "--client-id" && i + 1 < argc) {
            options.clientID = argv[++i];
        } else if (argument == "--client-secret" && i + 1 < argc) {
            options.clientSecret = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port 8790] [--client-id <id>] [--client-secret <secret>]\n", argv[0]);
            return 2;
        }
    }
    try {
        lumora::peers::IdentityPeer peer(options);
        std::printf("identity peer listening on 127.0.0.1:%u\n", static_cast<unsigned>(peer.port()));
        // Output to a pipe is normally block-buffered, so without the flush a parent process
        // waiting for this line might not see it while the event loop runs.
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
