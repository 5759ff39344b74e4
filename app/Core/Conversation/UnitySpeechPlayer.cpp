/*
 * Carries downlink chunks to the animation controller, and the audio events it sends back into the
 * buffer player and the event stream. Two loops on the main executor do this and share
 * unreportedSpeech_ with interrupt(): the downlink loop marks an utterance as unreported, and
 * whichever of the event loop and interrupt() comes first takes its end. The loops hold the player
 * weakly, so a loop waiting for its next element does not keep it alive.
 */
#include "Core/Conversation/UnitySpeechPlayer.h"

#include <cmath>
#include <utility>

#include "ConcurrencyKit/MainThread.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "ConcurrencyKit/TaskUtilities.h"

namespace lumora::core {

namespace ck = concurrencykit;
using pipecattransportwebsocket::AudioFrame;

std::optional<SpeechStop> UnreportedSpeech::takeStop(std::optional<double> reading) {
    if (!speechID) return std::nullopt;
    // Emptying speechID makes a second call return none, and lastReportedID keeps late chunks from
    // filling it again with the same utterance.
    std::string id = *std::exchange(speechID, std::nullopt);
    lastReportedID = id;
    // The playback record may still belong to an earlier utterance, whose start must not be used
    // to time this one.
    if (!playback || playback->speechID != id) return SpeechStop{std::move(id), 0};
    if (!playback->start || !reading) return SpeechStop{std::move(id), std::nullopt};
    // Readings are in seconds: a start of 12.5 and a reading of 13.75 give 1250 ms.
    return SpeechStop{std::move(id), std::llround((*reading - *playback->start) * 1000.0)};
}

std::shared_ptr<UnitySpeechPlayer> UnitySpeechPlayer::make(audioengine::AudioEngine& engine,
                                                           std::shared_ptr<audioengine::BufferPlayer> player,
                                                           std::shared_ptr<ConversationAnimationController> animationController,
                                                           Downlink downlink,
                                                           pipecattransportwebsocket::AudioFormat downlinkFormat) {
    return std::make_shared<UnitySpeechPlayer>(Private{}, engine, std::move(player), std::move(animationController),
                                               std::move(downlink), downlinkFormat);
}

UnitySpeechPlayer::UnitySpeechPlayer(Private, audioengine::AudioEngine& engine,
                                     std::shared_ptr<audioengine::BufferPlayer> player,
                                     std::shared_ptr<ConversationAnimationController> animationController,
                                     Downlink downlink, pipecattransportwebsocket::AudioFormat downlinkFormat)
    : events_(ck::Multicast<SpeechEvent>::make()),
      animationController_(std::move(animationController)),
      downlink_(std::move(downlink)),
      downlinkFormat_(downlinkFormat),
      engine_(&engine),
      player_(std::move(player)) {
    concurrencykit::assertMainThread();
}

UnitySpeechPlayer::~UnitySpeechPlayer() {
    releaseTokens();
    // Readers' streams end here and not in stop(), so a subscription lasts through a stop and a
    // new start.
    events_->finish();
}

ck::AsyncStream<SpeechEvent> UnitySpeechPlayer::events() { return events_->subscribe(); }

void UnitySpeechPlayer::releaseTokens() {
    for (auto* token : {&playerToken_, &downlinkToken_, &speechEventsToken_}) {
        // The token is emptied before its undo runs, so no undo runs twice; empty tokens are
        // skipped, which lets stop() come before start().
        if (auto undo = std::exchange(*token, nullptr)) undo();
    }
}

void UnitySpeechPlayer::start() {
    // Without this, a second start would overwrite the earlier undo actions and leave the earlier
    // loops running beside the new ones, with chunks appended twice.
    releaseTokens();
    playerToken_ = engine_->addSource(player_);
    // Subscribed here, so frames and events from this moment on are seen.
    auto downlink = ck::spawn(ck::mainExecutor(), downlinkLoop(weak_from_this(), animationController_, downlink_(),
                                                               downlinkFormat_.sampleRate));
    downlinkToken_ = ck::makeCancelAction(downlink);
    auto speechEvents = ck::spawn(ck::mainExecutor(), speechEventsLoop(weak_from_this(), animationController_->events()));
    speechEventsToken_ = ck::makeCancelAction(speechEvents);
}

void UnitySpeechPlayer::stop() {
    releaseTokens();
    player_->stop();
}

void UnitySpeechPlayer::pause() {
    animationController_->interrupt();
    player_->stop();
}

// Only the buffer player starts again; the speech that pause() interrupted in the renderer is not
// asked for anew.
void UnitySpeechPlayer::resume() { player_->start(); }

std::optional<SpeechEvent> UnitySpeechPlayer::interrupt() {
    // The clock is read before the player is interrupted, so the reading belongs to the playback
    // being cut. Since the end is taken here, a later Interrupted event for the same utterance
    // carries no stop.
    auto stop = unreportedSpeech_.takeStop(player_->renderedDuration());
    animationController_->interrupt();
    player_->interrupt();
    if (!stop) return std::nullopt;
    // Copied first, because the stop that holds the id is moved into the same event.
    std::string id = stop->speechID;
    return SpeechEvent{SpeechEvent::Interrupted{std::move(id), std::move(stop)}};
}

ck::Task<void> UnitySpeechPlayer::downlinkLoop(std::weak_ptr<UnitySpeechPlayer> weak,
                                               std::shared_ptr<ConversationAnimationController> animationController,
                                               std::shared_ptr<DownlinkFrames> frames, double sampleRate) {
    while (auto frame = co_await frames->next()) {
        if (auto* chunk = std::get_if<AudioFrame::chunk>(&frame->value)) {
            // The strong reference lasts only for this bookkeeping and is never held across the
            // wait for the next frame.
            if (auto self = weak.lock()) {
                auto& unreported = self->unreportedSpeech_;
                // After "a" was cut off, more chunks of "a" leave speechID empty, while the first
                // chunk of "b" sets it to "b".
                if (unreported.lastReportedID != chunk->speechID) unreported.speechID = chunk->speechID;
            }
            // Whole, even for an utterance whose end was taken: the renderer splits long speech itself.
            audioutils::RawAudioBuffer::withSamples(chunk->samples, sampleRate, [&](audioutils::RawAudioBuffer buffer) {
                animationController->append(buffer, chunk->speechID);
            });
        } else {
            animationController->markAudioDone(std::get<AudioFrame::completed>(frame->value).speechID);
        }
    }
}

ck::Task<void> UnitySpeechPlayer::speechEventsLoop(std::weak_ptr<UnitySpeechPlayer> weak,
                                                   ck::AsyncStream<sdk::AudioEvent> events) {
    while (auto event = co_await events.next()) {
        // An event may already be in hand when the loop is cancelled; handling a Started one would
        // start the player again after stop().
        if (ck::isCancelled()) co_return;
        if (auto self = weak.lock()) self->handle(*event);
    }
}

void UnitySpeechPlayer::handle(const sdk::AudioEvent& event) {
    namespace ae = sdk::audioevent;
    auto& unreported = unreportedSpeech_;
    if (auto* started = std::get_if<ae::Started>(&event)) {
        player_->interrupt();
        player_->start();
        // Taken after the restart, this reading is the zero point from which takeStop() counts.
        const auto reading = player_->renderedDuration();
        // A repeated Started for the same utterance keeps the first reading, so the played time
        // still counts from its beginning.
        if (!unreported.playback || unreported.playback->speechID != started->speechID)
            unreported.playback = UnreportedSpeech::Playback{started->speechID, reading};
        events_->yield(SpeechEvent{SpeechEvent::Started{started->speechID}});
    } else if (auto* chunk = std::get_if<ae::Chunk>(&event)) {
        player_->enqueue(chunk->samples);
    } else if (auto* interrupted = std::get_if<ae::Interrupted>(&event)) {
        const auto reading = player_->renderedDuration();
        std::optional<SpeechStop> stop;
        // For another utterance, or one whose end interrupt() already took, the event still goes
        // out but without a stop.
        if (unreported.speechID == interrupted->speechID) stop = unreported.takeStop(reading);
        player_->interrupt();
        events_->yield(SpeechEvent{SpeechEvent::Interrupted{interrupted->speechID, std::move(stop)}});
    } else {
        const auto& id = std::get<ae::Completed>(event).speechID;
        // Completion takes the end without making a stop, so a later interrupt() has nothing to
        // report for this utterance.
        if (unreported.speechID == id) {
            unreported.lastReportedID = id;
            unreported.speechID.reset();
        }
        events_->yield(SpeechEvent{SpeechEvent::Completed{id}});
    }
}

CharacterSpeechRouter::CharacterSpeechRouter(std::shared_ptr<ConversationAnimationController> animationController,
                                             std::shared_ptr<SpeechPlayer> player)
    : animationController_(std::move(animationController)), player_(std::move(player)) {}

}  // namespace lumora::core
