// The local backend for development runs:
// lumora-backend-peer [--port 8787] [--fixtures <dir>] [--voice-agent <ws url>] [--sessions-file <path>]
// (it serves the account and character-controller agents on its own port;
// its voice sessions point at the local voice agent peer, ws://127.0.0.1:8788/ws by default;
// its sessions outlive it in $XDG_STATE_HOME/lumora-backend-peer/sessions.json by default, as
// the backend's outlive a restart).

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/peers/PeerPort.h"
#include "tests/peers/agents/DevelopmentAgents.h"
#include "tests/peers/backend/BackendPeer.h"

namespace {

// $XDG_STATE_HOME, else ~/.local/state; none without a home.
std::optional<std::filesystem::path> defaultSessionsFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path folder;
    if (state && *state == '/') {
        folder = state;
    } else if (home && *home == '/') {
        folder = std::filesystem::path(home) / ".local" / "state";
    } else {
        return std::nullopt;
    }
    return folder / "lumora-backend-peer" / "sessions.json";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lumora::peers::BackendPeer::Options options;
    options.port = 8787;
    options.sessionsFile = defaultSessionsFile();
    std::string voiceAgent = "ws://127.0.0.1:8788/ws";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            const auto port = lumora::peers::parsePeerPort(argv[++i]);
            if (!port) return 2;
            options.port = *port;
        } else if (argument == "--fixtures" && i + 1 < argc) {
            options.fixtures = argv[++i];
        } else if (argument == "--voice-agent" && i + 1 < argc) {
            voiceAgent = argv[++i];
        } else if (argument == "--sessions-file" && i + 1 < argc) {
            options.sessionsFile = std::filesystem::path(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--port 8787] [--fixtures <dir>] [--voice-agent <ws url>] [--sessions-file <path>]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        lumora::peers::BackendPeer peer(options);
        // A development run meets the backend as a new account does: no
        // character is linked to a messenger bot until the person links one
        // (the fixture's linked bots are for the tests that ask for them).
        if (options.fixtures.empty()) peer.setFixture("telegram-status", R"({"bots": []})");
        const lumora::peers::DevelopmentAgents agents(peer);
        // The token the voice agent peer expects by default.
        peer.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", voiceAgent}, {"token", "voice-token"}, {"sessionId", "voice-session-1"}}.dump());
        std::printf("backend peer listening on %s\n", peer.baseURL().c_str());
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
