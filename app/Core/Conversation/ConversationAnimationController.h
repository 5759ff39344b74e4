#pragma once

// How a call drives the character's animation: the call's rendering session
// started and ended, the bot's speech fed for lip sync and motion, cut off,
// listening, server animation commands and scene effects. The default one is
// a thin adapter over one `sdk::Session`; its only logic of its own is that
// the session starts once the on-device model bundle is installed.

#include <memory>
#include <string>

#include "AudioUtils/SampleBufferView.h"
#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Models/InferenceModelsRepository.h"
#include "SDK/AudioEvent.h"
#include "SDK/Session.h"
#include "Socket/ConversationCommand.h"

namespace lumora::core {

class ConversationAnimationController {
public:
    virtual ~ConversationAnimationController() = default;
    // The session's audio events from now on; never fails.
    virtual concurrencykit::AsyncStream<sdk::AudioEvent> events() = 0;
    // Fails only with the model repository's failure; the session is then not started.
    virtual concurrencykit::Task<void> start() = 0;
    virtual concurrencykit::Task<void> waitIsReady() = 0;
    virtual concurrencykit::Task<void> stop() = 0;
    virtual concurrencykit::Task<void> terminate() = 0;
    virtual void interrupt() = 0;
    virtual void setListening(bool listening) = 0;
    virtual void execute(socket::NamedConversationCommand command) = 0;
    virtual void play(std::string effect) = 0;
    virtual void append(const audioutils::RawAudioBuffer& buffer, std::string speechID) = 0;
    virtual void markAudioDone(std::string speechID) = 0;
};

class DefaultConversationAnimationController final : public ConversationAnimationController {
public:
    // Without `models` the session starts without waiting for a bundle.
    DefaultConversationAnimationController(std::shared_ptr<sdk::Session> session,
                                           std::shared_ptr<InferenceModelsRepository> models);

    concurrencykit::AsyncStream<sdk::AudioEvent> events() override;
    concurrencykit::Task<void> start() override;
    concurrencykit::Task<void> waitIsReady() override;
    // Asks the session to pause when the calling task has been cancelled.
    concurrencykit::Task<void> stop() override;
    concurrencykit::Task<void> terminate() override;
    void interrupt() override;
    void setListening(bool listening) override;
    void execute(socket::NamedConversationCommand command) override;
    void play(std::string effect) override;
    void append(const audioutils::RawAudioBuffer& buffer, std::string speechID) override;
    void markAudioDone(std::string speechID) override;

private:
    std::shared_ptr<sdk::Session> session_;
    std::shared_ptr<InferenceModelsRepository> models_;
};

}  // namespace lumora::core
