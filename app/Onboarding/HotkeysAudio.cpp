/*
 * Plays two recorded lines by way of the renderer and meters the microphone. A line's samples go
 * to the renderer as speech; a forwarding task reads the renderer's events and queues the returned
 * audio on a local player, until the speech completes, is interrupted or runs into the watchdog.
 * Metering puts a tap on the engine's input bus that raises a shared atomic cell, which peak()
 * reads from outside. attach() has to supply an engine before startMetering() has an effect.
 */
#include "Onboarding/HotkeysAudio.h"

#include <bit>
#include <variant>

#include "Audio/AudioTypes.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/AudioFileSamples.h"
#include "AudioEngine/BufferPlayer.h"
#include "AudioEngineCore/Tap.h"
#include "AudioUtils/AudioPacketizer.h"
#include "ConcurrencyKit/Executor.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::onboarding {

using audioenginecore::BusKind;
using concurrencykit::Task;
using platform::audio::AudioFormat;
using platform::audio::CommonFormat;
using platform::audio::PCMBuffer;

namespace hotkeysaudio {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("onboarding.audio");
    return instance;
}

}  // namespace hotkeysaudio

AudioClip loadClip(std::span<const std::uint8_t> bytes, std::string_view name) {
    auto read = audioengine::readFirstChannel(bytes);
    if (auto* failure = std::get_if<std::string>(&read)) {
        hotkeysaudio::logger().error([&] { return "onboarding clip " + std::string(name) + " not loaded: " + *failure; });
        return nullptr;
    }
    auto& channel = std::get<audioengine::FileChannel>(read);
    if (!channel.isFloat) {
        hotkeysaudio::logger().error([&] { return "onboarding clip " + std::string(name) + " does not store floats"; });
        return nullptr;
    }
    auto buffer = PCMBuffer::make(AudioFormat(CommonFormat::float32, channel.sampleRate, 1, false),
                                  static_cast<std::uint32_t>(channel.samples.size()));
    if (!buffer) return nullptr;
    // The frame length is what play() goes by: it sends that many samples, and nothing at all when
    // it is zero.
    buffer->setFrameLength(static_cast<std::uint32_t>(channel.samples.size()));
    std::copy(channel.samples.begin(), channel.samples.end(), buffer->floatChannel(0));
    return buffer;
}

// ---- the scripted reply ---------------------------------------------------------------------

OnboardingScriptedReply::OnboardingScriptedReply(AudioClip intro, AudioClip reply, std::shared_ptr<concurrencykit::Clock> clock)
    : intro_(std::move(intro)), reply_(std::move(reply)), clock_(clock ? std::move(clock) : concurrencykit::Clock::system()) {}

OnboardingScriptedReply::~OnboardingScriptedReply() {
    if (outputSubscriberTask_) outputSubscriberTask_->cancel();
    if (playerToken_) playerToken_();
}

void OnboardingScriptedReply::playIntro(const std::string& speechId, ScriptedReplyRenderer& renderer,
                                        audioengine::AudioEngine& engine) {
    play(intro_, speechId, renderer, engine);
}

void OnboardingScriptedReply::playReply(const std::string& speechId, ScriptedReplyRenderer& renderer,
                                        audioengine::AudioEngine& engine) {
    play(reply_, speechId, renderer, engine);
}

void OnboardingScriptedReply::play(const AudioClip& clip, const std::string& speechId, ScriptedReplyRenderer& renderer,
                                   audioengine::AudioEngine& engine) {
    // An absent, non-float or empty clip is dropped before the player or the renderer is touched.
    if (!clip || clip->format().commonFormat() != CommonFormat::float32 || clip->frameLength() == 0) return;
    const float* channel = clip->floatChannel(0);
    if (!channel) return;
    const std::vector<float> samples(channel, channel + clip->frameLength());
    auto player = playerFor(engine, clip->format().sampleRate());
    // Needed on each play, since the player is reused and an earlier stop() or interruption may
    // have stopped it.
    player->start();
    // The event stream is taken before any samples are handed over, so that audio returned early
    // finds a listener.
    startForwarding(speechId, renderer.renderingEvents(), player);
    renderer.appendSpeechAudio(speechId, samples);
    renderer.completeSpeech(speechId);
}

std::shared_ptr<audioengine::BufferPlayer> OnboardingScriptedReply::playerFor(audioengine::AudioEngine& engine,
                                                                              double sampleRate) {
    // Built on first use and kept through stop(), so both lines share one engine source.
    if (player_) return player_;
    // What comes back from the renderer is one channel, whatever the clip had.
    auto player = std::make_shared<audioengine::BufferPlayer>(
        "onboarding reply", AudioFormat(CommonFormat::float32, sampleRate, 1, false), false,
        audioengine::PlayerStateBlock<audioengine::PlaybackState>{}, playerSeconds);
    auto token = engine.addSource(player);
    if (playerToken_) playerToken_();
    playerToken_ = std::move(token);
    player_ = player;
    return player;
}

namespace hotkeysaudio {

// The arguments are taken by value because the coroutine runs on after its caller returns. The
// weak player lets the reply object go while events are still awaited.
Task<void> forward(std::string speechId, concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events,
                   std::weak_ptr<audioengine::BufferPlayer> player) {
    while (!concurrencykit::isCancelled()) {
        auto event = co_await events.next();
        // Cancellation is checked again because it may arrive during the wait; otherwise one more
        // block could be queued after stop(). An empty event means the stream has ended.
        if (!event || concurrencykit::isCancelled()) co_return;
        namespace ev = renderingcontracts::renderingevent;
        if (auto* ready = std::get_if<ev::InferenceAudioReady>(&*event)) {
            if (auto alive = player.lock()) alive->enqueue(ready->audio);
        } else if (auto* complete = std::get_if<ev::EngineAudioIsComplete>(&*event)) {
            // Completion of another speech is passed over, so a late event from the previous line
            // does not cut this one short.
            if (complete->speechID == speechId) co_return;
        } else if (std::holds_alternative<ev::InferenceAudioInterrupted>(*event)) {
            if (auto alive = player.lock()) alive->stop();
            co_return;
        }
    }
}

Task<void> watch(concurrencykit::TaskHandle<void> forwarding, concurrencykit::Clock::Duration limit) {
    try {
        co_await concurrencykit::sleepFor(limit);
    } catch (const concurrencykit::CancellationError&) {
        // Cut off either way.
    }
    forwarding.cancel();
}

}  // namespace hotkeysaudio

void OnboardingScriptedReply::startForwarding(const std::string& speechId,
                                              concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events,
                                              const std::shared_ptr<audioengine::BufferPlayer>& player) {
    if (outputSubscriberTask_) outputSubscriberTask_->cancel();
    auto forwarding = concurrencykit::spawn(concurrencykit::globalExecutor(),
                                            hotkeysaudio::forward(speechId, std::move(events), player),
                                            {.name = "onboarding reply forwarding", .clock = clock_});
    outputSubscriberTask_ = forwarding;
    // The watchdog holds the handle of its own forwarding task. One left over from an earlier line
    // therefore cancels that line's task when its 30 seconds are up, not the current one.
    concurrencykit::spawn(concurrencykit::mainExecutor(), hotkeysaudio::watch(forwarding, forwardingLimit),
                          {.name = "onboarding reply watchdog", .clock = clock_});
}

void OnboardingScriptedReply::stop(ScriptedReplyRenderer& renderer) {
    // Forwarding is cancelled before the player is stopped, so that it does not go on feeding a
    // stopped player. The player itself stays for the next line.
    if (outputSubscriberTask_) outputSubscriberTask_->cancel();
    outputSubscriberTask_.reset();
    if (player_) player_->stop();
    renderer.interruptInference();
}

// ---- metering -------------------------------------------------------------------------------

void raisePeak(std::atomic<std::uint32_t>& peak, const PCMBuffer& buffer) noexcept {
    const auto& format = buffer.format();
    // Interleaved samples of several channels would mix the others into channel 0; with a single
    // channel the two layouts are the same.
    if (format.commonFormat() != CommonFormat::float32 || (format.isInterleaved() && format.channelCount() > 1)) return;
    const float* samples = buffer.floatChannel(0);
    if (!samples) return;
    // The cell holds a float's bits, so they are turned back before comparing: after blocks of
    // 0.2, 0.5 and 0.3 it reads 0.5.
    const float block = audioutils::AudioMetering::peak(samples, static_cast<int>(buffer.frameLength()));
    // The tap thread is the only writer after the reset, so no exchange is needed.
    if (block > std::bit_cast<float>(peak.load(std::memory_order_acquire)))
        peak.store(std::bit_cast<std::uint32_t>(block), std::memory_order_release);
}

const AudioFormat& HotkeysAudio::meterFormat() {
    static const AudioFormat format(CommonFormat::float32, 16000, 1, false);
    return format;
}

HotkeysAudio::HotkeysAudio(Permission permission, std::shared_ptr<OnboardingScriptedReplying> scriptedReply)
    : peak_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      permission_(std::move(permission)),
      scriptedReply_(std::move(scriptedReply)) {}

HotkeysAudio::~HotkeysAudio() {
    if (tapToken_) tapToken_();
}

void HotkeysAudio::attach(audioengine::AudioEngine* engine) {
    if (engine == engine_) return;
    // Must come before engine_ changes, because it closes the input bus of the engine that engine_
    // still points to.
    stopMetering();
    engine_ = engine;
    if (engine_) engine_->bus(BusKind::input).setEnabled(false);
}

void HotkeysAudio::startMetering() {
    if (!engine_) return;
    auto& input = engine_->bus(BusKind::input);
    input.setEnabled(true);
    // Zero bits are 0.0f, so each start measures afresh. Resetting before the new tap is attached
    // keeps its first block from being wiped.
    peak_->store(0, std::memory_order_release);
    auto tap = std::make_shared<audioenginecore::Tap>(
        meterTapName, meterFormat(),
        [cell = std::weak_ptr<std::atomic<std::uint32_t>>(peak_)](const PCMBuffer& buffer, const platform::audio::AudioTime&) {
            if (auto alive = cell.lock()) raisePeak(*alive, buffer);
        });
    auto detach = input.attach(std::move(tap));
    // On a repeated start the earlier tap is detached here; overwriting its token without calling
    // it would leave that tap with no way to be removed.
    if (tapToken_) tapToken_();
    tapToken_ = std::move(detach);
}

// May be called when nothing is metering. The peak is left as it is, so it can still be read after
// the stop; clearing the token makes isMetering() false.
void HotkeysAudio::stopMetering() {
    if (engine_) engine_->bus(BusKind::input).setEnabled(false);
    if (tapToken_) tapToken_();
    tapToken_ = nullptr;
}

// The largest magnitude since the last start, or 0 before the first block.
float HotkeysAudio::peak() const noexcept { return std::bit_cast<float>(peak_->load(std::memory_order_acquire)); }

}  // namespace lumora::onboarding
