/*
 * Turns reply chunks into text that grows by one user-perceived character per timer tick, and
 * keeps the flag that says the character has answered. ingest() cleans a chunk, joins it to the
 * text so far, recounts and makes sure a tick is pending; a tick raises displayedCount_ and
 * schedules its successor until accumulatedCount_ is reached. markUserInputSubmitted() notes which
 * response was current, so that one does not count as the answer, and starts the timer that sets
 * the flag without one. reset() clears all this for another round.
 */
#include "Onboarding/BotReplyReveal.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "ConcurrencyKit/MainThread.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::onboarding {

namespace botreplyreveal {

namespace {

const fernhollowlogger::Logger& logger() {
    static const fernhollowlogger::Logger instance("onboarding.reveal");
    return instance;
}

// Compiled once; null when ICU refused it (then nothing is removed).
const icu::RegexPattern* stageDirectionPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\\[[^\\]]*\\]\\s*"), 0, parseError, status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::RegexPattern>();
        return compiled;
    }();
    return pattern.get();
}

// Boundaries are offsets in UTF-16 units, not bytes. ICU keeps a reference to the string given to
// setText, so `text` must outlive the iterator and stay unchanged. Null when ICU cannot make one;
// callers have their own fallback.
std::unique_ptr<icu::BreakIterator> characterIterator(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    iterator->setText(text);
    return iterator;
}

bool isTerminator(const icu::UnicodeString& character) {
    return character == u"." || character == u"!" || character == u"?" || character == u"\u2026";
}

bool isLetter(const icu::UnicodeString& character) { return character.length() > 0 && u_isalpha(character.char32At(0)); }

bool isWhiteSpace(const icu::UnicodeString& character) {
    return character.length() > 0 && u_isUWhiteSpace(character.char32At(0));
}

}  // namespace

// A failure in ICU returns the chunk as it came. White space before a bracket stays and that after
// it goes: "Well [pause]  ok" becomes "Well ok".
std::string removeStageDirections(const std::string& chunk) {
    const auto* pattern = stageDirectionPattern();
    if (!pattern) return chunk;
    const auto text = icu::UnicodeString::fromUTF8(chunk);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status)) return chunk;
    matcher->setTimeLimit(1000, status);  // a bound on pathological input, in ICU's steps
    const auto cleaned = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) {
        logger().error([&] { return std::string("stage directions not removed: ") + u_errorName(status); });
        return chunk;
    }
    std::string out;
    cleaned.toUTF8String(out);
    return out;
}

std::string capitalizeSentences(const std::string& utf8) {
    const auto text = icu::UnicodeString::fromUTF8(utf8);
    auto iterator = characterIterator(text);
    if (!iterator) return utf8;
    icu::UnicodeString out;
    bool sentenceStart = true;
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        icu::UnicodeString character(text, start, end - start);
        if (sentenceStart && isLetter(character)) {
            // The root locale gives the same result whatever the user's language. Upper-casing can
            // lengthen the text, as ß gives SS, so characters must be counted after this step.
            out.append(icu::UnicodeString(character).toUpper(icu::Locale::getRoot()));
            sentenceStart = false;
            continue;
        }
        out.append(character);
        // White space keeps a pending sentence start alive; other characters that are not
        // terminators end it. In "3.5 apples" the full stop sets the flag and the 5 clears it, so
        // the a stays small.
        sentenceStart = isTerminator(character) || (sentenceStart && isWhiteSpace(character));
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

std::size_t characterCount(const std::string& utf8) {
    const auto text = icu::UnicodeString::fromUTF8(utf8);
    auto iterator = characterIterator(text);
    if (!iterator) return static_cast<std::size_t>(text.countChar32());
    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string prefix(const std::string& utf8, std::size_t count) {
    const auto text = icu::UnicodeString::fromUTF8(utf8);
    auto iterator = characterIterator(text);
    if (!iterator) return utf8;
    int32_t end = iterator->first();
    // A count past the end yields the whole text: for "Hey" and 5, end moves to 1, 2 and 3, then
    // DONE stops the loop.
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    icu::UnicodeString(text, 0, end).toUTF8String(out);
    return out;
}

std::string firstCharacter(const std::string& utf8) { return prefix(utf8, 1); }
std::string lastCharacter(const std::string& utf8) {
    const auto text = icu::UnicodeString::fromUTF8(utf8);
    auto iterator = characterIterator(text);
    if (!iterator) return {};
    const int32_t end = iterator->last();
    // Stepping back from the end gives the start of the last cluster; empty text has none, so the
    // result is empty.
    const int32_t start = iterator->previous();
    if (start == icu::BreakIterator::DONE) return {};
    std::string out;
    icu::UnicodeString(text, start, end - start).toUTF8String(out);
    return out;
}

// Empty text counts as blank, so a chunk that was nothing but a stage direction does not pass for
// an answer in ingest().
bool isBlank(const std::string& utf8) {
    const auto text = icu::UnicodeString::fromUTF8(utf8);
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if (!u_isUWhiteSpace(text.char32At(i))) return false;
    return true;
}

}  // namespace botreplyreveal

using concurrencykit::Task;

std::shared_ptr<BotReplyReveal> BotReplyReveal::make(Duration noResponseFallback, Duration charInterval,
                                                     std::shared_ptr<concurrencykit::Executor> executor,
                                                     std::shared_ptr<concurrencykit::Clock> clock) {
    // The constructor is private, so make_shared cannot call it. Shared ownership is required
    // because the timers use weak_from_this().
    return std::shared_ptr<BotReplyReveal>(
        new BotReplyReveal(noResponseFallback, charInterval, std::move(executor), std::move(clock)));
}

BotReplyReveal::BotReplyReveal(Duration noResponseFallback, Duration charInterval,
                               std::shared_ptr<concurrencykit::Executor> executor, std::shared_ptr<concurrencykit::Clock> clock)
    : noResponseFallback_(noResponseFallback),
      charInterval_(charInterval),
      executor_(executor ? std::move(executor) : concurrencykit::mainExecutor()),
      clock_(clock ? std::move(clock) : concurrencykit::Clock::system()) {
    concurrencykit::assertMainThread();
}

BotReplyReveal::~BotReplyReveal() { cancelTasks(); }

void BotReplyReveal::setCharacterSpoke(bool spoke) {
    if (spoke == characterSpoke_) return;
    characterSpoke_ = spoke;
    observers_.notify();
}

void BotReplyReveal::reset() {
    cancelTasks();
    accumulated_.clear();
    accumulatedCount_ = 0;
    displayedCount_ = 0;
    lastResponseId_.reset();
    responseIdAtUserInput_.reset();
    userInputSubmitted_ = false;
    characterSpoke_ = false;
    observers_.notify();
}

// Leaves text and flags alone. The next ingest() can resume the typewriter, but the fallback does
// not start again until reset() clears userInputSubmitted_.
void BotReplyReveal::cancelTasks() {
    if (typewriterTask_) typewriterTask_->cancel();
    typewriterTask_.reset();
    if (noResponseFallbackTask_) noResponseFallbackTask_->cancel();
    noResponseFallbackTask_.reset();
}

void BotReplyReveal::markUserInputSubmitted() {
    if (userInputSubmitted_) return;
    userInputSubmitted_ = true;
    // With response "a" current, later chunks of "a" are no answer, while the first chunk of "b"
    // that is not blank is. With no response yet, the value stays empty and whichever comes first
    // counts.
    responseIdAtUserInput_ = lastResponseId_;
    if (noResponseFallbackTask_) noResponseFallbackTask_->cancel();
    noResponseFallbackTask_.reset();
    // The lambda must stay without captures: it is destroyed at the end of this statement while
    // the coroutine sleeps on, whereas parameters live in the coroutine's frame. The weak pointer
    // lets the object go during the wait.
    noResponseFallbackTask_ = concurrencykit::spawn(
        executor_,
        [](std::weak_ptr<BotReplyReveal> weak, Duration wait) -> Task<void> {
            co_await concurrencykit::sleepFor(wait);
            if (concurrencykit::isCancelled()) co_return;
            if (auto self = weak.lock()) {
                self->noResponseFallbackTask_.reset();
                self->setCharacterSpoke(true);
            }
        }(weak_from_this(), noResponseFallback_),
        {.name = "reply fallback", .clock = clock_});
    observers_.notify();
}

void BotReplyReveal::ingest(const std::string& chunk, const std::string& responseId) {
    if (!lastResponseId_ || *lastResponseId_ != responseId) {
        if (typewriterTask_) typewriterTask_->cancel();
        typewriterTask_.reset();
        accumulated_.clear();
        accumulatedCount_ = 0;
        displayedCount_ = 0;
        lastResponseId_ = responseId;
    }
    const auto cleaned = botreplyreveal::removeStageDirections(chunk);
    const auto last = botreplyreveal::lastCharacter(accumulated_);
    const auto first = botreplyreveal::firstCharacter(cleaned);
    const bool lastEndsSentence = last == "." || last == "!" || last == "?" || last == "\u2026";
    const bool firstIsLetter = !first.empty() && u_isalpha(icu::UnicodeString::fromUTF8(first).char32At(0));
    const std::string joiner = !accumulated_.empty() && lastEndsSentence && firstIsLetter ? " " : "";
    // The whole text is capitalized again, because whether the chunk begins a sentence depends on
    // what came before it. "Hi." and "there" give "Hi. There".
    accumulated_ = botreplyreveal::capitalizeSentences(accumulated_ + joiner + cleaned);
    accumulatedCount_ = botreplyreveal::characterCount(accumulated_);
    // The flag is set directly, not through setCharacterSpoke(), so the one notification below
    // covers both text and flag. A fallback still pending then changes nothing.
    if (!characterSpoke_ && userInputSubmitted_ && (!responseIdAtUserInput_ || *responseIdAtUserInput_ != responseId) &&
        !botreplyreveal::isBlank(cleaned))
        characterSpoke_ = true;
    observers_.notify();
    startTypewriterIfNeeded();
}

void BotReplyReveal::startTypewriterIfNeeded() {
    // At most one tick is pending, however many chunks arrive meanwhile.
    if (typewriterTask_ || displayedCount_ >= accumulatedCount_) return;
    typewriterTask_ = concurrencykit::spawn(
        executor_,
        [](std::weak_ptr<BotReplyReveal> weak, Duration wait) -> Task<void> {
            co_await concurrencykit::sleepFor(wait);
            if (concurrencykit::isCancelled()) co_return;
            auto self = weak.lock();
            if (!self) co_return;
            // The handle of this tick must go first, or the call at the end would take it for a
            // pending one and the reveal would stop after one character.
            self->typewriterTask_.reset();
            if (self->displayedCount_ < self->accumulatedCount_) {
                ++self->displayedCount_;
                self->observers_.notify();
            }
            self->startTypewriterIfNeeded();
        }(weak_from_this(), charInterval_),
        {.name = "reply typewriter", .clock = clock_});
}

}  // namespace lumora::onboarding
