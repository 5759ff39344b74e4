/*
 * Converts decoded list and summary replies into diary snapshots. A page becomes a fresh snapshot
 * with no stats, thought or status; a summary is laid over a snapshot passed in by value, leaving
 * its entries alone. Both paths compare the reply's persona with the requested character before
 * they build or change anything. Unreadable fields cost different amounts: a bad date drops its
 * entry, while a bad image address or emotion word just becomes empty.
 */
#include "CharacterDiaryLive/DiaryResponseMapper.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "CharacterDiaryLive/DiaryClientLiveError.h"
#include "CoreBase/UnicodeText.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/ISO8601.h"
#include "Foundation/URLComponents.h"
#include "Foundation/Whitespace.h"

namespace lumora::characterdiarylive {

using characterdiary::DiaryEntry;
using characterdiary::DiarySnapshot;

namespace diary_response_mapper {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("DiaryResponseMapper");
    return logger;
}

// Compares by canonical equivalence instead of bytes, so an id with a composed é matches the same
// id spelled e plus a combining accent.
void checkPersona(std::string_view personaId, std::string_view characterId) {
    if (!core::canonicallyEquivalent(personaId, characterId)) {
        throw DiaryClientLiveError::personaMismatch(std::string(characterId), std::string(personaId));
    }
}

}  // namespace diary_response_mapper

using diary_response_mapper::checkPersona;

std::optional<characterdiary::DiaryTime> DiaryResponseMapper::createdAt(std::string_view text) {
    // 2024-03-13T10:00:00.123Z is read here; 2024-03-13T10:00:00Z fails this call and is read by
    // the next one.
    if (auto time = platform::parseISO8601DateTime(text, platform::ISO8601Fraction::required)) return time;
    return platform::parseISO8601DateTime(text, platform::ISO8601Fraction::forbidden);
}

std::optional<std::string> DiaryResponseMapper::imageURL(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto components = platform::URLComponents::parse(*text);
    if (!components || !components->scheme()) return std::nullopt;
    std::string scheme = *components->scheme();
    // Lowers ASCII letters in a local copy, so HTTPS passes the check while the returned address
    // is still the one the components form.
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto host = components->percentEncodedHost();
    if (!host || host->empty()) return std::nullopt;
    return components->string();
}

std::optional<characterdiary::DiaryEmotion> DiaryResponseMapper::emotion(std::string_view word) {
    const std::string_view trimmed = platform::trimmedWhitespace(word);
    // Lower-casing never drops a code point: more than 16 bytes cannot become a four-letter word.
    if (trimmed.empty() || trimmed.size() > 16) return std::nullopt;
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<std::int32_t>(trimmed.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return characterdiary::diaryEmotion(lower);
}

DiarySnapshot DiaryResponseMapper::snapshot(const lumoraapi::DiaryListResponse& response,
                                            std::string_view characterId) const {
    checkPersona(response.personaId, characterId);
    std::vector<DiaryEntry> entries;
    entries.reserve(response.entries.size());
    for (const auto& entry : response.entries) {
        const auto date = createdAt(entry.createdAt);
        if (!date) {
            diary_response_mapper::log().warning(
                [&] { return "left out diary entry " + fernhollowlogger::untrusted(entry.id) + ": its creation time is unreadable"; });
            continue;
        }
        entries.push_back(DiaryEntry{
            entry.id,
            *date,
            parser_.parse(entry.title),
            parser_.parse(entry.body),
            imageURL(entry.imageUrl),
            emotion(entry.emoji),
            entry.read ? DiaryEntry::Access::revealed : DiaryEntry::Access::locked,
        });
    }
    // Entries are handed over in reply order, repeats included; this loop neither sorts nor merges
    // them.
    return DiarySnapshot(std::move(entries), std::nullopt, std::nullopt);
}

DiarySnapshot DiaryResponseMapper::applying(const lumoraapi::DiarySummaryResponse& summary, DiarySnapshot snapshot,
                                            std::string_view characterId) const {
    checkPersona(summary.personaId, characterId);
    snapshot.stats = characterdiary::DiaryStats{summary.daysTogether, summary.streak};
    // A summary without a thought clears the earlier one instead of keeping it.
    snapshot.thought = summary.currentThought ? std::optional(summary.currentThought->title) : std::nullopt;
    snapshot.summaryStatus = characterdiary::DiaryStatus{
        summary.unreadCount, summary.currentThought ? emotion(summary.currentThought->emoji) : std::nullopt};
    return snapshot;
}

}  // namespace lumora::characterdiarylive
