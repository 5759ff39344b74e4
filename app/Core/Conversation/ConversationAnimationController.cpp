/*
 * Forwards a call's animation requests to one shared session. Starting and waiting for readiness
 * go through one helper that puts them on the main executor; stopping and terminating await the
 * session wherever the caller runs. The remaining calls are plain pass-throughs that await
 * nothing.
 */
#include "Core/Conversation/ConversationAnimationController.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::core {

namespace ck = concurrencykit;

namespace {

// Runs `body` on the main executor: inline when already there (so the caller's
// cancellation reaches the model wait), otherwise as a main task awaited here.
ck::Task<void> onMain(std::function<ck::Task<void>()> body) {
    auto main = ck::mainExecutor();
    if (!main || ck::currentExecutor() == main.get()) {
        // `body` lives in this frame, so the closure and its captures outlast the coroutine it
        // creates.
        co_await body();
        co_return;
    }
    co_await ck::spawn(main, body).value();
}

}  // namespace

DefaultConversationAnimationController::DefaultConversationAnimationController(
    std::shared_ptr<sdk::Session> session, std::shared_ptr<InferenceModelsRepository> models)
    : session_(std::move(session)), models_(std::move(models)) {}

ck::AsyncStream<sdk::AudioEvent> DefaultConversationAnimationController::events() { return session_->events(); }

ck::Task<void> DefaultConversationAnimationController::start() {
    // Captures copies of both pointers, not the controller, so the code after the model wait never
    // touches a member.
    co_await onMain([session = session_, models = models_]() -> ck::Task<void> {
        if (models) co_await models->waitUntilInstalled();
        session->start();
    });
}

ck::Task<void> DefaultConversationAnimationController::waitIsReady() {
    // The session's result is dropped: a caller learns that the wait ended, not how.
    co_await onMain([session = session_]() -> ck::Task<void> { (void)co_await session->waitIsReady(); });
}

// The cancellation flag is read once, before the session's stop begins, so a cancellation that
// arrives during the stop does not change the argument.
ck::Task<void> DefaultConversationAnimationController::stop() { co_await session_->stop(ck::isCancelled()); }

ck::Task<void> DefaultConversationAnimationController::terminate() { co_await session_->terminate(); }

void DefaultConversationAnimationController::interrupt() { session_->interrupt(); }

void DefaultConversationAnimationController::setListening(bool listening) { session_->listen(listening); }

void DefaultConversationAnimationController::execute(socket::NamedConversationCommand command) {
    session_->executeAnimationCommand(std::move(command));
}

void DefaultConversationAnimationController::play(std::string effect) { session_->playEffect(std::move(effect)); }

void DefaultConversationAnimationController::append(const audioutils::RawAudioBuffer& buffer, std::string speechID) {
    session_->append(buffer, std::move(speechID));
}

void DefaultConversationAnimationController::markAudioDone(std::string speechID) {
    session_->markAudioDone(std::move(speechID));
}

}  // namespace lumora::core
