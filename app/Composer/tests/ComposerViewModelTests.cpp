// The composer view model with the real coordinator and factory, the audio
// device manager over in-memory hardware (the last input unplugged and back)
// and the user's transcript from the transcription processor.
#include "Composer/ComposerViewModel.h"

#include <gtest/gtest.h>

#include "Audio/InMemoryAudioUnit.h"
#include "Audio/ProcessTap.h"
#include "AudioEngine/AudioDeviceManager.h"
#include "AudioEngineBackendMacOS/AudioBackend.h"
#include "AudioEngineBackendMacOS/tests/InMemoryMachine.h"
#include "AudioEngineCore/EngineModel.h"
#include "AudioUtils/AudioThread.h"
#include "ComposerTestSupport.h"
#include "Composer/DefaultAttachmentsCoordinator.h"
#include "Composer/widgets/DefaultAttachmentsFactory.h"
#include "ConcurrencyKit/Clock.h"
#include "Core/Conversation/TranscriptionProcessor.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::composer {
namespace {

using concurrencykit::ManualExecutor;
using concurrencykit::Task;
using namespace testsupport;
using namespace std::chrono_literals;
using audioenginebackend::testing::Machine;
using platform::audio::kPropertyDevices;
using platform::audio::kSystemObjectID;

// The microphone is added with inputs and the speaker with outputs, so unplugging kMic alone takes
// the last audio input away.
constexpr platform::audio::AudioObjectID kMic = 10, kSpeaker = 20;

// A device manager over in-memory hardware with a microphone and a speaker.
struct Devices {
    Machine machine;
    std::shared_ptr<platform::audio::InMemoryAudioUnitProvider> units =
        std::make_shared<platform::audio::InMemoryAudioUnitProvider>();
    std::shared_ptr<platform::audio::InMemoryProcessTapProvider> taps =
        std::make_shared<platform::audio::InMemoryProcessTapProvider>();
    std::shared_ptr<concurrencykit::TestClock> clock = std::make_shared<concurrencykit::TestClock>();
    // The worker is built from the clock, so the clock has to be declared above it. Members are
    // destroyed in reverse order, so the clock also outlives the worker.
    audioenginecore::AudioWorker worker{clock};
    std::shared_ptr<audioenginebackend::AudioBackend> backend;
    std::unique_ptr<audioengine::AudioDeviceManager> manager;

    Devices() {
        backend = audioenginebackend::AudioBackend::make(
            {machine.hardware, units, platform::makeInMemoryUserDefaults(), taps,
             [](std::function<void()>, std::string& whyNot) -> std::shared_ptr<void> {
                 whyNot = "not in tests";
                 return nullptr;
             },
             [](auto) {}},
            audioenginebackend::TapBlock(100ms), audioenginebackend::TapThread(std::make_shared<audioutils::AudioThread>("audio.tap")),
            audioenginecore::loggers::engine(), worker);
        machine.add({.id = kMic, .uid = "mic", .inputs = 1, .defaultOutput = false});
        machine.add({.id = kSpeaker, .uid = "speaker", .outputs = 2, .defaultInput = false});
        // Observing starts on the worker, and the call blocks until it has, so the notification
        // that rescan sends next finds the backend already listening.
        onWorker([&] { backend->startObserving(); });
        rescan();
        // The manager is made last, after the first scan has been driven through, so a test starts
        // with both devices already announced.
        manager = std::make_unique<audioengine::AudioDeviceManager>(nullptr, backend, worker);
    }
    ~Devices() {
        // The manager shares the backend, so it goes first. The next line then drops this struct's
        // own reference on the worker, and the empty job after it waits for the worker once more
        // before the members go.
        manager.reset();
        onWorker([&] { backend.reset(); });
        onWorker([] {});
    }
    // Blocks until the body has run, which is why callers may capture locals by reference. An
    // empty body serves purely as a wait for the worker.
    void onWorker(std::function<void()> body) { concurrencykit::runBlocking(worker.perform(std::move(body)).value()); }
    // The hardware says its list changed; the backend scans after its pause.
    void rescan() {
        machine.hardware->notify(kSystemObjectID, {kPropertyDevices});
        // Two rounds, as handling the notification may queue a further job. The backend's pause
        // must already be waiting on the test clock when it is advanced, because time that passes
        // earlier would not count towards it. The two rounds after the advance let the scan itself
        // finish.
        onWorker([] {});
        onWorker([] {});
        clock->advance(16ms);
        onWorker([] {});
        onWorker([] {});
    }
};

// The processor's texts as the user's transcript events.
struct TranscriptDeltas {
    using Element = core::TranscriptEvent;
    concurrencykit::RemoveDuplicates<std::string> texts;
    // Passes each text on whole as a delta, not cut down to what is new since the last one. The
    // stream ends when the texts end.
    Task<std::optional<core::TranscriptEvent>> next() {
        auto text = co_await texts.next();
        if (!text) co_return std::nullopt;
        co_return core::TranscriptEvent::delta(*text);
    }
};

// Main executor jobs run when a test drives them, so a test can look at the states between two
// steps. Conversions stop at the factory's gate until the test opens it or sets passThrough.
struct ComposerViewModelTest : ::testing::Test {
    lumora::testsupport::TemporaryFolder folder{"lumora-composer-vm"};
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    std::shared_ptr<GatedFactory> factory = std::make_shared<GatedFactory>(std::make_shared<DefaultAttachmentsFactory>());
    std::shared_ptr<DefaultAttachmentsCoordinator> coordinator;
    std::shared_ptr<RecordingCall> call = std::make_shared<RecordingCall>();
    std::shared_ptr<ComposerViewModel> model;
    // When set, it is awaited before the message reaches the recording call, so a test can hold a
    // send halfway. When empty, the message goes straight through.
    std::function<Task<void>(core::OutboundMessage)> onSubmit;
    int notified = 0;

    void SetUp() override {
        // The main executor is put in place before the coordinator and the model are made, since
        // their work is to run on the one the test drives.
        concurrencykit::setMainExecutor(main);
        coordinator = DefaultAttachmentsCoordinator::make(std::make_shared<AttachmentStore>(), factory);
        write(folder / "a.png", encoded(gradient(40, 30), "PNG"));
        write(folder / "b.png", encoded(gradient(30, 40), "PNG"));
    }
    // Left to each test instead of SetUp, because the device manager is passed in here. It is a
    // plain pointer: whoever passes one keeps it alive for as long as the model.
    void make(audioengine::AudioDeviceManager* devices = nullptr) {
        model = ComposerViewModel::make(coordinator, call, std::nullopt, devices, "Mira", core::CharacterArt{"mira", {}},
                                        [this](core::OutboundMessage message) -> Task<void> {
                                            if (onSubmit) co_await onSubmit(message);
                                            co_await call->send(std::move(message));
                                        },
                                        {});
        model->addObserver([this] { ++notified; });
    }
    void TearDown() override {
        // An operation still at its gate counts as running, so with gates left shut the wait below
        // would run into its 20 second bound and fail.
        factory->openAll();
        // A conversion added but not yet begun starts here, so the wait covers
        // its decode on the pool too: none may still run when the process ends.
        main->runUntilIdle();
        EXPECT_TRUE(runUntil(*main, [&] { return factory->running() == 0; }));
        model.reset();
        coordinator.reset();
        // Runs what releasing the model and the coordinator left queued, while the main executor
        // is still set.
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }
    // Returns once the main executor has nothing left to run: the send is then either finished or
    // waiting for something the test controls, such as a gate or onSubmit.
    concurrencykit::TaskHandle<void> submit() {
        auto handle = concurrencykit::spawn(main, model->submit());
        main->runUntilIdle();
        return handle;
    }
};

TEST_F(ComposerViewModelTest, BlankTextAloneCannotBeSentButWithAnAttachmentItSendsTheAttachment) {
    make();
    model->setText("  \n\t ");
    EXPECT_FALSE(model->canSubmit());
    // Ends at once without sending. The exact check of the calls further down also shows that this
    // attempt recorded no turn.
    EXPECT_TRUE(submit().isDone());
    EXPECT_TRUE(call->sent.empty());

    coordinator->addFile(folder / "a.png");
    // Begins the conversion, which then stops at its gate, so the entry stays in preparation until
    // openAll.
    main->runUntilIdle();
    EXPECT_TRUE(model->canSubmit());  // already while it converts
    EXPECT_TRUE(model->isPreparingAttachments());
    auto sending = submit();
    EXPECT_TRUE(model->isSubmitting());
    EXPECT_FALSE(model->canSubmit());  // a second tap starts nothing
    factory->openAll();
    ASSERT_TRUE(runUntil(*main, [&] { return sending.isDone(); }));
    ASSERT_EQ(call->sent.size(), 1U);
    EXPECT_EQ(call->sent[0].text, "");
    ASSERT_EQ(call->sent[0].attachments.size(), 1U);
    EXPECT_EQ(call->sent[0].attachments[0].title, "a.png");
    // The blank text is trimmed to nothing, hence length 0, and the turn is recorded once for both
    // submits.
    EXPECT_EQ(call->calls, std::vector<std::string>{"turn text 0"});
    EXPECT_TRUE(coordinator->entries().empty());
    EXPECT_EQ(model->text(), "");
    EXPECT_FALSE(model->isSubmitting());
}

TEST_F(ComposerViewModelTest, TheTrimmedTextIsSentAndCountedAndAnImageAddedDuringTheSendStays) {
    make();
    // Set before the file is added, or the conversion would stop at a gate that this test never
    // opens.
    factory->passThrough = true;
    coordinator->addFile(folder / "a.png");
    ASSERT_TRUE(runUntil(*main, [&] { return !model->isPreparingAttachments(); }));
    // Characters as a person counts them: the waving hand with its skin tone is one.
    model->setText("  Grüße \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD \n");
    // The send waits on the call; meanwhile the user attaches another image.
    std::optional<Continuation<void>> delivered;
    onSubmit = [&](core::OutboundMessage) -> Task<void> {
        co_await concurrencykit::withContinuation<void>([&](Continuation<void> c) { delivered.emplace(std::move(c)); });
    };
    auto sending = submit();
    // Once the hook is reached the message has been put together, so b.png comes too late for it.
    ASSERT_TRUE(runUntil(*main, [&] { return delivered.has_value(); }));
    coordinator->addFile(folder / "b.png");
    ASSERT_TRUE(runUntil(*main, [&] { return !model->isPreparingAttachments(); }));
    delivered->resume();
    ASSERT_TRUE(runUntil(*main, [&] { return sending.isDone(); }));
    ASSERT_EQ(call->sent.size(), 1U);
    EXPECT_EQ(call->sent[0].text, "Grüße \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD");
    // Five letters, one space and one emoji make 7. Counting code points would give 8, as the skin
    // tone is one of its own, and UTF-8 bytes would give 16.
    EXPECT_EQ(call->calls, std::vector<std::string>{"turn text 7"});
    // A finished send removes the entries it carried, not the whole list.
    ASSERT_EQ(coordinator->entries().size(), 1U);
    EXPECT_EQ(coordinator->entries()[0].attachment()->title, "b.png");
    EXPECT_EQ(model->text(), "");
}

TEST_F(ComposerViewModelTest, TheAudioInputFollowsTheLastMicrophone) {
    Devices devices;
    make(devices.manager.get());
    model->startObservingAudioInput();
    model->startObservingAudioInput();  // runs once
    main->runUntilIdle();
    EXPECT_TRUE(model->hasAudioInput());
    notified = 0;
    // Changes the hardware's list; the rescan is what makes the backend notice.
    devices.machine.unplug(kMic);
    devices.rescan();
    ASSERT_TRUE(runUntil(*main, [&] { return !model->hasAudioInput(); }));
    devices.machine.add({.id = kMic, .uid = "mic", .inputs = 1, .defaultOutput = false});
    devices.rescan();
    ASSERT_TRUE(runUntil(*main, [&] { return model->hasAudioInput(); }));
    // Drains the queue first, so that a surplus notification would be counted too.
    main->runUntilIdle();
    EXPECT_EQ(notified, 2);  // once each way
    // The devices are local and go before TearDown runs, so the model, which was given a plain
    // pointer to their manager, must be released here.
    model.reset();  // stops the watch
    main->runUntilIdle();
}

TEST_F(ComposerViewModelTest, TheFirstWordsOfAVoiceTurnClearTheTypedText) {
    make();
    core::TranscriptionProcessor processor;
    auto transcript = [&] { return EventBus<core::TranscriptEvent>([&] { return TranscriptDeltas{processor.updates()}; }); };
    model->setText("typed before");
    model->setMode(ComposerMode::listening);
    model->watchTranscript(transcript());
    // Lets the watch get as far as waiting for its first text before the processor produces one.
    main->runUntilIdle();
    // White space is not a word: it neither clears the typed text nor ends the watch.
    concurrencykit::runBlocking(processor.updateInterim("   "));
    main->runUntilIdle();
    EXPECT_EQ(model->text(), "typed before");
    concurrencykit::runBlocking(processor.updateInterim("hello"));
    ASSERT_TRUE(runUntil(*main, [&] { return model->text().empty(); }));
    EXPECT_FALSE(model->isWatchingTranscript());
    // The watch has ended: later words change nothing.
    model->setText("typed after");
    concurrencykit::runBlocking(processor.updateInterim("hello there"));
    main->runUntilIdle();
    EXPECT_EQ(model->text(), "typed after");

    // Outside listening the text stays.
    model->setMode(ComposerMode::input);
    model->watchTranscript(transcript());
    main->runUntilIdle();
    // A final text ends the watch just as an interim one does; the mode decides whether the typed
    // text is cleared.
    concurrencykit::runBlocking(processor.appendFinal("more words"));
    ASSERT_TRUE(runUntil(*main, [&] { return !model->isWatchingTranscript(); }));  // its first words ended it
    EXPECT_EQ(model->text(), "typed after");
}

TEST_F(ComposerViewModelTest, AVoiceTurnNeedsATranscriptAndAnAttachment) {
    make();
    EXPECT_FALSE(model->hasTranscriptAndAttachments());
    call->interim = "look at this";
    EXPECT_FALSE(model->hasTranscriptAndAttachments());
    coordinator->addFile(folder / "a.png");
    // True straight after adding, with the gate still shut: an attachment counts before it is
    // converted.
    EXPECT_TRUE(model->hasTranscriptAndAttachments());
    call->interim = " \n";
    EXPECT_FALSE(model->hasTranscriptAndAttachments());
    // Observed fields notify only on a real change.
    notified = 0;
    // These three set the values the model already has, so the count stays at 0. The change from
    // no listening kind to toggled below makes it 1.
    model->setMode(ComposerMode::input);
    model->setListeningKind(std::nullopt);
    model->setText("");
    EXPECT_EQ(notified, 0);
    model->setListeningKind(ListeningKind::toggled);
    EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace lumora::composer
