// Onboarding cards come from the voice-agent server: any summary and facts
// must give a bounded card whose fact ranges stay inside its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "UI/Onboarding/MemoryCard.h"

namespace {

// Counts user-perceived characters, not bytes: "e" followed by a combining accent is one.
// Malformed UTF-8 becomes replacement characters, so arbitrary input can be counted.
std::size_t characters(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    iterator->setText(unicode);
    std::size_t count = 0;
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

void check(const lumora::ui::MemoryCard::Content& content, std::size_t maximumMarkers) {
    const std::size_t length = characters(content.text);
    std::size_t previous = 0;
    for (const auto& marker : content.markers) {
        // Ranges are half-open, in characters, never empty and ordered by start; end may equal
        // length, and equal starts pass.
        if (marker.start >= marker.end || marker.end > length || marker.start < previous) std::abort();
        previous = marker.start;
    }
    if (content.markers.size() > maximumMarkers) std::abort();
}

}  // namespace

// The input is the summary, then the facts, each after a zero byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    lumora::socket::OnboardingCard card{.stepId = "fuzz"};
    auto split = input.find('\0');
    card.summary = std::string(input.substr(0, split));
    // "a", zero, "b", zero gives summary "a" and facts "b" and "". Without a zero byte the whole
    // input is the summary and there are no facts.
    while (split != std::string_view::npos) {
        input.remove_prefix(split + 1);
        split = input.find('\0');
        card.facts.emplace_back(input.substr(0, split));
    }
    // The largest size_t switches off the marker count check; only the finished card below is held
    // to maximumFacts.
    check(lumora::ui::MemoryCard::parse(*card.summary), static_cast<std::size_t>(-1));
    check(lumora::ui::MemoryCard::compose(card.facts), static_cast<std::size_t>(-1));
    // The list copies the summary before the body overwrites it, so the second pass builds from
    // the facts alone. Getting no card is accepted.
    for (const auto& summary : {card.summary, std::optional<std::string>()}) {
        card.summary = summary;
        if (const auto built = lumora::ui::MemoryCard::from(card)) {
            check({built->text, built->markers}, lumora::ui::MemoryCard::maximumFacts);
            if (characters(built->text) > lumora::ui::MemoryCard::maximumTextLength) std::abort();
        }
    }
    return 0;
}
