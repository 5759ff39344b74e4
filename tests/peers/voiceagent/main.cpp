// The local voice agent for development runs:
// lumora-voiceagent-peer [--port 8788] [--token <bearer token>] [--reply-speech <sound file>]
// (the token is the one the local backend peer hands out with its voice
// sessions). It answers every turn on its own with the reply synthesised at
// build time, found beside the executable unless named.

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <exception>
#include <string>

#include "tests/peers/PeerPort.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    lumora::peers::VoiceAgentPeer::Options options;
    options.token = "voice-token";
    options.port = 8788;
    std::string replySpeech = QDir(QCoreApplication::applicationDirPath()).filePath("reply.wav").toStdString();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            const auto port = lumora::peers::parsePeerPort(argv[++i]);
            if (!port) return 2;
            options.port = *port;
        } else if (argument == "--token" && i + 1 < argc) {
            options.token = argv[++i];
        } else if (argument == "--reply-speech" && i + 1 < argc) {
            replySpeech = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port 8788] [--token <bearer token>] [--reply-speech <sound file>]\n", argv[0]);
            return 2;
        }
    }
    try {
        lumora::peers::VoiceAgentPeer::Conversation conversation;
        conversation.reply = LUMORA_VOICEAGENT_REPLY;
        conversation.speech = lumora::peers::VoiceAgentPeer::speechFromFile(replySpeech);
        options.conversation = std::move(conversation);
        lumora::peers::VoiceAgentPeer peer(options);
        std::printf("voice agent peer listening on %s\n", peer.url().c_str());
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
