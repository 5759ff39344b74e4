// The local model store for development runs:
// lumora-modelstore-peer [--port 8789] [--root <folder of "<version>/<name>" files>]
// (the default root is the one this build lays out from the synthetic packs).

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <string>

#include "tests/peers/PeerPort.h"
#include "tests/peers/modelstore/ModelStorePeer.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lumora::peers::ModelStorePeer::Options options;
    options.root = LUMORA_MODEL_STORE_ROOT;
    options.port = 8789;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            const auto port = lumora::peers::parsePeerPort(argv[++i]);
            if (!port) return 2;
            options.port = *port;
        } else if (argument == "--root" && i + 1 < argc) {
            options.root = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port 8789] [--root <folder>]\n", argv[0]);
            return 2;
        }
    }
    try {
        lumora::peers::ModelStorePeer peer(options);
        std::printf("model store peer listening on %s (%s)\n", peer.baseURL().c_str(), peer.root().c_str());
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
