/*
 * Keeps the observed state of the composer panel and runs three pieces of asynchronous work on it:
 * sending the typed message, following the audio inputs, and following the transcript of a voice
 * turn. A send holds the view model by shared_ptr until it ends, while the two watches hold it
 * weakly and are cancelled through handles it owns. The code takes no locks and relies on
 * everything running on the main thread, so state can change under it only where a coroutine
 * suspends.
 */
#include "Composer/ComposerViewModel.h"

#include <algorithm>
#include <set>

#include "AudioEngine/AudioDeviceManager.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Foundation/Whitespace.h"
#include "MarkupParser/GraphemeText.h"

namespace lumora::composer {

using concurrencykit::Task;

namespace composerviewmodel {

// The characters of a UTF-8 text, counted as code points.
// User-perceived characters (grapheme clusters), as a person counts them.
std::int64_t characterCount(std::string_view text) {
    // Counts grapheme clusters: an "e" followed by a combining accent gives 1, although it is two
    // code points and three bytes.
    return static_cast<std::int64_t>(markupparser::GraphemeText(std::string(text)).size());
}

}  // namespace composerviewmodel

std::shared_ptr<ComposerViewModel> ComposerViewModel::make(
    std::shared_ptr<AttachmentsCoordinator> coordinator, std::shared_ptr<core::ComposerCallViewModelType> callViewModel,
    std::optional<core::VoiceActivity> voiceActivity, audioengine::AudioDeviceManager* devices,
    std::string characterTitle, core::CharacterArt characterArt, SubmitHandler onSubmit,
    std::function<void(bool)> onUserTyping) {
    // Puts the object under a shared_ptr, which submit() needs for shared_from_this() and the
    // watches for weak_from_this().
    return std::make_shared<ComposerViewModel>(Private{}, std::move(coordinator), std::move(callViewModel),
                                               std::move(voiceActivity), devices, std::move(characterTitle),
                                               std::move(characterArt), std::move(onSubmit), std::move(onUserTyping));
}

ComposerViewModel::ComposerViewModel(Private, std::shared_ptr<AttachmentsCoordinator> coordinator,
                                     std::shared_ptr<core::ComposerCallViewModelType> callViewModel,
                                     std::optional<core::VoiceActivity> voiceActivity,
                                     audioengine::AudioDeviceManager* devices, std::string characterTitle,
                                     core::CharacterArt characterArt, SubmitHandler onSubmit,
                                     std::function<void(bool)> onUserTyping)
    : characterTitle_(std::move(characterTitle)),
      characterArt_(std::move(characterArt)),
      voiceActivity_(std::move(voiceActivity)),
      coordinator_(std::move(coordinator)),
      callViewModel_(std::move(callViewModel)),
      onSubmit_(std::move(onSubmit)),
      onUserTyping_(std::move(onUserTyping)),
      devices_(devices) {
    concurrencykit::assertMainThread();
}

ComposerViewModel::~ComposerViewModel() {
    // The watches don't keep the view model alive, so both may still be waiting for an event when
    // it goes; they are cancelled here.
    audioInputToken_.release();
    pttResetTask_.cancel();
}

void ComposerViewModel::setText(std::string text) {
    // An equal text returns before notify(). Otherwise the value is stored first, so an observer
    // that reads text() gets the new one; the setters below keep the same order.
    if (text == text_) return;
    text_ = std::move(text);
    observers_.notify();
}

void ComposerViewModel::setMode(ComposerMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    observers_.notify();
}

void ComposerViewModel::setListeningKind(std::optional<ListeningKind> kind) {
    if (kind == listeningKind_) return;
    listeningKind_ = kind;
    observers_.notify();
}

void ComposerViewModel::setSubmitting(bool submitting) {
    if (submitting == isSubmitting_) return;
    isSubmitting_ = submitting;
    observers_.notify();
}

void ComposerViewModel::setHasAudioInput(bool hasInput) {
    if (hasInput == hasAudioInput_) return;
    hasAudioInput_ = hasInput;
    observers_.notify();
}

bool ComposerViewModel::canSubmit() const {
    if (isSubmitting_) return false;
    // Counts entries, not ready attachments: with blank text and one image still converting this
    // is true, and send() then waits for that image.
    return !platform::trimmedWhitespace(text_).empty() || !coordinator_->entries().empty();
}

bool ComposerViewModel::isPreparingAttachments() const {
    const auto& entries = coordinator_->entries();
    return std::any_of(entries.begin(), entries.end(), [](const AttachmentEntry& entry) { return entry.isConverting(); });
}

bool ComposerViewModel::hasTranscriptAndAttachments() const {
    const auto& transcript = callViewModel_->interimTranscript();
    return transcript && !platform::trimmedWhitespace(*transcript).empty() && !coordinator_->entries().empty();
}

// The shared_ptr becomes a coroutine parameter, so the view model lives until the send ends even
// if its other owners drop it.
Task<void> ComposerViewModel::submit() { return send(shared_from_this()); }

Task<void> ComposerViewModel::send(std::shared_ptr<ComposerViewModel> self) {
    // Nothing suspends between this check and setting the flag, so a second send started meanwhile
    // finds the flag set and ends here.
    if (!self->canSubmit()) co_return;
    self->setSubmitting(true);
    std::vector<core::Attachment> attachments;
    try {
        attachments = co_await self->coordinator_->readyAttachments();
    } catch (...) {
        self->setSubmitting(false);  // the caller was cancelled: nothing was sent
        throw;
    }
    // Read only after the wait, so edits made while attachments were converting are part of the
    // message.
    const std::string trimmed(platform::trimmedWhitespace(self->text_));
    // Tested again because the wait can change the answer: a lone image whose conversion failed
    // leaves neither text nor attachment.
    if (trimmed.empty() && attachments.empty()) {
        self->setSubmitting(false);
        co_return;
    }
    self->callViewModel_->recordTurnSubmit(core::AnalyticsInputMethod::text, composerviewmodel::characterCount(trimmed));
    // The ids are taken now because the attachments are moved into the message below.
    std::set<std::string> sent;
    for (const auto& attachment : attachments) sent.insert(attachment.id);
    if (self->onSubmit_) co_await self->onSubmit_(core::OutboundMessage{trimmed, std::move(attachments)});
    self->setText({});
    // Only what was sent goes: an image attached while the send waited stays
    // for the next message.
    std::vector<std::string> sentEntries;
    // Matches by attachment id but collects entry ids, which remove() takes. Removal waits for a
    // second loop, since it would change the collection walked here.
    for (const auto& entry : self->coordinator_->entries()) {
        if (const auto* attachment = entry.attachment(); attachment && sent.count(attachment->id)) {
            sentEntries.push_back(entry.id);
        }
    }
    for (const auto& id : sentEntries) {
        try {
            self->coordinator_->remove(id);
        } catch (const AttachmentsControllerError&) {
            // removed meanwhile by the user
        }
    }
    self->setSubmitting(false);
}

void ComposerViewModel::userTypingChanged(bool typing) {
    if (onUserTyping_) onUserTyping_(typing);
}

void ComposerViewModel::startObservingAudioInput() {
    // A held token means that the watch was already started.
    if (!devices_ || audioInputToken_.isHeld()) return;
    const bool current = !devices_->devices().inputs.empty();
    setHasAudioInput(current);
    // The watch gets the value just published as its starting point, so a first update that says
    // the same notifies nobody.
    auto task = concurrencykit::spawn(concurrencykit::mainExecutor(), followAudioInput(weak_from_this(), devices_, current),
                                      {.name = "composer audio input"});
    audioInputToken_ = concurrencykit::Token([task] { task.cancel(); });
}

Task<void> ComposerViewModel::followAudioInput(std::weak_ptr<ComposerViewModel> weak,
                                               audioengine::AudioDeviceManager* devices, bool current) {
    auto updates = devices->deviceUpdates();
    bool last = current;
    while (auto state = co_await updates.next()) {
        if (concurrencykit::isCancelled()) co_return;
        const bool hasInput = !state->inputs.empty();
        // Only the change between some and no inputs matters: going from 2 inputs to 1 is skipped,
        // going from 1 to 0 is passed on.
        if (hasInput == last) continue;
        last = hasInput;
        // Locked for one update at a time and never across the wait, or the watch would keep the
        // view model alive.
        auto self = weak.lock();
        if (!self) co_return;
        self->setHasAudioInput(hasInput);
    }
}

void ComposerViewModel::watchTranscript(EventBus<core::TranscriptEvent> updates) {
    // The former watch is cancelled before its handle is replaced; left running, it could still
    // clear the text.
    pttResetTask_.cancel();
    pttResetTask_ = concurrencykit::spawn(concurrencykit::mainExecutor(), followTranscript(weak_from_this(), std::move(updates)),
                                          {.name = "composer transcript"});
}

void ComposerViewModel::stopWatchingTranscript() {
    pttResetTask_.cancel();
    // With an empty handle isWatchingTranscript() is false at once, without waiting for the
    // cancelled task to finish.
    pttResetTask_ = {};
}

Task<void> ComposerViewModel::followTranscript(std::weak_ptr<ComposerViewModel> weak,
                                               EventBus<core::TranscriptEvent> updates) {
    auto iterator = updates.makeAsyncIterator();
    while (auto event = co_await iterator.next()) {
        if (concurrencykit::isCancelled()) co_return;
        const auto* delta = std::get_if<core::TranscriptEvent::Delta>(&event->value);
        // Other event kinds and blank deltas don't count as speech, so the watch goes on.
        if (!delta || platform::trimmedWhitespace(delta->text).empty()) continue;
        // One-shot: the first delta with words ends the watch in either mode, but the text is
        // cleared only while listening.
        if (auto self = weak.lock(); self && self->mode_ == ComposerMode::listening) self->setText({});
        co_return;
    }
}

}  // namespace lumora::composer
