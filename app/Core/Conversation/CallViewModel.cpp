/*
 * Turns the call's streams and the screen and application events into observed fields, and decides
 * when the call runs. Each stream is followed by its own main-thread task, which hands elements to
 * an apply overload; those write through assign, which tells the observers. Starting needs four
 * conditions at once, all checked in startCallIfNeeded, so appearing, returning to the foreground
 * and retrying all go through it. Stopping cancels callTask_ but keeps its handle, so that the
 * next run can wait for the old one. Retirement is final: isRetired_ is never reset.
 */
#include "Core/Conversation/CallViewModel.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "CoreBase/LocalizedStrings.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::core {

using concurrencykit::Task;
using concurrencykit::TaskHandle;

namespace callviewmodel {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Call");
    return logger;
}

// Hands each element of `sequence` to `apply` until the sequence ends or
// `apply` says its view model is gone.
template <class Sequence, class Apply>
Task<void> forEach(Sequence sequence, Apply apply) {
    while (auto element = co_await sequence.next()) {
        if (!apply(*element)) co_return;
    }
}

template <class Sequence, class Element>
TaskHandle<void> follow(std::weak_ptr<CallViewModel> weak, Sequence sequence, void (CallViewModel::*apply)(Element),
                        const char* name) {
    // The task owns the sequence but only a weak pointer to the view model, so observing does not
    // keep it alive. The pointer is locked afresh for each element, and false from the lambda ends
    // the loop at the first element after the view model is gone.
    return concurrencykit::spawn(
        concurrencykit::mainExecutor(),
        forEach(std::move(sequence),
                [weak = std::move(weak), apply](const auto& element) {
                    const auto self = weak.lock();
                    if (self) ((*self).*apply)(element);
                    return static_cast<bool>(self);
                }),
        {.name = name});
}

// Waits for a task's end, whatever it was.
Task<void> completion(TaskHandle<void> task) {
    // The first run has no predecessor and passes an empty handle, which counts as already ended.
    if (!task.valid()) co_return;
    try {
        co_await task.value();
    } catch (...) {
        // Only that it ended matters here.
    }
}

}  // namespace
}  // namespace callviewmodel

std::shared_ptr<CallViewModel> CallViewModel::make(std::shared_ptr<CallControlling> call, std::string characterName,
                                                   std::optional<std::string> characterAssetId,
                                                   std::shared_ptr<AppLifecycleMonitor> appLifecycleMonitor,
                                                   std::shared_ptr<ConversationAnalyticsProtocol> analytics) {
    auto model = std::make_shared<CallViewModel>(Private{}, std::move(call), std::move(characterName),
                                                 std::move(characterAssetId), std::move(appLifecycleMonitor),
                                                 std::move(analytics));
    // Must follow construction: weak_from_this() yields an empty pointer inside the constructor,
    // and the loops would then stop at their first element.
    model->startObserving();
    return model;
}

CallViewModel::CallViewModel(Private, std::shared_ptr<CallControlling> call, std::string characterName,
                             std::optional<std::string> characterAssetId,
                             std::shared_ptr<AppLifecycleMonitor> appLifecycleMonitor,
                             std::shared_ptr<ConversationAnalyticsProtocol> analytics)
    : call_(std::move(call)),
      analytics_(std::move(analytics)),
      characterName_(std::move(characterName)),
      characterAssetId_(std::move(characterAssetId)),
      appLifecycleMonitor_(std::move(appLifecycleMonitor)) {
    concurrencykit::assertMainThread();
    // Seeds the fields directly, without notifying, so that getters are right before the audio
    // stream delivers anything.
    const ConversationAudioState audio = call_->audioStates().current();
    isInputMuted_ = audio.input.isMuted;
    microphone_ = audio.microphone();
    isOutputMuted_ = audio.output.isMuted;
}

// The lambda copies the task handles and never touches this, because off the main thread it is
// queued and may run after the object is gone.
CallViewModel::~CallViewModel() {
    // The call task holds the call, so cancelling it still ends that call.
    auto teardown = [observations = std::vector{callStateObservation_, audioStateObservation_, transcriptObservation_,
                                                lifecycleSubscription_},
                     callTask = callTask_] {
        for (const auto& task : observations) task.cancel();
        callviewmodel::log().debug([] { return "Stopping call..."; });
        callTask.cancel();
    };
    const auto main = concurrencykit::mainExecutor();
    if (main->isCurrent()) {
        teardown();
    } else {
        main->enqueue(std::move(teardown));
    }
}

template <class T>
void CallViewModel::assign(T& field, T value) {
    // An equal value changes nothing and wakes no observer. Otherwise the field is written first,
    // so an observer reading it back sees the new value.
    if (field == value) return;
    field = std::move(value);
    observers_.notify();
}

void CallViewModel::assignTask(TaskHandle<void>& field, TaskHandle<void> task) {
    // A new task is a new identity; only none over none is no change.
    if (!field.valid() && !task.valid()) return;
    field = std::move(task);
    observers_.notify();
}

void CallViewModel::startObserving() {
    const std::weak_ptr<CallViewModel> weak = weak_from_this();
    // Subscribed now, so nothing the call yields from here on is missed.
    assignTask(callStateObservation_,
               callviewmodel::follow<concurrencykit::AsyncStream<CallState>, CallState>(
                   weak, call_->states(), &CallViewModel::apply, "call-view.states"));
    // The first call returns the monitor, the second its stream of states.
    assignTask(audioStateObservation_,
               callviewmodel::follow<ConversationAudioMonitor::States, const ConversationAudioState&>(
                   weak, call_->audioStates()(), &CallViewModel::apply, "call-view.audio"));
    assignTask(transcriptObservation_,
               callviewmodel::follow<concurrencykit::AsyncStream<TranscriptEvent>, const TranscriptEvent&>(
                   weak, call_->transcriptUpdates(), &CallViewModel::apply, "call-view.transcript"));
}

// Every state sets all three fields, so nothing lingers from the state before. Going from
// connectionFailed to connecting, for instance, sets the progress text and clears the failure;
// disconnected does the reverse. The partial utterance is dropped in each case.
void CallViewModel::apply(CallState state) {
    std::optional<std::string> status;
    bool failed = false;
    switch (state) {
        case CallState::connecting: status = localized("connection__status__connecting"); break;
        case CallState::reconnecting: status = localized("connection__status__reconnecting"); break;
        case CallState::connected: break;
        case CallState::disconnected:
        case CallState::connectionFailed: failed = true; break;
    }
    assign(interimTranscript_, std::optional<std::string>());
    assign(connectionStatus_, std::move(status));
    assign(isConnectionFailed_, failed);
}

void CallViewModel::apply(const ConversationAudioState& state) {
    assign(isInputMuted_, state.input.isMuted);
    assign(microphone_, state.microphone());
    assign(isOutputMuted_, state.output.isMuted);
}

void CallViewModel::apply(const TranscriptEvent& event) {
    if (const auto* delta = std::get_if<TranscriptEvent::Delta>(&event.value)) {
        assign(interimTranscript_, std::optional<std::string>(delta->text));
    } else {
        assign(interimTranscript_, std::optional<std::string>());
    }
}

void CallViewModel::toggleMute() {
    concurrencykit::assertMainThread();
    call_->toggleMute();
}

void CallViewModel::toggleOutputMute() {
    concurrencykit::assertMainThread();
    call_->toggleOutputMute();
}

Task<void> CallViewModel::setUserTyping(bool typing) {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    // The local copy keeps the call alive while this coroutine is suspended in it, even if the
    // view model is released meanwhile. The other forwarding coroutines do the same.
    const auto call = call_;
    co_await call->setUserTyping(typing);
}

Task<void> CallViewModel::send(OutboundMessage message) {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    const auto call = call_;
    co_await call->send(std::move(message));
}

Task<void> CallViewModel::send(std::string text) {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    const auto call = call_;
    co_await call->send(std::move(text));
}

Task<void> CallViewModel::stageAttachments(std::vector<Attachment> attachments) {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    const auto call = call_;
    co_await call->stageAttachments(std::move(attachments));
}

void CallViewModel::recordTurnSubmit(AnalyticsInputMethod inputMethod, std::optional<std::int64_t> messageLength) {
    concurrencykit::assertMainThread();
    call_->recordTurnSubmit(inputMethod, messageLength);
}

void CallViewModel::viewDidAppear() {
    concurrencykit::assertMainThread();
    if (isRetired_) return;
    assign(isViewAppeared_, true);
    // On the first appearance this does nothing, since isAppActive_ is still false. The
    // subscription on the next line then reads the application's state and starts the call if it
    // is in the foreground. On later appearances the subscription exists already and this line
    // does the work.
    startCallIfNeeded();
    subscribeToLifecycle();
    concurrencykit::spawn(concurrencykit::mainExecutor(), [call = call_]() -> Task<void> { co_await call->resume(); },
                          {.name = "call-view.resume"});
}

void CallViewModel::viewWillDisappear() {
    concurrencykit::assertMainThread();
    if (isRetired_) return;
    // Hiding the screen pauses the call but leaves callTask_ running; the cleared flag only keeps
    // new runs from starting.
    assign(isViewAppeared_, false);
    concurrencykit::spawn(concurrencykit::mainExecutor(), [call = call_]() -> Task<void> { co_await call->pause(); },
                          {.name = "call-view.pause"});
}

void CallViewModel::startCallIfNeeded() {
    if (isRetired_ || isEndingCall_ || !isViewAppeared_ || !isAppActive_) return;
    // A cancelled run does not count as running, so a new one may be started while the old one
    // still winds down.
    if (isCallRunning()) return;
    assign(interimTranscript_, std::optional<std::string>());
    callviewmodel::log().debug([] { return "Starting call..."; });
    // Numbers this run, so that its end can be told from that of a later one. If run 1 ends after
    // run 2 has begun, it finds 2 in the field and leaves callTask_ alone.
    assign(callRunGeneration_, callRunGeneration_ + 1);
    const std::int64_t generation = callRunGeneration_;
    TaskHandle<void> previous = callTask_;

    // Captures nothing on purpose: the parameters are copied into the coroutine's frame, while
    // captures would die with the closure when startCallIfNeeded returns.
    auto run = [](std::weak_ptr<CallViewModel> weak, TaskHandle<void> previous, std::shared_ptr<CallControlling> call,
                  std::int64_t generation) -> Task<void> {
        callviewmodel::log().debug([] { return "Awaiting previous call completion..."; });
        co_await callviewmodel::completion(previous);
        // A run cancelled while it waited never reaches the server.
        if (!concurrencykit::isCancelled()) {
            callviewmodel::log().debug([] { return "Starting call inside..."; });
            try {
                co_await call->start();
            } catch (...) {
                // The call reports its own failures through its states.
            }
        }
        callviewmodel::log().debug([] { return "Starting call exit..."; });
        // A cancelled run leaves callTask_ to whoever cancelled or replaced it. Only a run that
        // ended by itself clears the field, after which isCallRunning() is false and a retry can
        // start.
        if (concurrencykit::isCancelled()) co_return;
        const auto self = weak.lock();
        if (!self || self->callRunGeneration_ != generation || !self->callTask_.valid()) co_return;
        self->assignTask(self->callTask_, {});
    };
    assignTask(callTask_, concurrencykit::spawn(concurrencykit::mainExecutor(),
                                                run(weak_from_this(), std::move(previous), call_, generation),
                                                {.name = "call-view.call"}));
}

void CallViewModel::retryConnection() {
    concurrencykit::assertMainThread();
    if (isRetired_) return;
    if (isCallRunning()) return;
    // Cleared at once, so the failure disappears before the new run reports its first state.
    assign(isConnectionFailed_, false);
    startCallIfNeeded();
}

void CallViewModel::stopCall() {
    callviewmodel::log().debug([] { return "Stopping call..."; });
    assign(interimTranscript_, std::optional<std::string>());
    callTask_.cancel();
}

Task<void> CallViewModel::stopCallAndAwait() {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    // Keeps the view model alive across the waits below, as the fields are used again after them.
    const auto self = shared_from_this();
    if (isRetired_) {
        co_await callviewmodel::completion(retirementTask_);
        co_return;
    }
    if (isEndingCall_) co_return;
    // Blocks startCallIfNeeded during the waits below, so no new run begins between the end of the
    // old one and cancel().
    assign(isEndingCall_, true);
    stopCall();
    co_await callviewmodel::completion(callTask_);
    // Retirement may have begun during the wait. It then makes the cancel() call itself, and
    // isEndingCall_ has to stay true.
    if (isRetired_) {
        co_await callviewmodel::completion(retirementTask_);
        co_return;
    }
    const auto call = call_;
    co_await call->cancel();
    assign(isEndingCall_, false);
}

Task<void> CallViewModel::retireCallAndAwait() {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    const auto self = shared_from_this();
    // A repeated request joins the wind-down already under way instead of cancelling the call a
    // second time.
    if (retirementTask_.valid()) {
        co_await callviewmodel::completion(retirementTask_);
        co_return;
    }
    // These flags are set before the first wait, so any event arriving during the wind-down finds
    // starting refused.
    assign(isRetired_, true);
    assign(isViewAppeared_, false);
    assign(isEndingCall_, true);
    for (auto* task : {&callStateObservation_, &audioStateObservation_, &transcriptObservation_, &lifecycleSubscription_}) {
        task->cancel();
        assignTask(*task, {});
    }
    TaskHandle<void> previous = callTask_;
    previous.cancel();
    // Takes only the old task and the call, not the view model. The order matters: cancel() runs
    // once start() has returned. Being a task with a kept handle, it can be awaited by several
    // callers.
    auto windDown = [](TaskHandle<void> previous, std::shared_ptr<CallControlling> call) -> Task<void> {
        co_await callviewmodel::completion(std::move(previous));
        co_await call->cancel();
    };
    assignTask(retirementTask_, concurrencykit::spawn(concurrencykit::mainExecutor(), windDown(std::move(previous), call_),
                                                      {.name = "call-view.retire"}));
    co_await callviewmodel::completion(retirementTask_);
    assignTask(callTask_, {});
}

void CallViewModel::subscribeToLifecycle() {
    // One subscription serves all later appearances of the screen.
    if (isRetired_ || lifecycleSubscription_.valid()) return;
    // Subscribed before the current state is read: no change falls in between.
    auto events = appLifecycleMonitor_->events();
    apply(appLifecycleMonitor_->state());
    assignTask(lifecycleSubscription_, callviewmodel::follow<concurrencykit::AsyncStream<AppState>, AppState>(
                                           weak_from_this(), std::move(events), &CallViewModel::apply,
                                           "call-view.lifecycle"));
}

void CallViewModel::apply(AppState state) {
    if (isRetired_) return;
    switch (state) {
        case AppState::foreground:
            assign(isAppActive_, true);
            startCallIfNeeded();
            break;
        case AppState::background:
            assign(isAppActive_, false);
            // Cancels without waiting. The handle stays in callTask_, and a return to the
            // foreground starts a run that first awaits it.
            stopCall();
            break;
    }
}

}  // namespace lumora::core
